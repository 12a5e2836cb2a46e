#include "Platform/Keychain.h"

#include "Platform/Linux/SecretServiceKeychain.h"

#include <atomic>

namespace {
std::atomic<Keychain*> installed{nullptr};
}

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
    if (Keychain* keychain = installed.load())
        return *keychain;
    static SecretServiceKeychain system;
    return system;
}

void Keychain::installShared(Keychain* keychain)
{
    installed.store(keychain);
}
