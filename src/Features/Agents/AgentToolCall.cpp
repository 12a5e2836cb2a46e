#include "Features/Agents/AgentToolCall.h"

#include "Features/Agents/AgentCoding.h"
#include "Features/Localization/L10n.h"

void AgentToolCall::receive(const AgentToolUpdate& update, const QDateTime& now)
{
    if (update.name && !update.name->isEmpty())
        name = *update.name;
    if (update.input)
        input = *update.input;
    if (update.output)
        output = *update.output;
    status = update.status;
    if (status != AgentRunStatus::running && !endedAt)
        endedAt = now;
    if (!update.raw.isEmpty())
        records.insert(update.phase, update.raw);
}

QString AgentToolCall::details() const
{
    QStringList sections;
    sections.append(L10n::string("Call ID") + QStringLiteral(": ") + id);
    sections.append(L10n::string("Status") + QStringLiteral(": ") + status.title());
    if (endedAt) {
        const double seconds = double(startedAt.msecsTo(*endedAt)) / 1000.0;
        sections.append(L10n::string("Duration") + QString::asprintf(": %.2f s", seconds));
    }
    if (!input.isEmpty())
        sections.append(L10n::string("Input") + QLatin1Char('\n') + input);
    if (!output.isEmpty())
        sections.append(L10n::string("Output") + QLatin1Char('\n') + output);
    for (auto record = records.cbegin(); record != records.cend(); ++record)
        sections.append(L10n::string("Event") + QStringLiteral(": ") + record.key() + QLatin1Char('\n') + record.value());
    return sections.join(QStringLiteral("\n\n"));
}

QJsonObject AgentToolCall::toJson() const
{
    QJsonObject recordObject;
    for (auto record = records.cbegin(); record != records.cend(); ++record)
        recordObject.insert(record.key(), record.value());
    QJsonObject object {
        { QStringLiteral("id"), id },
        { QStringLiteral("name"), name },
        { QStringLiteral("input"), input },
        { QStringLiteral("output"), output },
        { QStringLiteral("status"), status.rawValue() },
        { QStringLiteral("startedAt"), AgentCoding::millisecondsDate(startedAt) },
        { QStringLiteral("records"), recordObject },
    };
    if (endedAt)
        object.insert(QStringLiteral("endedAt"), AgentCoding::millisecondsDate(*endedAt));
    return object;
}

std::optional<AgentToolCall> AgentToolCall::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    AgentToolCall call;
    std::optional<AgentRunStatus> status;
    QJsonObject recordObject;
    if (!AgentCoding::read(object, QLatin1String("id"), call.id) || !AgentCoding::read(object, QLatin1String("name"), call.name)
        || !AgentCoding::read(object, QLatin1String("input"), call.input)
        || !AgentCoding::read(object, QLatin1String("output"), call.output)
        || !AgentCoding::readCase(object, QLatin1String("status"), status) || !status
        || !AgentCoding::read(object, QLatin1String("records"), recordObject))
        return std::nullopt;
    call.status = *status;
    const auto startedAt = AgentCoding::millisecondsDate(object.value(QLatin1String("startedAt")));
    if (!startedAt)
        return std::nullopt;
    call.startedAt = *startedAt;
    const QJsonValue endedAt = object.value(QLatin1String("endedAt"));
    if (!JSONFields::isAbsent(endedAt)) {
        call.endedAt = AgentCoding::millisecondsDate(endedAt);
        if (!call.endedAt)
            return std::nullopt;
    }
    for (auto record = recordObject.constBegin(); record != recordObject.constEnd(); ++record) {
        if (!record.value().isString())
            return std::nullopt;
        call.records.insert(record.key(), record.value().toString());
    }
    return call;
}
