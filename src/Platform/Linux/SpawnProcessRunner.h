#pragma once

#include "Platform/ProcessRunner.h"

#include <memory>

// The runner on posix_spawn: pipes for the standard streams, a process group of its own, and one
// thread per child that polls the pipes and a pidfd. The child is reaped only once no delayed kill
// is pending or the rest of its group has ended, so its group id cannot be recycled before the kill
// is sent.
class SpawnProcessRunner final : public ProcessRunner {
public:
    SpawnProcessRunner();
    ~SpawnProcessRunner() override;

    std::optional<ProcessError> launch(const Launch& launch) override;
    std::optional<ProcessError> writeInput(const QByteArray& data) override;
    void closeInput() override;
    void abortInput() override;
    void setOutputPaused(bool paused) override;
    void terminate(double graceSeconds) override;
    bool isRunning() const override;

    // See ProcessRunner::endAll.
    static void endAll(double graceSeconds);

    struct Core;

private:
    std::shared_ptr<Core> core;
};
