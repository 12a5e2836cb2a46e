#include "Platform/Pasteboard.h"

#include "Platform/Linux/ClipboardPasteboard.h"
#include "Platform/SharedInstance.h"

namespace {
SharedInstance<Pasteboard, ClipboardPasteboard> instance;
}

Pasteboard& Pasteboard::shared()
{
    return instance.get();
}

void Pasteboard::installShared(Pasteboard* pasteboard)
{
    instance.install(pasteboard);
}

bool Pasteboard::observeFetches(std::function<void(const Fetch&)>)
{
    return false;
}

void Pasteboard::keepForLateRequest(qint64, int, const QString&)
{
}

bool Pasteboard::offerUntilFetched(double, double)
{
    return false;
}
