#pragma once

#include <QString>

// Where a persistent connection to a tool stands.
class AgentConnectionState {
public:
    enum Value { disconnected, connecting, ready, failed };

    constexpr AgentConnectionState(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    // Translated at each call.
    QString title() const;

private:
    Value value;
};
