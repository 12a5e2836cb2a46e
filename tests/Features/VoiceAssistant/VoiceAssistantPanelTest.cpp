#include "Features/VoiceAssistant/VoiceAssistantPanel.h"

#include "Features/Panel/PanelSizing.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

TEST(VoiceAssistantPanel, TheStripWidensInStepsUpToTwoThirdsOfTheScreen)
{
    struct Case {
        double width;
        double fitting;
        double area;
        double expected;
    };
    const QList<Case> cases = {
        {240, 392, 1440, 400},
        {240, 393, 1440, 480},
        {240, 200, 1440, 240},  // fits already
        {480, 300, 1440, 480},  // never narrower during one recording
        {240, 2000, 1440, 960}, // two thirds of the area at most
        {960, 3000, 1440, 960},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fitting);
        EXPECT_DOUBLE_EQ(VoiceAssistantPanel::stripWidth(c.width, c.fitting, c.area), c.expected);
    }
}

TEST(VoiceAssistantPanel, TheCardOpensAtItsRememberedSizeWithinTheScreen)
{
    const QRectF area(0, 0, 1440, 875);
    struct Case {
        const char* stored;
        QSizeF expected;
    };
    const QList<Case> cases = {
        {nullptr, {560, 360}},
        {"{1000, 900}", {1000, 827}},
        {"{300, 200}", {560, 360}}, // below the minimum: not remembered
        {"{5000, 5000}", {1392, 827}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "none");
        UserDefaults defaults;
        if (c.stored)
            defaults.setString(PanelSizing::voiceAssistantPanelKey, c.stored);
        const PanelSizing sizing = PanelSizing::voiceAssistant(defaults);
        EXPECT_EQ(VoiceAssistantPanel::cardSize(sizing.savedSize(), area), c.expected);
    }
    EXPECT_EQ(VoiceAssistantPanel::cardSize(QSizeF(900, 700), QRectF(0, 0, 400, 200)), QSizeF(420, 240))
        << "a tiny screen never makes the card smaller than its minimum";
}

TEST(VoiceAssistantPanel, StandsWhereTheOverlayIsPlaced)
{
    using Position = OverlayAppearance::Position;
    const QRectF area(0, 40, 1440, 835);
    const QSizeF strip(400, 38);
    EXPECT_EQ(VoiceAssistantPanel::origin(strip, area, Position::bottom), QPointF(520, 72));
    EXPECT_EQ(VoiceAssistantPanel::origin(strip, area, Position::top), QPointF(520, 875 - 38 - 32));
    EXPECT_EQ(VoiceAssistantPanel::origin(strip, area, Position::center), QPointF(520, 40 + 835 / 2.0 - 19));
}
