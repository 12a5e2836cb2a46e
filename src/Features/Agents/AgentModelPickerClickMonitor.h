#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// Watches the application's left and right mouse presses while the model picker is open and tells
// when one lands outside it: in another window, or in the view neither on the picker nor on the
// model button (whose own action toggles the picker). Presses are always passed on. It lives as a
// child of the picker, so closing the picker removes it.
class AgentModelPickerClickMonitor final : public QObject
{
    Q_OBJECT
public:
    AgentModelPickerClickMonitor(QWidget& picker, QWidget& view, QWidget& button);
    ~AgentModelPickerClickMonitor() override;

    // Called after the press has been handled, at most once per press.
    std::function<void()> onOutsideClick;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool isOutside(QObject* watched, const QPointF& globalPosition) const;

    QWidget& picker;
    QPointer<QWidget> view;
    QPointer<QWidget> button;
    // A press reaches the filter once for every widget it propagates to.
    bool reported = false;
};
