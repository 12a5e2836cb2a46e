#pragma once

#include <QString>

// The recording pill as the dictation session drives it. Texts passed in are English keys that the
// pill looks up itself.
class OverlayPresenting
{
public:
    virtual ~OverlayPresenting() = default;

    // Presents the listening pill in the look stored in the standard user defaults. hotkey is the
    // display name of the held key; refining says the transcript will be polished.
    virtual void show(const QString& hotkey, bool refining) = 0;
    // automatic: recording stopped because the length limit was reached.
    virtual void showProcessing(bool automatic) = 0;
    virtual void showRefining(bool polishing) = 0;
    virtual void showError(const QString& message) = 0;
    // Shows the refined text, then dismisses itself after a short while.
    virtual void showRefinedSent(const QString& text, bool polishing) = 0;
    // Shows the style's completion text and dismisses itself; a style without one dismisses at once.
    virtual void showInsertionSent() = 0;
    // A final text that is waiting for the key to be released.
    virtual void showReadyToInsert(const QString& text) = 0;
    // Live partial transcript; ignored unless the pill is visible and listening.
    virtual void showTranscript(const QString& text) = 0;
    // Live level 0...1; ignored while the pill is hidden.
    virtual void updateAudioLevel(float level) = 0;
    virtual void dismiss() = 0;
};
