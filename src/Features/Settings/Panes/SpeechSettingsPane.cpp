#include "Features/Settings/Panes/SpeechSettingsPane.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/Panes/ServiceCardView.h"
#include "Features/Settings/SettingsUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Presenter = SpeechSettingsPresenter;

enum FormRow { protocolRow, languageRow, endpointRow, modelRow, apiKeyRow, hintsRow };

QLineEdit* field(const QString& placeholder = {})
{
    auto* edit = new QLineEdit;
    if (!placeholder.isEmpty())
        edit->setPlaceholderText(L10n::string(placeholder));
    return edit;
}

void setText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

SpeechSettingsPane::SpeechSettingsPane(UserDefaults& defaults, Keychain& keychain, QWidget* parent)
    : QWidget(parent), presenter(defaults, keychain), serviceList(new ServiceListView)
{
    askName = [this] { return SettingsUI::askServiceName(this, L10n::key("Name the custom recognition service")); };
    presenter.canTestRecognition = [this] { return !canTestRecognition || canTestRecognition(); };
    presenter.onConfigurationChanged = [this] {
        if (onConfigurationChanged)
            onConfigurationChanged();
    };

    language = new QComboBox;
    for (const Presenter::Language& entry : Presenter::languages())
        language->addItem(L10n::string(entry.title));
    connect(language, &QComboBox::activated, this, [this](int index) { presenter.changeLanguage(index); });

    customProtocol = new QComboBox;
    for (const Presenter::Protocol& entry : Presenter::protocols())
        customProtocol->addItem(L10n::string(entry.title));
    connect(customProtocol, &QComboBox::activated, this, [this](int index) { presenter.changeProtocol(index); });

    endpoint = field();
    model = field();
    apiKey = field();
    apiKey->setEchoMode(QLineEdit::Password);
    languageHints = field(L10n::key("Automatic, or e.g. zh,en"));
    workspace = field(L10n::key("Workspace ID from console"));
    for (QLineEdit* edit : {endpoint, model, apiKey, languageHints})
        connect(edit, &QLineEdit::textEdited, this, [this] { formEdited(); });
    endpoint->setObjectName(QStringLiteral("endpoint"));
    model->setObjectName(QStringLiteral("model"));
    apiKey->setObjectName(QStringLiteral("apiKey"));
    languageHints->setObjectName(QStringLiteral("languageHints"));
    workspace->setObjectName(QStringLiteral("workspace"));
    region = new QComboBox;
    for (const QString& title : Presenter::regions())
        region->addItem(L10n::string(title));

    auto* useWorkspace = SettingsUI::roundedButton(L10n::key("Use Workspace Endpoint"), QStringLiteral("arrow.right.circle"));
    useWorkspace->setObjectName(QStringLiteral("useWorkspaceEndpoint"));
    connect(useWorkspace, &QPushButton::clicked, this,
            [this] { presenter.useWorkspaceEndpoint(workspace->text(), region->currentIndex()); });
    auto* workspaceButtons = new QWidget;
    auto* workspaceButtonRow = new QHBoxLayout(workspaceButtons);
    workspaceButtonRow->setContentsMargins(0, 0, 0, 0);
    workspaceButtonRow->setSpacing(8);
    workspaceButtonRow->addWidget(useWorkspace);
    workspaceButtonRow->addStretch(1);
    workspaceRow = SettingsUI::section(
        L10n::key("Qwen workspace address"),
        {SettingsUI::form({{L10n::key("Workspace ID"), workspace}, {L10n::key("Region"), region}}), workspaceButtons});

    authentication = new QCheckBox(L10n::string("Use Bearer API key"));
    connect(authentication, &QCheckBox::clicked, this, [this] { formEdited(); });

    recognitionForm = SettingsUI::form({
        {L10n::key("Custom protocol"), customProtocol},
        {L10n::key("System Speech language"), language},
        {L10n::key("Complete endpoint"), endpoint},
        {L10n::key("Model"), model},
        {L10n::key("API Key"), apiKey},
        {L10n::key("Language hints"), languageHints},
    });

    auto* save = SettingsUI::roundedButton(L10n::key("Save & Use Service"), QStringLiteral("checkmark.circle"));
    save->setObjectName(QStringLiteral("saveConfiguration"));
    connect(save, &QPushButton::clicked, this, [this] { presenter.save(); });
    deleteButton = SettingsUI::roundedButton(L10n::key("Delete Custom Service"), QStringLiteral("trash"));
    deleteButton->setObjectName(QStringLiteral("deleteCustom"));
    connect(deleteButton, &QPushButton::clicked, this, [this] { presenter.deleteCustom(); });
    auto* saveButtons = new QWidget;
    auto* saveRow = new QHBoxLayout(saveButtons);
    saveRow->setContentsMargins(0, 0, 0, 0);
    saveRow->setSpacing(8);
    saveRow->addWidget(save);
    saveRow->addWidget(deleteButton);
    saveRow->addStretch(1);

    configurationEditor = SettingsUI::section(
        L10n::key("Service settings"),
        {recognitionForm, authentication, workspaceRow, saveButtons,
         SettingsUI::note(L10n::key("API keys are stored in the system keyring. Cloud recordings are sent to the selected service and end at 120 seconds."))});
    configurationEditor->setObjectName(QStringLiteral("configurationEditor"));

    feedback = SettingsUI::note(QString());
    feedback->setObjectName(QStringLiteral("feedback"));
    feedback->hide();
    onDeviceNote = SettingsUI::note(QString());
    onDeviceNote->setObjectName(QStringLiteral("onDeviceNote"));

    serviceList->onSelect = [this](const QString& id) { presenter.select(id); };
    serviceList->onConfigure = [this] { presenter.toggleDetails(); };
    serviceList->onTest = [this] { presenter.testRecognition(); };
    serviceList->onUse = [this] { presenter.save(); };

    auto* add = SettingsUI::roundedButton(L10n::key("Add Custom Service…"), QStringLiteral("plus"));
    add->setObjectName(QStringLiteral("addCustom"));
    connect(add, &QPushButton::clicked, this, [this] {
        if (const auto name = askName ? askName() : std::nullopt)
            presenter.addCustom(*name);
    });
    QScrollArea* page = SettingsUI::page(
        L10n::key("Speech Recognition"),
        L10n::key("Choose a service for dictation. Select a card to configure, test, or use it."),
        {serviceList, SettingsUI::note(L10n::key("Blue highlights the selected card; In use marks your saved service. Tests send a short sample, may incur a charge, and never use your microphone or insert text."))},
        add);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    presenter.onChange = [this](unsigned changes) { render(changes); };
    presenter.load();
}

SpeechSettingsPane::~SpeechSettingsPane()
{
    presenter.onChange = nullptr;
    presenter.cancelTest();
    // A view never lent to the list has no parent to take it.
    for (QWidget* view : {static_cast<QWidget*>(configurationEditor), static_cast<QWidget*>(feedback),
                          static_cast<QWidget*>(onDeviceNote)})
        if (view && !view->parent())
            delete view;
}

void SpeechSettingsPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    presenter.cancelTest();
}

SpeechSettingsPresenter::Form SpeechSettingsPane::readForm() const
{
    Presenter::Form form = presenter.form();
    form.protocol = customProtocol->currentIndex();
    form.language = language->currentIndex();
    form.endpoint = endpoint->text();
    form.model = model->text();
    form.apiKey = apiKey->text();
    form.languageHints = languageHints->text();
    form.requiresAPIKey = authentication->isChecked();
    form.workspace = workspace->text();
    form.region = region->currentIndex();
    return form;
}

void SpeechSettingsPane::formEdited()
{
    presenter.edit(readForm());
}

void SpeechSettingsPane::render(unsigned changes)
{
    // The cards first: they give the borrowed views a parent before anything shows them.
    if (changes & Presenter::cardsChanged)
        renderCards();
    else if (changes & Presenter::testingChanged)
        for (ServiceCardView* card : serviceList->cards())
            card->setTesting(presenter.isTesting());
    if (changes & Presenter::formChanged)
        renderForm();
    if (changes & (Presenter::formChanged | Presenter::editorChanged))
        renderEditor();
    if (changes & Presenter::feedbackChanged)
        renderFeedback();
}

void SpeechSettingsPane::renderCards()
{
    const bool onDevice = presenter.current().provider == SpeechConfiguration::Provider::appleOnDevice;
    serviceList->display(presenter.items(), presenter.current().id, presenter.activeID(), configurationEditor,
                         presenter.detailsExpanded(), presenter.isTesting(), onDevice ? onDeviceNote : nullptr,
                         feedback);
}

void SpeechSettingsPane::renderForm()
{
    const Presenter::Form& form = presenter.form();
    customProtocol->setCurrentIndex(form.protocol);
    language->setCurrentIndex(form.language);
    setText(endpoint, form.endpoint);
    setText(model, form.model);
    setText(apiKey, form.apiKey);
    setText(languageHints, form.languageHints);
    setText(workspace, form.workspace);
    region->setCurrentIndex(form.region);
    authentication->setChecked(form.requiresAPIKey);
}

void SpeechSettingsPane::renderEditor()
{
    const Presenter::Editor shown = presenter.editor();
    SettingsUI::setFormRowVisible(*recognitionForm, protocolRow, shown.customProtocol);
    SettingsUI::setFormRowVisible(*recognitionForm, languageRow, shown.language);
    SettingsUI::setFormRowVisible(*recognitionForm, endpointRow, shown.endpoint);
    SettingsUI::setFormRowVisible(*recognitionForm, modelRow, shown.model);
    SettingsUI::setFormRowVisible(*recognitionForm, apiKeyRow, shown.apiKey);
    SettingsUI::setFormRowVisible(*recognitionForm, hintsRow, shown.languageHints);
    workspaceRow->setVisible(shown.workspace);
    authentication->setVisible(shown.authentication);
    deleteButton->setVisible(shown.deleteButton);
    endpoint->setEnabled(shown.endpointEnabled);
    model->setEnabled(shown.modelEnabled);
    apiKey->setEnabled(shown.apiKeyEnabled);
    authentication->setEnabled(shown.authenticationEnabled);
    language->setEnabled(shown.languageEnabled);
    customProtocol->setEnabled(shown.protocolEnabled);
    const auto note = presenter.onDeviceNote();
    onDeviceNote->setText(note.value_or(QString()));
    onDeviceNote->setVisible(note.has_value());
}

void SpeechSettingsPane::renderFeedback()
{
    SettingsStatus::show(*feedback, presenter.feedback());
}
