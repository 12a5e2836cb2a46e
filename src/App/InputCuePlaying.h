#pragma once

// The short sounds that mark the start of a recording and a delivered text.
class InputCuePlaying
{
public:
    enum class Cue { start, completion };

    virtual ~InputCuePlaying() = default;

    // Plays cue with the sound settings stored in the standard user defaults at this moment,
    // cutting off a cue that is still sounding.
    virtual void play(Cue cue) = 0;
    // Stops the cue started last, if it still sounds.
    virtual void stop() = 0;
};
