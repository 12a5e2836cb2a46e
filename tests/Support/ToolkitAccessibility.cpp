#include "Support/ToolkitAccessibility.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>

void ToolkitAccessibility::set(bool enabled)
{
    QDBusInterface properties(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    properties.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(enabled)));
}

ToolkitAccessibility::ToolkitAccessibility()
{
    set(true);
}

ToolkitAccessibility::~ToolkitAccessibility()
{
    set(false);
}
