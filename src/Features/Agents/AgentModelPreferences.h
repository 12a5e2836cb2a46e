#pragma once

#include "Features/Agents/AgentProviderKind.h"

#include <QString>
#include <QStringList>

#include <optional>

class UserDefaults;

// Per tool: the model the user last chose, the few chosen most recently and the reasoning level
// chosen for each model. Nothing is cached: every read goes to the defaults, every write is at once.
struct AgentModelPreferences {
    static constexpr qsizetype recentLimit = 5;
    // The reasoning entry of "no model selected".
    static inline const QString defaultModelKey = QStringLiteral("@default");

    UserDefaults& defaults;

    // None means the tool's own default.
    std::optional<QString> selection(AgentProviderKind provider) const;
    // Most recent first, as stored.
    QStringList recent(AgentProviderKind provider) const;
    // None forgets the selection and leaves the recent list.
    void remember(const std::optional<QString>& modelID, AgentProviderKind provider) const;
    std::optional<QString> reasoning(AgentProviderKind provider, const std::optional<QString>& modelID) const;
    // None forgets the level of that model.
    void rememberReasoning(
        const std::optional<QString>& level, AgentProviderKind provider, const std::optional<QString>& modelID) const;
};
