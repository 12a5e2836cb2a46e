#include "Features/Agents/AgentRunState.h"

#include "Features/Agents/AgentCoding.h"

#include <QJsonArray>

QString AgentRunState::assistantText() const
{
    return turns.isEmpty() ? QString() : turns.last().assistantText;
}

void AgentRunState::setAssistantText(const QString& text)
{
    if (!turns.isEmpty())
        turns.last().assistantText = text;
}

QJsonObject AgentRunState::toJson() const
{
    QJsonArray turnArray;
    for (const AgentTurn& turn : turns)
        turnArray.append(turn.toJson());
    QJsonObject object { { QStringLiteral("turns"), turnArray } };
    const auto insert = [&](const char* key, const std::optional<QString>& value) {
        if (value)
            object.insert(QLatin1String(key), *value);
    };
    insert("sessionID", sessionID);
    if (sessionTransport)
        object.insert(QStringLiteral("sessionTransport"), sessionTransport->rawValue());
    insert("modelID", modelID);
    insert("defaultModelID", defaultModelID);
    insert("reasoningEffort", reasoningEffort);
    return object;
}

std::optional<AgentRunState> AgentRunState::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    AgentRunState state;
    QJsonArray turnArray;
    if (!AgentCoding::read(object, QLatin1String("turns"), turnArray)
        || !AgentCoding::read(object, QLatin1String("sessionID"), state.sessionID)
        || !AgentCoding::readCase(object, QLatin1String("sessionTransport"), state.sessionTransport)
        || !AgentCoding::read(object, QLatin1String("modelID"), state.modelID)
        || !AgentCoding::read(object, QLatin1String("defaultModelID"), state.defaultModelID)
        || !AgentCoding::read(object, QLatin1String("reasoningEffort"), state.reasoningEffort))
        return std::nullopt;
    for (const QJsonValue& element : turnArray) {
        auto turn = AgentTurn::fromJson(element);
        if (!turn)
            return std::nullopt;
        state.turns.append(std::move(*turn));
    }
    return state;
}
