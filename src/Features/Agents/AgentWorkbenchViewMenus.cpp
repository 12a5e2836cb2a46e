#include "Features/Agents/AgentWorkbenchView.h"

#include "Features/Agents/AgentModelCatalog.h"
#include "Features/Agents/AgentModelPickerClickMonitor.h"
#include "Features/Agents/AgentModelPickerView.h"
#include "Features/Agents/AgentPreferences.h"
#include "Features/Agents/AgentSession.h"
#include "Features/Agents/AgentWorkbench.h"
#include "Features/Localization/L10n.h"
#include "Features/Panel/PanelControls.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Settings/SettingsUI.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

// The workbench's header and footer menus, the folder chooser and the model picker. Every choice
// reaches the tool only through the session: as arguments of its process or messages of its protocol.

namespace {

// Shown above the button; the menu deletes itself once closed.
void popUp(std::unique_ptr<QMenu> menu, QWidget& button)
{
    QMenu* shown = menu.release();
    shown->setAttribute(Qt::WA_DeleteOnClose);
    PanelControls::popUp(*shown, button);
    if (!shown->isVisible())
        delete shown;
}

QAction* addInformation(QMenu& menu, QString text)
{
    // A tool's text has no mnemonics.
    QAction* item = menu.addAction(text.replace(QLatin1Char('&'), QStringLiteral("&&")));
    item->setEnabled(false);
    return item;
}

bool isChangingModel(const AgentSession& session)
{
    const AgentConnection* live = session.liveConnection();
    return live && live->isConfiguring();
}

} // namespace

// MARK: - Menus

std::unique_ptr<QMenu> AgentWorkbenchView::makeProviderMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    const AgentProviderKind current = workbench.current().provider();
    const QColor tint = PanelTheme::secondaryLabel().resolved(palette());
    for (const AgentProviderKind tool : AgentProviderKind::allCases()) {
        QAction* item = menu->addAction(SettingsUI::symbol(tool.symbolName(), tint, 14), tool.title());
        item->setCheckable(true);
        item->setChecked(tool == current);
        item->setData(tool.rawValue());
        connect(item, &QAction::triggered, this, [this, tool] { pickProvider(tool); });
    }
    return menu;
}

void AgentWorkbenchView::showProviderMenu()
{
    popUp(makeProviderMenu(), *provider);
}

void AgentWorkbenchView::pickProvider(AgentProviderKind tool)
{
    AgentPreferences::setProvider(tool, modelPreferences.defaults);
    workbench.setProvider(tool);
}

std::unique_ptr<QMenu> AgentWorkbenchView::makePermissionMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    menu->setToolTipsVisible(true);
    const AgentSession& session = workbench.current();
    for (const AgentPermissionMode mode : AgentPermissionMode::selectableCases()) {
        QAction* item = menu->addAction(mode.title());
        item->setCheckable(true);
        item->setChecked(mode == session.permission());
        item->setToolTip(mode.detail(session.provider()));
        item->setData(mode.rawValue());
        connect(item, &QAction::triggered, this, [this, mode] { pickPermission(mode); });
    }
    return menu;
}

void AgentWorkbenchView::showPermissionMenu()
{
    popUp(makePermissionMenu(), *permission);
}

void AgentWorkbenchView::pickPermission(AgentPermissionMode mode)
{
    AgentPreferences::setPermission(mode, modelPreferences.defaults);
    workbench.setPermission(mode);
}

void AgentWorkbenchView::chooseWorkspace()
{
    const QString current = workbench.current().workspace();
    QFileDialog chooser(this);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    chooser.setDirectory(current);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty())
        return;
    const QString chosen = chooser.selectedFiles().first();
    AgentPreferences::setWorkspace(chosen, modelPreferences.defaults);
    // The workbench leaves a task with turns, and the folder it already has, as they are.
    workbench.setWorkspace(chosen);
}

std::unique_ptr<QMenu> AgentWorkbenchView::makeConnectionMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    const AgentSession& session = workbench.current();
    const AgentConnection* live = session.liveConnection();
    const std::optional<AgentSessionTransport>& transport = session.state().sessionTransport;
    const AgentConnectionState state = live ? live->state() : AgentConnectionState(AgentConnectionState::disconnected);
    addInformation(*menu,
        (transport ? transportLabel(*transport) : L10n::string("CLI session resume")) + QStringLiteral(" · ")
            + state.title());
    const std::optional<QString> model = live && live->currentModelID ? live->currentModelID : session.state().modelID;
    if (model && !model->isEmpty())
        addInformation(*menu, *model);
    QAction* close = menu->addAction(L10n::string("Close session connection"));
    close->setEnabled(state == AgentConnectionState::connecting || state == AgentConnectionState::ready);
    connect(close, &QAction::triggered, this, [this] { closeConnection(); });
    return menu;
}

void AgentWorkbenchView::showConnectionMenu()
{
    popUp(makeConnectionMenu(), *connection);
}

void AgentWorkbenchView::closeConnection()
{
    workbench.current().closeConnection();
}

// MARK: - Model picker

void AgentWorkbenchView::showModelPicker()
{
    AgentSession& session = workbench.current();
    if (session.isRunning() || isChangingModel(session))
        return;
    if (picker) {
        dismissModelPicker();
        return;
    }
    auto* opened = new AgentModelPickerView(this);
    picker = opened;
    opened->setGeometry(0, 0, 0, 0);
    opened->show();
    opened->raise();
    const QUuid shown = session.id();
    const QPointer<AgentWorkbenchView> self(this);
    const QPointer<AgentModelPickerView> weakPicker(opened);
    // Choices count only while the task the picker opened for is still shown.
    const auto stillShown = [self, shown] { return self && self->workbench.current().id() == shown; };
    opened->onClose = [self] {
        if (self)
            self->dismissModelPicker();
    };
    opened->onRefresh = [self] {
        if (self)
            self->loadModelDirectory(true);
    };
    opened->onReasoningChange = [self, stillShown](const std::optional<QString>& level) {
        if (!stillShown())
            return;
        self->workbench.current().setReasoningEffort(level);
        self->updateModelPicker();
    };
    opened->onSelect = [self, stillShown, weakPicker](const std::optional<QString>& modelID) {
        const auto isOpen = [&] { return stillShown() && weakPicker && self->picker == weakPicker; };
        if (!isOpen())
            return;
        self->workbench.current().setModel(modelID, [self, stillShown, weakPicker](bool applied) {
            if (!stillShown() || !weakPicker || self->picker != weakPicker)
                return;
            if (applied)
                self->dismissModelPicker();
            else
                self->updateModelPicker();
        });
    };
    auto* monitor = new AgentModelPickerClickMonitor(*opened, *this, *model);
    monitor->onOutsideClick = [self, weakPicker] {
        if (self && weakPicker && self->picker == weakPicker)
            self->dismissModelPicker();
    };
    placeModelPicker();
    opened->searchField().setFocus(Qt::OtherFocusReason);
    loadModelDirectory(false);
}

void AgentWorkbenchView::dismissModelPicker()
{
    if (!picker)
        return;
    const bool hadFocus = picker->isAncestorOf(QApplication::focusWidget());
    // Its click monitor goes with it.
    delete picker.data();
    if (hadFocus)
        focusComposer();
}

QRect AgentWorkbenchView::modelPickerFrame(QSize view, QRect button)
{
    const int width = std::max(std::min(view.width() - 292, 390), 0);
    const int height = std::max(std::min(view.height() - 24, 360), 0);
    const int x = std::clamp(std::min(button.left(), view.width() - width - 14), 0, view.width() - width);
    const int y = std::clamp(std::max(12, button.top() - height - 6), 0, view.height() - height);
    return QRect(x, y, width, height);
}

void AgentWorkbenchView::placeModelPicker()
{
    if (!picker)
        return;
    picker->setGeometry(modelPickerFrame(size(), QRect(model->mapTo(this, QPoint(0, 0)), model->size())));
    picker->raise();
}

void AgentWorkbenchView::loadModelDirectory(bool force)
{
    const AgentSession& session = workbench.current();
    const QUuid id = session.id();
    const AgentProviderKind tool = session.provider();
    const QString folder = session.workspace();
    const std::optional<QString> modelID = session.state().modelID;
    modelDirectory = modelCatalog.cachedDirectory(tool, folder);
    modelLoading = true;
    modelListError.reset();
    updateModelPicker();
    const QPointer<AgentWorkbenchView> self(this);
    modelCatalog.load(tool, folder, force, modelID, [self, id, tool, folder, modelID](const AgentModelCatalog::LoadResult& result) {
        if (!self)
            return;
        // A list for another task, tool, folder or model choice is dropped.
        const AgentSession& now = self->workbench.current();
        if (now.id() != id || now.provider() != tool || now.workspace() != folder || now.state().modelID != modelID)
            return;
        self->modelLoading = false;
        if (result)
            self->modelDirectory = result.value();
        else
            self->modelListError = result.error().localizedDescription();
        self->updateModelPicker();
    });
}

void AgentWorkbenchView::updateModelPicker()
{
    const AgentSession& session = workbench.current();
    const AgentRunState& state = session.state();
    const AgentConnection* live = session.liveConnection();
    const bool switching = isChangingModel(session);
    const std::optional<AgentModelDirectory> cached = modelCatalog.cachedDirectory(session.provider(), session.workspace());
    std::optional<QString> effective = state.modelID;
    if (!effective && live)
        effective = live->currentModelID;
    if (!effective && cached)
        effective = cached->defaultModelID;
    if (!effective)
        effective = state.defaultModelID;
    std::optional<QString> name;
    if (effective) {
        name = *effective;
        if (cached) {
            const auto named = std::find_if(cached->models.cbegin(), cached->models.cend(),
                [&](const AgentModelOption& option) { return option.id == *effective; });
            if (named != cached->models.cend() && !named->name.isEmpty())
                name = named->name;
        }
    }

    QString title;
    if (switching)
        title = L10n::string("Switching model…");
    else if (state.modelID && name)
        title = *name;
    else if (name)
        title = L10n::format("Default · %@", *name);
    else
        title = L10n::string("Agent Default");
    if (state.reasoningEffort)
        title += QStringLiteral(" · ") + AgentReasoningOptions::title(*state.reasoningEffort);
    // The button cuts it to its width, at its end, so the title's start (whose default, which
    // model) stays; the whole title stays readable to assistive tools.
    QString escaped = title;
    model->setText(escaped.replace(QLatin1Char('&'), QStringLiteral("&&")));
    model->setAccessibleName(title);
    model->setEnabled(!session.isRunning() && !switching);
    if (session.modelSelectionError())
        model->setToolTip(*session.modelSelectionError());
    else if (live && live->currentModelID)
        model->setToolTip(*live->currentModelID);
    else if (state.modelID)
        model->setToolTip(*state.modelID);
    else if (effective)
        model->setToolTip(*effective);
    else
        model->setToolTip(L10n::string("Follow Agent Default"));

    if (picker)
        picker->update(session.provider(), modelDirectory, state.modelID,
            modelPreferences.recent(session.provider()), modelLoading, switching,
            session.modelSelectionError() ? session.modelSelectionError() : modelListError, state.reasoningEffort);
}
