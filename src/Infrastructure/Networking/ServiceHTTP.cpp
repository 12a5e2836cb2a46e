#include "Infrastructure/Networking/ServiceHTTP.h"

#include "Platform/MainQueue.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace {

// Qt reports HTTP error statuses as reply errors; those replies are still complete answers.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError || error == QNetworkReply::ProtocolInvalidOperationError
        || (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
        || (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError);
}

QNetworkRequest networkRequest(const ServiceHTTP::Request& request)
{
    QNetworkRequest result(request.url);
    result.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    result.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    result.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    result.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    result.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    for (const auto& [name, value] : request.headers)
        result.setRawHeader(name, value);
    return result;
}

} // namespace

struct ServiceHTTP::Task::Exchange {
    std::weak_ptr<Task> self;
    QPointer<QNetworkReply> reply;
    Handlers handlers;
    double idleTimeout = 0;
    WorkItem idleTimer;
    WorkItem resourceTimer;
    qint64 maximumBytes = 0;
    qint64 received = 0;
    bool headDelivered = false;
    QByteArray body;
};

ServiceHTTP::Task::Task(ServiceHTTP* owner) : owner(owner) {}

ServiceHTTP::Task::~Task() = default;

void ServiceHTTP::Task::cancel()
{
    if (cancelled.exchange(true) || !owner)
        return;
    if (MainQueue::isMainThread()) {
        owner->abandon(this);
        return;
    }
    MainQueue::async([owner = owner, weak = weak_from_this()] {
        if (auto task = weak.lock(); task && owner)
            owner->abandon(task.get());
    });
}

std::optional<QByteArray> ServiceHTTP::Response::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

std::shared_ptr<ServiceHTTP::Task> ServiceHTTP::Session::send(Request request, Handlers handlers) const
{
    std::shared_ptr<Task> task(new Task(http));
    if (MainQueue::isMainThread()) {
        http->start(task, std::move(request), std::move(handlers), sessionTimeouts);
    } else {
        // The request and the handlers belong to the main thread from here on: through the main
        // queue they also end there, never on this thread after the main thread took them.
        MainQueue::async([http = QPointer<ServiceHTTP>(http), task, request = std::move(request),
                             handlers = std::move(handlers), timeouts = sessionTimeouts]() mutable {
            if (http)
                http->start(task, std::move(request), std::move(handlers), timeouts);
        });
    }
    return task;
}

ServiceHTTP& ServiceHTTP::shared()
{
    static ServiceHTTP* instance = [] {
        auto* http = new ServiceHTTP(MainScheduler::shared());
        if (auto* app = QCoreApplication::instance())
            http->moveToThread(app->thread());
        return http;
    }();
    return *instance;
}

ServiceHTTP::ServiceHTTP(Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler(scheduler), network(new QNetworkAccessManager(this)), sharedSession(this, Timeouts{})
{
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ServiceHTTP::~ServiceHTTP()
{
    for (const auto& task : std::vector<std::shared_ptr<Task>>(running)) {
        task->cancelled = true;
        abandon(task.get());
    }
}

void ServiceHTTP::start(const std::shared_ptr<Task>& task, Request request, Handlers handlers, Timeouts timeouts)
{
    if (task->cancelled)
        return;
    auto exchange = std::make_unique<Task::Exchange>();
    exchange->self = task;
    exchange->handlers = std::move(handlers);
    exchange->idleTimeout = request.timeout.value_or(timeouts.request);
    exchange->maximumBytes = request.maximumResponseBytes;
    const QNetworkRequest networkRequest = ::networkRequest(request);
    QNetworkReply* reply = request.body.isNull()
        ? network->sendCustomRequest(networkRequest, request.method)
        : network->sendCustomRequest(networkRequest, request.method, request.body);
    exchange->reply = reply;
    task->exchange = std::move(exchange);
    running.push_back(task);

    const std::weak_ptr<Task> weak = task;
    task->exchange->resourceTimer = scheduler.after(timeouts.resource, [this, weak] {
        if (auto task = weak.lock())
            finish(task.get(), ServiceError::timeout());
    });
    touch(task.get());

    // Each step holds the task while it runs: a handler may cancel it and drop the last handle.
    // Returns whether the exchange still runs.
    auto deliverHead = [this](Task* task) {
        Task::Exchange& exchange = *task->exchange;
        const QVariant status = exchange.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (exchange.headDelivered || !status.isValid())
            return true;
        exchange.headDelivered = true;
        // A body announced as longer than accepted is refused before any of it is read.
        bool hasLength = false;
        const qint64 announced = exchange.reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&hasLength);
        if (hasLength && announced > exchange.maximumBytes) {
            finish(task, ServiceError::invalidResponse());
            return false;
        }
        if (auto onResponse = exchange.handlers.onResponse; onResponse && !task->cancelled)
            onResponse(Response{status.toInt(), exchange.reply->rawHeaderPairs(), {}});
        return isRunning(task);
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [weak, deliverHead] {
        if (auto task = weak.lock())
            deliverHead(task.get());
    });
    connect(reply, &QNetworkReply::uploadProgress, this, [this, weak] {
        if (auto task = weak.lock())
            touch(task.get());
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, weak, deliverHead] {
        const auto task = weak.lock();
        if (!task || !deliverHead(task.get()))
            return;
        Task::Exchange& exchange = *task->exchange;
        const QByteArray bytes = exchange.reply->readAll();
        exchange.received += bytes.size();
        if (exchange.received > exchange.maximumBytes) {
            finish(task.get(), ServiceError::invalidResponse());
            return;
        }
        touch(task.get());
        if (!exchange.handlers.onData)
            exchange.body.append(bytes);
        else if (auto onData = exchange.handlers.onData; !task->cancelled)
            onData(bytes);
    });
    connect(reply, &QNetworkReply::finished, this, [this, weak, deliverHead] {
        const auto task = weak.lock();
        if (!task)
            return;
        QNetworkReply* reply = task->exchange->reply;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid() || !isStatusError(reply->error())) {
            finish(task.get(), ServiceError::transport());
            return;
        }
        if (!deliverHead(task.get()))
            return;
        Task::Exchange& exchange = *task->exchange;
        finish(task.get(), Response{status.toInt(), reply->rawHeaderPairs(), std::move(exchange.body)});
    });
}

void ServiceHTTP::touch(Task* task)
{
    Task::Exchange& exchange = *task->exchange;
    exchange.idleTimer.cancel();
    exchange.idleTimer = scheduler.after(exchange.idleTimeout, [this, weak = exchange.self] {
        if (auto task = weak.lock())
            finish(task.get(), ServiceError::timeout());
    });
}

bool ServiceHTTP::isRunning(const Task* task) const
{
    return std::any_of(running.begin(), running.end(), [task](const auto& r) { return r.get() == task; });
}

void ServiceHTTP::finish(Task* task, std::optional<Result<Response, ServiceError>> result)
{
    auto it = std::find_if(running.begin(), running.end(), [task](const auto& r) { return r.get() == task; });
    if (it == running.end())
        return;
    // Keeps the task alive through its completion handler even when the caller dropped its handle.
    const std::shared_ptr<Task> keep = *it;
    running.erase(it);
    Task::Exchange& exchange = *task->exchange;
    exchange.idleTimer.cancel();
    exchange.resourceTimer.cancel();
    if (QNetworkReply* reply = exchange.reply) {
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    Handlers handlers = std::move(exchange.handlers);
    exchange.body.clear();
    if (result && !task->cancelled && handlers.onComplete)
        handlers.onComplete(*result);
}

void ServiceHTTP::abandon(Task* task)
{
    finish(task, std::nullopt);
}
