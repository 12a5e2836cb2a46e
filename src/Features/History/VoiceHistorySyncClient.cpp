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

// The outbox entries due now, oldest first (queued order among equal times), at most a batch.
QList<VoiceHistoryOutbox> dueBatch(const QList<VoiceHistoryOutbox>& outbox)
{
    const QDateTime now = Clock::now();
    QList<VoiceHistoryOutbox> due;
    for (const VoiceHistoryOutbox& entry : outbox)
        if (!entry.nextRetryAt || *entry.nextRetryAt <= now)
            due.append(entry);
    std::stable_sort(due.begin(), due.end(),
        [](const VoiceHistoryOutbox& a, const VoiceHistoryOutbox& b) { return a.createdAt < b.createdAt; });
    if (due.size() > VoiceHistorySyncClient::batchLimit)
        due.resize(VoiceHistorySyncClient::batchLimit);
    return due;
}

} // namespace

// One run's progress through its exchanges.
struct VoiceHistorySyncClient::Run {
    VoiceHistorySyncConfiguration configuration;
    QList<VoiceHistoryOutbox> batch;
    int pages = 0;
    bool cursorWasReset = false;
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
        const VoiceHistorySyncConfiguration configuration = configurationStore.configuration();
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
        scheduledRetry.cancel();
        scheduledRetry = WorkItem();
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

VoiceHistorySyncConfiguration VoiceHistorySyncClient::storedConfiguration() const
{
    return configurationStore.configuration();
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
    State current = State::disabled();
    queue.sync([&] { current = state; });
    return current;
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
    });
}

void VoiceHistorySyncClient::scheduleIfNeeded()
{
    if (isRunning || state != State::idle())
        return;
    const VoiceHistorySyncConfiguration configuration = configurationStore.configuration();
    if (configuration.enabled && !configuration.apiKey.trimmed().isEmpty())
        runSync();
}

void VoiceHistorySyncClient::runSync()
{
    if (isRunning)
        return;
    const VoiceHistorySyncConfiguration configuration = configurationStore.configuration().trimmed();
    if (!configuration.enabled) {
        setState(State::disabled());
        return;
    }
    if (configuration.apiKey.isEmpty()) {
        setState(State::needsConfiguration());
        return;
    }
    isRunning = true;
    setState(State::syncing());
    auto run = std::make_shared<Run>();
    run->configuration = configuration;
    run->client = life;
    pushThenPull(run);
}

void VoiceHistorySyncClient::pushThenPull(const std::shared_ptr<Run>& run)
{
    run->batch = dueBatch(store.snapshot().outbox);
    if (run->batch.isEmpty())
        pull(run);
    else
        push(run);
}

void VoiceHistorySyncClient::push(const std::shared_ptr<Run>& run)
{
    const auto url = Protocol::requestURL(run->configuration.endpoint, Protocol::pushPath);
    if (!url) {
        finish(run, VoiceHistorySyncError::invalidEndpoint());
        return;
    }
    const auto request
        = Protocol::pushRequest(*url, run->configuration.apiKey, Protocol::PushRequest::from(run->batch));
    ServiceHTTP::Handlers handlers;
    handlers.onComplete = [this, run](const Result<ServiceHTTP::Response, ServiceError>& outcome) {
        if (run->client.expired())
            return;
        auto body = Protocol::classify(outcome);
        std::optional<Protocol::PushResponse> response;
        if (body.ok())
            response = Protocol::PushResponse::fromJson(body.value());
        if (!response) {
            const VoiceHistorySyncError error = body.ok() ? VoiceHistorySyncError::invalidResponse() : body.error();
            store.markBatchAttempted(run->batch, error.errorDescription(), error.retryAfter);
            finish(run, error);
            return;
        }
        Log::info(logComponent,
            QStringLiteral("push batch=%1 results=%2").arg(run->batch.size()).arg(describe(response->results)));
        store.applyPush(response->results, run->batch);
        pull(run);
    };
    session.send(request, std::move(handlers));
}

void VoiceHistorySyncClient::pull(const std::shared_ptr<Run>& run)
{
    const auto url = Protocol::requestURL(run->configuration.endpoint, Protocol::pullPath);
    if (!url) {
        finish(run, VoiceHistorySyncError::invalidEndpoint());
        return;
    }
    const VoiceHistoryStoreSnapshot snapshot = store.snapshot();
    const qint64 cursor = snapshot.pullCursor;
    ServiceHTTP::Handlers handlers;
    handlers.onComplete = [this, run, cursor](const Result<ServiceHTTP::Response, ServiceError>& outcome) {
        if (run->client.expired())
            return;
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
        const auto page = Protocol::PullResponse::fromJson(body.value());
        if (!page) {
            finish(run, VoiceHistorySyncError::invalidResponse());
            return;
        }
        ++run->pages;
        store.applyPullPage(page->items, page->cursor, page->highWatermark, page->hasMore);
        Log::info(logComponent,
            QStringLiteral("pull items=%1 cursor=%2 has_more=%3")
                .arg(page->items.size())
                .arg(page->cursor)
                .arg(page->hasMore ? QStringLiteral("true") : QStringLiteral("false")));
        if (!page->hasMore) {
            finish(run, std::nullopt);
        } else if (page->cursor <= cursor || run->pages >= maximumPullPages) {
            // Another page would bring nothing new, or the service never stops offering more.
            Log::error(logComponent,
                QStringLiteral("pull stopped after %1 pages at cursor %2").arg(run->pages).arg(page->cursor));
            finish(run, VoiceHistorySyncError::invalidResponse());
        } else {
            pull(run);
        }
    };
    session.send(Protocol::pullRequest(*url, run->configuration.apiKey, cursor, snapshot.pullHighWatermark),
        std::move(handlers));
}

void VoiceHistorySyncClient::finish(const std::shared_ptr<Run>& run, std::optional<VoiceHistorySyncError> error)
{
    if (run->client.expired())
        return;
    queue.async([this, error] {
        isRunning = false;
        if (error)
            handle(*error);
        else
            setState(State::idle());
    });
}

void VoiceHistorySyncClient::handle(const VoiceHistorySyncError& error)
{
    using Kind = VoiceHistorySyncError::Kind;
    switch (error.kind) {
    case Kind::invalidRequest:
    case Kind::payloadTooLarge:
    case Kind::invalidResponse:
        setState(State::waiting(error.errorDescription()));
        return;
    case Kind::unauthorized:
    case Kind::forbidden:
        setState(State::unauthorized());
        return;
    default:
        scheduleRetry(error.retryAfter.value_or(backoffDelay()));
    }
}

void VoiceHistorySyncClient::scheduleRetry(double seconds)
{
    setState(State::waiting(L10n::format("Retrying history sync in %lds", qint64(seconds))));
    scheduledRetry.cancel();
    scheduledRetry = scheduler.after(seconds, [this, weak = std::weak_ptr(life)] {
        if (weak.lock())
            queue.async([this] { runSync(); });
    });
}

// Grows with the failed pushes recorded on the outbox: 2 to the power of the most attempts, from
// 5 seconds up to 5 minutes.
double VoiceHistorySyncClient::backoffDelay() const
{
    qint64 attempts = 0;
    for (const VoiceHistoryOutbox& entry : store.snapshot().outbox)
        attempts = std::max(attempts, entry.attemptCount);
    return std::clamp(std::exp2(double(std::min<qint64>(attempts, 16))), 5.0, 300.0);
}

void VoiceHistorySyncClient::setState(State newState)
{
    state = std::move(newState);
    publishState();
}

void VoiceHistorySyncClient::publishState()
{
    MainQueue::async([observers = stateObservers, published = state] {
        for (const auto& observer : observers)
            observer(published);
    });
}
