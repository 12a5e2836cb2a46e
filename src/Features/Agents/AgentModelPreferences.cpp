#include "Features/Agents/AgentModelPreferences.h"

#include "Platform/UserDefaults.h"

#include <QJsonObject>

namespace
{

QString key(const char* prefix, AgentProviderKind provider)
{
    return QLatin1String(prefix) + provider.rawValue();
}

} // namespace

std::optional<QString> AgentModelPreferences::selection(AgentProviderKind provider) const
{
    return defaults.string(key("agents.model.", provider));
}

QStringList AgentModelPreferences::recent(AgentProviderKind provider) const
{
    return defaults.stringList(key("agents.recentModels.", provider)).value_or(QStringList());
}

void AgentModelPreferences::remember(const std::optional<QString>& modelID, AgentProviderKind provider) const
{
    const QString selectionKey = key("agents.model.", provider);
    if (!modelID) {
        defaults.remove(selectionKey);
        return;
    }
    defaults.setString(selectionKey, *modelID);
    QStringList list { *modelID };
    for (const QString& id : recent(provider))
        if (id != *modelID)
            list.append(id);
    defaults.setStringList(key("agents.recentModels.", provider), list.mid(0, recentLimit));
}

std::optional<QString> AgentModelPreferences::reasoning(
    AgentProviderKind provider, const std::optional<QString>& modelID) const
{
    const auto stored = defaults.json(key("agents.reasoning.", provider));
    if (!stored || !stored->isObject())
        return std::nullopt;
    const QJsonValue level = stored->toObject().value(modelID.value_or(defaultModelKey));
    if (!level.isString())
        return std::nullopt;
    return level.toString();
}

void AgentModelPreferences::rememberReasoning(
    const std::optional<QString>& level, AgentProviderKind provider, const std::optional<QString>& modelID) const
{
    const QString storageKey = key("agents.reasoning.", provider);
    QJsonObject levels;
    if (const auto stored = defaults.json(storageKey); stored && stored->isObject()) {
        levels = stored->toObject();
        for (const QJsonValue& value : std::as_const(levels))
            if (!value.isString()) {
                levels = QJsonObject();
                break;
            }
    }
    const QString entry = modelID.value_or(defaultModelKey);
    if (level)
        levels.insert(entry, *level);
    else
        levels.remove(entry);
    defaults.setJson(storageKey, levels);
}
