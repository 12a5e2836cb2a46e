#include "Fakes/FakeDisplayOptions.h"
#include "Features/Localization/L10n.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlaySurfaceView.h"
#include "Features/Speech/OverlayVoiceMotifView.h"
#include "Features/Speech/WaveformView.h"
#include "Platform/UserDefaults.h"

#include <QLabel>
#include <QTest>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

using Style = OverlayAppearance::Style;
using Accent = OverlayAppearance::Accent;
using State = OverlayContentView::State;

class OverlayContent : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        view.resize(300, 38);
    }

    WaveformView& waveform() { return *view.findChild<WaveformView*>(); }
    OverlayVoiceMotifView& motif() { return *view.findChild<OverlayVoiceMotifView*>(); }

    FakeDisplayOptions options;
    OverlayContentView view{options};
};

} // namespace

TEST(WaveformView, BarsFollowTheLevelAndTheirWeights)
{
    const QList<QRectF> loud = WaveformView::barFrames(24, 1);
    ASSERT_EQ(loud.size(), 5);
    const double heights[] = {12.45, 18.75, 24, 18.75, 12.45};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(loud[i].height(), heights[i], 1e-9) << i;
        EXPECT_EQ(loud[i].x(), 5.0 * i);
        EXPECT_EQ(loud[i].width(), 3.0);
        EXPECT_NEAR(loud[i].center().y(), 12, 1e-9);
    }
    for (const QRectF& bar : WaveformView::barFrames(24, 0))
        EXPECT_EQ(bar, QRectF(bar.x(), 10.5, 3, 3));
    EXPECT_NEAR(WaveformView::barFrames(24, 0.5)[2].height(), 13.5, 1e-9);
}

TEST(WaveformView, LevelRisesFastFallsSlowlyAndIsClamped)
{
    WaveformView meter;
    for (int i = 0; i < 8; ++i)
        meter.setLevel(0.7, false);
    EXPECT_NEAR(meter.level(), 0.7 * (1 - std::pow(0.55, 8)), 1e-12);
    EXPECT_NEAR(meter.level(), 0.69, 0.01);
    const double before = meter.level();
    meter.setLevel(0, false);
    EXPECT_NEAR(meter.level(), before * 0.82, 1e-12);

    struct Case {
        double level;
        double expected;
    };
    const Case cases[] = {
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
        {-std::numeric_limits<double>::infinity(), 0},
        {-0.5, 0},
        {1.7, 0.45},
        {1.0, 0.45},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(WaveformView::smoothed(0, c.level), c.expected) << c.level;
    EXPECT_DOUBLE_EQ(WaveformView::smoothed(1, std::numeric_limits<double>::quiet_NaN()), 0.82);
}

// An animated level glides there over a few frames and the frames stop at its end: the meter then
// looks as one given the same level at once.
TEST(WaveformView, AnimatedLevelsGlideToTheirBars)
{
    WaveformView meter, reference;
    for (WaveformView* view : {&meter, &reference}) {
        view->resize(28, 24);
        view->setColor(Qt::red);
        view->show();
    }
    const auto middleBar = [](WaveformView& view) {
        const QImage shot = view.grab().toImage();
        int rows = 0;
        for (int y = 0; y < shot.height(); ++y)
            rows += shot.pixelColor(11, y).red() > 200 && shot.pixelColor(11, y).green() < 100;
        return rows;
    };
    const int silent = middleBar(reference);
    meter.setLevel(1, true);
    EXPECT_EQ(middleBar(meter), silent) << "the glide starts from what shows";
    QTest::qWait(250);
    reference.setLevel(1, false);
    EXPECT_EQ(meter.level(), reference.level());
    EXPECT_GT(middleBar(reference), silent + 5);
    EXPECT_EQ(middleBar(meter), middleBar(reference));
}

TEST_F(OverlayContent, LevelsReachTheMeterOfTheStyleOnlyWhileListening)
{
    view.updateAudioLevel(1);
    EXPECT_DOUBLE_EQ(waveform().level(), 0.45);

    view.setState(State::processing, "Processing…");
    EXPECT_EQ(waveform().level(), 0);
    view.updateAudioLevel(1);
    EXPECT_EQ(waveform().level(), 0);

    view.apply({Style::daylight, Accent::mint, OverlayAppearance::Position::bottom});
    view.setState(State::listening, "Start where you are…");
    view.updateAudioLevel(1);
    EXPECT_EQ(waveform().level(), 0);
    EXPECT_DOUBLE_EQ(motif().level(), 0.4);
    // The same state again keeps the motif where it is; a new one starts it from silence.
    view.setState(State::listening, "again");
    EXPECT_DOUBLE_EQ(motif().level(), 0.4);
    view.setState(State::refining, "Refining…");
    EXPECT_EQ(motif().level(), 0);

    view.setState(State::listening, "x");
    view.updateAudioLevel(1);
    view.resetWaveform();
    EXPECT_EQ(motif().level(), 0);
}

TEST_F(OverlayContent, TextIsOneLineWithTheStateTitleForAccessibility)
{
    view.setState(State::listening, "first line\nsecond\r\nthird");
    EXPECT_EQ(view.text(), "first line second  third");
    const QLabel* label = view.findChild<QLabel*>("label");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->accessibleName(), "Listening: first line second  third");

    view.setState(State::error, "Microphone unavailable");
    EXPECT_EQ(label->accessibleName(), "Something went wrong: Microphone unavailable");
    EXPECT_EQ(State(State::refined).title(), "Ready to insert");
    EXPECT_EQ(State(State::sent).title(), "Text sent");
}

TEST_F(OverlayContent, IndicatorShowsByStyleFamilyAndState)
{
    using V = OverlayContentView::IndicatorVisibility;
    const V bars{true, false, false}, figure{false, true, false}, symbol{false, false, true};
    struct Case {
        Style style;
        State state;
        V expected;
    };
    const Case cases[] = {
        {Style::graphite, State::listening, bars},   {Style::graphite, State::processing, symbol},
        {Style::paper, State::sent, symbol},             {Style::auroraVeil, State::error, symbol},
        {Style::daylight, State::listening, figure},      {Style::daylight, State::processing, symbol},
        {Style::spectrum, State::sent, symbol},          {Style::tailwind, State::listening, figure},
        {Style::tailwind, State::processing, figure},     {Style::campfire, State::refining, figure},
        {Style::hug, State::sent, figure},                {Style::hug, State::refined, symbol},
        {Style::raindrop, State::error, symbol},
    };
    for (const Case& c : cases) {
        view.apply({c.style, Accent::mint, OverlayAppearance::Position::bottom});
        view.setState(c.state, "text");
        EXPECT_EQ(view.indicatorVisibility(), c.expected) << c.style.rawValue().toStdString() << " " << int(c.state);
        EXPECT_EQ(waveform().isVisibleTo(&view), c.expected.waveform);
        EXPECT_EQ(motif().isVisibleTo(&view), c.expected.voiceMotif);
    }
}

TEST_F(OverlayContent, AccentAndErrorColourFollowTheStyle)
{
    const OverlayAppearance paper{Style::paper, Accent::blue, OverlayAppearance::Position::bottom};
    const OverlayAppearance graphite{Style::graphite, Accent::blue, OverlayAppearance::Position::bottom};
    EXPECT_EQ(OverlayContentView::accentColor(paper, State::error), QColor::fromRgbF(0.68f, 0.30f, 0.15f));
    EXPECT_EQ(OverlayContentView::accentColor(graphite, State::error), QColor::fromRgbF(1.0f, 0.74f, 0.57f));
    EXPECT_EQ(OverlayContentView::accentColor(paper, State::listening), Accent(Accent::blue).color(Style::paper));

    view.apply(paper);
    view.setState(State::error, "x");
    EXPECT_EQ(waveform().color(), QColor::fromRgbF(0.68f, 0.30f, 0.15f));
    view.setState(State::listening, "x");
    EXPECT_EQ(waveform().color(), QColor::fromRgbF(0.12f, 0.40f, 0.72f));
}

TEST_F(OverlayContent, WidthsAndNarrowPillsDependOnTheStyle)
{
    struct Case {
        Style style;
        double minimum;
        double emptyFitting;
    };
    const Case cases[] = {
        {Style::graphite, 80, 64},
        // The label keeps a gap of 5 after the plate.
        {Style::starlight, 96, 85},
        {Style::tailwind, 100, 84},
    };
    for (const Case& c : cases) {
        view.apply({c.style, Accent::mint, OverlayAppearance::Position::bottom});
        view.setText(QString());
        EXPECT_EQ(OverlayContentView::minimumLabelWidth(c.style), c.minimum);
        EXPECT_EQ(view.fittingWidth(), c.emptyFitting);

        view.setText("Hello world");
        const double textWidth = std::ceil(QFontMetricsF(c.style.font()).horizontalAdvance("Hello world"));
        EXPECT_EQ(view.fittingWidth(), textWidth + c.emptyFitting);

        view.updateLayout(c.minimum - 1);
        EXPECT_TRUE(view.isLabelHidden());
        view.resize(int(c.minimum - 1), 38);
        const QRectF box = OverlayContentView::indicatorFrame(c.style, QSizeF(c.minimum - 1, 38), true);
        EXPECT_DOUBLE_EQ(box.center().x(), (c.minimum - 1) / 2);
        view.updateLayout(c.minimum);
        EXPECT_FALSE(view.isLabelHidden());
        view.updateLayout(300);
    }
}

// Wherever a motif sits on a plate, the label starts clear of the plate.
TEST_F(OverlayContent, TheLabelKeepsAGapAfterTheMotifsPlate)
{
    const QLabel& label = *view.findChild<QLabel*>("label");
    view.show(); // so that each resize lays the view out at once
    for (const Style style : Style::allCases()) {
        const QPainterPath plate = OverlaySurfaceView::decoration(style, QSizeF(340, 38)).plate;
        if (plate.isEmpty() || plate.boundingRect().width() > 100)
            continue; // no plate, or a strip along an edge
        view.apply({style, Accent::mint, OverlayAppearance::Position::bottom});
        view.setText("Your words");
        view.resize(int(std::ceil(view.fittingWidth())), 38);
        EXPECT_GE(label.geometry().left() + label.contentsRect().left(), plate.boundingRect().right() + 2)
            << style.rawValue().toStdString();
        EXPECT_EQ(label.text(), "Your words") << style.rawValue().toStdString() << ": the gap counts in the fitting width";
    }
}

TEST_F(OverlayContent, LongTextIsCutAtTheTailOrAtTheHead)
{
    view.resize(200, 38);
    const QString longText = "the quick brown fox jumps over the lazy dog and keeps on running far away";
    view.setState(State::listening, longText);
    EXPECT_TRUE(view.displayedText().startsWith("the quick"));
    EXPECT_TRUE(view.displayedText().endsWith(QChar(0x2026)));

    view.setTruncatesHead(true);
    EXPECT_TRUE(view.displayedText().startsWith(QChar(0x2026)));
    EXPECT_TRUE(view.displayedText().endsWith("far away"));
    EXPECT_EQ(view.text(), longText);

    // A state change goes back to cutting the tail.
    view.setState(State::processing, longText);
    EXPECT_FALSE(view.truncatesHead());
}

TEST(OverlayStyles, EveryStyleRendersListeningAtHalfLevelInALookOfItsOwn)
{
    UserDefaults::standard().setString("interfaceLanguage", "en");
    FakeDisplayOptions options;
    QList<std::pair<Style, QImage>> shots;
    for (const Style& style : Style::allCases()) {
        OverlayContentView view(options);
        view.resize(340, 38);
        view.apply({style, Accent::theme, OverlayAppearance::Position::bottom});
        view.setState(State::listening, L10n::string(style.listeningText()));
        view.setPresented(true);
        for (int i = 0; i < 4; ++i)
            view.updateAudioLevel(0.5);
        const QImage shot = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(shot.isNull()) << style.rawValue().toStdString();
        // The surface fills the pill inside its outline.
        const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
        EXPECT_GT(middle.alpha(), 100) << style.rawValue().toStdString();
        shots.append({style, shot});
    }
    for (qsizetype a = 0; a < shots.size(); ++a)
        for (qsizetype b = a + 1; b < shots.size(); ++b)
            EXPECT_NE(shots[a].second, shots[b].second)
                << shots[a].first.rawValue().toStdString() << " and " << shots[b].first.rawValue().toStdString();
}
