#include "Features/Chat/ChatPanel.h"

#include "Features/Chat/ChatPanelView.h"

#include <QPlainTextEdit>
#include <QSize>

ChatPanel::ChatPanel()
    : view(new ChatPanelView)
    , window(view, QSize(440, 360))
{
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
