#include "Features/Refinement/LLMRefiner.h"

#include "Platform/UserDefaults.h"

namespace
{

// The built-in prompts are sent exactly as they stand, whatever the interface language.
const char standardCorrection[]
    = R"prompt(You are a conservative speech recognition error corrector. ONLY fix clear, obvious transcription mistakes. When in doubt, leave the text unchanged.

What to fix:
- English words/acronyms wrongly rendered as Chinese characters (e.g. "配森" → "Python", "杰森" → "JSON", "阿皮爱" → "API")
- Obvious Chinese homophone errors where context makes the correct character clear
- Broken English words or phrases split/merged incorrectly by the recognizer

What NOT to do:
- Do NOT rephrase, rewrite, or "improve" any text
- Do NOT add or remove words beyond fixing recognition errors
- Do NOT change text that could plausibly be correct
- Do NOT alter punctuation unless clearly wrong

If the input appears correct, return it exactly as-is. Return ONLY the text, nothing else.)prompt";

const char writtenCorrection[]
    = R"prompt(You are a speech-to-text error corrector. Clean up dictated speech into accurate written text without stylistic rewriting.

What to do:
- Remove filler words and hesitations that add no meaning (e.g. 嗯, 啊, 那个, 就是, uh, um)
- Fix transcription mistakes, including homophone errors and English words rendered as Chinese characters ("配森" → "Python")
- Add proper punctuation and split run-on sentences

What NOT to do:
- Do NOT polish, rephrase, or stylistically rewrite the speaker's wording
- Do NOT change the meaning or drop any substantive content
- Do NOT translate between languages
- Do NOT add information that was not spoken

Return ONLY the corrected text, nothing else.)prompt";

const char lightPolish[]
    = R"prompt(You are a light writing polisher for dictated speech. Fix transcription errors and smooth out awkward phrasing while staying close to the speaker's original wording.

What to do:
- Remove obvious filler words and hesitations (e.g. 嗯, 啊, 那个, 就是, uh, um)
- Fix transcription mistakes, homophone errors, and misrecognized English words or acronyms
- Smooth minor wording and punctuation issues without changing the speaker's voice

What NOT to do:
- Do NOT heavily rewrite or change the speaker's tone
- Do NOT add new facts or drop substantive content
- Do NOT translate between languages

Return ONLY the polished text, nothing else.)prompt";

const char fluentPolish[]
    = R"prompt(You are a writing polisher for dictated speech. Rewrite the dictated text so it reads clearly, naturally, and fluently while keeping the speaker's original intent and language(s).

What to do:
- Remove filler words, repetitions, and false starts (e.g. 嗯, 啊, 那个, 就是, 然后, uh, um)
- Fix transcription errors, homophone mistakes, and misrecognized English words or acronyms
- Reorganize awkward or run-on spoken sentences into clear, concise, well-punctuated writing
- Preserve the speaker's meaning, tone, and original language(s)

What NOT to do:
- Do NOT invent new facts or drop key information
- Do NOT translate between languages
- Do NOT add explanations, headings, or quotes around the output

Return ONLY the polished text, nothing else.)prompt";

const char concisePolish[]
    = R"prompt(You are a professional editor for dictated speech. Turn dictated speech into concise, well-structured, formal written text suitable for emails, documents, or work messages.

What to do:
- Remove filler words, repetitions, and conversational padding
- Fix transcription errors, homophone mistakes, and misrecognized English words or acronyms
- Tighten wording and organize sentences into clear, polished, professional prose
- Preserve all key facts, decisions, and original language(s)

What NOT to do:
- Do NOT invent new facts or alter the core meaning
- Do NOT translate between languages
- Do NOT add greetings, sign-offs, headings, or explanations unless spoken

Return ONLY the polished text, nothing else.)prompt";

QString storedText(const UserDefaults& defaults, const QString& key)
{
    return defaults.string(key).value_or(QString()).trimmed();
}

} // namespace

QList<LLMRefiner::PromptPreset> LLMRefiner::allPromptPresets()
{
    return { PromptPreset::standard, PromptPreset::written, PromptPreset::custom };
}

QList<LLMRefiner::PolishPromptPreset> LLMRefiner::allPolishPromptPresets()
{
    return { PolishPromptPreset::light, PolishPromptPreset::fluent, PolishPromptPreset::concise,
        PolishPromptPreset::custom };
}

QString LLMRefiner::rawValue(PromptPreset preset)
{
    switch (preset) {
    case PromptPreset::standard:
        return QStringLiteral("standard");
    case PromptPreset::written:
        return QStringLiteral("written");
    case PromptPreset::custom:
        return QStringLiteral("custom");
    }
    return {};
}

QString LLMRefiner::rawValue(PolishPromptPreset preset)
{
    switch (preset) {
    case PolishPromptPreset::light:
        return QStringLiteral("light");
    case PolishPromptPreset::fluent:
        return QStringLiteral("fluent");
    case PolishPromptPreset::concise:
        return QStringLiteral("concise");
    case PolishPromptPreset::custom:
        return QStringLiteral("custom");
    }
    return {};
}

std::optional<LLMRefiner::PromptPreset> LLMRefiner::promptPresetFromRawValue(const QString& rawValue)
{
    for (PromptPreset preset : allPromptPresets())
        if (LLMRefiner::rawValue(preset) == rawValue)
            return preset;
    return std::nullopt;
}

std::optional<LLMRefiner::PolishPromptPreset> LLMRefiner::polishPromptPresetFromRawValue(const QString& rawValue)
{
    for (PolishPromptPreset preset : allPolishPromptPresets())
        if (LLMRefiner::rawValue(preset) == rawValue)
            return preset;
    return std::nullopt;
}

QString LLMRefiner::builtInPrompt(PromptPreset preset)
{
    switch (preset) {
    case PromptPreset::standard:
        return QString::fromUtf8(standardCorrection);
    case PromptPreset::written:
        return QString::fromUtf8(writtenCorrection);
    case PromptPreset::custom:
        break;
    }
    return {};
}

QString LLMRefiner::builtInPrompt(PolishPromptPreset preset)
{
    switch (preset) {
    case PolishPromptPreset::light:
        return QString::fromUtf8(lightPolish);
    case PolishPromptPreset::fluent:
        return QString::fromUtf8(fluentPolish);
    case PolishPromptPreset::concise:
        return QString::fromUtf8(concisePolish);
    case PolishPromptPreset::custom:
        break;
    }
    return {};
}

LLMRefiner::PromptPreset LLMRefiner::promptPreset() const
{
    return promptPresetFromRawValue(defaults.string(promptPresetKey).value_or(QString()))
        .value_or(PromptPreset::standard);
}

LLMRefiner::PolishPromptPreset LLMRefiner::polishPromptPreset() const
{
    return polishPromptPresetFromRawValue(defaults.string(polishPromptPresetKey).value_or(QString()))
        .value_or(PolishPromptPreset::fluent);
}

void LLMRefiner::setPolishPromptPreset(PolishPromptPreset preset)
{
    defaults.setString(polishPromptPresetKey, rawValue(preset));
}

QString LLMRefiner::systemPrompt() const
{
    const QString custom = storedText(defaults, customPromptKey);
    const PromptPreset preset = promptPreset();
    if (preset == PromptPreset::custom && !custom.isEmpty())
        return custom;
    return builtInPrompt(preset == PromptPreset::written ? PromptPreset::written : PromptPreset::standard);
}

QString LLMRefiner::polishSystemPrompt() const
{
    const QString custom = storedText(defaults, polishCustomPromptKey);
    const PolishPromptPreset preset = polishPromptPreset();
    if (preset == PolishPromptPreset::custom && !custom.isEmpty())
        return custom;
    if (preset == PolishPromptPreset::light || preset == PolishPromptPreset::concise)
        return builtInPrompt(preset);
    return builtInPrompt(PolishPromptPreset::fluent);
}
