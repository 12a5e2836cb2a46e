#include "Fakes/FakeCuePlayer.h"

void FakeCuePlayer::play(Cue cue)
{
    const QString name = cue == Cue::start ? QStringLiteral("start") : QStringLiteral("completion");
    played << name;
    calls << QStringLiteral("play(%1)").arg(name);
}

void FakeCuePlayer::stop()
{
    calls << QStringLiteral("stop");
}
