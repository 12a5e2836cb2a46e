#include "Features/SelectionAssistant/SelectionInstructions.h"

#include "Features/Chat/UserCharacters.h"
#include "Features/Localization/L10n.h"
#include "Platform/DocumentCoding.h"
#include "Platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace
{

std::optional<QString> stringMember(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

std::optional<QJsonDocument> storedJson(const UserDefaults& defaults, const QString& key)
{
    const auto data = defaults.data(key);
    if (!data)
        return std::nullopt;
    QJsonParseError error {};
    QJsonDocument document = QJsonDocument::fromJson(*data, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

std::optional<QList<SelectionInstructions::Custom>> decodeCustom(const QJsonDocument& document)
{
    if (!document.isArray())
        return std::nullopt;
    QList<SelectionInstructions::Custom> list;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        const auto id = DocumentCoding::uuid(object.value(QLatin1String("id")));
        const auto name = stringMember(object, QLatin1String("name"));
        const auto instruction = stringMember(object, QLatin1String("instruction"));
        if (!id || !name || !instruction)
            return std::nullopt;
        list.append({ *id, *name, *instruction });
    }
    return list;
}

std::optional<QMap<QString, SelectionInstructions::BuiltInOverride>> decodeOverrides(const QJsonDocument& document)
{
    if (!document.isObject())
        return std::nullopt;
    QMap<QString, SelectionInstructions::BuiltInOverride> map;
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject object = it.value().toObject();
        const auto name = stringMember(object, QLatin1String("name"));
        const auto instruction = stringMember(object, QLatin1String("instruction"));
        if (!name || !instruction)
            return std::nullopt;
        map.insert(it.key(), { *name, *instruction });
    }
    return map;
}

} // namespace

const QList<SelectionInstructions::BuiltIn> SelectionInstructions::builtIns = { BuiltIn::polish, BuiltIn::shorten,
    BuiltIn::correct, BuiltIn::professional, BuiltIn::translate, BuiltIn::summarize };

const QString SelectionInstructions::customKey = QStringLiteral("selectionAssistantInstructions.v1");
const QString SelectionInstructions::overridesKey = QStringLiteral("selectionAssistantBuiltInOverrides.v1");
const QString SelectionInstructions::hiddenKey = QStringLiteral("selectionAssistantHiddenBuiltIns.v1");

QString SelectionInstructions::rawValue(BuiltIn builtIn)
{
    switch (builtIn) {
    case BuiltIn::polish:
        return QStringLiteral("polish");
    case BuiltIn::shorten:
        return QStringLiteral("shorten");
    case BuiltIn::correct:
        return QStringLiteral("correct");
    case BuiltIn::professional:
        return QStringLiteral("professional");
    case BuiltIn::translate:
        return QStringLiteral("translate");
    case BuiltIn::summarize:
        return QStringLiteral("summarize");
    }
    return {};
}

std::optional<SelectionInstructions::BuiltIn> SelectionInstructions::builtInFromRawValue(const QString& value)
{
    for (BuiltIn builtIn : builtIns)
        if (rawValue(builtIn) == value)
            return builtIn;
    return std::nullopt;
}

QString SelectionInstructions::name(BuiltIn builtIn)
{
    switch (builtIn) {
    case BuiltIn::polish:
        return L10n::string("Polish Writing");
    case BuiltIn::shorten:
        return L10n::string("Make Concise");
    case BuiltIn::correct:
        return L10n::string("Fix Spelling and Grammar");
    case BuiltIn::professional:
        return L10n::string("Use a Professional Tone");
    case BuiltIn::translate:
        return L10n::string("Translate to English");
    case BuiltIn::summarize:
        return L10n::string("Summarize Key Points");
    }
    return {};
}

QString SelectionInstructions::instruction(BuiltIn builtIn)
{
    switch (builtIn) {
    case BuiltIn::polish:
        return L10n::string("Improve clarity and flow while preserving the original meaning, language, and tone.");
    case BuiltIn::shorten:
        return L10n::string("Make the text more concise while preserving its key information and original language.");
    case BuiltIn::correct:
        return L10n::string(
            "Correct spelling, grammar, and punctuation with minimal changes to the original meaning, language, and style.");
    case BuiltIn::professional:
        return L10n::string("Rewrite in a professional, natural tone while preserving the original meaning and language.");
    case BuiltIn::translate:
        return L10n::string("Translate into natural English, preserving the original meaning and formatting.");
    case BuiltIn::summarize:
        return L10n::string(
            "Summarize the key points as a short bulleted list in the original language. Do not add information.");
    }
    return {};
}

QString SelectionInstructions::symbol(BuiltIn builtIn)
{
    switch (builtIn) {
    case BuiltIn::polish:
        return QStringLiteral("wand.and.stars");
    case BuiltIn::shorten:
        return QStringLiteral("text.badge.minus");
    case BuiltIn::correct:
        return QStringLiteral("checkmark.circle");
    case BuiltIn::professional:
        return QStringLiteral("briefcase");
    case BuiltIn::translate:
        return QStringLiteral("globe");
    case BuiltIn::summarize:
        return QStringLiteral("list.bullet");
    }
    return {};
}

QString SelectionInstructions::message(ValidationError error)
{
    switch (error) {
    case ValidationError::empty:
        return L10n::key("Enter a name and an instruction.");
    case ValidationError::longName:
        return L10n::key("Use a name of 60 characters or fewer.");
    case ValidationError::longInstruction:
        return L10n::key("Use an instruction of 4,000 characters or fewer.");
    case ValidationError::duplicateName:
        return L10n::key("An instruction with this name already exists.");
    }
    return {};
}

QString SelectionInstructions::errorDescription(ValidationError error)
{
    return L10n::string(message(error));
}

SelectionInstructions::SelectionInstructions(UserDefaults& defaults)
    : defaults(defaults)
{
    if (defaults.contains(customKey)) {
        const auto document = storedJson(defaults, customKey);
        const auto list = document ? decodeCustom(*document) : std::nullopt;
        if (list)
            customInstructions = *list;
        else
            unreadableKeys.insert(customKey);
    }
    if (defaults.contains(overridesKey)) {
        const auto document = storedJson(defaults, overridesKey);
        const auto map = document ? decodeOverrides(*document) : std::nullopt;
        if (map)
            overrides = *map;
        else
            unreadableKeys.insert(overridesKey);
    }
    if (defaults.contains(hiddenKey)) {
        if (const auto list = defaults.stringList(hiddenKey))
            hidden = QSet<QString>(list->cbegin(), list->cend());
        else
            unreadableKeys.insert(hiddenKey);
    }
}

QList<SelectionInstructions::Item> SelectionInstructions::all() const
{
    QList<Item> items;
    items.reserve(customInstructions.size() + builtIns.size());
    for (const Custom& custom : customInstructions)
        items.append({ Item::Source::custom(custom.id), custom.name, custom.instruction, QStringLiteral("star") });
    for (BuiltIn builtIn : builtIns) {
        const QString raw = rawValue(builtIn);
        if (hidden.contains(raw))
            continue;
        const auto override = overrides.constFind(raw);
        if (override != overrides.cend())
            items.append({ Item::Source::builtIn(builtIn), override->name, override->instruction, symbol(builtIn) });
        else
            items.append({ Item::Source::builtIn(builtIn), name(builtIn), instruction(builtIn), symbol(builtIn) });
    }
    return items;
}

std::optional<SelectionInstructions::ValidationError> SelectionInstructions::validate(
    const QString& name, const QString& instruction, const std::optional<Item::Source>& editing) const
{
    const QString trimmedName = name.trimmed();
    const QString trimmedInstruction = instruction.trimmed();
    if (trimmedName.isEmpty() || trimmedInstruction.isEmpty())
        return ValidationError::empty;
    if (UserCharacters::count(trimmedName) > maximumNameCharacters)
        return ValidationError::longName;
    if (UserCharacters::count(trimmedInstruction) > maximumInstructionCharacters)
        return ValidationError::longInstruction;
    const QList<Item> items = all();
    const bool duplicate = std::any_of(items.cbegin(), items.cend(), [&](const Item& item) {
        return item.source != editing && item.name.compare(trimmedName, Qt::CaseInsensitive) == 0;
    });
    if (duplicate)
        return ValidationError::duplicateName;
    return std::nullopt;
}

Result<SelectionInstructions::Custom, SelectionInstructions::ValidationError> SelectionInstructions::save(
    const QString& name, const QString& instruction, const QUuid& id)
{
    if (const auto error = validate(name, instruction, Item::Source::custom(id)))
        return *error;
    const Custom entry { id, name.trimmed(), instruction.trimmed() };
    QList<Custom> list = customInstructions;
    const auto existing
        = std::find_if(list.begin(), list.end(), [&](const Custom& custom) { return custom.id == id; });
    if (existing != list.end())
        *existing = entry;
    else
        list.append(entry);
    persist(list);
    return entry;
}

std::optional<SelectionInstructions::ValidationError> SelectionInstructions::saveBuiltIn(
    BuiltIn builtIn, const QString& name, const QString& instruction)
{
    if (const auto error = validate(name, instruction, Item::Source::builtIn(builtIn)))
        return error;
    overrides.insert(rawValue(builtIn), { name.trimmed(), instruction.trimmed() });
    writeOverrides();
    if (hidden.remove(rawValue(builtIn)))
        writeHidden();
    return std::nullopt;
}

void SelectionInstructions::remove(const QUuid& id)
{
    QList<Custom> list = customInstructions;
    list.removeIf([&](const Custom& custom) { return custom.id == id; });
    persist(list);
}

void SelectionInstructions::deleteBuiltIn(BuiltIn builtIn)
{
    hidden.insert(rawValue(builtIn));
    writeHidden();
    if (overrides.remove(rawValue(builtIn)) > 0)
        writeOverrides();
}

void SelectionInstructions::restoreBuiltIns()
{
    hidden.clear();
    overrides.clear();
    for (const QString& key : { overridesKey, hiddenKey }) {
        keepUnreadableValue(key);
        defaults.remove(key);
    }
}

void SelectionInstructions::persist(const QList<Custom>& list)
{
    QJsonArray array;
    for (const Custom& custom : list)
        array.append(QJsonObject { { QStringLiteral("id"), DocumentCoding::uuidText(custom.id) },
            { QStringLiteral("name"), custom.name }, { QStringLiteral("instruction"), custom.instruction } });
    keepUnreadableValue(customKey);
    defaults.setData(customKey, QJsonDocument(array).toJson(QJsonDocument::Compact));
    customInstructions = list;
}

void SelectionInstructions::writeOverrides()
{
    QJsonObject object;
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        object.insert(it.key(),
            QJsonObject { { QStringLiteral("name"), it->name }, { QStringLiteral("instruction"), it->instruction } });
    keepUnreadableValue(overridesKey);
    defaults.setData(overridesKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

void SelectionInstructions::writeHidden()
{
    QStringList list(hidden.cbegin(), hidden.cend());
    list.sort();
    keepUnreadableValue(hiddenKey);
    defaults.setStringList(hiddenKey, list);
}

void SelectionInstructions::keepUnreadableValue(const QString& key)
{
    if (!unreadableKeys.remove(key))
        return;
    const auto value = defaults.json(key);
    if (!value)
        return;
    // An earlier run may have kept a value aside already; that one stays too.
    QString side = key + QStringLiteral(".unreadable");
    for (int n = 2; defaults.contains(side); ++n)
        side = key + QStringLiteral(".unreadable-") + QString::number(n);
    defaults.setJson(side, *value);
}
