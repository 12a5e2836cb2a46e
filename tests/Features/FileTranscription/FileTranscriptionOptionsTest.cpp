#include "Features/FileTranscription/FileTranscriptionOptions.h"

#include "Fakes/FakeKeychain.h"
#include "Features/Speech/SpeechConfigurationStore.h"
#include "Platform/UserDefaults.h"

#include <gtest/gtest.h>

namespace {

using Provider = SpeechConfiguration::Provider;

SpeechConfiguration service(const QString& id, Provider provider)
{
    return {id, "Service " + id, provider, "https://asr.example.com/v1/audio", "whisper-1", "sk-key", true,
            QStringList{"en"}};
}

class FileTranscriptionOptionsTest : public ::testing::Test {
protected:
    UserDefaults defaults;
    FakeKeychain keychain;
    SpeechConfigurationStore store{defaults, keychain};
};

} // namespace

TEST_F(FileTranscriptionOptionsTest, LoadDropsTheRetiredLanguageAndSaveRemovesAnAbsentProfile)
{
    defaults.setString(FileTranscriptionOptions::languageKey, "zh");
    defaults.setString(FileTranscriptionOptions::profileKey, "groq");
    defaults.setBool(FileTranscriptionOptions::accurateGroqKey, true);
    EXPECT_EQ(FileTranscriptionOptions::load(defaults), (FileTranscriptionOptions{"groq", true}));
    EXPECT_FALSE(defaults.contains(FileTranscriptionOptions::languageKey));

    FileTranscriptionOptions{std::nullopt, false}.save(defaults);
    EXPECT_FALSE(defaults.contains(FileTranscriptionOptions::profileKey));
    EXPECT_EQ(FileTranscriptionOptions::load(defaults), (FileTranscriptionOptions{std::nullopt, false}));
}

TEST_F(FileTranscriptionOptionsTest, ChoosesTheServiceOfTheProfileOrTheSelectedOne)
{
    ASSERT_EQ(store.save(service("fast", Provider::groq), true), std::nullopt);
    ASSERT_EQ(store.save(service("custom", Provider::openAI), false), std::nullopt);

    struct Case {
        const char* name;
        FileTranscriptionOptions options;
        std::optional<QString> id;
        QString model;
    };
    const Case cases[] = {
        {"selected, accurate Groq", {std::nullopt, true}, "fast", "whisper-large-v3"},
        {"selected, default model", {std::nullopt, false}, "fast", "whisper-1"},
        {"OpenAI keeps its model", {"custom", true}, "custom", "whisper-1"},
        {"a deleted profile gives nothing", {"gone", false}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = c.options.configuration(store);
        ASSERT_EQ(chosen.has_value(), c.id.has_value());
        if (!chosen)
            continue;
        EXPECT_EQ(chosen->id, *c.id);
        EXPECT_EQ(chosen->model, c.model);
        EXPECT_EQ(chosen->languageHints, std::nullopt) << "a job never keeps the stored hints";
    }
}
