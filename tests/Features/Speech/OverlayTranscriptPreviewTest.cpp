#include "Fakes/ManualScheduler.h"
#include "Features/Speech/OverlayResizeAnimation.h"
#include "Features/Speech/OverlayTranscriptPreview.h"

#include <gtest/gtest.h>

namespace {

struct Shown {
    double at;
    QString text;
};

} // namespace

TEST(OverlayTranscriptPreview, ShowsTheNewestTextAtMostEveryThirdOfASecond)
{
    ManualScheduler scheduler(0);
    std::vector<Shown> shown;
    OverlayTranscriptPreview preview([&](const QString& text) { shown.push_back({scheduler.uptime(), text}); },
                                     scheduler);

    // A partial result every 0.1 s, with an empty one in between.
    for (int i = 1; i <= 10; ++i) {
        preview.update(i == 5 ? QString() : QStringLiteral("t%1").arg(i));
        scheduler.advance(0.1);
    }
    scheduler.advance(1);
    const std::vector<Shown> expected{{0.0, "t1"}, {0.33, "t4"}, {0.66, "t7"}, {0.99, "t10"}};
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(shown[i].at, expected[i].at, 1e-9) << i;
        EXPECT_EQ(shown[i].text, expected[i].text) << i;
    }

    // Nothing waits, and a text after a quiet spell is shown at once.
    scheduler.advance(5);
    preview.update("later");
    EXPECT_EQ(shown.back().text, "later");

    // reset drops what waits and starts a new utterance.
    preview.update("dropped");
    preview.reset();
    scheduler.advance(1);
    EXPECT_EQ(shown.back().text, "later");
    preview.update("new utterance");
    EXPECT_EQ(shown.back().text, "new utterance");
    preview.update("");
    EXPECT_EQ(shown.back().text, "new utterance");
}

TEST(OverlayTranscriptPreview, ADestroyedPreviewNeverDelivers)
{
    ManualScheduler scheduler;
    int calls = 0;
    {
        OverlayTranscriptPreview preview([&](const QString&) { ++calls; }, scheduler);
        preview.update("a");
        preview.update("b");
    }
    scheduler.advance(1);
    EXPECT_EQ(calls, 1);
}

TEST(OverlayResizeAnimation, EasesOutAtSixtyFramesASecondAndEndsAtOne)
{
    ManualScheduler scheduler(0);
    std::vector<double> frames;
    OverlayResizeAnimation animation(0.23, [&](double progress) { frames.push_back(progress); }, scheduler);
    animation.start();
    EXPECT_TRUE(animation.isAnimating());
    scheduler.advance(1);
    EXPECT_FALSE(animation.isAnimating());
    ASSERT_EQ(frames.size(), 14u); // ceil(0.23 * 60)
    EXPECT_NEAR(frames[0], OverlayResizeAnimation::eased(1.0 / 60 / 0.23), 1e-9);
    EXPECT_EQ(frames.back(), 1.0);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_GT(frames[i], frames[i - 1]);
        // Ease-out: every step is smaller than the one before.
        if (i >= 2 && i + 1 < frames.size()) {
            EXPECT_LT(frames[i] - frames[i - 1], frames[i - 1] - frames[i - 2]);
        }
    }
    EXPECT_DOUBLE_EQ(OverlayResizeAnimation::eased(0.5), 0.75);

    frames.clear();
    animation.start();
    scheduler.advance(0.05);
    animation.stop();
    const std::size_t seen = frames.size();
    scheduler.advance(1);
    EXPECT_EQ(frames.size(), seen);
    EXPECT_LT(frames.back(), 1.0);
}
