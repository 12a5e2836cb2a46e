#include "App/InputSoundPlayer.h"

#include "Platform/UserDefaults.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

constexpr int toneSampleRate = 44100;
// The bundled alert sounds are small; anything larger is not one of them.
constexpr qint64 maximumSoundFileSize = 4 * 1024 * 1024;
// Played after each sound so that stopping the stream once it has read everything never cuts off the
// end still queued in the audio server.
constexpr double silenceTailSeconds = 0.3;
// How long after a sound's end its stream is given back when the audio backend never says it is done.
constexpr int releaseDelayMs = 1000;

struct Tone {
    double duration;
    double frequency;
    bool overtone;
};

std::optional<Tone> tone(InputSoundStyle style, InputCuePlaying::Cue cue)
{
    const double multiplier = cue == InputCuePlaying::Cue::start ? 1.0 : 1.5;
    switch (style) {
    case InputSoundStyle::soft: return Tone {0.18, 440 * multiplier, false};
    case InputSoundStyle::glass: return Tone {0.24, 880 * multiplier, true};
    case InputSoundStyle::minimal: return Tone {0.075, 520 * multiplier, false};
    case InputSoundStyle::classic:
    case InputSoundStyle::silent: break;
    }
    return std::nullopt;
}

void appendLittleEndian16(QByteArray& bytes, std::uint16_t value)
{
    char buffer[2];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 2);
}

void appendLittleEndian32(QByteArray& bytes, std::uint32_t value)
{
    char buffer[4];
    qToLittleEndian(value, buffer);
    bytes.append(buffer, 4);
}

// A PCM WAV recording made ready for the default audio output.
class PcmSound final : public InputSoundPlayer::Sound
{
public:
    // No sound for bytes that are not 16-bit PCM WAV, or when there is no audio output.
    static std::unique_ptr<InputSoundPlayer::Sound> fromWav(const QByteArray& wav)
    {
        if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
            return nullptr;
        std::optional<QAudioFormat> format;
        qsizetype offset = 12;
        while (offset + 8 <= wav.size()) {
            const QByteArray id = wav.mid(offset, 4);
            const quint32 size = qFromLittleEndian<quint32>(wav.constData() + offset + 4);
            const qsizetype body = offset + 8;
            if (size > quint64(wav.size() - body))
                return nullptr;
            if (id == "fmt " && size >= 16) {
                const char* fmt = wav.constData() + body;
                const auto tag = qFromLittleEndian<quint16>(fmt);
                const auto channels = qFromLittleEndian<quint16>(fmt + 2);
                const auto rate = qFromLittleEndian<quint32>(fmt + 4);
                const auto bits = qFromLittleEndian<quint16>(fmt + 14);
                if (tag != 1 || channels < 1 || channels > 2 || rate < 8000 || rate > 192000 || bits != 16)
                    return nullptr;
                format.emplace();
                format->setSampleRate(int(rate));
                format->setChannelCount(channels);
                format->setSampleFormat(QAudioFormat::Int16);
            } else if (id == "data" && format) {
                const QAudioDevice device = QMediaDevices::defaultAudioOutput();
                if (device.isNull())
                    return nullptr;
                return std::make_unique<PcmSound>(device, *format, wav.mid(body, size));
            }
            offset = body + size + (size & 1);
        }
        return nullptr;
    }

    PcmSound(const QAudioDevice& device, const QAudioFormat& format, QByteArray samples)
        : pcm(std::move(samples))
        , device(device)
        , format(format)
    {
        pcm.append(QByteArray(format.bytesForDuration(qint64(silenceTailSeconds * 1e6)), '\0'));
        buffer.setBuffer(&pcm);
        // The audio backend does not always report that everything has been read; its stream and the
        // timer feeding it would then keep running for as long as the application does. The stream
        // is given back a while after the sound must have ended in any case.
        done.setSingleShot(true);
        done.callOnTimeout([this] { release(); });
    }

    ~PcmSound() override { release(); }

    void setVolume(float newVolume) override
    {
        volume = newVolume;
        if (sink)
            sink->setVolume(volume);
    }

    void play() override
    {
        release();
        buffer.close();
        buffer.open(QIODevice::ReadOnly);
        sink = std::make_unique<QAudioSink>(device, format);
        sink->setVolume(volume);
        QObject::connect(sink.get(), &QAudioSink::stateChanged, &done, [this](QAudio::State state) {
            // Everything has been read. The sink is not destroyed inside its own signal: the timer
            // does it as soon as control is back in the event loop.
            if (state == QAudio::IdleState)
                done.start(0);
        });
        done.start(int(format.durationForBytes(pcm.size()) / 1000) + releaseDelayMs);
        sink->start(&buffer);
    }

    void stop() override { release(); }

private:
    // Stops the stream and gives it back to the audio server.
    void release()
    {
        done.stop();
        if (auto stopped = std::move(sink)) {
            QObject::disconnect(stopped.get(), nullptr, &done, nullptr);
            stopped->stop();
        }
    }

    QByteArray pcm;
    QBuffer buffer;
    const QAudioDevice device;
    const QAudioFormat format;
    float volume = 1;
    std::unique_ptr<QAudioSink> sink;
    QTimer done;
};

} // namespace

InputSoundPlayer::InputSoundPlayer(UserDefaults& defaults, SoundMaker soundMaker)
    : defaults(defaults)
    , soundMaker(std::move(soundMaker))
{
}

InputSoundPlayer::~InputSoundPlayer() = default;

QString InputSoundPlayer::rawValue(Cue cue)
{
    return cue == Cue::start ? QStringLiteral("start") : QStringLiteral("completion");
}

void InputSoundPlayer::play(Cue cue, const InputSoundSettings& settings)
{
    stop();
    if (settings.style == InputSoundStyle::silent || !(settings.volume > 0))
        return;
    const QString key = InputSoundSettings::rawValue(settings.style) + QLatin1Char('.') + rawValue(cue);
    auto cached = cache.find(key);
    if (cached == cache.end()) {
        auto sound = soundMaker(settings.style, cue);
        if (!sound)
            return;
        cached = cache.emplace(key, std::move(sound)).first;
    }
    cached->second->setVolume(std::min(settings.volume, 1.0f));
    cached->second->play();
    currentSound = cached->second.get();
}

void InputSoundPlayer::play(Cue cue)
{
    play(cue, InputSoundSettings::load(defaults));
}

void InputSoundPlayer::stop()
{
    if (auto* sound = std::exchange(currentSound, nullptr))
        sound->stop();
}

std::unique_ptr<InputSoundPlayer::Sound> InputSoundPlayer::makeSound(InputSoundStyle style, Cue cue)
{
    switch (style) {
    case InputSoundStyle::silent: return nullptr;
    case InputSoundStyle::classic: {
        QFile file(cue == Cue::start ? QStringLiteral(":/sounds/tink.wav") : QStringLiteral(":/sounds/pop.wav"));
        if (!file.open(QIODevice::ReadOnly) || file.size() > maximumSoundFileSize)
            return nullptr;
        return PcmSound::fromWav(file.readAll());
    }
    case InputSoundStyle::soft:
    case InputSoundStyle::glass:
    case InputSoundStyle::minimal: return PcmSound::fromWav(toneData(style, cue));
    }
    return nullptr;
}

QByteArray InputSoundPlayer::toneData(InputSoundStyle style, Cue cue)
{
    const auto parameters = tone(style, cue);
    if (!parameters)
        return {};
    const double duration = parameters->duration;
    const double f = parameters->frequency;
    const auto count = std::uint32_t(toneSampleRate * duration);
    const std::uint32_t dataSize = 2 * count;

    QByteArray wav;
    wav.reserve(44 + qsizetype(dataSize));
    wav.append("RIFF");
    appendLittleEndian32(wav, 36 + dataSize);
    wav.append("WAVE");
    wav.append("fmt ");
    appendLittleEndian32(wav, 16);
    appendLittleEndian16(wav, 1);
    appendLittleEndian16(wav, 1);
    appendLittleEndian32(wav, toneSampleRate);
    appendLittleEndian32(wav, toneSampleRate * 2);
    appendLittleEndian16(wav, 2);
    appendLittleEndian16(wav, 16);
    wav.append("data");
    appendLittleEndian32(wav, dataSize);

    constexpr double pi = std::numbers::pi;
    for (std::uint32_t i = 0; i < count; ++i) {
        const double t = double(i) / toneSampleRate;
        const double attack = std::min(1.0, t / 0.012);
        const double decay = std::pow(1 - t / duration, 2);
        double wave = std::sin(2 * pi * f * t);
        // Glass rings: an inharmonic overtone that dies away quickly.
        if (parameters->overtone)
            wave += 0.22 * std::sin(2 * pi * 2.76 * f * t) * std::exp(-20 * t);
        appendLittleEndian16(wav, std::uint16_t(std::int16_t(wave * attack * decay * 0.45 * 32767)));
    }
    return wav;
}
