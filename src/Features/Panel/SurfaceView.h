#pragma once

#include "Features/Panel/PanelTheme.h"

#include <QPointF>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <optional>

class SurfaceShadow;

// A rounded card that the floating panels draw their content on. Every change of its look is
// brought to screen on the next paint, where its colours are resolved for the current palette.
// A lifted card's shadow is drawn by a widget of its own behind the card, so that redrawing the
// card's content never blurs it again.
class SurfaceView : public QWidget {
    Q_OBJECT
public:
    // Corners of a card, for the rounded ones.
    enum Corner : unsigned { topLeft = 1, topRight = 2, bottomLeft = 4, bottomRight = 8, allCorners = 15 };

    // What one paint draws, in the terms of a layer: worked out from the properties on every paint.
    struct Layer {
        QColor backgroundColor;
        double cornerRadius = 0;
        // The corners that are rounded; the others are square.
        unsigned maskedCorners = allCorners;
        double borderWidth = 0;
        std::optional<QColor> borderColor;
        QColor shadowColor;
        double shadowOpacity = 0;
        double shadowRadius = 0;
        // With y upwards: (0, -2) casts the shadow below the card.
        QPointF shadowOffset;
    };

    explicit SurfaceView(QWidget* parent = nullptr);
    ~SurfaceView() override;

    double radius() const { return cornerRadius; }
    void setRadius(double radius);
    const PanelTheme::Color& fill() const { return fillColor; }
    void setFill(const PanelTheme::Color& fill);
    // No border when none.
    const std::optional<PanelTheme::Color>& border() const { return borderColor; }
    void setBorder(const std::optional<PanelTheme::Color>& border);
    // Whether the card casts a shadow.
    bool lifted() const { return isLifted; }
    void setLifted(bool lifted);

    // The card's rounded outline filling a rectangle, as a region of whole pixels.
    QRegion outline(const QRectF& bounds) const;

    // The state the last paint drew.
    const Layer& layer() const { return layerState; }
    // The shadow behind a lifted card that has a parent to draw it in; none otherwise.
    SurfaceShadow* shadowView() const;

protected:
    // Works out the layer from the properties; subclasses may change the result after calling this.
    virtual void updateLayer();
    Layer& mutableLayer() { return layerState; }

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void updateShadow();

    double cornerRadius = 10;
    PanelTheme::Color fillColor = PanelTheme::controlBackground();
    std::optional<PanelTheme::Color> borderColor;
    bool isLifted = false;
    Layer layerState;
    QPointer<SurfaceShadow> shadow;
};
