#include "Features/Refinement/LLMRefiner.h"

#include "Fakes/FakeKeychain.h"
#include "Fakes/ManualScheduler.h"
#include "Platform/UserDefaults.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

namespace
{

using PromptPreset = LLMRefiner::PromptPreset;
using PolishPromptPreset = LLMRefiner::PolishPromptPreset;

class LLMRefinerPrompts : public ::testing::Test
{
protected:
    UserDefaults defaults;
    FakeKeychain keychain;
    ManualScheduler scheduler;
    ServiceHTTP http { scheduler };
    LLMRefiner refiner { defaults, keychain, http.session() };
};

} // namespace

// The prompts are sent exactly as written: length and digest pin every character.
TEST_F(LLMRefinerPrompts, BuiltInTextsAreExact)
{
    struct Case {
        QString text;
        qsizetype length;
        const char* sha256;
        const char* firstLine;
    };
    const QList<Case> cases = {
        { LLMRefiner::builtInPrompt(PromptPreset::standard), 760,
            "a7e1478c05efef6678c8b26b1a49e9791a32b5a56e9109d4178f5d431bbf2edf",
            "You are a conservative speech recognition error corrector." },
        { LLMRefiner::builtInPrompt(PromptPreset::written), 677,
            "3fe9eb94dfd3508ae8007b71153941a144a5da5a3475c82e5d9542726a6650a9",
            "You are a speech-to-text error corrector." },
        { LLMRefiner::builtInPrompt(PolishPromptPreset::light), 632,
            "3d850258ef712618cf453d9c66392f33acb851902018d0f42d537cb8c6e8d9ec",
            "You are a light writing polisher for dictated speech." },
        { LLMRefiner::builtInPrompt(PolishPromptPreset::fluent), 742,
            "67fcb568084f49fcab08f4e75243bea6cc4830c84def5dbe195dfcab6a0d705b",
            "You are a writing polisher for dictated speech." },
        { LLMRefiner::builtInPrompt(PolishPromptPreset::concise), 711,
            "eab93c69cdaedb6994ef6a783ad2ba12428d54c9001c420947ca9c662e57401b",
            "You are a professional editor for dictated speech." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine);
        EXPECT_TRUE(c.text.startsWith(c.firstLine));
        EXPECT_EQ(c.text.size(), c.length);
        EXPECT_FALSE(c.text.endsWith('\n'));
        EXPECT_EQ(QCryptographicHash::hash(c.text.toUtf8(), QCryptographicHash::Sha256).toHex(), c.sha256);
    }
    EXPECT_TRUE(LLMRefiner::builtInPrompt(PromptPreset::standard).contains(u8"\"配森\" → \"Python\""));
}

TEST_F(LLMRefinerPrompts, PresetsChooseThePromptInForce)
{
    EXPECT_EQ(refiner.promptPreset(), PromptPreset::standard);
    EXPECT_EQ(refiner.polishPromptPreset(), PolishPromptPreset::fluent);
    EXPECT_EQ(refiner.systemPrompt(), LLMRefiner::builtInPrompt(PromptPreset::standard));
    EXPECT_EQ(refiner.polishSystemPrompt(), LLMRefiner::builtInPrompt(PolishPromptPreset::fluent));

    struct Case {
        const char* preset;
        const char* custom;
        PromptPreset expectedPreset;
        QString expectedPrompt;
    };
    const QList<Case> correction = {
        { "written", "ignored", PromptPreset::written, LLMRefiner::builtInPrompt(PromptPreset::written) },
        { "Written", "", PromptPreset::standard, LLMRefiner::builtInPrompt(PromptPreset::standard) },
        { "custom", "  \n\t \n", PromptPreset::custom, LLMRefiner::builtInPrompt(PromptPreset::standard) },
        { "custom", "\n\n  Fix it.\n\nKeep it.  \n", PromptPreset::custom, "Fix it.\n\nKeep it." },
    };
    for (const Case& c : correction) {
        SCOPED_TRACE(c.preset);
        defaults.setString("refinementPromptPreset", c.preset);
        defaults.setString("refinementCustomPrompt", c.custom);
        EXPECT_EQ(refiner.promptPreset(), c.expectedPreset);
        EXPECT_EQ(refiner.systemPrompt(), c.expectedPrompt);
    }

    refiner.setPolishPromptPreset(PolishPromptPreset::concise);
    EXPECT_EQ(defaults.string("refinedDictationPromptPreset"), "concise");
    EXPECT_TRUE(refiner.polishSystemPrompt().startsWith("You are a professional editor for dictated speech."));
    defaults.setString("refinedDictationPromptPreset", "light");
    EXPECT_EQ(refiner.polishSystemPrompt(), LLMRefiner::builtInPrompt(PolishPromptPreset::light));
    refiner.setPolishPromptPreset(PolishPromptPreset::custom);
    EXPECT_EQ(refiner.polishSystemPrompt(), LLMRefiner::builtInPrompt(PolishPromptPreset::fluent));
    defaults.setString("refinedDictationCustomPrompt", "\n Make it formal. \n");
    EXPECT_EQ(refiner.polishSystemPrompt(), "Make it formal.");
    defaults.setString("refinedDictationPromptPreset", "Concise");
    EXPECT_EQ(refiner.polishPromptPreset(), PolishPromptPreset::fluent);
}
