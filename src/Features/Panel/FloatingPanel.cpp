#include "Features/Panel/FloatingPanel.h"

#include "Features/Panel/PanelKeys.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Platform/MainQueue.h"
#include "Platform/QtKeyEvent.h"
#include "Platform/WindowEffects.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <cmath>

namespace {

// How close to the window's edge a press starts a resize rather than a move.
constexpr double resizeMargin = 6;

Qt::Edges edgesAt(const QPointF& position, const QSize& size)
{
    Qt::Edges edges;
    if (position.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (position.x() >= size.width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (position.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (position.y() >= size.height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

} // namespace

FloatingPanel::FloatingPanel(QWidget* content, PanelSizing sizing, Scheduler& scheduler)
    : panelWindow(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint))
    , panelSurface(new SurfaceView)
    , content(content)
    , panelSizing(std::move(sizing))
    , scheduler(scheduler)
{
    // The rounded surface is the panel's whole shape.
    panelWindow->setAttribute(Qt::WA_TranslucentBackground);
    PanelTheme::style(*panelSurface);
    auto* inside = new QVBoxLayout(panelSurface);
    inside->setContentsMargins(0, 0, 0, 0);
    inside->addWidget(content);
    auto* layout = new QVBoxLayout(panelWindow.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panelSurface);
    const QSizeF minimum = panelSizing.minimumSize();
    panelWindow->setMinimumSize(int(std::ceil(minimum.width())), int(std::ceil(minimum.height())));
    // Sees the window's own events and every key its widgets get.
    qApp->installEventFilter(this);
}

FloatingPanel::~FloatingPanel()
{
    resizeSettled.cancel();
    qApp->removeEventFilter(this);
}

void FloatingPanel::setContent(QWidget* replacement)
{
    panelSurface->layout()->replaceWidget(content, replacement);
    delete content;
    content = replacement;
}

void FloatingPanel::makeKeyAndOrderFront()
{
    if (!panelWindow->isVisible()) {
        setFrame(openingFrame ? openingFrame()
                              : PanelSizing::frame(panelSizing.openingSize(), panelSizing.minimumSize(),
                                    PanelSizing::visibleFrame()));
        WindowEffects::shared().showOnAllWorkspaces(*panelWindow);
    }
    updateWindowShape();
    panelWindow->show();
    panelWindow->raise();
    panelWindow->activateWindow();
    requestKey();
    settleActivation(10);
}

void FloatingPanel::settleActivation(int checksLeft)
{
    activationCheck.cancel();
    activationCheck = scheduler.after(0.05, [panel = QPointer<FloatingPanel>(this), checksLeft] {
        if (!panel || !panel->panelWindow->isVisible() || panel->panelWindow->isActiveWindow())
            return;
        if (WindowEffects::shared().hasInputFocus(*panel->panelWindow))
            QApplication::setActiveWindow(panel->panelWindow.get());
        else if (checksLeft > 1)
            panel->settleActivation(checksLeft - 1);
    });
}

void FloatingPanel::orderFront()
{
    if (!panelWindow->isVisible())
        WindowEffects::shared().showOnAllWorkspaces(*panelWindow);
    updateWindowShape();
    panelWindow->setAttribute(Qt::WA_ShowWithoutActivating, true);
    panelWindow->show();
    panelWindow->raise();
    panelWindow->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void FloatingPanel::setFrame(const QRectF& frame)
{
    const QRect geometry = PanelSizing::screenGeometry(frame).toRect();
    placedSize = geometry.size();
    panelWindow->setGeometry(geometry);
}

QRectF FloatingPanel::frame() const
{
    return PanelSizing::screenGeometry(QRectF(panelWindow->geometry()));
}

void FloatingPanel::dismiss()
{
    if (!panelWindow->isVisible())
        return;
    activationCheck.cancel();
    panelWindow->hide();
    keyRequested = false;
    reportFocus(false);
}

bool FloatingPanel::isVisible() const
{
    return panelWindow->isVisible();
}

bool FloatingPanel::isKeyWindow() const
{
    return panelWindow->isVisible() && (panelWindow->isActiveWindow() || keyRequested);
}

bool FloatingPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == panelWindow.get()) {
        switch (event->type()) {
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            keyRequested = false;
            reportFocus(event->type() == QEvent::WindowActivate);
            break;
        case QEvent::Resize:
            updateWindowShape();
            resized();
            break;
        case QEvent::MouseButtonPress:
            pressed(event);
            break;
        default:
            break;
        }
    }
    if (event->type() == QEvent::KeyPress && handleKey(watched, event))
        return true;
    return QObject::eventFilter(watched, event);
}

bool FloatingPanel::handleKey(QObject* watched, QEvent* event)
{
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != panelWindow.get() || !panelWindow->isVisible())
        return false;
    const KeyEvent key = QtKeyEvent::translate(*static_cast<QKeyEvent*>(event));
    if (interceptsKey && interceptsKey(key, static_cast<QKeyEvent*>(event)->text()))
        return true;
    if (!PanelKeys::closes(key, shortcut ? shortcut() : std::nullopt, isComposing && isComposing()))
        return onKey && onKey(key, static_cast<QKeyEvent*>(event)->text());
    if (onCloseKey)
        onCloseKey();
    else
        dismiss();
    return true;
}

void FloatingPanel::resized()
{
    if (!panelWindow->isVisible() || panelWindow->size() == placedSize || (remembersSize && !remembersSize()))
        return;
    // A live resize sends many sizes; the last one counts, once the user has let go.
    resizeSettled.cancel();
    resizeSettled = scheduler.after(resizeSettleTime, [panel = QPointer<FloatingPanel>(this)] {
        if (!panel || !panel->panelWindow->isVisible())
            return;
        panel->placedSize = panel->panelWindow->size();
        panel->panelSizing.remember(QSizeF(panel->placedSize));
    });
}

void FloatingPanel::updateWindowShape()
{
    if (WindowEffects::shared().isCompositing()) {
        panelWindow->clearMask();
        return;
    }
    const QSize size = panelWindow->size();
    panelWindow->setMask(windowShape ? windowShape(size) : panelSurface->outline(QRectF(QPointF(0, 0), QSizeF(size))));
}

void FloatingPanel::pressed(QEvent* event)
{
    // A press that no control took: the edges resize the frameless panel, the rest moves it.
    auto* mouse = static_cast<QMouseEvent*>(event);
    QWindow* handle = panelWindow->windowHandle();
    if (mouse->button() != Qt::LeftButton || !handle)
        return;
    const Qt::Edges edges = edgesAt(mouse->position(), panelWindow->size());
    if (edges)
        handle->startSystemResize(edges);
    else
        handle->startSystemMove();
}

void FloatingPanel::requestKey()
{
    keyRequested = true;
    MainQueue::async([self = QPointer<FloatingPanel>(this)] {
        if (self)
            self->keyRequested = false;
    });
}

void FloatingPanel::reportFocus(bool focused)
{
    if (focused == hasFocus)
        return;
    hasFocus = focused;
    if (onFocusChanged)
        onFocusChanged(focused);
}
