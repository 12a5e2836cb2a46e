#include "Fakes/FakeEventTap.h"

bool FakeEventTap::start(Handler newHandler)
{
    if (!startSucceeds)
        return false;
    handler = std::move(newHandler);
    running = true;
    return true;
}

void FakeEventTap::stop()
{
    handler = nullptr;
    running = false;
}

EventTap::Disposition FakeEventTap::send(const KeyEvent& event)
{
    return handler ? handler(event) : Disposition::pass;
}
