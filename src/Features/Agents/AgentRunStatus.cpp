#include "Features/Agents/AgentRunStatus.h"

#include "Features/Localization/L10n.h"

std::optional<AgentRunStatus> AgentRunStatus::fromRawValue(const QString& rawValue)
{
    for (AgentRunStatus status : allCases())
        if (status.rawValue() == rawValue)
            return status;
    return std::nullopt;
}

QString AgentRunStatus::rawValue() const
{
    switch (value) {
    case running:
        return QStringLiteral("running");
    case completed:
        return QStringLiteral("completed");
    case failed:
        return QStringLiteral("failed");
    case canceled:
        return QStringLiteral("canceled");
    case interrupted:
        return QStringLiteral("interrupted");
    }
    return {};
}

const QList<AgentRunStatus>& AgentRunStatus::allCases()
{
    static const QList<AgentRunStatus> cases { running, completed, failed, canceled, interrupted };
    return cases;
}

QString AgentRunStatus::title() const
{
    switch (value) {
    case running:
        return L10n::string("Running");
    case completed:
        return L10n::string("Completed");
    case failed:
        return L10n::string("Failed");
    case canceled:
        return L10n::string("Canceled");
    case interrupted:
        return L10n::string("Interrupted");
    }
    return {};
}
