#pragma once
// The Secret Service's items as the keyring needs them, behind a plain interface so that its client
// library (and the GLib stack under it) is loaded by the keyring module on first use, not at start.

#include <QByteArray>
#include <QList>
#include <utility>

namespace ruvo::platform {

enum class SecretSchemaKind { value, legacy };

enum class SecretStatus {
    ok,
    // Nothing matched.
    none,
    // An item matched but stays locked, or the collection is locked.
    locked,
    failed,
};

using SecretAttributes = QList<std::pair<QByteArray, QByteArray>>;

// Blocking calls, made on the secure store's worker threads.
class SecretItems {
public:
    virtual ~SecretItems() = default;
    // Whether the service answers: a lookup that finds nothing still needs it to.
    virtual bool probe() = 0;
    // The person is asked to unlock a locked keyring once: after a dismissal every operation that
    // meets the lock fails at once, until this is called.
    virtual void askToUnlockAgain() = 0;
    // Nobody is left to answer (the window ended): no prompt is shown until askToUnlockAgain().
    // Answers whether one is up now; it goes with the process.
    virtual bool endAsking() = 0;
    // The secret of the item the attributes name, unlocking it when needed.
    virtual SecretStatus find(SecretSchemaKind schema, const SecretAttributes &attributes, QByteArray &secret) = 0;
    // Stores with the attributes of an existing item replace its secret in one step.
    virtual SecretStatus store(SecretSchemaKind schema, const SecretAttributes &attributes, const char *label,
                               const QByteArray &secret) = 0;
    virtual SecretStatus clear(SecretSchemaKind schema, const SecretAttributes &attributes) = 0;
};

// The keyring module's entry point: the items of the session's Secret Service, owned by the module.
using SecretItemsEntry = SecretItems *(*)();
inline constexpr char secretItemsModule[] = "ruvo_keyring";
inline constexpr char secretItemsEntry[] = "ruvo_secret_items";

// The keyring module's items, loaded on first call; null when it cannot be loaded.
SecretItems *secretItems();

} // namespace ruvo::platform
