#pragma once

#include <QString>

// Answer text split into what the answer shows and a tool transcript folded into a notice.
struct AgentTextPartition {
    QString visible;
    QString folded;

    bool operator==(const AgentTextPartition&) const = default;
};
