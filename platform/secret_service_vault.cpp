// The Secret Service as the keyring of the secure store: one secret item per key, marked with the
// profile it belongs to. Its client library comes with the keyring module, loaded at first use.
#include "platform/secret_items.h"
#include "platform/secure_storage.h"

#include <QDateTime>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <utility>

namespace ruvo::platform {

#ifdef RUVO_HAVE_LIBSECRET

namespace {

// Error texts stay generic: keyring messages may quote item contents. A locked collection is
// the store being unavailable, not a failure of the value.
void check(SecretStatus status, const QString &what)
{
    if (status == SecretStatus::locked)
        throw StoreUnavailableError(StorageTexts::keyringLocked);
    if (status == SecretStatus::failed)
        throw StorageError(what);
}

// The secret of the item the attributes name, nullopt when there is none. An item that stays
// locked (its unlock prompt dismissed) is there but cannot be read: that is never "none", or the
// next write would replace a value nobody could read.
std::optional<QByteArray> lookUp(SecretItems &items, SecretSchemaKind schema, const SecretAttributes &attributes)
{
    QByteArray secret;
    const SecretStatus status = items.find(schema, attributes, secret);
    check(status, StorageTexts::couldNotRead);
    if (status == SecretStatus::none)
        return std::nullopt;
    return secret;
}

// One item per key: "kind" is "value" for the key's entry, "aside" for dated copies.
class SecretServiceVault final : public KeyVault {
public:
    SecretServiceVault(SecretItems &items, QString profile) : m_items(items), m_profile(std::move(profile).toUtf8()) {}

    std::optional<QByteArray> load(const QString &key) override
    {
        return lookUp(m_items, SecretSchemaKind::value, attributes(key, "value"));
    }

    void save(const QString &key, const QByteArray &entry) override
    {
        check(m_items.store(SecretSchemaKind::value, attributes(key, "value"), "Ruvo", entry),
              StorageTexts::couldNotWrite);
    }

    void erase(const QString &key) override
    {
        check(m_items.clear(SecretSchemaKind::value, attributes(key, "value")), StorageTexts::couldNotWrite);
    }

    void keepAside(const QString &key, const QByteArray &entry) override
    {
        SecretAttributes aside = attributes(key, "aside");
        aside.append(
            {"date", QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss.zzz'Z'")).toLatin1()});
        check(m_items.store(SecretSchemaKind::value, aside, "Ruvo (set aside)", entry), StorageTexts::couldNotWrite);
    }

private:
    SecretAttributes attributes(const QString &key, const char *kind) const
    {
        return {{"profile", m_profile}, {"key", key.toUtf8()}, {"kind", kind}};
    }

    SecretItems &m_items;
    QByteArray m_profile;
};

SecretAttributes legacyAttributes() { return {{"store", "v1"}}; }

bool sessionBusNamed() { return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"); }

// The keyring connection started at start-up: whether the keyring answered it, which the
// process's exit also waits for.
std::mutex warmingMutex;
std::shared_future<bool> warming;
bool warmingAnswerTaken = false;

void waitForWarming()
{
    std::shared_future<bool> started;
    {
        const std::lock_guard<std::mutex> locked(warmingMutex);
        started = warming;
    }
    if (started.valid())
        started.wait();
}

// The start-up connection's answer, for the first use only (milliseconds later); later uses ask.
std::optional<bool> startUpAnswer()
{
    std::shared_future<bool> started;
    {
        const std::lock_guard<std::mutex> locked(warmingMutex);
        if (!warming.valid() || std::exchange(warmingAnswerTaken, true))
            return std::nullopt;
        started = warming;
    }
    return started.get();
}

class SecretServiceKeyring final : public Keyring {
public:
    // The store that holds this keyring goes with the window, before the process's exit unloads
    // the client the start-up connection may still be in.
    ~SecretServiceKeyring() override { waitForWarming(); }

    // A keyring module that cannot be loaded is a keyring that does not answer.
    bool answers() override
    {
        m_used = true;
        // One connection: the first use joins the one start-up began rather than making another.
        if (const std::optional<bool> answered = startUpAnswer())
            return *answered;
        waitForWarming();
        SecretItems *items = secretItems();
        return items && items->probe();
    }

    // Never the first use: loading the module is for the store's own threads, so an ask made
    // before it waits for that. The module's asks are the process's: an earlier keyring's end may
    // have switched them off, and a new store over a new keyring must still be able to prompt.
    void askToUnlockAgain() override
    {
        if (m_used.load()) {
            if (SecretItems *items = secretItems())
                items->askToUnlockAgain();
        } else {
            m_asksAgain = true;
        }
    }

    bool endAsking() override
    {
        m_asksAgain = false;
        if (!m_used.load())
            return false;
        SecretItems *items = secretItems();
        return items && items->endAsking();
    }

    std::unique_ptr<KeyVault> vault(const QString &profile) override
    {
        return std::make_unique<SecretServiceVault>(loaded(), profile);
    }

    std::optional<QByteArray> legacyBlock() override
    {
        return lookUp(loaded(), SecretSchemaKind::legacy, legacyAttributes());
    }

    void removeLegacyBlock() override
    {
        check(loaded().clear(SecretSchemaKind::legacy, legacyAttributes()), StorageTexts::couldNotWrite);
    }

private:
    SecretItems &loaded()
    {
        m_used = true;
        SecretItems *items = secretItems();
        if (!items)
            throw StoreUnavailableError(StorageTexts::keyringSilent);
        if (m_asksAgain.exchange(false))
            items->askToUnlockAgain();
        return *items;
    }

    std::atomic<bool> m_used{false};
    std::atomic<bool> m_asksAgain{false};
};

} // namespace

std::shared_ptr<Keyring> systemKeyring()
{
    // Without a session bus libsecret would try to start one.
    if (!sessionBusNamed())
        return nullptr;
    return std::make_shared<SecretServiceKeyring>();
}

void warmSystemKeyring()
{
    if (!sessionBusNamed())
        return;
    const std::lock_guard<std::mutex> locked(warmingMutex);
    if (warming.valid())
        return;
    // A probe finds nothing, but leaves the module loaded and the service connected. The session
    // for secrets is left to the first secret read: its key exchange, made here, kept the keyring
    // busy while the reads before the first frame waited on it.
    warming = std::async(std::launch::async, [] {
                  SecretItems *items = secretItems();
                  return items && items->probe();
              }).share();
}

#else

std::shared_ptr<Keyring> systemKeyring() { return nullptr; }

void warmSystemKeyring() {}

#endif

} // namespace ruvo::platform
