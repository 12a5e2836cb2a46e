#include "Platform/Keychain.h"

#include "Platform/Linux/SecretServiceKeychain.h"
#include "Platform/SharedInstance.h"

namespace {

SharedInstance<Keychain, SecretServiceKeychain> instance;

// What Keychain::shared() hands out: each call goes to the keychain installed at that moment, so a
// part that keeps the shared keychain for the whole process never holds one that was uninstalled.
class ProcessKeychain final : public Keychain {
public:
    Result<std::optional<QString>, Error> read(const QString& service, const QString& account) override
    {
        return instance.get().read(service, account);
    }
    std::optional<Error> write(const QString& service, const QString& account, const QString& secret) override
    {
        return instance.get().write(service, account, secret);
    }
    std::optional<Error> remove(const QString& service, const QString& account) override
    {
        return instance.get().remove(service, account);
    }
    Result<QStringList, Error> accounts(const QString& service) override { return instance.get().accounts(service); }
};

ProcessKeychain& processKeychain()
{
    static ProcessKeychain keychain;
    return keychain;
}

} // namespace

QString Keychain::message(Error error)
{
    switch (error) {
    case Error::unavailable:
        return QStringLiteral("The system keyring is not available. Start a Secret Service (such as GNOME Keyring) and try again.");
    case Error::denied:
        return QStringLiteral("Access to the system keyring was denied.");
    case Error::failed:
        break;
    }
    return QStringLiteral("The system keyring could not store the key.");
}

Keychain& Keychain::shared()
{
    return processKeychain();
}

void Keychain::installShared(Keychain* keychain)
{
    // The shared keychain passes its calls on; installing it would send them round in a circle.
    instance.install(keychain == &processKeychain() ? nullptr : keychain);
}
