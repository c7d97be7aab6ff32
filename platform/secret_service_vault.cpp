// The Secret Service (through libsecret) as the place of the protected block, when one answers.
#include "platform/secure_storage.h"

#include "base/errors.h"
#include "platform/platform_info.h"

#include <QDir>
#include <QLockFile>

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

const SecretSchema *schema()
{
    static const SecretSchema s = {"team.ruvo.Store",
                                   SECRET_SCHEMA_NONE,
                                   {{"store", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// The error text stays generic: keyring messages may quote item contents.
[[noreturn]] void fail(GError *error, const char *what)
{
    if (error)
        g_error_free(error);
    throw StorageError(QString::fromLatin1(what));
}

class SecretServiceVault final : public BlobVault {
public:
    SecretServiceVault() : m_lock(dataDir() + QStringLiteral("/secure-store.lock")) { m_lock.setStaleLockTime(30'000); }

    void lock() override
    {
        QDir().mkpath(dataDir());
        if (!m_lock.lock())
            throw StorageError(QStringLiteral("The secure store is locked."));
    }
    void unlock() override { m_lock.unlock(); }

    std::optional<QByteArray> load() override { return lookup("v1"); }

    void save(const QByteArray &block) override { store("v1", block); }

    void setAside() override
    {
        if (const auto bad = lookupQuiet("v1"))
            store("v1.corrupt", *bad);
        GError *error = nullptr;
        secret_password_clear_sync(schema(), nullptr, &error, "store", "v1", nullptr);
        if (error)
            g_error_free(error);
    }

    // Whether a Secret Service answers at all (a lookup that may find nothing).
    static bool available()
    {
        GError *error = nullptr;
        gchar *value = secret_password_lookup_sync(schema(), nullptr, &error, "store", "v1", nullptr);
        if (value)
            secret_password_free(value);
        if (error) {
            g_error_free(error);
            return false;
        }
        return true;
    }

private:
    std::optional<QByteArray> lookup(const char *which)
    {
        GError *error = nullptr;
        gchar *value = secret_password_lookup_sync(schema(), nullptr, &error, "store", which, nullptr);
        if (error)
            fail(error, "The secure store could not be read.");
        if (!value)
            return std::nullopt;
        QByteArray out(value);
        secret_password_free(value);
        return out;
    }

    std::optional<QByteArray> lookupQuiet(const char *which)
    {
        try {
            return lookup(which);
        } catch (const StorageError &) {
            return std::nullopt;
        }
    }

    void store(const char *which, const QByteArray &block)
    {
        GError *error = nullptr;
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "Ruvo", block.constData(),
                                                       nullptr, &error, "store", which, nullptr);
        if (!ok || error)
            fail(error, "The secure store could not be written.");
    }

    QLockFile m_lock;
};

// Chooses on first use, on the store's worker thread, so a slow keyring never blocks the window.
class ChoosingVault final : public BlobVault {
public:
    void lock() override { pick().lock(); }
    void unlock() override { pick().unlock(); }
    std::optional<QByteArray> load() override { return pick().load(); }
    void save(const QByteArray &block) override { pick().save(block); }
    void setAside() override { pick().setAside(); }

private:
    BlobVault &pick()
    {
        if (!m_chosen) {
            if (SecretServiceVault::available())
                m_chosen = std::make_unique<SecretServiceVault>();
            else
                m_chosen = makeFileVault(dataDir() + QStringLiteral("/secure-store.json"));
        }
        return *m_chosen;
    }
    std::unique_ptr<BlobVault> m_chosen;
};

} // namespace

std::shared_ptr<SecureStorage> makeDefaultSecureStorage()
{
    // Tests and the test workspace set their own data folder and never touch the user's keyring.
    if (qEnvironmentVariableIsEmpty("RUVO_DATA_DIR") && !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return makeVaultStorage(std::make_unique<ChoosingVault>());
    return makeVaultStorage(makeFileVault(dataDir() + QStringLiteral("/secure-store.json")));
}

#else

std::shared_ptr<SecureStorage> makeDefaultSecureStorage()
{
    return makeVaultStorage(makeFileVault(dataDir() + QStringLiteral("/secure-store.json")));
}

#endif

} // namespace ruvo::platform
