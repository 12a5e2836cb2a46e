#include "Features/SelectionAssistant/SelectionAssistantPanel.h"

#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeDisplayOptions.h"
#include "Fakes/FakeSelectionHistory.h"
#include "Fakes/FakeTextInjector.h"
#include "Features/Chat/ChatModels.h"
#include "Features/SelectionAssistant/InstructionTextView.h"
#include "Features/SelectionAssistant/SelectionInstructionButtons.h"
#include "Features/SelectionAssistant/SelectionInstructionEditor.h"
#include "Features/SelectionAssistant/SelectionAssistantView.h"
#include "Features/Speech/OverlayContentView.h"
#include "Features/Speech/OverlayTranscriptPreview.h"
#include "Support/LoopbackLLMService.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QLabel>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

namespace
{

SelectedTextContext textContext(const QString& text, QRectF rect)
{
    return SelectedTextContext { TextInjector::Target { 4242, FakeAccessibility::element(7),
                                     TextInjector::Target::Validation::focusedElement, QStringLiteral("kate"),
                                     QStringLiteral("Kate") },
        text, rect };
}

// The panel on the offscreen platform's one screen, its animations in virtual time.
class SelectionAssistantPanelTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    SelectionAssistantPanelTest()
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        UserDefaults::standard().remove(PanelSizing::selectionAssistantPanelKey);
        const LLMRefiner::Configuration configuration(server.url("/v1").toString(), "sk-test", "gpt-test",
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 4096,
            LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
        EXPECT_EQ(refiner.saveProfile("a", "Service A", configuration, false, true), std::nullopt);
        desktop.workspace.frontmost = Workspace::RunningApplication { 4242, "kate", "Kate" };
        desktop.accessibility.focusedElements[4242] = 7;
        desktop.accessibility.selections[7] = "Hello world";
        panel.onVisibilityChanged = [this](bool visible) { visibility.append(visible); };
        panel.onDismiss = [this] { ++dismissals; };
    }
    ~SelectionAssistantPanelTest() override
    {
        UserDefaults::standard().remove("interfaceLanguage");
        UserDefaults::standard().remove(PanelSizing::selectionAssistantPanelKey);
    }

    QRectF screenArea() const
    {
        return PanelSizing::screenGeometry(QRectF(QGuiApplication::primaryScreen()->availableGeometry()));
    }
    // A selection rectangle whose top is that many points below the top of the screen.
    QRectF selectionAt(double fromTop) const
    {
        return QRectF(200, screenArea().bottom() - fromTop - 16, 80, 16);
    }

    FakeDesktop desktop;
    FakeDisplayOptions displayOptions;
    FakeSelectionHistory history;
    ManualScheduler frames;
    ChatModels models { defaults, ChatModels::makeSession(http), ChatModels::selectionAssistantNamespace, scheduler };
    FakeTextInjector* injector = new FakeTextInjector;
    SelectionAssistantPanel panel { history, refiner, models, std::unique_ptr<TextInjecting>(injector), frames,
        displayOptions };
    QList<bool> visibility;
    int dismissals = 0;
};

TEST_F(SelectionAssistantPanelTest, TheCardOpensCompactBesideTheSelectionAndGrowsKeepingItsTopEdge)
{
    const QRectF selection = selectionAt(40);
    panel.present(textContext("Hello world", selection), std::nullopt, false, std::nullopt);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(visibility, QList<bool>({ true }));
    const QRectF compact = panel.frame();
    EXPECT_EQ(compact.size(), QSizeF(560, 142));
    EXPECT_EQ(compact.bottom(), selection.top() - 10) << "the card's top edge 10 points below the selection";

    panel.content().submit("Translate");
    frames.advance(0.1);
    EXPECT_GT(panel.frame().height(), 142) << "growing over 0.2 s";
    EXPECT_LT(panel.frame().height(), 420);
    frames.advance(0.2);
    EXPECT_EQ(panel.frame().size(), QSizeF(560, 420));
    EXPECT_EQ(panel.frame().bottom(), compact.bottom());
    EXPECT_FALSE(UserDefaults::standard().contains(PanelSizing::selectionAssistantPanelKey))
        << "growing is not a size the user chose";

    // Every opening starts compact again.
    panel.present(textContext("Hello world", selection), std::nullopt, false, std::nullopt);
    EXPECT_EQ(panel.frame().size(), QSizeF(560, 142));
}

TEST_F(SelectionAssistantPanelTest, ASelectionNearTheBottomPutsTheCardAboveIt)
{
    const QRectF selection(300, screenArea().top() + 40, 80, 16);
    panel.present(textContext("Hello world", selection), std::nullopt, false, std::nullopt);
    EXPECT_EQ(panel.frame().top(), selection.bottom() + 10);
    EXPECT_EQ(panel.frame().size(), QSizeF(560, 142));
}

TEST_F(SelectionAssistantPanelTest, ThePillNamesWhatTheSpokenInstructionWillWorkOn)
{
    panel.beginVoiceListening("F6", textContext("abc", selectionAt(100)), std::nullopt, false, std::nullopt);
    EXPECT_TRUE(panel.isListening());
    EXPECT_FALSE(panel.isExpanded());
    EXPECT_EQ(panel.pill().text(), "Listening · 3 chars · Release to ask");
    EXPECT_EQ(panel.pill().accessibleDescription(), "Release F6 to send your instruction.");
    EXPECT_EQ(panel.frame().size(), QSizeF(72, 38)) << "the pill opens from 72 points";
    frames.advance(0.3);
    EXPECT_GE(panel.frame().width(), 260);
    EXPECT_EQ(panel.frame().height(), 38);
    EXPECT_EQ(panel.pill().displayedText(), panel.pill().text()) << "wide enough for its whole text";
    QWindow* pillWindow = panel.pill().window()->windowHandle();
    ASSERT_NE(pillWindow, nullptr);
    EXPECT_TRUE(pillWindow->flags().testFlag(Qt::WindowTransparentForInput)) << "clicks go through";
    EXPECT_TRUE(pillWindow->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_NE(QApplication::activeWindow(), panel.pill().window());

    panel.dismiss();
    EXPECT_FALSE(panel.isVisible());
    panel.beginVoiceListening("F6", std::nullopt, "Kate", true, std::nullopt);
    EXPECT_EQ(panel.pill().text(), "Listening · Window · Release to ask");

    // With the card open, the instruction is a follow-up recorded inside the card.
    panel.present(textContext("Hello world", selectionAt(100)), std::nullopt, false, std::nullopt);
    panel.beginVoiceListening("F6", std::nullopt, std::nullopt, false, std::nullopt);
    EXPECT_TRUE(panel.isExpanded());
    EXPECT_EQ(panel.content().recordingFeedback().text(), "Listening · Release to follow up");
    EXPECT_FALSE(panel.content().recordingFeedback().isHidden());
    EXPECT_EQ(panel.content().context()->text, "Hello world") << "no new capture";
    frames.advance(0.3);
    EXPECT_EQ(panel.frame().size(), QSizeF(560, 420)) << "the compact card makes room for the recording strip";
    panel.stopListening();
    EXPECT_TRUE(panel.content().recordingFeedback().isHidden());
    EXPECT_TRUE(panel.isVisible());
}

TEST_F(SelectionAssistantPanelTest, ThePillWidensWithTheTranscriptAndBecomesTheCard)
{
    displayOptions.setReduceMotion(true);
    panel.beginVoiceListening("F6", textContext("abc", selectionAt(100)), std::nullopt, false, std::nullopt);
    const double opened = panel.currentPillWidth();
    EXPECT_EQ(panel.frame().width(), std::round(opened)) << "no animation with reduced motion";
    const double limit = screenArea().width() * 2 / 3;
    panel.transcriptPreview().update("make it shorter and friendlier, and keep the tone");
    EXPECT_GT(panel.currentPillWidth(), opened);
    EXPECT_TRUE(std::fmod(panel.currentPillWidth() - 260, 80) == 0 || panel.currentPillWidth() == limit)
        << panel.currentPillWidth();
    EXPECT_EQ(panel.frame().width(), std::round(panel.currentPillWidth()));
    EXPECT_FALSE(panel.pill().truncatesHead());
    panel.transcriptPreview().update(QString("a very long transcript ").repeated(200));
    frames.advance(1);
    EXPECT_DOUBLE_EQ(panel.currentPillWidth(), limit);
    EXPECT_TRUE(panel.pill().truncatesHead()) << "the newest words stay visible";

    panel.expandFromVoice();
    EXPECT_TRUE(panel.isExpanded());
    EXPECT_FALSE(panel.isListening());
    EXPECT_FALSE(panel.pill().isVisible());
    EXPECT_EQ(panel.frame().size(), QSizeF(560, 420));
}

TEST_F(SelectionAssistantPanelTest, DismissingResetsTheCardAndReportsIt)
{
    panel.present(textContext("Hello world", selectionAt(100)), std::nullopt, false, std::nullopt);
    panel.content().instruction().insertPlainText("draft");
    EXPECT_TRUE(panel.insertVoiceText(" more"));
    EXPECT_EQ(panel.content().instruction().toPlainText(), "draft more");
    panel.dismiss();
    panel.dismiss();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(visibility, QList<bool>({ true, false }));
    EXPECT_FALSE(panel.content().context());
    EXPECT_FALSE(panel.insertVoiceText("typed elsewhere")) << "dictation goes to the other application";
}

TEST_F(SelectionAssistantPanelTest, WhileTheInstructionEditorIsOpenDictationGoesIntoItAndDismissingEndsIt)
{
    panel.present(textContext("Hello world", selectionAt(100)), std::nullopt, false, std::nullopt);
    panel.content().instruction().setPlainText("draft");
    panel.content().instructionButtons().contextEdit(0);
    SelectionInstructionEditor* editor = panel.content().instructionEditor();
    ASSERT_NE(editor, nullptr);
    QApplication::setActiveWindow(&editor->panel());
    editor->instruction().moveCursor(QTextCursor::End);
    editor->instruction().setFocus();
    EXPECT_TRUE(panel.insertVoiceText(" spoken"));
    EXPECT_TRUE(editor->instruction().toPlainText().endsWith(" spoken"));
    EXPECT_EQ(panel.content().instruction().toPlainText(), "draft");

    QPointer<QDialog> dialog(&editor->panel());
    panel.dismiss();
    EXPECT_EQ(panel.content().instructionEditor(), nullptr);
    EXPECT_TRUE(!dialog || !dialog->isVisible());
}

TEST_F(SelectionAssistantPanelTest, ACardBuiltInTheNewLanguageAfterItChanged)
{
    panel.present(textContext("Hello world", selectionAt(100)), std::nullopt, false, std::nullopt);
    EXPECT_EQ(panel.content().titleLabel().text(), "Selection Assistant");
    panel.dismiss();
    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    panel.present(textContext("Hello world", selectionAt(100)), std::nullopt, false, std::nullopt);
    EXPECT_EQ(panel.content().titleLabel().text(), QStringLiteral("选区助手"));
    EXPECT_EQ(panel.content().instruction().placeholder, QStringLiteral("输入指令或追问…"));
}

TEST_F(SelectionAssistantPanelTest, Screenshots)
{
    displayOptions.setReduceMotion(true);
    for (const Screenshots::Look& look : Screenshots::cardLooks()) {
        ScopedPalette palette(look.palette);
        UserDefaults::standard().setString("interfaceLanguage", look.language);
        UserDefaults::standard().setString(OverlayAppearance::styleKey, look.style);
        panel.beginVoiceListening("F6", textContext("Hello world", selectionAt(100)), std::nullopt, false, std::nullopt);
        QApplication::processEvents();
        Screenshots::save(*panel.pill().window(), QStringLiteral("selection-pill-%1").arg(look.name));
        panel.present(textContext("Hello world", selectionAt(100)), std::nullopt, false, std::nullopt);
        panel.beginVoiceListening("F6", std::nullopt, std::nullopt, false, std::nullopt);
        QApplication::processEvents();
        Screenshots::save(*panel.content().window(), QStringLiteral("selection-panel-follow-up-%1").arg(look.name));
        panel.dismiss();
    }
    UserDefaults::standard().remove(OverlayAppearance::styleKey);
}

} // namespace

// Closed while it has the keyboard, the card gives it back to the application it came from, so the next
// capture finds that application's window in front; closed after the user went elsewhere, it takes
// nothing from there.
TEST_F(SelectionAssistantPanelTest, ClosingWithTheKeyboardGivesItBackToTheApplicationItCameFrom)
{
    Workspace::WindowInfo kate;
    kate.number = 77;
    kate.ownerPID = 4242;
    kate.isOnScreen = true;
    kate.frame = QRectF(0, 0, 800, 600);
    desktop.workspace.windows = { kate };
    const Workspace::RunningApplication tolvane { QCoreApplication::applicationPid(), "tolvane", "Tolvane" };

    panel.present(textContext("Hello world", selectionAt(40)), std::nullopt, false, std::nullopt);
    desktop.workspace.frontmost = tolvane;
    panel.dismiss();
    EXPECT_EQ(desktop.workspace.activated, QList<quint32>({ 77 }));
    EXPECT_EQ(desktop.workspace.frontmost->pid, 4242);

    panel.present(textContext("Hello world", selectionAt(40)), std::nullopt, false, std::nullopt);
    desktop.workspace.frontmost = Workspace::RunningApplication { 555, "firefox", "Firefox" };
    panel.dismiss();
    EXPECT_EQ(desktop.workspace.activated, QList<quint32>({ 77 })) << "the user's own choice stays";
}
