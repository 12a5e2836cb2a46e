#pragma once

// The format of uncompressed audio: interleaved samples of one sample type.
struct AudioFormat {
    enum class SampleFormat { int16, float32 };

    double sampleRate = 0;
    int channelCount = 0;
    SampleFormat sampleFormat = SampleFormat::float32;

    // A format audio can flow in: a positive rate and at least one channel.
    bool isUsable() const { return sampleRate > 0 && channelCount > 0; }
    int bytesPerSample() const { return sampleFormat == SampleFormat::int16 ? 2 : 4; }
    int bytesPerFrame() const { return bytesPerSample() * channelCount; }

    // 16 kHz mono signed 16-bit: what the recognisers and services take.
    static AudioFormat speech() { return {16000, 1, SampleFormat::int16}; }

    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};
