#include "Platform/Workspace.h"

#include "Platform/Linux/X11Workspace.h"

#include <atomic>

namespace {
std::atomic<Workspace*> installed { nullptr };
}

Workspace& Workspace::shared()
{
    if (Workspace* workspace = installed.load())
        return *workspace;
    static X11Workspace system;
    return system;
}

void Workspace::installShared(Workspace* workspace)
{
    installed.store(workspace);
}
