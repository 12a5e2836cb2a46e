#pragma once

#include <QString>

// Where a hold-to-ask question stands. Every phase but closed is an open question for the shell.
struct VoiceQuestionPhase {
    enum class Kind { recognizing, speechError, closed, recording, conversation, noModel };

    static VoiceQuestionPhase closed() { return {}; }
    static VoiceQuestionPhase recording() { return { Kind::recording, false, {} }; }
    static VoiceQuestionPhase recognizing(bool automatic) { return { Kind::recognizing, automatic, {} }; }
    static VoiceQuestionPhase conversation() { return { Kind::conversation, false, {} }; }
    static VoiceQuestionPhase noModel() { return { Kind::noModel, false, {} }; }
    static VoiceQuestionPhase speechError(const QString& message) { return { Kind::speechError, false, message }; }

    Kind kind = Kind::closed;
    // recognizing: the recording stopped at its length limit.
    bool automatic = false;
    // speechError: what went wrong, as shown (already translated).
    QString message;

    bool isClosed() const { return kind == Kind::closed; }
    // A payload counts only for the case that carries it, so owners that act on changes never
    // see one in a stray field left by an earlier phase.
    bool operator==(const VoiceQuestionPhase& other) const
    {
        if (kind != other.kind)
            return false;
        if (kind == Kind::recognizing)
            return automatic == other.automatic;
        if (kind == Kind::speechError)
            return message == other.message;
        return true;
    }
};
