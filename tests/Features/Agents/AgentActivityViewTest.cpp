#include "Features/Agents/AgentActivityView.h"

#include "Features/Agents/AgentActivityItemView.h"
#include "Features/Agents/AgentDetailScrollView.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Markdown/TranscriptTextView.h"
#include "Platform/UserDefaults.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

AgentToolCall call(const QString& id, AgentRunStatus status, const QString& name = QStringLiteral("Read"))
{
    AgentToolCall call;
    call.id = id;
    call.name = name;
    call.input = QStringLiteral("{\"file_path\":\"a.c\"}");
    call.status = status;
    call.startedAt = QDateTime::fromSecsSinceEpoch(1000);
    return call;
}

class AgentActivityViewTest : public ::testing::Test {
protected:
    void SetUp() override { UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en")); }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }
};

} // namespace

TEST_F(AgentActivityViewTest, HeadingsCountCallsAndTheViewTakesNoRoomWhenEmpty)
{
    AgentActivityView view;
    EXPECT_FALSE(view.update({}, {}, {}));
    EXPECT_EQ(view.place(600), 0) << "nothing at all is hidden with height 0";

    const QList<AgentToolCall> calls {call("1", AgentRunStatus::running), call("2", AgentRunStatus::completed),
                                      call("3", AgentRunStatus::failed), call("4", AgentRunStatus::failed)};
    EXPECT_TRUE(view.update(calls, {}, {}));
    EXPECT_EQ(view.callsHeading().text(), "Tool calls (4) · 1 running · 2 failed");
    EXPECT_FALSE(view.update(calls, {}, {})) << "equal data changes nothing";

    view.update({call("1", AgentRunStatus::completed)}, {}, {});
    EXPECT_EQ(view.callsHeading().text(), "Tool calls (1)");

    view.update({}, {}, {AgentEvent(AgentEvent::Kind::status, "Rate limited")});
    EXPECT_EQ(view.callsHeading().text(), "Diagnostics");
    EXPECT_TRUE(view.changesHeading().isHidden());

    view.update({}, {AgentFileChange("src/a.c", "+x\n")}, {});
    EXPECT_TRUE(view.callsHeading().isHidden());
    EXPECT_EQ(view.changesHeading().text(), "Files involved (1)");
    EXPECT_EQ(view.place(600), 32) << "changes only, folded";

    view.update({}, {}, {});
    EXPECT_TRUE(view.isHidden());
    EXPECT_EQ(view.place(600), 0);
}

TEST_F(AgentActivityViewTest, UnfoldedEntriesShowDiagnosticsAndPlaceholderDiffs)
{
    AgentActivityView view;
    int resized = 0;
    view.onResize = [&] { ++resized; };
    view.update({call("1", AgentRunStatus::failed, "")}, {AgentFileChange("b.txt", "Diff not provided by the agent.")},
                {AgentEvent(AgentEvent::Kind::status, "first"), AgentEvent(AgentEvent::Kind::error, "second")});
    view.toggle();
    view.toggleChanges();
    EXPECT_EQ(resized, 2);
    ASSERT_EQ(view.callEntries().size(), 2u);
    AgentActivityItemView& tool = *view.callEntries()[0].second;
    EXPECT_EQ(tool.titleButton().text(), "Tool") << "a call without a name";
    EXPECT_EQ(tool.statusLabel().text(), "Failed");
    EXPECT_EQ(view.callEntries()[1].first, "diagnostics");

    AgentActivityItemView& diagnostics = *view.callEntries()[1].second;
    diagnostics.toggle();
    ASSERT_NE(diagnostics.detailText(), nullptr);
    EXPECT_TRUE(diagnostics.detailText()->toPlainText().contains("first\n\nsecond"));

    ASSERT_EQ(view.changeItems().size(), 1u);
    AgentActivityItemView& change = *view.changeItems()[0].second;
    EXPECT_EQ(change.titleButton().toolTip(), "Diff unavailable");
    change.toggle();
    EXPECT_TRUE(change.detailText()->toPlainText().contains("Diff not provided by the agent."));
    const double height = change.place(500);
    EXPECT_EQ(height, 42 + change.detailScroll()->height() + 12);
}

TEST_F(AgentActivityViewTest, LongDetailsScrollInsideAndHandTheWheelOnAtTheirEnds)
{
    QWidget transcript;
    transcript.resize(600, 800);
    AgentActivityItemView item(&transcript);
    AgentToolCall longCall = call("1", AgentRunStatus::completed);
    longCall.output = QStringLiteral("line\n").repeated(400);
    item.update(longCall);
    item.toggle();
    const double height = item.place(560);
    item.setGeometry(0, 0, 560, int(height));
    transcript.show();
    QApplication::processEvents();
    EXPECT_EQ(item.detailScroll()->height(), 300);
    QScrollBar& bar = *item.detailScroll()->verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0);
    EXPECT_EQ(bar.value(), 0) << "a freshly unfolded entry shows the start of its details";

    // An ignored wheel event travels on to the enclosing transcript (the window system's events do).
    const auto passesOn = [&](QPoint delta) {
        QWheelEvent event(QPointF(20, 20), item.detailScroll()->mapToGlobal(QPointF(20, 20)), QPoint(), delta,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(item.detailScroll()->viewport(), &event);
        return !event.isAccepted();
    };
    EXPECT_TRUE(passesOn({0, 120})) << "up at the top";
    EXPECT_FALSE(passesOn({0, -120})) << "down scrolls the details";
    EXPECT_GT(bar.value(), 0);
    EXPECT_FALSE(passesOn({0, 120})) << "up from the middle scrolls the details";
    bar.setValue(bar.maximum());
    EXPECT_TRUE(passesOn({0, -120})) << "down at the bottom";
    EXPECT_FALSE(passesOn({-120, -10})) << "a mainly horizontal gesture is never passed on";
    EXPECT_FALSE(passesOn({120, 0}));
}
