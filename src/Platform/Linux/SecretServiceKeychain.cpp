#include "Platform/Linux/SecretServiceKeychain.h"

#include "Platform/Log.h"

#include <libsecret/secret.h>

namespace {

const SecretSchema* schema()
{
    static const SecretSchema value = {
        "org.tolvane.Secret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &value;
}

Keychain::Error classify(GError* error)
{
    Keychain::Error result = Keychain::Error::failed;
    if (error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR)
        result = Keychain::Error::unavailable;
    else if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        result = Keychain::Error::denied;
    // The GLib message names the failing D-Bus peer, never the secret.
    Log::error(QStringLiteral("Keychain"), QString::fromUtf8(error->message));
    g_error_free(error);
    return result;
}

} // namespace

Result<std::optional<QString>, Keychain::Error> SecretServiceKeychain::read(const QString& service, const QString& account)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.constData(), "account",
                                                a.constData(), nullptr);
    if (error)
        return classify(error);
    if (!secret)
        return std::optional<QString>();
    QString value = QString::fromUtf8(secret);
    secret_password_free(secret);
    return std::optional<QString>(value);
}

std::optional<Keychain::Error> SecretServiceKeychain::write(const QString& service, const QString& account,
                                                           const QString& secret)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8(), v = secret.toUtf8();
    const QByteArray label = QStringLiteral("Tolvane: %1").arg(account).toUtf8();
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                                       v.constData(), nullptr, &error, "service", s.constData(),
                                                       "account", a.constData(), nullptr);
    if (error)
        return classify(error);
    if (!stored)
        return Error::failed;
    return std::nullopt;
}

std::optional<Keychain::Error> SecretServiceKeychain::remove(const QString& service, const QString& account)
{
    const QByteArray s = service.toUtf8(), a = account.toUtf8();
    GError* error = nullptr;
    secret_password_clear_sync(schema(), nullptr, &error, "service", s.constData(), "account", a.constData(), nullptr);
    if (error)
        return classify(error);
    return std::nullopt;
}

Result<QStringList, Keychain::Error> SecretServiceKeychain::accounts(const QString& service)
{
    const QByteArray s = service.toUtf8();
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, gpointer("service"), gpointer(s.constData()));
    GError* error = nullptr;
    GList* items = secret_password_searchv_sync(schema(), attributes, SECRET_SEARCH_ALL, nullptr, &error);
    g_hash_table_unref(attributes);
    if (error)
        return classify(error);
    QStringList result;
    for (GList* it = items; it; it = it->next) {
        auto* item = static_cast<SecretRetrievable*>(it->data);
        GHashTable* found = secret_retrievable_get_attributes(item);
        if (auto* account = static_cast<const char*>(g_hash_table_lookup(found, "account")))
            result.append(QString::fromUtf8(account));
        g_hash_table_unref(found);
    }
    g_list_free_full(items, g_object_unref);
    return result;
}
