#pragma once

#include <QFrame>
#include <QPointer>

// A transient popover for the Overview's detail contents: a pop-up window beside a rectangle of
// the view that opened it, closed by a click outside it or by Escape, and deleted once closed.
class OverviewDetailPopover : public QFrame {
public:
    static constexpr int gap = 6;

    explicit OverviewDetailPopover(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return contentWidget; }

    // Opens below `rect` (in the anchor's coordinates), or above it when the screen has no room
    // below, kept inside the screen.
    void show(QWidget* anchor, const QRect& rect);

    // Where a popover of `size` goes for a rectangle in global coordinates on a screen area.
    static QPoint placement(const QRect& globalRect, const QSize& size, const QRect& screen);

private:
    QPointer<QWidget> contentWidget;
};
