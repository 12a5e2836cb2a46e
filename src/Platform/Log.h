#pragma once

#include <QString>

#include <functional>

// The system log: every line reads "[Component] message" and goes to syslog (ident "tolvane")
// and to standard error. Never pass a secret or dictated text beyond what a log line is meant to name.
class Log {
public:
    enum class Level { info, error };

    static void info(const QString& component, const QString& message);
    static void error(const QString& component, const QString& message);
    static void write(Level level, const QString& component, const QString& message);

    // Tests install a sink to see the lines; nullptr restores the system log.
    using Sink = std::function<void(Level, const QString& line)>;
    static void setSink(Sink sink);
};
