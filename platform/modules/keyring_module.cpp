// The keyring module: the Secret Service through libsecret, one secret item per key.
#include "platform/secret_items.h"

// GLib names a struct member "signals", which Qt defines as a keyword. The object-path calls are
// libsecret's lower-level interface, which it marks as open to change.
#define SECRET_API_SUBJECT_TO_CHANGE
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>

namespace ruvo::platform {

namespace {

// A schema of string attributes; the reserved members stay zero, as libsecret asks.
SecretSchema schemaNamed(const char *name, std::initializer_list<const char *> attributes)
{
    SecretSchema s{};
    s.name = name;
    s.flags = SECRET_SCHEMA_NONE;
    int i = 0;
    for (const char *attribute : attributes)
        s.attributes[i++] = {attribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
}

// One item per key: "kind" is "value" for the key's entry, "aside" for dated copies.
const SecretSchema *valueSchema()
{
    static const SecretSchema s = schemaNamed("team.ruvo.Value", {"profile", "key", "kind", "date"});
    return &s;
}

// The single item in which older versions kept every value.
const SecretSchema *legacySchema()
{
    static const SecretSchema s = schemaNamed("team.ruvo.Store", {"store"});
    return &s;
}

const SecretSchema *schemaOf(SecretSchemaKind kind)
{
    return kind == SecretSchemaKind::legacy ? legacySchema() : valueSchema();
}

// The table points into `attributes`, which outlives the call it is made for.
class Table {
public:
    explicit Table(const SecretAttributes &attributes) : m_table(g_hash_table_new(g_str_hash, g_str_equal))
    {
        for (const auto &[name, value] : attributes)
            g_hash_table_insert(m_table, const_cast<char *>(name.constData()), const_cast<char *>(value.constData()));
    }
    ~Table() { g_hash_table_unref(m_table); }
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;
    GHashTable *get() const { return m_table; }

private:
    GHashTable *m_table;
};

// Error texts are not passed on: keyring messages may quote item contents.
SecretStatus failure(GError *error)
{
    const bool locked = error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
    if (error)
        g_error_free(error);
    return locked ? SecretStatus::locked : SecretStatus::failed;
}

// Object paths libsecret hands over, freed with the holder.
class Paths {
public:
    explicit Paths(gchar **paths = nullptr) : m_paths(paths) {}
    ~Paths() { g_strfreev(m_paths); }
    Paths(const Paths &) = delete;
    Paths &operator=(const Paths &) = delete;
    Paths &operator=(Paths &&other) noexcept
    {
        std::swap(m_paths, other.m_paths);
        return *this;
    }
    gchar **get() const { return m_paths; }
    const gchar *first() const { return m_paths ? m_paths[0] : nullptr; }

private:
    gchar **m_paths;
};

// Every call goes through libsecret's one shared service: its password calls would make a second
// service, and with it a second connection and key exchange. Searches need no session; the key
// exchange for one is made when a secret first travels, so a read that finds nothing (the
// appearance of most people, read before the first frame) never waits for it.
class Service {
public:
    explicit Service(SecretServiceFlags flags = SECRET_SERVICE_NONE)
        : m_service(secret_service_get_sync(flags, nullptr, &m_error))
    {}
    ~Service()
    {
        if (m_service)
            g_object_unref(m_service);
        if (m_error)
            g_error_free(m_error);
    }
    Service(const Service &) = delete;
    Service &operator=(const Service &) = delete;
    SecretService *get() const { return m_service; }
    // Hands the error on to failure(), which frees it.
    GError *takeError() { return std::exchange(m_error, nullptr); }

private:
    GError *m_error = nullptr;
    SecretService *m_service;
};

// The service with its session for secrets, made once: callers meeting while it is made wait for
// it instead of making a second one (a second key exchange).
std::mutex sessionMaking;

std::unique_ptr<Service> serviceWithSession()
{
    const std::lock_guard<std::mutex> one(sessionMaking);
    return std::make_unique<Service>(SECRET_SERVICE_OPEN_SESSION);
}

// Whether the collection items are stored in (the "default" alias) is locked. Some keyrings answer
// a search of a locked collection with nothing at all, so nothing found there says nothing about
// what it holds. Unknown (no default collection, an old service) counts as unlocked.
// The object path of the "default" alias's collection, read until it names one, then kept.
// `none`, when given, tells whether the service answered that the alias names nothing.
QByteArray defaultCollection(const Service &service, bool *none = nullptr)
{
    static std::mutex aliasReading;
    static QByteArray aliasPath;
    const std::lock_guard<std::mutex> one(aliasReading);
    if (none)
        *none = false;
    if (aliasPath.isEmpty()) {
        GError *error = nullptr;
        gchar *alias = secret_service_read_alias_dbus_path_sync(service.get(), "default", nullptr, &error);
        if (none)
            *none = !error && !alias;
        if (error)
            g_error_free(error);
        aliasPath = alias ? QByteArray(alias) : QByteArray();
        g_free(alias);
    }
    return aliasPath;
}

bool defaultCollectionLocked(const Service &service, QByteArray &path)
{
    path = defaultCollection(service);
    if (path.isEmpty())
        return false;
    GError *error = nullptr;
    GDBusProxy *proxy = G_DBUS_PROXY(service.get());
    GVariant *reply = g_dbus_connection_call_sync(g_dbus_proxy_get_connection(proxy), g_dbus_proxy_get_name(proxy),
                                                  path.constData(), "org.freedesktop.DBus.Properties", "Get",
                                                  g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (error) {
        g_error_free(error);
        return false;
    }
    GVariant *value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool locked = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
    if (value)
        g_variant_unref(value);
    g_variant_unref(reply);
    return locked;
}

// The person is asked to unlock the keyring one prompt at a time, and their answer stands for every
// operation that meets the lock: the reads at start meet it together, and a dismissal is not asked
// again until askToUnlockAgain() (the person chose to try again). A keyring unlocked meanwhile by
// other means is found open by the searches, which ask nobody.
std::mutex unlocking;
// Bumped by askToUnlockAgain() without waiting for a prompt that is up (the UI thread calls it).
std::atomic<unsigned> unlockAsks{1};
// The ask a dismissal answered: operations fail at once while it is still the current one.
unsigned dismissedAsk = 0; // guarded by unlocking
// Once nobody is left to answer (the window ended), no prompt is shown for the ask of that time;
// and whether one is up then.
std::mutex ending;
unsigned endedAsk = 0; // guarded by ending
bool promptUp = false; // guarded by ending

// With `unlocking` held: shows a prompt under the rules above. `prompt` runs it and answers
// whether the person accepted; a dismissal stands until the person asks again.
SecretStatus promptOnce(const std::function<bool(GError **)> &prompt)
{
    const unsigned ask = unlockAsks.load();
    if (dismissedAsk == ask)
        return SecretStatus::locked;
    {
        const std::lock_guard<std::mutex> holding(ending);
        if (endedAsk == ask)
            return SecretStatus::locked;
        promptUp = true;
    }
    GError *error = nullptr;
    const bool accepted = prompt(&error);
    {
        const std::lock_guard<std::mutex> holding(ending);
        promptUp = false;
    }
    if (error)
        return failure(error);
    if (!accepted) {
        dismissedAsk = ask;
        return SecretStatus::locked;
    }
    return SecretStatus::ok;
}

// Unlocks the objects at `paths` (null-terminated): ok when they are open now, locked when they
// stay locked. The unlocked objects' paths go to `opened` when given.
SecretStatus unlock(const Service &service, const gchar **paths, Paths *opened = nullptr)
{
    const std::lock_guard<std::mutex> one(unlocking);
    Paths result;
    const SecretStatus status = promptOnce([&](GError **error) {
        gchar **unlocked = nullptr;
        secret_service_unlock_dbus_paths_sync(service.get(), paths, nullptr, &unlocked, error);
        result = Paths(unlocked);
        return result.first() != nullptr;
    });
    if (status == SecretStatus::ok && opened)
        *opened = std::move(result);
    return status;
}

// Asks the service to make the default collection, which it does through a prompt of its own:
// the new collection's path, or empty when the person dismissed it.
QByteArray createDefaultCollection(const Service &service, GError **error)
{
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&properties, "{sv}", "org.freedesktop.Secret.Collection.Label",
                          g_variant_new_string("Default keyring"));
    GVariant *reply = g_dbus_proxy_call_sync(G_DBUS_PROXY(service.get()), "CreateCollection",
                                             g_variant_new("(a{sv}s)", &properties, "default"), G_DBUS_CALL_FLAGS_NONE,
                                             -1, nullptr, error);
    if (!reply)
        return {};
    const gchar *made = nullptr;
    const gchar *prompt = nullptr;
    g_variant_get(reply, "(&o&o)", &made, &prompt);
    QByteArray path;
    if (qstrcmp(prompt, "/") != 0) {
        // Any answer is taken: daemons end a dismissed creation with an empty text, not a path.
        if (GVariant *answer =
                secret_service_prompt_at_dbus_path_sync(service.get(), prompt, nullptr, nullptr, error)) {
            if (g_variant_is_of_type(answer, G_VARIANT_TYPE_OBJECT_PATH))
                path = g_variant_get_string(answer, nullptr);
            g_variant_unref(answer);
        }
    } else {
        path = made;
    }
    g_variant_unref(reply);
    return path == "/" ? QByteArray() : path;
}

// A keyring never set up has no default collection, and libsecret's store would ask to make one
// by a prompt whose dismissal reads as a plain failure. Made here instead, as an unlock is: one
// prompt per ask, and a dismissal is the keyring staying locked, for every operation until the
// person asks again.
SecretStatus ensureDefaultCollection(const Service &service)
{
    bool none = false;
    if (!defaultCollection(service, &none).isEmpty() || !none)
        return SecretStatus::ok;
    const std::lock_guard<std::mutex> one(unlocking);
    if (!defaultCollection(service).isEmpty())
        return SecretStatus::ok; // made while this waited
    return promptOnce([&](GError **error) { return !createDefaultCollection(service, error).isEmpty(); });
}

// Unlocks the default collection when it is locked: ok when it is open (or could not be told),
// locked when it stays locked.
// `wasLocked`, when given, tells whether it was locked.
SecretStatus unlockDefaultCollection(const Service &service, bool *wasLocked = nullptr)
{
    QByteArray path;
    const bool locked = defaultCollectionLocked(service, path);
    if (wasLocked)
        *wasLocked = locked;
    if (!locked)
        return SecretStatus::ok;
    const gchar *paths[] = {path.constData(), nullptr};
    return unlock(service, paths);
}

// When nothing was found in a locked default collection: asks the person to unlock it. Answers
// whether it is unlocked now (searching again can tell what it holds).
bool unlockedAfterNothingFound(const Service &service, SecretStatus &status)
{
    bool wasLocked = false;
    const SecretStatus unlocked = unlockDefaultCollection(service, &wasLocked);
    if (!wasLocked)
        return false;
    if (unlocked != SecretStatus::ok) {
        status = unlocked;
        return false;
    }
    return true;
}

class ServiceItems final : public SecretItems {
public:
    bool probe() override
    {
        Service service;
        if (!service.get())
            return false;
        const SecretAttributes nothing{{"profile", ""}, {"key", ""}, {"kind", "probe"}};
        Paths open, locked;
        if (GError *error = search(service, SecretSchemaKind::value, nothing, open, locked)) {
            g_error_free(error);
            return false;
        }
        // Read now, beside the rest of start-up, rather than by the first read that finds nothing.
        defaultCollection(service);
        return true;
    }

    void askToUnlockAgain() override { ++unlockAsks; }

    bool endAsking() override
    {
        const std::lock_guard<std::mutex> holding(ending);
        endedAsk = unlockAsks.load();
        return promptUp;
    }

    // By object paths rather than item objects: each item object costs the service a round trip
    // before its secret is asked for, and the first frame waits for these reads.
    SecretStatus find(SecretSchemaKind schema, const SecretAttributes &attributes, QByteArray &secret) override
    {
        Service service;
        if (!service.get())
            return failure(service.takeError());
        Paths open, locked;
        GError *error = search(service, schema, attributes, open, locked);
        if (error)
            return failure(error);
        if (!open.first() && !locked.first()) {
            SecretStatus status = SecretStatus::none;
            if (unlockedAfterNothingFound(service, status)) {
                error = search(service, schema, attributes, open, locked);
                if (error)
                    return failure(error);
            } else if (status != SecretStatus::none) {
                return status;
            }
        }
        if (!open.first() && locked.first()) {
            // The unlock prompt dismissed: the item is there but cannot be read.
            if (const SecretStatus status = unlock(service, const_cast<const gchar **>(locked.get()), &open);
                status != SecretStatus::ok)
                return status;
        }
        if (!open.first())
            return SecretStatus::none;
        if (const std::unique_ptr<Service> session = serviceWithSession(); !session->get())
            return failure(session->takeError());
        SecretValue *value = secret_service_get_secret_for_dbus_path_sync(service.get(), open.first(), nullptr, &error);
        if (error) {
            if (value)
                secret_value_unref(value);
            return failure(error);
        }
        if (!value)
            return SecretStatus::locked;
        gsize length = 0;
        const gchar *bytes = secret_value_get(value, &length);
        secret = QByteArray(bytes, qsizetype(length));
        secret_value_unref(value);
        return SecretStatus::ok;
    }

    SecretStatus store(SecretSchemaKind schema, const SecretAttributes &attributes, const char *label,
                       const QByteArray &secret) override
    {
        const std::unique_ptr<Service> session = serviceWithSession();
        Service &service = *session;
        if (!service.get())
            return failure(service.takeError());
        // Made or unlocked here, through the one prompt, rather than by the store call's own.
        if (const SecretStatus status = ensureDefaultCollection(service); status != SecretStatus::ok)
            return status;
        if (const SecretStatus status = unlockDefaultCollection(service); status != SecretStatus::ok)
            return status;
        const Table table(attributes);
        SecretValue *value = secret_value_new(secret.constData(), secret.size(), "text/plain");
        GError *error = nullptr;
        const gboolean ok = secret_service_store_sync(service.get(), schemaOf(schema), table.get(),
                                                      SECRET_COLLECTION_DEFAULT, label, value, nullptr, &error);
        secret_value_unref(value);
        return ok && !error ? SecretStatus::ok : failure(error);
    }

    SecretStatus clear(SecretSchemaKind schema, const SecretAttributes &attributes) override
    {
        Service service;
        if (!service.get())
            return failure(service.takeError());
        // Unlocked here, through the one prompt, rather than by the clear call's own.
        if (const SecretStatus status = unlockDefaultCollection(service); status != SecretStatus::ok)
            return status;
        const Table table(attributes);
        GError *error = nullptr;
        // The collection is open by now, so nothing cleared is nothing there (not an item it hides).
        secret_service_clear_sync(service.get(), schemaOf(schema), table.get(), nullptr, &error);
        return error ? failure(error) : SecretStatus::ok;
    }

private:
    // The object paths of the items matching, unlocked and locked apart; the error, if any, is
    // the caller's to free.
    static GError *search(const Service &service, SecretSchemaKind schema, const SecretAttributes &attributes,
                          Paths &open, Paths &locked)
    {
        const Table table(attributes);
        GError *error = nullptr;
        gchar **unlockedFound = nullptr;
        gchar **lockedFound = nullptr;
        secret_service_search_for_dbus_paths_sync(service.get(), schemaOf(schema), table.get(), nullptr, &unlockedFound,
                                                  &lockedFound, &error);
        open = Paths(unlockedFound);
        locked = Paths(lockedFound);
        return error;
    }
};

} // namespace

} // namespace ruvo::platform

extern "C" __attribute__((visibility("default"))) ruvo::platform::SecretItems *ruvo_secret_items()
{
    // Never destroyed: the start-up connection may still be at work while the process exits, and
    // the exit waits for it after the module's own statics have ended.
    static auto *items = new ruvo::platform::ServiceItems;
    return items;
}
