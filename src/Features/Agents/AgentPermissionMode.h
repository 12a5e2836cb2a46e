#pragma once

#include "Features/Agents/AgentProviderKind.h"

#include <QList>
#include <QString>

#include <optional>

// How much the tool may change in the workspace. askEachTime may stand in stored tasks and settings,
// but no tool can ask before each call: it is treated as readOnly wherever a tool is started.
class AgentPermissionMode {
public:
    enum Value { readOnly, workspaceWrite, askEachTime };

    constexpr AgentPermissionMode(Value value) : value(value) {}
    constexpr operator Value() const { return value; }

    static std::optional<AgentPermissionMode> fromRawValue(const QString& rawValue);
    QString rawValue() const;
    static const QList<AgentPermissionMode>& allCases();
    // The modes a user may choose: readOnly and workspaceWrite.
    static const QList<AgentPermissionMode>& selectableCases();

    // Translated at each call.
    QString title() const;
    // One translated sentence on what the mode means for that tool.
    QString detail(AgentProviderKind provider) const;

private:
    Value value;
};
