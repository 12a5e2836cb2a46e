#include "Platform/Keychain.h"

#include "Platform/Linux/SecretServiceKeychain.h"
#include "Platform/SharedInstance.h"

namespace {
SharedInstance<Keychain, SecretServiceKeychain> instance;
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
    return instance.get();
}

void Keychain::installShared(Keychain* keychain)
{
    instance.install(keychain);
}
