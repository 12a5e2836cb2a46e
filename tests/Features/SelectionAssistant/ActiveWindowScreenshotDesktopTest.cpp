#include "Features/SelectionAssistant/ActiveWindowScreenshot.h"
#include "Features/SelectionAssistant/SelectedTextContext.h"
#include "Support/DesktopTools.h"
#include "Support/PasteTargetProcess.h"
#include "Support/ToolkitAccessibility.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace
{

bool near(QRgb pixel, QColor expected)
{
    const QColor seen(pixel);
    // JPEG at quality 72 moves flat colours a little.
    return std::abs(seen.red() - expected.red()) < 40 && std::abs(seen.green() - expected.green()) < 40
        && std::abs(seen.blue() - expected.blue()) < 40;
}

} // namespace

TEST(ActiveWindowScreenshotDesktop, CapturesTheFocusedWindowAndReadsItsSelectionOrPasswordField)
{
    ToolkitAccessibility accessibility;
    PasteTarget helper(PasteTarget::Accessible::yes, { "--colours" });
    ASSERT_TRUE(helper.waitFor("ready")) << helper.seen.join('\n').toStdString();

    std::optional<Workspace::RunningApplication> application;
    ASSERT_TRUE(waitUntil([&] {
        application = Workspace::shared().frontmostApplication();
        return application && application->pid == helper.pid();
    }));
    // The focused field is known to accessibility once the helper has registered there.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto target = TextInjector::Target::capture();
            return target && target->pid == helper.pid();
        },
        20000));
    EXPECT_EQ(ActiveWindowScreenshot::focusedFieldError(*application), std::nullopt);

    const std::optional<quint32> window = ActiveWindowScreenshot::frontmostWindowID(application);
    ASSERT_TRUE(window);
    std::optional<Result<ActiveWindowScreenshot, ActiveWindowScreenshot::CaptureError>> outcome;
    ActiveWindowScreenshot::capture(application, window, std::nullopt, [&](const auto& result) { outcome = result; });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->ok()) << ActiveWindowScreenshot::message(outcome->error()).toStdString();
    const ActiveWindowScreenshot& shot = outcome->value();
    ASSERT_TRUE(shot.imageData.startsWith("\xFF\xD8\xFF"));
    QBuffer buffer;
    buffer.setData(shot.imageData);
    const QImage decoded = QImageReader(&buffer, "jpeg").read();
    // 480 x 360 points, under 800 on its longer side: twice its size.
    ASSERT_EQ(decoded.size(), QSize(960, 720));
    EXPECT_TRUE(near(decoded.pixel(240, 120), QColor(255, 0, 0)));
    EXPECT_TRUE(near(decoded.pixel(720, 120), QColor(0, 255, 0)));
    EXPECT_TRUE(near(decoded.pixel(240, 360), QColor(0, 0, 255)));
    EXPECT_TRUE(near(decoded.pixel(720, 360), QColor(255, 255, 0)));

    helper.send("select-all");
    ASSERT_TRUE(helper.waitFor("selected"));
    std::optional<SelectedTextContext> selection;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto captured = SelectedTextContext::capture();
            if (captured.ok())
                selection = captured.value();
            return selection.has_value();
        },
        10000));
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->text, "Hello world");
    ASSERT_TRUE(selection->selectionRect);
    EXPECT_GT(selection->selectionRect->width(), 0);
    EXPECT_GT(selection->selectionRect->height(), 0);

    helper.send("focus-password");
    ASSERT_TRUE(helper.waitFor("focused-password"));
    EXPECT_TRUE(waitUntil(
        [&] {
            return ActiveWindowScreenshot::focusedFieldError(*application)
                == ActiveWindowScreenshot::CaptureError::secureField;
        },
        10000));
    EXPECT_EQ(SelectedTextContext::capture().error(), SelectedTextContext::CaptureError::unavailable);
}
