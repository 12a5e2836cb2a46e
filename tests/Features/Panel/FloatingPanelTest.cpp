#include "Features/Panel/FloatingPanel.h"

#include <QApplication>
#include <QList>
#include <QSize>
#include <QWidget>

#include <gtest/gtest.h>

namespace
{

struct RecordingPanel {
    RecordingPanel()
        : panel(new QWidget, QSize(200, 120))
    {
        panel.onFocusChanged = [this](bool focused) { reports.append(focused); };
    }

    FloatingPanel panel;
    QList<bool> reports;
};

TEST(FloatingPanel, CountsAsKeyFromTheRequestUntilTheWindowManagerAnswers)
{
    RecordingPanel chat;
    EXPECT_FALSE(chat.panel.isKeyWindow());

    chat.panel.makeKeyAndOrderFront();
    EXPECT_TRUE(chat.panel.isVisible());
    EXPECT_TRUE(chat.panel.isKeyWindow()) << "a text that opened the panel can follow in the same event";

    QApplication::processEvents();
    EXPECT_TRUE(chat.panel.isKeyWindow());
    EXPECT_EQ(chat.reports, QList<bool> { true });
}

TEST(FloatingPanel, ReportsEachGainAndLossOfFocusOnce)
{
    RecordingPanel first;
    RecordingPanel second;
    first.panel.makeKeyAndOrderFront();
    QApplication::processEvents();
    first.panel.makeKeyAndOrderFront();
    QApplication::processEvents();
    EXPECT_EQ(first.reports, QList<bool> { true }) << "raising a key panel again is no new gain";

    second.panel.makeKeyAndOrderFront();
    QApplication::processEvents();
    EXPECT_EQ(first.reports, (QList<bool> { true, false }));
    EXPECT_FALSE(first.panel.isKeyWindow());
    EXPECT_EQ(second.reports, QList<bool> { true });

    second.panel.dismiss();
    EXPECT_FALSE(second.panel.isVisible());
    EXPECT_FALSE(second.panel.isKeyWindow());
    EXPECT_EQ(second.reports, (QList<bool> { true, false })) << "hiding a focused panel reports the loss at once";
    QApplication::processEvents();
    EXPECT_EQ(second.reports, (QList<bool> { true, false })) << "the window manager's own report is not repeated";
}

TEST(FloatingPanel, DismissingAnUnfocusedOrHiddenPanelReportsNothing)
{
    RecordingPanel hidden;
    hidden.panel.dismiss();
    EXPECT_TRUE(hidden.reports.isEmpty());

    RecordingPanel requested;
    requested.panel.makeKeyAndOrderFront();
    requested.panel.dismiss();
    EXPECT_TRUE(requested.reports.isEmpty());
    EXPECT_FALSE(requested.panel.isVisible());
    EXPECT_FALSE(requested.panel.isKeyWindow()) << "a pending key request ends with the panel";
    QApplication::processEvents();
    EXPECT_FALSE(requested.panel.isKeyWindow());
}

} // namespace
