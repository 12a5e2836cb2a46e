#include "Platform/Linux/AccessibilityBusStatus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

const QString launcherName = QStringLiteral("org.a11y.Bus");
const QString launcherPath = QStringLiteral("/org/a11y/bus");
const QString statusInterface = QStringLiteral("org.a11y.Status");
const QString enabledProperty = QStringLiteral("IsEnabled");

QDBusMessage enabledQuestion()
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        launcherName, launcherPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << statusInterface << enabledProperty;
    get.setAutoStartService(false);
    return get;
}

std::optional<bool> enabledIn(const QDBusMessage& reply)
{
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace

AccessibilityBusStatus::AccessibilityBusStatus(QDBusConnection sessionIn, QObject* parent)
    : QObject(parent)
    , session(std::move(sessionIn))
    , launcher(launcherName, session, QDBusServiceWatcher::WatchForOwnerChange)
{
    session.connect(launcherName, launcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"), this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    QObject::connect(&launcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString&, const QString&, const QString& owner) {
            if (owner.isEmpty())
                update(false);
            else
                fetch();
        });
}

bool AccessibilityBusStatus::isEnabled()
{
    if (!asked) {
        asked = true;
        const QDBusMessage reply = session.call(enabledQuestion(), QDBus::Block, firstAnswerTimeoutMs);
        if (const auto value = enabledIn(reply))
            enabled = value;
        else if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply"))
            fetch(); // A busy launcher: its answer comes later.
    }
    return enabled.value_or(false);
}

void AccessibilityBusStatus::propertiesChanged(
    const QString& interface, const QVariantMap& changed, const QStringList& invalidated)
{
    if (interface != statusInterface)
        return;
    if (const auto value = changed.constFind(enabledProperty); value != changed.constEnd())
        update(value->toBool());
    else if (invalidated.contains(enabledProperty))
        fetch();
}

void AccessibilityBusStatus::fetch()
{
    auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(enabledQuestion(), firstAnswerTimeoutMs * 8), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        update(enabledIn(call->reply()).value_or(false));
    });
}

void AccessibilityBusStatus::update(bool value)
{
    asked = true;
    if (enabled == value)
        return;
    enabled = value;
    if (onChanged)
        onChanged();
}
