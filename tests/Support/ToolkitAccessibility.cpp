#include "Support/ToolkitAccessibility.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusVariant>

namespace
{

void setToolkitAccessibility(bool enabled)
{
    QDBusInterface properties(
        "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", QDBusConnection::sessionBus());
    properties.call("Set", "org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(enabled)));
}

} // namespace

ToolkitAccessibility::ToolkitAccessibility()
{
    setToolkitAccessibility(true);
}

ToolkitAccessibility::~ToolkitAccessibility()
{
    setToolkitAccessibility(false);
}
