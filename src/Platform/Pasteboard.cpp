#include "Platform/Pasteboard.h"

#include "Platform/Linux/ClipboardPasteboard.h"

#include <atomic>

namespace {
std::atomic<Pasteboard*> installed { nullptr };
}

Pasteboard& Pasteboard::shared()
{
    if (Pasteboard* pasteboard = installed.load())
        return *pasteboard;
    static ClipboardPasteboard system;
    return system;
}

void Pasteboard::installShared(Pasteboard* pasteboard)
{
    installed.store(pasteboard);
}
