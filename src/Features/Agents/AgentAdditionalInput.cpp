#include "Features/Agents/AgentAdditionalInput.h"

#include "Features/Localization/L10n.h"

std::optional<AgentAdditionalInput> AgentAdditionalInput::fromRawValue(const QString& rawValue)
{
    for (AgentAdditionalInput mode : allCases())
        if (mode.rawValue() == rawValue)
            return mode;
    return std::nullopt;
}

QString AgentAdditionalInput::rawValue() const
{
    return value == steer ? QStringLiteral("steer") : QStringLiteral("followUp");
}

const QList<AgentAdditionalInput>& AgentAdditionalInput::allCases()
{
    static const QList<AgentAdditionalInput> cases { steer, followUp };
    return cases;
}

QString AgentAdditionalInput::title() const
{
    return value == steer ? L10n::string("Steer after current tools") : L10n::string("Follow up after current task");
}
