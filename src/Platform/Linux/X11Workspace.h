#pragma once

#include "Platform/Workspace.h"

// The workspace of an X11 desktop.
class X11Workspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override;
    QList<QRectF> screenFrames() override;
};
