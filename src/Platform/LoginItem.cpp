#include "Platform/LoginItem.h"

#include "Platform/Linux/XdgAutostartLoginItem.h"
#include "Platform/SharedInstance.h"

namespace {
SharedInstance<LoginItem, XdgAutostartLoginItem> instance;
}

QString LoginItem::message(Error error)
{
    switch (error) {
    case Error::unavailable:
        return QStringLiteral("Launch at login is unavailable for this app.");
    case Error::writeFailed:
        return QStringLiteral("The autostart entry could not be written.");
    case Error::removeFailed:
        break;
    }
    return QStringLiteral("The autostart entry could not be removed.");
}

LoginItem& LoginItem::shared()
{
    return instance.get();
}

void LoginItem::installShared(LoginItem* item)
{
    instance.install(item);
}
