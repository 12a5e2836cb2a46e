#include "Platform/Linux/UnansweredPastes.h"

#include <gtest/gtest.h>

namespace
{

constexpr qint64 editor = 4242;
constexpr std::uint32_t editorClient = 0x1200000;
constexpr qint64 manager = 77;
constexpr std::uint32_t managerClient = 0x3400000;
// Server time at which the pasted text was written; the keystroke followed.
constexpr std::uint32_t written = 500000;

using Requestor = UnansweredPastes::Requestor;
const Requestor fromEditor { editor, editorClient };
const Requestor fromManager { manager, managerClient };

std::optional<QString> textFor(
    UnansweredPastes& pastes, const Requestor& requestor, bool text, std::uint32_t time, double now)
{
    const auto answer = pastes.answer(requestor, text, time, now);
    return answer ? std::optional(answer->text) : std::nullopt;
}

} // namespace

// Which requests answer the keystroke, and so get the text instead of the clipboard's contents.
TEST(UnansweredPastes, OnlyTheProgramTheKeystrokeWentToGetsTheTextWhateverItsRequestSaysOfTime)
{
    struct Case {
        const char* name;
        Requestor requestor;
        std::uint32_t time;
        bool answered;
    } cases[] = {
        { "stamped with the paste key's time", fromEditor, written + 40, true },
        { "stamped with a later event it had seen", fromEditor, written + 9000, true },
        { "stamped with no time", fromEditor, 0, true },
        { "its process hidden, its window's client known", { std::nullopt, editorClient }, 0, true },
        { "its process under another id (a sandbox), same client", { 99999, editorClient }, written + 40, true },
        { "stamped before the text was written", fromEditor, written - 1, false },
        { "a clipboard manager", fromManager, written + 9000, false },
        { "a clipboard manager with no time", fromManager, 0, false },
        { "nobody known", { std::nullopt, 0 }, 0, false },
    };
    for (const Case& c : cases) {
        UnansweredPastes pastes;
        pastes.add(editor, editorClient, "dictated", written);
        EXPECT_EQ(textFor(pastes, c.requestor, true, c.time, 10.0),
            c.answered ? std::optional<QString>("dictated") : std::nullopt)
            << c.name;
    }
}

// One paste is answered by the requests of one moment (a format refused is asked again at once);
// after that the program's requests are its own again, as the user's own Ctrl+V is.
TEST(UnansweredPastes, EachPasteIsAnsweredOnceAndThenTheProgramGetsTheContentsAgain)
{
    UnansweredPastes pastes;
    pastes.add(editor, editorClient, "one", written);
    EXPECT_FALSE(pastes.isEmpty(10.0));

    // Asking which formats are offered, however long before, uses nothing up.
    EXPECT_EQ(textFor(pastes, fromEditor, false, 0, 10.0), QString("one"));
    EXPECT_EQ(textFor(pastes, fromEditor, false, 0, 20.0), QString("one"));
    const auto first = pastes.answer(fromEditor, true, 0, 20.5);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->first);
    const auto again = pastes.answer(fromEditor, true, 0, 20.5 + UnansweredPastes::burst * 0.9);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->first);
    EXPECT_EQ(again->text, QString("one"));

    EXPECT_TRUE(pastes.isEmpty(20.5 + UnansweredPastes::burst));
    EXPECT_EQ(textFor(pastes, fromEditor, true, 0, 30.0), std::nullopt);
}

// Keystrokes a busy program has not handled yet are answered in the order it handles them; a
// program that never asks keeps its own until the contents are no longer this process's.
TEST(UnansweredPastes, SeveralPastesIntoOneProgramAreAnsweredOldestFirst)
{
    UnansweredPastes pastes;
    pastes.add(editor, editorClient, "one", written);
    pastes.add(manager + 1, 0, "elsewhere", written + 10);
    pastes.add(editor, editorClient, "two", written + 20);

    EXPECT_EQ(textFor(pastes, fromEditor, true, written + 30, 1.0), QString("one"));
    EXPECT_EQ(textFor(pastes, fromEditor, true, written + 30, 1.0 + UnansweredPastes::burst), QString("two"));
    EXPECT_EQ(textFor(pastes, fromEditor, true, written + 30, 2.0), std::nullopt);
    EXPECT_FALSE(pastes.isEmpty(100.0)) << "the other program never asked";

    pastes.clear();
    EXPECT_TRUE(pastes.isEmpty(100.0));
}

TEST(UnansweredPastes, RemembersAFewProgramsAtMostAndForgetsTheOldestFirst)
{
    UnansweredPastes pastes;
    for (qint64 pid = 1; pid <= qint64(UnansweredPastes::maximumPrograms) + 1; ++pid)
        pastes.add(pid, 0, QString::number(pid), written);
    EXPECT_EQ(textFor(pastes, { 1, 0 }, true, 0, 1.0), std::nullopt);
    EXPECT_EQ(textFor(pastes, { 2, 0 }, true, 0, 1.0), QString("2"));
    // Server time wraps around: a text written just before it did is still later than a request
    // stamped just after.
    UnansweredPastes wrapped;
    wrapped.add(editor, editorClient, "wrapped", 0xFFFFFFF0u);
    EXPECT_EQ(textFor(wrapped, fromEditor, true, 0x10, 1.0), QString("wrapped"));
}
