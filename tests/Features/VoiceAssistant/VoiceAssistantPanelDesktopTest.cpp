#include "Fakes/FakeDisplayOptions.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Speech/OverlayPanel.h"
#include "Features/VoiceAssistant/VoiceAssistantPanel.h"
#include "Features/VoiceAssistant/VoiceAssistantView.h"
#include "Platform/WindowEffects.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"
#include "Support/WindowCorners.h"

#include <gtest/gtest.h>

using namespace DesktopTools;

// A translucent window's clear pixels show black where no compositing manager draws the windows: the
// answer card is cut to its outline there (as the strip is), and left whole and translucent where one does.
TEST(VoiceAssistantPanelDesktop, TheCardsCornersShowTheDesktopWithAndWithoutACompositor)
{
    LoopbackLLMService service;
    UserDefaults::standard().setString("interfaceLanguage", "en");
    FakeDisplayOptions display;
    ChatModels models { service.defaults, ChatModels::makeSession(service.http), ChatModels::voiceAssistantNamespace,
        service.scheduler };
    VoiceAssistantPanel panel { models, service.refiner, service.defaults, service.scheduler, display };
    WindowCorners corners;

    struct Case {
        bool compositing;
        // The card grows out of the recording strip, or opens at once without one.
        bool fromStrip;
    };
    using Style = OverlayAppearance::Style;
    for (const Case c : { Case { false, false }, Case { false, true }, Case { true, false } })
        for (const Style style : { Style::graphite, Style::frosted, Style::starlight }) {
            SCOPED_TRACE(c.compositing ? "with a compositor" : "without a compositor");
            SCOPED_TRACE(c.fromStrip ? "from the strip" : "at once");
            SCOPED_TRACE(style.rawValue().toStdString());
            UserDefaults::standard().setString(OverlayAppearance::styleKey, style.rawValue());
            const bool compositing = c.compositing;
            if (compositing && !WindowEffects::shared().isCompositing()) {
                ASSERT_TRUE(corners.startCompositor()) << "xcompmgr is missing: run scripts/setup";
            }
            ASSERT_EQ(WindowEffects::shared().isCompositing(), compositing);
            if (c.fromStrip)
                panel.listen("F5");
            panel.expand();
            service.scheduler.advance(1);
            ASSERT_TRUE(waitUntil([&] { return panel.isVisible() && panel.result().isVisible(); }));
            waitUntil([] { return false; }, 400);
            const QImage shot = corners.shoot(panel,
                QStringLiteral("voice-card-") + (compositing ? "compositor" : "no-compositor")
                    + (c.fromStrip ? "-from-strip-" : "-") + style.rawValue());

            const QRegion outline = OverlayPanel::shape(panel.result().appearance().style, panel.size());
            EXPECT_GT(WindowCorners::cornerPointsOutside(panel.size(), outline), 0) << "the card has rounded corners";
            const QStringList stained = corners.stainedCorners(shot, panel.size(), outline);
            EXPECT_TRUE(stained.isEmpty()) << stained.join("; ").toStdString();
            EXPECT_NE(shot.pixelColor(8 + panel.width() / 2, 8 + panel.height() / 2), WindowCorners::behind)
                << "the card itself is drawn";
            panel.dismiss();
        }
    UserDefaults::standard().remove("interfaceLanguage");
    UserDefaults::standard().remove(OverlayAppearance::styleKey);
}
