#include "Features/TextInsertion/TextInjector.h"

#include "Fakes/FakeDesktop.h"
#include "Fakes/ManualScheduler.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 editorPid = 4242;
constexpr int field = 7;

// An image with a file reference: two items with several types each.
QList<Pasteboard::Item> userClipboard()
{
    return {
        Pasteboard::Item { { { "image/png", QByteArray("\x89PNG-bytes", 10) }, { "image/bmp", "BM-bytes" } } },
        Pasteboard::Item { { { "text/uri-list", "file:///home/u/cat.png" }, { "text/plain", "cat.png" } } },
    };
}

class TextInjectorTest : public ::testing::Test {
protected:
    TextInjectorTest()
    {
        desktop.workspace.frontmost = Workspace::RunningApplication { editorPid, "Kate", "Kate" };
        desktop.accessibility.focusedElements[editorPid] = field;
        desktop.accessibility.secure[field] = false;
        desktop.pasteboard.contents = userClipboard();
        desktop.inputSources.sources = { FakeInputSources::source("us", true, 0) };
        desktop.inputSources.currentIndex = 0;
    }

    // Starts an injection into the captured field; the result lands in `result`.
    void inject(const QString& text, std::optional<QString> expectedSelection = std::nullopt,
        std::function<bool()> isValid = [] { return true; })
    {
        injector.inject(text, TextInjector::Target::capture(), expectedSelection, std::move(isValid),
            [this](bool pasted) {
                ++completions;
                result = pasted;
            });
    }

    FakeDesktop desktop;
    ManualScheduler scheduler;
    TextInjector injector { scheduler };
    std::optional<bool> result;
    int completions = 0;
};

TEST_F(TextInjectorTest, PastesOnTheNextTurnAndGivesTheClipboardBackHalfASecondLater)
{
    const int countBefore = desktop.pasteboard.count;
    inject("Grüße, 你好 world");
    EXPECT_FALSE(result) << "the paste waits for the next turn of the queue";
    EXPECT_TRUE(desktop.keystrokes.pasted.isEmpty());

    scheduler.runPending();
    EXPECT_EQ(result, true);
    EXPECT_EQ(desktop.keystrokes.pasted, QStringList { "Grüße, 你好 world" });
    EXPECT_EQ(desktop.pasteboard.string(), QString("Grüße, 你好 world"));
    EXPECT_EQ(desktop.inputSources.selections, 0) << "a Latin layout is left alone";

    scheduler.advance(0.49);
    EXPECT_EQ(desktop.pasteboard.string(), QString("Grüße, 你好 world"));
    scheduler.advance(0.01);
    EXPECT_EQ(desktop.pasteboard.contents, userClipboard()) << "every item with every type";
    EXPECT_GT(desktop.pasteboard.count, countBefore);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST_F(TextInjectorTest, AnEmptyClipboardIsEmptyAgainAfterThePaste)
{
    desktop.pasteboard.contents.clear();
    inject("hello");
    scheduler.advance(0.5);
    EXPECT_EQ(desktop.keystrokes.pasted, QStringList { "hello" });
    EXPECT_TRUE(desktop.pasteboard.contents.isEmpty());
}

TEST_F(TextInjectorTest, RefusesAtOnceWhenThereIsNothingToPasteInto)
{
    struct Case {
        const char* name;
        QString text;
        bool withTarget;
        std::function<void(FakeDesktop&)> arrange;
        std::optional<QString> expectedSelection;
        bool valid;
    };
    const auto nothing = [](FakeDesktop&) {};
    const Case cases[] = {
        { "empty text", "", true, nothing, std::nullopt, true },
        { "no target", "hello", false, nothing, std::nullopt, true },
        { "focus moved to another control", "hello", true,
            [](FakeDesktop& d) { d.accessibility.focusedElements[editorPid] = 8; }, std::nullopt, true },
        { "another application in front", "hello", true,
            [](FakeDesktop& d) { d.workspace.frontmost = Workspace::RunningApplication { 1, "A", "A" }; },
            std::nullopt, true },
        { "selection differs", "hello", true, [](FakeDesktop& d) { d.accessibility.selections[field] = "old "; },
            QString("old"), true },
        { "caller no longer valid", "hello", true, nothing, std::nullopt, false },
    };
    for (const Case& c : cases) {
        const auto target = c.withTarget ? TextInjector::Target::capture() : std::nullopt;
        c.arrange(desktop);
        std::optional<bool> outcome;
        injector.inject(c.text, target, c.expectedSelection, [&] { return c.valid; },
            [&](bool pasted) { outcome = pasted; });
        EXPECT_EQ(outcome, false) << c.name << ": completion is called before inject returns";
        scheduler.advance(1);
        EXPECT_EQ(scheduler.pendingCount(), 0) << c.name;
        EXPECT_TRUE(desktop.keystrokes.pasted.isEmpty()) << c.name;
        EXPECT_EQ(desktop.pasteboard.count, 0) << c.name << ": the clipboard is never touched";

        desktop.accessibility.focusedElements[editorPid] = field;
        desktop.accessibility.selections.clear();
        desktop.workspace.frontmost = Workspace::RunningApplication { editorPid, "Kate", "Kate" };
    }
}

// The three guards: before the paste step, after the clipboard was saved, after the text was written.
TEST_F(TextInjectorTest, NothingIsPastedWhenAGuardFailsAndTheClipboardEndsAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&, bool& valid)> arrange;
        // Whether the user's contents are on the clipboard at the end (otherwise someone else's).
        bool clipboardRestored;
        // Whether the clipboard was written at all.
        bool clipboardTouched;
    };
    const Case cases[] = {
        { "target lost before the paste step",
            [](FakeDesktop& d, bool&) { d.workspace.frontmost = Workspace::RunningApplication { 1, "A", "A" }; },
            true, false },
        { "caller no longer valid before the paste step", [](FakeDesktop&, bool& valid) { valid = false; }, true,
            false },
        { "accessibility not trusted", [](FakeDesktop& d, bool&) { d.accessibility.trusted = false; }, true, false },
        { "paste keystroke cannot be made", [](FakeDesktop& d, bool&) { d.keystrokes.available = false; }, true,
            false },
        { "focus moves while the clipboard is saved",
            [](FakeDesktop& d, bool&) {
                d.pasteboard.onItemsRead = [&d] { d.accessibility.focusedElements[editorPid] = 8; };
            },
            true, false },
        { "caller gives up while the clipboard is saved",
            [](FakeDesktop& d, bool& valid) { d.pasteboard.onItemsRead = [&valid] { valid = false; }; }, true,
            false },
        { "focus moves right after the text was written",
            [](FakeDesktop& d, bool&) {
                d.pasteboard.onStringWritten = [&d] { d.accessibility.focusedElements[editorPid] = 8; };
            },
            true, true },
        { "the text cannot be written", [](FakeDesktop& d, bool&) { d.pasteboard.failWrites = true; }, true,
            false },
        { "someone else writes right after the text",
            [](FakeDesktop& d, bool&) {
                d.pasteboard.onStringWritten = [&d] {
                    d.pasteboard.onStringWritten = nullptr;
                    d.pasteboard.copyFromElsewhere("theirs");
                };
            },
            false, true },
    };
    for (const Case& c : cases) {
        FakeDesktop fresh;
        fresh.workspace.frontmost = Workspace::RunningApplication { editorPid, "Kate", "Kate" };
        fresh.accessibility.focusedElements[editorPid] = field;
        fresh.pasteboard.contents = userClipboard();
        bool valid = true;
        std::optional<bool> outcome;
        injector.inject("hello", TextInjector::Target::capture(), std::nullopt, [&] { return valid; },
            [&](bool pasted) { outcome = pasted; });
        ASSERT_FALSE(outcome) << c.name;
        c.arrange(fresh, valid);
        scheduler.advance(1);

        EXPECT_EQ(outcome, false) << c.name;
        EXPECT_TRUE(fresh.keystrokes.pasted.isEmpty()) << c.name;
        if (c.clipboardRestored) {
            EXPECT_EQ(fresh.pasteboard.contents, userClipboard()) << c.name;
        } else {
            EXPECT_EQ(fresh.pasteboard.string(), QString("theirs")) << c.name;
        }
        if (!c.clipboardTouched) {
            EXPECT_EQ(fresh.pasteboard.count, 0) << c.name;
        }
    }
}

TEST_F(TextInjectorTest, AskedThreeMoreTimesBeforeTheKeystroke)
{
    int asked = 0;
    inject("hello", std::nullopt, [&] { return ++asked > 0; });
    EXPECT_EQ(asked, 1);
    scheduler.runPending();
    EXPECT_EQ(asked, 4) << "before the step, after saving, after writing";
}

TEST_F(TextInjectorTest, ReplacesASelectionOnlyWhileItIsStillTheExpectedOne)
{
    desktop.accessibility.selections[field] = "teh cat";
    inject("the cat", QString("teh cat"));
    scheduler.runPending();
    EXPECT_EQ(result, true);
    EXPECT_EQ(desktop.keystrokes.pasted, QStringList { "the cat" });
    scheduler.advance(1);

    // The user changes the selection after the clipboard was saved.
    desktop.pasteboard.onItemsRead = [this] { desktop.accessibility.selections[field] = "teh"; };
    inject("the cat", QString("teh cat"));
    scheduler.advance(1);
    EXPECT_EQ(result, false);
    EXPECT_EQ(desktop.keystrokes.pasted.size(), 1);
    EXPECT_EQ(desktop.pasteboard.contents, userClipboard());
}

TEST_F(TextInjectorTest, ClipboardChangedBySomeoneElseAfterThePasteIsKept)
{
    inject("hello");
    scheduler.runPending();
    scheduler.advance(0.3);
    desktop.pasteboard.copyFromElsewhere("copied by the user");
    scheduler.advance(0.5);
    EXPECT_EQ(desktop.pasteboard.string(), QString("copied by the user"));
}

class TextInjectorLayoutTest : public TextInjectorTest {
protected:
    TextInjectorLayoutTest()
    {
        desktop.inputSources.sources = { FakeInputSources::source("ru", false, 0),
            FakeInputSources::source("de", true, 1), FakeInputSources::source("us", true, 2),
            FakeInputSources::source("ua", false, 3) };
        desktop.inputSources.currentIndex = 0;
    }
    QString currentLayout() { return desktop.inputSources.current()->identifier; }
};

TEST_F(TextInjectorLayoutTest, PastesUnderALatinLayoutAndSwitchesBackAfterwards)
{
    QStringList layoutAtKeystroke;
    desktop.pasteboard.onStringWritten = [&] { layoutAtKeystroke.append(currentLayout()); };
    inject("hello");
    EXPECT_EQ(currentLayout(), "us") << "US wins over an earlier Latin layout";

    scheduler.advance(0.049);
    EXPECT_TRUE(desktop.keystrokes.pasted.isEmpty()) << "the layout switch needs a moment to take";
    scheduler.advance(0.001);
    EXPECT_EQ(desktop.keystrokes.pasted, QStringList { "hello" });
    EXPECT_EQ(layoutAtKeystroke, QStringList { "us" });
    EXPECT_EQ(result, true);

    scheduler.advance(0.299);
    EXPECT_EQ(currentLayout(), "us");
    scheduler.advance(0.001);
    EXPECT_EQ(currentLayout(), "ru");
}

TEST_F(TextInjectorLayoutTest, ALayoutTheUserChoseMeanwhileIsLeftAlone)
{
    inject("hello");
    scheduler.advance(0.2);
    desktop.inputSources.currentIndex = 3;
    scheduler.advance(1);
    EXPECT_EQ(currentLayout(), "ua");
}

TEST_F(TextInjectorLayoutTest, AFailedPasteSwitchesBackAtOnce)
{
    inject("hello");
    EXPECT_EQ(currentLayout(), "us");
    desktop.workspace.frontmost.reset();
    scheduler.advance(0.05);
    EXPECT_EQ(result, false);
    EXPECT_EQ(currentLayout(), "ru");
}

TEST_F(TextInjectorLayoutTest, ChoosesTheReplacementLayout)
{
    struct Case {
        const char* name;
        QList<InputSources::Source> sources;
        std::optional<QString> chosen;
    };
    const auto source = FakeInputSources::source;
    const Case cases[] = {
        { "first Latin layout without US", { source("ru", false, 0), source("de", true, 1), source("fr", true, 2) },
            QString("de") },
        { "US after another Latin layout", { source("ru", false, 0), source("fr", true, 1), source("us", true, 2) },
            QString("us") },
        { "no Latin layout enabled", { source("ru", false, 0), source("ua", false, 1) }, std::nullopt },
    };
    for (const Case& c : cases) {
        desktop.inputSources.sources = c.sources;
        desktop.inputSources.currentIndex = 0;
        desktop.keystrokes.pasted.clear();
        inject("hello");
        EXPECT_EQ(currentLayout(), c.chosen.value_or("ru")) << c.name;
        scheduler.runPending();
        EXPECT_EQ(desktop.keystrokes.pasted.isEmpty(), c.chosen.has_value())
            << c.name << ": without a switch the paste does not wait";
        scheduler.advance(1);
        EXPECT_EQ(currentLayout(), "ru") << c.name;
    }
}

TEST_F(TextInjectorLayoutTest, AnUnreadableLayoutIsNeitherSwitchedNorRestored)
{
    desktop.inputSources.currentIndex.reset();
    inject("hello");
    scheduler.advance(1);
    EXPECT_EQ(result, true);
    EXPECT_EQ(desktop.inputSources.selections, 0);
}

} // namespace
