#pragma once

#include "App/InputCuePlaying.h"
#include "App/InputSoundSettings.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class UserDefaults;

// Makes, caches and plays the start and completion cues. Three styles are tones synthesised here as
// small WAV recordings, one plays two bundled alert sounds, one is silent. Main thread only.
class InputSoundPlayer final : public InputCuePlaying
{
public:
    // One cue made ready to play; played again and again from the cache.
    class Sound
    {
    public:
        virtual ~Sound() = default;
        virtual void setVolume(float volume) = 0;
        // Starts from the beginning without waiting for the sound to end.
        virtual void play() = 0;
        virtual void stop() = 0;
    };
    using SoundMaker = std::function<std::unique_ptr<Sound>(InputSoundStyle, Cue)>;

    // Reads the stored sound settings from defaults at every cue.
    explicit InputSoundPlayer(UserDefaults& defaults, SoundMaker soundMaker = &InputSoundPlayer::makeSound);
    ~InputSoundPlayer() override;

    static QString rawValue(Cue cue);

    // Cuts off the cue sounding now, then plays cue as settings say. A sound that cannot be made is
    // skipped quietly and tried again next time.
    void play(Cue cue, const InputSoundSettings& settings);
    void play(Cue cue) override;
    void stop() override;

    // No sound for the silent style, or when the sound cannot be made on this system.
    static std::unique_ptr<Sound> makeSound(InputSoundStyle style, Cue cue);
    // The 16-bit mono 44.1 kHz WAV recording of a synthesised tone; empty for the styles without one.
    static QByteArray toneData(InputSoundStyle style, Cue cue);

private:
    UserDefaults& defaults;
    const SoundMaker soundMaker;
    // Keyed "<style>.<cue>", for example "glass.completion".
    std::map<QString, std::unique_ptr<Sound>> cache;
    Sound* currentSound = nullptr;
};
