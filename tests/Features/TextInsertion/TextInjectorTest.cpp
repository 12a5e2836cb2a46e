#include "Features/TextInsertion/TextInjector.h"

#include "Features/TextInsertion/PasteboardLoan.h"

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
            [this](TextInjecting::Outcome outcome) {
                ++completions;
                result = outcome == TextInjecting::Outcome::pasted;
                outcomes.append(outcome);
            });
    }

    FakeDesktop desktop;
    ManualScheduler scheduler;
    PasteboardLoan loan { scheduler };
    TextInjector injector { scheduler, loan };
    std::optional<bool> result;
    QList<TextInjecting::Outcome> outcomes;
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
            [&](TextInjecting::Outcome done) { outcome = done == TextInjecting::Outcome::pasted; });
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
            [&](TextInjecting::Outcome done) { outcome = done == TextInjecting::Outcome::pasted; });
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

// On a desktop that tells who takes the clipboard, the user's contents come back only once the
// target's program has taken the text.
class TextInjectorFetchTest : public TextInjectorTest {
protected:
    static constexpr qint64 clipboardManagerPid = 77;

    TextInjectorFetchTest() { desktop.pasteboard.reportsFetches = true; }

    bool userContentsBack() { return desktop.pasteboard.contents == userClipboard(); }
};

TEST_F(TextInjectorFetchTest, TheClipboardComesBackOnlyAfterTheTargetTookTheText)
{
    using Outcome = TextInjecting::Outcome;
    struct Case {
        const char* name;
        // Run 0.01 s after the keystroke; then the clock moves on 1.49 s and the second step runs.
        std::function<void(FakeDesktop&)> soon;
        std::function<void(FakeDesktop&)> late;
        std::optional<Outcome> outcomeAfterLateStep;
        // What the clipboard holds once everything is settled: the user's contents, or this text.
        std::optional<QString> finalText;
        bool autoCopy = false;
    };
    const auto nothing = [](FakeDesktop&) {};
    const Case cases[] = {
        { "the target asks late", nothing, [](FakeDesktop& d) { d.pasteboard.fetch(editorPid); }, Outcome::pasted,
            std::nullopt },
        { "a clipboard manager takes it first",
            [](FakeDesktop& d) { d.pasteboard.fetch(clipboardManagerPid); },
            [](FakeDesktop& d) { d.pasteboard.fetch(editorPid); }, Outcome::pasted, std::nullopt },
        { "the focused program under another process id",
            nothing, [](FakeDesktop& d) { d.pasteboard.fetch(9999, true, true); }, Outcome::pasted, std::nullopt },
        { "the target only asks which formats there are",
            [](FakeDesktop& d) { d.pasteboard.fetch(editorPid, false); }, nothing, std::nullopt, std::nullopt },
        { "nobody asks", nothing, nothing, std::nullopt, std::nullopt },
        { "the user copies meanwhile", [](FakeDesktop& d) { d.pasteboard.copyFromElsewhere("theirs"); }, nothing,
            std::nullopt, QString("theirs") },
        { "auto-copy keeps the text", nothing, [](FakeDesktop& d) { d.pasteboard.fetch(editorPid); },
            Outcome::pasted, QString("hello"), true },
    };
    for (const Case& c : cases) {
        FakeDesktop fresh;
        fresh.workspace.frontmost = Workspace::RunningApplication { editorPid, "Kate", "Kate" };
        fresh.accessibility.focusedElements[editorPid] = field;
        fresh.pasteboard.contents = userClipboard();
        fresh.pasteboard.reportsFetches = true;
        std::optional<Outcome> outcome;
        injector.inject("hello", TextInjector::Target::capture(), std::nullopt, [] { return true; },
            [&](Outcome done) {
                outcome = done;
                // As the dictation does with auto-copy on: the text is written again on purpose.
                if (c.autoCopy)
                    fresh.pasteboard.setString("hello");
            });
        scheduler.runPending();
        ASSERT_EQ(fresh.keystrokes.pasted, QStringList { "hello" }) << c.name;
        scheduler.advance(0.01);
        c.soon(fresh);
        scheduler.advance(1.49);
        if (!c.finalText) {
            EXPECT_EQ(fresh.pasteboard.string(), QString("hello")) << c.name << ": still offered 1.5 s on";
        }
        EXPECT_FALSE(outcome) << c.name;
        c.late(fresh);
        EXPECT_FALSE(outcome) << c.name << ": a second request may follow at once";
        scheduler.advance(PasteboardLoan::takenGrace);
        EXPECT_EQ(outcome, c.outcomeAfterLateStep) << c.name;
        if (c.outcomeAfterLateStep && !c.finalText) {
            EXPECT_EQ(fresh.pasteboard.contents, userClipboard()) << c.name << ": back right after";
        }

        scheduler.advance(PasteboardLoan::fetchDeadline);
        EXPECT_EQ(outcome, c.outcomeAfterLateStep.value_or(Outcome::notTaken)) << c.name;
        if (c.finalText) {
            EXPECT_EQ(fresh.pasteboard.string(), c.finalText) << c.name;
        } else {
            EXPECT_EQ(fresh.pasteboard.contents, userClipboard()) << c.name;
        }
        EXPECT_EQ(fresh.keystrokes.pasted.size(), 1) << c.name;
        EXPECT_FALSE(loan.isBusy()) << c.name;
        EXPECT_FALSE(fresh.pasteboard.fetchObserver) << c.name << ": no longer listening";
    }
}

TEST_F(TextInjectorFetchTest, ATargetThatKeepsAskingDoesNotKeepTheUsersContentsAway)
{
    inject("hello");
    scheduler.runPending();
    desktop.pasteboard.fetch(editorPid);
    scheduler.advance(PasteboardLoan::takenGrace * 0.8);
    desktop.pasteboard.fetch(editorPid);
    EXPECT_TRUE(outcomes.isEmpty());
    scheduler.advance(PasteboardLoan::takenGrace * 0.2);
    EXPECT_EQ(outcomes, QList<TextInjecting::Outcome> { TextInjecting::Outcome::pasted });
    EXPECT_TRUE(userContentsBack());
}

TEST_F(TextInjectorFetchTest, BackToBackPastesTakeTurnsAndTheUsersContentsComeBackAfterTheLast)
{
    inject("first");
    scheduler.runPending();
    scheduler.advance(0.2);
    inject("second");
    scheduler.advance(1.3);
    EXPECT_EQ(desktop.keystrokes.pasted, QStringList { "first" }) << "the second waits while the first is offered";

    desktop.pasteboard.fetch(editorPid);
    scheduler.advance(PasteboardLoan::takenGrace);
    EXPECT_EQ(outcomes, QList<TextInjecting::Outcome> { TextInjecting::Outcome::pasted });
    scheduler.runPending();
    EXPECT_EQ(desktop.keystrokes.pasted, (QStringList { "first", "second" }));
    desktop.pasteboard.fetch(editorPid);
    scheduler.advance(PasteboardLoan::takenGrace);
    EXPECT_EQ(outcomes, QList<TextInjecting::Outcome>(2, TextInjecting::Outcome::pasted));
    EXPECT_TRUE(userContentsBack()) << "never the first text saved as the user's";
    scheduler.advance(10);
    EXPECT_TRUE(userContentsBack());
    EXPECT_EQ(desktop.keystrokes.pasted.size(), 2);
}

TEST_F(TextInjectorFetchTest, APasteAfterOneNeverTakenStillGetsItsTurnAndTheUsersContents)
{
    inject("first");
    scheduler.runPending();
    inject("second");
    scheduler.advance(PasteboardLoan::fetchDeadline);
    EXPECT_EQ(outcomes, QList<TextInjecting::Outcome> { TextInjecting::Outcome::notTaken });
    scheduler.runPending();
    EXPECT_EQ(desktop.keystrokes.pasted, (QStringList { "first", "second" }));
    desktop.pasteboard.fetch(editorPid);
    scheduler.advance(PasteboardLoan::takenGrace);
    EXPECT_EQ(outcomes, (QList<TextInjecting::Outcome> { TextInjecting::Outcome::notTaken, TextInjecting::Outcome::pasted }));
    EXPECT_TRUE(userContentsBack());

    // The follower fails before writing: the first text is not left on the clipboard.
    inject("third");
    scheduler.runPending();
    inject("fourth");
    scheduler.runPending();
    desktop.workspace.frontmost.reset();
    desktop.pasteboard.fetch(editorPid);
    scheduler.advance(PasteboardLoan::takenGrace);
    scheduler.runPending();
    EXPECT_EQ(outcomes.last(), TextInjecting::Outcome::notPasted);
    EXPECT_TRUE(userContentsBack());
    EXPECT_FALSE(loan.isBusy());
}

TEST_F(TextInjectorFetchTest, SettlingGivesTheContentsBackAtOnceAndEndsEveryWaitingPaste)
{
    inject("first");
    scheduler.runPending();
    inject("second");
    scheduler.runPending();
    scheduler.advance(1);
    // A third asks for its turn from a queue that may still run while quitting.
    inject("third");
    loan.settle();
    EXPECT_EQ(outcomes,
        (QList<TextInjecting::Outcome> { TextInjecting::Outcome::notTaken, TextInjecting::Outcome::notPasted }));
    EXPECT_TRUE(userContentsBack());
    // The target may still handle the keystroke: it is owed the text, kept before anything else
    // was written.
    ASSERT_EQ(desktop.pasteboard.kept.size(), 1);
    EXPECT_EQ(desktop.pasteboard.kept.first().pid, editorPid);
    EXPECT_EQ(desktop.pasteboard.kept.first().text, QString("first"));
    EXPECT_EQ(desktop.pasteboard.kept.first().contents, QList<Pasteboard::Item> { FakePasteboard::textItem("first") });
    EXPECT_TRUE(desktop.pasteboard.offers.isEmpty()) << "offered only once everything else is done";
    scheduler.advance(10);
    EXPECT_EQ(outcomes.size(), 3);
    EXPECT_EQ(outcomes.last(), TextInjecting::Outcome::notPasted);
    EXPECT_EQ(desktop.keystrokes.pasted, QStringList { "first" });

    // Offered with the event loop running, for a clipboard manager to keep and for the target to
    // ask as long as its paste could have waited.
    loan.handOver();
    ASSERT_EQ(desktop.pasteboard.offers.size(), 1);
    const FakePasteboard::Offer offer { userClipboard(), PasteboardLoan::exitOffer, PasteboardLoan::fetchDeadline - 1 };
    EXPECT_EQ(desktop.pasteboard.offers.first(), offer);
    loan.handOver();
    EXPECT_EQ(desktop.pasteboard.offers.size(), 1);

    // No paste starts any more.
    inject("fourth");
    scheduler.runPending();
    EXPECT_EQ(outcomes.last(), TextInjecting::Outcome::notPasted);
    EXPECT_EQ(desktop.keystrokes.pasted, QStringList { "first" });
    EXPECT_TRUE(userContentsBack());
}

// The caller is free again well before the outcome: once the target asked for the text, or a moment
// after the keystroke when it has not; never before the keystroke, nor more than once.
TEST_F(TextInjectorFetchTest, TheCallerHearsOfTheKeystrokeWhenTheTargetAsksOrAMomentLater)
{
    QStringList heard;
    const auto injectNoting = [&](const QString& text) {
        injector.inject(text, TextInjector::Target::capture(), std::nullopt, [] { return true; },
            [&heard, text](TextInjecting::Outcome) { heard.append("done " + text); },
            [&heard, text] { heard.append("sent " + text); });
    };
    injectNoting("asked");
    EXPECT_TRUE(heard.isEmpty());
    scheduler.runPending();
    EXPECT_TRUE(heard.isEmpty()) << "the target's request is answered first";
    desktop.pasteboard.fetch(editorPid);
    EXPECT_EQ(heard, QStringList { "sent asked" });
    scheduler.advance(PasteboardLoan::fetchDeadline);
    EXPECT_EQ(heard, (QStringList { "sent asked", "done asked" }));

    heard.clear();
    injectNoting("silent");
    scheduler.runPending();
    scheduler.advance(TextInjector::keystrokeNoticeDelay);
    EXPECT_EQ(heard, QStringList { "sent silent" });
    scheduler.advance(PasteboardLoan::fetchDeadline);
    EXPECT_EQ(heard, (QStringList { "sent silent", "done silent" }));

    heard.clear();
    desktop.workspace.frontmost.reset();
    injectNoting("lost");
    scheduler.advance(1);
    EXPECT_EQ(heard, QStringList { "done lost" });
}

// Quitting with nothing owed, or after someone else copied: nothing is written back or offered.
TEST_F(TextInjectorFetchTest, SettlingWithNothingOwedWritesAndOffersNothing)
{
    inject("first");
    scheduler.runPending();
    desktop.pasteboard.copyFromElsewhere("copied meanwhile");
    loan.settle();
    loan.handOver();
    EXPECT_EQ(desktop.pasteboard.string(), "copied meanwhile");
    EXPECT_TRUE(desktop.pasteboard.offers.isEmpty());

    PasteboardLoan idle { scheduler };
    idle.settle();
    idle.handOver();
    EXPECT_TRUE(desktop.pasteboard.offers.isEmpty());
}

// A paste whose target does not ask before the deadline: the target is owed the text, the user's
// contents come back, and a target that took its text is owed nothing.
TEST_F(TextInjectorFetchTest, ATextNeverTakenIsKeptForTheTargetsLateRequestBeforeTheContentsComeBack)
{
    inject("taken");
    scheduler.runPending();
    desktop.pasteboard.fetch(editorPid);
    scheduler.advance(PasteboardLoan::takenGrace);
    EXPECT_TRUE(desktop.pasteboard.kept.isEmpty());

    inject("late");
    scheduler.runPending();
    const int lentAt = desktop.pasteboard.count;
    scheduler.advance(PasteboardLoan::fetchDeadline);
    EXPECT_EQ(outcomes.last(), TextInjecting::Outcome::notTaken);
    const QList<FakePasteboard::Kept> kept { { editorPid, lentAt, "late", { FakePasteboard::textItem("late") } } };
    EXPECT_EQ(desktop.pasteboard.kept, kept);
    EXPECT_TRUE(userContentsBack());
}

class TextInjectorLayoutTest : public TextInjectorTest
{
protected:
    TextInjectorLayoutTest()
    {
        desktop.inputSources.sources
            = { FakeInputSources::source("ru", false, 0), FakeInputSources::source("de", true, 1),
                  FakeInputSources::source("us", true, 2), FakeInputSources::source("ua", false, 3) };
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
