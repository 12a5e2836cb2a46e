#pragma once

#include <QString>

#include <optional>

// The folders the application keeps its files in. Each accessor creates its folder (mode 0700)
// when it is missing.
class AppPaths {
public:
    // $XDG_DATA_HOME/Tolvane (documents such as the voice history).
    static QString applicationSupport();
    // $XDG_CONFIG_HOME/Tolvane (the defaults file).
    static QString configuration();
    // A per-user temporary folder under the runtime folder. None when no private runtime folder can
    // be had.
    static std::optional<QString> temporary();
    // The per-user runtime folder (single-instance lock and socket): $XDG_RUNTIME_DIR/tolvane, or
    // else a folder under the system temp folder with the user id in its name. Only a folder of this
    // user with mode 0700 is used: when another user holds that name, a private folder of this user
    // beside it ("tolvane-<uid>-XXXXXX") takes its place, the same one at every start. None when no
    // such folder can be made.
    static std::optional<QString> runtime();

    // Creates the folder and its missing parents with mode 0700; returns false when it cannot.
    static bool makePrivateFolder(const QString& path);
};
