#include "Features/SelectionAssistant/ChipCell.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace
{
// The chip's own inset on both sides around its content.
constexpr double horizontalInset = 18;
} // namespace

QSizeF ChipCell::imageSize() const
{
    if (image.isNull())
        return {};
    return image.deviceIndependentSize();
}

double ChipCell::titleWidth() const
{
    return title.isEmpty() ? 0 : QFontMetricsF(font).horizontalAdvance(title);
}

double ChipCell::fittingWidth() const
{
    return imageSize().width() + (title.isEmpty() ? 0 : gap + titleWidth());
}

double ChipCell::nameWidth(const QRectF& bounds) const
{
    return std::max(
        0.0, std::min(bounds.width() - horizontalInset - imageSize().width() - gap, std::ceil(titleWidth())));
}

QRectF ChipCell::imageRect(const QRectF& bounds) const
{
    const QSizeF size = imageSize();
    const double x = title.isEmpty() ? (bounds.width() - size.width()) / 2
                                     : (bounds.width() - size.width() - gap - nameWidth(bounds)) / 2;
    return QRectF(x, (bounds.height() - size.height()) / 2, size.width(), size.height());
}

QRectF ChipCell::titleRect(const QRectF& bounds) const
{
    if (title.isEmpty())
        return {};
    return QRectF(imageRect(bounds).right() + gap, 0, nameWidth(bounds), bounds.height());
}
