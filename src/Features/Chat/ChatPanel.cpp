#include "Features/Chat/ChatPanel.h"

#include "Features/Chat/ChatPanelView.h"

#include "Features/Panel/PanelKeys.h"
#include "Platform/UserDefaults.h"

#include <QPlainTextEdit>

ChatPanel::ChatPanel()
    : view(new ChatPanelView)
    , window(view, PanelSizing::chatPanel(UserDefaults::standard()))
{
    window.shortcut = [this] { return shortcut; };
    window.isComposing = [this] { return PanelKeys::hasMarkedText(&view->composer()); };
    window.onFocusChanged = [this](bool focused) {
        if (onFocusChanged)
            onFocusChanged(focused);
    };
}

void ChatPanel::present()
{
    window.makeKeyAndOrderFront();
    view->composer().setFocus(Qt::OtherFocusReason);
}
