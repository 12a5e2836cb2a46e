#pragma once

#include "Platform/Linux/X11Connection.h"
#include "Platform/WindowEffects.h"

// Window effects on an X11 desktop: a compositing manager owns the _NET_WM_CM_S<screen> selection;
// KDE's compositor (and those that follow it) blur behind the region a window names in
// _KDE_NET_WM_BLUR_BEHIND_REGION. A window on every workspace is sticky and on desktop 0xFFFFFFFF:
// window managers honour one or the other.
class X11WindowEffects final : public WindowEffects {
public:
    bool isCompositing() override;
    void setBackgroundBlur(QWidget& window, const QRegion& region) override;
    void showOnAllWorkspaces(QWidget& window) override;
    bool hasInputFocus(const QWidget& window) override;

private:
    X11Connection x11;
};
