#pragma once

#include "Infrastructure/Networking/ServiceError.h"
#include "Platform/Result.h"
#include "Platform/Scheduler.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

// Every call to an outside service goes through here, under one policy: nothing cached, no
// cookies or credentials kept, redirects never followed (the redirect response itself is the
// answer), and time-outs both between received data and for the whole exchange.
// The object lives on the main thread, where the exchanges run and report; send and cancel may be
// called from any thread.
class ServiceHTTP final : public QObject {
public:
    struct Timeouts {
        // The longest wait between data sent or received, in seconds.
        double request = 15;
        // The longest whole exchange, in seconds.
        double resource = 30;
    };

    using Header = std::pair<QByteArray, QByteArray>;

    struct Request {
        QUrl url;
        QByteArray method = "GET";
        QList<Header> headers;
        // Sent as given (a multipart form is built by its caller together with its Content-Type).
        QByteArray body;
        // Replaces the session's request time-out for this request; the session's resource
        // time-out still bounds the whole exchange.
        std::optional<double> timeout;
        // The most body bytes accepted; a longer answer, or one whose Content-Length announces
        // more, fails as an invalid response without reading further.
        qint64 maximumResponseBytes = 16LL * 1024 * 1024;
    };

    struct Response {
        int statusCode = 0;
        QList<Header> headers;
        // Empty when the body went to Handlers::onData as it arrived.
        QByteArray body;

        // The first header of that name, compared without case.
        std::optional<QByteArray> header(const QByteArray& name) const;
        bool isSuccess() const { return statusCode >= 200 && statusCode <= 299; }
    };

    struct Handlers {
        // The status and headers, once, before any body bytes.
        std::function<void(const Response& head)> onResponse;
        // When set, the body comes here piece by piece as it is received.
        std::function<void(const QByteArray& bytes)> onData;
        // Once, unless cancelled: the response whatever its status (a redirect included), or
        // transport, timeout, or invalidResponse when the body passed its limit.
        std::function<void(const Result<Response, ServiceError>& result)> onComplete;
    };

    // A running exchange.
    class Task : public std::enable_shared_from_this<Task> {
    public:
        ~Task();
        // Stops the exchange; nothing is reported once the exchange has seen the cancel on its
        // own thread (a handler already running there finishes). From another thread, the
        // ServiceHTTP must outlive the call.
        void cancel();

    private:
        friend class ServiceHTTP;
        struct Exchange;
        explicit Task(ServiceHTTP* owner);

        QPointer<ServiceHTTP> owner;
        std::atomic<bool> cancelled{false};
        // Touched only on the owner's thread.
        std::unique_ptr<Exchange> exchange;
    };

    // A set of time-outs over the shared connections and policy. Cheap to copy.
    class Session {
    public:
        std::shared_ptr<Task> send(Request request, Handlers handlers) const;
        const Timeouts& timeouts() const { return sessionTimeouts; }

    private:
        friend class ServiceHTTP;
        Session(ServiceHTTP* http, Timeouts timeouts) : http(http), sessionTimeouts(timeouts) {}
        ServiceHTTP* http;
        Timeouts sessionTimeouts;
    };

    // The process's instance, made on first use on the main thread's side; it lives until the
    // process ends.
    static ServiceHTTP& shared();

    // Time-outs are measured by scheduler (tests hand in a manual one).
    explicit ServiceHTTP(Scheduler& scheduler, QObject* parent = nullptr);
    ~ServiceHTTP() override;

    // The session of speech services, the language-model client and the history sync:
    // 15 seconds between data, 30 seconds for the whole exchange.
    const Session& session() const { return sharedSession; }
    // A session with a feature's own time-outs, under the same policy.
    Session makeSession(Timeouts timeouts) { return Session(this, timeouts); }

private:
    void start(const std::shared_ptr<Task>& task, Request request, Handlers handlers, Timeouts timeouts);
    void touch(Task* task);
    void finish(Task* task, std::optional<Result<Response, ServiceError>> result);
    void abandon(Task* task);
    bool isRunning(const Task* task) const;

    Scheduler& scheduler;
    QNetworkAccessManager* network;
    Session sharedSession;
    std::vector<std::shared_ptr<Task>> running;
};
