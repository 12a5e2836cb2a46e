#include "Platform/Linux/DesktopDisplayOptions.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopDisplayOptions::DesktopDisplayOptions(QObject* parent) : DisplayOptions(parent)
{
    // Without an address Qt would start a bus of its own that outlives the process.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << interfaceGroup << animationsKey;
    // Asynchronous, so a missing or slow portal never holds up start-up.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (reply.isError())
            return;
        const QVariant value = unwrap(QVariant::fromValue(reply.value()));
        if (value.typeId() == QMetaType::Bool)
            apply(value.toBool());
    });
}

void DesktopDisplayOptions::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != interfaceGroup || key != animationsKey)
        return;
    const QVariant setting = unwrap(value.variant());
    if (setting.typeId() == QMetaType::Bool)
        apply(setting.toBool());
}

void DesktopDisplayOptions::apply(bool enableAnimations)
{
    if (animationsDisabled == !enableAnimations)
        return;
    animationsDisabled = !enableAnimations;
    Q_EMIT changed();
}
