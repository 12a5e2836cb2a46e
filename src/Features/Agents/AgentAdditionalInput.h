#pragma once

#include <QList>
#include <QString>

#include <optional>

// How extra text joins a running turn.
class AgentAdditionalInput {
public:
    enum Value { steer, followUp };

    constexpr AgentAdditionalInput(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static std::optional<AgentAdditionalInput> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    static const QList<AgentAdditionalInput>& allCases();

    // Translated at each call.
    QString title() const;

private:
    Value value;
};
