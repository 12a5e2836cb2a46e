#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// Where the selection assistant's pill and card stand and how large they are. Every rectangle here
// counts y upwards from the bottom of the primary screen; the panel converts the result to window
// coordinates once, when it sets its frame.
class SelectionAssistantPanelGeometry final
{
public:
    SelectionAssistantPanelGeometry() = delete;

    struct Screen {
        QRectF frame;
        QRectF visibleFrame;
    };

    static constexpr double pillHeight = 38;
    static constexpr double pillStartWidth = 72;
    static constexpr double pillMinimumWidth = 260;
    static constexpr double pillStep = 80;
    static inline const QSizeF compactSize { 560, 142 };
    static inline const QSizeF minimumSize { 480, 142 };
    static inline const QSizeF defaultConversationSize { 560, 420 };
    static constexpr double minimumConversationHeight = 320;
    static constexpr double areaMargin = 16;
    static constexpr double anchorGap = 10;
    // The card grows to its conversation height only when it is more than this much shorter.
    static constexpr double growthThreshold = 24;

    // The visible frame of the first screen holding the point, else of the main screen, else of the
    // first one; the fallback without screens.
    static QRectF anchorArea(
        QPointF point, const QList<Screen>& screens, std::optional<qsizetype> mainScreen, const QRectF& fallback);
    // A frame of the size beside the anchor: below it, else above it, else centred on it; across,
    // centred on it; 16 points inside the area and never larger than the area less 32. Whole points.
    static QRectF frame(QSizeF size, const QRectF& anchor, const QRectF& area);
    // The remembered size, else 560 x 420, at least 480 x 320, at most the area less 32 x 48.
    static QSizeF conversationSize(const std::optional<QSizeF>& saved, const QRectF& area);
    // The card grown to its conversation size with its top edge kept; none when it is tall enough.
    static std::optional<QRectF> grownFrame(const QRectF& current, const std::optional<QSizeF>& saved, const QRectF& area);
    // The pill's width when it opens for a label of that fitting width.
    static double openingPillWidth(double fittingWidth, const QRectF& area);
    // The pill's width once its label needs fittingWidth: 80-point steps from 260, never narrower,
    // at most two thirds of the area.
    static double widenedPillWidth(double width, double fittingWidth, const QRectF& area);
    // The frame at an eased progress between two frames, origin and size apart.
    static QRectF interpolated(const QRectF& start, const QRectF& target, double progress);
};
