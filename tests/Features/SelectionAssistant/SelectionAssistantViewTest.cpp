#include "Features/SelectionAssistant/SelectionAssistantView.h"

#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeSelectionHistory.h"
#include "Fakes/FakeTextInjector.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Chat/ChatTranscriptView.h"
#include "Features/Localization/L10n.h"
#include "Features/SelectionAssistant/ContextBadgeButton.h"
#include "Features/SelectionAssistant/InstructionChip.h"
#include "Features/SelectionAssistant/InstructionTextView.h"
#include "Features/SelectionAssistant/SelectionInstructionButtons.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/SelectionAssistant/SelectionTransformer.h"
#include "Platform/ModifierFlags.h"
#include "Support/AccessibleNames.h"
#include "Support/DesktopTools.h"
#include "Support/DrawnWeight.h"
#include "Support/LoopbackLLMService.h"
#include "Support/Screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using CaptureError = ActiveWindowScreenshot::CaptureError;

SelectedTextContext textContext(const QString& text)
{
    return SelectedTextContext { TextInjector::Target { 4242, FakeAccessibility::element(7),
                                     TextInjector::Target::Validation::focusedElement, QStringLiteral("kate"),
                                     QStringLiteral("Kate") },
        text, QRectF(100, 200, 80, 16) };
}

ActiveWindowScreenshot screenshotOf(const QString& application)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return { application, *ActiveWindowScreenshot::jpegData(image), image };
}

class SelectionAssistantViewTest : public ::testing::Test, protected LoopbackLLMService
{
protected:
    SelectionAssistantViewTest()
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        UserDefaults::standard().remove(OverlayAppearance::styleKey);
        card.resize(560, 142);
    }
    ~SelectionAssistantViewTest() override { UserDefaults::standard().remove("interfaceLanguage"); }

    void addUsableService(const QString& model = "gpt-test")
    {
        const LLMRefiner::Configuration configuration(server.url("/v1").toString(), "sk-test", model,
            LLMRefiner::Provider::compatible, {}, {}, false, true, false, 4096,
            LLMRefiner::Configuration::MaxTokenParameter::maxTokens);
        ASSERT_EQ(refiner.saveProfile("a", "Service A", configuration, false, true), std::nullopt);
    }

    QList<bool> chipsEnabled() const
    {
        QList<bool> enabled;
        for (InstructionChip* chip : card.instructionButtons().buttons())
            enabled.append(chip->isEnabled());
        return enabled;
    }

    FakeDesktop desktop;
    FakeTextInjector injector;
    FakeSelectionHistory history;
    SelectionInstructions instructions { defaults };
    SelectionTransformer transformer { SelectionTransformer::makeSession(http) };
    ChatModels models { defaults, ChatModels::makeSession(http), ChatModels::selectionAssistantNamespace, scheduler };
    SelectionAssistantView card { refiner, transformer, injector, models, history, instructions, scheduler };
};

TEST_F(SelectionAssistantViewTest, WithoutAnythingToWorkOnItAsksForASelectionAndDisablesTheActions)
{
    addUsableService();
    card.show(std::nullopt, std::nullopt, false, std::nullopt);
    EXPECT_EQ(card.statusText(), "Select text in another app first.");
    EXPECT_EQ(chipsEnabled(), QList<bool>(6, false));
    EXPECT_TRUE(card.instructionButtons().moreButton().isEnabled());
    card.instruction().setPlainText("shorter");
    EXPECT_FALSE(card.sendButton().isEnabled());
    EXPECT_EQ(card.surfaceState(), OverlayContentView::State::error);
    EXPECT_TRUE(card.contextBadge().isHidden());
    EXPECT_TRUE(card.copyButton().isHidden());
    EXPECT_TRUE(card.replaceButton().isHidden());
    EXPECT_TRUE(card.newButton().isHidden());
}

TEST_F(SelectionAssistantViewTest, WithoutAUsableServiceTheModelButtonLeadsToSettings)
{
    int settingsOpened = 0;
    card.onOpenSettings = [&] { ++settingsOpened; };
    card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
    EXPECT_EQ(card.modelButton().text(), "Set Up a Model…");
    EXPECT_EQ(card.modelButton().toolTip(), "Models and keys come from the Model Services page.");
    EXPECT_EQ(card.statusText(), "Set up a text service in Settings to generate a result.");
    EXPECT_EQ(chipsEnabled(), QList<bool>(6, false));
    card.modelButton().click();
    EXPECT_EQ(settingsOpened, 1);

    addUsableService("gpt-4o-mini");
    card.render();
    EXPECT_EQ(card.modelButton().text(), "gpt-4o-mini");
    EXPECT_EQ(card.modelButton().toolTip(), "Switch model");
    EXPECT_EQ(chipsEnabled(), QList<bool>(6, true));
    card.modelButton().click();
    EXPECT_EQ(settingsOpened, 1) << "a usable service opens the model menu instead";

    addUsableService("a-very-long-model-name-from-a-provider-that-likes-long-names-2025-preview");
    card.render();
    EXPECT_LE(card.modelButton().width(), 150);
    EXPECT_TRUE(card.modelButton().text().contains(QChar(0x2026))) << "cut in the middle";
    EXPECT_TRUE(card.modelButton().text().startsWith("a-very")) << card.modelButton().text().toStdString();
    EXPECT_TRUE(card.modelButton().text().endsWith("preview")) << card.modelButton().text().toStdString();
}

TEST_F(SelectionAssistantViewTest, TheDefaultStatusNamesTheHoldKeyOnlyWhenOneIsBound)
{
    addUsableService();
    const struct {
        QString hotkey;
        QString status;
    } cases[] = {
        { "F6", "Hold F6 to speak, or pick a quick instruction" },
        { "", "Pick a quick instruction or press Return to generate" },
        { "%1 %@", "Hold %1 %@ to speak, or pick a quick instruction" }, // filled in one pass
    };
    card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
    for (const auto& c : cases) {
        card.voiceHotkey = c.hotkey;
        card.render();
        EXPECT_EQ(card.statusText(), c.status);
        EXPECT_EQ(card.surfaceState(), OverlayContentView::State::sent);
    }
}

TEST_F(SelectionAssistantViewTest, TheBadgeCountsCharactersAsPeopleDo)
{
    const struct {
        QString text;
        QString title;
    } cases[] = {
        { "abc", "3 chars" },
        { QStringLiteral("👍🏽"), "1 chars" },
        { QStringLiteral("e\u0301 "), "2 chars" },
    };
    for (const auto& c : cases) {
        card.show(textContext(c.text), std::nullopt, false, std::nullopt);
        EXPECT_FALSE(card.contextBadge().isHidden());
        EXPECT_EQ(card.contextBadge().title(), c.title);
        EXPECT_EQ(card.contextBadge().symbol(), "text.quote");
    }
}

TEST_F(SelectionAssistantViewTest, AFailedCaptureShowsItsTextAndLeavesNothingToWorkOn)
{
    addUsableService();
    card.show(std::nullopt, QStringLiteral("Kate"), true, L10n::key("Capturing the active app window…"));
    EXPECT_EQ(card.statusText(), "Capturing the active app window…");
    EXPECT_EQ(card.contextBadge().title(), "Kate");
    EXPECT_EQ(card.surfaceState(), OverlayContentView::State::processing);
    EXPECT_EQ(chipsEnabled(), QList<bool>(6, false));

    card.finishScreenshotCapture(CaptureError::captureFailed);
    EXPECT_EQ(card.statusText(), "The active app window could not be captured.");
    EXPECT_EQ(card.screenshotPreviewMessage(), "The active app window could not be captured.");
    EXPECT_TRUE(card.screenshotMode());
    EXPECT_FALSE(card.screenshot());
    EXPECT_EQ(chipsEnabled(), QList<bool>(6, false));
    card.instruction().setPlainText("describe it");
    EXPECT_FALSE(card.sendButton().isEnabled());
    EXPECT_EQ(card.surfaceState(), OverlayContentView::State::error);
}

TEST_F(SelectionAssistantViewTest, ASuccessfulCaptureBecomesTheMaterial)
{
    addUsableService();
    card.show(std::nullopt, QStringLiteral("<b>Kate</b>"), true, L10n::key("Capturing the active app window…"));
    card.finishScreenshotCapture(screenshotOf(QStringLiteral("<b>Kate</b>")));
    EXPECT_EQ(card.statusText(), "Pick a quick instruction or press Return to generate");
    EXPECT_EQ(card.contextBadge().title(), "<b>Kate</b> Screenshot") << "an application name is never markup";
    EXPECT_EQ(card.contextBadge().symbol(), "photo");
    EXPECT_EQ(card.modelButton().toolTip(), "Switch model. Screenshot requests require a vision-capable model.");
    EXPECT_EQ(chipsEnabled(), QList<bool>(6, true));
    EXPECT_EQ(card.surfaceState(), OverlayContentView::State::sent);
}

TEST_F(SelectionAssistantViewTest, ReturnIsTakenUnlessShiftIsHeldOrAnInputMethodComposes)
{
    const auto key = [](std::uint16_t code, ModifierFlags flags = 0) {
        return KeyEvent { KeyEvent::Type::keyDown, code, flags, false, {} };
    };
    card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
    EXPECT_TRUE(card.handleKey(key(36)));
    EXPECT_TRUE(card.handleKey(key(76)));
    EXPECT_FALSE(card.handleKey(key(36, ModifierFlag::shift)));
    EXPECT_FALSE(card.handleKey(key(53)));

    QInputMethodEvent composing(QStringLiteral("nihao"), {});
    QApplication::sendEvent(&card.instruction(), &composing);
    EXPECT_FALSE(card.handleKey(key(36))) << "Return confirms the composition";
}

TEST_F(SelectionAssistantViewTest, ThePlaceholderShowsOnlyWhileTheInputIsEmpty)
{
    InstructionTextView& input = card.instruction();
    EXPECT_EQ(input.placeholder, "Type an instruction or follow-up…");
    EXPECT_TRUE(input.showsPlaceholder());
    EXPECT_EQ(input.placeholderRect().topLeft(), QPointF(9, 5));
    input.setPlainText("x");
    EXPECT_FALSE(input.showsPlaceholder());
    input.clear();
    EXPECT_TRUE(input.showsPlaceholder());
}

TEST_F(SelectionAssistantViewTest, Screenshots)
{
    addUsableService("gpt-4o-mini");
    for (const Screenshots::Look& look : Screenshots::cardLooks()) {
        ScopedPalette palette(look.palette);
        UserDefaults::standard().setString("interfaceLanguage", look.language);
        UserDefaults::standard().setString(OverlayAppearance::styleKey, look.style);
        SelectionAssistantView fresh { refiner, transformer, injector, models, history, instructions, scheduler };
        fresh.resize(560, 142);
        fresh.voiceHotkey = "F6";
        fresh.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
        fresh.QWidget::show();
        QApplication::processEvents();
        Screenshots::save(fresh, QStringLiteral("selection-card-text-%1").arg(look.name));
        fresh.show(std::nullopt, QStringLiteral("Kate"), true, L10n::key("Capturing the active app window…"));
        fresh.finishScreenshotCapture(CaptureError::secureField);
        QApplication::processEvents();
        Screenshots::save(fresh, QStringLiteral("selection-card-failed-%1").arg(look.name));
        fresh.resize(300, 142);
        QApplication::processEvents();
        Screenshots::save(fresh, QStringLiteral("selection-card-narrow-%1").arg(look.name));
    }
}

TEST_F(SelectionAssistantViewTest, InBothLanguagesTheTitleIsBoldAndEveryControlIsNamedByWhatItShows)
{
    addUsableService("gpt-4o-mini");
    for (const char* language : { "en", "zh-Hans" }) {
        UserDefaults::standard().setString("interfaceLanguage", language);
        SelectionAssistantView fresh { refiner, transformer, injector, models, history, instructions, scheduler };
        fresh.resize(560, 142);
        fresh.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
        fresh.QWidget::show();
        QApplication::processEvents();
        EXPECT_GT(DrawnWeight::ofLabel(fresh.titleLabel()), 1.12)
            << language << ": " << fresh.titleLabel().text().toStdString();

        // Every chip says its instruction's name, the input its placeholder.
        const QList<InstructionChip*> chips = fresh.instructionButtons().buttons();
        ASSERT_FALSE(chips.isEmpty());
        for (InstructionChip* chip : chips)
            EXPECT_EQ(QAccessible::queryAccessibleInterface(chip)->text(QAccessible::Name), chip->title());
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&fresh.instruction())->text(QAccessible::Name),
            L10n::string("Type an instruction or follow-up…"));
        EXPECT_THAT(AccessibleNames::faults(fresh, QString(language) == "zh-Hans"), ::testing::IsEmpty()) << language;
    }
    const QString title = L10n::string("Selection Assistant", AppLanguage::simplifiedChinese);
    EXPECT_EQ(title, QStringLiteral("选区助手"));
}

// The conversation: a real transformer over a loopback chat service, the desktop's focus and
// clipboard as doubles, and the transcript's redraws in their own virtual time.
class SelectionAssistantTurnsTest : public SelectionAssistantViewTest
{
protected:
    using Server = LoopbackHttpServer;
    static constexpr qint64 editorPid = 4242;

    SelectionAssistantTurnsTest()
    {
        addUsableService();
        focusEditorSelecting("Hello world");
        card.onExpansionNeeded = [this] { ++expansions; };
        card.onClose = [this] { ++closes; };
    }

    void focusEditorSelecting(const QString& selected)
    {
        desktop.workspace.frontmost = Workspace::RunningApplication { editorPid, "kate", "Kate" };
        desktop.accessibility.focusedElements[editorPid] = 7;
        desktop.accessibility.selections[7] = selected;
    }
    static QByteArray done() { return "data: [DONE]\n\n"; }
    void answer(const QList<QByteArray>& events) { server.enqueue(Server::Response::stream(events)); }
    bool waitForAnswer()
    {
        return DesktopTools::waitUntil([&] { return !card.isProcessing(); });
    }
    // The texts of the transcript's rows as drawn, answers as their Markdown source.
    QStringList drawnAnswers() const
    {
        QStringList texts;
        for (const auto& row : card.transcriptView().transcriptDocument().rows())
            if (auto* answerRow = dynamic_cast<ChatTranscriptView::AssistantMessageRow*>(row.get()))
                texts.append(answerRow->source);
        return texts;
    }
    QStringList sentInstructions(int request) const
    {
        QStringList texts;
        for (const QJsonValue& message :
            QJsonDocument::fromJson(server.requests().at(request).body)["messages"].toArray())
            texts.append(message["content"].toString());
        return texts;
    }

    ManualScheduler frames;
    SelectionAssistantView card { refiner, transformer, injector, models, history, instructions, frames };
    int expansions = 0;
    int closes = 0;
};

TEST_F(SelectionAssistantTurnsTest, TheFirstInstructionRunsOnlyOnTheUnchangedSelection)
{
    const struct {
        const char* label;
        std::function<void(FakeDesktop&)> change;
    } changes[] = {
        { "focus moved to another application",
            [](FakeDesktop& d) { d.workspace.frontmost = Workspace::RunningApplication { 99, "other", "Other" }; } },
        { "focus moved to another control", [](FakeDesktop& d) { d.accessibility.focusedElements[editorPid] = 8; } },
        { "selection edited", [](FakeDesktop& d) { d.accessibility.selections[7] = "Hello world!"; } },
        { "selection unreadable", [](FakeDesktop& d) { d.accessibility.selections.remove(7); } },
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.label);
        focusEditorSelecting("Hello world");
        card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
        c.change(desktop);
        card.submit("Translate to French");
        EXPECT_EQ(card.statusText(), "The selection changed. Close and select the text again.");
        EXPECT_TRUE(card.turns.isEmpty());
        EXPECT_FALSE(card.isProcessing());
    }
    EXPECT_EQ(expansions, 0);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(SelectionAssistantTurnsTest, EachSuccessfulTurnStreamsAndLeavesOneHistoryRecord)
{
    card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
    answer({ event(" Bonjour"), event(" le monde \n"), done() });
    card.instruction().setPlainText("  Translate to French \n");
    card.sendButton().click();
    EXPECT_TRUE(card.instruction().toPlainText().isEmpty());
    EXPECT_EQ(expansions, 1);
    EXPECT_EQ(card.statusText(), "Generating…");
    EXPECT_FALSE(card.stopButton().isHidden());
    ASSERT_TRUE(waitForAnswer());

    EXPECT_EQ(card.turns,
        QList<VoiceQuestionMessage>({ { VoiceQuestionMessage::Role::user, "Translate to French" },
            { VoiceQuestionMessage::Role::assistant, "Bonjour le monde" } }));
    EXPECT_EQ(drawnAnswers(), QStringList({ "Bonjour le monde" }));
    EXPECT_EQ(card.pendingStream(), "") << "the final text replaces what was still waiting";
    EXPECT_EQ(frames.pendingCount(), 0);
    ASSERT_EQ(history.list.size(), 1);
    const auto& record = history.list.first();
    EXPECT_EQ(record.selection, "Hello world");
    EXPECT_EQ(record.instruction, "Translate to French");
    EXPECT_EQ(record.result, "Bonjour le monde");
    EXPECT_EQ(record.model, "gpt-test");
    EXPECT_FALSE(card.copyButton().isHidden());
    EXPECT_FALSE(card.replaceButton().isHidden());
    EXPECT_EQ(card.statusText(), "Type a follow-up or replace the selection");

    // A follow-up skips the selection check and sends the whole conversation.
    desktop.workspace.frontmost.reset();
    answer({ event("Salut"), done() });
    card.submit("Shorter");
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(expansions, 1);
    EXPECT_EQ(sentInstructions(1).mid(2), QStringList({ "Bonjour le monde", "Shorter" }));
    ASSERT_EQ(history.list.size(), 2);
    EXPECT_EQ(history.list.first().instruction, "Shorter");
    EXPECT_EQ(history.list.first().result, "Salut");
}

TEST_F(SelectionAssistantTurnsTest, AScreenshotIsRecordedByItsApplicationsName)
{
    for (const char* language : { "en", "zh-Hans" }) {
        UserDefaults::standard().setString("interfaceLanguage", language);
        card.show(std::nullopt, QStringLiteral("Editor"), true, std::nullopt);
        card.finishScreenshotCapture(screenshotOf("Editor"));
        desktop.workspace.frontmost.reset(); // screenshots are never checked for a selection
        answer({ event("A dialog"), done() });
        card.submit("Describe");
        ASSERT_TRUE(waitForAnswer());
    }
    ASSERT_EQ(history.list.size(), 2);
    EXPECT_EQ(history.list.at(1).selection, "Screenshot from Editor");
    EXPECT_EQ(history.list.at(0).selection, QStringLiteral("来自 Editor 的截图"));
    EXPECT_TRUE(card.replaceButton().isHidden());
}

TEST_F(SelectionAssistantTurnsTest, StoppingKeepsWhatArrivedAndIgnoresTheRest)
{
    Server::Response open = Server::Response::stream({});
    open.keepStreaming = true;
    server.enqueue(open);
    card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
    card.submit("Translate");
    ASSERT_TRUE(server.waitForRequests(1));
    card.stopGeneration();
    EXPECT_EQ(card.statusText(), "Stopped");
    EXPECT_TRUE(card.wasStopped());
    EXPECT_TRUE(card.copyButton().isHidden());
    EXPECT_TRUE(card.replaceButton().isHidden());
    EXPECT_EQ(card.turns.last(), (VoiceQuestionMessage { VoiceQuestionMessage::Role::assistant, "" }));

    server.sendChunk(event("late"));
    server.endStream();
    DesktopTools::waitUntil([] { return false; }, 150);
    frames.advance(1);
    EXPECT_EQ(card.turns.last().text, "") << "pieces of a stopped request change nothing";
    EXPECT_TRUE(history.list.isEmpty());

    // The next instruction replaces the empty stopped answer.
    answer({ event("Bonjour"), done() });
    card.submit("Translate to French");
    ASSERT_TRUE(waitForAnswer());
    ASSERT_EQ(card.turns.size(), 3);
    EXPECT_EQ(card.turns.at(1).text, "Translate to French");
    EXPECT_EQ(sentInstructions(1).mid(2), QStringList({ "Translate to French" }));

    // Stopped with some text: that text can be copied and can replace the selection.
    server.enqueue(open);
    card.submit("Longer");
    ASSERT_TRUE(server.waitForRequests(3));
    server.sendChunk(event("Bonjour, "));
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return !card.pendingStream().isEmpty(); }));
    card.stopGeneration();
    EXPECT_EQ(card.turns.last().text, "Bonjour, ");
    EXPECT_FALSE(card.copyButton().isHidden());
    EXPECT_FALSE(card.replaceButton().isHidden());
    EXPECT_EQ(history.list.size(), 1);
    server.closeConnections();
}

TEST_F(SelectionAssistantTurnsTest, AFastStreamIsDrawnOncePerFrame)
{
    Server::Response open = Server::Response::stream({});
    open.keepStreaming = true;
    server.enqueue(open);
    card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
    card.submit("Count");
    ASSERT_TRUE(server.waitForRequests(1));
    QByteArray burst;
    QString expected;
    for (int i = 0; i < 100; ++i) {
        burst += event(QString::number(i) + " ");
        expected += QString::number(i) + " ";
    }
    server.sendChunk(burst);
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return card.pendingStream() == expected; }));
    EXPECT_EQ(frames.pendingCount(), 1) << "one redraw for the whole burst";
    EXPECT_EQ(drawnAnswers(), QStringList({ "" }));

    frames.advance(1.0 / 30);
    EXPECT_EQ(drawnAnswers(), QStringList({ expected }));
    EXPECT_EQ(card.pendingStream(), "");
    EXPECT_EQ(frames.pendingCount(), 0);
    EXPECT_EQ(card.statusText(), "Generating…") << "only the transcript is redrawn while streaming";

    server.sendChunk(event("100"));
    ASSERT_TRUE(DesktopTools::waitUntil([&] { return !card.pendingStream().isEmpty(); }));
    card.resetConversation();
    frames.advance(1);
    EXPECT_TRUE(card.turns.isEmpty());
    EXPECT_EQ(card.pendingStream(), "");
    EXPECT_TRUE(card.newButton().isHidden());
    server.closeConnections();
}

TEST_F(SelectionAssistantTurnsTest, AFailureKeepsThePartialAnswerAndRetryResendsTheSameInstruction)
{
    Server::Response brokenOff;
    brokenOff.raw = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: 500\r\n\r\n"
        + event("Bonj");
    const struct {
        const char* label;
        Server::Response response;
        QStringList answers;
    } cases[] = {
        { "fails before any text", Server::Response::text("oops", 500), {} },
        { "cut after some text", brokenOff, { "Bonj" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
        server.enqueue(c.response);
        card.submit("Translate");
        ASSERT_TRUE(waitForAnswer());
        EXPECT_FALSE(card.errorMessage.isEmpty());
        EXPECT_EQ(drawnAnswers(), c.answers);
        EXPECT_NE(card.transcriptView().errorRow(), nullptr);
        EXPECT_EQ(card.surfaceState(), OverlayContentView::State::error);
        EXPECT_TRUE(card.copyButton().isHidden());
        EXPECT_TRUE(history.list.isEmpty());
    }

    const int before = server.requestCount();
    answer({ event("Bonjour"), done() });
    card.transcriptView().errorRow()->retryButton->click();
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(sentInstructions(before).mid(1), QStringList({ R"({"selection":"Hello world","instruction":"Translate"})" }));
    EXPECT_EQ(card.turns,
        QList<VoiceQuestionMessage>({ { VoiceQuestionMessage::Role::user, "Translate" },
            { VoiceQuestionMessage::Role::assistant, "Bonjour" } }));
    EXPECT_TRUE(card.errorMessage.isEmpty());
    EXPECT_EQ(history.list.size(), 1);
}

TEST_F(SelectionAssistantTurnsTest, ReplaceAndCopy)
{
    card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
    answer({ event("Bonjour le monde"), done() });
    card.submit("Translate");
    ASSERT_TRUE(waitForAnswer());

    // The other application changed its selection: nothing is typed, the result stays for Copy.
    desktop.accessibility.selections[7] = "Hello";
    card.replaceButton().click();
    EXPECT_EQ(card.statusText(), "The selection changed. Copy the result or close and start again.");
    EXPECT_TRUE(injector.calls.empty());
    EXPECT_FALSE(card.copyButton().isHidden());

    desktop.pasteboard.copyFromElsewhere("earlier");
    card.copyButton().click();
    EXPECT_EQ(desktop.pasteboard.string(), "Bonjour le monde");
    EXPECT_EQ(card.statusText(), "Copied");

    // Unchanged: pasted over the captured selection, and the card closes once it is in.
    focusEditorSelecting("Hello world");
    card.replaceButton().click();
    ASSERT_EQ(injector.calls.size(), 1u);
    EXPECT_EQ(injector.calls[0].text, "Bonjour le monde");
    EXPECT_EQ(injector.calls[0].target, card.context()->target);
    EXPECT_EQ(injector.calls[0].expectedSelection, "Hello world");
    ASSERT_TRUE(injector.complete(false));
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(card.statusText(), "The selection changed. Copy the result or close and start again.");
    card.replaceButton().click();
    ASSERT_TRUE(injector.complete(true));
    EXPECT_EQ(closes, 1);

    // A card reset while the injector waits cancels the paste.
    card.replaceButton().click();
    card.resetConversation();
    ASSERT_TRUE(injector.complete(true));
    EXPECT_EQ(closes, 1);
}

TEST_F(SelectionAssistantTurnsTest, WhileTheCardHasTheKeyboardTheSelectionIsComparedAndTheKeyboardGivenBackToPaste)
{
    const auto cardInFront = [&] {
        desktop.workspace.frontmost
            = Workspace::RunningApplication { QCoreApplication::applicationPid(), "tolvane", "Tolvane" };
    };
    card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
    cardInFront();
    desktop.accessibility.selections[7] = "Hello";
    card.submit("Translate");
    EXPECT_EQ(card.statusText(), "The selection changed. Close and select the text again.");
    EXPECT_TRUE(card.turns.isEmpty());

    desktop.accessibility.selections[7] = "Hello world";
    answer({ event("Bonjour le monde"), done() });
    card.submit("Translate");
    ASSERT_TRUE(waitForAnswer());
    ASSERT_EQ(card.turns.size(), 2);

    // No window of the other application to give the keyboard to: nothing is typed.
    card.replaceButton().click();
    frames.advance(2);
    EXPECT_TRUE(injector.calls.empty());
    EXPECT_EQ(card.statusText(), "The selection changed. Copy the result or close and start again.");

    desktop.workspace.windows = { { 31, 4242, "kate", 0, 1.0, true, QRectF(0, 0, 400, 300) } };
    card.replaceButton().click();
    EXPECT_EQ(desktop.workspace.activated, QList<quint32>({ 31 }));
    EXPECT_TRUE(injector.calls.empty()) << "not before the other application has the keyboard";
    frames.advance(0.05);
    ASSERT_EQ(injector.calls.size(), 1u);
    EXPECT_EQ(injector.calls[0].text, "Bonjour le monde");
    EXPECT_EQ(injector.calls[0].expectedSelection, "Hello world");
}

TEST_F(SelectionAssistantTurnsTest, SpokenInstructions)
{
    card.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
    card.setRecognizing(true);
    EXPECT_EQ(card.statusText(), "Recording limit reached · Recognizing…");
    EXPECT_EQ(card.surfaceState(), OverlayContentView::State::processing);
    card.submitVoiceInstruction(" \n ");
    EXPECT_EQ(card.statusText(), "No speech recognized. Hold the shortcut to try again.");
    EXPECT_EQ(server.requestCount(), 0);

    // Held while the window capture runs; the later one wins, and it is sent once.
    card.show(std::nullopt, QStringLiteral("Editor"), true, std::nullopt);
    card.submitVoiceInstruction("Describe");
    card.submitVoiceInstruction(" Summarize ");
    EXPECT_EQ(card.statusText(), "Capturing the active app window…");
    EXPECT_EQ(card.pendingVoiceInstruction(), "Summarize");
    EXPECT_EQ(server.requestCount(), 0);
    answer({ event("A dialog"), done() });
    card.finishScreenshotCapture(screenshotOf("Editor"));
    ASSERT_TRUE(waitForAnswer());
    EXPECT_EQ(card.turns.first().text, "Summarize");
    EXPECT_EQ(card.pendingVoiceInstruction(), std::nullopt);
    EXPECT_EQ(server.requestCount(), 1);

    // A failed capture drops the held instruction.
    card.show(std::nullopt, QStringLiteral("Editor"), true, std::nullopt);
    card.submitVoiceInstruction("Describe");
    card.finishScreenshotCapture(CaptureError::captureFailed);
    DesktopTools::waitUntil([] { return false; }, 100);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_TRUE(card.turns.isEmpty());
}

TEST_F(SelectionAssistantTurnsTest, Screenshots)
{
    for (const Screenshots::Look& look : Screenshots::cardLooks()) {
        ScopedPalette palette(look.palette);
        UserDefaults::standard().setString("interfaceLanguage", look.language);
        UserDefaults::standard().setString(OverlayAppearance::styleKey, look.style);
        SelectionAssistantView fresh { refiner, transformer, injector, models, history, instructions, frames };
        fresh.resize(560, 420);
        fresh.show(textContext("Hello world"), std::nullopt, false, std::nullopt);
        fresh.QWidget::show();
        answer({ event("**Bonjour** le monde\n\n- <b>not markup</b>\n- `code`"), done() });
        fresh.submit("Translate to French");
        ASSERT_TRUE(DesktopTools::waitUntil([&] { return !fresh.isProcessing(); }));
        QApplication::processEvents();
        Screenshots::save(fresh, QStringLiteral("selection-card-answer-%1").arg(look.name));

        server.enqueue(Server::Response::text("oops", 500));
        fresh.submit("Shorter");
        ASSERT_TRUE(DesktopTools::waitUntil([&] { return !fresh.isProcessing(); }));
        QApplication::processEvents();
        Screenshots::save(fresh, QStringLiteral("selection-card-error-%1").arg(look.name));
    }
}

} // namespace
