#pragma once

#include <QProxyStyle>

// The look of the status menu's pickers: one check mark before the chosen item, and nothing before
// the others (the desktop style would draw an empty box before every checkable item).
class PickerMenuStyle final : public QProxyStyle {
    Q_OBJECT
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};
