#include "Features/SelectionAssistant/SelectionAssistantPanelGeometry.h"

#include <algorithm>
#include <cmath>

QRectF SelectionAssistantPanelGeometry::anchorArea(
    QPointF point, const QList<Screen>& screens, std::optional<qsizetype> mainScreen, const QRectF& fallback)
{
    for (const Screen& screen : screens) {
        // Edges count as inside, as the pointer can rest on the last row or column.
        if (point.x() >= screen.frame.left() && point.x() <= screen.frame.right() && point.y() >= screen.frame.top()
            && point.y() <= screen.frame.bottom())
            return screen.visibleFrame;
    }
    if (mainScreen && *mainScreen >= 0 && *mainScreen < screens.size())
        return screens.at(*mainScreen).visibleFrame;
    if (!screens.isEmpty())
        return screens.first().visibleFrame;
    return fallback;
}

QRectF SelectionAssistantPanelGeometry::frame(QSizeF size, const QRectF& anchor, const QRectF& area)
{
    const double maxW = std::max(area.width() - 2 * areaMargin, 200.0);
    const double maxH = std::max(area.height() - 2 * areaMargin, pillHeight);
    const double h = std::min(size.height(), maxH);
    const double w = std::min(size.width(), maxW);
    // QRectF's top() is the smaller y, which here is the bottom edge.
    const double areaBottom = area.top();
    const double areaTop = area.bottom();
    const double anchorBottom = anchor.top();
    const double anchorTop = anchor.bottom();

    double y = anchorBottom - anchorGap - h;
    if (y < areaBottom + areaMargin) {
        y = anchorTop + anchorGap;
        if (y + h > areaTop - areaMargin) {
            y = anchor.center().y() - h / 2;
            y = std::max(y, areaBottom + areaMargin);
            y = std::min(y, areaTop - areaMargin - h);
        }
    }
    double x = anchor.center().x() - w / 2;
    x = std::max(x, area.left() + areaMargin);
    x = std::min(x, area.right() - areaMargin - w);
    return QRectF(std::round(x), std::round(y), std::round(w), std::round(h));
}

QSizeF SelectionAssistantPanelGeometry::conversationSize(const std::optional<QSizeF>& saved, const QRectF& area)
{
    const QSizeF size = saved.value_or(defaultConversationSize);
    return { std::max(std::min(area.width() - 2 * areaMargin, size.width()), minimumSize.width()),
        std::max(std::min(area.height() - 48, size.height()), minimumConversationHeight) };
}

std::optional<QRectF> SelectionAssistantPanelGeometry::grownFrame(
    const QRectF& current, const std::optional<QSizeF>& saved, const QRectF& area)
{
    const QSizeF target = conversationSize(saved, area);
    if (current.height() >= target.height() - growthThreshold)
        return std::nullopt;
    const double currentTop = current.bottom();
    const double y = std::max(currentTop - target.height(), area.top() + areaMargin);
    double x = std::max(current.left(), area.left() + areaMargin);
    x = std::min(x, area.right() - target.width() - areaMargin);
    return QRectF(x, y, std::max(current.width(), target.width()), target.height());
}

double SelectionAssistantPanelGeometry::openingPillWidth(double fittingWidth, const QRectF& area)
{
    return std::min(std::max(fittingWidth, pillMinimumWidth), area.width() * 2 / 3);
}

double SelectionAssistantPanelGeometry::widenedPillWidth(double width, double fittingWidth, const QRectF& area)
{
    const double limit = area.width() * 2 / 3;
    const double needed = fittingWidth + 8;
    if (width >= needed || width >= limit)
        return width;
    const double stepped = pillMinimumWidth + pillStep * std::ceil((needed - pillMinimumWidth) / pillStep);
    return std::min(std::max(stepped, width), limit);
}

QRectF SelectionAssistantPanelGeometry::interpolated(const QRectF& start, const QRectF& target, double progress)
{
    const auto between = [progress](double from, double to) { return from + (to - from) * progress; };
    return QRectF(between(start.x(), target.x()), between(start.y(), target.y()),
        between(start.width(), target.width()), between(start.height(), target.height()));
}
