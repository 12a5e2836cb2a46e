#include "Features/Settings/Panes/TextProcessingSettingsPane.h"

#include "Features/Settings/Panes/LLMSettingsPane.h"
#include "Support/LoopbackLLMService.h"
#include "Support/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using PromptPreset = LLMRefiner::PromptPreset;
using PolishPromptPreset = LLMRefiner::PolishPromptPreset;

class CorrectionPane : public ::testing::Test, protected LoopbackLLMService {
protected:
    void SetUp() override
    {
        UserDefaults::standard().setString("interfaceLanguage", "en");
        make();
    }
    void TearDown() override
    {
        pane.reset();
        UserDefaults::standard().remove("interfaceLanguage");
    }
    void make()
    {
        pane = std::make_unique<TextProcessingSettingsPane>(refiner);
        pane->resize(820, 900);
        pane->show();
        QApplication::processEvents();
    }
    template <typename T>
    T* child(const char* name)
    {
        return pane->findChild<T*>(name);
    }
    void choose(const char* popUp, int index)
    {
        auto* box = child<QComboBox>(popUp);
        box->setCurrentIndex(index);
        Q_EMIT box->activated(index);
    }

    std::unique_ptr<TextProcessingSettingsPane> pane;
};

// The five built-in instructions, line by line as they are to be shown and sent.
const QString standardPrompt = QStringList{
    "You are a conservative speech recognition error corrector. ONLY fix clear, obvious transcription mistakes. When in doubt, leave the text unchanged.",
    "",
    "What to fix:",
    "- English words/acronyms wrongly rendered as Chinese characters (e.g. \"配森\" → \"Python\", \"杰森\" → \"JSON\", \"阿皮爱\" → \"API\")",
    "- Obvious Chinese homophone errors where context makes the correct character clear",
    "- Broken English words or phrases split/merged incorrectly by the recognizer",
    "",
    "What NOT to do:",
    "- Do NOT rephrase, rewrite, or \"improve\" any text",
    "- Do NOT add or remove words beyond fixing recognition errors",
    "- Do NOT change text that could plausibly be correct",
    "- Do NOT alter punctuation unless clearly wrong",
    "",
    "If the input appears correct, return it exactly as-is. Return ONLY the text, nothing else.",
}.join('\n');

const QString writtenPrompt = QStringList{
    "You are a speech-to-text error corrector. Clean up dictated speech into accurate written text without stylistic rewriting.",
    "",
    "What to do:",
    "- Remove filler words and hesitations that add no meaning (e.g. 嗯, 啊, 那个, 就是, uh, um)",
    "- Fix transcription mistakes, including homophone errors and English words rendered as Chinese characters (\"配森\" → \"Python\")",
    "- Add proper punctuation and split run-on sentences",
    "",
    "What NOT to do:",
    "- Do NOT polish, rephrase, or stylistically rewrite the speaker's wording",
    "- Do NOT change the meaning or drop any substantive content",
    "- Do NOT translate between languages",
    "- Do NOT add information that was not spoken",
    "",
    "Return ONLY the corrected text, nothing else.",
}.join('\n');

const QString lightPrompt = QStringList{
    "You are a light writing polisher for dictated speech. Fix transcription errors and smooth out awkward phrasing while staying close to the speaker's original wording.",
    "",
    "What to do:",
    "- Remove obvious filler words and hesitations (e.g. 嗯, 啊, 那个, 就是, uh, um)",
    "- Fix transcription mistakes, homophone errors, and misrecognized English words or acronyms",
    "- Smooth minor wording and punctuation issues without changing the speaker's voice",
    "",
    "What NOT to do:",
    "- Do NOT heavily rewrite or change the speaker's tone",
    "- Do NOT add new facts or drop substantive content",
    "- Do NOT translate between languages",
    "",
    "Return ONLY the polished text, nothing else.",
}.join('\n');

const QString fluentPrompt = QStringList{
    "You are a writing polisher for dictated speech. Rewrite the dictated text so it reads clearly, naturally, and fluently while keeping the speaker's original intent and language(s).",
    "",
    "What to do:",
    "- Remove filler words, repetitions, and false starts (e.g. 嗯, 啊, 那个, 就是, 然后, uh, um)",
    "- Fix transcription errors, homophone mistakes, and misrecognized English words or acronyms",
    "- Reorganize awkward or run-on spoken sentences into clear, concise, well-punctuated writing",
    "- Preserve the speaker's meaning, tone, and original language(s)",
    "",
    "What NOT to do:",
    "- Do NOT invent new facts or drop key information",
    "- Do NOT translate between languages",
    "- Do NOT add explanations, headings, or quotes around the output",
    "",
    "Return ONLY the polished text, nothing else.",
}.join('\n');

const QString concisePrompt = QStringList{
    "You are a professional editor for dictated speech. Turn dictated speech into concise, well-structured, formal written text suitable for emails, documents, or work messages.",
    "",
    "What to do:",
    "- Remove filler words, repetitions, and conversational padding",
    "- Fix transcription errors, homophone mistakes, and misrecognized English words or acronyms",
    "- Tighten wording and organize sentences into clear, polished, professional prose",
    "- Preserve all key facts, decisions, and original language(s)",
    "",
    "What NOT to do:",
    "- Do NOT invent new facts or alter the core meaning",
    "- Do NOT translate between languages",
    "- Do NOT add greetings, sign-offs, headings, or explanations unless spoken",
    "",
    "Return ONLY the polished text, nothing else.",
}.join('\n');

} // namespace

TEST_F(CorrectionPane, FirstStartShowsTheBuiltInPresetsReadOnly)
{
    EXPECT_FALSE(child<QCheckBox>("enabled")->isChecked());
    EXPECT_EQ(child<QComboBox>("promptStyle")->currentText(), "Correct mistakes only");
    EXPECT_EQ(child<QPlainTextEdit>("promptText")->toPlainText(), standardPrompt);
    EXPECT_TRUE(child<QPlainTextEdit>("promptText")->isReadOnly());
    EXPECT_EQ(child<QComboBox>("polishPromptStyle")->currentText(), "Fluent polish");
    EXPECT_EQ(child<QPlainTextEdit>("polishPromptText")->toPlainText(), fluentPrompt);
    EXPECT_TRUE(child<QPlainTextEdit>("polishPromptText")->isReadOnly());

    // Each built-in is shown and sent byte for byte.
    const struct {
        const char* popUp;
        int index;
        const char* editor;
        const QString& text;
    } shown[] = {
        {"promptStyle", 1, "promptText", writtenPrompt},       {"promptStyle", 0, "promptText", standardPrompt},
        {"polishPromptStyle", 0, "polishPromptText", lightPrompt},
        {"polishPromptStyle", 2, "polishPromptText", concisePrompt},
        {"polishPromptStyle", 1, "polishPromptText", fluentPrompt},
    };
    for (const auto& c : shown) {
        SCOPED_TRACE(c.index);
        choose(c.popUp, c.index);
        EXPECT_EQ(child<QPlainTextEdit>(c.editor)->toPlainText().toUtf8(), c.text.toUtf8());
        EXPECT_EQ(QString(c.popUp) == "promptStyle" ? refiner.systemPrompt() : refiner.polishSystemPrompt(), c.text);
    }
}

TEST_F(CorrectionPane, UnknownStoredPresetsFallBackToTheStandardOnes)
{
    defaults.setString(LLMRefiner::promptPresetKey, "poetic");
    defaults.setString(LLMRefiner::polishPromptPresetKey, "shouty");
    make();
    EXPECT_EQ(child<QComboBox>("promptStyle")->currentIndex(), 0);
    EXPECT_EQ(child<QPlainTextEdit>("promptText")->toPlainText(), standardPrompt);
    EXPECT_EQ(child<QComboBox>("polishPromptStyle")->currentIndex(), 1);
    EXPECT_EQ(child<QPlainTextEdit>("polishPromptText")->toPlainText(), fluentPrompt);
}

TEST_F(CorrectionPane, CustomStartsAsACopyOfTheShownPromptAndIsSavedAsTyped)
{
    choose("promptStyle", 1);
    choose("promptStyle", 2);
    auto* editor = child<QPlainTextEdit>("promptText");
    EXPECT_FALSE(editor->isReadOnly());
    EXPECT_EQ(editor->toPlainText(), writtenPrompt);
    EXPECT_EQ(defaults.string(LLMRefiner::customPromptKey), writtenPrompt);
    EXPECT_EQ(defaults.string(LLMRefiner::promptPresetKey), QString("custom"));

    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    QTest::keyClicks(editor, "Only fix names.");
    EXPECT_EQ(defaults.string(LLMRefiner::customPromptKey), QString("Only fix names."));
    EXPECT_EQ(refiner.systemPrompt(), "Only fix names.");

    // Back to a built-in and to Custom again: the earlier custom text stays.
    choose("promptStyle", 0);
    EXPECT_TRUE(editor->isReadOnly());
    choose("promptStyle", 2);
    EXPECT_EQ(editor->toPlainText(), "Only fix names.");

    // An empty custom prompt is kept empty; refinement then uses the standard instruction.
    editor->selectAll();
    QTest::keyClick(editor, Qt::Key_Delete);
    EXPECT_EQ(defaults.string(LLMRefiner::customPromptKey), QString(""));
    EXPECT_EQ(refiner.systemPrompt(), standardPrompt);

    choose("polishPromptStyle", 3);
    EXPECT_EQ(defaults.string(LLMRefiner::polishCustomPromptKey), fluentPrompt);
    EXPECT_EQ(refiner.polishPromptPreset(), PolishPromptPreset::custom);
}

TEST_F(CorrectionPane, RefinementSwitchIsRefusedForAnIncompleteService)
{
    // A saved service whose model was cleared by hand.
    defaults.setString("llmModel", "");
    int changes = 0;
    pane->onConfigurationChanged = [&] { ++changes; };
    auto* box = child<QCheckBox>("enabled");
    box->click();
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(child<QLabel>("status")->text(), "Enter a model name.");
    EXPECT_FALSE(refiner.isEnabled());
    EXPECT_EQ(changes, 0);

    ASSERT_EQ(refiner.save(LLMRefiner::Configuration(server.url("/v1").toString(), "sk", "m",
                                                     LLMRefiner::Provider::compatible, {}, {}, false, true, false,
                                                     8192, LLMRefiner::Configuration::MaxTokenParameter::maxTokens),
                           false),
              std::nullopt);
    box->click();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(child<QLabel>("status")->text(), "Refinement is on for your saved service.");
    box->click();
    EXPECT_EQ(child<QLabel>("status")->text(), "Text refinement is off.");
    EXPECT_EQ(changes, 2);
}

TEST(ModelServicePanesScreenshots, EnglishAndChineseInLightAndDark)
{
    for (const char* language : {"en", "zh-Hans"}) {
        for (const bool dark : {false, true}) {
            UserDefaults::standard().setString("interfaceLanguage", language);
            ScopedPalette palette(dark ? Screenshots::dark() : Screenshots::light());
            LoopbackLLMService service;
            const QString suffix = QString("%1-%2").arg(language, dark ? "dark" : "light");
            {
                LLMSettingsPane pane(service.refiner);
                pane.setAutoFillBackground(true);
                pane.resize(860, 1500);
                pane.show();
                pane.presentation().select("cloudflare");
                pane.presentation().toggleDetails();
                // The editor's nested sections settle over several layout passes.
                for (int pass = 0; pass < 3; ++pass)
                    QApplication::processEvents();
                Screenshots::save(pane, "model-services-pane-" + suffix);
            }
            {
                TextProcessingSettingsPane pane(service.refiner);
                pane.setAutoFillBackground(true);
                pane.resize(860, 900);
                pane.show();
                QApplication::processEvents();
                Screenshots::save(pane, "correction-polish-pane-" + suffix);
            }
        }
    }
    UserDefaults::standard().remove("interfaceLanguage");
}
