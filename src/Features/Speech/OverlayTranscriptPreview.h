#pragma once

#include "Platform/WorkItem.h"

#include <QString>

#include <functional>
#include <optional>

class Scheduler;

// Passes a growing partial transcript to the screen at most once per 0.33 seconds; the newest text
// always wins.
class OverlayTranscriptPreview {
public:
    static constexpr double interval = 0.33;

    explicit OverlayTranscriptPreview(std::function<void(const QString&)> show);
    OverlayTranscriptPreview(std::function<void(const QString&)> show, Scheduler& scheduler);
    ~OverlayTranscriptPreview();
    OverlayTranscriptPreview(const OverlayTranscriptPreview&) = delete;
    OverlayTranscriptPreview& operator=(const OverlayTranscriptPreview&) = delete;

    void update(const QString& text);
    // Starts a new utterance: its first text is shown at once.
    void reset();

private:
    void flush();

    std::function<void(const QString&)> show;
    Scheduler& scheduler;
    std::optional<double> lastUpdate;
    std::optional<QString> pending;
    WorkItem work;
};
