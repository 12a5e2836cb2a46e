#pragma once

#include "Features/History/VoiceHistoryRecording.h"

#include <QStringList>

#include <vector>

// Keeps every record it is given.
class FakeHistory final : public VoiceHistoryRecording
{
public:
    struct Entry {
        QString text;
        std::optional<QString> language;
        double duration = 0;
        std::optional<QString> sourceAppBundleID;
        std::optional<QString> sourceAppName;

        bool operator==(const Entry&) const = default;
    };

    void record(const QString& text, const std::optional<QString>& language, double duration,
        const std::optional<QString>& sourceAppBundleID, const std::optional<QString>& sourceAppName) override;

    std::vector<Entry> entries;
    // Also receives "history(text)".
    QStringList* journal = nullptr;
};
