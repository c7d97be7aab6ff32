#pragma once
// A document of one signed-in account that lives in the device's secure store and that only one
// window at a time may read and write: the outbox and the drafts. It keeps the account it was made
// for, the lock on its stored value (tried again every 5 s while another window holds it), the
// open that reads the stored value, the state of a stored value that cannot be read (kept as it
// is until the person sets it aside), and the chain that keeps its writes in order.
//
// The stored value is a JSON object that starts with "origin" and "user_id"; the owner adds the
// rest (adopt reads it, document writes its head).
//
// Sign-out discards the value in steps that a slow store or a killed program can cut short, so it
// first stores a mark beside the value naming the session that discards it. Every later open
// erases a marked value before reading it: what was discarded is never read back, nor sent. What
// the document believes of its mark follows what the store said: a mark the store refused to take
// is not counted, and one it refused to remove after a failed sign-out is removed before the
// value is written again, so it never erases what was queued after the failure.

#include "base/async.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/notifier.h"
#include "compose/outbox_lease.h"
#include "platform/services.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

namespace ruvo {

class RuvoApi;

namespace platform {
class SecureStorage;
}

using ChainStep = std::shared_ptr<SharedTask<bool>>;

// Waits for a step (null or invalid: at once) without caring how it ended.
QCoro::Task<> settled(ChainStep step);

class LeasedDocument : public ChangeNotifier {
    Q_OBJECT
public:
    static constexpr Millis kLockRetry{5000};

    ~LeasedDocument() override;

    // Starts opening once; later calls wait for that same open until a lock retry or takeOver
    // replaces it.
    QCoro::Task<> open();
    // Waits for the pending open; then, when the lock is still not held or the stored value was
    // not read, and the document is active, tries again at once.
    QCoro::Task<> takeOver();
    // Clears a stored value that cannot be read (storedValueUnreadable): the store keeps a dated
    // copy of it, and the document opens again. Refused (StateError) without the lock.
    QCoro::Task<> setAsideUnreadable();
    // Ends the document: no more lock retries, and the lock goes once the last write has ended.
    void dispose();

    // Stores the sign-out mark, naming the api's session by the SHA-256 of its token (enough to
    // recognise it, nothing to sign in with). Refused (StateError) without the lock. The document
    // is held for the sign-out from the call on, until unmarkDiscarded; it counts as marked once
    // the mark is stored.
    QCoro::Task<> markDiscarded();
    // The sign-out did not go through: the hold ends and the mark goes. When the store cannot
    // remove it, it throws and the mark is left over: no longer counted, and removed before the
    // value is next written (which fails until it can be) or found by an open.
    QCoro::Task<> unmarkDiscarded();
    // A mark naming this session is stored for a sign-out that goes on: by markDiscarded, or found
    // by an open, left by a sign-out of this same session that was cut short.
    bool isMarkedDiscarded() const { return m_mark == DiscardMark::stored; }
    // Nothing goes out: a sign-out runs, or this session's mark is stored.
    bool isHeldForSignOut() const { return m_signOutHold || isMarkedDiscarded(); }
    // "ruvo.discarded.v1." and the storage key.
    const QString &discardMarkKey() const { return m_markKey; }

    const QString &storageKey() const { return m_storageKey; }
    const std::optional<QString> &notice() const { return m_notice; }
    bool isLeased() const { return m_leased; }
    bool isLoaded() const { return m_loaded; }
    // The stored value is there but cannot be read: kept as it is, the notice says so, until the
    // person sets it aside.
    bool storedValueUnreadable() const { return m_unreadable; }

signals:
    // An open found this session's own sign-out mark: a sign-out of this session, in this window
    // or another, was cut short and is to be finished.
    void cutShortSignOutFound();

protected:
    struct Texts {
        QString lockedElsewhere; // while another window holds the lock
        QString unreadable;      // while the stored value could not be opened
    };

    // Binds to the api's account (none: every open fails) and names the stored value
    // keyPrefix + origin + "." + user id, both URL-encoded. The services' clock, timers and secure
    // store must outlive the document. lease defaults to the user's data folder's lock files.
    LeasedDocument(RuvoApi &api, const Services &services, const QString &keyPrefix, Texts texts,
                   std::unique_ptr<ExclusiveOutboxFileLease> lease, QObject *parent);

    bool accountMatches() const;
    // Whether the document may still act: not disposed, not stopped, the same account.
    bool isActive() const { return !m_disposed && !isStopped() && accountMatches(); }
    // Stopped by its owner (signed out); no open starts then.
    virtual bool isStopped() const { return false; }
    // Takes the stored value (nullopt: nothing stored) into memory. Throws when it is not a
    // readable document of this account; memory must then be left as it was.
    virtual void adopt(const std::optional<QString> &stored) = 0;
    // After an open that loaded, before it completes.
    virtual QCoro::Task<> afterOpen() = 0;
    // At dispose, before the lock is let go once the chain has ended (a last write joins it here).
    virtual void beforeDispose() {}
    // After isHeldForSignOut changed.
    virtual void signOutHoldChanged() {}
    // After the stored value was erased at sign-out: the mark goes last. A failure is ignored: the
    // value is gone, and a mark left over only erases nothing at the next open.
    QCoro::Task<> dropDiscardMark();

    // {"origin", "user_id"}: the head of every stored document.
    json::Object documentHead() const;
    // The stored document as an object of this account; throws ParseError or StateError otherwise.
    json::Object readDocument(const QString &stored) const;
    // Stores the value, or deletes the key when it is nullopt, after a left-over mark has gone.
    // StorageError on failure.
    QCoro::Task<> store(std::optional<QString> value);

    // Appends a step to the write chain. make gets the step before, which the new step must wait
    // for (settled) before it writes.
    template <typename Make>
    ChainStep chainStep(Make make)
    {
        m_chain = std::make_shared<SharedTask<bool>>(make(m_chain));
        return m_chain;
    }

    // Gives the lock up now (sign-out); a failure to unlock is raised.
    void releaseLease();

    QPointer<RuvoApi> m_api;
    Clock &m_clock;
    Timers &m_timers;
    platform::SecureStorage &m_storage;
    const std::optional<QString> m_boundUserId;
    const QString m_boundOrigin;
    const QString m_storageKey;
    const QString m_markKey;

    std::optional<QString> m_notice;
    bool m_leased = false;
    bool m_loaded = false;
    bool m_unreadable = false;
    bool m_disposed = false;
    ChainStep m_chain;

private:
    // What the store holds of this document's sign-out mark, as far as this window knows.
    enum class DiscardMark {
        none,
        stored,   // stored for a sign-out that goes on
        leftover, // the sign-out failed, and the store would not remove it
    };

    QCoro::Task<bool> openOnce();
    QCoro::Task<> reopen();
    void letGo();
    void armLockRetry();
    void setSignOutState(bool hold, DiscardMark mark);
    // Removes a left-over mark; throws when the store would not.
    QCoro::Task<> removeLeftoverMark();
    // The digest that names the api's session in a mark; nullopt without a token.
    std::optional<QString> sessionDigest() const;

    const Texts m_sentences;
    std::shared_ptr<ExclusiveOutboxFileLease> m_lease;
    std::shared_ptr<SharedTask<bool>> m_pendingOpen;
    Timer m_lockRetry;
    bool m_signOutHold = false;
    DiscardMark m_mark = DiscardMark::none;
};

} // namespace ruvo
