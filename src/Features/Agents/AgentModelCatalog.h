#pragma once

#include "Features/Agents/AgentConnectionError.h"
#include "Features/Agents/AgentModelDirectory.h"
#include "Features/Agents/AgentProviderKind.h"
#include "Platform/Result.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class AgentConnection;
class Scheduler;
class UserDefaults;

// Which models each tool offers in a workspace, learned by asking the tool through a short-lived,
// read-only connection and cached in the defaults so the list is there at once after a restart.
// Callers for the same tool, workspace and executable (and, for Pi, model) share one discovery; a
// fresh cached answer starts no process. Main thread only.
class AgentModelCatalog
{
public:
    using LoadResult = Result<AgentModelDirectory, AgentConnectionError>;
    using Completion = std::function<void(const LoadResult&)>;
    using ConnectionFactory
        = std::function<std::unique_ptr<AgentConnection>(AgentProviderKind, const QString& workspace)>;

    static inline const QString cacheKey = QStringLiteral("agents.modelDirectories.v2");
    static constexpr double freshness = 300.0;
    static constexpr double requestTimeout = 15.0;
    static constexpr qsizetype cacheLimit = 12;

    // One discovery in flight.
    struct Loading {
        std::unique_ptr<AgentConnection> connection;
        // In the order the callers asked.
        QList<Completion> callbacks;
    };

    AgentModelCatalog(UserDefaults& defaults, ConnectionFactory makeConnection);
    // Waiting completions are not called.
    ~AgentModelCatalog();
    AgentModelCatalog(const AgentModelCatalog&) = delete;
    AgentModelCatalog& operator=(const AgentModelCatalog&) = delete;

    // The application's catalog, over the standard defaults and read-only connections.
    static AgentModelCatalog& shared();
    // Read-only connections without a session, as discovery needs them.
    static ConnectionFactory discoveryConnections(Scheduler& scheduler);

    // The completion runs exactly once: before load returns for a fresh cached entry, otherwise when
    // the discovery ends. modelID counts for Pi only.
    void load(AgentProviderKind provider, const QString& workspace, bool force, const std::optional<QString>& modelID,
        Completion completion);
    // Every waiting completion fails with the cancellation before this returns.
    void cancelLoading();

    // Tool, folder, executable and the executable's modification time: a moved or updated tool, or
    // another folder, gives a new key.
    static QString key(AgentProviderKind provider, const QString& workspace);
    // Whatever its age; starts nothing.
    std::optional<AgentModelDirectory> cachedDirectory(AgentProviderKind provider, const QString& workspace) const;
    const QHash<QString, AgentModelDirectory>& directories() const { return cache; }

private:
    void finish(const QString& loadKey, const QString& directoryKey, const LoadResult& result);
    void storeCache();

    UserDefaults& defaults;
    const ConnectionFactory makeConnection;
    QHash<QString, AgentModelDirectory> cache;
    std::map<QString, Loading> loading;
    std::shared_ptr<char> lifetime = std::make_shared<char>();
};
