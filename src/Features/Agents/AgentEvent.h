#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// One transcript event of a turn: a piece of the answer, or a notice kept beside it.
struct AgentEvent {
    class Kind {
    public:
        enum Value { assistantText, tool, status, error };

        constexpr Kind(Value value) : value(value) {}
        constexpr operator Value() const { return value; }

        static std::optional<Kind> fromRawValue(const QString& rawValue);
        QString rawValue() const;

    private:
        Value value;
    };

    // A new event with a new random identity.
    AgentEvent(Kind kind, QString text);
    AgentEvent(QUuid id, Kind kind, QString text);

    QUuid id;
    Kind kind;
    QString text;

    bool operator==(const AgentEvent&) const = default;

    QJsonObject toJson() const;
    // Every key is required; an unknown kind fails.
    static std::optional<AgentEvent> fromJson(const QJsonValue& value);
};
