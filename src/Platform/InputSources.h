#pragma once

#include <QList>
#include <QString>

#include <optional>

// The keyboard layouts the user enabled, and which one is active.
class InputSources {
public:
    struct Source {
        // The layout's identifier; "us" is the plain US layout.
        QString identifier;
        // Whether the layout types the Latin letters.
        bool isASCIICapable = false;
        // Position of the layout among the enabled ones.
        int index = 0;

        bool operator==(const Source&) const = default;
    };

    virtual ~InputSources() = default;

    // The active layout; none when it cannot be read.
    virtual std::optional<Source> current() = 0;
    // The enabled layouts in the system's order.
    virtual QList<Source> enabled() = 0;
    // Makes the layout the active one.
    virtual bool select(const Source& source) = 0;

    // The layouts of this process's desktop. Tests install their own.
    static InputSources& shared();
    static void installShared(InputSources* sources);
};
