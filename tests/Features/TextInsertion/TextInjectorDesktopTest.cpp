#include "Features/TextInsertion/TextInjector.h"
#include "Platform/InputSources.h"
#include "Support/DesktopTools.h"
#include "Support/PasteTargetProcess.h"
#include "Support/ToolkitAccessibility.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>

#include <gtest/gtest.h>

using namespace DesktopTools;

namespace {

// Waits until the helper's text field is the focused control of the frontmost application, as
// accessibility sees it (registration on the accessibility bus takes a moment).
std::optional<TextInjector::Target> captureField(qint64 pid)
{
    std::optional<TextInjector::Target> target;
    waitUntil([&] {
        target = TextInjector::Target::capture();
        return target && target->pid == pid;
    }, 20000);
    return target && target->pid == pid ? target : std::nullopt;
}

bool injectAndWait(TextInjector& injector, const QString& text, const std::optional<TextInjector::Target>& target)
{
    std::optional<bool> result;
    injector.inject(text, target, std::nullopt, [] { return true; }, [&](bool pasted) { result = pasted; });
    waitUntil([&] { return result.has_value(); }, 10000);
    return result.value_or(false);
}

} // namespace

TEST(TextInjectorDesktop, PastesIntoTheFocusedFieldAndGivesTheClipboardBack)
{
    ToolkitAccessibility accessibility;
    PasteTarget helper;
    ASSERT_TRUE(helper.waitFor("ready")) << helper.seen.join('\n').toStdString();
    helper.send("set-clipboard");
    ASSERT_TRUE(helper.waitFor("clipboard-set"));

    const auto target = captureField(helper.pid());
    ASSERT_TRUE(target) << "the helper's field never became the captured target";
    EXPECT_TRUE(target->applicationBundleID && !target->applicationBundleID->isEmpty());
    EXPECT_TRUE(target->matchesCurrentFocus());

    const QString text = QStringLiteral("Grüße, 你好 world");
    TextInjector injector;
    ASSERT_TRUE(injectAndWait(injector, text, target));
    EXPECT_EQ(helper.waitFor("text:" + text, 10000), QString()) << helper.seen.join('\n').toStdString();

    // The restored contents now live in this process, which keeps serving them. The restore is due
    // half a second after the keystroke; on a busy machine its timer may fire later.
    QClipboard* clipboard = QGuiApplication::clipboard();
    EXPECT_TRUE(waitUntil(
        [&] {
            return clipboard->ownsClipboard() && clipboard->mimeData()
                && clipboard->mimeData()->text() == QString("before ✓ clipboard");
        },
        5000))
        << (clipboard->mimeData() ? clipboard->mimeData()->text().toStdString() : std::string());
    helper.send("dump-clipboard");
    EXPECT_EQ(helper.waitFor("clipboard-text:"), QString("before ✓ clipboard"));
    EXPECT_EQ(helper.waitFor("clipboard-image:"), QString("8x6:#c81e28"));

    // The selection of the field, as the selection assistant reads it.
    helper.send("select-all");
    ASSERT_TRUE(helper.waitFor("selected"));
    EXPECT_TRUE(waitUntil([&] { return target->selectedText() == text; }, 5000)) << "selection never seen";
    const auto rect = target->selectionScreenRect();
    ASSERT_TRUE(rect);
    EXPECT_GT(rect->width(), 0);
    EXPECT_GT(rect->height(), 0);
    EXPECT_GT(rect->y(), 0) << "flipped into bottom-left coordinates of a 800-high screen";
    EXPECT_LT(rect->bottom(), 800);
}

TEST(TextInjectorDesktop, APasswordFieldIsNeverATarget)
{
    ToolkitAccessibility accessibility;
    PasteTarget helper;
    ASSERT_TRUE(helper.waitFor("ready"));
    const auto field = captureField(helper.pid());
    ASSERT_TRUE(field);

    helper.send("focus-password");
    ASSERT_TRUE(helper.waitFor("focused-password"));
    // Only once accessibility reports the password field itself does the absence of a target mean
    // anything.
    ASSERT_TRUE(waitUntil([&] {
        const auto focused = Accessibility::shared().focusedElement(helper.pid());
        return focused && Accessibility::shared().isSecureTextField(*focused) == true;
    }, 10000));
    EXPECT_FALSE(TextInjector::Target::capture());
    EXPECT_FALSE(field->matchesCurrentFocus());

    TextInjector injector;
    EXPECT_FALSE(injectAndWait(injector, "secret", field));

    helper.send("focus-field");
    ASSERT_TRUE(helper.waitFor("focused-field"));
    EXPECT_TRUE(waitUntil([&] { return field->matchesCurrentFocus(); }, 10000));
}

TEST(TextInjectorDesktop, PastesUnderALatinLayoutAndPutsTheCyrillicOneBack)
{
    ASSERT_TRUE(run("setxkbmap", { "-layout", "ru,us" }));
    struct Restore {
        ~Restore() { run("setxkbmap", { "-layout", "us" }); }
    } restore;
    InputSources& sources = InputSources::shared();
    const QList<InputSources::Source> enabled = sources.enabled();
    ASSERT_EQ(enabled.size(), 2);
    EXPECT_EQ(enabled[0].identifier, "ru");
    EXPECT_FALSE(enabled[0].isASCIICapable);
    EXPECT_EQ(enabled[1].identifier, "us");
    EXPECT_TRUE(enabled[1].isASCIICapable);
    ASSERT_TRUE(sources.select(enabled[0]));

    ToolkitAccessibility accessibility;
    PasteTarget helper;
    ASSERT_TRUE(helper.waitFor("ready"));
    const auto target = captureField(helper.pid());
    ASSERT_TRUE(target);
    ASSERT_EQ(sources.current(), enabled[0]);

    TextInjector injector;
    ASSERT_TRUE(injectAndWait(injector, "hello", target));
    EXPECT_EQ(sources.current(), enabled[1]) << "the paste is sent under the Latin layout";
    EXPECT_EQ(helper.waitFor("text:hello", 10000), QString()) << helper.seen.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return sources.current() == enabled[0]; }, 5000));
}

TEST(TextInjectorDesktop, ModifiersStillHeldAreLetGoBeforeThePaste)
{
    ToolkitAccessibility accessibility;
    PasteTarget helper;
    ASSERT_TRUE(helper.waitFor("ready"));
    const auto target = captureField(helper.pid());
    ASSERT_TRUE(target);

    // The user still holds the trigger key; the field would see Control+Alt+V and not paste.
    ASSERT_TRUE(run("xdotool", { "keydown", "Alt_R" }));
    TextInjector injector;
    const bool pasted = injectAndWait(injector, "held", target);
    run("xdotool", { "keyup", "Alt_R", "Alt_L" });
    ASSERT_TRUE(pasted);
    EXPECT_EQ(helper.waitFor("text:held", 10000), QString()) << helper.seen.join('\n').toStdString();
}

TEST(TextInjectorDesktop, AProgramWithoutAccessibilityIsReachedThroughItsFocusedWindow)
{
    ToolkitAccessibility accessibility;
    PasteTarget helper(PasteTarget::Accessible::no);
    ASSERT_TRUE(helper.waitFor("ready"));
    const auto target = captureField(helper.pid());
    ASSERT_TRUE(target);
    EXPECT_TRUE(target->matchesCurrentFocus());
    EXPECT_FALSE(target->selectedText()) << "nothing is known about the window's text";

    TextInjector injector;
    ASSERT_TRUE(injectAndWait(injector, "through the window", target));
    EXPECT_EQ(helper.waitFor("text:through the window", 10000), QString()) << helper.seen.join('\n').toStdString();
}
