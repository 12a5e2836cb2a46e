#pragma once

#include "Features/Localization/L10n.h"
#include "Platform/KeyEvent.h"
#include "Platform/ModifierFlags.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>

class UserDefaults;

// A key held to talk: a modifier key held alone (either side, or one side by its key code), or an
// ordinary key, possibly with Shift, Control, Option or Command required. Stored per hold kind as five
// values whose names follow a prefix.
struct TriggerKey {
    enum class Kind { modifier, keyCode };
    enum class Modifier { control, option, command, shift, function };
    static constexpr std::array<Modifier, 5> allModifiers{Modifier::control, Modifier::option, Modifier::command,
                                                          Modifier::shift, Modifier::function};

    // A modifier key found by its key code, with the name of its side ("Left Control").
    struct ModifierKey {
        Modifier modifier;
        QString name;

        bool operator==(const ModifierKey&) const = default;
    };

    Kind kind = Kind::modifier;
    // Set for the modifier kind only.
    std::optional<Modifier> modifier;
    // For a modifier key, 0 stands for either side and 54...63 for that key only.
    std::uint16_t keyCode = 0;
    // The English name; shown through localizedName.
    QString displayName;
    // For the key-code kind: the modifiers (bits of ModifierFlag::combination) held with the key.
    ModifierFlags requiredModifiers = 0;

    bool operator==(const TriggerKey&) const = default;

    // Prefixes of the stored hold keys.
    static constexpr const char* dictationPrefix = "";
    static constexpr const char* refinedDictationPrefix = "refinedDictation.trigger.";
    static constexpr const char* voiceAssistantPrefix = "voiceAssistant.trigger.";
    static constexpr const char* agentVoiceQuestionPrefix = "agentVoiceQuestion.trigger.";
    static constexpr const char* selectionAssistantVoicePrefix = "selectionAssistantVoice.trigger.";

    // Control on either side: the dictation key when none is stored.
    static TriggerKey defaultKey();

    static QString rawValue(Kind kind);
    static QString rawValue(Modifier modifier);
    static std::optional<Kind> kindFromRawValue(const QString& raw);
    static std::optional<Modifier> modifierFromRawValue(const QString& raw);
    // The modifier's device-independent flag.
    static ModifierFlags flag(Modifier modifier);
    // The name of a modifier key that does not say its side ("Control").
    static QString defaultName(Modifier modifier);

    // No value when nothing valid is stored under the prefix.
    static std::optional<TriggerKey> load(const UserDefaults& defaults, const QString& prefix);
    void save(UserDefaults& defaults, const QString& prefix) const;
    static void clear(UserDefaults& defaults, const QString& prefix);

    // Whether both keys could fire on one press; symmetric.
    bool conflicts(const TriggerKey& other) const;

    static std::optional<ModifierKey> modifierKey(std::uint16_t keyCode);
    // Return, Tab, Space, Delete, Escape, F1 to F16 and the arrows.
    static std::optional<QString> specialKeyName(std::uint16_t keyCode);
    // The symbols ⌃ ⌥ ⇧ ⌘ of the modifiers held, in that order, and a space when there is any.
    static QString modifierSymbols(ModifierFlags modifiers);
    // The name of the key of a key-down event: its special name, else what it types in upper case, else
    // "Key " and its code.
    static QString keyName(const KeyEvent& event);
    // The display name of a captured key-down with the given modifiers: their symbols, then the key's name.
    static QString displayNameFor(const KeyEvent& event, ModifierFlags modifiers);

    // A stored display name or key name as the interface shows it, in the form Linux desktops use:
    // the modifier symbols become "Ctrl+Alt+Shift+Super+", "Control" becomes "Ctrl", and the names made
    // here are translated; typed characters stay as they are. The stored name does not change.
    static QString localizedName(const QString& name, AppLanguage language);
    static QString localizedName(const QString& name) { return localizedName(name, L10n::currentLanguage()); }
    QString localizedDisplayName() const { return localizedName(displayName); }
};
