#pragma once

#include <QProxyStyle>

// The desktop's style with what desktop palettes get wrong put right: the placeholder colour, which
// dark palettes from the desktop leave at Qt's black default, is made from the palette's own text and
// window, and the outlines of check boxes and text fields are drawn so that they show on light and
// dark palettes alike. Installed for the whole application, it applies to every palette the desktop
// hands over, also after the desktop switches between light and dark.
class ReadableStyle final : public QProxyStyle {
public:
    // Wraps the style of that name (the desktop's style when empty).
    explicit ReadableStyle(const QString& key);

    // Installs a ReadableStyle over the application's current style.
    static void install();

    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
