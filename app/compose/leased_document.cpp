#include "compose/leased_document.h"

#include "base/errors.h"
#include "base/guard.h"
#include "base/url_encoding.h"
#include "platform/platform_info.h"
#include "platform/secure_storage.h"
#include "server/api.h"
#include "session/device_store.h"

#include <QCryptographicHash>

namespace ruvo {

namespace {

// Gives the lock up once the step has ended, whether or not its owner still exists; a failure to
// unlock is ignored (the file is closed either way).
QCoro::Task<> releaseWhenSettled(ChainStep step, std::shared_ptr<ExclusiveOutboxFileLease> lease)
{
    QCoro::Task<> waiting = settled(std::move(step));
    co_await std::move(waiting);
    try {
        lease->release();
    } catch (...) {
    }
}

} // namespace

QCoro::Task<> settled(ChainStep step)
{
    if (!step || !step->isValid())
        co_return;
    try {
        auto awaiter = step->operator co_await();
        co_await awaiter;
    } catch (...) {
    }
}

LeasedDocument::LeasedDocument(RuvoApi &api, const Services &services, const QString &keyPrefix, Texts texts,
                               std::unique_ptr<ExclusiveOutboxFileLease> lease, QObject *parent)
    : ChangeNotifier(parent), m_api(&api), m_clock(*services.clock), m_timers(*services.timers),
      m_storage(*services.secureStorage), m_boundUserId(api.meId()), m_boundOrigin(api.origin()),
      m_storageKey(keyPrefix + encodeComponent(m_boundOrigin) + QLatin1Char('.')
                   + encodeComponent(m_boundUserId.value_or(QString()))),
      m_markKey(QStringLiteral("ruvo.discarded.v1.") + m_storageKey), m_sentences(std::move(texts)),
      m_lease(lease ? std::move(lease) : std::make_unique<ExclusiveOutboxFileLease>([] { return platform::dataDir(); }))
{}

LeasedDocument::~LeasedDocument() { dispose(); }

bool LeasedDocument::accountMatches() const
{
    return m_api && m_api->meId() == m_boundUserId && m_api->origin() == m_boundOrigin;
}

json::Object LeasedDocument::documentHead() const
{
    json::Object o;
    o["origin"] = json::value(m_boundOrigin);
    o["user_id"] = json::value(m_boundUserId.value_or(QString()));
    return o;
}

json::Object LeasedDocument::readDocument(const QString &stored) const
{
    json::Value doc = json::parse(stored);
    if (!doc.is_object())
        throw json::ParseError("the stored document is not an object");
    json::Object &o = doc.as_object();
    if (json::optString(o, "origin") != m_boundOrigin || json::optString(o, "user_id") != m_boundUserId)
        throw StateError(QStringLiteral("The stored document belongs to another account."));
    return std::move(o);
}

QCoro::Task<> LeasedDocument::store(std::optional<QString> value)
{
    // A mark left over from a failed sign-out would erase this value at the next open.
    const QString key = m_storageKey;
    platform::SecureStorage &storage = m_storage;
    QCoro::Task<> clearing = removeLeftoverMark();
    co_await std::move(clearing);
    QCoro::Task<> writing = DeviceStore(storage).writeDeviceValue(key, std::move(value));
    co_await std::move(writing);
}

// ---- opening

QCoro::Task<> LeasedDocument::open()
{
    if (!m_pendingOpen)
        m_pendingOpen = std::make_shared<SharedTask<bool>>(openOnce());
    const auto pending = m_pendingOpen;
    auto awaiter = pending->operator co_await();
    co_await awaiter;
}

QCoro::Task<> LeasedDocument::takeOver()
{
    const Guard alive(this);
    QCoro::Task<> opening = open();
    co_await std::move(opening);
    // A value the store could not give (a locked keyring, say) is asked for again: until it has
    // been read, nothing may be written over it.
    if (!alive || (m_leased && m_loaded) || !isActive())
        co_return;
    QCoro::Task<> reopening = reopen();
    co_await std::move(reopening);
}

QCoro::Task<> LeasedDocument::reopen()
{
    m_lockRetry.cancel();
    m_pendingOpen = std::make_shared<SharedTask<bool>>(openOnce());
    const auto pending = m_pendingOpen;
    auto awaiter = pending->operator co_await();
    co_await awaiter;
}

QCoro::Task<bool> LeasedDocument::openOnce()
{
    const Guard alive(this);
    // Whether the stored document itself is what could not be read (not the lock or the store).
    bool documentUnreadable = false;
    // What the store said when it could not be reached at all.
    std::optional<QString> storeUnavailable;
    try {
        if (!m_boundUserId)
            throw StateError(m_sentences.unreadable);
        if (!m_leased)
            m_leased = m_lease->acquire(m_storageKey);
        // A document that can no longer act holds no lock, so the window that can takes it.
        if (!isActive()) {
            letGo();
            co_return true;
        }
        if (!m_leased) {
            m_notice = m_sentences.lockedElsewhere;
            notifyListeners();
            armLockRetry();
            co_return true;
        }
        // A sign-out that discarded the value and was cut short: the value goes before anything
        // reads it. Its mark stays while it names this session, whose sign-out is to be finished.
        std::optional<QString> mark;
        std::optional<QString> stored;
        try {
            QCoro::Task<std::optional<QString>> readingMark = m_storage.read(m_markKey);
            mark = co_await std::move(readingMark);
            if (!alive)
                co_return true;
            const bool thisSession = mark && sessionDigest() == *mark;
            if (thisSession && m_mark == DiscardMark::leftover && isActive()) {
                // The mark of this window's own failed sign-out: it goes, and the value stays.
                QCoro::Task<> removing = removeLeftoverMark();
                co_await std::move(removing);
                if (!alive)
                    co_return true;
                mark.reset();
            }
            if (mark && isActive()) {
                if (thisSession) {
                    setSignOutState(m_signOutHold, DiscardMark::stored);
                    emit cutShortSignOutFound();
                }
                QCoro::Task<> erasing = DeviceStore(m_storage).writeDeviceValue(m_storageKey, std::nullopt);
                co_await std::move(erasing);
                if (!alive)
                    co_return true;
                if (!thisSession) {
                    QCoro::Task<> unmarking = m_storage.remove(m_markKey);
                    co_await std::move(unmarking);
                    if (!alive)
                        co_return true;
                }
            }
            // A marked value was erased: nothing is left to read.
            if (!mark && isActive()) {
                QCoro::Task<std::optional<QString>> reading = DeviceStore(m_storage).readDeviceValue(m_storageKey);
                stored = co_await std::move(reading);
                if (!alive)
                    co_return true;
            }
        } catch (const UnreadableValueError &) {
            documentUnreadable = true;
            throw;
        } catch (const StoreUnavailableError &e) {
            storeUnavailable = e.message();
            throw;
        }
        if (!isActive()) {
            letGo();
            co_return true;
        }
        documentUnreadable = true;
        adopt(stored);
        documentUnreadable = false;
        m_loaded = true;
        m_unreadable = false;
        m_notice.reset();
        notifyListeners();
        QCoro::Task<> after = afterOpen();
        co_await std::move(after);
    } catch (...) {
        // Unloaded: nothing is written while so, and the stored value stays as it is until the
        // person sets it aside.
        if (alive && isActive()) {
            m_unreadable = documentUnreadable;
            m_notice = storeUnavailable.value_or(m_sentences.unreadable);
            notifyListeners();
        }
    }
    co_return true;
}

QCoro::Task<> LeasedDocument::setAsideUnreadable()
{
    const Guard alive(this);
    if (!m_unreadable)
        co_return;
    if (!m_leased || !isActive())
        throw StateError(m_notice.value_or(m_sentences.unreadable));
    // The store keeps a dated copy; nothing in it is used from here.
    QCoro::Task<> settingAside = m_storage.setAside(m_storageKey);
    co_await std::move(settingAside);
    if (!alive || !isActive())
        co_return;
    m_unreadable = false;
    QCoro::Task<> reopening = reopen();
    co_await std::move(reopening);
}

// ---- the sign-out mark

std::optional<QString> LeasedDocument::sessionDigest() const
{
    const std::optional<QString> token = m_api ? m_api->token() : std::nullopt;
    if (!token)
        return std::nullopt;
    return QString::fromLatin1(QCryptographicHash::hash(token->toUtf8(), QCryptographicHash::Sha256).toHex());
}

void LeasedDocument::setSignOutState(bool hold, DiscardMark mark)
{
    const bool held = isHeldForSignOut();
    m_signOutHold = hold;
    m_mark = mark;
    if (held != isHeldForSignOut())
        signOutHoldChanged();
}

QCoro::Task<> LeasedDocument::markDiscarded()
{
    if (!m_leased || !isActive())
        throw StateError(m_sentences.lockedElsewhere);
    const Guard alive(this);
    // Nothing more goes out from here, even before the mark is stored.
    setSignOutState(true, m_mark);
    QCoro::Task<> marking = m_storage.write(m_markKey, sessionDigest().value_or(QString()));
    co_await std::move(marking);
    if (alive)
        setSignOutState(true, DiscardMark::stored);
}

QCoro::Task<> LeasedDocument::unmarkDiscarded()
{
    const Guard alive(this);
    if (m_mark != DiscardMark::none) {
        try {
            QCoro::Task<> unmarking = m_storage.remove(m_markKey);
            co_await std::move(unmarking);
        } catch (...) {
            if (alive)
                setSignOutState(false, DiscardMark::leftover);
            throw;
        }
        if (!alive)
            co_return;
    }
    setSignOutState(false, DiscardMark::none);
}

QCoro::Task<> LeasedDocument::removeLeftoverMark()
{
    if (m_mark != DiscardMark::leftover)
        co_return;
    const Guard alive(this);
    QCoro::Task<> removing = m_storage.remove(m_markKey);
    co_await std::move(removing);
    if (alive && m_mark == DiscardMark::leftover)
        setSignOutState(m_signOutHold, DiscardMark::none);
}

QCoro::Task<> LeasedDocument::dropDiscardMark() { return quietly(unmarkDiscarded()); }

void LeasedDocument::armLockRetry()
{
    m_lockRetry = m_timers.start(kLockRetry, [this] {
        m_pendingOpen.reset();
        if (isActive())
            ruvo::detach(open());
    });
}

// ---- the lock

void LeasedDocument::letGo()
{
    if (!m_leased)
        return;
    m_leased = false;
    try {
        m_lease->release();
    } catch (...) {
        // The file is closed either way, and with it the lock.
    }
}

void LeasedDocument::releaseLease()
{
    m_leased = false;
    m_lease->release();
}

void LeasedDocument::dispose()
{
    if (m_disposed)
        return;
    m_lockRetry.cancel();
    beforeDispose();
    m_disposed = true;
    m_leased = false;
    ruvo::detach(releaseWhenSettled(m_chain, m_lease));
}

} // namespace ruvo
