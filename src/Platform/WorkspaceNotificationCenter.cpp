#include "Platform/WorkspaceNotificationCenter.h"

#include "Platform/Linux/LinuxWorkspaceNotificationCenter.h"

#include <atomic>

namespace
{
std::atomic<WorkspaceNotificationCenter*> installed { nullptr };
}

WorkspaceNotificationCenter& WorkspaceNotificationCenter::shared()
{
    if (WorkspaceNotificationCenter* center = installed.load())
        return *center;
    static LinuxWorkspaceNotificationCenter system;
    return system;
}

void WorkspaceNotificationCenter::installShared(WorkspaceNotificationCenter* center)
{
    installed.store(center);
}
