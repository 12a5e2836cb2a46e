#pragma once

#include "Features/History/VoiceHistorySyncConfiguration.h"
#include "Features/History/VoiceHistorySyncConfigurationStore.h"
#include "Features/History/VoiceHistorySyncError.h"
#include "Features/History/VoiceHistorySyncing.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Keychain.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"
#include "Platform/WorkItem.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class VoiceHistoryStore;

// Keeps the local voice history and the user's history sync service in step. A run pushes the due
// local changes as one batch, then pulls pages of remote changes until the service has no more. A
// failed run leaves a waiting state and, for failures worth repeating, schedules a retry.
// Every field below lives on the client's queue; the exchanges and their store updates run on the
// session's thread, and only a run's final result comes back to the queue. Observers are told on
// the main thread.
class VoiceHistorySyncClient final : public VoiceHistorySyncing {
public:
    // The most changes pushed in one run; later ones wait for the next run.
    static constexpr qsizetype batchLimit = 100;
    // Pages pulled in one run at most: a service that never stops saying "more" ends the run with
    // an error instead of keeping it going forever.
    static constexpr int maximumPullPages = 500;

    // Nothing is sent until refreshConfiguration, save, syncNow or a local change of the history.
    VoiceHistorySyncClient(VoiceHistoryStore& store, VoiceHistorySyncConfigurationStore configurationStore,
        const ServiceHTTP::Session& session, Scheduler& scheduler = MainScheduler::shared());
    ~VoiceHistorySyncClient() override;
    VoiceHistorySyncClient(const VoiceHistorySyncClient&) = delete;
    VoiceHistorySyncClient& operator=(const VoiceHistorySyncClient&) = delete;

    // Returns at once; on the queue, reads the configuration again, sets the state and starts a
    // run when sync is on with a key.
    void refreshConfiguration() override;
    std::optional<SaveError> save(const VoiceHistorySyncConfiguration& configuration) override;
    void syncNow() override;
    State currentState() const override;
    void addStateObserver(std::function<void(const State&)> observer) override;
    VoiceHistorySyncConfiguration storedConfiguration() const override;
    // Drops a pending retry and clears the running flag; exchanges in flight go on.
    void stop() override;

    VoiceHistoryStore& store;
    const VoiceHistorySyncConfigurationStore configurationStore;

private:
    struct Run;

    void scheduleIfNeeded();
    void runSync();
    void pushThenPull(const std::shared_ptr<Run>& run);
    void push(const std::shared_ptr<Run>& run);
    void pull(const std::shared_ptr<Run>& run);
    void finish(const std::shared_ptr<Run>& run, std::optional<VoiceHistorySyncError> error);
    void handle(const VoiceHistorySyncError& error);
    void scheduleRetry(double seconds);
    double backoffDelay() const;
    void setState(State newState);
    void publishState();

    ServiceHTTP::Session session;
    Scheduler& scheduler;
    State state = State::disabled();
    WorkItem scheduledRetry;
    bool isRunning = false;
    QList<std::function<void(const State&)>> stateObservers;
    // Answers, retries and store notifications that arrive after the client is gone find this empty.
    std::shared_ptr<VoiceHistorySyncClient*> life;
    // Declared last so that work still queued runs while the fields above exist.
    mutable SerialQueue queue { QStringLiteral("Tolvane.voice-history-sync") };
};
