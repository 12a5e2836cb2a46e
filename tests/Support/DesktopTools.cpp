#include "Support/DesktopTools.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QUuid>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace DesktopTools {

std::optional<QString> run(const QString& program, const QStringList& arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

bool activateWindowOf(qint64 pid)
{
    const auto windows = run("xdotool", { "search", "--onlyvisible", "--pid", QString::number(pid) });
    if (!windows || windows->trimmed().isEmpty())
        return false;
    return run("xdotool", { "windowactivate", "--sync", windows->trimmed().split('\n').last() }).has_value();
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs, int pollMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, pollMs);
        QThread::msleep(pollMs);
    }
    return true;
}

QString tolvaneBinary()
{
    return QStringLiteral(TOLVANE_BINARY_DIR "/tolvane");
}

QString helperBinary(const QString& name)
{
    return QStringLiteral(TOLVANE_BINARY_DIR "/tests/") + name;
}

void sendKeys(const QStringList& keys)
{
    QProcess sender;
    sender.start(helperBinary("xtest_keys"), keys);
    ASSERT_TRUE(sender.waitForStarted());
    ASSERT_TRUE(waitUntil([&] { return sender.state() == QProcess::NotRunning; }));
    ASSERT_EQ(sender.exitCode(), 0) << sender.readAllStandardError().toStdString();
}

QStringList visibleTolvaneWindows()
{
    const auto windows = run("xdotool", {"search", "--onlyvisible", "--class", "^tolvane$"});
    return windows ? windows->split('\n', Qt::SkipEmptyParts) : QStringList();
}

std::optional<QString> trayIconWindow()
{
    const auto windows = run("xdotool", {"search", "--class", "^tolvane$"});
    if (!windows)
        return std::nullopt;
    for (const QString& id : windows->split('\n', Qt::SkipEmptyParts)) {
        const auto geometry = run("xdotool", {"getwindowgeometry", "--shell", id});
        if (geometry && geometry->contains("WIDTH=22") && geometry->contains("Y=1"))
            return id;
    }
    return std::nullopt;
}

} // namespace DesktopTools

namespace {

// Notes when the X server's notice of a change to one property of one window arrives.
class PropertyChangeSeen final : public QAbstractNativeEventFilter {
public:
    explicit PropertyChangeSeen(quint32 window)
        : window(window)
    {
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) == XCB_PROPERTY_NOTIFY
            && reinterpret_cast<const xcb_property_notify_event_t*>(event)->window == window)
            seen = true;
        return false;
    }

    const quint32 window;
    bool seen = false;
};

} // namespace

void DesktopTools::catchUpWithServerTime()
{
    // Any event stamped by the server brings Qt's time up to it: a change to a property of a window
    // of this process is one that can be made at will.
    QWindow window;
    window.create();
    PropertyChangeSeen filter(quint32(window.winId()));
    QCoreApplication::instance()->installNativeEventFilter(&filter);
    window.setTitle(QUuid::createUuid().toString());
    const bool seen = waitUntil([&] { return filter.seen; }, 10000, 5);
    QCoreApplication::instance()->removeNativeEventFilter(&filter);
    // Qt takes the time from the event after the filter let it through; one more turn has handled it.
    waitUntil([] { return false; }, 20);
    if (!seen)
        ADD_FAILURE() << "the X server never told of the window's new title";
}
