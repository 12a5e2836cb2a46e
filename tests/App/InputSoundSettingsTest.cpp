#include "App/InputSoundSettings.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(InputSoundSettings, LoadFallsBackOrClampsWhatIsStored)
{
    struct Case {
        const char* name;
        std::optional<QJsonValue> style;
        std::optional<QJsonValue> volume;
        InputSoundSettings expected;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, {InputSoundStyle::soft, 0.5f}},
        {"every style by its raw value", QJsonValue("minimal"), QJsonValue(0.8), {InputSoundStyle::minimal, 0.8f}},
        {"classic", QJsonValue("classic"), std::nullopt, {InputSoundStyle::classic, 0.5f}},
        {"unknown style", QJsonValue("loud"), std::nullopt, {InputSoundStyle::soft, 0.5f}},
        {"style stored as a number", QJsonValue(2), std::nullopt, {InputSoundStyle::soft, 0.5f}},
        {"volume above one", QJsonValue("glass"), QJsonValue(1.7), {InputSoundStyle::glass, 1.0f}},
        {"negative volume", QJsonValue("silent"), QJsonValue(-0.3), {InputSoundStyle::silent, 0.0f}},
        {"volume too large for a float", std::nullopt, QJsonValue(1e300), {InputSoundStyle::soft, 0.5f}},
        {"volume stored as text", std::nullopt, QJsonValue("0.4"), {InputSoundStyle::soft, 0.5f}},
        {"volume stored as a flag", std::nullopt, QJsonValue(true), {InputSoundStyle::soft, 0.5f}},
        {"whole-number volume", std::nullopt, QJsonValue(0), {InputSoundStyle::soft, 0.0f}},
    };
    for (const Case& c : cases) {
        UserDefaults defaults;
        if (c.style)
            defaults.setJson("inputSoundStyle", *c.style);
        if (c.volume)
            defaults.setJson("inputSoundVolume", *c.volume);
        EXPECT_EQ(InputSoundSettings::load(defaults), c.expected) << c.name;
    }
}

TEST(InputSoundSettings, SaveWritesTheRawStyleAndAClampedVolume)
{
    UserDefaults defaults;
    InputSoundSettings {InputSoundStyle::glass, 0.25f}.save(defaults);
    EXPECT_EQ(defaults.string("inputSoundStyle"), "glass");
    EXPECT_EQ(defaults.json("inputSoundVolume"), QJsonValue(0.25));

    // The stored number is the one the user chose, not the double nearest to its float.
    InputSoundSettings {InputSoundStyle::minimal, 0.3f}.save(defaults);
    EXPECT_EQ(defaults.json("inputSoundVolume"), QJsonValue(0.3));
    EXPECT_EQ(InputSoundSettings::load(defaults), (InputSoundSettings {InputSoundStyle::minimal, 0.3f}));

    InputSoundSettings {InputSoundStyle::silent, 3.0f}.save(defaults);
    EXPECT_EQ(defaults.json("inputSoundVolume"), QJsonValue(1.0));
    InputSoundSettings {InputSoundStyle::soft, std::nanf("")}.save(defaults);
    EXPECT_EQ(defaults.json("inputSoundVolume"), QJsonValue(0.5));

    for (const InputSoundStyle style : InputSoundSettings::allStyles()) {
        InputSoundSettings {style, 0.75f}.save(defaults);
        EXPECT_EQ(InputSoundSettings::load(defaults), (InputSoundSettings {style, 0.75f}));
    }
}
