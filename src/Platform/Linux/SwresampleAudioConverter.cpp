#include "Platform/AudioConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>

namespace {

AVSampleFormat sampleFormat(AudioFormat::SampleFormat format)
{
    return format == AudioFormat::SampleFormat::int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
}

class SwresampleAudioConverter final : public AudioConverter {
public:
    SwresampleAudioConverter(const AudioFormat& input, const AudioFormat& output, SwrContext* context)
        : input(input), output(output), context(context)
    {
    }
    ~SwresampleAudioConverter() override { swr_free(&context); }

    const AudioFormat& inputFormat() const override { return input; }
    const AudioFormat& outputFormat() const override { return output; }

    bool convert(const AudioPCMBuffer* buffer, AudioPCMBuffer& out) override
    {
        if (buffer && buffer->format() != input)
            return false;
        if (out.format() != output)
            return false;
        uint8_t* outPlanes[] = {reinterpret_cast<uint8_t*>(out.data())};
        const uint8_t* inPlanes[] = {buffer ? reinterpret_cast<const uint8_t*>(buffer->data()) : nullptr};
        const int produced = swr_convert(context, outPlanes, out.frameCapacity(), buffer ? inPlanes : nullptr,
                                         buffer ? buffer->frameLength() : 0);
        if (produced < 0)
            return false;
        out.setFrameLength(produced);
        return true;
    }

private:
    AudioFormat input;
    AudioFormat output;
    SwrContext* context;
};

} // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const AudioFormat& input, const AudioFormat& output)
{
    if (!input.isUsable() || !output.isUsable() || input.channelCount > 64 || output.channelCount > 64)
        return nullptr;
    const auto rate = [](double value) { return int(std::lround(value)); };
    if (rate(input.sampleRate) < 1 || rate(output.sampleRate) < 1)
        return nullptr;
    AVChannelLayout inLayout;
    AVChannelLayout outLayout;
    av_channel_layout_default(&inLayout, input.channelCount);
    av_channel_layout_default(&outLayout, output.channelCount);
    SwrContext* context = nullptr;
    const int status = swr_alloc_set_opts2(&context, &outLayout, sampleFormat(output.sampleFormat),
                                           rate(output.sampleRate), &inLayout, sampleFormat(input.sampleFormat),
                                           rate(input.sampleRate), 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (status < 0 || !context)
        return nullptr;
    if (swr_init(context) < 0) {
        swr_free(&context);
        return nullptr;
    }
    return std::make_unique<SwresampleAudioConverter>(input, output, context);
}
