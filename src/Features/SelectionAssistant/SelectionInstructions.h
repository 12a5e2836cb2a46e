#pragma once

#include "Platform/Result.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <variant>

class UserDefaults;

// The quick instructions the selection assistant offers as chips and menu entries: six built-ins,
// which the user may reword (an override) or delete (hide), and the user's own instructions. Kept in
// the settings under three keys; every change writes its key at once. A stored value that cannot be
// read counts as empty and is kept under "<key>.unreadable" before anything is written over it.
// Used on the main thread.
class SelectionInstructions
{
public:
    enum class BuiltIn { polish, shorten, correct, professional, translate, summarize };
    // In display order.
    static const QList<BuiltIn> builtIns;
    static QString rawValue(BuiltIn builtIn);
    static std::optional<BuiltIn> builtInFromRawValue(const QString& rawValue);
    // In the interface language at the moment of the call.
    static QString name(BuiltIn builtIn);
    static QString instruction(BuiltIn builtIn);
    static QString symbol(BuiltIn builtIn);

    struct BuiltInOverride {
        QString name;
        QString instruction;
        bool operator==(const BuiltInOverride&) const = default;
    };

    struct Custom {
        QUuid id;
        QString name;
        QString instruction;
        bool operator==(const Custom&) const = default;
    };

    struct Item {
        struct Source {
            static Source custom(const QUuid& id) { return { id }; }
            static Source builtIn(BuiltIn builtIn) { return { builtIn }; }
            std::variant<QUuid, BuiltIn> value;
            bool operator==(const Source&) const = default;
        };
        Source source;
        QString name;
        QString instruction;
        QString symbol;
        bool operator==(const Item&) const = default;
    };

    enum class ValidationError { empty, longName, longInstruction, duplicateName };
    // The fixed English text.
    static QString message(ValidationError error);
    // The text in the interface language.
    static QString errorDescription(ValidationError error);

    static const QString customKey;
    static const QString overridesKey;
    static const QString hiddenKey;
    static constexpr qsizetype maximumNameCharacters = 60;
    static constexpr qsizetype maximumInstructionCharacters = 4000;

    explicit SelectionInstructions(UserDefaults& defaults);

    // The custom instructions in their order, then the visible built-ins in theirs.
    QList<Item> all() const;
    const QList<Custom>& custom() const { return customInstructions; }
    // Keyed by the built-in's raw value.
    const QMap<QString, BuiltInOverride>& builtInOverrides() const { return overrides; }
    const QSet<QString>& hiddenBuiltIns() const { return hidden; }

    // Of the trimmed texts; editing names the item being edited, whose own name is no duplicate.
    std::optional<ValidationError> validate(
        const QString& name, const QString& instruction, const std::optional<Item::Source>& editing) const;
    // Adds the instruction, or replaces the one with this id in its place.
    Result<Custom, ValidationError> save(const QString& name, const QString& instruction, const QUuid& id);
    // Rewords a built-in and shows it again when it was hidden.
    std::optional<ValidationError> saveBuiltIn(BuiltIn builtIn, const QString& name, const QString& instruction);
    // Deletes a custom instruction; an unknown id changes nothing.
    void remove(const QUuid& id);
    // Hides a built-in and drops its override.
    void deleteBuiltIn(BuiltIn builtIn);
    // Shows every built-in again with its own texts; custom instructions stay.
    void restoreBuiltIns();

private:
    void persist(const QList<Custom>& list);
    void writeOverrides();
    void writeHidden();
    void keepUnreadableValue(const QString& key);

    UserDefaults& defaults;
    QList<Custom> customInstructions;
    QMap<QString, BuiltInOverride> overrides;
    QSet<QString> hidden;
    // Keys whose stored value could not be read and has not been kept aside yet.
    QSet<QString> unreadableKeys;
};
