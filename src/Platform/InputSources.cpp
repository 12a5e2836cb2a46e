#include "Platform/InputSources.h"

#include "Platform/Linux/XkbInputSources.h"

#include <atomic>

namespace {
std::atomic<InputSources*> installed { nullptr };
}

InputSources& InputSources::shared()
{
    if (InputSources* sources = installed.load())
        return *sources;
    static XkbInputSources system;
    return system;
}

void InputSources::installShared(InputSources* sources)
{
    installed.store(sources);
}
