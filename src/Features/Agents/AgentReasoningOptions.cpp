#include "Features/Agents/AgentReasoningOptions.h"

#include "Features/Agents/AgentCoding.h"
#include "Features/Localization/L10n.h"

#include <QJsonArray>

QString AgentReasoningOptions::title(const QString& level)
{
    static const QList<std::pair<QString, QString>> titles {
        { "none", L10n::key("Off") },        { "off", L10n::key("Off") },   { "minimal", L10n::key("Minimal") },
        { "low", L10n::key("Low") },         { "medium", L10n::key("Medium") }, { "high", L10n::key("High") },
        { "xhigh", L10n::key("Extra High") }, { "max", L10n::key("Maximum") },
    };
    for (const auto& [known, key] : titles)
        if (known == level)
            return L10n::string(key);
    return level;
}

QJsonObject AgentReasoningOptions::toJson() const
{
    QJsonObject object { { QStringLiteral("levels"), QJsonArray::fromStringList(levels) } };
    if (defaultLevel)
        object.insert(QStringLiteral("defaultLevel"), *defaultLevel);
    return object;
}

std::optional<AgentReasoningOptions> AgentReasoningOptions::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    AgentReasoningOptions options;
    if (!AgentCoding::read(object, QLatin1String("levels"), options.levels)
        || !AgentCoding::read(object, QLatin1String("defaultLevel"), options.defaultLevel))
        return std::nullopt;
    return options;
}
