#include "App/StatusBarIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>

namespace {

// The drawing is laid out on an 18-point square and scaled to whatever size is asked for.
constexpr double side = 18;
constexpr std::array<double, 3> barX {4.2, 6.9, 9.6};
constexpr std::array<double, 3> idleHeights {5.2, 9.4, 6.6};
constexpr std::array<double, 3> recordingHeights {8.2, 12.2, 9.8};
constexpr double barWidth = 1.7;
constexpr double cursorInset = 4;
constexpr double serifHalfWidth = 1.4;
constexpr double cursorWidth = 1.6;

// Both shapes are symmetric about the square's horizontal middle, so drawing them with y growing
// downwards gives the same picture as the upward coordinates they were designed in.
void drawWaveform(QPainter& painter, const QColor& ink, bool recording)
{
    painter.setPen(QPen(ink, barWidth, Qt::SolidLine, Qt::RoundCap));
    const double middle = side / 2;
    const auto& heights = recording ? recordingHeights : idleHeights;
    for (std::size_t i = 0; i < barX.size(); ++i)
        painter.drawLine(QPointF(barX[i], middle - heights[i] / 2), QPointF(barX[i], middle + heights[i] / 2));
}

void drawInsertionPoint(QPainter& painter, const QColor& ink)
{
    const double x = side - cursorInset;
    const double low = cursorInset;
    const double high = side - cursorInset;
    QPainterPath path;
    path.moveTo(x, low);
    path.lineTo(x, high);
    path.moveTo(x - serifHalfWidth, low);
    path.lineTo(x + serifHalfWidth, low);
    path.moveTo(x - serifHalfWidth, high);
    path.lineTo(x + serifHalfWidth, high);
    painter.setPen(QPen(ink, cursorWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

class StatusIconEngine final : public QIconEngine
{
public:
    StatusIconEngine(bool recording, QColor ink) : recording(recording), ink(ink) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        QColor color = ink;
        if (mode == QIcon::Disabled)
            color.setAlphaF(color.alphaF() * 0.4f);
        const double scale = std::min(rect.width(), rect.height()) / side;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(rect.x() + (rect.width() - side * scale) / 2, rect.y() + (rect.height() - side * scale) / 2);
        painter->scale(scale, scale);
        drawWaveform(*painter, color, recording);
        drawInsertionPoint(*painter, color);
        painter->restore();
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new StatusIconEngine(recording, ink); }

private:
    const bool recording;
    const QColor ink;
};

} // namespace

QColor StatusBarIcon::ink(const QColor& panelBackground)
{
    const float level = panelBackground.lightnessF() < 0.5f ? 1 : 0;
    return QColor::fromRgbF(level, level, level, 0.92f);
}

QColor StatusBarIcon::recordingTint()
{
    return QColor(255, 59, 48);
}

QIcon StatusBarIcon::makeImage(bool recording, const QColor& ink)
{
    return QIcon(new StatusIconEngine(recording, ink));
}
