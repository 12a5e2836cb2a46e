#include "Platform/MediaReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <mutex>

namespace {

// The demuxers of the accepted files; "mov" is the whole MPEG-4/QuickTime family.
constexpr const char* acceptedContainers = "mp3,wav,flac,mov";

struct FormatClose {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFree {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Format = std::unique_ptr<AVFormatContext, FormatClose>;
using Codec = std::unique_ptr<AVCodecContext, CodecFree>;
using Packet = std::unique_ptr<AVPacket, PacketFree>;
using Frame = std::unique_ptr<AVFrame, FrameFree>;

Result<Format, MediaReader::Error> openFormat(const QString& path)
{
    // Damaged files are reported as errors; the library's own complaints would only fill stderr.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    // The "file:" prefix keeps a name such as "pipe:x.mp3" or "concat:a|b" a plain file name, and the
    // whitelists keep the demuxer from reaching any other protocol or format.
    const QByteArray url = "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath());
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", acceptedContainers, 0);
    AVFormatContext* context = nullptr;
    const int status = avformat_open_input(&context, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        const bool missing = status == AVERROR(ENOENT) || status == AVERROR(EACCES) || status == AVERROR(EISDIR);
        return missing ? MediaReader::Error::unreadable : MediaReader::Error::invalid;
    }
    Format format(context);
    // Left without a confident match, the probe settles on whatever accepted demuxer scored at all,
    // and noise can pass for a few MPEG audio frames.
    if (context->probe_score < AVPROBE_SCORE_RETRY)
        return MediaReader::Error::invalid;
    if (avformat_find_stream_info(context, nullptr) < 0)
        return MediaReader::Error::invalid;
    return format;
}

QList<int> audioStreams(const AVFormatContext& format)
{
    QList<int> streams;
    for (unsigned i = 0; i < format.nb_streams; ++i) {
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            streams.append(int(i));
    }
    return streams;
}

Codec openDecoder(const AVStream& stream)
{
    const AVCodecParameters& parameters = *stream.codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
    if (!decoder || parameters.sample_rate <= 0 || parameters.ch_layout.nb_channels <= 0)
        return nullptr;
    Codec codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), &parameters) < 0)
        return nullptr;
    codec->pkt_timebase = stream.time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return nullptr;
    return codec;
}

double seconds(int64_t value, AVRational base)
{
    return value == AV_NOPTS_VALUE || value <= 0 ? 0 : double(value) * av_q2d(base);
}

// The container's length of each audio stream; a length estimated from the bit rate (an MP3 without
// a frame count, for one) is replaced by the sum of the stream's packet durations, so that the
// decoded audio can be held against it.
QList<double> durations(AVFormatContext& format, const QList<int>& streams)
{
    QList<double> result;
    for (int index : streams) {
        const AVStream& stream = *format.streams[index];
        const double own = seconds(stream.duration, stream.time_base);
        result.append(own > 0 ? own : seconds(format.duration, AVRational{1, AV_TIME_BASE}));
    }
    if (format.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        return result;
    QList<int64_t> ticks(streams.size(), 0);
    Packet packet(av_packet_alloc());
    while (packet && av_read_frame(&format, packet.get()) >= 0) {
        const qsizetype position = streams.indexOf(packet->stream_index);
        if (position >= 0 && packet->duration > 0)
            ticks[position] += packet->duration;
        av_packet_unref(packet.get());
    }
    for (qsizetype i = 0; i < streams.size(); ++i)
        result[i] = seconds(ticks[i], format.streams[streams[i]]->time_base);
    return result;
}

template <typename Sample, typename Scale>
void interleave(const AVFrame& frame, bool planar, float* out, Scale scale)
{
    const int channels = frame.ch_layout.nb_channels;
    const int count = frame.nb_samples;
    for (int c = 0; c < channels; ++c) {
        const auto* plane = reinterpret_cast<const Sample*>(frame.extended_data[planar ? c : 0]);
        const int step = planar ? 1 : channels;
        const int first = planar ? 0 : c;
        for (int i = 0; i < count; ++i)
            out[i * channels + c] = scale(plane[first + i * step]);
    }
}

std::optional<AudioPCMBuffer> floatBuffer(const AVFrame& frame)
{
    const AudioFormat format{double(frame.sample_rate), frame.ch_layout.nb_channels, AudioFormat::SampleFormat::float32};
    auto buffer = AudioPCMBuffer::make(format, frame.nb_samples);
    if (!buffer)
        return std::nullopt;
    buffer->setFrameLength(frame.nb_samples);
    auto* out = reinterpret_cast<float*>(buffer->data());
    const auto sampleFormat = AVSampleFormat(frame.format);
    const bool planar = av_sample_fmt_is_planar(sampleFormat);
    switch (av_get_packed_sample_fmt(sampleFormat)) {
    case AV_SAMPLE_FMT_U8:
        interleave<uint8_t>(frame, planar, out, [](uint8_t v) { return (float(v) - 128.0f) / 128.0f; });
        break;
    case AV_SAMPLE_FMT_S16:
        interleave<int16_t>(frame, planar, out, [](int16_t v) { return float(v) / 32768.0f; });
        break;
    case AV_SAMPLE_FMT_S32:
        interleave<int32_t>(frame, planar, out, [](int32_t v) { return float(double(v) / 2147483648.0); });
        break;
    case AV_SAMPLE_FMT_S64:
        interleave<int64_t>(frame, planar, out, [](int64_t v) { return float(double(v) / 9223372036854775808.0); });
        break;
    case AV_SAMPLE_FMT_FLT:
        interleave<float>(frame, planar, out, [](float v) { return v; });
        break;
    case AV_SAMPLE_FMT_DBL:
        interleave<double>(frame, planar, out, [](double v) { return float(v); });
        break;
    default:
        return std::nullopt;
    }
    return buffer;
}

class FFmpegMediaReader final : public MediaReader {
public:
    FFmpegMediaReader(Format format, Codec codec, int stream)
        : format(std::move(format)), codec(std::move(codec)), stream(stream), packet(av_packet_alloc()),
          frame(av_frame_alloc())
    {
        for (unsigned i = 0; i < this->format->nb_streams; ++i) {
            if (int(i) != stream)
                this->format->streams[i]->discard = AVDISCARD_ALL;
        }
    }

    bool isUsable() const { return packet && frame; }

    Result<std::optional<AudioPCMBuffer>, Error> read() override
    {
        while (true) {
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0) {
                if (frame->nb_samples <= 0) {
                    av_frame_unref(frame.get());
                    continue;
                }
                auto buffer = floatBuffer(*frame);
                av_frame_unref(frame.get());
                if (!buffer)
                    return Error::invalid;
                return std::optional<AudioPCMBuffer>(std::move(*buffer));
            }
            if (received == AVERROR_EOF)
                return std::optional<AudioPCMBuffer>();
            if (received != AVERROR(EAGAIN))
                return Error::invalid;
            if (flushed)
                return std::optional<AudioPCMBuffer>();
            // The end of the file, a cut-off file or a read error all end the input here; whether
            // the audio came out whole is for the caller to judge from its length.
            if (av_read_frame(format.get(), packet.get()) < 0) {
                flushed = true;
                if (avcodec_send_packet(codec.get(), nullptr) < 0)
                    return std::optional<AudioPCMBuffer>();
                continue;
            }
            if (packet->stream_index != stream) {
                av_packet_unref(packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
            // A damaged packet is skipped like a decoder would conceal it; a length check of the
            // whole decoded audio follows.
            if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN))
                return Error::invalid;
        }
    }

private:
    Format format;
    Codec codec;
    int stream;
    Packet packet;
    Frame frame;
    bool flushed = false;
};

} // namespace

Result<MediaReader::Description, MediaReader::Error> MediaReader::describe(const QString& path)
{
    auto format = openFormat(path);
    if (!format)
        return format.error();
    AVFormatContext& context = *format.value();
    Description description;
    const QList<int> streams = audioStreams(context);
    for (unsigned i = 0; i < context.nb_streams; ++i) {
        const AVStream& stream = *context.streams[i];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
            description.hasVideo = true;
    }
    const QList<double> lengths = durations(context, streams);
    for (qsizetype i = 0; i < streams.size(); ++i)
        description.audioTracks.append({openDecoder(*context.streams[streams[i]]) != nullptr, lengths[i]});
    return description;
}

Result<std::unique_ptr<MediaReader>, MediaReader::Error> MediaReader::open(const QString& path, int track)
{
    auto format = openFormat(path);
    if (!format)
        return format.error();
    const QList<int> streams = audioStreams(*format.value());
    Codec codec;
    int stream = -1;
    if (track < 0) {
        for (int index : streams) {
            codec = openDecoder(*format.value()->streams[index]);
            if (codec) {
                stream = index;
                break;
            }
        }
    } else if (track < streams.size()) {
        stream = streams[track];
        codec = openDecoder(*format.value()->streams[stream]);
    }
    if (!codec)
        return Error::noTrack;
    auto reader = std::make_unique<FFmpegMediaReader>(std::move(format.value()), std::move(codec), stream);
    if (!reader->isUsable())
        return Error::invalid;
    return std::unique_ptr<MediaReader>(std::move(reader));
}
