#pragma once

#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QWidget>

// The soft shadow of a lifted card, drawn by a widget of its own just behind the card, as the
// card's sibling. The shadow of a rounded rectangle is blurred once per corner radius, colour and
// pixel ratio and kept as nine pieces: a card that grows or moves only stretches the straight
// pieces, and nothing the card shows is ever blurred again.
class SurfaceShadow final : public QWidget
{
public:
    // `blur` is how far the shadow reaches beyond the card; `offset` counts y downwards.
    struct Shape {
        double radius = 0;
        double blur = 0;
        QColor color;
        QPointF offset;

        bool operator==(const Shape&) const = default;
    };

    explicit SurfaceShadow(QWidget& card);

    void setShape(const Shape& shape);
    const Shape& shape() const { return currentShape; }
    // Follows the card: its place, its size, its visibility and its place in the stacking order.
    void follow();

    // The blurred rounded rectangle the pieces are cut from, with the sizes of its corner pieces;
    // made once and shared by every card of the same shape.
    struct NinePatch {
        QPixmap pixmap;
        // In device-independent pixels, from the outer edge of the pixmap.
        int corner = 0;
    };
    static NinePatch ninePatch(const Shape& shape, double pixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> card;
    Shape currentShape;
};
