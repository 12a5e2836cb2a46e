#include "Platform/PermissionSources.h"

#include "Platform/Linux/LinuxPermissionSources.h"
#include "Platform/SharedInstance.h"

namespace
{
SharedInstance<PermissionSources, LinuxPermissionSources> instance;
}

PermissionSources& PermissionSources::shared()
{
    return instance.get();
}

void PermissionSources::installShared(PermissionSources* sources)
{
    instance.install(sources);
}

bool PermissionSources::observeChanges(std::function<void()>)
{
    return false;
}
