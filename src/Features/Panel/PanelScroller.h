#pragma once

#include <QRectF>
#include <QScrollBar>

class QAbstractScrollArea;

// The thin scroller of the panels' scroll views: a 2.5 point knob over the content, no track.
class PanelScroller final : public QScrollBar {
    Q_OBJECT
public:
    // Replaces the scroll view's vertical scroller with one that floats over its content, the knob
    // `trailingInset` points from its trailing edge.
    static PanelScroller* install(QAbstractScrollArea& scrollView, double trailingInset);

    double trailingInset() const { return inset; }
    void setTrailingInset(double trailingInset);
    // The knob as drawn; empty when the content fits.
    QRectF knobRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit PanelScroller(QAbstractScrollArea& scrollView);
    void place();

    QAbstractScrollArea& scrollView;
    double inset = 1;
};
