#include "Features/Panel/SurfaceShadow.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include <algorithm>
#include <cmath>

namespace
{

int reach(const SurfaceShadow::Shape& shape)
{
    return int(std::ceil(std::max(shape.blur, 0.0)));
}

QString cacheKey(const SurfaceShadow::Shape& shape, double pixelRatio)
{
    return QStringLiteral("SurfaceShadow/%1/%2/%3/%4")
        .arg(shape.radius)
        .arg(shape.blur)
        .arg(shape.color.rgba(), 8, 16, QLatin1Char('0'))
        .arg(pixelRatio);
}

} // namespace

SurfaceShadow::SurfaceShadow(QWidget& card)
    : QWidget(card.parentWidget())
    , card(&card)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
}

void SurfaceShadow::setShape(const Shape& shape)
{
    if (shape == currentShape)
        return;
    currentShape = shape;
    follow();
    update();
}

void SurfaceShadow::follow()
{
    if (!card)
        return;
    if (parentWidget() != card->parentWidget())
        setParent(card->parentWidget());
    const int margin = reach(currentShape);
    const QPoint offset(int(std::lround(currentShape.offset.x())), int(std::lround(currentShape.offset.y())));
    setGeometry(card->geometry().adjusted(-margin, -margin, margin, margin).translated(offset));
    // Just behind the card: found by walking the siblings, since restacking repaints.
    if (parentWidget()) {
        const QObjectList& siblings = parentWidget()->children();
        const qsizetype at = siblings.indexOf(this);
        qsizetype next = at + 1;
        while (next < siblings.size() && !siblings[next]->isWidgetType())
            ++next;
        if (at < 0 || next >= siblings.size() || siblings[next] != card)
            stackUnder(card);
    }
    setVisible(!card->isHidden());
}

SurfaceShadow::NinePatch SurfaceShadow::ninePatch(const Shape& shape, double pixelRatio)
{
    // Worked out in device pixels, so the pieces meet without seams at any pixel ratio.
    const int radius = int(std::ceil(std::max(shape.radius, 0.0) * pixelRatio));
    const int blur = int(std::ceil(std::max(shape.blur, 0.0) * pixelRatio));
    // The blur of a corner reaches `blur` beyond the rounding: past that the edges are straight.
    const int corner = 2 * blur + radius;
    const int side = 2 * corner + 1;
    NinePatch patch { QPixmap(), corner };
    const QString key = cacheKey(shape, pixelRatio);
    if (QPixmapCache::find(key, &patch.pixmap))
        return patch;

    const int shapeSide = side - 2 * blur;
    QPixmap source(shapeSide, shapeSide);
    source.fill(Qt::transparent);
    {
        QPainter painter(&source);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, shapeSide, shapeSide), radius, radius);
        painter.fillPath(path, Qt::black);
    }
    // Qt's own drop shadow, thrown far enough aside that the card it is cast by is not in the picture.
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(source);
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setBlurRadius(blur);
    effect->setColor(shape.color);
    const int aside = 2 * side;
    effect->setOffset(aside, 0);
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    // The scene draws an item only where the item itself is in the picture, so the whole scene is drawn
    // and the shadow cut out of it.
    const QRectF whole(-blur, -blur, aside + side, side);
    scene.setSceneRect(whole);
    QImage drawn(whole.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        scene.render(&painter, QRectF(QPointF(), whole.size()), whole);
    }
    const QImage image = drawn.copy(int(aside), 0, side, side);
    patch.pixmap = QPixmap::fromImage(image);
    patch.pixmap.setDevicePixelRatio(pixelRatio);
    QPixmapCache::insert(key, patch.pixmap);
    return patch;
}

void SurfaceShadow::paintEvent(QPaintEvent* event)
{
    const NinePatch patch = ninePatch(currentShape, devicePixelRatioF());
    const double ratio = patch.pixmap.devicePixelRatio();
    const double width = this->width(), height = this->height();
    // Where the card is far from its edges it covers the shadow: nothing to draw there.
    const double corner = patch.corner / ratio;
    const QRectF covered = QRectF(rect()).adjusted(corner, corner, -corner, -corner);
    if (covered.isValid() && covered.contains(QRectF(event->rect())))
        return;

    // A card smaller than two corners takes the outer part of each.
    const double left = std::min(corner, width / 2), top = std::min(corner, height / 2);
    const double right = std::min(corner, width - left), bottom = std::min(corner, height - top);
    const double source = patch.pixmap.width();
    const double middle = patch.corner;
    const double xs[] = { 0, left, width - right, width };
    const double ys[] = { 0, top, height - bottom, height };
    const double sourceXs[] = { 0, left * ratio, middle, middle + 1, source - right * ratio, source };
    const double sourceYs[] = { 0, top * ratio, middle, middle + 1, source - bottom * ratio, source };
    // Source columns: the outer part of the left corner, the straight middle, the outer part of the right.
    const auto sourceSpan = [](const double* edges, int piece) {
        switch (piece) {
        case 0:
            return std::pair(edges[0], edges[1]);
        case 1:
            return std::pair(edges[2], edges[3]);
        default:
            return std::pair(edges[4], edges[5]);
        }
    };

    QPainter painter(this);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            if (row == 1 && column == 1)
                continue;
            const QRectF target(xs[column], ys[row], xs[column + 1] - xs[column], ys[row + 1] - ys[row]);
            if (target.isEmpty() || !event->region().intersects(target.toAlignedRect()))
                continue;
            const auto [x0, x1] = sourceSpan(sourceXs, column);
            const auto [y0, y1] = sourceSpan(sourceYs, row);
            painter.drawPixmap(target, patch.pixmap, QRectF(x0, y0, x1 - x0, y1 - y0));
        }
    }
}
