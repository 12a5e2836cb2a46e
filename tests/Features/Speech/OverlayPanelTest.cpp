#include "Fakes/FakeDisplayOptions.h"
#include "Fakes/ManualScheduler.h"
#include "Features/Speech/OverlayPanel.h"
#include "Features/Speech/WaveformView.h"
#include "Platform/UserDefaults.h"
#include "Platform/WindowEffects.h"
#include "Support/Screenshots.h"

#include <QImage>

#include <cmath>

#include <gtest/gtest.h>

namespace {

using Style = OverlayAppearance::Style;
using Accent = OverlayAppearance::Accent;
using Position = OverlayAppearance::Position;
using State = OverlayContentView::State;

const QRect workArea(100, 50, 1200, 750);

OverlayAppearance look(Style style, Position position = Position::bottom, Accent accent = Accent::mint)
{
    return {style, accent, position};
}

// Pixels within a small distance of a colour, ignoring nearly transparent ones.
// Opaque pixels whose every channel lies between those of two colours, give or take a tolerance.
int pixelsBetween(const QImage& image, const QColor& a, const QColor& b, int tolerance)
{
    const auto within = [tolerance](int value, int one, int other) {
        return value >= std::min(one, other) - tolerance && value <= std::max(one, other) + tolerance;
    };
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() >= 200 && within(pixel.red(), a.red(), b.red())
                && within(pixel.green(), a.green(), b.green()) && within(pixel.blue(), a.blue(), b.blue()))
                ++count;
        }
    }
    return count;
}

int pixelsNear(const QImage& image, const QColor& color, int tolerance = 40)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200)
                continue;
            if (std::abs(pixel.red() - color.red()) + std::abs(pixel.green() - color.green())
                    + std::abs(pixel.blue() - color.blue())
                <= tolerance)
                ++count;
        }
    }
    return count;
}

class OverlayPanelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        panel.screenArea = [this] { return area; };
    }
    void TearDown() override { UserDefaults::standard().setString("interfaceLanguage", "en"); }

    const OverlayContentView& content() const { return panel.content(); }
    WaveformView& waveform() const { return *panel.content().findChild<WaveformView*>(); }

    ManualScheduler scheduler;
    FakeDisplayOptions options;
    std::optional<QRect> area = workArea;
    OverlayPanel panel{scheduler, options};
};

} // namespace

TEST(OverlayPanelGeometry, PlacesThePillByPositionWithinTheWorkArea)
{
    struct Case {
        Position position;
        QRectF expected;
    };
    const Case cases[] = {
        {Position::bottom, QRectF(580, 730, 240, 38)},
        {Position::top, QRectF(580, 82, 240, 38)},
        {Position::center, QRectF(580, 406, 240, 38)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverlayPanel::frame(QRectF(workArea), c.position, 240), c.expected) << int(c.position);
    EXPECT_EQ(OverlayPanel::frame(QRectF(0, 0, 1000, 600), Position::bottom, 331), QRectF(334.5, 530, 331, 38));

    EXPECT_EQ(OverlayPanel::widthCap(QRectF(0, 0, 1200, 700)), 800);
    EXPECT_EQ(OverlayPanel::widthCap(QRectF(0, 0, 301, 700)), 200);
    struct Step {
        double fitting;
        double width;
    };
    for (const Step& s : {Step{232, 240}, Step{233, 320}, Step{312, 320}, Step{313, 400}, Step{500, 560}})
        EXPECT_EQ(OverlayPanel::steppedWidth(s.fitting), s.width) << s.fitting;
}

TEST_F(OverlayPanelFixture, ShowGrowsThePillOutOfItsCentreAtItsPosition)
{
    for (const Position& position : Position::allCases()) {
        panel.show("Right Alt", false, look(Style::graphite, position));
        const QRectF final = OverlayPanel::frame(QRectF(workArea), position, 240);
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.windowOpacity(), 1.0);
        EXPECT_EQ(panel.geometry().width(), 60);
        EXPECT_EQ(panel.geometry().center().x(), final.toRect().center().x());
        scheduler.advance(0.1);
        EXPECT_GT(panel.geometry().width(), 60);
        EXPECT_LT(panel.geometry().width(), 240);
        scheduler.advance(0.2);
        EXPECT_EQ(QRectF(panel.geometry()), final) << int(position);
    }
    EXPECT_EQ(panel.content().accessibleDescription(), "Release Right Alt to insert the transcription.");
    // The label stays hidden until the pill is wide enough for it.
    panel.show("Right Alt", false, look(Style::graphite));
    EXPECT_TRUE(content().isLabelHidden());
    scheduler.advance(0.3);
    EXPECT_FALSE(content().isLabelHidden());
}

TEST_F(OverlayPanelFixture, TheSessionsShowUsesTheStoredLook)
{
    UserDefaults& defaults = UserDefaults::standard();
    OverlayAppearance{Style::hug, Accent::red, Position::top}.save(defaults);
    OverlayPresenting& presenting = panel;
    presenting.show("Right Alt", true);
    defaults.remove(OverlayAppearance::styleKey);
    defaults.remove(OverlayAppearance::accentKey);
    defaults.remove(OverlayAppearance::positionKey);
    EXPECT_EQ(content().appearance(), (OverlayAppearance{Style::hug, Accent::red, Position::top}));
    EXPECT_EQ(content().text(), "Go ahead, I've got you. · Refine");
    scheduler.advance(1);
    EXPECT_EQ(panel.geometry().y(), 82);
}

TEST_F(OverlayPanelFixture, ScreenEdgeCases)
{
    // Without any screen, show starts a presentation but shows nothing.
    area.reset();
    const QUuid before = panel.presentation();
    panel.show("Right Alt", false, look(Style::graphite));
    EXPECT_NE(panel.presentation(), before);
    EXPECT_FALSE(panel.isVisible());

    // On a small screen the pill is capped at two thirds of its width.
    area = QRect(0, 0, 300, 400);
    panel.show("Right Alt", false, look(Style::graphite));
    scheduler.advance(1);
    EXPECT_EQ(panel.geometry(), QRect(50, 330, 200, 38));

    // Under reduced motion the pill comes up at its full width at once.
    area = workArea;
    options.setReduceMotion(true);
    panel.show("Right Alt", false, look(Style::graphite));
    EXPECT_EQ(panel.geometry(), QRect(580, 730, 240, 38));
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(OverlayPanelFixture, EveryStateShowsItsText)
{
    struct Case {
        const char* name;
        std::function<void()> operation;
        State state;
        QString text;
    };
    const std::vector<Case> cases = {
        {"listening", [&] { panel.show("K", false, look(Style::graphite)); }, State::listening, "Listening…"},
        {"refined listening", [&] { panel.show("K", true, look(Style::midnight)); }, State::listening,
         "Listening… · Refine"},
        {"own listening text", [&] { panel.show("K", true, look(Style::daylight)); }, State::listening,
         "Start where you are… · Refine"},
        {"limit", [&] { panel.showProcessing(true); }, State::processing, "Recording limit reached · Processing…"},
        {"processing", [&] { panel.showProcessing(false); }, State::processing, "Processing…"},
        {"refining", [&] { panel.showRefining(false); }, State::refining, "Refining…"},
        {"polishing", [&] { panel.showRefining(true); }, State::refining, "Polishing…"},
        {"error", [&] { panel.showError("Input target changed · Copy result from tray"); }, State::error,
         "Input target changed · Copy result from tray"},
        {"corrected", [&] { panel.showRefinedSent("Hello %@ there", false); }, State::refined,
         "Corrected · Hello %@ there"},
        {"polished", [&] { panel.showRefinedSent("Hello", true); }, State::refined, "Polished · Hello"},
        {"ready", [&] { panel.showReadyToInsert("As said · 100%"); }, State::refined, "As said · 100%"},
        {"companion", [&] { panel.show("K", false, look(Style::tailwind)); }, State::listening,
         "Take the first step with this line."},
        {"companion processing", [&] { panel.showProcessing(false); }, State::processing, "Tucking this line away…"},
        {"companion limit", [&] { panel.showProcessing(true); }, State::processing,
         "Recording limit reached · Processing…"},
        {"companion sent", [&] { panel.showInsertionSent(); }, State::sent, "Sent · This line is on its way."},
    };
    for (const Case& c : cases) {
        c.operation();
        EXPECT_EQ(content().state(), c.state) << c.name;
        EXPECT_EQ(content().text(), c.text) << c.name;
    }

    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    panel.show("K", true, look(Style::graphite));
    EXPECT_EQ(content().text(), "正在聆听… · 润色");
    panel.show("K", false, look(Style::hug));
    EXPECT_EQ(content().text(), "说吧，我接住了。");
    panel.showInsertionSent();
    EXPECT_EQ(content().text(), "已发送 · 你的话被好好抱住了。");
    panel.showRefinedSent("好的", true);
    EXPECT_EQ(content().text(), "已润色 · 好的");
}

// A dictation whose text did not arrive says why: held for the tray's "Copy Recent Result", or
// not kept because its field was a password field or its application did not answer.
TEST_F(OverlayPanelFixture, AnUndeliveredDictationSaysWhyInEitherLanguage)
{
    struct Row {
        const char* name;
        QString key;
        QString chinese;
    } rows[] = {
        { "recovery", "Input target changed · Copy result from tray", "输入目标已改变 · 请从托盘复制结果" },
        { "not-responding", "Application not responding · Text not kept", "应用未响应 · 文字未保留" },
        { "password", "Password field · Text not kept", "密码输入框 · 文字未保留" },
        { "not-taken", "Application did not take the text · Copy result from tray", "应用未接收文字 · 请从托盘复制结果" },
    };
    options.setReduceMotion(true);
    for (const Screenshots::Look& appearance : Screenshots::cardLooks()) {
        SCOPED_TRACE(appearance.name.toStdString());
        UserDefaults::standard().setString("interfaceLanguage", appearance.language);
        ScopedPalette palette(appearance.palette);
        const Style style = Style::fromRawValue(appearance.style).value();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            panel.show("K", false, look(style));
            scheduler.advance(1);
            panel.showError(row.key);
            scheduler.advance(0.5);
            EXPECT_EQ(content().state(), State::error);
            const QString shown = appearance.language == "en" ? row.key : row.chinese;
            EXPECT_EQ(content().text(), shown);
            EXPECT_GE(panel.pillWidth(), content().fittingWidth()) << "the whole text fits";
            Screenshots::save(panel, QStringLiteral("overlay-undelivered-%1-%2").arg(row.name, appearance.name));
        }
    }
}

TEST_F(OverlayPanelFixture, StatesWidenAVisiblePillButNeverShowAHiddenOne)
{
    panel.showError("Some message");
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(content().text(), "Some message");

    panel.show("K", false, look(Style::graphite));
    scheduler.advance(1);
    const QString longMessage = "The speech service did not answer in time, so nothing was typed this time";
    panel.showError(longMessage);
    const double wide = panel.pillWidth();
    EXPECT_EQ(wide, content().fittingWidth());
    EXPECT_EQ(panel.geometry().width(), int(wide));
    EXPECT_GT(wide, 240);
    // Other states never narrow it; a refined result may.
    panel.showRefining(false);
    EXPECT_EQ(panel.pillWidth(), wide);
    EXPECT_EQ(panel.geometry().width(), int(wide));
    panel.showRefinedSent("ok", false);
    scheduler.advance(0.2);
    EXPECT_EQ(panel.geometry().width(), 240);
}

TEST_F(OverlayPanelFixture, SentStatesDismissThemselvesUnlessANewPresentationBegan)
{
    // A style without a completion text hides at once, after the short fade.
    panel.show("K", false, look(Style::graphite));
    panel.showInsertionSent();
    EXPECT_TRUE(panel.isVisible());
    scheduler.advance(0.15);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(content().text(), "");
    EXPECT_FALSE(content().isPresented());

    // A companion style shows its completion text for 0.85 seconds.
    panel.show("K", false, look(Style::campfire));
    panel.showInsertionSent();
    scheduler.advance(0.8);
    EXPECT_TRUE(panel.isVisible());
    scheduler.advance(0.25);
    EXPECT_FALSE(panel.isVisible());

    // A refined result stays 2.2 seconds.
    panel.show("K", false, look(Style::graphite));
    panel.showRefinedSent("done", false);
    scheduler.advance(2.1);
    EXPECT_TRUE(panel.isVisible());
    scheduler.advance(0.3);
    EXPECT_FALSE(panel.isVisible());

    // A new show within those 2.2 seconds keeps the pill.
    panel.show("K", false, look(Style::graphite));
    panel.showRefinedSent("done", false);
    scheduler.advance(1);
    panel.show("K", false, look(Style::graphite));
    scheduler.advance(5);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(content().state(), State::listening);
}

TEST_F(OverlayPanelFixture, DismissFadesOutUnlessAShowArrivesDuringTheFade)
{
    panel.show("K", false, look(Style::graphite));
    panel.showReadyToInsert("kept text");
    panel.dismiss();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_FALSE(content().isPresented());
    scheduler.advance(0.07);
    panel.show("K", false, look(Style::graphite));
    panel.showReadyToInsert("kept text");
    scheduler.advance(1);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowOpacity(), 1.0);
    EXPECT_EQ(content().text(), "kept text");
    EXPECT_TRUE(content().isPresented());

    // Under reduced motion it goes away at once.
    options.setReduceMotion(true);
    panel.dismiss();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(content().text(), "");

    // Dismissing a hidden pill changes nothing else and schedules nothing.
    panel.dismiss();
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(OverlayPanelFixture, LiveTranscriptIsThrottledAndGrowsThePillInSteps)
{
    // Hidden, or not listening: dropped.
    panel.showTranscript("too early");
    EXPECT_NE(content().text(), "too early");
    panel.show("K", false, look(Style::graphite));
    panel.showProcessing(false);
    panel.showTranscript("not listening");
    scheduler.advance(1);
    EXPECT_EQ(content().text(), "Processing…");

    panel.show("K", false, look(Style::graphite));
    scheduler.advance(1);
    panel.showTranscript("hello");
    EXPECT_EQ(content().text(), "hello");
    panel.showTranscript("hello there");
    EXPECT_EQ(content().text(), "hello");
    scheduler.advance(0.33);
    EXPECT_EQ(content().text(), "hello there");

    QString transcript = "word";
    QList<double> widths;
    for (int i = 0; i < 60; ++i) {
        transcript += " word";
        panel.showTranscript(transcript);
        scheduler.advance(0.4);
        const double width = panel.pillWidth();
        if (widths.isEmpty() || widths.last() != width)
            widths.append(width);
        ASSERT_EQ(panel.geometry().width(), int(width));
        if (width < 800) {
            EXPECT_EQ(std::fmod(width - 240, 80), 0) << width;
            EXPECT_GE(width, content().fittingWidth() + 8);
        }
        EXPECT_EQ(content().truncatesHead(), width == 800);
    }
    EXPECT_EQ(widths.first(), 240);
    EXPECT_EQ(widths.last(), 800);
    EXPECT_GE(widths.size(), 6);
    EXPECT_TRUE(content().displayedText().endsWith("word word"));
    EXPECT_TRUE(content().displayedText().startsWith(QChar(0x2026)));

    // A new state cuts the tail again.
    panel.showProcessing(false);
    EXPECT_FALSE(content().truncatesHead());
}

TEST_F(OverlayPanelFixture, LevelsReachTheContentOnlyWhileVisible)
{
    panel.updateAudioLevel(1);
    EXPECT_EQ(waveform().level(), 0);
    panel.show("K", false, look(Style::graphite));
    panel.updateAudioLevel(1);
    EXPECT_DOUBLE_EQ(waveform().level(), 0.45);
    // A new show starts from silence.
    panel.show("K", false, look(Style::graphite));
    EXPECT_EQ(waveform().level(), 0);
}

TEST_F(OverlayPanelFixture, AppearancePreviewShowsASampleAtOnce)
{
    panel.showAppearancePreview(look(Style::graphite, Position::top));
    EXPECT_EQ(content().text(), "Your words, as you speak.");
    EXPECT_EQ(content().accessibleDescription(), "");
    EXPECT_NEAR(waveform().level(), 0.7 * (1 - std::pow(0.55, 8)), 1e-9);
    EXPECT_EQ(panel.geometry(), QRect(530, 82, 340, 38));
    scheduler.advance(1);
    EXPECT_EQ(panel.geometry(), QRect(530, 82, 340, 38));
}

TEST_F(OverlayPanelFixture, ADestroyedPanelIgnoresItsScheduledWork)
{
    auto owned = std::make_unique<OverlayPanel>(scheduler, options);
    owned->screenArea = [] { return std::optional<QRect>(workArea); };
    owned->show("K", false, look(Style::graphite));
    owned->showTranscript("a");
    owned->showTranscript("b");
    owned->showRefinedSent("done", false);
    owned->dismiss();
    owned.reset();
    scheduler.advance(5);
    SUCCEED();
}

TEST_F(OverlayPanelFixture, ScreenshotsOfEveryStateShowSurfaceIndicatorAndLabel)
{
    struct Case {
        const char* name;
        Style style;
        std::function<void()> operation;
        State state;
    };
    const std::vector<Case> cases = {
        {"listening", Style::graphite, [&] { panel.showTranscript("Hello from the pill"); }, State::listening},
        {"processing", Style::graphite, [&] { panel.showProcessing(false); }, State::processing},
        {"refining", Style::paper, [&] { panel.showRefining(true); }, State::refining},
        {"ready", Style::midnight, [&] { panel.showReadyToInsert("Ready text"); }, State::refined},
        {"sent", Style::hug, [&] { panel.showInsertionSent(); }, State::sent},
        {"refined sent", Style::daylight, [&] { panel.showRefinedSent("Polished words", true); }, State::refined},
        {"error", Style::paper, [&] { panel.showError("Microphone unavailable"); }, State::error},
        {"motif listening", Style::starlight, [&] { panel.updateAudioLevel(0.8); }, State::listening},
    };
    // Meters take their level at once, so the shots show them as they stand.
    options.setReduceMotion(true);
    for (const Case& c : cases) {
        const OverlayAppearance appearance = look(c.style, Position::bottom, Accent::blue);
        panel.show("K", false, appearance);
        scheduler.advance(1);
        panel.updateAudioLevel(1);
        c.operation();
        scheduler.advance(0.5);
        ASSERT_EQ(content().state(), c.state) << c.name;

        const QImage shot = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const qreal ratio = panel.devicePixelRatioF();
        EXPECT_EQ(shot.size(), (QSizeF(panel.pillWidth(), 38) * ratio).toSize()) << c.name;
        const int area = shot.width() * shot.height();
        // Mostly the style's shading...
        const QList<QColor> shading = c.style.surfaceColors();
        EXPECT_GT(pixelsBetween(shot, shading[0], shading[1], 12), area / 2) << c.name;
        // ...an indicator in the accent (or error) colour...
        EXPECT_GT(pixelsNear(shot, OverlayContentView::accentColor(appearance, c.state), 90), 5) << c.name;
        // ...and the label in the style's text colour.
        EXPECT_GT(pixelsNear(shot, c.style.textColor(), 60), 20) << c.name;
        // Transparent corners outside the rounded outline.
        EXPECT_LT(shot.pixelColor(0, 0).alpha(), 40) << c.name;
    }
}

namespace {

class ScriptedWindowEffects final : public WindowEffects {
public:
    bool isCompositing() override { return compositing; }
    void setBackgroundBlur(QWidget&, const QRegion& region) override { blur = region; }

    bool compositing = false;
    std::optional<QRegion> blur;
};

} // namespace

// Without a compositor the window is cut to the pill's outline; with one it keeps its translucent
// corners, gets a drop shadow around the pill and, for the glass styles, the desktop's blur.
TEST_F(OverlayPanelFixture, TheWindowFollowsWhatTheDesktopComposites)
{
    ScriptedWindowEffects effects;
    WindowEffects::installShared(&effects);
    options.setReduceMotion(true);

    panel.show("K", false, look(Style::tailwind));
    const QRect cut = panel.pillFrame();
    EXPECT_EQ(panel.geometry(), cut);
    EXPECT_EQ(panel.mask(), OverlayPanel::shape(Style::tailwind, cut.size()));
    EXPECT_FALSE(panel.mask().contains(QPoint(2, 19))) << "the notch on the left";
    EXPECT_FALSE(panel.mask().contains(QPoint(cut.width() - 2, 2))) << "beside the arrow's tip";
    EXPECT_TRUE(panel.mask().contains(QPoint(cut.width() / 2, 19)));

    effects.compositing = true;
    const int margin = OverlayPanel::shadowMargin;
    for (const Style style : {Style::frosted, Style::graphite}) {
        SCOPED_TRACE(style.rawValue().toStdString());
        panel.show("K", false, look(style));
        EXPECT_TRUE(panel.mask().isEmpty());
        const QRect pill = panel.pillFrame();
        EXPECT_EQ(pill, OverlayPanel::frame(workArea, Position::bottom, panel.pillWidth()).toRect());
        EXPECT_EQ(panel.geometry(), pill.adjusted(-margin, -margin, margin, margin));
        EXPECT_EQ(content().geometry(), QRect(QPoint(margin, margin), pill.size()));
        ASSERT_TRUE(effects.blur);
        EXPECT_EQ(*effects.blur, style.isGlass() ? OverlayPanel::shape(style, pill.size()).translated(margin, margin)
                                                 : QRegion());

        const QImage shot = panel.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        Screenshots::save(panel, "overlay-composited-" + style.rawValue());
        const qreal ratio = panel.devicePixelRatioF();
        const auto alphaAt = [&](double x, double y) { return shot.pixelColor(QPointF(x * ratio, y * ratio).toPoint()).alpha(); };
        EXPECT_GT(alphaAt(margin + pill.width() / 2.0, margin + pill.height() + 3), 20) << "shadow below the pill";
        EXPECT_EQ(alphaAt(1, 1), 0) << "nothing in the far corner";
        EXPECT_GT(alphaAt(margin + pill.width() / 2.0, margin + pill.height() / 2.0), 60) << "the pill itself";
    }
    WindowEffects::installShared(nullptr);
}
