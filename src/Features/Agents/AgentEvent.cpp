#include "Features/Agents/AgentEvent.h"

#include "Features/Agents/AgentCoding.h"

std::optional<AgentEvent::Kind> AgentEvent::Kind::fromRawValue(const QString& rawValue)
{
    for (Kind kind : { assistantText, tool, status, error })
        if (kind.rawValue() == rawValue)
            return kind;
    return std::nullopt;
}

QString AgentEvent::Kind::rawValue() const
{
    switch (value) {
    case assistantText:
        return QStringLiteral("assistantText");
    case tool:
        return QStringLiteral("tool");
    case status:
        return QStringLiteral("status");
    case error:
        return QStringLiteral("error");
    }
    return {};
}

AgentEvent::AgentEvent(Kind kind, QString text) : AgentEvent(QUuid::createUuid(), kind, std::move(text)) { }

AgentEvent::AgentEvent(QUuid id, Kind kind, QString text) : id(id), kind(kind), text(std::move(text)) { }

QJsonObject AgentEvent::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), AgentCoding::uuidText(id) },
        { QStringLiteral("kind"), kind.rawValue() },
        { QStringLiteral("text"), text },
    };
}

std::optional<AgentEvent> AgentEvent::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const auto id = AgentCoding::uuid(object.value(QLatin1String("id")));
    std::optional<Kind> kind;
    QString text;
    if (!id || !AgentCoding::readCase(object, QLatin1String("kind"), kind) || !kind
        || !AgentCoding::read(object, QLatin1String("text"), text))
        return std::nullopt;
    return AgentEvent(*id, *kind, text);
}
