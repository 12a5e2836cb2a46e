#include "Features/Chat/ChatTranscriptView.h"

#include "Fakes/ManualScheduler.h"
#include "Features/Markdown/TranscriptTextView.h"
#include "Features/Panel/PanelTheme.h"
#include "Features/Panel/SurfaceView.h"
#include "Features/Speech/OverlayAppearance.h"
#include "Platform/UserDefaults.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Role = VoiceQuestionMessage::Role;
using Row = ChatTranscriptView::MessageRow;
using AssistantRow = ChatTranscriptView::AssistantMessageRow;

VoiceQuestionState state(QList<VoiceQuestionMessage> messages, bool responding = false, QString error = {},
                         int generation = 1)
{
    return {std::move(messages), generation, responding, std::move(error), {}, std::nullopt, false, {}, false, false,
            "Open in Chat"};
}

class ChatTranscriptViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        view.resize(900, 500);
        view.show();
        QApplication::processEvents();
    }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    const std::vector<std::unique_ptr<Row>>& rows() const { return view.transcriptDocument().rows(); }
    AssistantRow& answer(std::size_t index) const { return dynamic_cast<AssistantRow&>(*rows().at(index)); }

    ManualScheduler scheduler;
    ChatTranscriptView view {scheduler};
};

} // namespace

TEST_F(ChatTranscriptViewTest, TheReadingColumnIsCentredAndNarrowsOnWideDocuments)
{
    struct Case {
        double width;
        bool fills;
        double x;
        double column;
    };
    for (const Case& c : {Case {2000, false, 500, 1000}, Case {900, false, 18, 864}, Case {700, false, 0, 700},
                          Case {2000, true, 0, 2000}}) {
        SCOPED_TRACE(c.width);
        ChatTranscriptView transcript {scheduler};
        transcript.transcriptDocument().fillsAvailableWidth = c.fills;
        transcript.resize(int(c.width), 400);
        transcript.show();
        transcript.render(state({{Role::assistant, "Hello"}}));
        QApplication::processEvents();
        ASSERT_EQ(transcript.transcriptDocument().width(), int(c.width));
        const QRect frame = transcript.transcriptDocument().rows()[0]->view->geometry();
        EXPECT_EQ(frame.x(), c.x);
        EXPECT_EQ(frame.width(), c.column);
    }
}

TEST_F(ChatTranscriptViewTest, RendersOnlyWhatChangedAndRebuildsForANewGeneration)
{
    const VoiceQuestionState first = state({{Role::user, "Question"}, {Role::assistant, "An **answer**"}});
    view.render(first);
    ASSERT_EQ(rows().size(), 2u);
    const Row* user = rows()[0].get();
    const Row* assistant = rows()[1].get();
    const auto measured = assistant->measured;
    ASSERT_TRUE(measured);

    view.render(first);
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].get(), user);
    EXPECT_EQ(rows()[1].get(), assistant);
    EXPECT_EQ(assistant->measured, measured) << "an unchanged row is not measured again";

    // One message less removes the last row only.
    view.render(state({{Role::user, "Question"}}));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].get(), user);

    // A mark on the kept row, which is unchanged and so not measured again: a row built anew lacks it
    // even where the allocator gives it the old row's address.
    const std::pair mark { -1.0, -1.0 };
    rows()[0]->measured = mark;
    view.render(state({{Role::user, "Question"}, {Role::assistant, "Other"}}, false, {}, 2));
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_NE(rows()[0]->measured, mark) << "a new generation builds every row anew";
    EXPECT_EQ(view.shownGeneration(), 2);
}

TEST_F(ChatTranscriptViewTest, AnErrorIsOneRowWithRetryBelowTheMessages)
{
    int retries = 0;
    view.onRetry = [&] { ++retries; };
    const VoiceQuestionState failed = state({{Role::user, "Question"}}, false, "Network unavailable.");
    view.render(failed);
    view.render(failed);
    ASSERT_EQ(rows().size(), 2u);
    ASSERT_TRUE(view.errorRow());
    EXPECT_EQ(rows().back().get(), view.errorRow());
    EXPECT_EQ(view.errorRow()->label->toPlainText(), "Network unavailable.");
    EXPECT_EQ(view.errorRow()->retryButton->text(), "Retry");
    view.errorRow()->retryButton->click();
    EXPECT_EQ(retries, 1);

    view.render(state({{Role::user, "Question"}}));
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(view.errorRow(), nullptr);
}

TEST_F(ChatTranscriptViewTest, AnAnswerWaitsStreamsAndCompletes)
{
    view.render(state({{Role::user, "Question"}, {Role::assistant, ""}}, true));
    AssistantRow& row = answer(1);
    EXPECT_EQ(row.view->height(), 36);
    EXPECT_TRUE(row.thinking->isVisible());
    EXPECT_EQ(row.thinking->text(), "Thinking…");
    EXPECT_TRUE(row.spinner->isVisible());
    EXPECT_FALSE(row.copyButton->isVisible());

    view.render(state({{Role::user, "Question"}, {Role::assistant, "Part"}}, true));
    EXPECT_FALSE(row.thinking->isVisible());
    EXPECT_FALSE(row.copyButton->isVisible());
    const int streaming = row.view->height();

    view.render(state({{Role::user, "Question"}, {Role::assistant, "Part"}}, false));
    EXPECT_TRUE(row.copyButton->isVisible());
    EXPECT_EQ(row.view->height(), streaming + 4 + 18) << "the copy button goes below the text";

    // An answer that ended empty after a stop takes no room.
    view.render(state({{Role::user, "Question"}, {Role::assistant, ""}}, false, {}, 2));
    EXPECT_EQ(answer(1).view->height(), 0);
    EXPECT_FALSE(answer(1).card->isVisible());
}

TEST_F(ChatTranscriptViewTest, CopyPutsTheMarkdownSourceOnTheClipboardAndShowsItForAMoment)
{
    const QString source = "Use `ls -la`:\n\n```sh\nls -la\n```";
    view.render(state({{Role::user, "How?"}, {Role::assistant, source}}));
    AssistantRow& row = answer(1);
    ASSERT_TRUE(row.copyButton->isVisible());
    row.copyButton->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), source);
    EXPECT_FALSE(row.copyButton->isEnabled());
    EXPECT_EQ(row.copyButton->accessibleName(), "Copied");
    EXPECT_EQ(row.copyButton->toolTip(), "Copy");
    scheduler.advance(1.4);
    EXPECT_FALSE(row.copyButton->isEnabled());
    scheduler.advance(0.1);
    EXPECT_TRUE(row.copyButton->isEnabled());
    EXPECT_EQ(row.copyButton->accessibleName(), "Copy");

    // A row gone before the moment ends leaves nothing to restore.
    row.copyButton->click();
    view.render(state({}, false, {}, 3));
    scheduler.advance(2);
}

TEST_F(ChatTranscriptViewTest, HostileAnswersAreTextAndOnlyWebLinksOpen)
{
    QList<QUrl> opened;
    view.onOpenLink = [&](const QUrl& url) { opened.append(url); };
    const QString hostile = "<img src=\"file:///etc/passwd\"><script>alert(1)</script>\n\n"
                            "[secret](file:///etc/passwd) and [site](https://example.com/a)";
    view.render(state({{Role::user, "<b>bold?</b>"}, {Role::assistant, hostile}}));
    TranscriptTextView& label = *answer(1).label;
    EXPECT_TRUE(label.toPlainText().contains("<img src=\"file:///etc/passwd\"><script>alert(1)</script>"));
    for (QTextBlock block = label.document()->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
            EXPECT_FALSE(fragment.fragment().charFormat().isImageFormat());
    EXPECT_FALSE(label.loadResource(QTextDocument::ImageResource, QUrl("file:///etc/passwd")).isValid());
    const auto* user = dynamic_cast<ChatTranscriptView::UserMessageRow*>(rows()[0].get());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->label->toPlainText(), "<b>bold?</b>");

    Q_EMIT label.anchorClicked(QUrl("file:///etc/passwd"));
    Q_EMIT label.anchorClicked(QUrl("javascript:alert(1)"));
    Q_EMIT label.anchorClicked(QUrl("https://example.com/a"));
    EXPECT_EQ(opened, QList<QUrl>({QUrl("https://example.com/a")}));
}

// On a card an answer's links and code are drawn for the card: the application's palette (here a
// light one with its dark-blue links) is not the card's, and neither is a dark desktop palette on a
// light card.
TEST_F(ChatTranscriptViewTest, OnACardLinksAndCodeBandsTakeTheCardsColours)
{
    using Style = OverlayAppearance::Style;
    for (const Style style : {Style(Style::graphite), Style(Style::paper)}) {
        for (const bool darkDesktop : {false, true}) {
            ScopedPalette palette(darkDesktop ? Screenshots::dark() : Screenshots::light());
            ChatTranscriptView card {scheduler};
            OverlayAppearance look;
            look.style = style;
            look.accent = OverlayAppearance::Accent::blue;
            card.apply(look);
            card.render(state({{Role::user, "Where?"}, {Role::assistant, "See [the manual](https://example.com) and `ls -l`."}}));
            const TranscriptTextView& label = *dynamic_cast<AssistantRow&>(*card.transcriptDocument().rows().at(1)).label;
            QColor background = style.background();
            background.setAlpha(255);
            QColor link;
            QColor band;
            for (QTextBlock block = label.document()->begin(); block.isValid(); block = block.next()) {
                for (auto it = block.begin(); !it.atEnd(); ++it) {
                    const QTextCharFormat format = it.fragment().charFormat();
                    if (format.isAnchor())
                        link = format.foreground().color();
                    if (it.fragment().text() == "ls -l")
                        band = format.background().color();
                }
            }
            ASSERT_TRUE(link.isValid() && band.isValid());
            EXPECT_GE(PanelTheme::contrast(link, background), 4.5) << style.rawValue().toStdString();
            // The band is the card's text colour, faint.
            EXPECT_EQ(band.rgb(), style.textColor().rgb()) << style.rawValue().toStdString();
            EXPECT_LT(band.alphaF(), 0.2);
        }
    }
}

TEST_F(ChatTranscriptViewTest, FollowsTheEndOnlyForAReaderAtTheEnd)
{
    QList<VoiceQuestionMessage> messages;
    for (int i = 0; i < 12; ++i)
        messages += {{Role::user, QString("Question %1").arg(i)}, {Role::assistant, QString("Answer line\n\n").repeated(4)}};
    view.render(state(messages));
    QApplication::processEvents();
    QScrollBar& bar = *view.verticalScrollBar();
    ASSERT_GT(bar.maximum(), 0);
    EXPECT_LT(view.distanceFromBottom(), 1);

    bar.setValue(bar.maximum() - 100);
    messages.last().text += "More text\n\nand more";
    view.render(state(messages));
    EXPECT_GT(view.distanceFromBottom(), 100) << "a reader who scrolled up stays where they are";

    messages.append({Role::user, "Next question"});
    view.render(state(messages));
    EXPECT_LT(view.distanceFromBottom(), 1) << "a new question always goes to the end";
}

TEST_F(ChatTranscriptViewTest, Screenshots)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            ChatTranscriptView transcript {scheduler};
            transcript.resize(760, 620);
            transcript.show();
            transcript.render(state({{Role::user, "How do I list files with their sizes?"},
                                     {Role::assistant, "Use `ls`:\n\n```sh\nls -la\n```\n\n| flag | meaning |\n|---|---|\n| -l | long |\n| -a | all |\n\nSee [the manual](https://example.com)."},
                                     {Role::user, "And sorted by size?"},
                                     {Role::assistant, ""}},
                                    true, "Network unavailable. Check the endpoint and connection."));
            QApplication::processEvents();
            Screenshots::save(transcript, QStringLiteral("chat-transcript-%1-%2").arg(language, dark ? "dark" : "light"));
        }
    }
}
