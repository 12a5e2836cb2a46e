#pragma once

#include "Features/Hotkey/Shortcut.h"
#include "Features/Panel/PanelSizing.h"
#include "Platform/KeyEvent.h"
#include "Platform/Scheduler.h"

#include <QObject>
#include <QRectF>
#include <QRegion>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class SurfaceView;

// A floating tool window that stays on top on every workspace, with one content view on the panel surface. It opens on
// the screen under the pointer at its remembered size, remembers the size the user gives it, closes on
// the panel keys, and reports when it gains and loses key status.
class FloatingPanel final : public QObject
{
    Q_OBJECT
public:
    // Takes `content` into the window.
    FloatingPanel(QWidget* content, PanelSizing sizing, Scheduler& scheduler = MainScheduler::shared());
    ~FloatingPanel() override;

    std::function<void(bool)> onFocusChanged;
    // The shortcut that opens the panel, which closes it too; asked on every key.
    std::function<std::optional<Shortcut>()> shortcut;
    // Whether the panel's text input holds an input-method composition, during which Escape does not close.
    std::function<bool()> isComposing;
    // Asked first for every key-down in the panel, before the closing keys; true: consumed.
    std::function<bool(const KeyEvent& key, const QString& text)> interceptsKey;
    // What a closing key does; hiding the panel when not set.
    std::function<void()> onCloseKey;
    // Every other key-down in the panel, before the focused widget sees it; true: consumed.
    std::function<bool(const KeyEvent& key, const QString& text)> onKey;
    // The frame a hidden panel opens in (y upwards from the bottom of the primary screen); when not
    // set, the remembered size at the top of the screen under the pointer.
    std::function<QRectF()> openingFrame;
    // Whether a size the user gives the panel is remembered now; always when not set.
    std::function<bool()> remembersSize;
    // The panel's outline for a window of a size, in the window's coordinates; the surface's rounded
    // rectangle when not set. Without a compositor the window is cut to it.
    std::function<QRegion(const QSize& size)> windowShape;

    // Brings the panel to the front and asks for key status; a hidden panel first takes its opening frame.
    void makeKeyAndOrderFront();
    // Shows the panel in front without asking for key status.
    void orderFront();
    // Nothing when hidden; otherwise hides the panel, and one that had focus reports losing it.
    void dismiss();
    // Places the panel (y upwards from the bottom of the primary screen); never counts as a size
    // the user chose.
    void setFrame(const QRectF& frame);
    QRectF frame() const;
    bool isVisible() const;
    bool isKeyWindow() const;

    // Puts a new content view in place of the current one, which is deleted.
    void setContent(QWidget* content);

    QWidget& window() const { return *panelWindow; }
    SurfaceView& surface() const { return *panelSurface; }
    const PanelSizing& sizing() const { return panelSizing; }

    // How long the size has to stay unchanged before a resize by the user counts as finished.
    static constexpr double resizeSettleTime = 0.5;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window manager grants key status only after the panel was asked to take it; until the end
    // of the current event the panel counts as key already, so a text that opened it can follow.
    void requestKey();
    // Qt can miss the window manager focusing a panel shown again right after it was hidden with the
    // pointer over it: the window system's keyboard focus is in the panel while Qt still counts no
    // window active, so its keys would find no focused widget. Checked a few times after showing.
    void settleActivation(int checksLeft);
    void reportFocus(bool focused);
    bool handleKey(QObject* watched, QEvent* event);
    void resized();
    // Without a compositor a translucent window's clear pixels show black, so the window is cut to
    // its outline there; with one it stays whole and translucent.
    void updateWindowShape();
    void pressed(QEvent* event);

    std::unique_ptr<QWidget> panelWindow;
    SurfaceView* panelSurface;
    QWidget* content;
    PanelSizing panelSizing;
    Scheduler& scheduler;
    // The size the panel itself last gave the window or remembered; others come from the user.
    QSize placedSize;
    WorkItem resizeSettled;
    WorkItem activationCheck;
    bool keyRequested = false;
    // The key status last reported, so that each gain and each loss is reported once.
    bool hasFocus = false;
};
