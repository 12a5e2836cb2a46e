#pragma once

#include <QString>

// Where a hold-to-ask question stands.
struct VoiceQuestionPhase {
    enum class Kind { recognizing, speechError, closed, recording, conversation, noModel };

    Kind kind = Kind::closed;
    // recognizing: the recording stopped at its length limit.
    bool automatic = false;
    // speechError: what went wrong.
    QString message;

    bool isClosed() const { return kind == Kind::closed; }
    bool operator==(const VoiceQuestionPhase&) const = default;
};
