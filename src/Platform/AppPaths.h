#pragma once

#include <QString>

// The folders the application keeps its files in. Each accessor creates its folder (mode 0700)
// when it is missing.
class AppPaths {
public:
    // $XDG_DATA_HOME/Tolvane (documents such as the voice history).
    static QString applicationSupport();
    // $XDG_CONFIG_HOME/Tolvane (the defaults file).
    static QString configuration();
    // A per-user temporary folder under $XDG_RUNTIME_DIR, or under the system temp folder with
    // the user id in its name.
    static QString temporary();
    // The per-user runtime folder (single-instance lock and socket).
    static QString runtime();

    // Creates the folder and its missing parents with mode 0700; returns false when it cannot.
    static bool makePrivateFolder(const QString& path);
};
