// The Secret Service (through libsecret) as the keyring of the secure store: one secret item per
// key, marked with the profile it belongs to.
#include "platform/secure_storage.h"

#include <QDateTime>

#ifdef RUVO_HAVE_LIBSECRET
// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")
#endif

namespace ruvo::platform {

#ifdef RUVO_HAVE_LIBSECRET

namespace {

// One item per key: "kind" is "value" for the key's entry, "aside" for dated copies.
const SecretSchema *valueSchema()
{
    static const SecretSchema s = {"team.ruvo.Value",
                                   SECRET_SCHEMA_NONE,
                                   {{"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"date", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr};
    return &s;
}

// The single item in which older versions kept every value.
const SecretSchema *legacySchema()
{
    static const SecretSchema s = {
        "team.ruvo.Store",
        SECRET_SCHEMA_NONE,
        {{"store", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &s;
}

// Error texts stay generic: keyring messages may quote item contents. A locked collection is
// the store being unavailable, not a failure of the value.
[[noreturn]] void fail(GError *error, const QString &what)
{
    const bool locked = error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
    if (error)
        g_error_free(error);
    if (locked)
        throw StoreUnavailableError(StorageTexts::keyringLocked);
    throw StorageError(what);
}

// The secret of the item the attributes name, nullopt when there is none. An item that stays
// locked (its unlock prompt dismissed) is there but cannot be read: that is never "none", or the
// next write would replace a value nobody could read.
std::optional<QByteArray> lookUp(const SecretSchema *schema, GHashTable *attributes)
{
    GError *error = nullptr;
    GList *items = secret_service_search_sync(nullptr, schema, attributes,
                                              SecretSearchFlags(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    if (error) {
        g_list_free_full(items, g_object_unref);
        fail(error, StorageTexts::couldNotRead);
    }
    std::optional<QByteArray> out;
    for (GList *l = items; l && !out; l = l->next) {
        if (SecretValue *value = secret_item_get_secret(SECRET_ITEM(l->data))) {
            gsize length = 0;
            const gchar *bytes = secret_value_get(value, &length);
            out = QByteArray(bytes, qsizetype(length));
            secret_value_unref(value);
        }
    }
    const bool found = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (!out && found)
        throw StoreUnavailableError(StorageTexts::keyringLocked);
    return out;
}

class SecretServiceVault final : public KeyVault {
public:
    explicit SecretServiceVault(QString profile) : m_profile(std::move(profile).toUtf8()) {}

    std::optional<QByteArray> load(const QString &key) override
    {
        const QByteArray k = key.toUtf8();
        return lookUp(valueSchema(), secret_attributes_build(valueSchema(), "profile", m_profile.constData(), "key",
                                                             k.constData(), "kind", "value", nullptr));
    }

    void save(const QString &key, const QByteArray &entry) override
    {
        // Storing with the attributes of an existing item replaces its secret in one step.
        const QByteArray k = key.toUtf8();
        GError *error = nullptr;
        const gboolean ok = secret_password_store_sync(
            valueSchema(), SECRET_COLLECTION_DEFAULT, "Ruvo", entry.constData(), nullptr, &error, "profile",
            m_profile.constData(), "key", k.constData(), "kind", "value", nullptr);
        if (!ok || error)
            fail(error, StorageTexts::couldNotWrite);
    }

    void erase(const QString &key) override
    {
        const QByteArray k = key.toUtf8();
        GError *error = nullptr;
        secret_password_clear_sync(valueSchema(), nullptr, &error, "profile", m_profile.constData(), "key",
                                   k.constData(), "kind", "value", nullptr);
        if (error)
            fail(error, StorageTexts::couldNotWrite);
    }

    void keepAside(const QString &key, const QByteArray &entry) override
    {
        const QByteArray k = key.toUtf8();
        const QByteArray date =
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'")).toLatin1();
        GError *error = nullptr;
        const gboolean ok = secret_password_store_sync(
            valueSchema(), SECRET_COLLECTION_DEFAULT, "Ruvo (set aside)", entry.constData(), nullptr, &error, "profile",
            m_profile.constData(), "key", k.constData(), "kind", "aside", "date", date.constData(), nullptr);
        if (!ok || error)
            fail(error, StorageTexts::couldNotWrite);
    }

private:
    QByteArray m_profile;
};

class SecretServiceKeyring final : public Keyring {
public:
    bool answers() override
    {
        // A lookup that finds nothing still needs the service to answer.
        GError *error = nullptr;
        gchar *value = secret_password_lookup_sync(valueSchema(), nullptr, &error, "profile", "", "key", "", "kind",
                                                   "probe", nullptr);
        if (value)
            secret_password_free(value);
        if (error) {
            g_error_free(error);
            return false;
        }
        return true;
    }

    std::unique_ptr<KeyVault> vault(const QString &profile) override
    {
        return std::make_unique<SecretServiceVault>(profile);
    }

    std::optional<QByteArray> legacyBlock() override
    {
        return lookUp(legacySchema(), secret_attributes_build(legacySchema(), "store", "v1", nullptr));
    }

    void removeLegacyBlock() override
    {
        GError *error = nullptr;
        secret_password_clear_sync(legacySchema(), nullptr, &error, "store", "v1", nullptr);
        if (error)
            fail(error, StorageTexts::couldNotWrite);
    }
};

} // namespace

std::shared_ptr<Keyring> systemKeyring()
{
    // Without a session bus libsecret would try to start one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return nullptr;
    return std::make_shared<SecretServiceKeyring>();
}

#else

std::shared_ptr<Keyring> systemKeyring() { return nullptr; }

#endif

} // namespace ruvo::platform
