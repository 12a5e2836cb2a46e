#include "Features/Panel/PanelSizing.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

const QRectF wide(0, 0, 1440, 900);

} // namespace

TEST(PanelSizing, OpeningFrameForWhatIsStored)
{
    const struct {
        const char* name;
        std::optional<QString> stored;
        QRectF visible;
        QRectF frame;
    } cases[] = {
        // 80 % of the area, centred, touching the top.
        {"nothing saved", std::nullopt, wide,
         QRectF(76.01242248006054, 95.0155281000757, 1287.975155039879, 804.9844718999243)},
        {"a saved size", "{800, 500}", wide, QRectF(320, 400, 800, 500)},
        {"fractions", "{800.5, 500.25}", wide, QRectF(319.75, 399.75, 800.5, 500.25)},
        {"below the minimum", "{300, 200}", wide,
         QRectF(76.01242248006054, 95.0155281000757, 1287.975155039879, 804.9844718999243)},
        {"one side below", "{639, 900}", wide,
         QRectF(76.01242248006054, 95.0155281000757, 1287.975155039879, 804.9844718999243)},
        {"negative", "{-800, -500}", wide,
         QRectF(76.01242248006054, 95.0155281000757, 1287.975155039879, 804.9844718999243)},
        {"malformed", "{300, x}", wide,
         QRectF(76.01242248006054, 95.0155281000757, 1287.975155039879, 804.9844718999243)},
        {"not a size", "wide", wide,
         QRectF(76.01242248006054, 95.0155281000757, 1287.975155039879, 804.9844718999243)},
        {"larger than the screen", "{3000, 2000}", wide, QRectF(0, 0, 1440, 900)},
        {"huge", "{1e300, 1e300}", wide, QRectF(0, 0, 1440, 900)},
        {"not finite", "{1e999, 600}", wide,
         QRectF(76.01242248006054, 95.0155281000757, 1287.975155039879, 804.9844718999243)},
        // A second screen to the right, raised by a menu bar.
        {"another screen", "{800, 500}", QRectF(1440, 0, 1920, 1055), QRectF(1440 + 560, 555, 800, 500)},
        {"screen smaller than the minimum", std::nullopt, QRectF(0, 0, 600, 380), QRectF(0, 0, 600, 380)},
    };
    for (const auto& c : cases) {
        UserDefaults defaults;
        if (c.stored)
            defaults.setString(PanelSizing::chatPanelKey, *c.stored);
        const PanelSizing sizing = PanelSizing::chatPanel(defaults);
        const QRectF frame = PanelSizing::frame(sizing.openingSize(), sizing.minimumSize(), c.visible);
        EXPECT_DOUBLE_EQ(frame.x(), c.frame.x()) << c.name;
        EXPECT_DOUBLE_EQ(frame.y(), c.frame.y()) << c.name;
        EXPECT_DOUBLE_EQ(frame.width(), c.frame.width()) << c.name;
        EXPECT_DOUBLE_EQ(frame.height(), c.frame.height()) << c.name;
    }
}

TEST(PanelSizing, TheFourPanelsAndTheirDefaults)
{
    UserDefaults defaults;
    const struct {
        PanelSizing sizing;
        QString key;
        QSizeF minimum;
        std::optional<QSizeF> defaultSize;
    } panels[] = {
        {PanelSizing::chatPanel(defaults), "chatPanelSize", QSizeF(640, 400), std::nullopt},
        {PanelSizing::agentWorkbench(defaults), "agentWorkbenchPanelSize", QSizeF(720, 500), std::nullopt},
        {PanelSizing::selectionAssistant(defaults), "selectionAssistantPanelSize.v2", QSizeF(480, 142), QSizeF(560, 420)},
        {PanelSizing::voiceAssistant(defaults), "voiceAssistantPanelSize", QSizeF(420, 240), QSizeF(560, 360)},
    };
    for (const auto& panel : panels) {
        EXPECT_EQ(panel.sizing.preferenceKey(), panel.key);
        EXPECT_EQ(panel.sizing.minimumSize(), panel.minimum) << panel.key.toStdString();
        EXPECT_EQ(panel.sizing.defaultSize(), panel.defaultSize) << panel.key.toStdString();
        EXPECT_EQ(panel.sizing.openingSize(), panel.defaultSize) << panel.key.toStdString();
    }
    // The minimum wins over the wanted size, the area over the minimum.
    EXPECT_EQ(PanelSizing::frame(QSizeF(100, 100), QSizeF(720, 500), QRectF(0, 0, 600, 500)), QRectF(0, 0, 600, 500));
    EXPECT_EQ(PanelSizing::frame(QSizeF(100, 100), QSizeF(480, 142), QRectF(0, 0, 1000, 800)),
              QRectF(260, 658, 480, 142));
}

TEST(PanelSizing, RememberWritesOnlyANewAcceptableSize)
{
    UserDefaults defaults;
    PanelSizing sizing = PanelSizing::chatPanel(defaults);
    EXPECT_FALSE(defaults.contains(PanelSizing::chatPanelKey)) << "reading writes nothing";

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const QSizeF rejected : {QSizeF(639, 900), QSizeF(900, 399), QSizeF(nan, 500), QSizeF(800, infinity)}) {
        sizing.remember(rejected);
        EXPECT_FALSE(sizing.savedSize());
    }
    EXPECT_FALSE(defaults.contains(PanelSizing::chatPanelKey));

    sizing.remember(QSizeF(800.5, 400));
    EXPECT_EQ(sizing.savedSize(), QSizeF(800.5, 400));
    EXPECT_EQ(defaults.string(PanelSizing::chatPanelKey), "{800.5, 400}");

    // The same size again writes nothing: a value changed behind its back stays.
    defaults.setString(PanelSizing::chatPanelKey, "changed elsewhere");
    sizing.remember(QSizeF(800.5, 400));
    EXPECT_EQ(defaults.string(PanelSizing::chatPanelKey), "changed elsewhere");

    sizing.remember(QSizeF(640, 401));
    EXPECT_EQ(defaults.string(PanelSizing::chatPanelKey), "{640, 401}");
    EXPECT_EQ(PanelSizing::chatPanel(defaults).savedSize(), QSizeF(640, 401)) << "read back on the next opening";
}

TEST(PanelSizing, SizeTextsAndScreenCoordinates)
{
    EXPECT_EQ(PanelSizing::sizeString(QSizeF(640, 400)), "{640, 400}");
    EXPECT_EQ(PanelSizing::sizeFromString("{640, 400}"), QSizeF(640, 400));
    EXPECT_EQ(PanelSizing::sizeFromString(" {1e3,2.5} "), QSizeF(1000, 2.5));
    for (const char* unreadable : {"", "{640}", "{640, 400", "640, 400", "{a, b}", "{640, 400, 1}"})
        EXPECT_EQ(PanelSizing::sizeFromString(unreadable), QSizeF(0, 0)) << unreadable;

    const QRectF frame(10, 20, 300, 200);
    EXPECT_EQ(PanelSizing::screenGeometry(PanelSizing::screenGeometry(frame)), frame);
    // The area under the pointer is a screen's usable area (offscreen: one screen).
    const QRectF visible = PanelSizing::visibleFrame();
    EXPECT_GT(visible.width(), 0);
    EXPECT_GT(visible.height(), 0);
}
