#include "Features/Agents/AgentTaskSummary.h"

#include "Features/Agents/AgentCoding.h"
#include "Features/Agents/AgentTask.h"

AgentTaskSummary AgentTaskSummary::of(const AgentTask& task)
{
    AgentTaskSummary summary { task.id, task.title, task.provider, task.updatedAt, std::nullopt };
    if (!task.state.turns.isEmpty())
        summary.status = task.state.turns.last().status;
    return summary;
}

QJsonObject AgentTaskSummary::toJson() const
{
    QJsonObject object {
        { "id", AgentCoding::uuidText(id) },
        { "title", title },
        { "provider", provider.rawValue() },
        { "updatedAt", AgentCoding::millisecondsDate(updatedAt) },
    };
    if (status)
        object.insert(QLatin1String("status"), status->rawValue());
    return object;
}

std::optional<AgentTaskSummary> AgentTaskSummary::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    AgentTaskSummary summary;
    const auto id = AgentCoding::uuid(object.value(QLatin1String("id")));
    const auto updatedAt = AgentCoding::millisecondsDate(object.value(QLatin1String("updatedAt")));
    std::optional<AgentProviderKind> provider;
    if (!id || !updatedAt || !AgentCoding::read(object, QLatin1String("title"), summary.title)
        || !AgentCoding::readCase(object, QLatin1String("provider"), provider) || !provider
        || !AgentCoding::readCase(object, QLatin1String("status"), summary.status))
        return std::nullopt;
    summary.id = *id;
    summary.provider = *provider;
    summary.updatedAt = *updatedAt;
    return summary;
}
