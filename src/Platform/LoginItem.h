#pragma once

#include <QString>

#include <optional>

// Whether this application starts when the user logs in to the desktop.
class LoginItem {
public:
    enum class Status {
        notRegistered,
        enabled,
        // The desktop wants the user to confirm first; this desktop never asks.
        requiresApproval,
        // The application cannot be registered: its executable is unknown or the place the entry goes
        // cannot be written.
        notFound,
    };
    enum class Error {
        // The executable is unknown, or the entry's place holds a file this application did not write.
        unavailable,
        writeFailed,
        removeFailed,
    };
    // Fixed English text of an error; translated where it is shown.
    static QString message(Error error);

    virtual ~LoginItem() = default;

    virtual Status status() const = 0;
    virtual std::optional<Error> registerApplication() = 0;
    virtual std::optional<Error> unregisterApplication() = 0;

    // The login item of this process's own executable. Tests install their own.
    static LoginItem& shared();
    static void installShared(LoginItem* item);
};
