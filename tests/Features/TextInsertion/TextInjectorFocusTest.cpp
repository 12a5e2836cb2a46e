#include "Features/TextInsertion/TextInjector.h"

#include "Fakes/FakeDesktop.h"

#include <gtest/gtest.h>

namespace
{

using Focus = TextInjector::Target::Focus;
using Field = Focus::Field;

constexpr qint64 editorPid = 4242;
constexpr qint64 otherPid = 5151;

const Workspace::RunningApplication editorApplication { editorPid, "Kate", "Kate Editor" };
const Workspace::RunningApplication otherApplication { otherPid, "Other", "Other Program" };

// The editor in front with its ordinary field 7 focused, and another program with its ordinary
// field 9 focused behind it.
void arrange(FakeDesktop& desktop)
{
    desktop.workspace.frontmost = editorApplication;
    desktop.accessibility.focusedElements[editorPid] = 7;
    desktop.accessibility.focusedElements[otherPid] = 9;
}

TextInjectorTarget editorTarget(std::optional<int> element)
{
    return TextInjectorTarget { editorPid, element ? FakeAccessibility::element(*element) : nullptr,
        TextInjectorTarget::Validation::focusedElement, QString("Kate"), QString("Kate Editor") };
}

TEST(TextInjectorFocus, CaptureTellsAnOrdinaryFieldFromAPasswordFieldAndFromOneThatWentUnanswered)
{
    struct Row {
        const char* name;
        std::function<void(FakeDesktop&)> change;
        Focus expected;
    } rows[] = {
        { "ordinary field", [](FakeDesktop&) {}, Focus(editorTarget(7)) },
        { "password field", [](FakeDesktop& d) { d.accessibility.secure[7] = true; }, Focus::password() },
        // What was learnt before the program stopped answering is kept to ask it again.
        { "program does not answer", [](FakeDesktop& d) { d.accessibility.unansweredApplications.insert(editorPid); },
            Focus::unknown(editorTarget(std::nullopt)) },
        { "role not answered", [](FakeDesktop& d) { d.accessibility.unanswered.insert(7); },
            Focus::unknown(editorTarget(7)) },
        { "no focused control", [](FakeDesktop& d) { d.accessibility.focusedElements.remove(editorPid); }, Focus() },
        { "nothing in front", [](FakeDesktop& d) { d.workspace.frontmost.reset(); }, Focus() },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDesktop desktop;
        arrange(desktop);
        row.change(desktop);
        const Focus focus = Focus::capture();
        EXPECT_EQ(focus, row.expected);
        EXPECT_EQ(TextInjector::Target::capture(), row.expected.target);
    }
}

// The key-down question went unanswered; on release the same program and control are asked again,
// not whatever has the focus by then.
TEST(TextInjectorFocus, AskingAgainAsksTheProgramAndControlOfTheKeyDown)
{
    const auto silentProgram = [](FakeDesktop& d) { d.accessibility.unansweredApplications.insert(editorPid); };
    const auto silentRole = [](FakeDesktop& d) { d.accessibility.unanswered.insert(7); };
    const auto otherInFront = [](FakeDesktop& d) { d.workspace.frontmost = otherApplication; };
    struct Row {
        const char* name;
        std::function<void(FakeDesktop&)> atKeyDown;
        std::function<void(FakeDesktop&)> atRelease;
        Field field;
        std::optional<TextInjectorTarget> target;
    } rows[] = {
        { "program answers: the same field, still focused", silentProgram, [](FakeDesktop&) {}, Field::ordinary,
            editorTarget(7) },
        { "program answers: the control it has focused now", silentProgram,
            [](FakeDesktop& d) { d.accessibility.focusedElements[editorPid] = 8; }, Field::ordinary, editorTarget(8) },
        { "program answers: a password field", silentProgram, [](FakeDesktop& d) { d.accessibility.secure[7] = true; },
            Field::password, std::nullopt },
        { "program still silent", silentProgram, silentProgram, Field::unknown, std::nullopt },
        // Behind the other program, the editor cannot say which of its fields had the focus.
        { "program answers from behind another one", silentProgram, otherInFront, Field::unknown, std::nullopt },
        { "role answers: ordinary, still focused", silentRole, [](FakeDesktop&) {}, Field::ordinary, editorTarget(7) },
        { "role answers: ordinary, focus moved to another control", silentRole,
            [](FakeDesktop& d) { d.accessibility.focusedElements[editorPid] = 8; }, Field::ordinary, std::nullopt },
        { "role answers: ordinary, another program in front", silentRole, otherInFront, Field::ordinary, std::nullopt },
        { "role answers: password, another program in front", silentRole,
            [&](FakeDesktop& d) {
                otherInFront(d);
                d.accessibility.secure[7] = true;
            },
            Field::password, std::nullopt },
        { "role still not answered, another program in front", silentRole,
            [&](FakeDesktop& d) {
                otherInFront(d);
                silentRole(d);
            },
            Field::unknown, std::nullopt },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeDesktop desktop;
        arrange(desktop);
        row.atKeyDown(desktop);
        const Focus atKeyDown = Focus::capture();
        ASSERT_EQ(atKeyDown.field, Field::unknown);

        desktop.accessibility.unansweredApplications.clear();
        desktop.accessibility.unanswered.clear();
        row.atRelease(desktop);
        const Focus settled = atKeyDown.askAgain();
        EXPECT_EQ(settled.field, row.field);
        EXPECT_EQ(settled.target, row.target);
        if (row.field == Field::unknown) {
            EXPECT_EQ(settled, atKeyDown) << "still asked about the key-down's program next time";
        }
    }

    FakeDesktop desktop;
    arrange(desktop);
    const Focus known = Focus::capture();
    desktop.accessibility.secure[7] = true;
    EXPECT_EQ(known.askAgain(), known) << "a field known at key-down is not asked about again";
}

} // namespace
