#include "Features/SelectionAssistant/ActiveWindowScreenshot.h"

#include "Fakes/FakeDesktop.h"
#include "Platform/Log.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

#include <gtest/gtest.h>

namespace
{

using CaptureError = ActiveWindowScreenshot::CaptureError;
using Outcome = Result<ActiveWindowScreenshot, CaptureError>;

constexpr qint64 editorPid = 4242;
constexpr int editorField = 7;

Workspace::WindowInfo window(quint32 number, std::optional<qint64> pid, QSizeF size, int layer = 0,
    bool onScreen = true, std::optional<QString> bundle = QStringLiteral("kate"))
{
    Workspace::WindowInfo info;
    info.number = number;
    info.ownerPID = pid;
    info.ownerBundleIdentifier = pid ? bundle : std::nullopt;
    info.layer = layer;
    info.isOnScreen = onScreen;
    info.frame = QRectF(QPointF(10, 20), size);
    return info;
}

class ActiveWindowScreenshotTest : public ::testing::Test
{
protected:
    ActiveWindowScreenshotTest()
    {
        Log::setSink([this](Log::Level, const QString& line) { log.append(line); });
        desktop.accessibility.focusedElements[editorPid] = editorField;
        desktop.accessibility.secure[editorField] = false;
    }
    ~ActiveWindowScreenshotTest() override { Log::setSink(nullptr); }

    // Runs a capture of the editor and waits for its one completion.
    std::optional<Outcome> capture(std::optional<quint32> windowID, std::optional<CaptureError> focusError = {},
        std::optional<Workspace::RunningApplication> application = editor)
    {
        std::optional<Outcome> outcome;
        int calls = 0;
        ActiveWindowScreenshot::capture(application, windowID, focusError, [&](const Outcome& result) {
            ++calls;
            outcome = result;
        });
        EXPECT_EQ(calls, 0) << "the completion never runs before capture returns";
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        return outcome;
    }

    static inline const Workspace::RunningApplication editor { editorPid, QStringLiteral("kate"),
        QStringLiteral("Kate") };
    FakeDesktop desktop;
    QStringList log;
};

TEST(ActiveWindowScreenshotSize, LongerSideIs1600PixelsButAtMostTwiceTheWindow)
{
    const struct {
        QSizeF window;
        QSize image;
    } cases[] = {
        { { 800, 600 }, { 1600, 1200 } }, { { 3200, 1000 }, { 1600, 500 } }, { { 100, 80 }, { 200, 160 } },
        { { 1000, 3000 }, { 533, 1600 } }, { { 801, 1 }, { 1600, 1 } },
        { { 4000, 1 }, { 1600, 1 } }, // never below one pixel
    };
    for (const auto& c : cases)
        EXPECT_EQ(ActiveWindowScreenshot::imageSize(c.window), c.image) << c.window.width() << "x" << c.window.height();
}

TEST_F(ActiveWindowScreenshotTest, OnlyOnScreenOrdinaryWindowsOfAtLeast80By60AreCaptured)
{
    const struct {
        Workspace::WindowInfo window;
        bool captured;
    } cases[] = {
        { window(1, editorPid, { 80, 60 }), true },
        { window(1, editorPid, { 79, 60 }), false },
        { window(1, editorPid, { 80, 59 }), false },
        { window(1, editorPid, { 400, 300 }, 3), false },
        { window(1, editorPid, { 400, 300 }, 0, false), false },
        { window(1, std::nullopt, { 400, 300 }), false },
        { window(1, 99, { 400, 300 }), true }, // another process of the same application
        { window(1, 99, { 400, 300 }, 0, true, QStringLiteral("other")), false },
    };
    for (const auto& c : cases) {
        desktop.screenCapture.windows = QList { c.window };
        desktop.screenCapture.colours[1] = Qt::red;
        const auto outcome = capture(1);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->ok(), c.captured)
            << c.window.frame.width() << "x" << c.window.frame.height() << " layer " << c.window.layer;
        if (!c.captured) {
            EXPECT_EQ(outcome->error(), CaptureError::noWindow);
        }
    }
}

TEST_F(ActiveWindowScreenshotTest, CapturesAScaledJpegOfTheRequestedWindow)
{
    desktop.screenCapture.windows = QList { window(5, editorPid, { 640, 480 }), window(9, editorPid, { 800, 600 }) };
    desktop.screenCapture.colours = { { 5, QColor(0, 0, 255) }, { 9, QColor(255, 0, 0) } };
    const auto outcome = capture(9);
    ASSERT_TRUE(outcome && outcome->ok());
    const ActiveWindowScreenshot& shot = outcome->value();
    EXPECT_EQ(shot.applicationName, "Kate");
    EXPECT_EQ(shot.image.size(), QSize(1600, 1200));
    ASSERT_TRUE(shot.imageData.startsWith("\xFF\xD8\xFF"));
    QBuffer buffer;
    buffer.setData(shot.imageData);
    const QImage decoded = QImageReader(&buffer, "jpeg").read();
    EXPECT_EQ(decoded.size(), QSize(1600, 1200));
    EXPECT_GT(QColor(decoded.pixel(800, 600)).red(), 230);
    EXPECT_EQ(desktop.screenCapture.captured, QList<quint32> { 9 });
    EXPECT_TRUE(log.filter("screenshot captured app=Kate window=9 size=1600x1200 bytes=").size() == 1)
        << log.join('\n').toStdString();
    EXPECT_FALSE(shot.blankParts);

    // A picture with parts the desktop could not show says so to the card.
    desktop.screenCapture.partlyBlank = { 9 };
    const auto partly = capture(9);
    ASSERT_TRUE(partly && partly->ok());
    EXPECT_TRUE(partly->value().blankParts);
}

TEST_F(ActiveWindowScreenshotTest, AMissingWindowFallsBackToTheApplicationsOwnProcessFirst)
{
    // The requested window 3 is gone; 4 belongs to another process of the same application.
    desktop.screenCapture.windows
        = QList { window(4, 77, { 400, 300 }), window(6, editorPid, { 400, 300 }), window(8, editorPid, { 400, 300 }) };
    desktop.screenCapture.colours = { { 4, Qt::red }, { 6, Qt::green }, { 8, Qt::blue } };
    const auto outcome = capture(3);
    ASSERT_TRUE(outcome && outcome->ok());
    EXPECT_EQ(desktop.screenCapture.captured, QList<quint32> { 6 });
    EXPECT_EQ(log.filter("[SelectionAssistant] using fallback window=6 for requested=3 app=kate").size(), 1)
        << log.join('\n').toStdString();
}

TEST_F(ActiveWindowScreenshotTest, FailuresKnownBeforehandArriveLaterAsTheirError)
{
    desktop.screenCapture.windows = QList { window(1, editorPid, { 400, 300 }) };
    desktop.screenCapture.colours[1] = Qt::red;
    const Workspace::RunningApplication self { QCoreApplication::applicationPid(), QStringLiteral("tolvane"),
        QStringLiteral("Tolvane") };
    const struct {
        const char* name;
        std::optional<Workspace::RunningApplication> application;
        std::optional<quint32> windowID;
        std::optional<CaptureError> focusError;
        CaptureError expected;
    } cases[] = {
        { "no application", std::nullopt, 1, std::nullopt, CaptureError::noWindow },
        { "no window", editor, std::nullopt, std::nullopt, CaptureError::noWindow },
        { "this process", self, 1, std::nullopt, CaptureError::noWindow },
        { "password field", editor, 1, CaptureError::secureField, CaptureError::secureField },
    };
    for (const auto& c : cases) {
        const auto outcome = capture(c.windowID, c.focusError, c.application);
        ASSERT_TRUE(outcome && !outcome->ok()) << c.name;
        EXPECT_EQ(outcome->error(), c.expected) << c.name;
    }
    EXPECT_TRUE(desktop.screenCapture.captured.isEmpty());
}

TEST_F(ActiveWindowScreenshotTest, AnUnreadableDesktopOrWindowEndsInCaptureFailed)
{
    desktop.screenCapture.windows = std::nullopt;
    auto outcome = capture(1);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error(), CaptureError::captureFailed);

    // The window went away between the list and the read.
    desktop.screenCapture.windows = QList { window(1, editorPid, { 400, 300 }) };
    desktop.screenCapture.colours.clear();
    outcome = capture(1);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(outcome->error(), CaptureError::captureFailed);
}

TEST_F(ActiveWindowScreenshotTest, NoCandidateLogsEveryWindowWithoutItsTitle)
{
    desktop.screenCapture.windows = QList { window(2, editorPid, { 40, 30 }), window(3, std::nullopt, { 500, 500 }) };
    const auto outcome = capture(2);
    ASSERT_TRUE(outcome && !outcome->ok());
    EXPECT_EQ(log.filter("[SelectionAssistant] no capturable window for app=kate pid=4242 requested=2; "
                         "visible=2:kate:4242,3:unknown:-1")
                  .size(),
        1)
        << log.join('\n').toStdString();
}

TEST_F(ActiveWindowScreenshotTest, TheFrontmostWindowIsTheFirstVisibleOrdinaryOneOfTheProcess)
{
    auto transparent = window(2, editorPid, { 400, 300 });
    transparent.alpha = 0;
    auto opaque = window(4, editorPid, { 400, 300 });
    opaque.alpha = 1;
    desktop.workspace.windows = { window(1, 99, { 400, 300 }), window(5, editorPid, { 400, 300 }, 3),
        window(6, editorPid, { 400, 300 }, 0, false), transparent, opaque, window(7, editorPid, { 400, 300 }) };
    EXPECT_EQ(ActiveWindowScreenshot::frontmostWindowID(editor), 4u);

    desktop.workspace.windows[4].alpha.reset(); // no alpha at all is accepted
    desktop.workspace.windows[3].alpha.reset();
    EXPECT_EQ(ActiveWindowScreenshot::frontmostWindowID(editor), 2u);
    EXPECT_EQ(ActiveWindowScreenshot::frontmostWindowID(std::nullopt), std::nullopt);
    desktop.workspace.windows.clear();
    EXPECT_EQ(ActiveWindowScreenshot::frontmostWindowID(editor), std::nullopt);
}

TEST_F(ActiveWindowScreenshotTest, APasswordFieldOrMissingAccessRefusesTheScreenshot)
{
    EXPECT_EQ(ActiveWindowScreenshot::focusedFieldError(editor), std::nullopt);
    desktop.accessibility.secure[editorField] = true;
    EXPECT_EQ(ActiveWindowScreenshot::focusedFieldError(editor), CaptureError::secureField);
    desktop.accessibility.trusted = false;
    EXPECT_EQ(ActiveWindowScreenshot::focusedFieldError(editor), CaptureError::accessibilityPermission);

    desktop.accessibility.trusted = true;
    desktop.accessibility.focusedElements.clear();
    EXPECT_EQ(ActiveWindowScreenshot::focusedFieldError(editor), std::nullopt) << "an unreadable focus goes on";
    EXPECT_EQ(log.filter("[SelectionAssistant] focused element unavailable app=kate axError=0 secureInput=0; "
                         "continuing")
                  .size(),
        1);
}

} // namespace
