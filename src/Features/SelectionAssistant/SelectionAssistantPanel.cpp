#include "Features/SelectionAssistant/SelectionAssistantPanel.h"

#include "Features/SelectionAssistant/SelectionAssistantView.h"

#include "Features/Panel/PanelKeys.h"
#include "Platform/UserDefaults.h"

#include <QPlainTextEdit>

SelectionAssistantPanel::SelectionAssistantPanel(SelectionAssistantHistoryStoring&)
    : view(new SelectionAssistantView)
    , window(view, PanelSizing::selectionAssistant(UserDefaults::standard()))
{
    window.shortcut = [this] { return shortcut; };
    window.isComposing = [this] { return PanelKeys::hasMarkedText(&view->instructionView()); };
    // Closing resets the capture and tells the coordinator, as every other way of dismissing does.
    window.onCloseKey = [this] { dismiss(); };
    window.onFocusChanged = [this](bool focused) {
        if (onFocusChanged)
            onFocusChanged(focused);
    };
}

void SelectionAssistantPanel::present(const std::optional<SelectedTextContext>& context,
    const std::optional<QString>& screenshotLoadingFor, bool screenshotMode, const std::optional<QString>& message)
{
    view->showCapture({ context, screenshotLoadingFor, screenshotMode, message });
    const bool wasVisible = window.isVisible();
    makeKeyAndOrderFront();
    if (!wasVisible && onVisibilityChanged)
        onVisibilityChanged(true);
}

void SelectionAssistantPanel::dismiss()
{
    if (!window.isVisible())
        return;
    view->reset();
    window.dismiss();
    if (onVisibilityChanged)
        onVisibilityChanged(false);
    if (onDismiss)
        onDismiss();
}

bool SelectionAssistantPanel::insertVoiceText(const QString& text)
{
    if (!window.isKeyWindow() || text.trimmed().isEmpty())
        return false;
    view->instructionView().insertPlainText(text);
    return true;
}

void SelectionAssistantPanel::makeKeyAndOrderFront()
{
    window.makeKeyAndOrderFront();
    view->instructionView().setFocus(Qt::OtherFocusReason);
}
