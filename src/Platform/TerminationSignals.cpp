#include "Platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

constexpr int handledSignals[] = { SIGTERM, SIGINT, SIGHUP };

// The write end of the socket pair; a signal handler may only write a byte to it.
volatile std::sig_atomic_t writeFd = -1;

extern "C" void forwardSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full socket already holds a pending wake-up: a lost byte loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(writeFd, &byte, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
        return;
    writeFd = fds[0];
    notifier = std::make_unique<QSocketNotifier>(fds[1], QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });

    struct sigaction action {
    };
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals)
        ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (fds[0] < 0)
        return;
    for (const int signal : handledSignals)
        std::signal(signal, SIG_DFL);
    writeFd = -1;
    notifier.reset();
    ::close(fds[0]);
    ::close(fds[1]);
}

void TerminationSignals::drain()
{
    char bytes[16];
    bool received = false;
    while (::read(fds[1], bytes, sizeof bytes) > 0)
        received = true;
    if (received && onSignal)
        onSignal();
}
