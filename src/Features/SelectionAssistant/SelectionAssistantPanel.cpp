#include "Features/SelectionAssistant/SelectionAssistantPanel.h"

#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Platform/MainQueue.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

SelectionAssistantPanel::SelectionAssistantPanel(SelectionAssistantHistoryStoring&)
    : window(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint))
{
    view = new SelectionAssistantView(window.get());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window->resize(440, 320);
    window->installEventFilter(this);
}

SelectionAssistantPanel::~SelectionAssistantPanel()
{
    window->removeEventFilter(this);
}

void SelectionAssistantPanel::present(const std::optional<SelectedTextContext>& context,
    const std::optional<QString>& screenshotLoadingFor, bool screenshotMode, const std::optional<QString>& message)
{
    view->showCapture({ context, screenshotLoadingFor, screenshotMode, message });
    const bool wasVisible = window->isVisible();
    makeKeyAndOrderFront();
    if (!wasVisible && onVisibilityChanged)
        onVisibilityChanged(true);
}

void SelectionAssistantPanel::dismiss()
{
    if (!window->isVisible())
        return;
    window->hide();
    keyRequested = false;
    view->reset();
    if (hasFocus) {
        hasFocus = false;
        if (onFocusChanged)
            onFocusChanged(false);
    }
    if (onVisibilityChanged)
        onVisibilityChanged(false);
    if (onDismiss)
        onDismiss();
}

bool SelectionAssistantPanel::insertVoiceText(const QString& text)
{
    if (!window->isVisible() || !(window->isActiveWindow() || keyRequested) || text.trimmed().isEmpty())
        return false;
    view->instructionView().insertPlainText(text);
    return true;
}

void SelectionAssistantPanel::makeKeyAndOrderFront()
{
    window->show();
    window->raise();
    window->activateWindow();
    requestKey();
    view->instructionView().setFocus(Qt::OtherFocusReason);
}

bool SelectionAssistantPanel::isVisible() const
{
    return window->isVisible();
}

bool SelectionAssistantPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window.get()
        && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)) {
        const bool focused = event->type() == QEvent::WindowActivate;
        keyRequested = false;
        if (focused != hasFocus) {
            hasFocus = focused;
            if (onFocusChanged)
                onFocusChanged(focused);
        }
    }
    return QObject::eventFilter(watched, event);
}

void SelectionAssistantPanel::requestKey()
{
    keyRequested = true;
    MainQueue::async([self = QPointer<SelectionAssistantPanel>(this)] {
        if (self)
            self->keyRequested = false;
    });
}
