#pragma once

#include "App/InputCuePlaying.h"

#include <QStringList>

// Records "play(start)", "play(completion)" and "stop".
class FakeCuePlayer final : public InputCuePlaying
{
public:
    void play(Cue cue) override;
    void stop() override;

    QStringList calls;
    // Only the cues played, in order.
    QStringList played;
};
