#include "Platform/Linux/LinuxWorkspaceNotificationCenter.h"

#include "Platform/Log.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <X11/Xlib.h>

struct LinuxWorkspaceNotificationCenter::ActivationWatch {
    Display* display = nullptr;
    Atom activeWindow = 0;
    std::unique_ptr<QSocketNotifier> notifier;

    ~ActivationWatch()
    {
        notifier.reset();
        if (display)
            XCloseDisplay(display);
    }
};

LinuxWorkspaceNotificationCenter::LinuxWorkspaceNotificationCenter()
{
    // The X connection and its notifier belong to the event loop; let them go with it rather than
    // at static destruction, after the application object is gone.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { activation.reset(); });
}

LinuxWorkspaceNotificationCenter::~LinuxWorkspaceNotificationCenter() = default;

WorkspaceNotificationCenter::Token LinuxWorkspaceNotificationCenter::addActivationObserver(
    std::function<void(const Workspace::RunningApplication&)> observer)
{
    watchActivation();
    const Token token = nextToken++;
    activationObservers.emplace(token, std::move(observer));
    return token;
}

WorkspaceNotificationCenter::Token LinuxWorkspaceNotificationCenter::addWillSleepObserver(
    std::function<void()> observer)
{
    watchSleep();
    const Token token = nextToken++;
    sleepObservers.emplace(token, std::move(observer));
    return token;
}

void LinuxWorkspaceNotificationCenter::removeObserver(Token token)
{
    activationObservers.erase(token);
    sleepObservers.erase(token);
}

void LinuxWorkspaceNotificationCenter::watchActivation()
{
    if (activation || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto watch = std::make_unique<ActivationWatch>();
    watch->display = XOpenDisplay(nullptr);
    if (!watch->display)
        return;
    watch->activeWindow = XInternAtom(watch->display, "_NET_ACTIVE_WINDOW", False);
    XSelectInput(watch->display, DefaultRootWindow(watch->display), PropertyChangeMask);
    XFlush(watch->display);
    watch->notifier = std::make_unique<QSocketNotifier>(ConnectionNumber(watch->display), QSocketNotifier::Read);
    connect(watch->notifier.get(), &QSocketNotifier::activated, this, [this] { activeWindowChanged(); });
    activation = std::move(watch);
}

void LinuxWorkspaceNotificationCenter::activeWindowChanged()
{
    bool changed = false;
    while (activation && XPending(activation->display) > 0) {
        XEvent event;
        XNextEvent(activation->display, &event);
        if (event.type == PropertyNotify && event.xproperty.atom == activation->activeWindow)
            changed = true;
    }
    if (!changed)
        return;
    const auto application = Workspace::shared().frontmostApplication();
    if (!application)
        return;
    // Observers may remove themselves while they are told.
    const auto observers = activationObservers;
    for (const auto& [token, observer] : observers)
        observer(*application);
}

void LinuxWorkspaceNotificationCenter::watchSleep()
{
    if (sleepWatched)
        return;
    sleepWatched = QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    if (!sleepWatched)
        Log::error(QStringLiteral("Workspace"), QStringLiteral("System sleep cannot be observed: no system bus"));
}

void LinuxWorkspaceNotificationCenter::prepareForSleep(bool start)
{
    // The same signal says false after waking up; nothing is done then.
    if (!start)
        return;
    const auto observers = sleepObservers;
    for (const auto& [token, observer] : observers)
        observer();
}
