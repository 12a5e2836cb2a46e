#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The Exec value of a desktop entry: an argument list written by the Desktop Entry rules (quoting,
// "%%" for a literal percent sign, then the escapes of every string value), and read back.
class DesktopEntryCommand {
public:
    DesktopEntryCommand() = delete;

    // The value that starts exactly these arguments, the program first.
    static QString write(const QStringList& arguments);
    // The arguments of a value, or nothing when it is malformed (an open quote, a bad escape).
    // Field codes other than "%%" are kept as they are.
    static std::optional<QStringList> read(const QString& value);
};
