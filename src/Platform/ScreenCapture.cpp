#include "Platform/ScreenCapture.h"

#include "Platform/Linux/X11ScreenCapture.h"
#include "Platform/SharedInstance.h"

namespace
{
SharedInstance<ScreenCapture, X11ScreenCapture> instance;
}

ScreenCapture& ScreenCapture::shared()
{
    return instance.get();
}

void ScreenCapture::installShared(ScreenCapture* capture)
{
    instance.install(capture);
}
