#include "Features/Settings/Panes/LLMSettingsPane.h"

#include "Features/Localization/L10n.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/Panes/ServiceCardView.h"
#include "Features/Settings/SettingsUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using Presenter = LLMSettingsPresenter;

QLineEdit* field(const QString& name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    return edit;
}

QWidget* buttonRow(QList<QWidget*> buttons)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* button : buttons)
        layout->addWidget(button);
    layout->addStretch(1);
    return row;
}

void setText(QLineEdit* edit, const QString& text)
{
    if (edit->text() != text)
        edit->setText(text);
}

} // namespace

LLMSettingsPane::LLMSettingsPane(LLMRefiner& refiner, QWidget* parent)
    : QWidget(parent), presenter(refiner), serviceList(new ServiceListView)
{
    askName = [this] { return SettingsUI::askServiceName(this, L10n::key("Name the custom service")); };
    presenter.onConfigurationChanged = [this] {
        if (onConfigurationChanged)
            onConfigurationChanged();
    };

    baseURLField = field(QStringLiteral("baseURL"));
    apiKeyField = field(QStringLiteral("apiKey"));
    apiKeyField->setEchoMode(QLineEdit::Password);
    modelField = field(QStringLiteral("model"));
    gatewayIDField = field(QStringLiteral("gatewayID"));
    gatewayIDField->setPlaceholderText(QStringLiteral("default"));
    maxOutputTokensField = field(QStringLiteral("maxOutputTokens"));
    maxOutputTokensField->setPlaceholderText(QStringLiteral("4096"));
    maxOutputTokensField->setAlignment(Qt::AlignRight);
    maxOutputTokensField->setToolTip(L10n::string("Maximum number of tokens the model may generate for one response."));
    for (QLineEdit* edit : {baseURLField, apiKeyField, modelField, maxOutputTokensField, gatewayIDField})
        connect(edit, &QLineEdit::textEdited, this, [this] { formEdited(); });
    maxTokenParameter = new QComboBox;
    maxTokenParameter->addItems({QStringLiteral("max_tokens"), QStringLiteral("max_completion_tokens")});
    connect(maxTokenParameter, &QComboBox::activated, this, [this] { formEdited(); });

    additionalModelsText = new QPlainTextEdit;
    additionalModelsText->setObjectName(QStringLiteral("additionalModels"));
    additionalModelsText->setAccessibleName(L10n::string("Additional Chat models"));
    additionalModelsText->setFixedHeight(84);
    connect(additionalModelsText, &QPlainTextEdit::textChanged, this, [this] {
        // Only typing counts as an edit, not the text put in when a service is shown.
        if (additionalModelsText->hasFocus())
            formEdited();
    });

    workspace = field(QStringLiteral("workspace"));
    workspace->setPlaceholderText(L10n::string("Workspace ID from console"));
    region = new QComboBox;
    region->addItems({L10n::string("Beijing"), L10n::string("Singapore")});
    QPushButton* useWorkspace
        = SettingsUI::roundedButton(L10n::key("Use Workspace Endpoint"), QStringLiteral("arrow.right.circle"));
    useWorkspace->setObjectName(QStringLiteral("useWorkspaceEndpoint"));
    connect(useWorkspace, &QPushButton::clicked, this,
            [this] { presenter.useWorkspaceEndpoint(workspace->text(), region->currentIndex()); });
    workspaceRow = SettingsUI::section(
        L10n::key("Qwen workspace address"),
        {SettingsUI::form({{L10n::key("Workspace ID"), workspace}, {L10n::key("Region"), region}}),
         buttonRow({useWorkspace})});
    cloudflareRow = SettingsUI::section(
        QStringLiteral("Cloudflare AI Gateway"),
        {SettingsUI::note(L10n::key("Use a Cloudflare API token with Workers AI Read permission. Enter the account API URL and optionally select a Gateway ID.")),
         SettingsUI::form({{L10n::key("Gateway ID"), gatewayIDField}}),
         SettingsUI::note(L10n::key("Add other models supported by your account, one model ID per line.")),
         SettingsUI::form({{L10n::key("Additional Chat models"), additionalModelsText}})});

    endpointMode = new QCheckBox(L10n::string("URL is the complete request address"));
    authentication = new QCheckBox(L10n::string("Use Bearer API key"));
    thinking = new QCheckBox(L10n::string("Enable thinking (may time out)"));
    for (QCheckBox* box : {endpointMode, authentication, thinking})
        connect(box, &QCheckBox::clicked, this, [this] { formEdited(); });
    parameterFormat = new QComboBox;
    for (const Presenter::ProviderEntry& entry : Presenter::providers())
        parameterFormat->addItem(entry.provider == LLMRefiner::Provider::compatible ? L10n::string(entry.title)
                                                                                    : entry.title);
    connect(parameterFormat, &QComboBox::activated, this, [this] { formEdited(); });

    requestAddress = SettingsUI::note(QString());
    requestAddress->setObjectName(QStringLiteral("requestAddress"));
    requestAddress->setForegroundRole(QPalette::WindowText);
    requestAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);

    QPushButton* save = SettingsUI::roundedButton(L10n::key("Save & Use Service"), QStringLiteral("checkmark.circle"));
    save->setObjectName(QStringLiteral("saveConfiguration"));
    connect(save, &QPushButton::clicked, this, [this] { presenter.save(); });
    deleteButton = SettingsUI::roundedButton(L10n::key("Delete Custom Service"), QStringLiteral("trash"));
    deleteButton->setObjectName(QStringLiteral("deleteProfile"));
    connect(deleteButton, &QPushButton::clicked, this, [this] { presenter.deleteProfile(); });

    configurationEditor = SettingsUI::section(
        L10n::key("Service settings"),
        {SettingsUI::form({{L10n::key("Parameter format"), parameterFormat},
                           {L10n::key("API URL"), baseURLField},
                           {L10n::key("API Key"), apiKeyField},
                           {L10n::key("Model"), modelField},
                           {L10n::key("Max output tokens"), maxOutputTokensField},
                           {L10n::key("Token parameter"), maxTokenParameter}}),
         SettingsUI::note(L10n::key("The default is 8192. The service or model may impose a lower limit.")),
         endpointMode, authentication, thinking, workspaceRow, cloudflareRow, requestAddress,
         buttonRow({save, deleteButton}),
         SettingsUI::note(L10n::key("Saved services are shared by text correction, the Chat Panel, and the Selection Assistant. API keys are stored in the system keyring."))});
    configurationEditor->setObjectName(QStringLiteral("configurationEditor"));

    status = SettingsUI::note(QString());
    status->setObjectName(QStringLiteral("status"));
    status->hide();

    serviceList->onSelect = [this](const QString& id) { presenter.select(id); };
    serviceList->onConfigure = [this] { presenter.toggleDetails(); };
    serviceList->onTest = [this] { presenter.testConnection(); };
    serviceList->onUse = [this] { presenter.save(); };

    QPushButton* add = SettingsUI::roundedButton(L10n::key("Add Custom Service…"), QStringLiteral("plus"));
    add->setObjectName(QStringLiteral("addProfile"));
    connect(add, &QPushButton::clicked, this, [this] {
        if (const auto name = askName ? askName() : std::nullopt)
            presenter.addProfile(*name);
    });
    QScrollArea* page = SettingsUI::page(
        L10n::key("Model Services"),
        L10n::key("Configure models for text correction, Chat Panel, and Selection Assistant."),
        {serviceList, SettingsUI::note(L10n::key("Use Service saves your provider choice. The refinement switch independently controls text correction. Tests send sample text, may incur a charge, and do not change saved settings."))},
        add);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    presenter.onChange = [this](unsigned changes) { render(changes); };
    presenter.load();
}

LLMSettingsPane::~LLMSettingsPane()
{
    presenter.onChange = nullptr;
    presenter.cancelTest();
    for (QWidget* view : {static_cast<QWidget*>(configurationEditor), static_cast<QWidget*>(status)})
        if (view && !view->parent())
            delete view;
}

void LLMSettingsPane::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    presenter.cancelTest();
}

LLMSettingsPresenter::Form LLMSettingsPane::readForm() const
{
    Presenter::Form form = presenter.form();
    form.provider = parameterFormat->currentIndex();
    form.baseURL = baseURLField->text();
    form.apiKey = apiKeyField->text();
    form.model = modelField->text();
    form.maxOutputTokens = maxOutputTokensField->text();
    form.tokenParameter = maxTokenParameter->currentIndex();
    form.gatewayID = gatewayIDField->text();
    form.additionalModels = additionalModelsText->toPlainText();
    form.fullEndpoint = endpointMode->isChecked();
    form.requiresAPIKey = authentication->isChecked();
    form.thinking = thinking->isChecked();
    return form;
}

void LLMSettingsPane::formEdited()
{
    presenter.edit(readForm());
}

void LLMSettingsPane::render(unsigned changes)
{
    // The cards first: they give the borrowed views a parent before anything shows them.
    if (changes & Presenter::cardsChanged)
        serviceList->display(presenter.items(), presenter.currentID(), presenter.activeID(), configurationEditor,
                             presenter.detailsExpanded(), presenter.isTesting(), status, nullptr);
    else if (changes & Presenter::testingChanged)
        for (ServiceCardView* card : serviceList->cards())
            card->setTesting(presenter.isTesting());
    if (changes & Presenter::formChanged)
        renderForm();
    if (changes & (Presenter::formChanged | Presenter::editorChanged))
        renderEditor();
    if (changes & Presenter::statusChanged)
        SettingsStatus::show(*status, presenter.status());
}

void LLMSettingsPane::renderForm()
{
    const Presenter::Form& form = presenter.form();
    const Presenter::Shown& shown = presenter.shown();
    parameterFormat->setCurrentIndex(form.provider);
    parameterFormat->setEnabled(shown.providerEnabled);
    deleteButton->setVisible(shown.deleteButton);
    setText(baseURLField, form.baseURL);
    setText(apiKeyField, form.apiKey);
    setText(modelField, form.model);
    setText(maxOutputTokensField, form.maxOutputTokens);
    maxTokenParameter->setCurrentIndex(form.tokenParameter);
    setText(gatewayIDField, form.gatewayID);
    if (additionalModelsText->toPlainText() != form.additionalModels) {
        const QSignalBlocker quiet(additionalModelsText);
        additionalModelsText->setPlainText(form.additionalModels);
    }
    setText(workspace, form.workspace);
    region->setCurrentIndex(form.region);
    endpointMode->setChecked(form.fullEndpoint);
    endpointMode->setEnabled(shown.fullEndpointEnabled);
    authentication->setChecked(form.requiresAPIKey);
    authentication->setEnabled(shown.authenticationEnabled);
    thinking->setChecked(form.thinking);
    baseURLField->setPlaceholderText(shown.baseURLPlaceholder);
    apiKeyField->setPlaceholderText(shown.apiKeyPlaceholder);
    modelField->setPlaceholderText(shown.modelPlaceholder);
}

void LLMSettingsPane::renderEditor()
{
    const Presenter::Editor shown = presenter.editor();
    thinking->setVisible(shown.thinking);
    thinking->setEnabled(shown.thinking);
    workspaceRow->setVisible(shown.workspace);
    cloudflareRow->setVisible(shown.cloudflare);
    requestAddress->setText(shown.requestAddress);
}
