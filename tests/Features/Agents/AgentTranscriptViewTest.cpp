#include "Features/Agents/AgentTranscriptView.h"

#include "Features/Agents/AgentActivityItemView.h"
#include "Features/Agents/AgentActivityView.h"
#include "Features/Agents/AgentTurnView.h"
#include "Features/Localization/AppLanguage.h"
#include "Features/Markdown/TranscriptTextView.h"
#include "Features/Panel/SurfaceView.h"
#include "Platform/UserDefaults.h"
#include "Support/AccessibleNames.h"
#include "Support/Screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

AgentTurn turn(const QString& prompt, const QString& answer, AgentRunStatus status = AgentRunStatus::completed)
{
    AgentTurn turn(prompt);
    turn.assistantText = answer;
    turn.status = status;
    return turn;
}

class AgentTranscriptViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString(AppLanguage::storageKey, QStringLiteral("en"));
        view.resize(900, 500);
        view.show();
        QApplication::processEvents();
    }
    void TearDown() override { UserDefaults::standard().remove(AppLanguage::storageKey); }

    AgentTurnView& row(std::size_t index) const { return *view.rowViews().at(index).second; }

    AgentTranscriptView view;
};

} // namespace

TEST_F(AgentTranscriptViewTest, AnEmptyAnswerWaitsOnlyOnTheRunningLastTurn)
{
    AgentRunState state;
    state.turns = {turn("first", ""), turn("second", "", AgentRunStatus::running)};
    view.update(state, "Claude Code", true);
    ASSERT_EQ(view.rowViews().size(), 2u);
    EXPECT_EQ(row(0).answerText().toPlainText(), "No response") << "only the last turn can be running";
    EXPECT_EQ(row(1).answerText().toPlainText(), "Thinking…");
    EXPECT_FALSE(row(1).copyButton().isEnabled());
    EXPECT_EQ(row(1).nameLabel().text(), "Claude Code");
    EXPECT_EQ(row(1).statusLabel().text(), "Running");

    state.turns[1].status = AgentRunStatus::failed;
    state.turns[1].exitCode = 2;
    state.turns[1].error = "boom";
    state.turns[1].additionalPrompts = {"and more"};
    view.update(state, "Claude Code", false);
    EXPECT_EQ(row(1).answerText().toPlainText(), "No response");
    EXPECT_EQ(row(1).statusLabel().text(), "Exited with code 2");
    EXPECT_EQ(row(1).noticeText().toPlainText(), "boom");
    EXPECT_EQ(row(1).promptText().toPlainText(), "second\n\nand more");

    state.turns[1].assistantText = "**Done** <b>x</b>";
    view.update(state, "Claude Code", false);
    EXPECT_EQ(row(1).answerText().toPlainText(), "Done <b>x</b>") << "Markdown only, never HTML";
    ASSERT_TRUE(row(1).copyButton().isEnabled());
    row(1).copyAnswer();
    EXPECT_EQ(QApplication::clipboard()->text(), "**Done** <b>x</b>");
    EXPECT_EQ(row(1).copyButton().toolTip(), "Copied");
}

TEST_F(AgentTranscriptViewTest, RowsAreKeptByTurnAndRemeasuredOnlyWhenTheyChange)
{
    AgentRunState state;
    state.turns = {turn("a", "one"), turn("b", "two")};
    view.update(state, "Codex", false);
    AgentTurnView* first = view.rowViews()[0].second;
    view.update(state, "Codex", false);
    EXPECT_EQ(view.rowViews()[0].second, first);
    EXPECT_TRUE(first->isMeasured()) << "an equal update keeps the cached height";

    state.turns.removeFirst();
    view.update(state, "Codex", false);
    ASSERT_EQ(view.rowViews().size(), 1u);
    EXPECT_EQ(view.rowViews()[0].first, state.turns[0].id);

    view.update({}, "Codex", false);
    EXPECT_TRUE(view.rowViews().empty());
    EXPECT_EQ(view.documentView().height(), view.viewport()->height());
    EXPECT_EQ(view.verticalScrollBar()->value(), 0);
}

TEST_F(AgentTranscriptViewTest, ReadersKeepTheirPlaceWhileStreamingAndANewTurnJumpsToTheEnd)
{
    AgentRunState state;
    for (int i = 0; i < 6; ++i)
        state.turns.append(turn(QString("Question %1").arg(i), QString("Answer line\n\n").repeated(6)));
    state.turns.last().status = AgentRunStatus::running;
    view.update(state, "Codex", true);
    QScrollBar& bar = *view.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0);
    EXPECT_LT(view.distanceFromBottom(), 1) << "another task shown starts at its end";

    state.turns.last().assistantText += "More\n\nand more";
    view.update(state, "Codex", true);
    EXPECT_LT(view.distanceFromBottom(), 1) << "a reader at the end follows the stream";

    bar.setValue(bar.maximum() - 200);
    const int position = bar.value();
    state.turns.last().assistantText += "\n\nstill more";
    view.update(state, "Codex", true);
    EXPECT_EQ(bar.value(), position) << "a reader who scrolled up keeps their place";

    state.turns.last().status = AgentRunStatus::completed;
    state.turns.append(turn("Next", "", AgentRunStatus::running));
    view.update(state, "Codex", true);
    EXPECT_LT(view.distanceFromBottom(), 1) << "a new turn jumps to the end";
}

TEST_F(AgentTranscriptViewTest, RowsUseAReadingColumnAndBubblesFitTheirPrompt)
{
    AgentRunState state;
    state.turns = {turn("hi", "hello")};
    struct Case {
        int width;
        int x;
        int row;
    };
    // Narrow columns keep their cards off the column's end (and so off the window's edge).
    for (const Case& c :
        { Case { 800, 0, 788 }, Case { 870, 6, 852 }, Case { 1240, 120, 1000 }, Case { 2000, 500, 1000 } }) {
        view.resize(c.width, 500);
        view.update(state, "Codex", false);
        const QRect frame = row(0).geometry();
        EXPECT_EQ(frame.x(), c.x) << c.width;
        EXPECT_EQ(frame.width(), c.row) << c.width;
    }
    view.resize(800, 500);
    view.update(state, "Codex", false);
    EXPECT_EQ(row(0).bubble().width(), 80) << "a short prompt gets the least bubble";
    state.turns[0].prompt = QString("word ").repeated(200);
    view.update(state, "Codex", false);
    EXPECT_LE(row(0).bubble().width(), 624) << "a long one at most 78 % of the row";
    EXPECT_GT(row(0).bubble().width(), 560);
}

TEST_F(AgentTranscriptViewTest, FoldingTheActivityPlacesRowsAgainWithoutFollowing)
{
    AgentRunState state;
    AgentToolCall call;
    call.id = "t1";
    call.name = "Read";
    call.status = AgentRunStatus::completed;
    call.startedAt = QDateTime::currentDateTimeUtc();
    state.turns = {turn("a", "one")};
    state.turns[0].tools = {call};
    view.update(state, "Codex", false);
    const int before = row(0).height();
    row(0).activityView().toggle();
    EXPECT_GT(row(0).height(), before);
}

TEST_F(AgentTranscriptViewTest, InBothLanguagesAScreenReaderSaysWhichTextOfATurnItIsIn)
{
    struct Case {
        const char* language;
        const char* prompt;
        const char* answer;
        const char* error;
    };
    for (const Case& c : { Case { "en", "Your prompt", "Answer from Codex", "Error" },
             Case { "zh-Hans", "你的提示词", "Codex 的回答", "错误" } }) {
        UserDefaults::standard().setString(AppLanguage::storageKey, c.language);
        AgentTranscriptView transcript;
        transcript.resize(760, 600);
        transcript.show();
        AgentRunState state;
        AgentTurn failed = turn("And the tests?", "Partly done.", AgentRunStatus::failed);
        failed.error = "The agent did not complete successfully.";
        state.turns = { failed };
        transcript.update(state, "Codex", false);
        QApplication::processEvents();
        AgentTurnView& shown = *transcript.rowViews().at(0).second;
        for (const auto& [text, name] : { std::pair<QWidget*, const char*> { &shown.promptText(), c.prompt },
                 { &shown.answerText(), c.answer }, { &shown.noticeText(), c.error } }) {
            ASSERT_TRUE(text->isVisible() && text->focusPolicy() != Qt::NoFocus) << name;
            EXPECT_EQ(QAccessible::queryAccessibleInterface(text)->text(QAccessible::Name), QString::fromUtf8(name));
        }
        EXPECT_THAT(AccessibleNames::faults(transcript, QString(c.language) == "zh-Hans"), ::testing::IsEmpty())
            << c.language;
    }
}

TEST_F(AgentTranscriptViewTest, Screenshots)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString(AppLanguage::storageKey, language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            AgentTranscriptView transcript;
            transcript.resize(760, 900);
            transcript.show();
            AgentRunState state;
            AgentTurn first = turn("Rename the helper and update its callers.",
                                   "Renamed `helper` to `loadIndex`:\n\n```cpp\nauto index = loadIndex(path);\n```\n\n"
                                   "| file | change |\n|---|---|\n| a.c | renamed |\n\nSee [docs](https://example.com).");
            AgentToolCall read;
            read.id = "t1";
            read.name = "Read";
            read.input = "{\"file_path\":\"src/a.c\"}";
            read.output = "int main() {}";
            read.status = AgentRunStatus::completed;
            read.startedAt = QDateTime::fromSecsSinceEpoch(1000);
            read.endedAt = QDateTime::fromSecsSinceEpoch(1002);
            AgentToolCall edit = read;
            edit.id = "t2";
            edit.name = "Edit";
            edit.status = AgentRunStatus::failed;
            first.tools = {read, edit};
            first.fileChanges = {AgentFileChange("src/a.c", "--- a\n+++ b\n-old\n+new\n+more\n")};
            first.notices = {AgentEvent(AgentEvent::Kind::status, "Rate limited, retrying")};
            AgentTurn second = turn("And the tests?", "", AgentRunStatus::failed);
            second.error = "The agent did not complete successfully.";
            state.turns = {first, second, turn("Try again", "", AgentRunStatus::running)};
            transcript.update(state, "Claude Code", true);
            AgentTurnView& row = *transcript.rowViews()[0].second;
            row.activityView().toggle();
            row.activityView().toggleChanges();
            row.activityView().callEntries()[1].second->toggle();
            transcript.verticalScrollBar()->setValue(0);
            QApplication::processEvents();
            Screenshots::save(transcript, QStringLiteral("agent-transcript-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}
