#include "Features/Settings/WrappingLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

// As wide as a label's preferred width is allowed to grow before it wraps, in average characters.
constexpr int preferredCharacters = 80;

} // namespace

WrappingLabel::WrappingLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void WrappingLabel::setMaximumLineCount(int count)
{
    maximumLines = std::max(count, 0);
    updateGeometry();
    update();
}

qreal WrappingLabel::layOut(QTextLayout& layout, qreal width) const
{
    QString shown = text();
    shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
    layout.setText(shown);
    layout.setFont(font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    layout.setTextOption(option);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (maximumLines > 0 && layout.lineCount() > maximumLines) {
            // A line past the limit stays unpositioned and is never drawn.
            line.setLineWidth(0);
            break;
        }
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return text().isEmpty() ? 0 : height;
}

QSize WrappingLabel::padding() const
{
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right() + 2 * margin(), margins.top() + margins.bottom() + 2 * margin());
}

int WrappingLabel::heightForWidth(int width) const
{
    QTextLayout layout;
    return int(std::ceil(layOut(layout, width - padding().width()))) + padding().height();
}

QSize WrappingLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    QTextLayout layout;
    layOut(layout, metrics.averageCharWidth() * preferredCharacters);
    const int width = int(std::ceil(layout.boundingRect().width())) + padding().width();
    return QSize(width, heightForWidth(width));
}

QSize WrappingLabel::minimumSizeHint() const
{
    // One character wide at least; the height follows the width the layout gives.
    const QFontMetrics metrics(font());
    return QSize(metrics.horizontalAdvance(QLatin1Char('W')), text().isEmpty() ? 0 : metrics.height()) + padding();
}

void WrappingLabel::paintEvent(QPaintEvent*)
{
    const QRect area = contentsRect().marginsRemoved(QMargins(margin(), margin(), margin(), margin()));
    QTextLayout layout;
    layOut(layout, area.width());
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const int shown = maximumLines > 0 ? std::min(layout.lineCount(), maximumLines) : layout.lineCount();
    const bool cut = shown < layout.lineCount();
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (!cut || i + 1 < shown) {
            line.draw(&painter, area.topLeft());
            continue;
        }
        // The last line shown holds the rest of the text, cut to the width.
        QString rest = layout.text().mid(line.textStart());
        rest.replace(QChar::LineSeparator, QLatin1Char(' '));
        const QString elided = fontMetrics().elidedText(rest, Qt::ElideRight, area.width());
        painter.drawText(QRectF(area.left(), area.top() + line.y(), area.width(), line.height()),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, elided);
    }
}
