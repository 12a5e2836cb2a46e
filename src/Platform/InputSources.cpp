#include "Platform/InputSources.h"

#include "Platform/Linux/XkbInputSources.h"
#include "Platform/SharedInstance.h"

namespace {
SharedInstance<InputSources, XkbInputSources> instance;
}

InputSources& InputSources::shared()
{
    return instance.get();
}

void InputSources::installShared(InputSources* sources)
{
    instance.install(sources);
}
