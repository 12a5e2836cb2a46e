#pragma once

#include "Features/FileTranscription/FileTranscriptionPhase.h"

#include <functional>

// What the application shell needs of file transcription.
class FileTranscribing
{
public:
    virtual ~FileTranscribing() = default;

    // Inspecting, authorizing, converting, recognizing and saving: work is under way.
    static bool isBusy(FileTranscriptionPhase phase);
    bool isBusy() const { return isBusy(phase()); }

    // Called before a transcription starts.
    std::function<void()> onWillStart;
    // Called when the phase enters or leaves the busy ones.
    std::function<void(bool busy)> onBusyChanged;

    virtual FileTranscriptionPhase phase() const = 0;
    // Ends a busy transcription or drops prepared audio, unless the history record is being saved;
    // the phase becomes cancelled.
    virtual void cancel() = 0;
    // cancel(), then waits until the work already queued has finished (termination).
    virtual void shutdown() = 0;
    // Unless busy or holding prepared audio, derives again which speech service files use.
    virtual void refreshConfiguration() = 0;
};
