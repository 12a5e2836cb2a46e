#pragma once

#include <QList>
#include <QRectF>
#include <QString>

#include <optional>

// The desktop around this process: which application is in front and where the screens are.
class Workspace {
public:
    struct RunningApplication {
        qint64 pid = 0;
        std::optional<QString> bundleIdentifier;
        std::optional<QString> localizedName;

        bool operator==(const RunningApplication&) const = default;
    };

    virtual ~Workspace() = default;

    // The application the user works in (it may be this process); none when nothing has focus.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The frames of the screens with the origin at the bottom left of the primary screen (y grows
    // upwards); the primary screen comes first and sits at (0, 0).
    virtual QList<QRectF> screenFrames() = 0;

    // The workspace of this process's desktop. Tests install their own.
    static Workspace& shared();
    static void installShared(Workspace* workspace);
};
