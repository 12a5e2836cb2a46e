#include "Platform/Linux/SpawnProcessRunner.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace {

using Clock = std::chrono::steady_clock;

// One read per wake-up: small enough that pausing takes effect quickly, as large as a full pipe.
constexpr size_t readChunk = 65536;

// How often a group whose leader has ended is looked at, to reap the leader once the rest is gone.
constexpr auto groupCheckInterval = std::chrono::milliseconds(50);

void closeDescriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

void wake(int eventFd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(eventFd, &one, sizeof one);
}

void drain(int eventFd)
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(eventFd, &count, sizeof count);
}

// Every launched child's state, so that the children can be ended before this process exits: the
// runners may be gone by then, and the threads that would send their delayed kills die with it.
struct Launched {
    std::mutex lock;
    std::vector<std::weak_ptr<SpawnProcessRunner::Core>> cores;

    static Launched& shared()
    {
        static Launched launched;
        return launched;
    }

    void add(const std::shared_ptr<SpawnProcessRunner::Core>& core)
    {
        std::lock_guard guard(lock);
        std::erase_if(cores, [](const auto& weak) { return weak.expired(); });
        cores.push_back(core);
    }

    std::vector<std::shared_ptr<SpawnProcessRunner::Core>> live()
    {
        std::lock_guard guard(lock);
        std::vector<std::shared_ptr<SpawnProcessRunner::Core>> found;
        for (const auto& weak : cores)
            if (auto core = weak.lock())
                found.push_back(std::move(core));
        return found;
    }
};

// Whether a process other than the group's leader still runs in the group. Signalling the group
// cannot tell: the leader's zombie, kept unreaped so that the group id stays ours, is a member.
bool othersRunIn(pid_t group)
{
    DIR* processes = ::opendir("/proc");
    if (!processes)
        return true;
    bool found = false;
    while (const dirent* entry = ::readdir(processes)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == group)
            continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char line[512];
        const ssize_t count = ::read(fd, line, sizeof line - 1);
        ::close(fd);
        if (count <= 0)
            continue;
        line[count] = '\0';
        // "pid (command) state ppid pgrp …", where the command may hold anything, ")" included.
        const char* afterCommand = std::strrchr(line, ')');
        char state = 0;
        long ppid = 0;
        long pgrp = 0;
        if (afterCommand && std::sscanf(afterCommand + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group
            && state != 'Z' && state != 'X') {
            found = true;
            break;
        }
    }
    ::closedir(processes);
    return found;
}

int statusOf(const siginfo_t& info)
{
    // A signal's number stands for the status of a child it ended; the two are not told apart.
    return info.si_status;
}

} // namespace

struct SpawnProcessRunner::Core {
    ~Core()
    {
        for (int* fd : { &outputFd, &errorFd, &inputFd, &pidFd, &wakeFd, &abortFd })
            closeDescriptor(*fd);
    }

    // Held while a slot runs, and by the owner's destructor to detach the slots.
    std::mutex slotMutex;
    ProcessRunner* owner = nullptr;

    // The I/O thread alone touches these two after launch.
    int outputFd = -1;
    int errorFd = -1;

    std::mutex inputMutex;
    int inputFd = -1;
    int abortFd = -1;
    std::atomic<bool> inputAborted { false };

    int wakeFd = -1;
    std::atomic<bool> outputPaused { false };

    mutable std::mutex stateMutex;
    pid_t pid = -1;
    int pidFd = -1;
    bool groupTarget = false;
    double groupGrace = 2.0;
    bool exited = false;
    bool reaped = false;
    // While set, the child stays unreaped, so its group id cannot be given to another process.
    std::optional<Clock::time_point> killAt;
    Clock::time_point groupCheckedAt;

    static void run(const std::shared_ptr<Core>& core);

    template <typename Call>
    void deliver(Call&& call)
    {
        std::lock_guard guard(slotMutex);
        if (owner)
            call(*owner);
    }

    // Sends SIGKILL to the target; the caller holds stateMutex and the child is not reaped.
    void killTarget();
    // Whether the child has ended; does not reap it. The caller holds stateMutex.
    bool hasEnded();
    // Whether the ended child's group is empty but for the child: the caller holds stateMutex.
    bool groupIsDone();

    // Returns false at end of file or on a read error.
    bool readFrom(int fd, bool output);
    void checkTermination();
    void killIfDue();
    void reapIfDone();
};

bool SpawnProcessRunner::Core::readFrom(int fd, bool output)
{
    QByteArray chunk(qsizetype(readChunk), Qt::Uninitialized);
    ssize_t count;
    do
        count = ::read(fd, chunk.data(), readChunk);
    while (count < 0 && errno == EINTR);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return true;
    chunk.truncate(count > 0 ? count : 0);
    deliver([&](ProcessRunner& runner) {
        const auto& slot = output ? runner.onOutput : runner.onErrorOutput;
        if (slot)
            slot(chunk);
    });
    return count > 0;
}

void SpawnProcessRunner::Core::checkTermination()
{
    siginfo_t info {};
    {
        std::lock_guard guard(stateMutex);
        // WNOWAIT leaves the child a zombie: its process id, and with it the group id, stays taken.
        if (::waitid(idtype_t(P_PIDFD), id_t(pidFd), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
            return;
        exited = true;
        // What a tool left running in its group, say a background job of a crashed tool, would
        // otherwise run on with nobody to end it. After terminate() the group has had its SIGTERM.
        if (groupTarget && !killAt) {
            ::kill(-pid, SIGTERM);
            killAt = Clock::now() + std::chrono::milliseconds(qint64(groupGrace * 1000.0));
        }
    }
    const int status = statusOf(info);
    deliver([&](ProcessRunner& runner) {
        if (runner.onTerminated)
            runner.onTerminated(status);
    });
}

void SpawnProcessRunner::Core::killIfDue()
{
    std::lock_guard guard(stateMutex);
    if (!killAt || Clock::now() < *killAt)
        return;
    killAt.reset();
    if (!reaped)
        killTarget();
}

void SpawnProcessRunner::Core::killTarget()
{
    if (groupTarget) {
        // The unreaped leader keeps the group id ours; the check only skips a group already empty.
        if (::kill(-pid, 0) == 0 || errno != ESRCH)
            ::kill(-pid, SIGKILL);
    } else if (!exited) {
        ::kill(pid, SIGKILL);
    }
}

bool SpawnProcessRunner::Core::hasEnded()
{
    siginfo_t info {};
    return exited
        || (::waitid(idtype_t(P_PIDFD), id_t(pidFd), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0);
}

bool SpawnProcessRunner::Core::groupIsDone()
{
    if (!groupTarget)
        return true;
    const auto now = Clock::now();
    if (now - groupCheckedAt < groupCheckInterval)
        return false;
    groupCheckedAt = now;
    return !othersRunIn(pid);
}

void SpawnProcessRunner::Core::reapIfDone()
{
    std::lock_guard guard(stateMutex);
    if (!exited || reaped)
        return;
    // Nothing is left for the pending kill to end.
    if (killAt) {
        if (!groupIsDone())
            return;
        killAt.reset();
    }
    siginfo_t info {};
    ::waitid(idtype_t(P_PIDFD), id_t(pidFd), &info, WEXITED | WNOHANG);
    reaped = true;
}

void SpawnProcessRunner::Core::run(const std::shared_ptr<Core>& core)
{
    for (;;) {
        bool exited;
        std::optional<Clock::time_point> killAt;
        {
            std::lock_guard guard(core->stateMutex);
            exited = core->exited;
            killAt = core->killAt;
            if (core->reaped && !killAt && core->outputFd < 0 && core->errorFd < 0)
                return;
        }
        bool detached;
        {
            std::lock_guard guard(core->slotMutex);
            detached = core->owner == nullptr;
        }
        // Nobody reads what a released runner's child writes any more.
        if (detached) {
            closeDescriptor(core->outputFd);
            closeDescriptor(core->errorFd);
        }

        std::vector<pollfd> fds;
        fds.push_back({ core->wakeFd, POLLIN, 0 });
        const bool readOutput = core->outputFd >= 0 && !core->outputPaused.load();
        if (readOutput)
            fds.push_back({ core->outputFd, POLLIN, 0 });
        if (core->errorFd >= 0)
            fds.push_back({ core->errorFd, POLLIN, 0 });
        if (!exited)
            fds.push_back({ core->pidFd, POLLIN, 0 });

        int timeout = -1;
        if (killAt) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*killAt - Clock::now()).count();
            // The ended child's group is looked at until it is empty.
            if (exited)
                left = std::min<long long>(left, groupCheckInterval.count());
            timeout = int(std::max<long long>(0, left + 1));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR)
            return;

        for (const pollfd& entry : fds) {
            if (!entry.revents)
                continue;
            if (entry.fd == core->wakeFd) {
                drain(core->wakeFd);
            } else if (entry.fd == core->outputFd) {
                if (!core->readFrom(core->outputFd, true))
                    closeDescriptor(core->outputFd);
            } else if (entry.fd == core->errorFd) {
                if (!core->readFrom(core->errorFd, false))
                    closeDescriptor(core->errorFd);
            } else if (entry.fd == core->pidFd) {
                core->checkTermination();
            }
        }
        core->killIfDue();
        core->reapIfDone();
    }
}

SpawnProcessRunner::SpawnProcessRunner() : core(std::make_shared<Core>())
{
    core->owner = this;
    core->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    core->abortFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SpawnProcessRunner::~SpawnProcessRunner()
{
    abortInput();
    {
        std::lock_guard guard(core->slotMutex);
        core->owner = nullptr;
    }
    bool launched;
    {
        std::lock_guard guard(core->stateMutex);
        launched = core->pid > 0;
    }
    if (launched) {
        std::lock_guard guard(core->inputMutex);
        closeDescriptor(core->inputFd);
        wake(core->wakeFd);
    }
}

std::optional<ProcessError> SpawnProcessRunner::launch(const Launch& launch)
{
    if (core->wakeFd < 0 || core->abortFd < 0)
        return ProcessError { EMFILE, {} };
    {
        std::lock_guard guard(core->stateMutex);
        if (core->pid > 0)
            return ProcessError { EALREADY, launch.executable };
    }
    const QByteArray folder = QFile::encodeName(launch.workingDirectory);
    struct stat folderInfo {};
    if (::stat(folder.constData(), &folderInfo) != 0)
        return ProcessError { errno, launch.workingDirectory };
    if (!S_ISDIR(folderInfo.st_mode))
        return ProcessError { ENOTDIR, launch.workingDirectory };
    if (!QDir::isAbsolutePath(launch.executable))
        return ProcessError { ENOENT, launch.executable };

    int input[2] = { -1, -1 };
    int output[2] = { -1, -1 };
    int error[2] = { -1, -1 };
    const auto closeAll = [&] {
        for (int* fd : { &input[0], &input[1], &output[0], &output[1], &error[0], &error[1] })
            closeDescriptor(*fd);
    };
    if ((launch.pipeInput && ::pipe2(input, O_CLOEXEC) != 0) || ::pipe2(output, O_CLOEXEC) != 0
        || ::pipe2(error, O_CLOEXEC) != 0) {
        const int code = errno;
        closeAll();
        return ProcessError { code, {} };
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (launch.pipeInput)
        posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    // Descriptors this process opened without close-on-exec stay out of the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal = 1; signal < NSIG; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP)
            sigaddset(&defaults, signal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    const QByteArray program = QFile::encodeName(launch.executable);
    std::vector<QByteArray> argumentBytes { program };
    for (const QString& argument : launch.arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    std::vector<QByteArray> environmentBytes;
    for (const QString& entry : launch.environment)
        environmentBytes.push_back(entry.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& bytes : argumentBytes)
        argv.push_back(bytes.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (QByteArray& bytes : environmentBytes)
        envp.push_back(bytes.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        closeAll();
        return ProcessError { spawned, launch.executable };
    }

    const int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd < 0) {
        const int code = errno;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        closeAll();
        return ProcessError { code, launch.executable };
    }

    // The child's ends belong to the child alone; our copies would hide its end of file.
    closeDescriptor(input[0]);
    closeDescriptor(output[1]);
    closeDescriptor(error[1]);
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    ::fcntl(error[0], F_SETFL, O_NONBLOCK);
    if (input[1] >= 0)
        ::fcntl(input[1], F_SETFL, O_NONBLOCK);

    {
        std::lock_guard guard(core->inputMutex);
        core->inputFd = input[1];
    }
    core->outputFd = output[0];
    core->errorFd = error[0];
    {
        std::lock_guard guard(core->stateMutex);
        core->pid = pid;
        core->pidFd = pidFd;
        core->groupTarget = ::getpgid(pid) == pid && pid != ::getpgrp();
        core->groupGrace = launch.groupGraceSeconds;
    }
    Launched::shared().add(core);
    std::thread(Core::run, core).detach();
    return std::nullopt;
}

std::optional<ProcessError> SpawnProcessRunner::writeInput(const QByteArray& data)
{
    std::lock_guard guard(core->inputMutex);
    if (core->inputAborted || core->inputFd < 0)
        return ProcessError { core->inputAborted ? ECANCELED : EBADF, {} };

    // A write to a pipe whose reader is gone raises SIGPIPE on the writing thread: blocked here, it
    // stays pending and is taken back below, so the write fails with EPIPE instead.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previousMask;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE);

    std::optional<ProcessError> failure;
    qsizetype offset = 0;
    while (offset < data.size()) {
        const ssize_t written = ::write(core->inputFd, data.constData() + offset, size_t(data.size() - offset));
        if (written > 0) {
            offset += written;
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd fds[2] = { { core->inputFd, POLLOUT, 0 }, { core->abortFd, POLLIN, 0 } };
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                failure = ProcessError { errno, {} };
                break;
            }
            if (fds[1].revents) {
                failure = ProcessError { ECANCELED, {} };
                break;
            }
            continue;
        }
        failure = ProcessError { written < 0 ? errno : EIO, {} };
        break;
    }

    if (failure && failure->code == EPIPE && !wasPending) {
        const timespec now {};
        while (sigtimedwait(&pipeSignal, nullptr, &now) < 0 && errno == EINTR) { }
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    return failure;
}

void SpawnProcessRunner::closeInput()
{
    std::lock_guard guard(core->inputMutex);
    closeDescriptor(core->inputFd);
}

void SpawnProcessRunner::abortInput()
{
    core->inputAborted = true;
    if (core->abortFd >= 0)
        wake(core->abortFd);
}

void SpawnProcessRunner::setOutputPaused(bool paused)
{
    if (core->outputPaused.exchange(paused) != paused && !paused)
        wake(core->wakeFd);
}

void SpawnProcessRunner::terminate(double graceSeconds)
{
    {
        std::lock_guard guard(core->stateMutex);
        if (core->pid <= 0 || core->exited)
            return;
        ::kill(core->groupTarget ? -core->pid : core->pid, SIGTERM);
        const auto at = Clock::now() + std::chrono::milliseconds(qint64(graceSeconds * 1000.0));
        if (!core->killAt || at < *core->killAt)
            core->killAt = at;
    }
    wake(core->wakeFd);
}

bool SpawnProcessRunner::isRunning() const
{
    std::lock_guard guard(core->stateMutex);
    return core->pid > 0 && !core->exited;
}

void SpawnProcessRunner::endAll(double graceSeconds)
{
    const auto latest = Clock::now() + std::chrono::milliseconds(qint64(graceSeconds * 1000.0));
    std::vector<std::shared_ptr<Core>> ending;
    for (const auto& core : Launched::shared().live()) {
        std::lock_guard guard(core->stateMutex);
        // A reaped child's group was empty, or had been sent SIGKILL, when it was reaped.
        if (core->pid <= 0 || core->reaped)
            continue;
        if (!core->killAt) {
            const bool ended = core->hasEnded();
            if (ended && !core->groupTarget)
                continue;
            // Its own thread has not seen the child end yet, so the group has not been told either.
            ::kill(core->groupTarget ? -core->pid : core->pid, SIGTERM);
        }
        // Holding the kill time keeps the child unreaped, and with it its group id ours, until the
        // kill below.
        core->killAt = std::min(core->killAt.value_or(latest), latest);
        ending.push_back(core);
    }
    // A group whose members all end at their SIGTERM is done now; one that ignores it, at its time.
    while (!ending.empty()) {
        std::erase_if(ending, [](const std::shared_ptr<Core>& core) {
            {
                std::lock_guard guard(core->stateMutex);
                // The runner's own thread may have sent the kill, and reaped, meanwhile.
                if (core->killAt && !core->reaped) {
                    if (Clock::now() < *core->killAt && !(core->hasEnded() && core->groupIsDone()))
                        return false;
                    core->killTarget();
                }
                core->killAt.reset();
            }
            wake(core->wakeFd);
            return true;
        });
        if (!ending.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
