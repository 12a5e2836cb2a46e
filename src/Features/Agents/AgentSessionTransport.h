#pragma once

#include <QList>
#include <QString>

#include <optional>

// The persistent protocol a tool's session belongs to. Where it may be absent, absence means a
// one-shot command-line run without a persistent connection.
class AgentSessionTransport {
public:
    enum Value { codexAppServer, antigravityACP, piRPC, claudeStreamJSON };

    constexpr AgentSessionTransport(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static std::optional<AgentSessionTransport> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    static const QList<AgentSessionTransport>& allCases();

private:
    Value value;
};
