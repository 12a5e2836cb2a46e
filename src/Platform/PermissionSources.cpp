#include "Platform/PermissionSources.h"

#include "Platform/Linux/LinuxPermissionSources.h"

#include <atomic>

namespace
{
std::atomic<PermissionSources*> installed { nullptr };
}

PermissionSources& PermissionSources::shared()
{
    if (PermissionSources* sources = installed.load())
        return *sources;
    static LinuxPermissionSources system;
    return system;
}

void PermissionSources::installShared(PermissionSources* sources)
{
    installed.store(sources);
}
