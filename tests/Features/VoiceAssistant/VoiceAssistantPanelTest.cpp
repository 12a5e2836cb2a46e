#include "Features/VoiceAssistant/VoiceAssistantPanel.h"

#include "Fakes/FakeDisplayOptions.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Panel/PanelSizing.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/VoiceAssistant/VoiceAssistantView.h"
#include "Platform/UserDefaults.h"
#include "Support/LoopbackLLMService.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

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

namespace {

class VoiceAssistantPanelWindowTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        panel.screenArea = [] { return std::optional<QRectF>(QRectF(0, 0, 1440, 875)); };
    }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    // The panel's frame with y upwards, as it was placed.
    QRectF frame() const { return PanelSizing::screenGeometry(QRectF(panel.geometry())); }
    void settle() { scheduler.advance(1); }

    FakeDisplayOptions display;
    ChatModels models {defaults, ChatModels::makeSession(http), ChatModels::voiceAssistantNamespace, scheduler};
    VoiceAssistantPanel panel {models, refiner, defaults, scheduler, display};
};

} // namespace

TEST_F(VoiceAssistantPanelWindowTest, TheStripLetsClicksThroughAndGrowsIntoACardThatTakesThem)
{
    panel.listen("F5");
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.isListening());
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(panel.strip().text(), "Listening · Release to ask");
    EXPECT_EQ(panel.strip().accessibleDescription(), "Release F5 to send your question.");
    EXPECT_EQ(panel.width(), 60) << "the strip starts narrow and grows";
    settle();
    EXPECT_EQ(frame(), QRectF(600, 32, 240, 38)) << "centred, 32 points above the bottom";

    panel.showTranscript("What is\nthe capital");
    EXPECT_EQ(panel.strip().text(), "What is the capital");

    panel.expand();
    EXPECT_FALSE(panel.isListening());
    EXPECT_TRUE(panel.isExpanded());
    EXPECT_FALSE(panel.result().isVisible()) << "the card replaces the strip once grown";
    settle();
    EXPECT_TRUE(panel.result().isVisible());
    EXPECT_FALSE(panel.strip().isVisible());
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(panel.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating)) << "it shows without taking the focus";
    EXPECT_EQ(frame(), QRectF(440, 32, 560, 360)) << "the bottom edge stays where the strip's was";

    // A follow-up records inside the card.
    panel.listen("F5");
    EXPECT_TRUE(panel.result().isVisible());
    EXPECT_TRUE(panel.result().recordingFeedback().isVisibleTo(&panel.result()));
    panel.showTranscript("And");
    EXPECT_EQ(panel.result().recordingFeedback().text(), "And");
    EXPECT_EQ(panel.strip().text(), "Recognizing…") << "the strip is not used again in the card";
    panel.expand();
    EXPECT_FALSE(panel.result().recordingFeedback().isVisibleTo(&panel.result()));
    EXPECT_EQ(frame().size(), QSizeF(560, 360));

    int closes = 0;
    panel.onClose = [&] { ++closes; };
    QTest::keyClick(&panel.result(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    panel.result().closeButton().click();
    EXPECT_EQ(closes, 2);

    panel.dismiss();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(panel.isExpanded());
    panel.listen("F5");
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowTransparentForInput)) << "the next question is a strip again";
    EXPECT_TRUE(panel.strip().isVisible());
}

TEST_F(VoiceAssistantPanelWindowTest, TheCardOpensAtOnceAtTheSizeTheUserGaveIt)
{
    defaults.setString("overlayPosition", "top");
    panel.expand();
    EXPECT_TRUE(panel.result().isVisible()) << "without a strip the card opens at once";
    EXPECT_EQ(frame(), QRectF(440, 875 - 32 - 360, 560, 360));

    panel.resize(700, 500);
    settle();
    EXPECT_EQ(defaults.string(PanelSizing::voiceAssistantPanelKey), "{700, 500}");
    panel.dismiss();

    defaults.setString("overlayPosition", "center");
    display.setReduceMotion(true);
    panel.listen("F5");
    EXPECT_EQ(frame().size(), QSizeF(240, 38)) << "with reduced motion the strip is whole at once";
    EXPECT_NEAR(frame().center().y(), 875 / 2.0, 1);
    panel.expand();
    EXPECT_TRUE(panel.result().isVisible()) << "and the card replaces it at once";
    EXPECT_EQ(frame().size(), QSizeF(700, 500));
    EXPECT_NEAR(frame().center().y(), 875 / 2.0, 1);
    EXPECT_NEAR(frame().center().x(), 720, 1);
}
