#include "Platform/Linux/AtspiAccessibility.h"

#include "Platform/Linux/AccessibilityBusStatus.h"
#include "Platform/Linux/AtspiBusClient.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using ObjectRef = AtspiBusClient::ObjectRef;

class AtspiElement final : public Accessibility::Element {
public:
    AtspiElement(qint64 pid, ObjectRef object)
        : pid(pid)
        , object(std::move(object))
    {
    }

    bool isSameAs(const Element& other) const override
    {
        const auto* element = dynamic_cast<const AtspiElement*>(&other);
        return element && element->object == object && !object.isNull();
    }

    const qint64 pid;
    const ObjectRef object;
};

class WindowElement final : public Accessibility::Element {
public:
    explicit WindowElement(unsigned long window)
        : window(window)
    {
    }
    bool isSameAs(const Element& other) const override
    {
        const auto* element = dynamic_cast<const WindowElement*>(&other);
        return element && element->window == window;
    }
    const unsigned long window;
};

const AtspiElement* atspiElement(const Accessibility::Element& element)
{
    return dynamic_cast<const AtspiElement*>(&element);
}

// Screen coordinates are the X root window's; ours start at the primary screen's corner.
QRectF fromRoot(const QRect& rect)
{
    QPointF origin;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        origin = primary->geometry().topLeft();
    return QRectF(rect.x() - origin.x(), rect.y() - origin.y(), rect.width(), rect.height());
}

} // namespace

// The thread that asks the other applications, with its connection to the accessibility bus. Jobs
// run in order; the connection belongs to this thread alone.
struct AtspiAccessibility::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    bool finished = false;
    // Questions handed over and not answered yet; more than none when a question is asked means an
    // earlier one overran its deadline.
    std::atomic<int> busy { 0 };
    std::thread thread;

    // Used on the worker thread only.
    std::unique_ptr<AtspiBusClient> client;
    QString connectionName;
    int connections = 0;

    static std::shared_ptr<Worker> start()
    {
        auto worker = std::make_shared<Worker>();
        worker->thread = std::thread([worker] { worker->run(); });
        return worker;
    }

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // Ends the thread; one stuck in a call that has no deadline (connecting to a bus that never
    // answers) is left to finish on its own.
    void stop()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        std::unique_lock lock(mutex);
        if (ended.wait_for(lock, std::chrono::milliseconds(500), [this] { return finished; })) {
            lock.unlock();
            thread.join();
        } else {
            lock.unlock();
            thread.detach();
        }
    }

    void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping)
                    break;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            job();
        }
        disconnect();
        {
            const std::lock_guard lock(mutex);
            finished = true;
        }
        ended.notify_all();
    }

    void disconnect()
    {
        client.reset();
        if (!connectionName.isEmpty())
            QDBusConnection::disconnectFromBus(connectionName);
        connectionName.clear();
    }

    // The client of the accessibility bus, connecting first when needed: null when the session has
    // no accessibility bus, no value when its launcher did not answer in time.
    std::optional<AtspiBusClient*> connection(const QDeadlineTimer& deadline)
    {
        if (client && client->isConnected())
            return client.get();
        disconnect();
        const auto address = AtspiBusClient::busAddress(deadline);
        if (!address)
            return std::nullopt;
        if (address->isEmpty())
            return nullptr;
        connectionName = QStringLiteral("tolvane-accessibility-%1-%2")
                             .arg(quintptr(this), 0, 16)
                             .arg(++connections);
        QDBusConnection bus = AtspiBusClient::connect(*address, connectionName);
        if (!bus.isConnected()) {
            disconnect();
            return nullptr;
        }
        client = std::make_unique<AtspiBusClient>(bus);
        return client.get();
    }
};

AtspiAccessibility::AtspiAccessibility() = default;

AtspiAccessibility::~AtspiAccessibility()
{
    release();
}

void AtspiAccessibility::release()
{
    prepared = false;
    status.reset();
    if (worker) {
        worker->stop();
        worker.reset();
    }
}

void AtspiAccessibility::startWorker()
{
    if (worker)
        return;
    worker = Worker::start();
    if (QCoreApplication* application = QCoreApplication::instance(); application && !releaseConnected) {
        releaseConnected = true;
        QObject::connect(application, &QCoreApplication::aboutToQuit, &lifetime, [this] { release(); });
        QObject::connect(application, &QObject::destroyed, &lifetime, [this] { release(); });
    }
}

void AtspiAccessibility::prepare()
{
    if (prepared)
        return;
    prepared = true;
    startWorker();
    // Connecting and learning the applications' processes costs more than a question may wait; it
    // is done ahead, unwaited for, so that the first question finds it done.
    Worker* const self = worker.get();
    worker->post([self] {
        const QDeadlineTimer deadline(preparationTimeoutMs);
        const auto client = self->connection(deadline);
        if (!client || !*client)
            return;
        if (const auto applications = (*client)->applications(deadline)) {
            for (const auto& application : *applications)
                (*client)->processOf(application.busName, deadline);
        }
    });
}

template <typename T, typename Question> std::optional<T> AtspiAccessibility::ask(qint64 pid, Question question)
{
    if (const auto pause = paused.constFind(pid); pause != paused.constEnd() && !pause->hasExpired())
        return std::nullopt;
    startWorker();

    struct Reply {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        std::optional<T> answer;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(questionTimeoutMs);
    const QDeadlineTimer deadline(questionTimeoutMs, Qt::PreciseTimer);
    auto reply = std::make_shared<Reply>();
    std::optional<T> answer;
    // A worker still busy with an earlier question that overran its deadline would not get to this
    // one in time either.
    if (worker->busy.load() == 0) {
        ++worker->busy;
        Worker* const self = worker.get();
        worker->post([self, reply, deadline, question]() mutable {
            std::optional<T> result;
            if (const auto client = self->connection(deadline); !client)
                result = std::nullopt;
            else if (!*client)
                result = question(nullptr, deadline);
            else
                result = question(*client, deadline);
            --self->busy;
            {
                const std::lock_guard lock(reply->mutex);
                reply->answer = std::move(result);
                reply->done = true;
            }
            reply->answered.notify_one();
        });
        std::unique_lock lock(reply->mutex);
        reply->answered.wait_until(lock, until, [&] { return reply->done; });
        answer = reply->answer;
        if (!answer)
            ++unanswered;
    }
    if (!answer) {
        for (auto it = paused.begin(); it != paused.end();)
            it = it->hasExpired() ? paused.erase(it) : std::next(it);
        paused.insert(pid, QDeadlineTimer(unansweredPauseMs));
    }
    return answer;
}

bool AtspiAccessibility::isTrusted()
{
    if (!status) {
        status = std::make_unique<AccessibilityBusStatus>();
        status->onChanged = [this] {
            prepared = false;
            for (const auto& observer : trustObservers)
                observer();
        };
    }
    const bool enabled = status->isEnabled();
    if (enabled)
        prepare();
    return enabled;
}

bool AtspiAccessibility::observeTrust(std::function<void()> onChange)
{
    trustObservers.push_back(std::move(onChange));
    isTrusted();
    return true;
}

Accessibility::ElementRef AtspiAccessibility::focusedElement(qint64 pid)
{
    return askFocusedElement(pid).value_or(nullptr);
}

std::optional<Accessibility::ElementRef> AtspiAccessibility::askFocusedElement(qint64 pid)
{
    using Found = std::optional<ObjectRef>;
    const auto found = ask<Found>(pid, [pid](AtspiBusClient* client, const QDeadlineTimer& deadline) {
        return client ? client->focusedObject(pid, deadline) : std::optional<Found>(Found());
    });
    if (!found)
        return std::nullopt;
    if (*found)
        return std::make_shared<AtspiElement>(pid, **found);
    return focusedClientWindow(pid);
}

// GTK 3 marks neither its window active nor its control focused while another program grabs the
// keyboard, as Tolvane's own shortcuts do while held: the selection is then looked for in the
// application's windows.
Accessibility::ElementRef AtspiAccessibility::selectionElement(qint64 pid)
{
    using Found = std::optional<ObjectRef>;
    const auto found = ask<Found>(pid, [pid](AtspiBusClient* client, const QDeadlineTimer& deadline) {
        return client ? client->selectionObject(pid, deadline) : std::optional<Found>(Found());
    });
    if (!found)
        return nullptr;
    if (*found)
        return std::make_shared<AtspiElement>(pid, **found);
    return focusedClientWindow(pid);
}

bool AtspiAccessibility::isFocusedElement(qint64 pid, const Element& element)
{
    // One question to the element's own application, where searching for the focus walks the
    // bus's applications and the windows of the right one; the text injector checks the focus
    // several times per paste. Toolkits mark only the keyboard focus of the active window as
    // focused, so a focused element is the one the search would find. Anything else is decided by
    // the search.
    if (const AtspiElement* atspi = atspiElement(element)) {
        const auto states = ask<quint64>(atspi->pid, [object = atspi->object](AtspiBusClient* client,
                                                         const QDeadlineTimer& deadline) {
            return client ? client->states(object, deadline) : std::nullopt;
        });
        if (!states)
            return false;
        const auto has = [&](AtspiBusClient::State state) { return (*states >> state) & 1; };
        if (has(AtspiBusClient::focused) && !has(AtspiBusClient::defunct))
            return true;
    }
    return Accessibility::isFocusedElement(pid, element);
}

Accessibility::ElementRef AtspiAccessibility::focusedWindow(qint64 pid)
{
    using Found = std::optional<ObjectRef>;
    const auto found = ask<Found>(pid, [pid](AtspiBusClient* client, const QDeadlineTimer& deadline) {
        return client ? client->activeWindow(pid, deadline) : std::optional<Found>(Found());
    });
    if (!found)
        return nullptr;
    if (*found)
        return std::make_shared<AtspiElement>(pid, **found);
    return focusedClientWindow(pid);
}

Accessibility::ElementRef AtspiAccessibility::focusedClientWindow(qint64 pid)
{
    const unsigned long focus = x11.inputFocus();
    const auto client = x11.clientOf(focus);
    if (!client || client->pid != pid)
        return nullptr;
    return std::make_shared<WindowElement>(focus);
}

std::optional<bool> AtspiAccessibility::isSecureTextField(const Element& element)
{
    const AtspiElement* atspi = atspiElement(element);
    if (!atspi)
        return dynamic_cast<const WindowElement*>(&element) ? std::optional<bool>(false) : std::nullopt;
    const auto role = ask<quint32>(atspi->pid, [object = atspi->object](AtspiBusClient* client,
                                                   const QDeadlineTimer& deadline) {
        return client ? client->role(object, deadline) : std::nullopt;
    });
    if (!role)
        return std::nullopt;
    return *role == AtspiBusClient::passwordTextRole;
}

std::optional<QString> AtspiAccessibility::selectedText(const Element& element)
{
    const AtspiElement* atspi = atspiElement(element);
    if (!atspi)
        return std::nullopt;
    const auto text = ask<std::optional<QString>>(atspi->pid,
        [object = atspi->object](AtspiBusClient* client, const QDeadlineTimer& deadline) {
            return client ? client->selectedText(object, deadline) : std::nullopt;
        });
    return text ? *text : std::nullopt;
}

std::optional<QRectF> AtspiAccessibility::selectedTextBounds(const Element& element)
{
    const AtspiElement* atspi = atspiElement(element);
    if (!atspi)
        return std::nullopt;
    const auto bounds = ask<std::optional<QRect>>(atspi->pid,
        [object = atspi->object](AtspiBusClient* client, const QDeadlineTimer& deadline) {
            return client ? client->selectionBounds(object, deadline) : std::nullopt;
        });
    if (!bounds || !*bounds)
        return std::nullopt;
    return fromRoot(**bounds);
}
