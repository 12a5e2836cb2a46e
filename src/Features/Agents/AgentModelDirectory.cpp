#include "Features/Agents/AgentModelDirectory.h"

#include "Features/Agents/AgentCoding.h"
#include "Platform/JSONFields.h"

#include <QSet>

namespace {

QString text(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

std::optional<QString> optionalText(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

// Only an array made entirely of objects is a list of objects.
QList<QJsonObject> objects(const QJsonValue& value)
{
    QList<QJsonObject> list;
    if (!value.isArray())
        return list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject())
            return {};
        list.append(element.toObject());
    }
    return list;
}

// Only an array made entirely of strings is a list of texts.
QStringList texts(const QJsonValue& value)
{
    QStringList list;
    if (!value.isArray())
        return list;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString())
            return {};
        list.append(element.toString());
    }
    return list;
}

} // namespace

AgentModelDirectory::AgentModelDirectory(QList<AgentModelOption> options, const std::optional<QString>& defaultModelID,
                                         QDateTime fetchedAt)
    : fetchedAt(std::move(fetchedAt))
{
    QSet<QString> seen;
    for (AgentModelOption& option : options) {
        if (option.id.isEmpty() || seen.contains(option.id))
            continue;
        seen.insert(option.id);
        models.append(std::move(option));
    }
    if (defaultModelID && !defaultModelID->isEmpty())
        this->defaultModelID = defaultModelID;
}

AgentModelDirectory AgentModelDirectory::acp(const QJsonObject& models)
{
    QList<AgentModelOption> options;
    for (const QJsonObject& entry : objects(models.value(QLatin1String("availableModels"))))
        options.append({ text(entry, "modelId"), text(entry, "name"), text(entry, "description"), QString(), std::nullopt });
    return AgentModelDirectory(options, optionalText(models, "currentModelId"));
}

AgentModelDirectory AgentModelDirectory::codex(const QJsonArray& items)
{
    QList<AgentModelOption> options;
    std::optional<QString> defaultModel;
    bool defaultSeen = false;
    for (const QJsonObject& item : objects(items)) {
        AgentReasoningOptions reasoning;
        for (const QJsonObject& effort : objects(item.value(QLatin1String("supportedReasoningEfforts"))))
            reasoning.levels.append(text(effort, "reasoningEffort"));
        reasoning.defaultLevel = optionalText(item, "defaultReasoningEffort");
        options.append({ text(item, "model"), text(item, "displayName"), text(item, "description"), QString(), reasoning });
        // The first item marked default decides, also when it names no model.
        if (!defaultSeen && item.value(QLatin1String("isDefault")) == QJsonValue(true)) {
            defaultSeen = true;
            defaultModel = optionalText(item, "model");
        }
    }
    return AgentModelDirectory(options, defaultModel);
}

AgentModelDirectory AgentModelDirectory::claude(const QJsonArray& items)
{
    QList<AgentModelOption> options;
    bool hasDefault = false;
    for (const QJsonObject& item : objects(items)) {
        const QString value = text(item, "value");
        const QString resolved = text(item, "resolvedModel");
        const bool isDefault = value == QLatin1String("default");
        hasDefault = hasDefault || isDefault;
        QStringList detail;
        for (const QString& part : { value, resolved, text(item, "description") })
            if (!part.isEmpty())
                detail.append(part);
        AgentReasoningOptions reasoning;
        if (item.value(QLatin1String("supportsEffort")) == QJsonValue(true))
            reasoning.levels = texts(item.value(QLatin1String("supportedEffortLevels")));
        options.append({ value, isDefault && !resolved.isEmpty() ? resolved : text(item, "displayName"),
                         detail.join(QStringLiteral(" · ")), QString(), reasoning });
    }
    return AgentModelDirectory(options, hasDefault ? std::optional<QString>(QStringLiteral("default")) : std::nullopt);
}

AgentModelDirectory AgentModelDirectory::pi(const QJsonArray& items, const std::optional<QString>& defaultModelID)
{
    QList<AgentModelOption> options;
    for (const QJsonObject& item : objects(items)) {
        const QString provider = text(item, "provider");
        const QString model = text(item, "id");
        if (provider.isEmpty() || model.isEmpty())
            continue;
        options.append({ provider + QLatin1Char('/') + model, text(item, "name"), model, provider, std::nullopt });
    }
    return AgentModelDirectory(options, defaultModelID);
}

QJsonObject AgentModelDirectory::toJson() const
{
    QJsonArray modelArray;
    for (const AgentModelOption& option : models)
        modelArray.append(option.toJson());
    QJsonObject object {
        { QStringLiteral("models"), modelArray },
        { QStringLiteral("fetchedAt"), JSONFields::referenceSeconds(fetchedAt) },
    };
    if (defaultModelID)
        object.insert(QStringLiteral("defaultModelID"), *defaultModelID);
    return object;
}

std::optional<AgentModelDirectory> AgentModelDirectory::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    AgentModelDirectory directory { Stored {} };
    QJsonArray modelArray;
    if (!AgentCoding::read(object, QLatin1String("models"), modelArray)
        || !AgentCoding::read(object, QLatin1String("defaultModelID"), directory.defaultModelID))
        return std::nullopt;
    for (const QJsonValue& element : modelArray) {
        auto option = AgentModelOption::fromJson(element);
        if (!option)
            return std::nullopt;
        directory.models.append(std::move(*option));
    }
    const auto fetchedAt = JSONFields::referenceDate(object.value(QLatin1String("fetchedAt")));
    if (!fetchedAt)
        return std::nullopt;
    directory.fetchedAt = *fetchedAt;
    return directory;
}
