#pragma once

#include <QString>

// The error the agent connections, the process runner and the sessions report: its message is the
// text shown.
struct AgentConnectionError {
    QString message;

    QString localizedDescription() const { return message; }
    bool operator==(const AgentConnectionError&) const = default;
};
