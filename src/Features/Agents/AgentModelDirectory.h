#pragma once

#include "Features/Agents/AgentModelOption.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The models one tool offers in one workspace, its default model, and when the list was built.
// The four parsers read each tool's model list leniently: a missing member or one of another JSON
// type gives an empty text, an empty list or nothing.
struct AgentModelDirectory {
    // Drops options with an empty id and every repeat of an id; an empty default counts as none.
    AgentModelDirectory(QList<AgentModelOption> models, const std::optional<QString>& defaultModelID,
                        QDateTime fetchedAt = QDateTime::currentDateTimeUtc());

    QList<AgentModelOption> models;
    // Never empty when present; it need not name one of the models.
    std::optional<QString> defaultModelID;
    QDateTime fetchedAt;

    // The "models" object of an Agent Client Protocol session reply.
    static AgentModelDirectory acp(const QJsonObject& models);
    // The items of every page of the Codex model list, in order.
    static AgentModelDirectory codex(const QJsonArray& items);
    // The "models" list of Claude Code's initialize reply.
    static AgentModelDirectory claude(const QJsonArray& items);
    // The "models" list of Pi's model reply, with the model the connection reports in use.
    static AgentModelDirectory pi(const QJsonArray& items, const std::optional<QString>& defaultModelID);

    bool operator==(const AgentModelDirectory&) const = default;

    // "fetchedAt" is seconds since 2001-01-01 00:00:00 UTC, with its fraction. A stored directory is
    // taken as stored, without the constructor's filtering.
    QJsonObject toJson() const;
    static std::optional<AgentModelDirectory> fromJson(const QJsonValue& value);

private:
    struct Stored { };
    AgentModelDirectory(Stored) { }
};
