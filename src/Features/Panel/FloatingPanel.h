#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSize;
class QWidget;

// A floating tool window that stays on top, filled by one content view, and reports when it gains
// and loses key status.
class FloatingPanel final : public QObject
{
    Q_OBJECT
public:
    // Takes `content` into the window.
    FloatingPanel(QWidget* content, const QSize& size);
    ~FloatingPanel() override;

    std::function<void(bool)> onFocusChanged;

    // Brings the panel to the front and asks for key status.
    void makeKeyAndOrderFront();
    // Nothing when hidden; otherwise hides the panel, and one that had focus reports losing it.
    void dismiss();
    bool isVisible() const;
    bool isKeyWindow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window manager grants key status only after the panel was asked to take it; until the end
    // of the current event the panel counts as key already, so a text that opened it can follow.
    void requestKey();
    void reportFocus(bool focused);
    std::unique_ptr<QWidget> window;
    bool keyRequested = false;
    // The key status last reported, so that each gain and each loss is reported once.
    bool hasFocus = false;
};
