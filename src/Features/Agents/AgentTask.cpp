#include "Features/Agents/AgentTask.h"

#include "Features/Agents/AgentCoding.h"
#include "Features/Agents/AgentPreferences.h"
#include "Platform/UserDefaults.h"

#include <QDir>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace
{

constexpr qsizetype titleLimit = 40;

QString workspaceURL(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

std::optional<QString> workspacePath(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile())
        return std::nullopt;
    return url.toLocalFile();
}

// The first count user-perceived characters of text, or none when it has no more than count.
std::optional<QString> graphemePrefix(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype cut = -1;
    while (finder.toNextBoundary() != -1) {
        ++seen;
        if (seen == count)
            cut = finder.position();
        if (seen > count)
            return text.left(cut);
    }
    return std::nullopt;
}

} // namespace

AgentTask AgentTask::draft(const UserDefaults& defaults)
{
    AgentTask task;
    task.id = QUuid::createUuid();
    task.provider = AgentPreferences::provider(defaults);
    task.workspace = AgentPreferences::workspace(defaults).value_or(QDir::homePath());
    task.permission = AgentPreferences::permission(defaults);
    task.updatedAt = QDateTime::currentDateTimeUtc();
    return task;
}

AgentTask AgentTask::draft()
{
    return draft(UserDefaults::standard());
}

void AgentTask::markInterrupted()
{
    if (state.turns.isEmpty() || state.turns.last().status != AgentRunStatus::running)
        return;
    AgentTurn& turn = state.turns.last();
    turn.status = AgentRunStatus::interrupted;
    for (AgentToolCall& tool : turn.tools)
        if (tool.status == AgentRunStatus::running) {
            tool.status = AgentRunStatus::interrupted;
            tool.endedAt = updatedAt;
        }
}

QString AgentTask::titleFrom(const QString& prompt)
{
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    const QStringList lines = prompt.split(lineBreaks, Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return QString();
    const QString title = lines.first().simplified();
    if (graphemePrefix(title, titleLimit))
        return *graphemePrefix(title, titleLimit - 1) + QChar(0x2026);
    return title;
}

QJsonObject AgentTask::toJson() const
{
    return QJsonObject {
        { "id", AgentCoding::uuidText(id) },
        { "title", title },
        { "provider", provider.rawValue() },
        { "workspace", workspaceURL(workspace) },
        { "permission", permission.rawValue() },
        { "updatedAt", AgentCoding::millisecondsDate(updatedAt) },
        { "state", state.toJson() },
    };
}

std::optional<AgentTask> AgentTask::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    AgentTask task;
    const auto id = AgentCoding::uuid(object.value(QLatin1String("id")));
    std::optional<AgentProviderKind> provider;
    std::optional<AgentPermissionMode> permission;
    QString workspace;
    const auto updatedAt = AgentCoding::millisecondsDate(object.value(QLatin1String("updatedAt")));
    const auto state = AgentRunState::fromJson(object.value(QLatin1String("state")));
    if (!id || !updatedAt || !state || !object.value(QLatin1String("title")).isString()
        || !AgentCoding::readCase(object, QLatin1String("provider"), provider) || !provider
        || !AgentCoding::readCase(object, QLatin1String("permission"), permission) || !permission
        || !AgentCoding::read(object, QLatin1String("workspace"), workspace))
        return std::nullopt;
    const auto path = workspacePath(workspace);
    if (!path)
        return std::nullopt;
    task.id = *id;
    task.title = object.value(QLatin1String("title")).toString();
    task.provider = *provider;
    task.workspace = *path;
    task.permission = *permission;
    task.updatedAt = *updatedAt;
    task.state = *state;
    return task;
}
