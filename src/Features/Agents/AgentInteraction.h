#pragma once

#include <QList>
#include <QString>
#include <QUuid>

// A question or permission prompt of a tool, waiting for the user's answer.
struct AgentInteraction {
    // One answer button: id is the value handed back to the tool.
    struct Choice {
        QString id;
        QString title;
        bool operator==(const Choice&) const = default;
    };

    QUuid id;
    // A tool name or a question's header.
    QString title;
    // The question, or the tool's input as text.
    QString detail;
    QList<Choice> choices;
    // The user may type an answer instead of choosing.
    bool acceptsText = false;

    bool operator==(const AgentInteraction&) const = default;
};
