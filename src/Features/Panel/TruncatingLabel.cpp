#include "Features/Panel/TruncatingLabel.h"

#include <QPainter>

TruncatingLabel::TruncatingLabel(QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent)
    , mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QString TruncatingLabel::displayedText() const
{
    // One line: breaks in outside text would otherwise be drawn as boxes or cut the line.
    QString line = text();
    line.replace('\n', ' ').replace('\r', ' ');
    return fontMetrics().elidedText(line, mode, contentsRect().width());
}

QSize TruncatingLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TruncatingLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, displayedText());
}
