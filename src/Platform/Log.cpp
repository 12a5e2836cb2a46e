#include "Platform/Log.h"

#include <mutex>
#include <cstdio>
#include <syslog.h>

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

Log::Sink& sink()
{
    static Log::Sink current;
    return current;
}

void writeSystemLog(Log::Level level, const QString& line)
{
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("tolvane", LOG_PID, LOG_USER); });
    const QByteArray bytes = line.toUtf8();
    syslog(level == Log::Level::error ? LOG_ERR : LOG_INFO, "%s", bytes.constData());
    std::fprintf(stderr, "%s\n", bytes.constData());
}

} // namespace

void Log::info(const QString& component, const QString& message)
{
    write(Level::info, component, message);
}

void Log::error(const QString& component, const QString& message)
{
    write(Level::error, component, message);
}

void Log::write(Level level, const QString& component, const QString& message)
{
    const QString line = QLatin1Char('[') + component + QLatin1String("] ") + message;
    Sink current;
    {
        std::lock_guard lock(sinkMutex());
        current = sink();
    }
    if (current)
        current(level, line);
    else
        writeSystemLog(level, line);
}

void Log::setSink(Sink newSink)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}
