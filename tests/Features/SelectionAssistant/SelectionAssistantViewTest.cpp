#include "Features/SelectionAssistant/SelectionAssistantView.h"

#include "Fakes/FakeDesktop.h"
#include "Fakes/FakeSelectionHistory.h"
#include "Fakes/FakeTextInjector.h"
#include "Features/Chat/ChatModels.h"
#include "Features/Localization/L10n.h"
#include "Features/SelectionAssistant/ContextBadgeButton.h"
#include "Features/SelectionAssistant/InstructionChip.h"
#include "Features/SelectionAssistant/InstructionTextView.h"
#include "Features/SelectionAssistant/SelectionInstructionButtons.h"
#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Features/SelectionAssistant/SelectionTransformer.h"
#include "Platform/ModifierFlags.h"
#include "Support/LoopbackLLMService.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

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
    const struct {
        const char* name;
        const char* language;
        const char* style;
        QPalette palette;
    } looks[] = {
        { "light-en", "en", "paper", Screenshots::light() },
        { "dark-en", "en", "graphite", Screenshots::dark() },
        { "light-zh", "zh-Hans", "paper", Screenshots::light() },
        { "dark-zh", "zh-Hans", "graphite", Screenshots::dark() },
    };
    for (const auto& look : looks) {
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

} // namespace
