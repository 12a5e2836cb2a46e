#include "Features/Settings/Panes/LLMSettingsPresenter.h"

#include "Features/Localization/L10n.h"

#include <algorithm>

namespace {

using Provider = LLMRefiner::Provider;
using Configuration = LLMRefiner::Configuration;

// The providers' own base addresses; the paths are what their chat-completions services expect.
const QString qwenBaseURL = QStringLiteral("https://dashscope.aliyuncs.com/compatible-mode/v1");
const QString deepseekBaseURL = QStringLiteral("https://api.deepseek.com/v1");
// The placeholder of the base address: where the single service of earlier versions points by default.
const QString compatibleBaseURL = QStringLiteral("https://api.openai.com/v1");
const QString cloudflarePlaceholder = QStringLiteral("https://api.cloudflare.com/client/v4/accounts/<account-id>/ai/v1");
constexpr qint64 defaultMaxOutputTokens = 8192;

const QString unsavedText = L10n::key("Unsaved changes.");

bool isBuiltIn(const QString& id)
{
    return LLMSettingsPresenter::builtInIDs().contains(id);
}

} // namespace

const QList<LLMSettingsPresenter::ProviderEntry>& LLMSettingsPresenter::providers()
{
    static const QList<ProviderEntry> all{
        {L10n::key("OpenAI-compatible"), Provider::compatible},
        {QStringLiteral("Qwen"), Provider::qwen},
        {QStringLiteral("DeepSeek"), Provider::deepseek},
        {QStringLiteral("Groq"), Provider::groq},
        {QStringLiteral("Cloudflare AI Gateway"), Provider::cloudflare},
        {QStringLiteral("Gemini"), Provider::gemini},
    };
    return all;
}

const QStringList& LLMSettingsPresenter::builtInIDs()
{
    static const QStringList ids{QStringLiteral("qwen"),   QStringLiteral("deepseek"),
                                 QStringLiteral("groq"),   QStringLiteral("cloudflare"),
                                 QStringLiteral("gemini"), LLMRefiner::legacyID};
    return ids;
}

std::optional<QString> LLMSettingsPresenter::builtInName(const QString& id)
{
    if (id == LLMRefiner::legacyID)
        return L10n::string("Existing OpenAI-compatible");
    static const QHash<QString, QString> names{
        {QStringLiteral("qwen"), QStringLiteral("Qwen")},
        {QStringLiteral("deepseek"), QStringLiteral("DeepSeek")},
        {QStringLiteral("groq"), QStringLiteral("Groq")},
        {QStringLiteral("cloudflare"), QStringLiteral("Cloudflare AI Gateway")},
        {QStringLiteral("gemini"), QStringLiteral("Gemini")},
    };
    if (const auto name = names.constFind(id); name != names.cend())
        return *name;
    return std::nullopt;
}

Configuration LLMSettingsPresenter::defaultConfiguration(const QString& id)
{
    if (id == QLatin1String("qwen"))
        return Configuration(qwenBaseURL, {}, QStringLiteral("qwen3.8-flash"), Provider::qwen, {}, {}, false, true,
                             false, defaultMaxOutputTokens, Configuration::MaxTokenParameter::maxTokens);
    if (id == QLatin1String("deepseek"))
        return Configuration(deepseekBaseURL, {}, QStringLiteral("deepseek-flash"), Provider::deepseek, {}, {}, false,
                             true, false, defaultMaxOutputTokens, Configuration::MaxTokenParameter::maxTokens);
    if (id == QLatin1String("groq"))
        return Configuration::groq();
    if (id == QLatin1String("cloudflare"))
        return Configuration::cloudflare();
    if (id == QLatin1String("gemini"))
        return Configuration::gemini();
    return Configuration();
}

ServiceListView::Item LLMSettingsPresenter::item(const QString& id, const QString& name,
                                                 const Configuration& configuration)
{
    using Icon = ServiceListView::Icon;
    QString detail;
    Icon icon = Icon::custom;
    const auto own = [&](const char* builtIn, Icon brand) { return id == QLatin1String(builtIn) ? brand : Icon::custom; };
    switch (configuration.provider) {
    case Provider::qwen:
        detail = L10n::key("Qwen models for conservative text correction. Thinking is optional and off by default.");
        icon = own("qwen", Icon::qwen);
        break;
    case Provider::deepseek:
        detail = L10n::key("DeepSeek models for text correction, with an optional thinking mode.");
        icon = own("deepseek", Icon::deepseek);
        break;
    case Provider::groq:
        detail = L10n::key("Fast OpenAI-compatible models for text correction. Model selection stays editable.");
        icon = own("groq", Icon::groq);
        break;
    case Provider::cloudflare:
        detail = L10n::key("Route supported models through Cloudflare AI Gateway with account billing and gateway controls.");
        icon = own("cloudflare", Icon::cloudflare);
        break;
    case Provider::gemini:
        detail = L10n::key("Gemini models using Google's OpenAI-compatible Chat Completions API.");
        icon = own("gemini", Icon::gemini);
        break;
    case Provider::compatible:
        detail = id == LLMRefiner::legacyID
            ? L10n::key("Your existing API settings, kept as saved. Uses the Chat Completions protocol.")
            : L10n::key("Connect a compatible model using your own endpoint, with a key or without authentication.");
        break;
    }
    // The model is outside text: the detail is looked up alone and the model put before it as it is.
    detail = L10n::string(detail);
    if (!configuration.model.isEmpty())
        detail = configuration.model + QStringLiteral(" · ") + detail;
    const bool provider = isBuiltIn(id) && id != LLMRefiner::legacyID;
    return {id, name, detail, icon,
            {provider ? L10n::key("Cloud") : L10n::key("Custom API"), L10n::key("Text correction")},
            !configuration.validate(configuration.requiresAPIKey).has_value()};
}

qint64 LLMSettingsPresenter::maxOutputTokens(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok, 10);
    return ok ? value : defaultMaxOutputTokens;
}

QString LLMSettingsPresenter::requestAddress(const Configuration& configuration)
{
    const auto endpoint = configuration.endpoint();
    if (!endpoint.ok())
        return L10n::string("Enter a valid request address.");
    return L10n::format("Request address: %@", endpoint.value().toString());
}

Result<QString, QwenEndpoint::EndpointError> LLMSettingsPresenter::workspaceBaseURL(const QString& workspace,
                                                                                   int region)
{
    const auto host = QwenEndpoint::host(
        workspace, region == 1 ? QwenEndpoint::Region::apSoutheast1 : QwenEndpoint::Region::cnBeijing);
    if (!host.ok())
        return host.error();
    return QStringLiteral("https://") + host.value() + QStringLiteral("/compatible-mode/v1");
}

LLMSettingsPresenter::LLMSettingsPresenter(LLMRefiner& refiner)
    : refiner(refiner), alive(std::make_shared<LLMSettingsPresenter*>(this))
{
    resetNames();
}

LLMSettingsPresenter::~LLMSettingsPresenter()
{
    if (testTask)
        testTask->cancel();
}

void LLMSettingsPresenter::resetNames()
{
    names.clear();
    for (const QString& id : builtInIDs())
        names.insert(id, *builtInName(id));
}

QString LLMSettingsPresenter::storedSelection() const
{
    const auto store = refiner.loadStore();
    return store ? store->selectedID : LLMRefiner::legacyID;
}

QString LLMSettingsPresenter::name(const QString& id) const
{
    return names.value(id, id);
}

void LLMSettingsPresenter::load()
{
    current = storedSelection();
    showConfiguration(draft(current));
    refreshProfiles();
    message = {};
    const Configuration shownConfiguration = configuration();
    if (refiner.isEnabled() && shownConfiguration.requiresAPIKey && shownConfiguration.apiKey.isEmpty())
        message = {L10n::string("Enter an API key and save to enable refinement."), Tone::secondary};
    if (refiner.loadConfiguration().apiBaseURL.isEmpty())
        message = {L10n::string("The saved service configuration is unavailable. Check your app preferences."),
                   Tone::error};
    changed(cardsChanged | formChanged | editorChanged | statusChanged | testingChanged);
}

void LLMSettingsPresenter::changed(unsigned changes)
{
    if (onChange)
        onChange(changes);
}

void LLMSettingsPresenter::show(const QString& text, Tone tone)
{
    message = {text, tone};
    changed(statusChanged);
}

Configuration LLMSettingsPresenter::draft(const QString& id) const
{
    if (const auto stored = drafts.constFind(id); stored != drafts.cend())
        return *stored;
    if (id == LLMRefiner::legacyID)
        return refiner.legacyConfiguration();
    if (const auto store = refiner.loadStore()) {
        for (const LLMRefiner::Profile& profile : store->profiles)
            if (profile.id == id)
                return refiner.configuration(profile);
    }
    return defaultConfiguration(id);
}

void LLMSettingsPresenter::showConfiguration(const Configuration& configuration)
{
    fields.provider = 0;
    for (qsizetype index = 0; index < providers().size(); ++index)
        if (providers()[index].provider == configuration.provider)
            fields.provider = int(index);
    fields.baseURL = configuration.apiBaseURL;
    fields.apiKey = configuration.apiKey;
    fields.model = configuration.model;
    fields.maxOutputTokens = QString::number(configuration.maxOutputTokens);
    fields.tokenParameter
        = configuration.maxTokenParameter == Configuration::MaxTokenParameter::maxCompletionTokens ? 1 : 0;
    fields.gatewayID = configuration.gatewayID;
    fields.additionalModels = configuration.additionalModels.join(u'\n');
    fields.fullEndpoint = configuration.fullEndpoint;
    fields.requiresAPIKey = configuration.requiresAPIKey || LLMRefiner::requiresAPIKey(configuration.provider);
    fields.thinking = configuration.thinking;

    const bool custom = !isBuiltIn(current);
    showing.providerEnabled = custom;
    showing.deleteButton = custom;
    showing.fullEndpointEnabled = current != LLMRefiner::legacyID;
    showing.authenticationEnabled
        = current != LLMRefiner::legacyID && !LLMRefiner::requiresAPIKey(configuration.provider);
    switch (configuration.provider) {
    case Provider::cloudflare:
        showing.baseURLPlaceholder = cloudflarePlaceholder;
        showing.apiKeyPlaceholder = L10n::string("Cloudflare API Token");
        showing.modelPlaceholder = QStringLiteral("provider/model");
        break;
    case Provider::gemini:
        showing.baseURLPlaceholder = Configuration::gemini().apiBaseURL;
        showing.apiKeyPlaceholder = L10n::string("Gemini API key");
        showing.modelPlaceholder = Configuration::gemini().model;
        break;
    default:
        showing.baseURLPlaceholder = compatibleBaseURL;
        showing.apiKeyPlaceholder = L10n::string("API key");
        showing.modelPlaceholder = QStringLiteral("gpt-4o-mini");
        break;
    }
}

Configuration LLMSettingsPresenter::configuration() const
{
    const Provider provider = providers().value(fields.provider, providers().constFirst()).provider;
    const QStringList additional
        = provider == Provider::cloudflare ? fields.additionalModels.split(u'\n') : QStringList();
    return Configuration(fields.baseURL, fields.apiKey, fields.model, provider, fields.gatewayID, additional,
                         fields.fullEndpoint, LLMRefiner::requiresAPIKey(provider) || fields.requiresAPIKey,
                         fields.thinking, maxOutputTokens(fields.maxOutputTokens),
                         fields.tokenParameter == 1 ? Configuration::MaxTokenParameter::maxCompletionTokens
                                                    : Configuration::MaxTokenParameter::maxTokens);
}

LLMSettingsPresenter::Editor LLMSettingsPresenter::editor() const
{
    const Configuration read = configuration();
    return {LLMRefiner::supportsThinking(read.provider), read.provider == Provider::qwen,
            read.provider == Provider::cloudflare, requestAddress(read)};
}

std::optional<QString> LLMSettingsPresenter::activeID() const
{
    if (!refiner.isEnabled())
        return std::nullopt;
    return storedSelection();
}

void LLMSettingsPresenter::refreshProfiles()
{
    if (const auto store = refiner.loadStore())
        for (const LLMRefiner::Profile& profile : store->profiles)
            names.insert(profile.id, profile.name);
    changed(cardsChanged);
}

QList<ServiceListView::Item> LLMSettingsPresenter::items() const
{
    QStringList ids = builtInIDs();
    QStringList custom;
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        if (!isBuiltIn(it.key()))
            custom.append(it.key());
    std::sort(custom.begin(), custom.end());
    ids.append(custom);
    QList<ServiceListView::Item> result;
    for (const QString& id : std::as_const(ids))
        result.append(item(id, name(id), id == current ? configuration() : draft(id)));
    return result;
}

void LLMSettingsPresenter::select(const QString& id)
{
    if (id == current)
        return;
    drafts.insert(current, configuration());
    cancelTest();
    current = id;
    expanded = false;
    showConfiguration(draft(id));
    refreshProfiles();
    changed(formChanged | editorChanged);
    show(QString(), Tone::secondary);
}

void LLMSettingsPresenter::toggleDetails()
{
    expanded = !expanded;
    changed(cardsChanged);
}

void LLMSettingsPresenter::markEdited()
{
    dirtyIDs.insert(current);
    changed(editorChanged);
    cancelTest();
    show(L10n::string(unsavedText), Tone::secondary);
}

void LLMSettingsPresenter::edit(const Form& form)
{
    fields = form;
    markEdited();
}

void LLMSettingsPresenter::useWorkspaceEndpoint(const QString& workspace, int region)
{
    fields.workspace = workspace;
    fields.region = region;
    const auto baseURL = workspaceBaseURL(workspace, region);
    if (!baseURL.ok()) {
        show(baseURL.error().errorDescription(), Tone::error);
        return;
    }
    fields.baseURL = baseURL.value();
    fields.fullEndpoint = false;
    changed(formChanged);
    markEdited();
}

void LLMSettingsPresenter::testConnection()
{
    cancelTest();
    const Configuration tested = configuration();
    if (const auto error = tested.validate(tested.requiresAPIKey)) {
        expanded = true;
        refreshProfiles();
        show(error->errorDescription(), Tone::error);
        return;
    }
    const QUuid id = QUuid::createUuid();
    testID = id;
    changed(testingChanged);
    show(L10n::string("Testing connection…"), Tone::secondary);
    const std::weak_ptr<LLMSettingsPresenter*> weak = alive;
    testTask = refiner.request(QStringLiteral("Hello, this is a test."), tested, refiner.systemPrompt(),
                               [weak, id](const Result<QString, LLMRefiner::RequestError>& result) {
                                   const auto owner = weak.lock();
                                   if (!owner)
                                       return;
                                   LLMSettingsPresenter& self = **owner;
                                   if (self.testID != id)
                                       return;
                                   self.testID.reset();
                                   self.testTask.reset();
                                   self.changed(testingChanged);
                                   if (result.ok())
                                       self.show(L10n::string("Connection successful."), Tone::success);
                                   else
                                       self.show(LLMRefiner::errorDescription(result.error()), Tone::error);
                               });
}

void LLMSettingsPresenter::cancelTest()
{
    if (!testID)
        return;
    testID.reset();
    if (testTask)
        testTask->cancel();
    testTask.reset();
    changed(testingChanged);
    show(L10n::string("Test cancelled. Your saved settings have not changed."), Tone::secondary);
}

bool LLMSettingsPresenter::save()
{
    const Configuration saved = configuration();
    const bool enabled = refiner.isEnabled();
    const auto error = current == LLMRefiner::legacyID
        ? refiner.save(saved, enabled)
        : refiner.saveProfile(current, name(current), saved, enabled, true);
    if (error) {
        expanded = true;
        refreshProfiles();
        show(error->errorDescription(), Tone::error);
        return false;
    }
    drafts.insert(current, saved);
    dirtyIDs.remove(current);
    if (onConfigurationChanged)
        onConfigurationChanged();
    cancelTest();
    expanded = false;
    refreshProfiles();
    show(L10n::format("%@ is now in use.", name(current)), Tone::success);
    return true;
}

void LLMSettingsPresenter::addProfile(const QString& typed)
{
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty())
        return;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    drafts.insert(current, configuration());
    names.insert(id, trimmed);
    current = id;
    expanded = true;
    showConfiguration(draft(id));
    refreshProfiles();
    changed(formChanged);
    markEdited();
}

void LLMSettingsPresenter::deleteProfile()
{
    if (isBuiltIn(current)) {
        show(L10n::string("Built-in services cannot be deleted."), Tone::secondary);
        return;
    }
    if (const auto error = refiner.deleteProfile(current)) {
        show(error->errorDescription(), Tone::error);
        return;
    }
    names.remove(current);
    drafts.remove(current);
    dirtyIDs.remove(current);
    current = storedSelection();
    expanded = false;
    showConfiguration(draft(current));
    refreshProfiles();
    changed(formChanged | editorChanged);
    if (onConfigurationChanged)
        onConfigurationChanged();
    show(L10n::string("Custom service deleted."), Tone::secondary);
}

bool LLMSettingsPresenter::hasUnsavedChanges() const
{
    return !dirtyIDs.isEmpty() || current != storedSelection();
}

void LLMSettingsPresenter::discardChanges()
{
    cancelTest();
    drafts.clear();
    dirtyIDs.clear();
    resetNames();
    current = storedSelection();
    expanded = false;
    showConfiguration(draft(current));
    refreshProfiles();
    changed(formChanged | editorChanged);
    show(L10n::string("Unsaved changes discarded."), Tone::secondary);
}
