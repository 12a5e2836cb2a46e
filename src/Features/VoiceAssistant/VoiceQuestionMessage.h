#pragma once

#include <QHashFunctions>
#include <QString>

// One message of a question-and-answer transcript.
struct VoiceQuestionMessage {
    enum class Role { user, assistant };

    Role role;
    // Empty for an answer that has not started.
    QString text;

    bool operator==(const VoiceQuestionMessage&) const = default;
};

inline size_t qHash(VoiceQuestionMessage::Role role, size_t seed = 0)
{
    return qHash(int(role), seed);
}
