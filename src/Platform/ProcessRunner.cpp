#include "Platform/ProcessRunner.h"

#include "Platform/Linux/SpawnProcessRunner.h"

std::unique_ptr<ProcessRunner> ProcessRunner::make()
{
    return std::make_unique<SpawnProcessRunner>();
}

void ProcessRunner::endAll(double graceSeconds)
{
    SpawnProcessRunner::endAll(graceSeconds);
}
