#include "Features/History/VoiceHistoryUsageRecord.h"

#include <gtest/gtest.h>

TEST(VoiceHistoryUsageRecord, CountsCharactersCJKCharactersAndWords)
{
    const struct {
        QString text;
        qint64 characters, cjk, words;
    } cases[] = {
        { "Hello, world!", 13, 0, 2 },
        { "don't", 5, 0, 2 },
        { QString::fromUtf8("你好 world"), 8, 2, 1 },
        { QString::fromUtf8("中文abc中文"), 7, 4, 1 },
        { QString::fromUtf8("。"), 1, 0, 0 },
        { "", 0, 0, 0 },
        { "  two\n words  ", 14, 0, 2 },
        { "route 66, exit 9b", 17, 0, 4 },
        { QString::fromUtf8("naïve café"), 10, 0, 2 },
        // A combining mark joins its letter in one character and keeps the word going.
        { QString::fromUtf8("cafe\u0301 ok"), 7, 0, 2 },
        { QString::fromUtf8("Привет мир"), 10, 0, 2 },
        { QString::fromUtf8("こんにちはカタカナ"), 9, 9, 0 },
        { QString::fromUtf8("안녕하세요 friend"), 12, 5, 1 },
        // Supplementary-plane ideographs are single characters and CJK.
        { QString::fromUtf8("\U00020000\U0002A6D6x"), 3, 2, 1 },
        { QString::fromUtf8("word👍🏽word"), 9, 0, 2 },
        { QString::fromUtf8("「引用」text"), 8, 2, 1 },
        { "a-b_c.d", 7, 0, 4 },
        { "\r\n", 1, 0, 0 },
    };
    for (const auto& c : cases) {
        const VoiceHistoryUsageRecord usage(
            "2024-03-01T08:15:30.250Z", 1200, c.text, VoiceHistoryRecordKind::voiceInput, std::nullopt, std::nullopt);
        EXPECT_EQ(usage.characterCount, c.characters) << c.text.toStdString();
        EXPECT_EQ(usage.cjkCharacterCount, c.cjk) << c.text.toStdString();
        EXPECT_EQ(usage.wordCount, c.words) << c.text.toStdString();
    }
}

TEST(VoiceHistoryUsageRecord, KindAndSourceApplicationDecideVoiceInput)
{
    using Kind = std::optional<VoiceHistoryRecordKind>;
    using Text = std::optional<QString>;
    const struct {
        const char* name;
        Kind kind;
        Text bundleID, appName;
        bool isVoiceInput;
        Text expectedBundleID, expectedAppName;
    } cases[] = {
        { "dictation", VoiceHistoryRecordKind::voiceInput, std::nullopt, std::nullopt, true, std::nullopt,
            std::nullopt },
        { "file transcription with a source", VoiceHistoryRecordKind::fileTranscription, "org.example.editor", "Editor",
            false, "org.example.editor", "Editor" },
        { "earlier version with a bundle id", std::nullopt, " org.example.editor\n", std::nullopt, true,
            "org.example.editor", std::nullopt },
        { "earlier version with a name only", std::nullopt, std::nullopt, "Editor", true, std::nullopt, "Editor" },
        { "earlier version with blank fields", std::nullopt, "  ", "\n\t", false, std::nullopt, std::nullopt },
        { "earlier version without fields", std::nullopt, std::nullopt, std::nullopt, false, std::nullopt,
            std::nullopt },
    };
    for (const auto& c : cases) {
        const VoiceHistoryUsageRecord usage(
            "2024-03-01T08:15:30.250Z", std::nullopt, "text", c.kind, c.bundleID, c.appName);
        EXPECT_EQ(usage.isVoiceInput, c.isVoiceInput) << c.name;
        EXPECT_EQ(usage.sourceAppBundleID, c.expectedBundleID) << c.name;
        EXPECT_EQ(usage.sourceAppName, c.expectedAppName) << c.name;
        EXPECT_FALSE(usage.durationMs) << c.name;
    }
}
