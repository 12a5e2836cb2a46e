#include "Features/Speech/AudioCapture.h"
#include "Features/Speech/AudioPCMEncoder.h"
#include "Infrastructure/Networking/ServiceError.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>

namespace {

quint32 u32(const QByteArray& data, int offset)
{
    return qFromLittleEndian<quint32>(data.constData() + offset);
}
quint16 u16(const QByteArray& data, int offset)
{
    return qFromLittleEndian<quint16>(data.constData() + offset);
}

AudioPCMBuffer speechBuffer(const std::vector<qint16>& samples)
{
    auto buffer = AudioPCMBuffer::make(AudioFormat::speech(), int(samples.size()));
    buffer->setFrameLength(int(samples.size()));
    std::copy(samples.begin(), samples.end(), reinterpret_cast<qint16*>(buffer->data()));
    return *buffer;
}

AudioPCMBuffer stereoSine(int frames, float amplitude)
{
    auto buffer = AudioPCMBuffer::make({48000, 2, AudioFormat::SampleFormat::float32}, frames);
    buffer->setFrameLength(frames);
    auto* samples = reinterpret_cast<float*>(buffer->data());
    for (int f = 0; f < frames; ++f)
        samples[2 * f] = samples[2 * f + 1] = amplitude * std::sin(2 * float(M_PI) * 440 * f / 48000);
    return *buffer;
}

} // namespace

TEST(AudioPCMEncoder, WavHeaderFieldsAreFixedAndSizesFollowThePCM)
{
    for (const QByteArray& pcm : {QByteArray(), QByteArray("\x01\x02\x03\x04\x05\x06", 6)}) {
        const QByteArray wav = AudioPCMEncoder::wav(pcm);
        ASSERT_EQ(wav.size(), 44 + pcm.size());
        EXPECT_EQ(wav.left(4), "RIFF");
        EXPECT_EQ(u32(wav, 4), 36u + pcm.size());
        EXPECT_EQ(wav.mid(8, 4), "WAVE");
        EXPECT_EQ(wav.mid(12, 4), "fmt ");
        EXPECT_EQ(u32(wav, 16), 16u);
        EXPECT_EQ(u16(wav, 20), 1u);
        EXPECT_EQ(u16(wav, 22), 1u);
        EXPECT_EQ(u32(wav, 24), 16000u);
        EXPECT_EQ(u32(wav, 28), 32000u);
        EXPECT_EQ(u16(wav, 32), 2u);
        EXPECT_EQ(u16(wav, 34), 16u);
        EXPECT_EQ(wav.mid(36, 4), "data");
        EXPECT_EQ(u32(wav, 40), quint32(pcm.size()));
        EXPECT_EQ(wav.mid(44), pcm);
    }
}

TEST(AudioPCMEncoder, SpeechFormatPassesThroughUnchanged)
{
    AudioPCMEncoder encoder(1'000'000, false);
    const std::vector<qint16> samples = {0, 1, -1, 32767, -32768, 1234, -4321, 7};
    auto pcm = encoder.encode(speechBuffer(samples));
    ASSERT_TRUE(pcm.ok());
    auto tail = encoder.finish();
    ASSERT_TRUE(tail.ok());
    const QByteArray all = pcm.value() + tail.value();
    ASSERT_EQ(all.size(), qsizetype(samples.size() * 2));
    for (size_t i = 0; i < samples.size(); ++i)
        EXPECT_EQ(qint16(u16(all, int(i * 2))), samples[i]);
    EXPECT_EQ(encoder.frames(), qint64(samples.size()));
}

TEST(AudioPCMEncoder, DownmixesAndResamplesStereo48kHz)
{
    AudioPCMEncoder encoder(1'000'000, false);
    auto first = encoder.encode(stereoSine(1024, 0.5f));
    ASSERT_TRUE(first.ok());
    // At most 342 frames fit what 1024 input frames make; the resampler holds back a few.
    const qsizetype frames = first.value().size() / 2;
    EXPECT_GE(frames, 320);
    EXPECT_LE(frames, 342);

    // Over a longer stream and its flush, one mono frame per three input frames, at the same level.
    QByteArray all = first.value();
    for (int i = 0; i < 46; ++i)
        all += encoder.encode(stereoSine(1024, 0.5f)).value();
    all += encoder.finish().value();
    EXPECT_NEAR(all.size() / 2, 47 * 1024 / 3, 4);
    qint16 peak = 0;
    for (qsizetype i = 0; i < all.size() / 2; ++i)
        peak = std::max<qint16>(peak, qAbs(qint16(u16(all, int(i * 2)))));
    EXPECT_NEAR(peak / 32768.0, 0.5, 0.03);
}

TEST(AudioPCMEncoder, FormatChangeIsAConversionError)
{
    AudioPCMEncoder encoder(1'000'000, false);
    ASSERT_TRUE(encoder.encode(stereoSine(256, 0.1f)).ok());
    auto changed = encoder.encode(speechBuffer({1, 2, 3}));
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error(), AnyError(AudioCapture::AudioError::conversion));
}

TEST(AudioPCMEncoder, LimitDropsOrRejectsTheExcess)
{
    const AudioPCMBuffer sixHundred = speechBuffer(std::vector<qint16>(600, 5));

    AudioPCMEncoder live(1000, false);
    EXPECT_EQ(live.encode(sixHundred).value().size(), 1200);
    EXPECT_EQ(live.encode(sixHundred).value().size(), 800);
    EXPECT_EQ(live.frames(), 1000);
    EXPECT_TRUE(live.encode(sixHundred).value().isEmpty());
    EXPECT_TRUE(live.finish().value().isEmpty());

    AudioPCMEncoder file(1000, true);
    EXPECT_EQ(file.encode(sixHundred).value().size(), 1200);
    auto over = file.encode(sixHundred);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), AnyError(ServiceError::http(413)));
    EXPECT_EQ(file.frames(), 600);
}
