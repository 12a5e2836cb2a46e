#pragma once

#include "Features/VoiceAssistant/VoiceQuestionMessage.h"

#include <QList>
#include <QString>

#include <optional>

// Everything a question-and-answer card shows, built anew by its owner whenever something changed.
// Every field is set by the owner: there are no defaults.
struct VoiceQuestionState {
    // Oldest first; while an answer streams, the last one is the answer.
    QList<VoiceQuestionMessage> messages;
    // A value other than the one last shown means the transcript was replaced: rebuild every row.
    int generation;
    bool isResponding;
    // Empty without an error; otherwise shown as an error row with Retry.
    QString errorMessage;
    // Replaces the card's default status while responding, when not empty.
    QString activityText;
    std::optional<QString> responseModel;
    bool wasStopped;
    // Empty when the owner's service is not usable (the card shows its placeholder).
    QString modelLabel;
    bool canSelectModel;
    bool offersSettings;
    QString openTargetTitle;

    bool operator==(const VoiceQuestionState&) const = default;
};
