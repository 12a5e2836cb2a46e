#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The reasoning-effort levels one model accepts.
struct AgentReasoningOptions {
    // In the order the tool reported them; empty means the model offers no choice.
    QStringList levels;
    std::optional<QString> defaultLevel;

    // "Off", "Low", "Extra High"… translated; a level the table does not know is shown as it is.
    static QString title(const QString& level);

    bool operator==(const AgentReasoningOptions&) const = default;

    QJsonObject toJson() const;
    static std::optional<AgentReasoningOptions> fromJson(const QJsonValue& value);
};
