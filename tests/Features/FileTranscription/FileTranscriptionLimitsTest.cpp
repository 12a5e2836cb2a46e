#include "Features/FileTranscription/FileTranscriptionLimits.h"
#include "Features/FileTranscription/FileTranscriptionPhase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Code = FileTranscriptionError::Code;
using Provider = SpeechConfiguration::Provider;

} // namespace

TEST(FileTranscriptionLimits, EachProviderKindHasItsRequestLimitsAndText)
{
    struct Case {
        Provider provider;
        int seconds;
        qint64 bytes;
        const char* secondLine;
    };
    const Case cases[] = {
        {Provider::apple, 50, 20'971'520, "Each request: up to 50 seconds / 20 MiB. All segments are transcribed in order."},
        {Provider::appleOnDevice, 50, 20'971'520, "Each request: up to 50 seconds / 20 MiB. All segments are transcribed in order."},
        {Provider::qwen, 110, 20'971'520, "Each request: up to 110 seconds / 20 MiB. All segments are transcribed in order."},
        {Provider::deepseek, 110, 8'388'608, "Each request: up to 110 seconds / 8 MiB. All segments are transcribed in order."},
        {Provider::groq, 540, 20'971'520, "Each request: up to 540 seconds / 20 MiB. All segments are transcribed in order."},
        {Provider::openAI, 540, 20'971'520, "Each request: up to 540 seconds / 20 MiB. All segments are transcribed in order."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(SpeechConfiguration::rawValue(c.provider).toStdString());
        const FileTranscriptionLimits limits(c.provider);
        EXPECT_EQ(limits.seconds, c.seconds);
        EXPECT_EQ(limits.bytes, c.bytes);
        EXPECT_EQ(limits.description(),
                  QString("Long files are split automatically. Source file: up to 500 MiB; temporary audio: up to 2 GiB.\n")
                      + c.secondLine);
    }
}

TEST(FileTranscriptionLimits, ValidatesLengthAndDecodedSize)
{
    struct Case {
        double duration;
        std::optional<qint64> bytes;
        std::optional<FileTranscriptionError> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, std::nullopt, Code::invalidMedia},
        {-1, std::nullopt, Code::invalidMedia},
        {nan, std::nullopt, Code::invalidMedia},
        {infinity, std::nullopt, Code::invalidMedia},
        {67'108.864, std::nullopt, std::nullopt},
        {67'109, std::nullopt, Code::decodedTooLarge},
        {1, 2'147'483'648, std::nullopt},
        {1, 2'147'483'649, Code::decodedTooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " s, " << c.bytes.value_or(-1) << " B");
        EXPECT_EQ(FileTranscriptionLimits::validate(c.duration, c.bytes), c.expected);
    }
    EXPECT_EQ(FileTranscriptionError(Code::decodedTooLarge).errorDescription(),
              "Decoded audio exceeds the 2 GiB temporary storage limit. Choose a smaller file; no audio was truncated.");
}

TEST(FileTranscriptionPhase, RawValuesAreTheDisplayKeysAndNothingElseMakesAPhase)
{
    for (int i = 0; i <= int(FileTranscriptionPhase::failed); ++i) {
        const auto phase = FileTranscriptionPhase(i);
        EXPECT_EQ(fileTranscriptionPhase(rawValue(phase)), phase);
    }
    EXPECT_EQ(rawValue(FileTranscriptionPhase::recognizing), "Transcribing…");
    EXPECT_EQ(fileTranscriptionPhase("Transcribing"), std::nullopt);
    EXPECT_EQ(fileTranscriptionPhase(""), std::nullopt);
}
