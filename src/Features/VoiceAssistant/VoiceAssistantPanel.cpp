#include "Features/VoiceAssistant/VoiceAssistantPanel.h"

#include <algorithm>
#include <cmath>

double VoiceAssistantPanel::stripWidth(double width, double fittingWidth, double areaWidth)
{
    const double limit = areaWidth * 2 / 3;
    const double needed = fittingWidth + 8;
    if (width >= needed || width >= limit)
        return width;
    const double stepped = std::ceil((needed - stripStartWidth) / stripStep) * stripStep + stripStartWidth;
    return std::min(std::max(stepped, width), limit);
}

QSizeF VoiceAssistantPanel::cardSize(const std::optional<QSizeF>& remembered, const QRectF& area)
{
    const QSizeF size = remembered.value_or(defaultCardSize);
    return {std::max(minimumCardSize.width(), std::min(area.width() - cardMargin, size.width())),
        std::max(minimumCardSize.height(), std::min(area.height() - cardMargin, size.height()))};
}

QPointF VoiceAssistantPanel::origin(const QSizeF& size, const QRectF& area, OverlayAppearance::Position position)
{
    const double x = area.center().x() - size.width() / 2;
    switch (position) {
    case OverlayAppearance::Position::top:
        return {x, area.y() + area.height() - size.height() - screenMargin};
    case OverlayAppearance::Position::center:
        return {x, area.center().y() - size.height() / 2};
    case OverlayAppearance::Position::bottom:
        break;
    }
    return {x, area.y() + screenMargin};
}
