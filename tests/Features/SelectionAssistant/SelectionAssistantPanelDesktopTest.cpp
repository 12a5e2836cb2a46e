#include "Fakes/FakeDisplayOptions.h"
#include "Fakes/FakeSelectionHistory.h"
#include "Fakes/FakeTextInjector.h"
#include "Features/Chat/ChatModels.h"
#include "Features/SelectionAssistant/SelectionAssistantPanel.h"
#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Features/Speech/OverlayPanel.h"
#include "Platform/WindowEffects.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"
#include "Support/WindowCorners.h"

#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

using namespace DesktopTools;

// A translucent window's clear pixels show black where no compositing manager draws the windows: the
// card is cut to its outline there, and left whole and translucent where one does.
TEST(SelectionAssistantPanelDesktop, TheCardsCornersShowTheDesktopWithAndWithoutACompositor)
{
    LoopbackLLMService service;
    UserDefaults::standard().setString("interfaceLanguage", "en");
    FakeDisplayOptions displayOptions;
    FakeSelectionHistory history;
    ManualScheduler frames;
    ChatModels models { service.defaults, ChatModels::makeSession(service.http),
        ChatModels::selectionAssistantNamespace, service.scheduler };
    SelectionAssistantPanel panel { history, service.refiner, models, std::make_unique<FakeTextInjector>(), frames,
        displayOptions };
    WindowCorners corners;
    const QRectF area = PanelSizing::screenGeometry(QRectF(QGuiApplication::primaryScreen()->availableGeometry()));
    const SelectedTextContext context { TextInjector::Target { 4242, {},
                                            TextInjector::Target::Validation::focusedElement, QStringLiteral("kate"),
                                            QStringLiteral("Kate") },
        QStringLiteral("Hello world"), QRectF(200, area.bottom() - 120, 80, 16) };

    for (const bool compositing : { false, true }) {
        SCOPED_TRACE(compositing ? "with a compositor" : "without a compositor");
        if (compositing) {
            ASSERT_TRUE(corners.startCompositor()) << "xcompmgr is missing: run scripts/setup";
        }
        ASSERT_EQ(WindowEffects::shared().isCompositing(), compositing);
        panel.present(context, std::nullopt, false, std::nullopt);
        QWidget& window = *panel.content().window();
        ASSERT_TRUE(waitUntil([&] { return window.isVisible() && window.size() == QSize(560, 142); }));
        waitUntil([] { return false; }, 400);
        const QImage shot
            = corners.shoot(window, QStringLiteral("selection-card-") + (compositing ? "compositor" : "no-compositor"));

        const QRegion outline = OverlayPanel::shape(panel.content().appearance().style, window.size());
        EXPECT_GT(WindowCorners::cornerPointsOutside(window.size(), outline), 0) << "the card has rounded corners";
        const QStringList stained = corners.stainedCorners(shot, window.size(), outline);
        EXPECT_TRUE(stained.isEmpty()) << stained.join("; ").toStdString();
        EXPECT_NE(shot.pixelColor(8 + window.width() / 2, 8 + window.height() / 2), WindowCorners::behind)
            << "the card itself is drawn";
        panel.dismiss();
    }
    UserDefaults::standard().remove("interfaceLanguage");
}
