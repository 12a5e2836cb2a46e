#include "Support/DrawnWeight.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>

namespace
{

double ink(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(4, 4 + metrics.ascent(), text);
    painter.end();
    double total = 0;
    for (int y = 0; y < image.height(); ++y) {
        const uchar* line = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x)
            total += (255 - line[x]) / 255.0;
    }
    return total;
}

} // namespace

double DrawnWeight::ofLabel(const QLabel& label)
{
    QFont regular = label.font();
    regular.setWeight(QFont::Normal);
    const double plain = ink(label.text(), regular);
    return plain > 0 ? ink(label.text(), label.font()) / plain : 0;
}
