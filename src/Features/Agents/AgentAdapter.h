#pragma once

#include "Features/Agents/AgentAdapterError.h"
#include "Features/Agents/AgentCommand.h"
#include "Features/Agents/AgentFileChange.h"
#include "Features/Agents/AgentParseResult.h"
#include "Features/Agents/AgentPermissionMode.h"
#include "Features/Agents/AgentProviderKind.h"
#include "Features/Agents/AgentSessionTransport.h"
#include "Features/Agents/AgentToolCall.h"
#include "Platform/Result.h"

#include <QString>

#include <optional>

// What sessions and the workbench need of one tool, apart from a live process: its one-shot command
// line and how its messages read.
class AgentAdapter {
public:
    virtual ~AgentAdapter() = default;

    virtual AgentProviderKind kind() const = 0;
    // The tool's persistent protocol; absent means one process per prompt.
    virtual std::optional<AgentSessionTransport> sessionTransport() const = 0;
    // The one-shot command line of a prompt in the workspace folder.
    virtual Result<AgentCommand, AgentAdapterError> command(const QString& prompt, const QString& workspace,
                                                            AgentPermissionMode permission,
                                                            const std::optional<QString>& sessionID) const = 0;
    // One output line of the one-shot process, or one raw record kept with a tool call. emittedText is
    // the answer text already shown for the turn.
    virtual AgentParseResult parse(const QString& line, const QString& emittedText) const = 0;
    // The file change a finished tool call made.
    virtual std::optional<AgentFileChange> fileChange(const AgentToolCall& call) const = 0;
};
