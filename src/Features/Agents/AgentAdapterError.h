#pragma once

#include "Features/Agents/AgentProviderKind.h"

#include <QString>

// Why the command line of a tool could not be built; nothing was started.
class AgentAdapterError {
public:
    enum class Kind {
        // The tool's program was found neither at its saved path nor in the searched folders.
        executableMissing,
        // A session id or reasoning effort that could be taken for an option or split into several
        // arguments.
        invalidArgument,
    };

    static AgentAdapterError executableMissing(AgentProviderKind provider) { return { Kind::executableMissing, provider, {} }; }
    static AgentAdapterError invalidArgument(AgentProviderKind provider, QString value)
    {
        return { Kind::invalidArgument, provider, std::move(value) };
    }

    Kind kind;
    AgentProviderKind provider;
    // The refused text, for invalidArgument.
    QString value;

    // Translated at each call.
    QString errorDescription() const;

    bool operator==(const AgentAdapterError&) const = default;
};
