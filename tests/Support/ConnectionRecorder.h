#pragma once

#include "Features/Agents/AgentConnection.h"
#include "Support/DesktopTools.h"

#include <QStringList>

// Attaches to a connection's slots and keeps what they reported.
struct ConnectionRecorder {
    struct TurnEnd {
        AgentRunStatus status;
        std::optional<QString> error;
    };

    explicit ConnectionRecorder(AgentConnection& connection)
    {
        connection.onUpdate = [this](const AgentParseResult& result) { updates.append(result); };
        connection.onTurnEnd = [this](AgentRunStatus status, const std::optional<QString>& error) {
            ends.append({ status, error });
        };
        connection.onChange = [this] { ++changes; };
    }

    // The assistant text of every update, joined.
    QString text() const
    {
        QString joined;
        for (const AgentParseResult& update : updates)
            for (const AgentEvent& event : update.events)
                if (event.kind == AgentEvent::Kind::assistantText)
                    joined += event.text;
        return joined;
    }
    QList<AgentToolUpdate> tools() const
    {
        QList<AgentToolUpdate> all;
        for (const AgentParseResult& update : updates)
            all += update.tools;
        return all;
    }
    bool waitForEnd(int timeoutMs = 15000) const
    {
        return DesktopTools::waitUntil([&] { return !ends.isEmpty(); }, timeoutMs);
    }

    QList<AgentParseResult> updates;
    QList<TurnEnd> ends;
    int changes = 0;
};
