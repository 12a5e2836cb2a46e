#include "Features/FileTranscription/FileAudioSegments.h"

#include <QtEndian>

#include <algorithm>

namespace {

constexpr qint64 window = 320;
constexpr double quietEnergy = 0.000064;
constexpr int quietRun = 15;
// The cut lands 7 windows before the end of the run's latest window.
constexpr qint64 cutBack = 7 * window;
constexpr qint64 searchFrames = 80'000;
constexpr qint64 wavHeaderBytes = 44;
constexpr qint64 framesPerSecond = 16'000;

} // namespace

std::optional<qint64> FileAudioSegments::quietBoundary(const QByteArray& pcm)
{
    const qint64 samples = pcm.size() / 2;
    const qint64 lastStart = std::max<qint64>(samples - window, 0);
    const auto* bytes = reinterpret_cast<const uchar*>(pcm.constData());
    int run = 0;
    std::optional<qint64> result;
    for (qint64 start = 0; start <= lastStart && start + window <= samples; start += window) {
        double sum = 0;
        for (qint64 i = start; i < start + window; ++i) {
            const double sample = double(qFromLittleEndian<qint16>(bytes + 2 * i)) / 32768.0;
            sum += sample * sample;
        }
        if (sum / window < quietEnergy) {
            ++run;
            if (run >= quietRun)
                result = start + window - cutBack;
        } else {
            run = 0;
        }
    }
    return result;
}

Result<QList<FrameRange>, AnyError> FileAudioSegments::plan(const PreparedFileAudio& audio,
                                                            const FileTranscriptionLimits& limits,
                                                            const FileTranscriptionCancellation& cancellation)
{
    QList<FrameRange> ranges;
    if (audio.frames < 1)
        return ranges;
    const qint64 segment = std::min((limits.bytes - wavHeaderBytes) / 2, qint64(limits.seconds) * framesPerSecond);
    // A zero or negative length would never advance.
    if (segment < 1)
        return AnyError(FileTranscriptionError(FileTranscriptionError::Code::configuration));
    const qint64 half = segment / 2;
    qint64 start = 0;
    while (true) {
        if (cancellation.isCancelled())
            return AnyError(FileTranscriptionCancellation::Cancelled{});
        const qint64 end = start + segment;
        qint64 cut = end;
        if (end >= audio.frames) {
            cut = audio.frames;
        } else {
            const qint64 searchStart = std::max(start + half, end - searchFrames);
            const auto span = audio.read({searchStart, end});
            if (!span)
                return AnyError(span.error());
            if (span.value().size() >= window * 2) {
                if (const auto offset = quietBoundary(span.value()))
                    cut = searchStart + *offset;
            }
        }
        ranges.append({start, cut});
        start = cut;
        if (cut == audio.frames)
            return ranges;
    }
}
