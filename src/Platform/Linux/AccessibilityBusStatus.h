#pragma once

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Whether the session asks toolkits to take part in accessibility (org.a11y.Status IsEnabled of the
// accessibility bus launcher), kept current from the launcher's property change signal and from its
// name coming and going, so nothing needs to be asked again while nothing changes. The launcher is
// never started from here: no launcher means accessibility is off.
class AccessibilityBusStatus final : public QObject
{
    Q_OBJECT

public:
    explicit AccessibilityBusStatus(QDBusConnection session = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // The first call waits for the launcher's answer up to firstAnswerTimeoutMs; later ones answer
    // from what the launcher last said.
    bool isEnabled();
    // Runs on this object's thread whenever the answer changed.
    std::function<void()> onChanged;

    static constexpr int firstAnswerTimeoutMs = 250;

private Q_SLOTS:
    void propertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void fetch();
    void update(bool value);

    QDBusConnection session;
    QDBusServiceWatcher launcher;
    std::optional<bool> enabled;
    bool asked = false;
};
