#include "Features/SelectionAssistant/SelectionVoiceCoordinator.h"

#include "Fakes/FakeCuePlayer.h"
#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeDisplayOptions.h"
#include "Fakes/FakeHistory.h"
#include "Fakes/FakeOverlay.h"
#include "Fakes/FakeSelectionHistory.h"
#include "Fakes/FakeSpeechRecognizer.h"
#include "Fakes/FakeTextInjector.h"
#include "Fakes/FakeTextRefiner.h"
#include "Features/Chat/ChatModels.h"
#include "Features/SelectionAssistant/SelectionAssistantPanel.h"
#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/SpeechConfiguration.h"
#include "Support/LoopbackLLMService.h"

#include <gtest/gtest.h>

namespace
{

// The coordinator over a real dictation session with a scripted speech engine, and the real panel.
class SelectionVoiceCoordinatorTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    SelectionVoiceCoordinatorTest()
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        const LLMRefiner::Configuration configuration(server.url("/v1").toString(), "sk-test", "gpt-test",
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 4096,
            LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
        EXPECT_EQ(refiner.saveProfile("a", "Service A", configuration, false, true), std::nullopt);
        desktop.workspace.frontmost = Workspace::RunningApplication { 4242, "kate", "Kate" };
        desktop.accessibility.focusedElements[4242] = 7;
        desktop.accessibility.selections[7] = "Hello world";
        session.canInput = [] { return true; };
        voice.onPhaseChanged = [this] { phases.append({ voice.isRecording(), voice.isRecognizing() }); };
    }
    ~SelectionVoiceCoordinatorTest() override { UserDefaults::standard().remove("interfaceLanguage"); }

    SelectionVoiceCoordinating::Capture capture()
    {
        return [this] {
            ++captures;
            return SelectionVoiceCoordinating::CaptureContext {
                SelectedTextContext { TextInjector::Target { 4242, FakeAccessibility::element(7),
                                          TextInjector::Target::Validation::focusedElement, QStringLiteral("kate"),
                                          QStringLiteral("Kate") },
                    "Hello world", QRectF(200, 400, 80, 16) },
                std::nullopt, false, std::nullopt };
        };
    }
    void hold() { voice.begin(SpeechConfiguration::builtIns().first(), "F6", capture()); }

    FakeDesktop desktop;
    FakeDisplayOptions displayOptions;
    FakeSelectionHistory selectionHistory;
    ManualScheduler frames;
    ChatModels models { defaults, ChatModels::makeSession(http), ChatModels::selectionAssistantNamespace, scheduler };
    SelectionAssistantPanel panel { selectionHistory, refiner, models, std::make_unique<FakeTextInjector>(), frames,
        displayOptions };
    FakeSpeechRecognizer speech;
    FakeTextRefiner textRefiner;
    FakeTextInjector dictationInjector;
    FakeHistory voiceHistory;
    InputSessionCoordinator session { speech, textRefiner, dictationInjector, InputSessionCoordinator::Timing {},
        [] { return TextInjector::Target::Focus(); }, &voiceHistory, defaults, std::make_unique<FakeCuePlayer>(),
        std::make_unique<FakeOverlay>(), frames, desktop.pasteboard };
    SelectionVoiceCoordinator voice { session, panel };
    QList<std::pair<bool, bool>> phases;
    int captures = 0;
};

TEST_F(SelectionVoiceCoordinatorTest, TheSpokenInstructionRunsOnTheCapturedSelection)
{
    voice.cancel();
    EXPECT_TRUE(phases.isEmpty()) << "cancel while idle reports nothing";

    hold();
    EXPECT_EQ(captures, 1);
    EXPECT_TRUE(voice.isRecording());
    EXPECT_TRUE(session.hasQuestionFeedback());
    EXPECT_EQ(panel.pill().text(), "Listening · 11 chars · Release to ask");
    hold();
    EXPECT_EQ(captures, 1) << "a second press while recording is ignored";

    speech.recordingStarted();
    speech.partial("Translate to");
    frames.advance(0.5);
    EXPECT_EQ(panel.pill().text(), "Translate to");

    session.endRecording(false);
    EXPECT_TRUE(voice.isRecognizing());
    EXPECT_TRUE(panel.isExpanded());
    EXPECT_EQ(panel.content().statusText(), "Recognizing…");

    speech.final(" Translate to French ");
    frames.advance(1);
    EXPECT_FALSE(voice.isRecording());
    EXPECT_FALSE(voice.isRecognizing());
    ASSERT_FALSE(panel.content().turns.isEmpty());
    EXPECT_EQ(panel.content().turns.first().text, "Translate to French");
    EXPECT_TRUE(dictationInjector.calls.empty()) << "nothing is typed into the other application";
    EXPECT_EQ(phases.last(), std::make_pair(false, false));
}

TEST_F(SelectionVoiceCoordinatorTest, AFollowUpKeepsTheOpenConversationAndCancelEndsOnlyTheListening)
{
    panel.present(std::nullopt, std::nullopt, false, std::nullopt);
    hold();
    EXPECT_EQ(captures, 0) << "the open card keeps its material";
    EXPECT_EQ(panel.content().recordingFeedback().text(), "Listening · Release to follow up");

    voice.cancel();
    EXPECT_FALSE(voice.isRecording());
    EXPECT_FALSE(session.hasQuestionFeedback());
    EXPECT_FALSE(panel.isListening());
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(phases.last(), std::make_pair(false, false));
}

TEST_F(SelectionVoiceCoordinatorTest, AFailedRecognitionShowsItsMessageInTheCard)
{
    hold();
    speech.recordingStarted();
    session.endRecording(false);
    speech.error("No speech detected");
    frames.advance(1);
    EXPECT_FALSE(voice.isRecognizing());
    EXPECT_TRUE(panel.isExpanded());
    EXPECT_TRUE(panel.content().turns.isEmpty());
    EXPECT_FALSE(panel.content().statusText().isEmpty());
}

} // namespace
