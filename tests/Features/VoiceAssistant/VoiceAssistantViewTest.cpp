#include "Features/VoiceAssistant/VoiceAssistantView.h"

#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Features/Localization/L10n.h"
#include "Features/Speech/OverlaySurfaceView.h"
#include "Platform/UserDefaults.h"
#include "Support/AccessibleNames.h"
#include "Support/DrawnWeight.h"
#include "Support/LoopbackLLMService.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <gmock/gmock.h>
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

namespace {

class VoiceAssistantCardTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    void SetUp() override { UserDefaults::standard().setString("interfaceLanguage", "en"); }
    void TearDown() override
    {
        UserDefaults::standard().remove("interfaceLanguage");
        UserDefaults::standard().remove(OverlayAppearance::styleKey);
        UserDefaults::standard().remove("overlayAccent");
    }
    static bool shown(const QWidget& widget) { return widget.isVisibleTo(widget.parentWidget()); }

    ChatModels models {defaults, ChatModels::makeSession(http), ChatModels::voiceAssistantNamespace, scheduler};
};

VoiceQuestionState usable(QList<VoiceQuestionMessage> messages, bool responding = false, const QString& model = "gpt-4o")
{
    return {std::move(messages), 1, responding, {}, {}, std::nullopt, false, model, true, false, "Open in Chat"};
}

const QList<VoiceQuestionMessage> exchange = {{VoiceQuestionMessage::Role::user, "What is the capital of France?"},
    {VoiceQuestionMessage::Role::assistant, "**Paris** is the capital of France. See <b>https://en.wikipedia.org/wiki/Paris</b>."}};

} // namespace

TEST_F(VoiceAssistantCardTest, ControlsFollowThePhase)
{
    VoiceAssistantView card(models, refiner, scheduler);
    using Phase = VoiceQuestionPhase;
    using State = OverlayContentView::State;

    card.render(usable(exchange), Phase::recording(), "F5");
    EXPECT_FALSE(shown(card.statusLabel()));
    EXPECT_FALSE(shown(card.openButton()));
    EXPECT_FALSE(card.modelButton().isEnabled());
    EXPECT_EQ(VoiceAssistantView::surfaceState(Phase::recording(), usable(exchange)), State::listening);

    card.render(usable({}), Phase::recognizing(true), "F5");
    EXPECT_TRUE(shown(card.statusLabel()));
    const OverlayAppearance look = card.appearance();
    EXPECT_EQ(card.statusLabel().palette().color(QPalette::WindowText), look.accent.color(look.style))
        << "a busy phase speaks in the accent colour";

    card.render(usable(exchange, true), Phase::conversation(), "F5");
    EXPECT_TRUE(shown(card.stopButton()));
    EXPECT_TRUE(shown(card.openButton()));
    EXPECT_EQ(card.openButton().text(), "Open in Chat");
    EXPECT_TRUE(card.modelButton().isEnabled());
    EXPECT_EQ(card.modelTitle(), "gpt-4o");
    EXPECT_EQ(VoiceAssistantView::surfaceState(Phase::conversation(), usable(exchange, true)), State::processing);
    EXPECT_EQ(VoiceAssistantView::surfaceState(Phase::conversation(), usable(exchange)), State::sent);
    EXPECT_EQ(VoiceAssistantView::surfaceState(Phase::noModel(), usable({})), State::error);

    card.render(usable({}), Phase::conversation(), "F5");
    EXPECT_FALSE(shown(card.openButton()));
    EXPECT_FALSE(shown(card.stopButton()));
    EXPECT_FALSE(shown(card.settingsButton()));

    // A model name is text: neither markup nor a mnemonic, and no "%@" filled.
    card.render(usable(exchange, false, "<b>m&o%@</b>"), Phase::conversation(), "F5");
    EXPECT_EQ(card.modelTitle(), "<b>m&o%@</b>");
    EXPECT_EQ(card.modelButton().toolTip(), QString("<b>m&o%@</b>").toHtmlEscaped()) << "shown as text, not markup";
    EXPECT_EQ(card.modelButton().text(), "<b>m&&o%@</b>");
}

TEST_F(VoiceAssistantCardTest, AChangedOverlayLookRestylesTheOpenCardAtItsNextRender)
{
    UserDefaults::standard().setString(OverlayAppearance::styleKey, "graphite");
    VoiceAssistantView card(models, refiner, scheduler);
    card.render(usable(exchange), VoiceQuestionPhase::conversation(), "F5");
    EXPECT_EQ(card.surface().appliedStyle(), OverlayAppearance::Style::graphite);

    UserDefaults::standard().setString(OverlayAppearance::styleKey, "paper");
    card.render(usable(exchange), VoiceQuestionPhase::conversation(), "F5");
    EXPECT_EQ(card.surface().appliedStyle(), OverlayAppearance::Style::paper);
    EXPECT_EQ(card.titleLabel().palette().color(QPalette::WindowText),
        OverlayAppearance::Style(OverlayAppearance::Style::paper).textColor());
}

TEST_F(VoiceAssistantCardTest, InBothLanguagesTheTitleIsBoldAndEveryControlIsNamedByWhatItShows)
{
    for (const char* language : { "en", "zh-Hans" }) {
        UserDefaults::standard().setString("interfaceLanguage", language);
        VoiceAssistantView card(models, refiner, scheduler);
        card.resize(560, 360);
        card.show();
        VoiceQuestionState answered = usable(exchange);
        answered.openTargetTitle = L10n::string("Open in Chat");
        card.transcript().render(answered);
        card.render(answered, VoiceQuestionPhase::conversation(), "F5");
        QApplication::processEvents();
        EXPECT_EQ(card.titleLabel().text(),
            QString(language) == "en" ? QStringLiteral("Voice Questions") : QStringLiteral("语音提问"));
        EXPECT_GT(DrawnWeight::ofLabel(card.titleLabel()), 1.12) << language;
        EXPECT_THAT(AccessibleNames::faults(card, QString(language) == "zh-Hans"), ::testing::IsEmpty()) << language;
    }
}

TEST_F(VoiceAssistantCardTest, Screenshots)
{
    for (const Screenshots::Look& look : Screenshots::cardLooks()) {
        ScopedPalette palette(look.palette);
        UserDefaults::standard().setString("interfaceLanguage", look.language);
        UserDefaults::standard().setString(OverlayAppearance::styleKey, look.style);
        VoiceAssistantView card(models, refiner, scheduler);
        card.resize(560, 360);
        card.show();
        const VoiceQuestionState answered = usable(exchange);
        card.transcript().render(answered);
        card.render(answered, VoiceQuestionPhase::conversation(), "F5");
        QApplication::processEvents();
        Screenshots::save(card, QStringLiteral("voice-card-answered-%1").arg(look.name));

        VoiceQuestionState none = usable({}, false, {});
        none.canSelectModel = false;
        none.offersSettings = true;
        card.transcript().render(none);
        card.render(none, VoiceQuestionPhase::noModel(), "F5");
        QApplication::processEvents();
        Screenshots::save(card, QStringLiteral("voice-card-no-model-%1").arg(look.name));

        card.recordingFeedback().apply(card.appearance());
        card.recordingFeedback().setState(OverlayContentView::State::listening, "And what about Lyon");
        card.recordingFeedback().show();
        card.transcript().render(answered);
        card.render(answered, VoiceQuestionPhase::recording(), "F5");
        QApplication::processEvents();
        Screenshots::save(card, QStringLiteral("voice-card-follow-up-%1").arg(look.name));
    }
}

TEST_F(VoiceAssistantCardTest, TheAgentFormShowsTheTaskToolAndOffersANewTaskWithAnother)
{
    VoiceAssistantView card(VoiceAssistantAgentState {AgentProviderKind::codex, false, false}, scheduler);
    QList<AgentProviderKind> picked;
    card.onAgentSelected = [&](AgentProviderKind tool) { picked.append(tool); };
    EXPECT_EQ(card.newButton().toolTip(), "New Task");

    VoiceQuestionState state = usable(exchange, false, {});
    card.render(state, VoiceQuestionPhase::conversation(), "F6", VoiceAssistantAgentState {AgentProviderKind::codex, true, true});
    EXPECT_EQ(card.modelTitle(), "Codex");
    EXPECT_FALSE(card.modelButton().isEnabled()) << "a running turn keeps the tool";
    EXPECT_FALSE(shown(card.agentModelLabel()));
    state.modelLabel = "gpt-5-codex";
    card.render(state, VoiceQuestionPhase::conversation(), "F6", VoiceAssistantAgentState {AgentProviderKind::codex, false, true});
    EXPECT_TRUE(card.modelButton().isEnabled());
    EXPECT_TRUE(shown(card.agentModelLabel()));
    EXPECT_EQ(card.agentModelLabel().text(), "gpt-5-codex");

    const auto titles = [](const QMenu& menu) {
        QStringList result;
        for (const QAction* item : menu.actions())
            result.append((item->isSeparator() ? "— " : "") + item->text() + (item->isChecked() ? " ✓" : ""));
        return result;
    };
    // A task with turns: its own tool, then the others under "New Task".
    std::unique_ptr<QMenu> menu = card.makeAgentMenu();
    EXPECT_EQ(titles(*menu), QStringList({"Codex ✓", "— New Task", "Claude Code", "Antigravity", "Pi Agent"}));
    EXPECT_FALSE(menu->actions().first()->isEnabled());
    card.selectAgent(menu->actions().first());
    card.selectAgent(menu->actions()[1]);
    EXPECT_TRUE(picked.isEmpty()) << "items without a tool do nothing";
    menu->actions()[3]->trigger();
    EXPECT_EQ(picked, QList<AgentProviderKind>({AgentProviderKind::antigravity}));

    // A new task: the four tools, its own checked.
    card.render(state, VoiceQuestionPhase::conversation(), "F6", VoiceAssistantAgentState {AgentProviderKind::pi, false, false});
    EXPECT_EQ(titles(*card.makeAgentMenu()), QStringList({"Claude Code", "Codex", "Antigravity", "Pi Agent ✓"}));

    // While recording, the tool cannot change either.
    card.render(state, VoiceQuestionPhase::recording(), "F6", VoiceAssistantAgentState {AgentProviderKind::pi, false, false});
    EXPECT_FALSE(card.modelButton().isEnabled());
}
