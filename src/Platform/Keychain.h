#pragma once

#include "Platform/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

// Secret storage: one secret per (service, account). Never falls back to a plain file. Called from
// any thread (the history sync client reads its key on its own queue).
class Keychain {
public:
    enum class Error { unavailable, denied, failed };
    // Fixed English text of an error; translated where it is shown.
    static QString message(Error error);

    virtual ~Keychain() = default;

    // The stored secret, no value when there is none.
    virtual Result<std::optional<QString>, Error> read(const QString& service, const QString& account) = 0;
    virtual std::optional<Error> write(const QString& service, const QString& account, const QString& secret) = 0;
    // Removing a secret that does not exist is not an error.
    virtual std::optional<Error> remove(const QString& service, const QString& account) = 0;
    // The accounts that hold a secret under service.
    virtual Result<QStringList, Error> accounts(const QString& service) = 0;

    // The keychain of this process (the system's Secret Service), or the one installed (tests
    // install their own). The object returned never changes: it passes each call to the keychain
    // installed at that moment, so it may be kept for the whole process.
    static Keychain& shared();
    static void installShared(Keychain* keychain);
};
