#pragma once

#include "Features/Refinement/LLMRefiner.h"
#include "Features/Settings/Panes/SettingsStatus.h"

#include <QStringList>

#include <functional>

// What the Correction & Polish page shows and does, without widgets: the correction and polish
// presets with their prompts, the custom prompts, and the refinement switch. Everything is read from
// and written to the refiner's defaults at once.
class TextProcessingSettingsPresenter {
public:
    // One prompt editor: the chosen pop-up entry, whether the text may be edited, and the text.
    struct Editor {
        int preset = 0;
        bool editable = false;
        QString text;
        bool operator==(const Editor&) const = default;
    };

    // The pop-up titles, English keys in preset order.
    static const QStringList& promptTitles();
    static const QStringList& polishTitles();

    explicit TextProcessingSettingsPresenter(LLMRefiner& refiner);

    // After the refinement switch changed.
    std::function<void()> onConfigurationChanged;

    bool isEnabled() const { return refiner.isEnabled(); }
    Editor correction() const;
    Editor polish() const;
    const SettingsStatus& status() const { return message; }

    // A preset was chosen; shownText is what the editor shows at that moment, copied into a custom
    // prompt that is still empty.
    void changePromptPreset(int index, const QString& shownText);
    void changePolishPromptPreset(int index, const QString& shownText);
    // The editors' texts, stored only while their preset is Custom.
    void saveCustomPrompt(const QString& text);
    void savePolishPrompt(const QString& text);
    // Turns refinement on or off; false when it was refused (the switch stays as stored).
    bool changeEnabled(bool enabled);

private:
    LLMRefiner& refiner;
    SettingsStatus message;
};
