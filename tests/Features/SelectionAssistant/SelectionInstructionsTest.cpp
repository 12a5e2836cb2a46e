#include "Features/SelectionAssistant/SelectionInstructions.h"
#include "Platform/DocumentCoding.h"
#include "Platform/UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace
{

using BuiltIn = SelectionInstructions::BuiltIn;
using Source = SelectionInstructions::Item::Source;
using ValidationError = SelectionInstructions::ValidationError;

QStringList names(const SelectionInstructions& store)
{
    QStringList result;
    for (const auto& item : store.all())
        result.append(item.name);
    return result;
}

const QStringList builtInNames = { "Polish Writing", "Make Concise", "Fix Spelling and Grammar",
    "Use a Professional Tone", "Translate to English", "Summarize Key Points" };

} // namespace

TEST(SelectionInstructions, CustomInstructionsComeBeforeTheBuiltInsAndKeepTheirPlace)
{
    UserDefaults defaults;
    SelectionInstructions store(defaults);
    EXPECT_EQ(names(store), builtInNames);
    EXPECT_EQ(store.all()[0],
        (SelectionInstructions::Item { Source::builtIn(BuiltIn::polish), "Polish Writing",
            "Improve clarity and flow while preserving the original meaning, language, and tone.", "wand.and.stars" }));

    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    ASSERT_TRUE(store.save("  Bullet points ", "Make a list.\n", first));
    ASSERT_TRUE(store.save("Pirate", "Talk like a pirate.", second));
    const auto edited = store.save("Bullets", "Make a short list.", first);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited.value(), (SelectionInstructions::Custom { first, "Bullets", "Make a short list." }));
    EXPECT_EQ(names(store), QStringList({ "Bullets", "Pirate" }) + builtInNames);
    EXPECT_EQ(store.all()[1].source, Source::custom(second));
    EXPECT_EQ(store.all()[1].symbol, "star");

    const QJsonArray stored = QJsonDocument::fromJson(*defaults.data(SelectionInstructions::customKey)).array();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].toObject(),
        (QJsonObject { { "id", DocumentCoding::uuidText(first) }, { "name", "Bullets" },
            { "instruction", "Make a short list." } }));
    EXPECT_EQ(SelectionInstructions(defaults).custom(), store.custom());

    store.remove(QUuid::createUuid());
    store.remove(first);
    EXPECT_EQ(names(SelectionInstructions(defaults)), QStringList { "Pirate" } + builtInNames);
}

TEST(SelectionInstructions, ValidationCountsCharactersAndRefusesNamesThatAreShown)
{
    UserDefaults defaults;
    SelectionInstructions store(defaults);
    const QUuid pirate = QUuid::createUuid();
    ASSERT_TRUE(store.save("Pirate", "Talk like a pirate.", pirate));
    // A letter with a combining mark is one character, though two code units.
    const QString accented = QString("e") + QChar(0x0301);

    const struct {
        const char* name;
        QString instructionName;
        QString instruction;
        std::optional<Source> editing;
        std::optional<ValidationError> expected;
    } cases[] = {
        { "blank name", "   ", "Do it.", std::nullopt, ValidationError::empty },
        { "blank instruction", "Name", " \n\t", std::nullopt, ValidationError::empty },
        { "60 characters", " " + accented.repeated(60) + " ", "Do it.", std::nullopt, std::nullopt },
        { "61 characters", QString("n").repeated(61), "Do it.", std::nullopt, ValidationError::longName },
        { "4,000 characters", "Name", accented.repeated(4000) + "\n", std::nullopt, std::nullopt },
        { "4,001 characters", "Name", QString("i").repeated(4001), std::nullopt, ValidationError::longInstruction },
        { "a built-in's name", "  make CONCISE ", "Do it.", std::nullopt, ValidationError::duplicateName },
        { "a built-in's name for another", "make concise", "Do it.", Source::builtIn(BuiltIn::polish),
            ValidationError::duplicateName },
        { "a built-in keeping its name", "Polish writing", "Do it.", Source::builtIn(BuiltIn::polish), std::nullopt },
        { "a built-in renamed to a custom name", "PIRATE", "Do it.", Source::builtIn(BuiltIn::polish),
            ValidationError::duplicateName },
        { "a custom keeping its name", "Pirate", "Do it.", Source::custom(pirate), std::nullopt },
        { "a new custom with a custom name", "pirate", "Do it.", Source::custom(QUuid::createUuid()),
            ValidationError::duplicateName },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.validate(c.instructionName, c.instruction, c.editing), c.expected);
    }

    const auto refused = store.save(" Make Concise ", "Shorter.", QUuid::createUuid());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), ValidationError::duplicateName);
    EXPECT_EQ(store.saveBuiltIn(BuiltIn::polish, "pirate", "Arr."), ValidationError::duplicateName);
    EXPECT_EQ(store.custom().size(), 1);
    EXPECT_TRUE(store.builtInOverrides().isEmpty());

    // A hidden built-in's name is free; restoring shows both without checking anything.
    store.deleteBuiltIn(BuiltIn::shorten);
    ASSERT_TRUE(store.save(" Make Concise ", "Shorter.", QUuid::createUuid()));
    store.restoreBuiltIns();
    EXPECT_EQ(names(store).count("Make Concise"), 2);
}

TEST(SelectionInstructions, BuiltInsAreHiddenRewordedAndRestored)
{
    UserDefaults defaults;
    SelectionInstructions store(defaults);
    ASSERT_TRUE(store.save("Pirate", "Talk like a pirate.", QUuid::createUuid()));
    store.deleteBuiltIn(BuiltIn::translate);
    store.deleteBuiltIn(BuiltIn::correct);
    EXPECT_EQ(defaults.stringList(SelectionInstructions::hiddenKey), QStringList({ "correct", "translate" }));
    EXPECT_EQ(names(store),
        QStringList({ "Pirate", "Polish Writing", "Make Concise", "Use a Professional Tone", "Summarize Key Points" }));

    EXPECT_EQ(store.saveBuiltIn(BuiltIn::correct, " Proofread ", " Fix typos only. "), std::nullopt);
    EXPECT_EQ(store.saveBuiltIn(BuiltIn::polish, "Tidy", "Tidy it up."), std::nullopt);
    EXPECT_EQ(defaults.stringList(SelectionInstructions::hiddenKey), QStringList { "translate" });
    EXPECT_EQ(QJsonDocument::fromJson(*defaults.data(SelectionInstructions::overridesKey)).object(),
        (QJsonObject { { "correct", QJsonObject { { "name", "Proofread" }, { "instruction", "Fix typos only." } } },
            { "polish", QJsonObject { { "name", "Tidy" }, { "instruction", "Tidy it up." } } } }));
    EXPECT_EQ(names(SelectionInstructions(defaults)),
        QStringList({ "Pirate", "Tidy", "Make Concise", "Proofread", "Use a Professional Tone", "Summarize Key Points" }));

    store.deleteBuiltIn(BuiltIn::polish);
    EXPECT_EQ(SelectionInstructions(defaults).builtInOverrides().keys(), QStringList { "correct" });

    store.restoreBuiltIns();
    EXPECT_FALSE(defaults.contains(SelectionInstructions::hiddenKey));
    EXPECT_FALSE(defaults.contains(SelectionInstructions::overridesKey));
    EXPECT_EQ(names(store), QStringList { "Pirate" } + builtInNames);
    EXPECT_EQ(names(SelectionInstructions(defaults)), QStringList { "Pirate" } + builtInNames);
}

TEST(SelectionInstructions, BuiltInsFollowTheInterfaceLanguageUnlessReworded)
{
    UserDefaults defaults;
    SelectionInstructions store(defaults);
    ASSERT_EQ(store.saveBuiltIn(BuiltIn::polish, "Tidy", "Tidy it up."), std::nullopt);
    UserDefaults::standard().setString("interfaceLanguage", "zh-Hans");
    const auto items = store.all();
    UserDefaults::standard().remove("interfaceLanguage");
    EXPECT_EQ(items[0].name, "Tidy");
    EXPECT_EQ(items[1].name, "精简内容");
    EXPECT_EQ(items[1].instruction, "在保留关键信息和原文语言的前提下，让文字更简洁。");
    EXPECT_EQ(store.all()[1].name, "Make Concise");
}

TEST(SelectionInstructions, AnUnreadableValueIsEmptyAndKeptAsideBeforeItIsReplaced)
{
    const QByteArray withoutID = R"([{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"a","instruction":"b"},)"
                                 R"({"name":"c","instruction":"d"}])";
    const struct {
        const char* name;
        QString key;
        std::function<void(UserDefaults&)> store;
        std::function<void(SelectionInstructions&)> write;
    } cases[] = {
        { "a custom entry without an id", SelectionInstructions::customKey,
            [&](UserDefaults& d) { d.setData(SelectionInstructions::customKey, withoutID); },
            [](SelectionInstructions& s) { s.remove(QUuid::createUuid()); } },
        { "overrides that are not JSON", SelectionInstructions::overridesKey,
            [](UserDefaults& d) { d.setData(SelectionInstructions::overridesKey, "{\"polish\":"); },
            [](SelectionInstructions& s) { (void)s.saveBuiltIn(BuiltIn::shorten, "Short", "Shorter."); } },
        { "overrides stored as text", SelectionInstructions::overridesKey,
            [](UserDefaults& d) { d.setString(SelectionInstructions::overridesKey, "{}"); },
            [](SelectionInstructions& s) { s.restoreBuiltIns(); } },
        { "hidden built-ins that are not a list of text", SelectionInstructions::hiddenKey,
            [](UserDefaults& d) { d.setJson(SelectionInstructions::hiddenKey, QJsonArray { "polish", 3 }); },
            [](SelectionInstructions& s) { s.deleteBuiltIn(BuiltIn::summarize); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults;
        c.store(defaults);
        const QJsonValue original = *defaults.json(c.key);
        SelectionInstructions store(defaults);
        EXPECT_TRUE(store.custom().isEmpty());
        EXPECT_TRUE(store.builtInOverrides().isEmpty());
        EXPECT_TRUE(store.hiddenBuiltIns().isEmpty());
        EXPECT_EQ(names(store), builtInNames);
        c.write(store);
        EXPECT_EQ(defaults.json(c.key + ".unreadable"), original);
    }
}
