#pragma once

#include "Features/History/VoiceHistoryOutbox.h"
#include "Features/History/VoiceHistorySyncConfiguration.h"
#include "Features/History/VoiceHistorySyncConfigurationStore.h"
#include "Features/History/VoiceHistorySyncError.h"
#include "Features/History/VoiceHistorySyncing.h"
#include "Infrastructure/Networking/ServiceError.h"
#include "Infrastructure/Networking/ServiceHTTP.h"
#include "Platform/Clock.h"
#include "Platform/Keychain.h"
#include "Platform/Result.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialQueue.h"
#include "Platform/WorkItem.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

class VoiceHistoryStore;

// Keeps the local voice history and the user's history sync service in step. A run pushes the due
// local changes as one batch (in smaller pushes when the service finds it too large), then pulls
// pages of remote changes until the service has no more. A failed run leaves a waiting state and,
// for failures worth repeating, schedules a retry; a run that succeeds and leaves changes behind is
// followed by another, at once for changes not offered yet or when the first held back falls due,
// and until then the state says how many changes wait and why.
// Every field below lives on the client's queue; the exchanges and their store updates run on the
// exchange queue, and only a run's final result comes back to the client's queue. Observers are
// told on the main thread.
class VoiceHistorySyncClient final : public VoiceHistorySyncing {
public:
    // The most changes pushed in one run; a run that leaves due changes behind that it has not
    // offered yet is followed by another straight away.
    static constexpr qsizetype batchLimit = 100;
    // Pages pulled in one run at most. A run that reaches it while the pages still bring records
    // keeps its cursor and goes on in a new run after a pause, so local changes get their turn; one
    // whose pages bring nothing ends with an error, since the service would never stop saying "more".
    static constexpr int maximumPullPages = 500;
    // The pause before a run that goes on with the pages of the one before, in seconds. It doubles
    // with every further such run up to the longest, so a service whose pages never end is asked
    // for at most a run of pages a minute, while a first sync of a million records (twenty runs)
    // waits about a quarter of an hour in all; a pull that reaches its end starts it afresh.
    static constexpr double continuationDelay = 1;
    static constexpr double longestContinuationDelay = 60;
    // A change the service refuses as too large even alone waits this long before it is offered
    // again, in seconds; the changes after it go on.
    static constexpr double tooLargeRetryDelay = 3600;
    // No wait this client sets is longer: a retry time further ahead means the wall clock was set
    // back since it was written, and the change is due.
    static constexpr double longestRetryWait = 3600 + 60;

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
    std::optional<VoiceHistorySyncConfiguration> storedConfiguration() const override;
    void reloadStoredConfiguration(
        std::function<void(const VoiceHistorySyncConfiguration&)> onRead = nullptr) override;
    // Drops a pending retry and clears the running flag; exchanges in flight go on, but the run they
    // belong to neither publishes nor schedules anything when it ends.
    void stop() override;

    VoiceHistoryStore& store;
    const VoiceHistorySyncConfigurationStore configurationStore;
    // The wall clock that the outbox's retry times are read against. Set before the first run.
    std::function<QDateTime()> now = [] { return Clock::now(); };
    // Pages pulled in one run at most. Set before the first run.
    int pagesPerRun = maximumPullPages;

private:
    struct Run;
    // The changes a run pushes, and when the earliest of those held back falls due.
    struct DueChanges {
        QList<VoiceHistoryOutbox> batch;
        std::optional<double> nextDueIn;
    };

    // On the client's queue.
    // Reads the stored configuration and keeps it for storedConfiguration.
    VoiceHistorySyncConfiguration readConfiguration();
    void keepConfiguration(const VoiceHistorySyncConfiguration& configuration);
    void scheduleIfNeeded();
    void runSync();
    void handle(const VoiceHistorySyncError& error, qint64 mostAttempts);
    void scheduleRetry(double seconds);
    void scheduleRun(double seconds);
    void setState(State newState);
    void publishState();
    static double backoffDelay(qint64 mostAttempts);

    // On the exchange queue.
    void pushThenPull(const std::shared_ptr<Run>& run);
    void pushNext(const std::shared_ptr<Run>& run);
    void pushAnswered(const std::shared_ptr<Run>& run, const QList<VoiceHistoryOutbox>& sent,
        const Result<ServiceHTTP::Response, ServiceError>& outcome);
    void pull(const std::shared_ptr<Run>& run);
    void pullAnswered(
        const std::shared_ptr<Run>& run, qint64 cursor, const Result<ServiceHTTP::Response, ServiceError>& outcome);
    void finish(const std::shared_ptr<Run>& run, std::optional<VoiceHistorySyncError> error);
    // At most a batch of due changes: the oldest first, but changes whose record is in conflict, and
    // unsettled ones, after all others, so that changes the service keeps refusing never hold back
    // newer ones. Drops the deadlines of entries no longer in the outbox.
    DueChanges dueChanges(const QList<VoiceHistoryOutbox>& outbox, const QSet<QString>& conflicted,
        const QHash<QString, QString>& unsettled, QHash<QString, double>& deadlines) const;
    // What the state says of the changes a run that went through leaves in the outbox; empty when
    // none are left.
    static QString waitingChangesText(const QList<VoiceHistoryOutbox>& outbox, const QSet<QString>& conflicted);

    ServiceHTTP::Session session;
    Scheduler& scheduler;
    State state = State::disabled();
    // The pending retry, continuation or wake-up for changes held back.
    WorkItem scheduledRetry;
    bool isRunning = false;
    // Grows with every stop(): a run started before it ends without a word.
    quint64 generation = 0;
    // The most operations the service has taken in one push since it first answered 413.
    qsizetype pushLimit = batchLimit;
    // Runs in a row that stopped at their page bound with more pages to come.
    int continuations = 0;
    // When the retry times this client gave outbox entries fall due, on the scheduler's monotonic
    // clock, by client id: while the application runs, a step of the wall clock moves none of them.
    QHash<QString, double> retryDeadlines;
    // Changes pushed in a run that went through and still in the outbox as they were pushed (the
    // service answered them with a conflict, or not at all), by client id with their record's update
    // time: offering them again is no reason for another run.
    QHash<QString, QString> unsettled;
    QList<std::function<void(const State&)>> stateObservers;
    // Copies of the state and of the stored configuration for other threads, which read them
    // without waiting for the queue (and for a keychain read under way there).
    mutable std::mutex copiesMutex;
    State stateCopy = State::disabled();
    std::optional<VoiceHistorySyncConfiguration> configurationCopy;
    // Answers, retries and store notifications that arrive after the client is gone find this empty.
    std::shared_ptr<VoiceHistorySyncClient*> life;
    // Declared after the fields so that work still queued runs while they exist.
    mutable SerialQueue queue { QStringLiteral("Tolvane.voice-history-sync") };
    // Where answers are read and the store is updated, so that neither the thread the answers
    // arrive on (the main thread) nor the client's queue waits for the store. Stopped first.
    SerialQueue exchanges { QStringLiteral("Tolvane.voice-history-sync.exchanges") };
};
