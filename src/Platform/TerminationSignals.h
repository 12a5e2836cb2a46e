#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// A desktop session ends its programs with SIGTERM (SIGHUP when the terminal goes, SIGINT from a
// terminal): these arrive here as one call on the main thread, so the application can end through
// its ordinary termination steps instead of dying with unsaved work. One instance per process.
class TerminationSignals : public QObject
{
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

    // Called on the main thread once termination signals have arrived (several close together may
    // give one call).
    std::function<void()> onSignal;

private:
    void drain();

    int fds[2] = { -1, -1 };
    std::unique_ptr<QSocketNotifier> notifier;
};
