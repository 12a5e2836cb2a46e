#include "App/InputSoundPlayer.h"
#include "Platform/UserDefaults.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using Cue = InputSoundPlayer::Cue;

quint32 u32(const QByteArray& bytes, int offset) { return qFromLittleEndian<quint32>(bytes.constData() + offset); }
quint16 u16(const QByteArray& bytes, int offset) { return qFromLittleEndian<quint16>(bytes.constData() + offset); }
qint16 sample(const QByteArray& wav, int index) { return qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * index); }

// Records what the player does with the sounds it is given.
struct SoundLog {
    QStringList made;
    QStringList events;
    // Styles whose sounds cannot be made.
    QList<InputSoundStyle> failing;
};

class RecordingSound final : public InputSoundPlayer::Sound
{
public:
    RecordingSound(SoundLog& log, QString name) : log(log), name(std::move(name)) {}
    void setVolume(float volume) override { log.events << QStringLiteral("%1 volume %2").arg(name).arg(volume); }
    void play() override { log.events << name + " play"; }
    void stop() override { log.events << name + " stop"; }

private:
    SoundLog& log;
    QString name;
};

InputSoundPlayer::SoundMaker recordingMaker(SoundLog& log)
{
    return [&log](InputSoundStyle style, Cue cue) -> std::unique_ptr<InputSoundPlayer::Sound> {
        const QString name = InputSoundSettings::rawValue(style) + "." + InputSoundPlayer::rawValue(cue);
        log.made << name;
        if (log.failing.contains(style))
            return nullptr;
        return std::make_unique<RecordingSound>(log, name);
    };
}

} // namespace

TEST(InputSoundPlayer, SynthesisedTonesAreMonoSixteenBitWavRecordings)
{
    struct Case {
        InputSoundStyle style;
        Cue cue;
        quint32 samples;
        // Sample values at indexes, worked out apart from this code.
        QList<QPair<int, qint16>> values;
    };
    const Case cases[] = {
        {InputSoundStyle::soft, Cue::start, 7938, {{0, 0}, {1, 1}, {100, -38}, {529, 12642}, {1000, -1599}, {3969, -2166}, {7937, 0}}},
        {InputSoundStyle::soft, Cue::completion, 7938, {{1, 2}, {100, 58}, {529, -6396}, {1000, -2389}, {3969, 2166}, {7937, 0}}},
        {InputSoundStyle::glass, Cue::start, 10584, {{1, 5}, {100, -104}, {529, -2862}, {1000, -2633}, {5292, -2146}, {10583, 0}}},
        {InputSoundStyle::glass, Cue::completion, 10584, {{1, 8}, {100, 456}, {529, -13690}, {1000, -6107}, {5292, 2234}, {10583, 0}}},
        {InputSoundStyle::minimal, Cue::start, 3307, {{1, 2}, {100, 2364}, {529, 10370}, {1000, -6935}, {1653, 204}, {3306, 0}}},
        {InputSoundStyle::minimal, Cue::completion, 3307, {{1, 3}, {100, -2602}, {529, 8160}, {1000, -6623}, {1653, 3676}, {3306, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((InputSoundSettings::rawValue(c.style) + "." + InputSoundPlayer::rawValue(c.cue)).toStdString());
        const QByteArray wav = InputSoundPlayer::toneData(c.style, c.cue);
        ASSERT_EQ(wav.size(), 44 + 2 * qsizetype(c.samples));
        EXPECT_EQ(wav.left(4), "RIFF");
        EXPECT_EQ(u32(wav, 4), 36 + 2 * c.samples);
        EXPECT_EQ(wav.mid(8, 8), "WAVEfmt ");
        EXPECT_EQ(u32(wav, 16), 16u);
        EXPECT_EQ(u16(wav, 20), 1); // PCM
        EXPECT_EQ(u16(wav, 22), 1); // mono
        EXPECT_EQ(u32(wav, 24), 44100u);
        EXPECT_EQ(u32(wav, 28), 88200u);
        EXPECT_EQ(u16(wav, 32), 2);
        EXPECT_EQ(u16(wav, 34), 16);
        EXPECT_EQ(wav.mid(36, 4), "data");
        EXPECT_EQ(u32(wav, 40), 2 * c.samples);
        for (const auto& [index, value] : c.values)
            EXPECT_EQ(sample(wav, index), value) << "sample " << index;
    }
    EXPECT_TRUE(InputSoundPlayer::toneData(InputSoundStyle::classic, Cue::start).isEmpty());
    EXPECT_TRUE(InputSoundPlayer::toneData(InputSoundStyle::silent, Cue::completion).isEmpty());
}

TEST(InputSoundPlayer, MakesEachSoundOnceAndCutsOffTheCueStillSounding)
{
    UserDefaults defaults;
    SoundLog log;
    InputSoundPlayer player(defaults, recordingMaker(log));

    player.play(Cue::start, {InputSoundStyle::glass, 0.5f});
    player.play(Cue::start, {InputSoundStyle::glass, 0.8f});
    player.play(Cue::completion, {InputSoundStyle::glass, 0.8f});
    EXPECT_EQ(log.made, QStringList({"glass.start", "glass.completion"}));
    EXPECT_EQ(log.events,
        QStringList({"glass.start volume 0.5", "glass.start play", "glass.start stop", "glass.start volume 0.8",
            "glass.start play", "glass.start stop", "glass.completion volume 0.8", "glass.completion play"}));

    // Silence and a volume of 0 play nothing but still stop what sounds.
    log.events.clear();
    player.play(Cue::start, {InputSoundStyle::silent, 1.0f});
    player.play(Cue::start, {InputSoundStyle::minimal, 0.0f});
    EXPECT_EQ(log.events, QStringList({"glass.completion stop"}));
    EXPECT_EQ(log.made.size(), 2);

    player.play(Cue::completion, {InputSoundStyle::soft, 1.0f});
    log.events.clear();
    player.stop();
    player.stop();
    EXPECT_EQ(log.events, QStringList({"soft.completion stop"}));
}

TEST(InputSoundPlayer, ASoundThatCannotBeMadeIsSkippedAndTriedAgain)
{
    UserDefaults defaults;
    SoundLog log;
    log.failing = {InputSoundStyle::classic};
    InputSoundPlayer player(defaults, recordingMaker(log));

    player.play(Cue::start, {InputSoundStyle::classic, 1.0f});
    player.play(Cue::start, {InputSoundStyle::classic, 1.0f});
    EXPECT_EQ(log.made, QStringList({"classic.start", "classic.start"}));
    EXPECT_TRUE(log.events.isEmpty());

    log.failing.clear();
    player.play(Cue::start, {InputSoundStyle::classic, 1.0f});
    EXPECT_EQ(log.events, QStringList({"classic.start volume 1", "classic.start play"}));
}

TEST(InputSoundPlayer, TheSessionsCueReadsTheSettingsStoredAtThatMoment)
{
    UserDefaults defaults;
    SoundLog log;
    InputSoundPlayer player(defaults, recordingMaker(log));
    InputCuePlaying& cues = player;

    cues.play(Cue::start);
    InputSoundSettings {InputSoundStyle::minimal, 0.25f}.save(defaults);
    cues.play(Cue::completion);
    EXPECT_EQ(log.events, QStringList({"soft.start volume 0.5", "soft.start play", "soft.start stop",
                              "minimal.completion volume 0.25", "minimal.completion play"}));
}
