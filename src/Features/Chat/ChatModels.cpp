#include "Features/Chat/ChatModels.h"

#include "Features/Localization/L10n.h"
#include "Platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>

namespace
{

// Generous for the longest lists real services publish, with their descriptions.
constexpr qint64 maximumListBytes = 8LL * 1024 * 1024;
constexpr double listTimeout = 10;

bool isUsable(const LLMRefiner::Configuration& configuration)
{
    return !configuration.validate(configuration.keyRequired());
}

// The ids of an OpenAI-style model list, each once, in order. Anything else gives none; the JSON
// reader itself refuses documents nested too deep.
QStringList parse(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonValue data = document.object().value(QLatin1String("data"));
    if (!data.isArray())
        return {};
    QStringList models;
    QSet<QString> seen;
    for (const QJsonValue& element : data.toArray()) {
        const QJsonValue id = element.toObject().value(QLatin1String("id"));
        if (!id.isString() || id.toString().isEmpty() || seen.contains(id.toString()))
            continue;
        seen.insert(id.toString());
        models.append(id.toString());
        if (models.size() == ChatModels::maximumModels)
            break;
    }
    return models;
}

} // namespace

ServiceHTTP::Session ChatModels::makeSession(ServiceHTTP& http)
{
    return http.makeSession({ listTimeout, 15 });
}

ChatModels::ChatModels(UserDefaults& defaults, ServiceHTTP::Session session, const QString& preferenceNamespace,
    Scheduler& scheduler, QObject* parent)
    : QObject(parent)
    , defaults(defaults)
    , session(std::move(session))
    , serviceKey(preferenceNamespace + QStringLiteral(".service"))
    , modelsKey(preferenceNamespace + QStringLiteral(".models"))
    , scheduler(scheduler)
{
}

ChatModels::~ChatModels()
{
    for (const auto& request : std::as_const(requests))
        request->cancel();
}

ChatModels::Service ChatModels::current(const LLMRefiner& refiner) const
{
    const QList<LLMRefiner::SavedService> saved = refiner.services();
    const auto store = refiner.loadStore();
    const QString selectedID = store ? store->selectedID : LLMRefiner::legacyID;

    QStringList preferred;
    if (const auto stored = defaults.string(serviceKey))
        preferred.append(*stored);
    preferred.append(selectedID);
    for (const QString& id : std::as_const(preferred))
        for (const auto& service : saved)
            if (service.id == id && isUsable(service.configuration))
                return make(service);
    for (const auto& service : saved)
        if (isUsable(service.configuration))
            return make(service);
    for (const auto& service : saved)
        if (service.id == selectedID)
            return make(service);
    return make(saved.first());
}

QList<ChatModels::Service> ChatModels::services(const LLMRefiner& refiner) const
{
    const QString currentID = current(refiner).id;
    QList<Service> first, rest;
    for (const auto& saved : refiner.services())
        if (isUsable(saved.configuration))
            (saved.id == currentID ? first : rest).append(make(saved));
    return first + rest;
}

QList<ChatModels::MenuGroup> ChatModels::menuGroups(const LLMRefiner& refiner) const
{
    const QList<Service> usable = services(refiner);
    if (usable.isEmpty())
        return {};
    const Service now = current(refiner);
    QList<MenuGroup> groups;
    for (const Service& service : usable) {
        const QString id = LLMRefiner::rawValue(service.configuration.provider);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const MenuGroup& g) { return g.id == id; });
        if (group == groups.end()) {
            groups.append({ id, title(service.configuration.provider), {}, {} });
            group = groups.end() - 1;
        }
        for (const QString& model : choices(service))
            group->choices.append({ service.id, service.name, model, service.id == now.id && model == now.model });
        if (const auto text = note(service))
            group->notes.append({ *text, service.name });
    }
    return groups;
}

void ChatModels::select(const QString& service, const std::optional<QString>& model)
{
    defaults.setString(serviceKey, service);
    if (!model)
        return;
    QJsonObject picks = defaults.json(modelsKey).value_or(QJsonValue()).toObject();
    picks.insert(service, *model);
    defaults.setJson(modelsKey, picks);
}

void ChatModels::refresh(const LLMRefiner& refiner)
{
    const double now = scheduler.uptime();
    for (const Service& service : services(refiner)) {
        if (const auto known = lists.constFind(service.id); known != lists.constEnd()) {
            if (known->state == List::State::loading)
                continue;
            if (known->state == List::State::ready && now - known->fetchedAt < listLifetime)
                continue;
        }
        const auto address = service.configuration.modelsEndpoint();
        if (!address) {
            lists.insert(service.id, { List::State::ready, now, {} });
            continue;
        }
        lists.insert(service.id, { List::State::loading, 0, {} });

        ServiceHTTP::Request request;
        request.url = *address;
        request.timeout = listTimeout;
        request.maximumResponseBytes = maximumListBytes;
        if (service.configuration.requiresAPIKey)
            request.headers.append({ "Authorization", "Bearer " + service.configuration.apiKey.toUtf8() });
        ServiceHTTP::Handlers handlers;
        handlers.onComplete = [self = QPointer<ChatModels>(this), id = service.id](
                                  const Result<ServiceHTTP::Response, ServiceError>& outcome) {
            if (!self)
                return;
            self->requests.remove(id);
            const bool answered = outcome.ok() && outcome.value().isSuccess();
            self->listed(id, answered ? parse(outcome.value().body) : QStringList());
        };
        requests.insert(service.id, session.send(std::move(request), std::move(handlers)));
    }
}

QStringList ChatModels::choices(const Service& service) const
{
    QStringList all { service.model };
    all += list(service.id).value_or(List { List::State::failed, 0, {} }).models;
    all.append(service.configuredModel);
    all += service.configuredModels;
    QStringList result;
    for (const QString& model : std::as_const(all))
        if (!model.isEmpty() && !result.contains(model))
            result.append(model);
    return result;
}

std::optional<QString> ChatModels::note(const Service& service) const
{
    if (service.configuration.provider == LLMRefiner::Provider::cloudflare)
        return L10n::string(L10n::key("Cloudflare model access varies by account."));
    if (choices(service).size() != 1)
        return std::nullopt;
    const auto known = list(service.id);
    if (known && known->state == List::State::ready)
        return std::nullopt;
    if (known && known->state == List::State::failed)
        return L10n::string(L10n::key("Model list not available."));
    return L10n::string(L10n::key("Loading models…"));
}

std::optional<ChatModels::List> ChatModels::list(const QString& serviceID) const
{
    const auto found = lists.constFind(serviceID);
    if (found == lists.constEnd())
        return std::nullopt;
    return *found;
}

ChatModels::Service ChatModels::make(const LLMRefiner::SavedService& saved) const
{
    Service service;
    service.id = saved.id;
    service.name = saved.name.value_or(L10n::string(L10n::key("Existing OpenAI-compatible")));
    const QString pick = chosenModels().value(saved.id);
    service.model = pick.isEmpty() ? saved.configuration.model : pick;
    service.configuredModel = saved.configuration.model;
    service.configuredModels = saved.configuration.additionalModels;
    service.configuration = saved.configuration;
    service.configuration.model = service.model;
    return service;
}

QHash<QString, QString> ChatModels::chosenModels() const
{
    QHash<QString, QString> picks;
    const QJsonObject stored = defaults.json(modelsKey).value_or(QJsonValue()).toObject();
    for (auto it = stored.constBegin(); it != stored.constEnd(); ++it)
        if (it.value().isString())
            picks.insert(it.key(), it.value().toString());
    return picks;
}

void ChatModels::listed(const QString& serviceID, const QStringList& models)
{
    if (models.isEmpty())
        lists.insert(serviceID, { List::State::failed, 0, {} });
    else
        lists.insert(serviceID, { List::State::ready, scheduler.uptime(), models });
}

QString ChatModels::title(LLMRefiner::Provider provider)
{
    switch (provider) {
    case LLMRefiner::Provider::compatible:
        return L10n::string(L10n::key("OpenAI-compatible"));
    case LLMRefiner::Provider::qwen:
        return QStringLiteral("Qwen");
    case LLMRefiner::Provider::deepseek:
        return QStringLiteral("DeepSeek");
    case LLMRefiner::Provider::groq:
        return QStringLiteral("Groq");
    case LLMRefiner::Provider::cloudflare:
        return QStringLiteral("Cloudflare AI Gateway");
    case LLMRefiner::Provider::gemini:
        break;
    }
    return QStringLiteral("Gemini");
}
