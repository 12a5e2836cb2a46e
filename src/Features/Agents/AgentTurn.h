#pragma once

#include "Features/Agents/AgentEvent.h"
#include "Features/Agents/AgentFileChange.h"
#include "Features/Agents/AgentRunStatus.h"
#include "Features/Agents/AgentSessionTransport.h"
#include "Features/Agents/AgentToolCall.h"
#include "Features/Agents/AgentToolUpdate.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One prompt and what came back for it.
struct AgentTurn {
    // A new running turn with a new identity.
    explicit AgentTurn(QString prompt);

    QUuid id;
    QString prompt;
    // Texts sent while the turn ran, in the order they were accepted.
    QStringList additionalPrompts;
    // Absent for a one-shot command-line run.
    std::optional<AgentSessionTransport> transport;
    QString assistantText;
    // In the order first reported; never two calls with one id, never two changes of one path.
    QList<AgentToolCall> tools;
    QList<AgentFileChange> fileChanges;
    // Tool, status and error events, in arrival order.
    QList<AgentEvent> notices;
    AgentRunStatus status = AgentRunStatus::running;
    std::optional<qint32> exitCode;
    std::optional<QString> error;

    // Merges the update into the call with its id, or appends a new call for an unseen id.
    void receive(const AgentToolUpdate& update, const QDateTime& now = QDateTime::currentDateTimeUtc());
    // Replaces the change of the same path in place, or appends it.
    void receive(const AgentFileChange& change);

    // "Exited with code 2" for a failed turn with an exit code, otherwise the status's title.
    QString statusTitle() const;

    bool operator==(const AgentTurn&) const = default;

    QJsonObject toJson() const;
    // Only "prompt" is required.
    static std::optional<AgentTurn> fromJson(const QJsonValue& value);
};
