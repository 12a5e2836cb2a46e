#include "Features/Settings/Panes/TextProcessingSettingsPresenter.h"

#include "Features/Localization/L10n.h"
#include "Platform/UserDefaults.h"

namespace {

using PromptPreset = LLMRefiner::PromptPreset;
using PolishPromptPreset = LLMRefiner::PolishPromptPreset;

} // namespace

const QStringList& TextProcessingSettingsPresenter::promptTitles()
{
    static const QStringList titles{L10n::key("Correct mistakes only"), L10n::key("Spoken to written"),
                                    L10n::key("Custom…")};
    return titles;
}

const QStringList& TextProcessingSettingsPresenter::polishTitles()
{
    static const QStringList titles{L10n::key("Light polish"), L10n::key("Fluent polish"),
                                    L10n::key("Concise & formal"), L10n::key("Custom…")};
    return titles;
}

TextProcessingSettingsPresenter::TextProcessingSettingsPresenter(LLMRefiner& refiner) : refiner(refiner) {}

TextProcessingSettingsPresenter::Editor TextProcessingSettingsPresenter::correction() const
{
    const PromptPreset preset = refiner.promptPreset();
    const bool custom = preset == PromptPreset::custom;
    return {int(LLMRefiner::allPromptPresets().indexOf(preset)), custom,
            custom ? refiner.defaults.string(LLMRefiner::customPromptKey).value_or(QString())
                   : LLMRefiner::builtInPrompt(preset)};
}

TextProcessingSettingsPresenter::Editor TextProcessingSettingsPresenter::polish() const
{
    const PolishPromptPreset preset = refiner.polishPromptPreset();
    const bool custom = preset == PolishPromptPreset::custom;
    return {int(LLMRefiner::allPolishPromptPresets().indexOf(preset)), custom,
            custom ? refiner.defaults.string(LLMRefiner::polishCustomPromptKey).value_or(QString())
                   : LLMRefiner::builtInPrompt(preset)};
}

void TextProcessingSettingsPresenter::changePromptPreset(int index, const QString& shownText)
{
    const PromptPreset preset = LLMRefiner::allPromptPresets().value(index, PromptPreset::standard);
    if (preset == PromptPreset::custom
        && refiner.defaults.string(LLMRefiner::customPromptKey).value_or(QString()).isEmpty())
        refiner.defaults.setString(LLMRefiner::customPromptKey, shownText);
    refiner.defaults.setString(LLMRefiner::promptPresetKey, LLMRefiner::rawValue(preset));
}

void TextProcessingSettingsPresenter::changePolishPromptPreset(int index, const QString& shownText)
{
    const PolishPromptPreset preset = LLMRefiner::allPolishPromptPresets().value(index, PolishPromptPreset::fluent);
    if (preset == PolishPromptPreset::custom
        && refiner.defaults.string(LLMRefiner::polishCustomPromptKey).value_or(QString()).isEmpty())
        refiner.defaults.setString(LLMRefiner::polishCustomPromptKey, shownText);
    refiner.setPolishPromptPreset(preset);
}

void TextProcessingSettingsPresenter::saveCustomPrompt(const QString& text)
{
    if (refiner.promptPreset() == PromptPreset::custom)
        refiner.defaults.setString(LLMRefiner::customPromptKey, text);
}

void TextProcessingSettingsPresenter::savePolishPrompt(const QString& text)
{
    if (refiner.polishPromptPreset() == PolishPromptPreset::custom)
        refiner.defaults.setString(LLMRefiner::polishCustomPromptKey, text);
}

bool TextProcessingSettingsPresenter::changeEnabled(bool enabled)
{
    if (const auto error = refiner.setEnabled(enabled)) {
        message = {error->errorDescription(), SettingsStatus::Tone::error};
        return false;
    }
    if (onConfigurationChanged)
        onConfigurationChanged();
    message = {L10n::string(refiner.isEnabled() ? L10n::key("Refinement is on for your saved service.")
                                                : L10n::key("Text refinement is off.")),
               SettingsStatus::Tone::success};
    return true;
}
