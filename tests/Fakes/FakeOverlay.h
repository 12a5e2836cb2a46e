#pragma once

#include "Features/Speech/OverlayPresenting.h"

#include <QStringList>

// Records every call as text, for example "show(Fn, refining)", "showError(Some message)", "dismiss".
class FakeOverlay final : public OverlayPresenting
{
public:
    void show(const QString& hotkey, bool refining) override;
    void showProcessing(bool automatic) override;
    void showRefining(bool polishing) override;
    void showError(const QString& message) override;
    void showRefinedSent(const QString& text, bool polishing) override;
    void showInsertionSent() override;
    void showReadyToInsert(const QString& text) override;
    void showTranscript(const QString& text) override;
    void updateAudioLevel(float level) override;
    void dismiss() override;

    QStringList calls;
    // Also receives every call, to check the order against other collaborators.
    QStringList* journal = nullptr;

private:
    void record(const QString& call);
};
