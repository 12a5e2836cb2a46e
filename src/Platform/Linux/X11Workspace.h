#pragma once

#include "Platform/Linux/X11Connection.h"
#include "Platform/Workspace.h"

#include <QHash>

// The workspace of an X11 desktop. An application is identified by its window's WM_CLASS class;
// its name comes from its desktop entry when one names that class, otherwise from the class.
class X11Workspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override;
    QList<QRectF> screenFrames() override;
    QList<WindowInfo> windowList() override;
    bool activateWindow(quint32 number) override;

private:
    QString applicationName(const X11Connection::ClientWindow& client);

    X11Connection x11;
    // Lower-case WM class or desktop-entry file name -> the entry's name in the system's language.
    std::optional<QHash<QString, QString>> desktopEntryNames;
};
