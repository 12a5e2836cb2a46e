#include "Platform/Workspace.h"

#include "Platform/Linux/X11Workspace.h"
#include "Platform/SharedInstance.h"

namespace {
SharedInstance<Workspace, X11Workspace> instance;
}

Workspace& Workspace::shared()
{
    return instance.get();
}

void Workspace::installShared(Workspace* workspace)
{
    instance.install(workspace);
}
