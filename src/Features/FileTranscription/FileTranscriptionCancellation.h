#pragma once

#include <QString>

#include <mutex>

// The cancel flag shared by every worker of one transcription job. It only ever goes from false
// to true: a new job gets a new instance, so a worker still holding the old one keeps seeing
// "cancelled".
class FileTranscriptionCancellation {
public:
    // How a cancelled job's workers stop: thrown in place of their result.
    struct Cancelled {
        QString errorDescription() const;
        bool operator==(const Cancelled&) const = default;
    };

    void cancel();
    bool isCancelled() const;

private:
    mutable std::mutex lock;
    bool cancelled = false;
};
