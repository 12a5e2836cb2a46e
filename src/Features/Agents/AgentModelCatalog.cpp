#include "Features/Agents/AgentModelCatalog.h"

#include "Features/Agents/AgentConnection.h"
#include "Features/Agents/AgentExecutableLocator.h"
#include "Platform/Scheduler.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace
{

// A connection may still be inside the call that reported its end; it goes once that has returned.
void release(std::unique_ptr<AgentConnection> connection)
{
    if (connection)
        connection.release()->deleteLater();
}

bool isFresh(const AgentModelDirectory& directory)
{
    return directory.fetchedAt.msecsTo(QDateTime::currentDateTimeUtc()) < qint64(AgentModelCatalog::freshness * 1000);
}

} // namespace

AgentModelCatalog::AgentModelCatalog(UserDefaults& defaults, ConnectionFactory makeConnection)
    : defaults(defaults)
    , makeConnection(std::move(makeConnection))
{
    const auto stored = defaults.data(cacheKey);
    if (!stored)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*stored);
    if (!document.isObject())
        return;
    const QJsonObject object = document.object();
    QHash<QString, AgentModelDirectory> decoded;
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        auto directory = AgentModelDirectory::fromJson(entry.value());
        if (!directory)
            return;
        decoded.insert(entry.key(), std::move(*directory));
    }
    cache = std::move(decoded);
}

AgentModelCatalog::~AgentModelCatalog()
{
    lifetime.reset();
    cancelLoading();
}

AgentModelCatalog& AgentModelCatalog::shared()
{
    static AgentModelCatalog catalog(UserDefaults::standard(), discoveryConnections(MainScheduler::shared()));
    return catalog;
}

AgentModelCatalog::ConnectionFactory AgentModelCatalog::discoveryConnections(Scheduler& scheduler)
{
    return [&scheduler](AgentProviderKind provider, const QString& workspace) {
        return AgentConnection::make(provider, workspace, AgentPermissionMode::readOnly, std::nullopt, scheduler);
    };
}

QString AgentModelCatalog::key(AgentProviderKind provider, const QString& workspace)
{
    const auto executable = AgentExecutableLocator::locate(provider);
    QString modified;
    if (executable) {
        const QFileInfo info(*executable);
        if (info.exists())
            modified = info.lastModified().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                + QStringLiteral(" +0000");
    }
    return QStringList { provider.rawValue(), QDir::cleanPath(workspace), executable.value_or(QString()), modified }
        .join(QLatin1Char('\n'));
}

std::optional<AgentModelDirectory> AgentModelCatalog::cachedDirectory(
    AgentProviderKind provider, const QString& workspace) const
{
    const auto entry = cache.constFind(key(provider, workspace));
    if (entry == cache.cend())
        return std::nullopt;
    return *entry;
}

void AgentModelCatalog::load(AgentProviderKind provider, const QString& workspace, bool force,
    const std::optional<QString>& modelID, Completion completion)
{
    const QString directoryKey = key(provider, workspace);
    const std::optional<QString> discoveryModel = provider == AgentProviderKind::pi ? modelID : std::nullopt;
    const QString loadKey = directoryKey + QLatin1Char('\n') + discoveryModel.value_or(QString());

    if (const auto entry = cache.constFind(directoryKey); !force && entry != cache.cend() && isFresh(*entry)) {
        if (provider == AgentProviderKind::antigravity) {
            completion(*entry);
            return;
        }
        const std::optional<QString> wanted = discoveryModel ? discoveryModel : entry->defaultModelID;
        const auto option = std::find_if(entry->models.cbegin(), entry->models.cend(),
            [&](const AgentModelOption& option) { return wanted && option.id == *wanted; });
        if (option != entry->models.cend() && option->reasoning) {
            completion(*entry);
            return;
        }
    }

    if (const auto running = loading.find(loadKey); running != loading.end()) {
        running->second.callbacks.append(std::move(completion));
        return;
    }
    std::unique_ptr<AgentConnection> connection = makeConnection(provider, workspace);
    connection->requestTimeout = requestTimeout;
    AgentConnection& discovering = *connection;
    loading.emplace(loadKey, Loading { std::move(connection), { std::move(completion) } });
    std::weak_ptr<char> alive = lifetime;
    discovering.discoverModels(discoveryModel, [this, alive, loadKey, directoryKey](const LoadResult& result) {
        if (!alive.expired())
            finish(loadKey, directoryKey, result);
    });
}

void AgentModelCatalog::cancelLoading()
{
    QList<AgentConnection*> connections;
    for (const auto& [key, entry] : loading)
        connections.append(entry.connection.get());
    for (AgentConnection* connection : connections)
        connection->close();
    // Only left when the catalog is going: its handlers then do nothing.
    for (auto& [key, entry] : loading)
        release(std::move(entry.connection));
    loading.clear();
}

void AgentModelCatalog::finish(const QString& loadKey, const QString& directoryKey, const LoadResult& result)
{
    const auto found = loading.find(loadKey);
    if (found == loading.end())
        return;
    Loading finished = std::move(found->second);
    loading.erase(found);
    release(std::move(finished.connection));

    LoadResult handed = result;
    if (result.ok()) {
        AgentModelDirectory directory = result.value();
        if (const auto previous = cache.constFind(directoryKey); previous != cache.cend())
            for (AgentModelOption& option : directory.models) {
                if (option.reasoning)
                    continue;
                const auto earlier = std::find_if(previous->models.cbegin(), previous->models.cend(),
                    [&](const AgentModelOption& known) { return known.id == option.id; });
                if (earlier != previous->models.cend())
                    option.reasoning = earlier->reasoning;
            }
        cache.insert(directoryKey, directory);
        if (cache.size() > cacheLimit) {
            QList<QPair<QDateTime, QString>> ages;
            for (auto entry = cache.cbegin(); entry != cache.cend(); ++entry)
                ages.append({ entry->fetchedAt, entry.key() });
            std::sort(ages.begin(), ages.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            for (qsizetype index = cacheLimit; index < ages.size(); ++index)
                cache.remove(ages[index].second);
        }
        storeCache();
        const auto stored = cache.constFind(directoryKey);
        handed = stored != cache.cend() ? *stored : directory;
    }
    for (const Completion& callback : finished.callbacks)
        callback(handed);
}

void AgentModelCatalog::storeCache()
{
    QJsonObject object;
    for (auto entry = cache.cbegin(); entry != cache.cend(); ++entry)
        object.insert(entry.key(), entry->toJson());
    defaults.setData(cacheKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}
