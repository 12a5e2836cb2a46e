#pragma once

#include "Platform/Linux/X11Connection.h"
#include "Platform/ScreenCapture.h"

// Window pictures read from the X server. A window is read where it stands on the screen: parts
// of it that lie off the screen stay black, and without a compositing manager, parts that other
// windows cover show those windows.
class X11ScreenCapture final : public ScreenCapture
{
public:
    std::optional<QList<Workspace::WindowInfo>> shareableWindows() override;
    QImage captureWindow(quint32 number) override;

private:
    X11Connection x11;
};
