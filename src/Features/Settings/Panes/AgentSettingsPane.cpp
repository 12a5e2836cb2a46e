#include "Features/Settings/Panes/AgentSettingsPane.h"

#include "Features/Agents/AgentExecutableLocator.h"
#include "Features/Agents/AgentPermissionMode.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AgentProviderDiagnostics.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Settings/SettingsUI.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QList<AgentPermissionMode>& offeredModes()
{
    static const QList<AgentPermissionMode> modes { AgentPermissionMode::readOnly, AgentPermissionMode::workspaceWrite };
    return modes;
}

QPushButton* button(const QString& title, const QString& symbol)
{
    auto* result = new QPushButton(L10n::string(title));
    result->setIcon(SettingsUI::symbol(symbol, result->palette().color(QPalette::ButtonText), 12));
    result->setIconSize(QSize(12, 12));
    return result;
}

QWidget* row(const QList<QWidget*>& views, bool trailingSpace)
{
    auto* container = new QWidget;
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* view : views)
        layout->addWidget(view);
    if (trailingSpace)
        layout->addStretch(1);
    return container;
}

// Notes are drawn in the palette's secondary text; a coloured status line takes the window text role
// with its own colour.
void setSecondary(QLabel* label)
{
    label->setForegroundRole(QPalette::PlaceholderText);
}

void setColor(QLabel* label, const PanelTheme::Color& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.resolved(palette));
    label->setPalette(palette);
    label->setForegroundRole(QPalette::WindowText);
}

// The report names a failure in English or in the interface language.
bool reportsFailure(const QString& report)
{
    for (const char* phrase : { "not found", "failed", "timed out" }) {
        const QString english = QString::fromUtf8(phrase);
        if (report.contains(english, Qt::CaseInsensitive) || report.contains(L10n::string(english), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

AgentSettingsPane::AgentSettingsPane(std::unique_ptr<OpenPanel> openPanel, QWidget* parent)
    : QWidget(parent)
    , openPanel(std::move(openPanel))
    , provider(new QComboBox)
    , permission(new QComboBox)
    , workspace(new QLineEdit)
    , executable(new QLineEdit)
    , status(SettingsUI::note(QString()))
    , pathStatus(SettingsUI::statusNote())
    , diagnosticStatus(SettingsUI::statusNote())
    , checkStatus(new QPushButton)
{
    provider->setObjectName(QStringLiteral("provider"));
    permission->setObjectName(QStringLiteral("permission"));
    workspace->setObjectName(QStringLiteral("workspace"));
    executable->setObjectName(QStringLiteral("executable"));
    status->setObjectName(QStringLiteral("status"));
    pathStatus->setObjectName(QStringLiteral("pathStatus"));
    diagnosticStatus->setObjectName(QStringLiteral("diagnosticStatus"));
    checkStatus->setObjectName(QStringLiteral("checkStatus"));
}

AgentSettingsPane::~AgentSettingsPane() = default;

void AgentSettingsPane::showEvent(QShowEvent* event)
{
    loadView();
    QWidget::showEvent(event);
}

void AgentSettingsPane::loadView()
{
    if (loaded)
        return;
    loaded = true;

    for (AgentProviderKind kind : AgentProviderKind::allCases())
        provider->addItem(kind.title());
    provider->setCurrentIndex(int(AgentProviderKind::allCases().indexOf(AgentPreferences::provider())));
    for (AgentPermissionMode mode : offeredModes())
        permission->addItem(mode.title());
    permission->setCurrentIndex(std::max(0, int(offeredModes().indexOf(AgentPreferences::permission()))));

    workspace->setPlaceholderText(L10n::string(L10n::key("Select a project folder")));
    workspace->setText(AgentPreferences::workspace().value_or(QString()));
    workspace->setReadOnly(true);
    executable->setPlaceholderText(L10n::string(L10n::key("Detected automatically")));

    QPushButton* chooseWorkspaceButton = button(L10n::key("Choose…"), QStringLiteral("folder"));
    chooseWorkspaceButton->setObjectName(QStringLiteral("chooseWorkspace"));
    QPushButton* chooseExecutableButton = button(L10n::key("Choose…"), QStringLiteral("terminal"));
    chooseExecutableButton->setObjectName(QStringLiteral("chooseExecutable"));
    QPushButton* saveButton = button(L10n::key("Save Path"), QStringLiteral("checkmark"));
    saveButton->setObjectName(QStringLiteral("savePath"));
    const QString checkTitle = L10n::string(L10n::key("Check CLI Status"));
    checkStatus->setText(checkTitle);
    checkStatus->setIcon(SettingsUI::symbol(QStringLiteral("stethoscope"), checkStatus->palette().color(QPalette::ButtonText), 12));
    checkStatus->setIconSize(QSize(12, 12));
    checkStatus->setAccessibleDescription(checkTitle);

    SurfaceView* defaults = SettingsUI::section(L10n::key("Defaults"),
        { SettingsUI::form({ { L10n::key("Agent"), provider }, { L10n::key("Permission"), permission } }),
          SettingsUI::form({ { L10n::key("Workspace"), row({ workspace, chooseWorkspaceButton }, false) } }),
          SettingsUI::note(L10n::key("Read Only is the default. Workspace Write lets the selected agent edit files under the workspace.")),
          SettingsUI::note(L10n::key(
              "Read Only keeps each provider's restricted mode and denies permission expansions. Workspace Write follows the selected CLI's policy; supported requests appear in the task. Pi uses its tool allowlist and saved folder trust.")) });
    SurfaceView* installation = SettingsUI::section(L10n::key("CLI installation"),
        { SettingsUI::form({ { L10n::key("Executable"), row({ executable, chooseExecutableButton }, false) } }),
          row({ saveButton, checkStatus }, true), pathStatus, diagnosticStatus,
          SettingsUI::note(L10n::key("Tolvane starts the provider's local CLI and never stores provider API keys.")) });
    QScrollArea* page = SettingsUI::page(L10n::key("Agents"), L10n::key("Use local coding agents from one native workspace."),
                                         { defaults, installation, status });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(page);

    connect(provider, &QComboBox::activated, this, [this] { providerChanged(); });
    connect(permission, &QComboBox::activated, this, [this] { permissionChanged(); });
    connect(chooseWorkspaceButton, &QPushButton::clicked, this, [this] { chooseWorkspace(); });
    connect(chooseExecutableButton, &QPushButton::clicked, this, [this] { chooseExecutable(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { saveExecutablePath(); });
    connect(checkStatus, &QPushButton::clicked, this, [this] { checkCLIStatus(); });
    refresh();
}

AgentProviderKind AgentSettingsPane::selectedProvider() const
{
    return AgentProviderKind::allCases().value(provider->currentIndex(), AgentProviderKind::claudeCode);
}

void AgentSettingsPane::refresh()
{
    const AgentProviderKind kind = selectedProvider();
    diagnosticStatus->clear();
    executable->setText(AgentPreferences::executable(kind).value_or(QString()));
    if (const auto path = AgentExecutableLocator::locate(kind)) {
        pathStatus->setText(L10n::format("Ready: %@", *path));
        setColor(pathStatus, PanelTheme::systemGreen());
        status->setText(L10n::format("%@ is ready to run.", kind.title()));
    } else {
        pathStatus->setText(L10n::format("%@ was not found. Choose its executable path.", kind.executableName()));
        setColor(pathStatus, PanelTheme::systemOrange());
        status->setText(L10n::format("%@ needs a local CLI installation.", kind.title()));
    }
}

void AgentSettingsPane::configurationChanged()
{
    if (onConfigurationChanged)
        onConfigurationChanged();
}

void AgentSettingsPane::providerChanged()
{
    AgentPreferences::setProvider(selectedProvider());
    refresh();
    configurationChanged();
}

void AgentSettingsPane::permissionChanged()
{
    AgentPreferences::setPermission(offeredModes().value(permission->currentIndex(), AgentPermissionMode::readOnly));
    configurationChanged();
}

void AgentSettingsPane::chooseWorkspace()
{
    const auto folder = openPanel->run(OpenPanel::Kind::folder, window());
    if (!folder || folder->isEmpty())
        return;
    AgentPreferences::setWorkspace(*folder);
    workspace->setText(*folder);
    configurationChanged();
}

void AgentSettingsPane::chooseExecutable()
{
    const auto file = openPanel->run(OpenPanel::Kind::file, window());
    if (!file || file->isEmpty())
        return;
    executable->setText(*file);
}

void AgentSettingsPane::saveExecutablePath()
{
    const QString path = executable->text().trimmed();
    AgentPreferences::setExecutable(path.isEmpty() ? std::nullopt : std::optional<QString>(path), selectedProvider());
    refresh();
    configurationChanged();
}

void AgentSettingsPane::checkCLIStatus()
{
    const AgentProviderKind kind = selectedProvider();
    diagnosticStatus->setText(L10n::string(L10n::key("Checking CLI status…")));
    setSecondary(diagnosticStatus);
    checkStatus->setEnabled(false);
    AgentProviderDiagnostics::check(kind, [pane = QPointer<AgentSettingsPane>(this), kind](const QString& report) {
        if (!pane)
            return;
        pane->checkStatus->setEnabled(true);
        if (pane->selectedProvider() != kind)
            return;
        pane->diagnosticStatus->setText(report);
        if (reportsFailure(report))
            setColor(pane->diagnosticStatus, PanelTheme::systemOrange());
        else
            setSecondary(pane->diagnosticStatus);
    });
}
