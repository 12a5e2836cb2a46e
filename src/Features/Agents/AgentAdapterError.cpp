#include "Features/Agents/AgentAdapterError.h"

#include "Features/Localization/L10n.h"

QString AgentAdapterError::errorDescription() const
{
    switch (kind) {
    case Kind::executableMissing:
        return L10n::format("%@ is not installed or its executable path is unavailable.", provider.title());
    case Kind::invalidArgument:
        return L10n::format("%@ cannot be started with the session or reasoning value “%@”.", provider.title(), value);
    }
    return {};
}
