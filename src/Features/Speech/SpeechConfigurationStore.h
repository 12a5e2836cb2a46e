#pragma once

#include "Features/Speech/SpeechConfiguration.h"
#include "Platform/Keychain.h"
#include "Platform/UserDefaults.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

// The saved speech services and the selected one. The services live as one JSON document in the
// user defaults; each service's key lives in the keychain under a name that changes at every save.
// Nothing is kept in memory: every call reads the defaults and the keychain afresh, so every
// instance on the same defaults sees the same services.
class SpeechConfigurationStore final : public QObject {
public:
    // One saved service. Its key is not part of it: the document always holds an empty key.
    struct Profile {
        SpeechConfiguration configuration;
        // A fresh upper-case UUID at every save; names the keychain item of this save.
        QString keyVersion;

        // "speechKey." + id + "." + key version.
        QString keyName() const;
        bool operator==(const Profile&) const = default;
    };

    // The stored document.
    struct Store {
        QString selectedID;
        // In saving order.
        QList<Profile> profiles;

        QByteArray encoded() const;
        // Both keys of every object are required; anything else is unreadable.
        static std::optional<Store> decode(const QByteArray& data);
        bool operator==(const Store&) const = default;
    };

    static inline const QString storeKey = QStringLiteral("speechProfiles.v1");
    static inline const QString keyNamePrefix = QStringLiteral("speechKey.");
    // The keychain service under which every service key of the application is kept.
    static inline const QString keychainService = QStringLiteral("Tolvane");

    explicit SpeechConfigurationStore(UserDefaults& defaults = UserDefaults::standard(),
                                      Keychain& keychain = Keychain::shared(), QObject* parent = nullptr);

    // The selected service: the built-in "apple" while nothing was ever saved; nothing when the
    // document cannot be read or names no known service.
    std::optional<SpeechConfiguration> selected() const;
    // The built-ins (saved copies in their place), then the custom services in saving order,
    // keys filled in.
    QList<SpeechConfiguration> configurations() const;
    // Validates and saves one service; with select it also becomes the selected one. On an error
    // nothing changes.
    std::optional<SpeechConfigurationError> save(const SpeechConfiguration& configuration, bool select);
    // Removes a saved service and every key it ever had. An unreadable document is left alone and
    // reported; nothing stored under that id is not an error.
    std::optional<SpeechConfigurationError> remove(const QString& id);

private:
    std::optional<Store> read() const;
    QString key(const Profile& profile) const;
    void removeKey(const QString& keyName);

    UserDefaults& defaults;
    Keychain& keychain;
};
