#include "Platform/WorkspaceNotificationCenter.h"

#include "Platform/Linux/LinuxWorkspaceNotificationCenter.h"
#include "Platform/SharedInstance.h"

namespace
{
SharedInstance<WorkspaceNotificationCenter, LinuxWorkspaceNotificationCenter> instance;
}

WorkspaceNotificationCenter& WorkspaceNotificationCenter::shared()
{
    return instance.get();
}

void WorkspaceNotificationCenter::installShared(WorkspaceNotificationCenter* center)
{
    instance.install(center);
}
