#include "Features/VoiceAssistant/VoiceAssistantView.h"

#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

VoiceQuestionState state(bool responding, bool stopped, bool messages, QString activity = {})
{
    QList<VoiceQuestionMessage> list;
    if (messages)
        list = {{VoiceQuestionMessage::Role::user, "Q"}, {VoiceQuestionMessage::Role::assistant, "A"}};
    return {list, 1, responding, {}, std::move(activity), std::nullopt, stopped, {}, true, false, "Open in Chat"};
}

} // namespace

TEST(VoiceAssistantView, TheStatusLineFollowsThePhaseAndTheConversation)
{
    UserDefaults::standard().setString("interfaceLanguage", "en");
    using Phase = VoiceQuestionPhase;
    struct Case {
        const char* label;
        Phase phase;
        VoiceQuestionState state;
        QString expected;
    };
    const QList<Case> cases = {
        {"recognizing", Phase::recognizing(false), state(false, false, false), "Recognizing…"},
        {"recording limit", Phase::recognizing(true), state(false, false, false), "Recording limit reached · Recognizing…"},
        {"speech error", Phase::speechError("Microphone %@ busy"), state(false, false, true), "Microphone %@ busy"},
        {"closed", Phase::closed(), state(false, false, true), ""},
        {"recording", Phase::recording(), state(false, false, true), ""},
        {"no model", Phase::noModel(), state(false, false, false), "Set up a model before asking a question."},
        {"answering", Phase::conversation(), state(true, false, true), "Answering…"},
        {"activity", Phase::conversation(), state(true, false, true, "Reading files"), "Reading files"},
        {"stopped", Phase::conversation(), state(false, true, true), "Stopped · Hold F5 to ask a follow-up"},
        {"answered", Phase::conversation(), state(false, false, true), "Hold F5 to ask a follow-up"},
        {"new chat", Phase::conversation(), state(false, false, false), "Hold F5 to ask a question"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(VoiceAssistantView::statusText(c.phase, c.state, "F5"), c.expected);
    }
    // A key name is text: its "%@" is not filled again.
    EXPECT_EQ(VoiceAssistantView::statusText(Phase::conversation(), state(false, false, false), "%@ key"),
              "Hold %@ key to ask a question");

    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    EXPECT_EQ(VoiceAssistantView::statusText(Phase::conversation(), state(false, false, true), "F5"), "按住 F5 继续追问");
    UserDefaults::standard().remove("interfaceLanguage");
}
