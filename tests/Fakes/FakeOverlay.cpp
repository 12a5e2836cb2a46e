#include "Fakes/FakeOverlay.h"

namespace
{

QString flag(bool value, const char* name)
{
    return value ? QString::fromLatin1(name) : QStringLiteral("plain");
}

} // namespace

void FakeOverlay::show(const QString& hotkey, bool refining)
{
    record(QStringLiteral("show(%1, %2)").arg(hotkey, flag(refining, "refining")));
}

void FakeOverlay::showProcessing(bool automatic)
{
    record(QStringLiteral("showProcessing(%1)").arg(flag(automatic, "automatic")));
}

void FakeOverlay::showRefining(bool polishing)
{
    record(QStringLiteral("showRefining(%1)").arg(flag(polishing, "polishing")));
}

void FakeOverlay::showError(const QString& message)
{
    record(QStringLiteral("showError(%1)").arg(message));
}

void FakeOverlay::showRefinedSent(const QString& text, bool polishing)
{
    record(QStringLiteral("showRefinedSent(%1, %2)").arg(text, flag(polishing, "polishing")));
}

void FakeOverlay::showInsertionSent()
{
    record(QStringLiteral("showInsertionSent"));
}

void FakeOverlay::showReadyToInsert(const QString& text)
{
    record(QStringLiteral("showReadyToInsert(%1)").arg(text));
}

void FakeOverlay::showTranscript(const QString& text)
{
    record(QStringLiteral("showTranscript(%1)").arg(text));
}

void FakeOverlay::updateAudioLevel(float level)
{
    record(QStringLiteral("updateAudioLevel(%1)").arg(level));
}

void FakeOverlay::dismiss()
{
    record(QStringLiteral("dismiss"));
}

void FakeOverlay::record(const QString& call)
{
    calls << call;
    if (journal)
        journal->append(QStringLiteral("overlay.") + call);
}
