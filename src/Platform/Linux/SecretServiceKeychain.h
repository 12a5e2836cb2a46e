#pragma once

#include "Platform/Keychain.h"

// Keychain on the freedesktop Secret Service (libsecret's synchronous API).
class SecretServiceKeychain final : public Keychain {
public:
    Result<std::optional<QString>, Error> read(const QString& service, const QString& account) override;
    std::optional<Error> write(const QString& service, const QString& account, const QString& secret) override;
    std::optional<Error> remove(const QString& service, const QString& account) override;
    Result<QStringList, Error> accounts(const QString& service) override;
};
