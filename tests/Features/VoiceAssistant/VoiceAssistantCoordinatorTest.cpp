#include "Features/VoiceAssistant/VoiceAssistantCoordinator.h"

#include "Fakes/FakeCuePlayer.h"
#include "Fakes/FakeOverlay.h"
#include "Fakes/FakeSpeechRecognizer.h"
#include "Fakes/FakeTextInjector.h"
#include "Fakes/FakeTextRefiner.h"
#include "Features/Chat/ChatConversation.h"
#include "Features/Chat/ChatHistory.h"
#include "Features/Chat/ChatHistoryList.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatPanel.h"
#include "Features/Chat/ChatPanelView.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Features/VoiceAssistant/VoiceAssistantView.h"
#include "Platform/Pasteboard.h"
#include "Support/DesktopTools.h"
#include "Support/LoopbackLLMService.h"

#include <QJsonDocument>
#include <QLabel>
#include <QTemporaryDir>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

using Server = LoopbackHttpServer;
using Kind = VoiceQuestionPhase::Kind;

// The window of the questions without a window: it keeps a real card and notes what it is asked.
class FakePanel final : public VoiceAssistantPresenting
{
public:
    FakePanel(ChatModels& models, LLMRefiner& refiner, Scheduler& scheduler)
        : card(models, refiner, scheduler)
    {
        card.resize(560, 360);
    }

    void listen(const QString& hotkey) override
    {
        calls.append("listen " + hotkey);
        listening = true;
    }
    void stopListening() override
    {
        calls.append("stopListening");
        listening = false;
    }
    void expand() override
    {
        calls.append("expand");
        listening = false;
        expanded = true;
    }
    void dismiss() override
    {
        calls.append("dismiss");
        listening = false;
        expanded = false;
    }
    bool isListening() const override { return listening; }
    void showTranscript(const QString& text) override { calls.append("transcript " + text); }
    void updateAudioLevel(float) override { }
    VoiceAssistantView& result() const override { return card; }

    mutable VoiceAssistantView card;
    QStringList calls;
    bool listening = false;
    bool expanded = false;
};

class VoiceAssistantCoordinatorTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        session.canInput = [] { return true; };
        coordinator.onPhaseChanged = [this] { ++phaseChanges; };
        history.onWillRemove = [this](const std::optional<QUuid>& id) { coordinator.historyWillRemove(id); };
    }
    void TearDown() override { UserDefaults::standard().remove("interfaceLanguage"); }

    void configure()
    {
        ASSERT_EQ(refiner.save(LLMRefiner::Configuration(server.url("/v1").toString(), "sk-voice", "voice-model",
                                   LLMRefiner::Provider::compatible, {}, {}, false, true, false, 4096,
                                   LLMRefiner::Configuration::MaxTokenParameter::maxTokens),
                      true),
            std::nullopt);
    }
    void hold() { coordinator.begin(configuration, "F5"); }
    void release() { session.endRecording(false); }
    // Holds the key, says the text, releases the key and waits for the answer to end.
    void ask(const QString& text)
    {
        hold();
        release();
        speech.final(text);
        ASSERT_TRUE(DesktopTools::waitUntil([&] { return !coordinator.conversation().isResponding(); }));
    }
    FakePanel& panel() const { return *static_cast<FakePanel*>(coordinator.panel()); }
    QString status() const { return panel().card.statusLabel().text(); }

    FakeSpeechRecognizer speech;
    FakeTextRefiner textRefiner;
    FakeTextInjector injector;
    InputSessionCoordinator session {speech, textRefiner, injector, InputSessionCoordinator::Timing {},
        [] { return std::optional<TextInjector::Target>(); }, nullptr, defaults, std::make_unique<FakeCuePlayer>(),
        std::make_unique<FakeOverlay>(), scheduler, Pasteboard::shared()};
    QTemporaryDir folder;
    ChatHistory history {folder.filePath("chat-history/index.json")};
    VoiceAssistantCoordinator coordinator {session, history, refiner, defaults, http, scheduler,
        [this](ChatModels& models, LLMRefiner& refiner) {
            return std::make_unique<FakePanel>(models, refiner, scheduler);
        }};
    SpeechConfiguration configuration = SpeechConfiguration::builtIns().first();
    int phaseChanges = 0;
};

} // namespace

TEST_F(VoiceAssistantCoordinatorTest, WithoutAUsableModelTheCardOpensAndNothingIsRecorded)
{
    hold();

    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::noModel());
    EXPECT_EQ(speech.starts, 0) << "the dictation session is not touched";
    EXPECT_FALSE(session.hasQuestionFeedback());
    EXPECT_EQ(panel().calls, QStringList({"expand"}));
    const VoiceAssistantView& card = panel().card;
    EXPECT_EQ(status(), "Set up a model before asking a question.");
    EXPECT_EQ(card.modelButton().text(), "Set Up a Model…");
    EXPECT_FALSE(card.modelButton().isEnabled());
    EXPECT_TRUE(card.settingsButton().isVisibleTo(&panel().card));
    int opened = 0;
    coordinator.onOpenSettings = [&] { ++opened; };
    card.settingsButton().click();
    EXPECT_EQ(opened, 1);

    // A model picked now, with nothing asked yet, only redraws; the next hold records.
    configure();
    panel().card.onModelChanged();
    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::noModel());
    EXPECT_EQ(card.modelButton().text(), "voice-model");
    EXPECT_EQ(server.requestCount(), 0);
    hold();
    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::recording());
    EXPECT_EQ(speech.starts, 1);
}

TEST_F(VoiceAssistantCoordinatorTest, TheStatusLineFollowsTheQuestionThroughTheSession)
{
    configure();
    hold();
    ASSERT_EQ(coordinator.phase(), VoiceQuestionPhase::recording());
    EXPECT_EQ(panel().calls, QStringList({"listen F5"}));
    EXPECT_TRUE(panel().card.statusLabel().isHidden()) << "the recording pill speaks while recording";
    speech.partial("What is");
    EXPECT_EQ(panel().calls.last(), "transcript What is");

    hold();
    coordinator.begin(configuration, "F6");
    EXPECT_EQ(speech.starts, 1) << "a hold while recording changes nothing";

    speech.automaticFinish();
    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::recognizing(true));
    EXPECT_EQ(panel().calls.last(), "expand");
    EXPECT_EQ(status(), "Recording limit reached · Recognizing…");
    hold();
    EXPECT_EQ(speech.starts, 1) << "nor one while recognising";

    speech.final("");
    EXPECT_EQ(coordinator.phase(),
        VoiceQuestionPhase::speechError("No speech recognized. Hold the shortcut to try again."));
    EXPECT_EQ(status(), "No speech recognized. Hold the shortcut to try again.");
    EXPECT_EQ(server.requestCount(), 0);

    // A recognition failure shows the session's message, translated.
    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    hold();
    speech.error("Network unavailable. Check the endpoint and connection.");
    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::speechError("网络不可用。请检查端点和网络连接。"));
    EXPECT_EQ(status(), "网络不可用。请检查端点和网络连接。");
}

TEST_F(VoiceAssistantCoordinatorTest, AnsweredStoppedAndNewChatTellHowToAskNext)
{
    configure();
    server.enqueue(Server::Response::stream({event("Paris"), "data: [DONE]\n\n"}));
    ask("Capital of France?");
    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::conversation());
    EXPECT_EQ(status(), "Hold F5 to ask a follow-up");
    EXPECT_TRUE(panel().card.openButton().isVisibleTo(&panel().card));
    EXPECT_FALSE(panel().card.stopButton().isVisibleTo(&panel().card));

    // A follow-up whose answer keeps streaming, stopped from the card.
    Server::Response open = Server::Response::stream({event("Lyon is")});
    open.keepStreaming = true;
    server.enqueue(open);
    hold();
    release();
    speech.final("And the second city?");
    ASSERT_TRUE(DesktopTools::waitUntil([&] {
        const auto& messages = coordinator.conversation().messages();
        return messages.size() == 4 && messages.last().text == "Lyon is";
    }));
    EXPECT_EQ(status(), "Answering…");
    EXPECT_TRUE(panel().card.stopButton().isVisibleTo(&panel().card));
    panel().card.stopButton().click();
    EXPECT_FALSE(coordinator.conversation().isResponding());
    EXPECT_EQ(status(), "Stopped · Hold F5 to ask a follow-up");
    EXPECT_EQ(coordinator.conversation().messages().last().text, "Lyon is") << "the partial answer stays";

    const std::optional<QUuid> saved = coordinator.conversation().recordID();
    panel().card.newButton().click();
    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::conversation());
    EXPECT_TRUE(coordinator.conversation().messages().isEmpty());
    EXPECT_EQ(status(), "Hold F5 to ask a question");
    EXPECT_FALSE(panel().card.openButton().isVisibleTo(&panel().card));
    EXPECT_TRUE(history.record(*saved)) << "the previous conversation stays in the history";
}

TEST_F(VoiceAssistantCoordinatorTest, AHoldWhileAnAnswerStreamsStopsItAndAsksAFollowUp)
{
    configure();
    Server::Response open = Server::Response::stream({event("One")});
    open.keepStreaming = true;
    server.enqueue(open);
    hold();
    release();
    speech.final("Count");
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return coordinator.conversation().messages().last().text == "One"; }));

    hold();
    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::recording());
    EXPECT_FALSE(coordinator.conversation().isResponding());
    EXPECT_TRUE(coordinator.conversation().wasStopped());

    server.enqueue(Server::Response::stream({event("Two"), "data: [DONE]\n\n"}));
    release();
    speech.final("Go on");
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return !coordinator.conversation().isResponding(); }));
    const auto& messages = coordinator.conversation().messages();
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[1].text, "One");
    EXPECT_EQ(messages[3].text, "Two");
}

TEST_F(VoiceAssistantCoordinatorTest, ARemovedConversationClosesTheCardOnlyWhenItIsTheOneShown)
{
    configure();
    coordinator.historyWillRemove(std::nullopt);
    EXPECT_EQ(phaseChanges, 0) << "closed: nothing to do";

    server.enqueue(Server::Response::stream({event("Hi"), "data: [DONE]\n\n"}));
    ask("Hello");
    ASSERT_TRUE(coordinator.conversation().recordID());
    const int changes = phaseChanges;

    // Another conversation of the history is deleted.
    const ChatRecord other {QUuid::createUuid(), "Other", QDateTime::currentDateTimeUtc(),
        {{ChatMessage::Role::user, "Other"}}};
    history.save(other);
    history.remove(other.id);
    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::conversation());
    EXPECT_EQ(phaseChanges, changes);
    EXPECT_NE(panel().calls.last(), "dismiss");

    history.clear();
    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::closed());
    EXPECT_EQ(panel().calls.last(), "dismiss");
    EXPECT_EQ(phaseChanges, changes + 1);
    EXPECT_TRUE(coordinator.conversation().messages().isEmpty());
    EXPECT_FALSE(coordinator.conversation().recordID());
}

TEST_F(VoiceAssistantCoordinatorTest, RetryAndModelChangesAskAgainOnlyInAConversation)
{
    configure();
    server.enqueue(Server::Response::text("busy", 503));
    ask("Why?");
    ASSERT_FALSE(coordinator.conversation().errorMessage().isEmpty());
    ASSERT_NE(panel().card.transcript().errorRow(), nullptr);

    server.enqueue(Server::Response::stream({event("Because"), "data: [DONE]\n\n"}));
    panel().card.onRetry();
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return !coordinator.conversation().isResponding(); }));
    EXPECT_EQ(coordinator.conversation().messages().last().text, "Because");
    EXPECT_EQ(server.requestCount(), 2);

    // Another model asks the last question again with it.
    coordinator.modelChoices().select("legacy", QStringLiteral("other-model"));
    server.enqueue(Server::Response::stream({event("Since"), "data: [DONE]\n\n"}));
    panel().card.onModelChanged();
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return server.requestCount() == 3; }));
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return !coordinator.conversation().isResponding(); }));
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().last().body)["model"].toString(), "other-model");
    EXPECT_EQ(coordinator.conversation().messages().size(), 2);
    EXPECT_EQ(panel().card.modelButton().text(), "other-model");

    // While recording, neither Retry nor a model change asks anything.
    hold();
    panel().card.onRetry();
    panel().card.onModelChanged();
    DesktopTools::waitUntil([] { return false; }, 100);
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(VoiceAssistantCoordinatorTest, AnAnswerStreamsIntoTheCardIsSavedAndOpensInTheChatPanel)
{
    configure();
    Server::Response answer = Server::Response::stream({event("The capital "), event("is **Paris**.")});
    answer.keepStreaming = true;
    server.enqueue(answer);
    hold();
    speech.partial("What is the capital");
    release();
    speech.final("What is the capital of France?");

    // While it streams, the card's transcript shows the words that have arrived.
    const auto answerRow = [&]() -> ChatTranscriptView::AssistantMessageRow* {
        const auto& rows = panel().card.transcript().transcriptDocument().rows();
        return rows.size() == 2 ? dynamic_cast<ChatTranscriptView::AssistantMessageRow*>(rows[1].get()) : nullptr;
    };
    ASSERT_TRUE(DesktopTools::waitUntil([&] {
        scheduler.advance(0.1);
        return answerRow() && answerRow()->source == "The capital is **Paris**.";
    }));
    EXPECT_EQ(status(), "Answering…");
    server.sendChunk("data: [DONE]\n\n");
    server.endStream();
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return !coordinator.conversation().isResponding(); }));
    EXPECT_EQ(status(), "Hold F5 to ask a follow-up");

    // The conversation is in the chat history.
    const QList<ChatRecordSummary> summaries = history.summaries();
    ASSERT_EQ(summaries.size(), 1);
    EXPECT_EQ(summaries.first().id, coordinator.conversation().recordID());
    EXPECT_EQ(summaries.first().title, "What is the capital of France?");

    // "Open in Chat" closes the card and shows the same conversation in the chat panel.
    ChatModels chatModels {defaults, ChatModels::makeSession(http), ChatModels::chatPanelNamespace, scheduler};
    ChatConversation chat {refiner, &chatModels, &history, ChatConversation::makeSession(http), 1.0 / 15, scheduler};
    ChatPanel chatPanel(chat, refiner, defaults, scheduler);
    coordinator.onOpenConversation = [&](const ChatRecord& record) {
        EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::closed()) << "the assistant closes first";
        chat.load(record);
        chatPanel.present();
    };
    panel().card.openButton().click();
    QApplication::processEvents();
    EXPECT_EQ(coordinator.phase(), VoiceQuestionPhase::closed());
    EXPECT_EQ(panel().calls.last(), "dismiss");
    ASSERT_TRUE(chatPanel.isVisible());
    EXPECT_EQ(chat.recordID(), summaries.first().id);
    const auto& rows = chatPanel.content().transcript().transcriptDocument().rows();
    ASSERT_EQ(rows.size(), 2);
    const auto* shown = dynamic_cast<ChatTranscriptView::AssistantMessageRow*>(rows[1].get());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->source, "The capital is **Paris**.");
    EXPECT_EQ(chatPanel.content().historyList().rows().size(), 1);

    // It goes on there: a follow-up carries the earlier exchange.
    server.enqueue(Server::Response::stream({event("About 2 million."), "data: [DONE]\n\n"}));
    chat.send("How many people live there?");
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return !chat.isResponding(); }));
    const QJsonArray sent = QJsonDocument::fromJson(server.requests().last().body)["messages"].toArray();
    ASSERT_EQ(sent.size(), 4);
    EXPECT_EQ(sent[2]["content"].toString(), "The capital is **Paris**.");
    EXPECT_EQ(history.summaries().size(), 1) << "still the one stored conversation";
}
