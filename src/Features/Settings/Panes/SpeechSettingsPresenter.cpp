#include "Features/Settings/Panes/SpeechSettingsPresenter.h"

#include "Features/Localization/L10n.h"
#include "Features/Speech/Providers/AppleSpeechError.h"

#include <algorithm>

namespace {

using Provider = SpeechConfiguration::Provider;

const QString localeKey = QStringLiteral("selectedLocaleCode");
const QString unsavedText = L10n::key("Unsaved recognition settings. Save to apply your changes.");

bool takesModel(Provider provider)
{
    return provider == Provider::qwen || provider == Provider::groq || provider == Provider::openAI;
}

} // namespace

const QList<SpeechSettingsPresenter::Language>& SpeechSettingsPresenter::languages()
{
    static const QList<Language> all{
        {L10n::key("System Default"), QString()},
        {L10n::key("English (US)"), QStringLiteral("en-US")},
        {L10n::key("中文 (简体)"), QStringLiteral("zh-CN")},
        {L10n::key("中文 (繁體)"), QStringLiteral("zh-TW")},
        {L10n::key("日本語"), QStringLiteral("ja-JP")},
        {L10n::key("한국어"), QStringLiteral("ko-KR")},
    };
    return all;
}

const QList<SpeechSettingsPresenter::Protocol>& SpeechSettingsPresenter::protocols()
{
    static const QList<Protocol> all{
        {L10n::key("OpenAI file transcription"), Provider::openAI},
        {L10n::key("DeepSeek file transcription"), Provider::deepseek},
        {L10n::key("Qwen streaming"), Provider::qwen},
    };
    return all;
}

const QStringList& SpeechSettingsPresenter::regions()
{
    static const QStringList all{L10n::key("Beijing"), L10n::key("Singapore")};
    return all;
}

const QStringList& SpeechSettingsPresenter::builtInIDs()
{
    static const QStringList ids = [] {
        QStringList result;
        for (const SpeechConfiguration& configuration : SpeechConfiguration::builtIns())
            result.append(configuration.id);
        return result;
    }();
    return ids;
}

int SpeechSettingsPresenter::languageIndex(const std::optional<QString>& storedCode)
{
    const QString code = storedCode.value_or(QStringLiteral("en-US"));
    for (qsizetype index = 0; index < languages().size(); ++index)
        if (languages()[index].code == code)
            return int(index);
    return 0;
}

ServiceListView::Item SpeechSettingsPresenter::item(const SpeechConfiguration& configuration)
{
    using Icon = ServiceListView::Icon;
    QString detail;
    Icon icon = Icon::custom;
    QStringList traits;
    switch (configuration.provider) {
    case Provider::apple:
        detail = L10n::key("Speech recognition built into this computer. Uses your selected dictation language.");
        icon = Icon::apple;
        traits = {L10n::key("System"), L10n::key("Live preview")};
        break;
    case Provider::appleOnDevice:
        detail = L10n::key("Recognizes audio on this computer with system speech resources. Requires a supported language; no cloud fallback.");
        icon = Icon::apple;
        traits = {L10n::key("On device"), L10n::key("Live preview")};
        break;
    case Provider::qwen:
        detail = L10n::key("Recognizes speech while you speak, with live text preview and automatic language detection.");
        icon = configuration.id == QLatin1String("qwen") ? Icon::qwen : Icon::custom;
        traits = {L10n::key("Cloud"), L10n::key("Streaming")};
        break;
    case Provider::deepseek:
        detail = L10n::key("Transcribes your complete recording after release. Language is detected automatically.");
        icon = configuration.id == QLatin1String("deepseek") ? Icon::deepseek : Icon::custom;
        traits = {L10n::key("Cloud"), L10n::key("After recording")};
        break;
    case Provider::groq:
        detail = L10n::key("OpenAI-compatible file transcription with configurable Whisper models.");
        icon = configuration.id == QLatin1String("groq") ? Icon::groq : Icon::custom;
        traits = {L10n::key("Cloud"), L10n::key("After recording")};
        break;
    case Provider::openAI:
        detail = L10n::key("Connect your own transcription API with a compatible endpoint and model.");
        traits = {L10n::key("Custom API"), L10n::key("After recording")};
        break;
    }
    // The model is outside text: the detail is looked up alone and the model put before it as it is.
    detail = L10n::string(detail);
    if (!configuration.model.isEmpty())
        detail = configuration.model + QStringLiteral(" · ") + detail;
    const bool system = SpeechConfiguration::usesAppleSpeech(configuration.provider);
    return {configuration.id, system ? L10n::string(configuration.name) : configuration.name, detail, icon, traits,
            !configuration.validate().has_value()};
}

std::optional<QStringList> SpeechSettingsPresenter::hints(const QString& text)
{
    QStringList pieces;
    for (const QString& piece : text.split(u',', Qt::SkipEmptyParts))
        pieces.append(piece.trimmed());
    if (pieces.isEmpty())
        return std::nullopt;
    return pieces;
}

Result<QString, QwenEndpoint::EndpointError> SpeechSettingsPresenter::workspaceEndpoint(const QString& workspace,
                                                                                       int region)
{
    const auto host = QwenEndpoint::host(
        workspace, region == 1 ? QwenEndpoint::Region::apSoutheast1 : QwenEndpoint::Region::cnBeijing);
    if (!host.ok())
        return host.error();
    return QStringLiteral("wss://") + host.value() + QStringLiteral("/api-ws/v1/inference");
}

SpeechSettingsPresenter::SpeechSettingsPresenter(UserDefaults& defaults, Keychain& keychain)
    : defaults(defaults), store(defaults, keychain), alive(std::make_shared<SpeechSettingsPresenter*>(this))
{
}

SpeechSettingsPresenter::~SpeechSettingsPresenter()
{
    if (test)
        test->cancel();
}

SpeechConfiguration SpeechSettingsPresenter::plainSystemService()
{
    return {QStringLiteral("apple"), SpeechConfiguration::builtIns().constFirst().name, Provider::apple, {}, {}, {},
            false, std::nullopt};
}

void SpeechSettingsPresenter::load()
{
    fields.language = languageIndex(defaults.string(localeKey));
    draftConfigurations.clear();
    for (const SpeechConfiguration& configuration : store.configurations())
        draftConfigurations.insert(configuration.id, configuration);
    const auto selected = store.selected();
    currentConfiguration = selected.value_or(plainSystemService());
    display();
    message = {};
    if (!selected)
        message = {L10n::string("The saved recognition configuration is unavailable. Check your app preferences."),
                   Tone::error};
    changed(cardsChanged | formChanged | editorChanged | feedbackChanged | testingChanged);
}

void SpeechSettingsPresenter::changed(unsigned changes)
{
    if (onChange)
        onChange(changes);
}

void SpeechSettingsPresenter::show(const QString& text, Tone tone)
{
    message = {text, tone};
    changed(feedbackChanged);
}

void SpeechSettingsPresenter::hideFeedback()
{
    show(QString(), Tone::secondary);
}

void SpeechSettingsPresenter::display()
{
    fields.endpoint = currentConfiguration.endpoint;
    fields.model = currentConfiguration.model;
    fields.apiKey = currentConfiguration.apiKey;
    fields.languageHints = currentConfiguration.languageHints ? currentConfiguration.languageHints->join(u',')
                                                              : QString();
    fields.requiresAPIKey = currentConfiguration.requiresAPIKey;
    fields.protocol = 0;
    for (qsizetype index = 0; index < protocols().size(); ++index)
        if (protocols()[index].provider == currentConfiguration.provider)
            fields.protocol = int(index);
}

SpeechSettingsPresenter::Editor SpeechSettingsPresenter::editor() const
{
    const Provider provider = currentConfiguration.provider;
    const bool system = SpeechConfiguration::usesAppleSpeech(provider);
    const bool custom = !builtInIDs().contains(currentConfiguration.id);
    Editor shown;
    shown.customProtocol = custom;
    shown.language = system;
    shown.endpoint = !system;
    shown.model = takesModel(provider);
    shown.apiKey = !system && fields.requiresAPIKey;
    shown.languageHints = provider == Provider::qwen;
    shown.workspace = provider == Provider::qwen;
    shown.authentication = !system;
    shown.deleteButton = custom;
    shown.endpointEnabled = !system;
    shown.apiKeyEnabled = !system;
    shown.authenticationEnabled = !system;
    shown.modelEnabled = takesModel(provider);
    shown.languageEnabled = system;
    shown.protocolEnabled = custom;
    return shown;
}

SpeechConfiguration SpeechSettingsPresenter::edited() const
{
    SpeechConfiguration configuration = currentConfiguration;
    configuration.endpoint = fields.endpoint.trimmed();
    configuration.model = fields.model.trimmed();
    configuration.apiKey = fields.apiKey.trimmed();
    configuration.requiresAPIKey = fields.requiresAPIKey;
    configuration.languageHints = hints(fields.languageHints);
    return configuration;
}

QLocale SpeechSettingsPresenter::selectedLocale() const
{
    const QString code = languages().value(fields.language).code;
    return code.isEmpty() ? QLocale::system() : QLocale(code);
}

std::optional<QString> SpeechSettingsPresenter::activeID() const
{
    if (const auto selected = store.selected())
        return selected->id;
    return std::nullopt;
}

QList<ServiceListView::Item> SpeechSettingsPresenter::items() const
{
    QStringList ids = builtInIDs();
    QStringList custom;
    for (auto it = draftConfigurations.cbegin(); it != draftConfigurations.cend(); ++it)
        if (!ids.contains(it.key()))
            custom.append(it.key());
    std::sort(custom.begin(), custom.end());
    ids.append(custom);

    QList<ServiceListView::Item> result;
    for (const QString& id : std::as_const(ids)) {
        if (id == currentConfiguration.id)
            result.append(item(edited()));
        else if (const auto draft = draftConfigurations.constFind(id); draft != draftConfigurations.cend())
            result.append(item(*draft));
    }
    return result;
}

std::optional<QString> SpeechSettingsPresenter::onDeviceNote() const
{
    if (currentConfiguration.provider != Provider::appleOnDevice)
        return std::nullopt;
    const auto recognizer = makeRecognizer ? makeRecognizer(selectedLocale()) : nullptr;
    const QString support = recognizer && recognizer->supportsOnDeviceRecognition()
        ? L10n::string("This computer reports on-device support for the selected language. Test with the bundled English sample to check recognition; this is not an accuracy test for other languages.")
        : AppleSpeechError::onDeviceUnavailable().localizedDescription();
    return support + u'\n'
        + L10n::string("On-device recognition keeps audio on this computer and never falls back to cloud ASR. Speech models are installed as system packages; speed and battery use depend on your computer. Cloud text correction and history sync can still send text; turn them off for local use.");
}

void SpeechSettingsPresenter::foldForm()
{
    draftConfigurations.insert(currentConfiguration.id, edited());
}

void SpeechSettingsPresenter::select(const QString& id)
{
    if (id == currentConfiguration.id || !draftConfigurations.contains(id))
        return;
    foldForm();
    cancelTest();
    hideFeedback();
    currentConfiguration = draftConfigurations.value(id);
    expanded = false;
    display();
    changed(cardsChanged | formChanged | editorChanged);
}

void SpeechSettingsPresenter::toggleDetails()
{
    expanded = !expanded;
    changed(cardsChanged);
}

void SpeechSettingsPresenter::markEdited()
{
    dirtyIDs.insert(currentConfiguration.id);
    cancelTest();
    show(L10n::string(unsavedText), Tone::secondary);
    changed(editorChanged);
}

void SpeechSettingsPresenter::edit(const Form& form)
{
    fields = form;
    markEdited();
}

void SpeechSettingsPresenter::changeLanguage(int index)
{
    fields.language = std::clamp(index, 0, int(languages().size()) - 1);
    markEdited();
}

void SpeechSettingsPresenter::changeProtocol(int index)
{
    SpeechConfiguration configuration = edited();
    configuration.provider = protocols().value(index, protocols().constFirst()).provider;
    currentConfiguration = configuration;
    display();
    changed(formChanged | editorChanged);
    markEdited();
}

void SpeechSettingsPresenter::useWorkspaceEndpoint(const QString& workspace, int region)
{
    fields.workspace = workspace;
    fields.region = region;
    const auto endpoint = workspaceEndpoint(workspace, region);
    if (!endpoint.ok()) {
        show(endpoint.error().errorDescription(), Tone::error);
        return;
    }
    fields.endpoint = endpoint.value();
    changed(formChanged);
    markEdited();
}

void SpeechSettingsPresenter::save()
{
    cancelTest();
    hideFeedback();
    const SpeechConfiguration configuration = edited();
    if (const auto error = store.save(configuration, true)) {
        expanded = true;
        changed(cardsChanged);
        show(error->errorDescription(), Tone::error);
        return;
    }
    currentConfiguration = configuration;
    draftConfigurations.insert(configuration.id, configuration);
    dirtyIDs.remove(configuration.id);
    if (SpeechConfiguration::usesAppleSpeech(configuration.provider))
        defaults.setString(localeKey, languages().value(fields.language).code);
    if (onConfigurationChanged)
        onConfigurationChanged();
    expanded = false;
    changed(cardsChanged | editorChanged);
}

void SpeechSettingsPresenter::addCustom(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    foldForm();
    cancelTest();
    hideFeedback();
    currentConfiguration = {QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), trimmed, Provider::openAI,
                            {}, {}, {}, true, std::nullopt};
    draftConfigurations.insert(currentConfiguration.id, currentConfiguration);
    expanded = true;
    display();
    changed(cardsChanged | formChanged | editorChanged);
    markEdited();
}

void SpeechSettingsPresenter::deleteCustom()
{
    if (builtInIDs().contains(currentConfiguration.id)) {
        show(L10n::string("Built-in services cannot be deleted."), Tone::secondary);
        return;
    }
    cancelTest();
    hideFeedback();
    if (const auto error = store.remove(currentConfiguration.id)) {
        show(error->errorDescription(), Tone::error);
        return;
    }
    draftConfigurations.remove(currentConfiguration.id);
    dirtyIDs.remove(currentConfiguration.id);
    currentConfiguration = plainSystemService();
    expanded = false;
    display();
    changed(cardsChanged | formChanged | editorChanged);
    if (onConfigurationChanged)
        onConfigurationChanged();
}

bool SpeechSettingsPresenter::hasUnsavedChanges() const
{
    const auto selected = store.selected();
    return !dirtyIDs.isEmpty() || !selected || selected->id != currentConfiguration.id;
}

void SpeechSettingsPresenter::discardChanges()
{
    cancelTest();
    hideFeedback();
    dirtyIDs.clear();
    draftConfigurations.clear();
    for (const SpeechConfiguration& configuration : store.configurations())
        draftConfigurations.insert(configuration.id, configuration);
    currentConfiguration = store.selected().value_or(plainSystemService());
    fields.language = languageIndex(defaults.string(localeKey));
    expanded = false;
    display();
    changed(cardsChanged | formChanged | editorChanged);
}

void SpeechSettingsPresenter::testRecognition()
{
    cancelTest();
    if (canTestRecognition && !canTestRecognition()) {
        show(L10n::string("A file transcription is running. Cancel it or wait before testing recognition."),
             Tone::secondary);
        return;
    }
    const SpeechConfiguration configuration = edited();
    if (const auto error = configuration.validate()) {
        expanded = true;
        changed(cardsChanged);
        show(error->errorDescription(), Tone::error);
        return;
    }
    const QUuid id = QUuid::createUuid();
    testID = id;
    changed(testingChanged);
    show(L10n::string("Testing recognition…"), Tone::secondary);
    test = makeTest();
    const QLocale locale = SpeechConfiguration::usesAppleSpeech(configuration.provider) ? selectedLocale()
                                                                                          : QLocale(QStringLiteral("en_US"));
    const std::weak_ptr<SpeechSettingsPresenter*> weak = alive;
    test->start(configuration, locale, [weak, id](const Result<QString, AnyError>& result) {
        const auto owner = weak.lock();
        if (!owner)
            return;
        SpeechSettingsPresenter& self = **owner;
        if (self.testID != id)
            return;
        self.testID.reset();
        self.test.reset();
        self.changed(testingChanged);
        if (result.ok())
            self.show(L10n::format("Recognized sample: %@", result.value()), Tone::success);
        else
            self.show(result.error().localizedDescription(), Tone::error);
    });
}

void SpeechSettingsPresenter::cancelTest()
{
    if (!testID)
        return;
    testID.reset();
    if (test)
        test->cancel();
    test.reset();
    changed(testingChanged);
    show(L10n::string("Test cancelled. Saved settings are unchanged."), Tone::secondary);
}
