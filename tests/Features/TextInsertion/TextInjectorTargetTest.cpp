#include "Features/TextInsertion/TextInjector.h"

#include "Fakes/FakeDesktop.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 editorPid = 4242;

class TextInjectorTargetTest : public ::testing::Test {
protected:
    TextInjectorTargetTest()
    {
        desktop.workspace.frontmost = Workspace::RunningApplication { editorPid, "Kate", "Kate Editor" };
        desktop.accessibility.focusedElements[editorPid] = 7;
        desktop.accessibility.secure[7] = false;
    }

    FakeDesktop desktop;
};

TEST_F(TextInjectorTargetTest, CapturesTheFocusedControlOfTheFrontmostApplication)
{
    const auto target = TextInjector::Target::capture();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->pid, editorPid);
    EXPECT_EQ(FakeAccessibility::idOf(*target->element), 7);
    EXPECT_EQ(target->validation, TextInjector::Target::Validation::focusedElement);
    EXPECT_EQ(target->applicationBundleID, QString("Kate"));
    EXPECT_EQ(target->applicationName, QString("Kate Editor"));
    EXPECT_TRUE(target->matchesCurrentFocus());
}

TEST_F(TextInjectorTargetTest, NothingUsableHasFocus)
{
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&)> arrange;
    };
    const Case cases[] = {
        { "password field", [](FakeDesktop& d) { d.accessibility.secure[7] = true; } },
        // Its application did not answer in time: it may be a password field.
        { "role unknown", [](FakeDesktop& d) { d.accessibility.unanswered.insert(7); } },
        { "no frontmost application", [](FakeDesktop& d) { d.workspace.frontmost.reset(); } },
        { "this process in front",
            [](FakeDesktop& d) { d.workspace.frontmost->pid = QCoreApplication::applicationPid(); } },
        { "no focused control, window fallback not allowed",
            [](FakeDesktop& d) {
                d.accessibility.focusedElements.clear();
                d.accessibility.focusedWindows[editorPid] = 3;
            } },
        { "allowed application without focused control or window",
            [](FakeDesktop& d) {
                d.workspace.frontmost->bundleIdentifier = "com.tencent.xinWeChat";
                d.accessibility.focusedElements.clear();
            } },
    };
    for (const Case& c : cases) {
        FakeDesktop fresh;
        fresh.workspace.frontmost = Workspace::RunningApplication { editorPid, "Kate", "Kate Editor" };
        fresh.accessibility.focusedElements[editorPid] = 7;
        ASSERT_TRUE(TextInjector::Target::capture());
        c.arrange(fresh);
        EXPECT_FALSE(TextInjector::Target::capture()) << c.name;
    }
}

TEST_F(TextInjectorTargetTest, APasswordFieldIsToldApartAndNotKnowingIsNoAnswer)
{
    struct Case {
        const char* name;
        std::function<void(FakeDesktop&)> arrange;
        std::optional<bool> secure;
    };
    const Case cases[] = {
        { "ordinary field", [](FakeDesktop&) {}, false },
        { "password field", [](FakeDesktop& d) { d.accessibility.secure[7] = true; }, true },
        // It may be one: the caller decides what not knowing counts as.
        { "role cannot be read", [](FakeDesktop& d) { d.accessibility.unanswered.insert(7); }, std::nullopt },
        { "application does not answer",
            [](FakeDesktop& d) { d.accessibility.unansweredApplications.insert(editorPid); }, std::nullopt },
        { "no focused control", [](FakeDesktop& d) { d.accessibility.focusedElements.clear(); }, false },
        { "no frontmost application", [](FakeDesktop& d) { d.workspace.frontmost.reset(); }, false },
    };
    for (const Case& c : cases) {
        FakeDesktop fresh;
        fresh.workspace.frontmost = Workspace::RunningApplication { editorPid, "Kate", "Kate Editor" };
        fresh.accessibility.focusedElements[editorPid] = 7;
        fresh.accessibility.secure[7] = false;
        c.arrange(fresh);
        EXPECT_EQ(TextInjector::Target::isSecureFieldFocused(), c.secure) << c.name;
    }
}

TEST_F(TextInjectorTargetTest, FocusedWindowStandsInForTheControlOnlyInListedApplications)
{
    desktop.workspace.frontmost->bundleIdentifier = "com.tencent.xinWeChat";
    desktop.accessibility.focusedElements.clear();
    desktop.accessibility.focusedWindows[editorPid] = 3;

    const auto target = TextInjector::Target::capture();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->validation, TextInjector::Target::Validation::focusedWindow);
    EXPECT_EQ(FakeAccessibility::idOf(*target->element), 3);
    EXPECT_TRUE(target->matchesCurrentFocus());

    // Later checks compare the window, whatever control gains focus inside it.
    desktop.accessibility.focusedElements[editorPid] = 8;
    EXPECT_TRUE(target->matchesCurrentFocus());
    desktop.accessibility.focusedWindows[editorPid] = 4;
    EXPECT_FALSE(target->matchesCurrentFocus());
}

TEST_F(TextInjectorTargetTest, FocusMovingAwayBreaksTheMatch)
{
    const auto target = TextInjector::Target::capture();
    ASSERT_TRUE(target);

    desktop.accessibility.focusedElements[editorPid] = 8;
    EXPECT_FALSE(target->matchesCurrentFocus()) << "another control of the same application";
    desktop.accessibility.focusedElements[editorPid] = 7;
    desktop.workspace.frontmost = Workspace::RunningApplication { 99, "Other", "Other" };
    desktop.accessibility.focusedElements[99] = 7;
    EXPECT_FALSE(target->matchesCurrentFocus()) << "another application in front";
    desktop.workspace.frontmost.reset();
    EXPECT_FALSE(target->matchesCurrentFocus()) << "nothing in front";
}

TEST_F(TextInjectorTargetTest, SelectedTextIsReturnedUntrimmed)
{
    const auto target = TextInjector::Target::capture();
    ASSERT_TRUE(target);
    EXPECT_FALSE(target->selectedText());
    desktop.accessibility.selections[7] = "  two words\n";
    EXPECT_EQ(target->selectedText(), QString("  two words\n"));
}

TEST_F(TextInjectorTargetTest, SelectionRectangleIsFlippedAgainstTheScreenAtTheOrigin)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const QRectF primary(0, 0, 1600, 1000);
    struct Case {
        const char* name;
        QRectF bounds;
        QList<QRectF> screens;
        std::optional<QRectF> expected;
    };
    const Case cases[] = {
        { "selection on the primary screen", QRectF(40, 100, 200, 20), { primary }, QRectF(40, 880, 200, 20) },
        { "screen at the origin is not listed first", QRectF(40, 100, 200, 20),
            { QRectF(-1280, 0, 1280, 800), primary }, QRectF(40, 880, 200, 20) },
        { "no screen at the origin: the first one", QRectF(40, 100, 200, 20), { QRectF(10, 0, 1280, 800) },
            QRectF(40, 680, 200, 20) },
        { "empty caret of positive height", QRectF(300, 500, 0, 18), { primary }, QRectF(300, 482, 0, 18) },
        { "no width and no height", QRectF(300, 500, 0, 0), { primary }, std::nullopt },
        { "origin not finite", QRectF(nan, 100, 10, 10), { primary }, std::nullopt },
        { "size not finite", QRectF(0, 100, infinity, 10), { primary }, std::nullopt },
        { "no screen", QRectF(40, 100, 200, 20), {}, std::nullopt },
        { "reference screen without height", QRectF(40, 100, 200, 20), { QRectF(0, 0, 1600, 0) },
            std::nullopt },
    };
    const auto target = TextInjector::Target::capture();
    ASSERT_TRUE(target);
    for (const Case& c : cases) {
        desktop.accessibility.selectionBounds[7] = c.bounds;
        desktop.workspace.screens = c.screens;
        EXPECT_EQ(target->selectionScreenRect(), c.expected) << c.name;
    }
    desktop.accessibility.selectionBounds.remove(7);
    desktop.workspace.screens = { primary };
    EXPECT_FALSE(target->selectionScreenRect()) << "bounds that cannot be read";
}

} // namespace
