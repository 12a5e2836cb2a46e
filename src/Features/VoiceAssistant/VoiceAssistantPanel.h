#pragma once

#include "Features/Speech/OverlayAppearance.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

// The floating window of a hold-to-ask question: a listening strip that widens with the spoken
// words and grows into the answer card. This one holds the window's geometry: how wide the strip
// becomes, how large the card opens and where either stands on the screen.
class VoiceAssistantPanel final
{
public:
    VoiceAssistantPanel() = delete;

    static constexpr double stripHeight = 38;
    static constexpr double stripStartWidth = 240;
    static constexpr double stripStep = 80;
    static constexpr double screenMargin = 32;
    static constexpr double cardMargin = 48;
    static inline const QSizeF minimumCardSize {420, 240};
    static inline const QSizeF defaultCardSize {560, 360};

    // The strip's width once its label needs fittingWidth: it grows in steps from its start width,
    // never shrinks, and stops at two thirds of the area's width.
    static double stripWidth(double width, double fittingWidth, double areaWidth);
    // The card's size: the remembered one (default 560 x 360), within the area less its margins,
    // never below the minimum.
    static QSizeF cardSize(const std::optional<QSizeF>& remembered, const QRectF& area);
    // Where a frame of the size stands in the area (y upwards from the bottom): centred across, and
    // 32 points above the bottom, 32 below the top, or centred, as the overlay's position says.
    static QPointF origin(const QSizeF& size, const QRectF& area, OverlayAppearance::Position position);
};
