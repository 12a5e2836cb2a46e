#include "Features/TextInsertion/TextInjector.h"

#include "Features/TextInsertion/PasteboardLoan.h"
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

// Starts an injection; its outcome lands in the returned slot.
std::shared_ptr<std::optional<TextInjecting::Outcome>> startInjection(
    TextInjector& injector, const QString& text, const std::optional<TextInjector::Target>& target)
{
    auto outcome = std::make_shared<std::optional<TextInjecting::Outcome>>();
    injector.inject(text, target, std::nullopt, [] { return true; },
        [outcome](TextInjecting::Outcome done) { *outcome = done; });
    return outcome;
}

// The outcome, once known: the target may take its time up to the loan's deadline.
std::optional<TextInjecting::Outcome> outcomeOf(const std::shared_ptr<std::optional<TextInjecting::Outcome>>& outcome)
{
    waitUntil([&] { return outcome->has_value(); }, 30000);
    return *outcome;
}

bool injectAndWait(TextInjector& injector, const QString& text, const std::optional<TextInjector::Target>& target)
{
    return outcomeOf(startInjection(injector, text, target)) == TextInjecting::Outcome::pasted;
}

// Whether this process serves the user's contents again, as the helpers put them there.
bool clipboardIsTheUsers()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard->ownsClipboard() && clipboard->mimeData()
        && clipboard->mimeData()->text() == QString("before ✓ clipboard");
}

// A field in a program that is busy for a while when the paste key arrives, with the user's own
// contents on the clipboard.
struct BusyTarget {
    BusyTarget(const QString& program, int busyMs)
        : helper(program == "paste_target" ? PasteTarget() : PasteTarget(program, {}))
    {
        ready = helper.waitFor("ready", 60000).has_value();
        helper.send("set-clipboard");
        ready = ready && helper.waitFor("clipboard-set").has_value();
        catchUpWithServerTime();
        target = ready ? captureField(helper.pid()) : std::nullopt;
        helper.send(QStringLiteral("stall-on-paste:%1").arg(busyMs));
        ready = ready && target && helper.waitFor("stall-armed").has_value();
    }

    PasteTarget helper;
    std::optional<TextInjector::Target> target;
    bool ready = false;
};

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
    // Under the Cyrillic layout the field would have seen Control with a Cyrillic letter, no paste.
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

// A program busy when the paste key arrives asks for the clipboard well after the keystroke; it still
// gets the text, once, and the user's contents come back right after it took it, also when a
// clipboard manager fetched the text the moment it appeared.
TEST(TextInjectorDesktop, AProgramBusyWhenThePasteKeyArrivesGetsTheTextOnceAndThenTheClipboardComesBack)
{
    struct Row {
        const char* program;
        bool clipboardManager;
    } rows[] = { { "gtk_target", false }, { "gtk_target", true }, { "paste_target", true } };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.program) + (row.clipboardManager ? " with a clipboard manager" : ""));
        ToolkitAccessibility accessibility;
        std::unique_ptr<PasteTarget> manager;
        if (row.clipboardManager) {
            manager = std::make_unique<PasteTarget>("clipboard_manager", QStringList());
            ASSERT_TRUE(manager->waitFor("ready"));
        }
        BusyTarget busy(row.program, 1500);
        ASSERT_TRUE(busy.ready) << busy.helper.seen.join('\n').toStdString();

        const QString text = QStringLiteral("late but whole ✓ %1").arg(row.program);
        TextInjector injector;
        const auto outcome = startInjection(injector, text, busy.target);
        if (manager) {
            // The manager takes the text at once, while the target is still busy: that is no delivery.
            ASSERT_TRUE(manager->waitFor("fetched:" + text, 10000)) << manager->seen.join('\n').toStdString();
            EXPECT_FALSE(outcome->has_value());
            EXPECT_FALSE(clipboardIsTheUsers()) << "given back before the target asked";
        }
        EXPECT_EQ(outcomeOf(outcome), TextInjecting::Outcome::pasted);
        EXPECT_EQ(busy.helper.waitFor("text:", 10000), text) << busy.helper.seen.join('\n').toStdString();
        EXPECT_TRUE(waitUntil(clipboardIsTheUsers, 5000));
        busy.helper.send("dump-clipboard");
        EXPECT_EQ(busy.helper.waitFor("clipboard-text:"), QString("before ✓ clipboard"));
        EXPECT_FALSE(busy.helper.waitFor("text:", 1000)) << "pasted once: " << busy.helper.seen.join('\n').toStdString();
    }
}

// Two pastes 0.2 s apart into a program busy at the first: the second waits its turn, both arrive
// once and in order, and the user's contents are what the clipboard ends with. The program takes
// no part in accessibility, so its window answers for it while it is busy and the second paste's
// focus check passes.
TEST(TextInjectorDesktop, BackToBackPastesIntoABusyProgramBothArriveAndTheUsersClipboardComesBack)
{
    ToolkitAccessibility accessibility;
    PasteTarget helper(PasteTarget::Accessible::no);
    ASSERT_TRUE(helper.waitFor("ready", 60000));
    helper.send("set-clipboard");
    ASSERT_TRUE(helper.waitFor("clipboard-set"));
    catchUpWithServerTime();
    const auto target = captureField(helper.pid());
    ASSERT_TRUE(target);
    helper.send("stall-on-paste:1500");
    ASSERT_TRUE(helper.waitFor("stall-armed"));

    TextInjector first;
    TextInjector second;
    const auto one = startInjection(first, "one ", target);
    waitUntil([] { return false; }, 200);
    const auto two = startInjection(second, "two", target);
    EXPECT_EQ(outcomeOf(one), TextInjecting::Outcome::pasted);
    EXPECT_EQ(outcomeOf(two), TextInjecting::Outcome::pasted);
    EXPECT_TRUE(helper.waitFor("text:one two", 10000)) << helper.seen.join('\n').toStdString();
    EXPECT_TRUE(waitUntil(clipboardIsTheUsers, 5000));
    helper.send("dump-clipboard");
    EXPECT_EQ(helper.waitFor("clipboard-text:"), QString("before ✓ clipboard"));
    EXPECT_EQ(helper.waitFor("clipboard-image:"), QString("8x6:#c81e28"));
    EXPECT_EQ(helper.fieldText(), QString("one two"));
}

// A program still busy when the loan's deadline passes: the user's contents come back and the paste
// counts as not taken; when the program gets to the paste key at last, it gets the text (the keystroke
// was for it), never the user's earlier contents, also when its toolkit stamps the request with an
// event later than the give-back (a Qt program busy before the key arrived) or a clipboard manager
// fetched them at once. The user's own Ctrl+V there afterwards pastes the user's contents, as always.
TEST(TextInjectorDesktop, AProgramThatAsksAfterTheDeadlineGetsTheTextNeverTheUsersContents)
{
    const int busyMs = int(PasteboardLoan::fetchDeadline * 1000) + 2000;
    struct Row {
        const char* program;
        // Busy before the key arrives, handling everything queued meanwhile in one go, rather than
        // busy handling the key.
        bool busyBefore;
        bool clipboardManager;
    } rows[] = {
        { "gtk_target", false, false },
        { "gtk_target", false, true },
        { "paste_target", false, false },
        { "paste_target", true, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.program) + (row.busyBefore ? " busy before the key" : "")
            + (row.clipboardManager ? " with a clipboard manager" : ""));
        ToolkitAccessibility accessibility;
        std::unique_ptr<PasteTarget> manager;
        if (row.clipboardManager) {
            manager = std::make_unique<PasteTarget>("clipboard_manager", QStringList());
            ASSERT_TRUE(manager->waitFor("ready"));
        }
        // A program busy on its main thread answers no accessibility question: it takes no part in
        // accessibility, and its window answers for it.
        PasteTarget helper = QString(row.program) == "gtk_target" ? PasteTarget("gtk_target", {})
            : row.busyBefore                                      ? PasteTarget(PasteTarget::Accessible::no)
                                                                  : PasteTarget();
        ASSERT_TRUE(helper.waitFor("ready", 60000)) << helper.seen.join('\n').toStdString();
        if (row.busyBefore) {
            // Copied elsewhere: a busy program cannot hand over what it copied itself, and there
            // would be nothing to give back.
            QGuiApplication::clipboard()->setText("before ✓ clipboard");
        } else {
            helper.send("set-clipboard");
            ASSERT_TRUE(helper.waitFor("clipboard-set"));
            catchUpWithServerTime();
        }
        // What the manager fetched of the user's copy; it must fetch those contents again once
        // they come back.
        if (manager) {
            ASSERT_TRUE(manager->waitFor("fetched:before ✓ clipboard"));
        }
        const auto target = captureField(helper.pid());
        ASSERT_TRUE(target);
        if (row.busyBefore) {
            // Longer: the focus checks before the keystroke wait for the busy program's answer first.
            helper.send(QStringLiteral("stall %1").arg(busyMs + 8000));
            ASSERT_TRUE(helper.waitFor("stalling"));
        } else {
            helper.send(QStringLiteral("stall-on-paste:%1").arg(busyMs));
            ASSERT_TRUE(helper.waitFor("stall-armed"));
        }

        const QString text = QStringLiteral("asked late ✓ %1").arg(row.program);
        TextInjector injector;
        const auto outcome = startInjection(injector, text, target);
        EXPECT_EQ(outcomeOf(outcome), TextInjecting::Outcome::notTaken);
        EXPECT_TRUE(clipboardIsTheUsers());
        if (manager) {
            EXPECT_TRUE(manager->waitFor("fetched:before ✓ clipboard", 10000))
                << manager->seen.join('\n').toStdString();
        }

        // Awake at last, it pastes what the keystroke was for.
        EXPECT_EQ(helper.waitFor("text:", 30000), text) << helper.seen.join('\n').toStdString();
        EXPECT_FALSE(helper.seen.join('\n').contains("before ✓ clipboard")) << helper.seen.join('\n').toStdString();
        EXPECT_TRUE(clipboardIsTheUsers());

        // Then the user pastes there: the user's own contents.
        waitUntil([] { return false; }, 500);
        sendKeys({ "down:Control_L", "down:v", "up:v", "up:Control_L" });
        EXPECT_EQ(helper.waitFor("text:", 20000), text + "before ✓ clipboard") << helper.seen.join('\n').toStdString();
        EXPECT_FALSE(helper.waitFor("text:", 1000)) << "pasted once each: " << helper.seen.join('\n').toStdString();
    }
}
