#pragma once

#include <QList>
#include <QString>

#include <optional>

// How a turn, a tool call or a task stands. Every status but running is final.
class AgentRunStatus {
public:
    enum Value { running, completed, failed, canceled, interrupted };

    constexpr AgentRunStatus(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static std::optional<AgentRunStatus> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    static const QList<AgentRunStatus>& allCases();

    // Translated at each call.
    QString title() const;

private:
    Value value;
};
