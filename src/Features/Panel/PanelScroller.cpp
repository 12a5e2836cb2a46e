#include "Features/Panel/PanelScroller.h"

#include "Features/Panel/PanelTheme.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>

namespace {

constexpr double knobWidth = 2.5;
// The width of a small scroller: room enough to grab the knob.
constexpr int scrollerWidth = 11;

} // namespace

PanelScroller* PanelScroller::install(QAbstractScrollArea& scrollView, double trailingInset)
{
    auto* scroller = new PanelScroller(scrollView);
    scroller->setTrailingInset(trailingInset);
    return scroller;
}

PanelScroller::PanelScroller(QAbstractScrollArea& scrollView)
    : QScrollBar(Qt::Vertical, &scrollView)
    , scrollView(scrollView)
{
    // The view's own scroller keeps the range and is never shown; this one floats over the content
    // and follows it both ways.
    QScrollBar* own = scrollView.verticalScrollBar();
    scrollView.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setRange(own->minimum(), own->maximum());
    setPageStep(own->pageStep());
    setSingleStep(own->singleStep());
    setValue(own->value());
    connect(own, &QScrollBar::rangeChanged, this, [this, own](int minimum, int maximum) {
        setPageStep(own->pageStep());
        setRange(minimum, maximum);
        place();
    });
    connect(own, &QScrollBar::valueChanged, this, &QScrollBar::setValue);
    connect(this, &QScrollBar::valueChanged, own, &QScrollBar::setValue);
    scrollView.installEventFilter(this);
    setCursor(Qt::ArrowCursor);
    place();
}

void PanelScroller::setTrailingInset(double trailingInset)
{
    inset = trailingInset;
    update();
}

QRectF PanelScroller::knobRect() const
{
    if (maximum() <= minimum())
        return {};
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect knob = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    if (knob.isEmpty())
        return {};
    return QRectF(width() - knobWidth - inset, knob.y(), knobWidth, knob.height());
}

void PanelScroller::paintEvent(QPaintEvent*)
{
    const QRectF knob = knobRect();
    if (knob.isEmpty())
        return;
    QColor color = PanelTheme::label().resolved(palette());
    color.setAlphaF(color.alphaF() * (isSliderDown() ? 0.3f : 0.12f));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(knob, knobWidth / 2, knobWidth / 2);
    painter.fillPath(path, color);
}

bool PanelScroller::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == &scrollView && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        place();
    return QScrollBar::eventFilter(watched, event);
}

void PanelScroller::place()
{
    const QRect area = scrollView.viewport()->geometry();
    setGeometry(area.right() + 1 - scrollerWidth, area.top(), scrollerWidth, area.height());
    setVisible(maximum() > minimum());
    raise();
}
