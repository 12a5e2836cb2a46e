#include "Features/History/VoiceHistorySyncClient.h"

#include "Features/History/VoiceHistoryStore.h"
#include "Features/History/VoiceHistorySyncProtocol.h"
#include "Features/Localization/L10n.h"
#include "Platform/Clock.h"
#include "Platform/Log.h"
#include "Platform/MainQueue.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

using Protocol = VoiceHistorySyncProtocol;

namespace {

const QString logComponent = QStringLiteral("VoiceHistorySync");

QString describe(const QList<VoiceHistoryPushResult>& results)
{
    QStringList parts;
    for (const VoiceHistoryPushResult& result : results)
        parts.append(result.clientID + QLatin1Char(':') + jsonString(result.status) + QLatin1Char(':')
            + (result.revision ? QString::number(*result.revision) : QStringLiteral("nil")));
    return parts.join(QLatin1Char(','));
}

// The text for one change, or for a count of them.
QString countText(qint64 count, const QString& one, const QString& many)
{
    return count == 1 ? L10n::string(one) : L10n::format(many, count);
}

// The changes of the outbox, as queued, that were pushed before or in this run and are still there:
// the earlier ones unless they changed since, and this run's.
QHash<QString, QString> stillUnsettled(const QList<VoiceHistoryOutbox>& outbox, const QHash<QString, QString>& before,
    const QList<VoiceHistoryOutbox>& pushed)
{
    QHash<QString, QString> pushedNow;
    for (const VoiceHistoryOutbox& entry : pushed)
        pushedNow.insert(entry.clientID, entry.recordUpdatedAt);
    QHash<QString, QString> left;
    for (const VoiceHistoryOutbox& entry : outbox) {
        const auto sameAs = [&](const QHash<QString, QString>& known) {
            const auto found = known.constFind(entry.clientID);
            return found != known.cend() && *found == entry.recordUpdatedAt;
        };
        if (sameAs(pushedNow) || sameAs(before))
            left.insert(entry.clientID, entry.recordUpdatedAt);
    }
    return left;
}

} // namespace

// One run's progress through its exchanges. Made on the client's queue, then used only on the
// exchange queue until the run's end goes back to the client's queue.
struct VoiceHistorySyncClient::Run {
    VoiceHistorySyncConfiguration configuration;
    // The changes this run offers, and how many of them the service has dealt with so far.
    QList<VoiceHistoryOutbox> batch;
    qsizetype done = 0;
    // Operations per push: the client's limit at the start, halved on every 413.
    qsizetype startChunk = batchLimit;
    qsizetype chunk = batchLimit;
    // The largest push the service took, whether it refused several operations together as too
    // large, and whether it refused one alone.
    qsizetype largestTaken = 0;
    bool refusedSeveral = false;
    bool refusedOne = false;
    // The client's retry deadlines, with those given during the run; the client keeps them at the end.
    QHash<QString, double> retryDeadlines;
    // The client's unsettled changes; after a run that went through, with this run's.
    QHash<QString, QString> unsettled;
    // Another run follows at once: the outbox offers changes not yet pushed as they stand.
    bool followUp = false;
    int pages = 0;
    qsizetype pulledItems = 0;
    // Records asked for per page: fewer after a page too large to read.
    int pullLimit = Protocol::pageSize;
    bool cursorWasReset = false;
    // The run stopped at its page bound with more to come.
    bool pagesRemain = false;
    // Read at the end: what is due next after a success and what the state says of the changes
    // left, the most failed pushes after a failure.
    DueChanges next;
    QString waitingText;
    qint64 mostAttempts = 0;
    quint64 generation = 0;
    std::weak_ptr<VoiceHistorySyncClient*> client;
};

VoiceHistorySyncClient::VoiceHistorySyncClient(VoiceHistoryStore& store,
    VoiceHistorySyncConfigurationStore configurationStore, const ServiceHTTP::Session& session, Scheduler& scheduler)
    : store(store)
    , configurationStore(std::move(configurationStore))
    , session(session)
    , scheduler(scheduler)
    , life(std::make_shared<VoiceHistorySyncClient*>(this))
{
    store.addLocalChangeObserver([weak = std::weak_ptr(life)] {
        if (const auto client = weak.lock())
            (*client)->queue.async([client = *client] { client->scheduleIfNeeded(); });
    });
}

VoiceHistorySyncClient::~VoiceHistorySyncClient()
{
    queue.sync([this] {
        scheduledRetry.cancel();
        life.reset();
    });
}

void VoiceHistorySyncClient::refreshConfiguration()
{
    queue.async([this] {
        const VoiceHistorySyncConfiguration configuration = readConfiguration();
        if (!configuration.enabled) {
            setState(State::disabled());
        } else if (configuration.apiKey.trimmed().isEmpty()) {
            setState(State::needsConfiguration());
        } else {
            // A run under way stays "syncing" until it ends.
            if (!isRunning)
                setState(State::idle());
            runSync();
        }
    });
}

std::optional<VoiceHistorySyncClient::SaveError> VoiceHistorySyncClient::save(
    const VoiceHistorySyncConfiguration& configuration)
{
    const VoiceHistorySyncConfiguration trimmed = configuration.trimmed();
    if (const auto error = trimmed.validate())
        return *error;
    std::optional<Keychain::Error> keychainError;
    queue.sync([&] {
        keychainError = configurationStore.setConfiguration(trimmed);
        if (keychainError)
            return;
        keepConfiguration(trimmed);
        scheduledRetry.cancel();
        scheduledRetry = WorkItem();
        continuations = 0;
        // Another service, or the same one reached anew, may take what this one left.
        unsettled.clear();
        if (!trimmed.enabled)
            setState(State::disabled());
        else
            setState(trimmed.apiKey.isEmpty() ? State::needsConfiguration() : State::idle());
    });
    if (keychainError)
        return *keychainError;
    if (trimmed.enabled && !trimmed.apiKey.isEmpty())
        syncNow();
    return std::nullopt;
}

std::optional<VoiceHistorySyncConfiguration> VoiceHistorySyncClient::storedConfiguration() const
{
    const std::lock_guard lock(copiesMutex);
    return configurationCopy;
}

void VoiceHistorySyncClient::reloadStoredConfiguration(
    std::function<void(const VoiceHistorySyncConfiguration&)> onRead)
{
    queue.async([this, onRead = std::move(onRead)] {
        const VoiceHistorySyncConfiguration configuration = readConfiguration();
        if (onRead)
            MainQueue::async([onRead, configuration] { onRead(configuration); });
    });
}

VoiceHistorySyncConfiguration VoiceHistorySyncClient::readConfiguration()
{
    const VoiceHistorySyncConfiguration configuration = configurationStore.configuration();
    keepConfiguration(configuration);
    return configuration;
}

void VoiceHistorySyncClient::keepConfiguration(const VoiceHistorySyncConfiguration& configuration)
{
    {
        const std::lock_guard lock(copiesMutex);
        if (configurationCopy == configuration)
            return;
        configurationCopy = configuration;
    }
    // The History page shows whether a sync can be asked for, and fills its form from it.
    publishState();
}

void VoiceHistorySyncClient::syncNow()
{
    queue.async([this] {
        scheduledRetry.cancel();
        scheduledRetry = WorkItem();
        runSync();
    });
}

VoiceHistorySyncClient::State VoiceHistorySyncClient::currentState() const
{
    const std::lock_guard lock(copiesMutex);
    return stateCopy;
}

void VoiceHistorySyncClient::addStateObserver(std::function<void(const State&)> observer)
{
    queue.sync([&] { stateObservers.append(std::move(observer)); });
}

void VoiceHistorySyncClient::stop()
{
    queue.sync([this] {
        scheduledRetry.cancel();
        scheduledRetry = WorkItem();
        isRunning = false;
        ++generation;
    });
}

void VoiceHistorySyncClient::scheduleIfNeeded()
{
    if (isRunning || (state != State::idle() && state.kind != State::Kind::changesWaiting))
        return;
    const VoiceHistorySyncConfiguration configuration = readConfiguration();
    if (configuration.enabled && !configuration.apiKey.trimmed().isEmpty())
        runSync();
}

void VoiceHistorySyncClient::runSync()
{
    if (isRunning)
        return;
    const VoiceHistorySyncConfiguration configuration = readConfiguration().trimmed();
    if (!configuration.enabled) {
        setState(State::disabled());
        return;
    }
    if (configuration.apiKey.isEmpty()) {
        setState(State::needsConfiguration());
        return;
    }
    // A key stored by an older version may hold a line break: sent, it would add headers of its
    // own choosing to the request.
    if (!configuration.hasHeaderSafeKey()) {
        Log::error(logComponent, QStringLiteral("the stored API key holds control characters; nothing is sent"));
        setState(State::waiting(VoiceHistorySyncError::invalidAPIKey().errorDescription()));
        return;
    }
    isRunning = true;
    // A run that follows another without a pause is still the same sync to the user.
    if (state != State::syncing())
        setState(State::syncing());
    auto run = std::make_shared<Run>();
    run->configuration = configuration;
    run->startChunk = std::min(pushLimit, batchLimit);
    run->chunk = run->startChunk;
    run->retryDeadlines = retryDeadlines;
    run->unsettled = unsettled;
    run->generation = generation;
    run->client = life;
    exchanges.async([this, run] {
        if (!run->client.expired())
            pushThenPull(run);
    });
}

VoiceHistorySyncClient::DueChanges VoiceHistorySyncClient::dueChanges(const QList<VoiceHistoryOutbox>& outbox,
    const QSet<QString>& conflicted, const QHash<QString, QString>& unsettled, QHash<QString, double>& deadlines) const
{
    const QDateTime wallNow = now();
    const double uptimeNow = scheduler.uptime();
    QHash<QString, double> kept;
    DueChanges due;
    for (const VoiceHistoryOutbox& entry : outbox) {
        if (!entry.nextRetryAt) {
            due.batch.append(entry);
            continue;
        }
        double wait = double(wallNow.msecsTo(*entry.nextRetryAt)) / 1000.0;
        if (const auto known = deadlines.constFind(entry.clientID); known != deadlines.cend()) {
            // Set while this process runs: its deadline on the monotonic clock holds.
            wait = *known - uptimeNow;
            kept.insert(entry.clientID, *known);
        } else if (wait > longestRetryWait) {
            wait = 0;
        }
        if (wait <= 0)
            due.batch.append(entry);
        else
            due.nextDueIn = std::min(due.nextDueIn.value_or(wait), wait);
    }
    // Deadlines of entries that have left the outbox go with them.
    deadlines = std::move(kept);
    // Changes in conflict are answered with a conflict again until another device's version is
    // taken over, and changes the service did not take before may well be refused again: they go
    // after all others, and only where a batch has room.
    const auto fresh = std::stable_partition(due.batch.begin(), due.batch.end(), [&](const VoiceHistoryOutbox& entry) {
        const auto offered = unsettled.constFind(entry.clientID);
        return !conflicted.contains(entry.clientID)
            && (offered == unsettled.cend() || *offered != entry.recordUpdatedAt);
    });
    const auto byAge
        = [](const VoiceHistoryOutbox& a, const VoiceHistoryOutbox& b) { return a.createdAt < b.createdAt; };
    std::stable_sort(due.batch.begin(), fresh, byAge);
    std::stable_sort(fresh, due.batch.end(), byAge);
    if (due.batch.size() > batchLimit)
        due.batch.resize(batchLimit);
    return due;
}

void VoiceHistorySyncClient::pushThenPull(const std::shared_ptr<Run>& run)
{
    const QSet<QString> conflicted = store.conflictedChanges();
    run->batch = dueChanges(store.snapshot().outbox, conflicted, run->unsettled, run->retryDeadlines).batch;
    pushNext(run);
}

void VoiceHistorySyncClient::pushNext(const std::shared_ptr<Run>& run)
{
    if (run->done >= run->batch.size()) {
        pull(run);
        return;
    }
    const auto url = Protocol::requestURL(run->configuration.endpoint, Protocol::pushPath);
    if (!url) {
        finish(run, VoiceHistorySyncError::invalidEndpoint());
        return;
    }
    const QList<VoiceHistoryOutbox> sent = run->batch.mid(run->done, run->chunk);
    const auto request = Protocol::pushRequest(*url, run->configuration.apiKey, Protocol::PushRequest::from(sent));
    ServiceHTTP::Handlers handlers;
    handlers.onComplete = [this, run, sent](const Result<ServiceHTTP::Response, ServiceError>& outcome) {
        if (run->client.expired())
            return;
        exchanges.async([this, run, sent, outcome] {
            if (!run->client.expired())
                pushAnswered(run, sent, outcome);
        });
    };
    session.send(request, std::move(handlers));
}

void VoiceHistorySyncClient::pushAnswered(const std::shared_ptr<Run>& run, const QList<VoiceHistoryOutbox>& sent,
    const Result<ServiceHTTP::Response, ServiceError>& outcome)
{
    auto body = Protocol::classify(outcome);
    if (!body.ok() && body.error().kind == VoiceHistorySyncError::Kind::payloadTooLarge) {
        if (sent.size() > 1) {
            // Too many operations or too many bytes for this service: offer half as many.
            run->refusedSeveral = true;
            run->chunk = sent.size() / 2;
            Log::info(logComponent,
                QStringLiteral("push batch=%1 too large; trying %2 at a time").arg(sent.size()).arg(run->chunk));
            pushNext(run);
            return;
        }
        // This one change is too large even alone: it waits with its error, the others go on, one
        // at a time, since the service may take no more than one. Halving again from the top
        // would cost every later change a series of refused pushes: so a run of n changes makes
        // at most n + 6 pushes (six refused halvings of a hundred, then one push per change).
        store.markBatchAttempted(sent, body.error().errorDescription(), tooLargeRetryDelay);
        run->retryDeadlines.insert(sent[0].clientID, scheduler.uptime() + tooLargeRetryDelay);
        Log::error(logComponent, QStringLiteral("push skipped %1: too large for the service").arg(sent[0].clientID));
        run->done += 1;
        run->refusedOne = true;
        run->chunk = 1;
        pushNext(run);
        return;
    }
    std::optional<Protocol::PushResponse> response;
    if (body.ok())
        response = Protocol::PushResponse::fromJson(body.value());
    if (!response) {
        const VoiceHistorySyncError error = body.ok() ? VoiceHistorySyncError::invalidResponse() : body.error();
        store.markBatchAttempted(sent, error.errorDescription(), error.retryAfter);
        if (error.retryAfter)
            for (const VoiceHistoryOutbox& entry : sent)
                run->retryDeadlines.insert(entry.clientID, scheduler.uptime() + *error.retryAfter);
        finish(run, error);
        return;
    }
    Log::info(logComponent, QStringLiteral("push batch=%1 results=%2").arg(sent.size()).arg(describe(response->results)));
    store.applyPush(response->results, sent);
    run->done += sent.size();
    run->largestTaken = std::max(run->largestTaken, sent.size());
    pushNext(run);
}

void VoiceHistorySyncClient::pull(const std::shared_ptr<Run>& run)
{
    const auto url = Protocol::requestURL(run->configuration.endpoint, Protocol::pullPath);
    if (!url) {
        finish(run, VoiceHistorySyncError::invalidEndpoint());
        return;
    }
    qint64 cursor = 0;
    std::optional<qint64> highWatermark;
    {
        // Let go of the records at once: while a copy shares them, the store's next change copies
        // every record.
        const VoiceHistoryStoreSnapshot snapshot = store.snapshot();
        cursor = snapshot.pullCursor;
        highWatermark = snapshot.pullHighWatermark;
    }
    ServiceHTTP::Handlers handlers;
    handlers.onComplete = [this, run, cursor](const Result<ServiceHTTP::Response, ServiceError>& outcome) {
        if (run->client.expired())
            return;
        exchanges.async([this, run, cursor, outcome] {
            if (!run->client.expired())
                pullAnswered(run, cursor, outcome);
        });
    };
    session.send(Protocol::pullRequest(*url, run->configuration.apiKey, cursor, highWatermark, run->pullLimit),
        std::move(handlers));
}

void VoiceHistorySyncClient::pullAnswered(
    const std::shared_ptr<Run>& run, qint64 cursor, const Result<ServiceHTTP::Response, ServiceError>& outcome)
{
    if (!outcome.ok() && outcome.error().kind == ServiceError::Kind::invalidResponse) {
        // The session stopped reading a body longer than a page may be; fewer records may fit.
        if (run->pullLimit > 1) {
            run->pullLimit = std::max(1, run->pullLimit / 10);
            Log::info(logComponent,
                QStringLiteral("pull page larger than %1 bytes; asking for %2 records")
                    .arg(Protocol::maximumPageBytes)
                    .arg(run->pullLimit));
            pull(run);
        } else {
            Log::error(logComponent,
                QStringLiteral("pull page refused: one record takes more than %1 bytes")
                    .arg(Protocol::maximumPageBytes));
            finish(run, VoiceHistorySyncError::invalidResponse());
        }
        return;
    }
    auto body = Protocol::classify(outcome);
    if (!body.ok()) {
        if (body.error().kind != VoiceHistorySyncError::Kind::invalidCursor) {
            finish(run, body.error());
        } else if (run->cursorWasReset) {
            // The service refuses even the beginning: starting over again would never end.
            Log::error(logComponent, QStringLiteral("pull cursor rejected again after a reset"));
            finish(run, VoiceHistorySyncError::invalidResponse());
        } else {
            run->cursorWasReset = true;
            store.resetPullCursor();
            pull(run);
        }
        return;
    }
    const auto decoded = Protocol::PullResponse::fromJson(body.value(), run->pullLimit);
    if (!decoded) {
        Log::error(logComponent, QStringLiteral("pull page refused: %1").arg(decoded.error()));
        finish(run, VoiceHistorySyncError::invalidResponse());
        return;
    }
    const Protocol::PullResponse& page = decoded.value();
    for (const QString& skipped : page.skippedItems)
        Log::error(logComponent, QStringLiteral("pull skipped %1").arg(skipped));
    ++run->pages;
    run->pulledItems += page.items.size();
    run->pullLimit = std::min(Protocol::pageSize, run->pullLimit * 10);
    store.applyPullPage(page.items, page.cursor, page.highWatermark, page.hasMore);
    Log::info(logComponent,
        QStringLiteral("pull items=%1 cursor=%2 has_more=%3")
            .arg(page.items.size())
            .arg(page.cursor)
            .arg(page.hasMore ? QStringLiteral("true") : QStringLiteral("false")));
    if (!page.hasMore) {
        finish(run, std::nullopt);
    } else if (page.cursor <= cursor) {
        // Another page would bring nothing new.
        Log::error(logComponent, QStringLiteral("pull stopped: the cursor stays at %1").arg(page.cursor));
        finish(run, VoiceHistorySyncError::invalidResponse());
    } else if (run->pages < pagesPerRun) {
        pull(run);
    } else if (run->pulledItems > 0) {
        Log::info(logComponent,
            QStringLiteral("pull goes on in a new run after %1 pages at cursor %2").arg(run->pages).arg(page.cursor));
        run->pagesRemain = true;
        finish(run, std::nullopt);
    } else {
        // Page after page of nothing: the service would never stop offering more.
        Log::error(logComponent,
            QStringLiteral("pull stopped after %1 empty pages at cursor %2").arg(run->pages).arg(page.cursor));
        finish(run, VoiceHistorySyncError::invalidResponse());
    }
}

void VoiceHistorySyncClient::finish(const std::shared_ptr<Run>& run, std::optional<VoiceHistorySyncError> error)
{
    if (run->client.expired())
        return;
    // What the client's queue needs of the store is read here, so that it never waits for the store.
    const QList<VoiceHistoryOutbox> outbox = store.snapshot().outbox;
    if (error) {
        for (const VoiceHistoryOutbox& entry : outbox)
            run->mostAttempts = std::max(run->mostAttempts, entry.attemptCount);
    } else {
        run->unsettled = stillUnsettled(outbox, run->unsettled, run->batch);
    }
    if (!error && !run->pagesRemain) {
        const QSet<QString> conflicted = store.conflictedChanges();
        run->next = dueChanges(outbox, conflicted, run->unsettled, run->retryDeadlines);
        run->followUp
            = std::any_of(run->next.batch.cbegin(), run->next.batch.cend(), [&](const VoiceHistoryOutbox& entry) {
                  const auto offered = run->unsettled.constFind(entry.clientID);
                  return offered == run->unsettled.cend() || *offered != entry.recordUpdatedAt;
              });
        run->waitingText = waitingChangesText(outbox, conflicted);
    }
    queue.async([this, run, error] {
        if (run->client.expired() || run->generation != generation)
            return;
        isRunning = false;
        retryDeadlines = run->retryDeadlines;
        if (!error)
            unsettled = run->unsettled;
        // A push refused for one change too large says nothing of how many others the service takes.
        if (run->refusedSeveral && !run->refusedOne && run->largestTaken > 0)
            pushLimit = std::min(pushLimit, run->largestTaken);
        // The run's end decides what comes next.
        scheduledRetry.cancel();
        scheduledRetry = WorkItem();
        if (error) {
            handle(*error, run->mostAttempts);
            return;
        }
        if (run->pagesRemain) {
            ++continuations;
            scheduleRun(
                std::min(continuationDelay * std::exp2(std::min(continuations - 1, 16)), longestContinuationDelay));
            return;
        }
        continuations = 0;
        // Changes made while the run was under way, or beyond its batch, go out now. Changes the
        // service answered with a conflict, or left unanswered, wait for the next local change
        // instead of going round for ever.
        if (run->followUp) {
            runSync();
            return;
        }
        // Scheduled before the state is told, so whoever hears of it finds the wake-up in place.
        if (run->next.nextDueIn)
            scheduleRun(std::max(*run->next.nextDueIn, 1.0));
        setState(run->waitingText.isEmpty() ? State::idle() : State::changesWaiting(run->waitingText));
    });
}

QString VoiceHistorySyncClient::waitingChangesText(
    const QList<VoiceHistoryOutbox>& outbox, const QSet<QString>& conflicted)
{
    const VoiceHistorySyncError tooLargeError = VoiceHistorySyncError::payloadTooLarge();
    const QString tooLargeTexts[] = { tooLargeError.message(), tooLargeError.errorDescription() };
    qint64 tooLarge = 0;
    qint64 inConflict = 0;
    qint64 notAccepted = 0;
    for (const VoiceHistoryOutbox& entry : outbox) {
        if (conflicted.contains(entry.clientID))
            ++inConflict;
        else if (entry.lastError && (*entry.lastError == tooLargeTexts[0] || *entry.lastError == tooLargeTexts[1]))
            ++tooLarge;
        else
            ++notAccepted;
    }
    QStringList parts;
    if (tooLarge > 0)
        parts.append(countText(tooLarge, L10n::key("1 change waiting: the service refused it as too large."),
            L10n::key("%ld changes waiting: the service refused them as too large.")));
    if (inConflict > 0)
        parts.append(countText(inConflict, L10n::key("1 change waiting: its record changed on another device."),
            L10n::key("%ld changes waiting: their records changed on another device.")));
    if (notAccepted > 0)
        parts.append(countText(notAccepted, L10n::key("1 change waiting: the service has not taken it yet."),
            L10n::key("%ld changes waiting: the service has not taken them yet.")));
    return parts.join(QLatin1Char(' '));
}

void VoiceHistorySyncClient::handle(const VoiceHistorySyncError& error, qint64 mostAttempts)
{
    using Kind = VoiceHistorySyncError::Kind;
    switch (error.kind) {
    case Kind::invalidRequest:
    case Kind::payloadTooLarge:
    case Kind::invalidResponse:
    case Kind::invalidAPIKey:
        setState(State::waiting(error.errorDescription()));
        return;
    case Kind::unauthorized:
    case Kind::forbidden:
        setState(State::unauthorized());
        return;
    default:
        scheduleRetry(error.retryAfter.value_or(backoffDelay(mostAttempts)));
    }
}

void VoiceHistorySyncClient::scheduleRetry(double seconds)
{
    scheduleRun(seconds);
    setState(State::waiting(L10n::format("Retrying history sync in %lds", qint64(seconds))));
}

void VoiceHistorySyncClient::scheduleRun(double seconds)
{
    scheduledRetry.cancel();
    scheduledRetry = scheduler.after(seconds, [this, weak = std::weak_ptr(life)] {
        if (weak.lock())
            queue.async([this] { runSync(); });
    });
}

// Grows with the failed pushes recorded on the outbox: 2 to the power of the most attempts, from
// 5 seconds up to 5 minutes.
double VoiceHistorySyncClient::backoffDelay(qint64 mostAttempts)
{
    return std::clamp(std::exp2(double(std::clamp<qint64>(mostAttempts, 0, 16))), 5.0, 300.0);
}

void VoiceHistorySyncClient::setState(State newState)
{
    state = std::move(newState);
    {
        const std::lock_guard lock(copiesMutex);
        stateCopy = state;
    }
    publishState();
}

void VoiceHistorySyncClient::publishState()
{
    MainQueue::async([observers = stateObservers, published = state] {
        for (const auto& observer : observers)
            observer(published);
    });
}
