/*
 * Keeps the unsent texts and uploaded files of conversations and threads in maps by draft key and
 * stores them together as one JSON document. An edit changes the maps, marks its key in m_dirty
 * and calls recordChange, which raises the revision and sets a timer; flush reads the stored
 * document first where that is still due, and saveOnce then writes the whole state. A send calls
 * prepareSend before it goes out and completeSend after it. Once clear has succeeded, no save is
 * queued until resumeAfterFailedSignOut.
 */
#include "compose/conversation_drafts.h"

#include "base/async.h"
#include "base/errors.h"
#include "base/guard.h"
#include "base/json.h"
#include "base/url_encoding.h"
#include "platform/secure_storage.h"
#include "server/api.h"

#include <QRegularExpression>
#include <algorithm>

namespace ruvo {

namespace {

const QString kLockedSend = QStringLiteral("Ruvo is open in another window or tab. Close that window to send here.");
const QString kNotSavedSend =
    QStringLiteral("Your draft could not be saved. Keep Ruvo open, then reopen before sending.");

// Keeps the order of the list, so prepareSend, which compares two such lists, also takes files
// that only changed places for a changed draft.
QStringList idsOf(const QList<Attachment> &attachments)
{
    QStringList ids;
    ids.reserve(attachments.size());
    for (const Attachment &a : attachments)
        ids.append(a.id());
    return ids;
}

// Also used by attachmentsChanged to compare two lists, so a difference in any field that is
// stored counts as a change.
json::Array attachmentsJson(const QList<Attachment> &attachments)
{
    json::Array list;
    for (const Attachment &a : attachments)
        list.push_back(a.toJson());
    return list;
}

struct StoredEntry {
    QString text;
    QList<Attachment> attachments;
    std::optional<PreparedDraft> prepared;
};

// The stored drafts of a document, in stored order; throws for a document of the wrong shape.
OrderedMap<StoredEntry> readStored(const json::Object &o)
{
    const json::Value *drafts = json::find(o, "drafts");
    if (!drafts || !drafts->is_object())
        throw json::ParseError("drafts is not an object");
    static const QRegularExpression idPattern(QStringLiteral("^[a-f0-9]{32}$"));
    OrderedMap<StoredEntry> out;
    for (const auto &member : drafts->as_object()) {
        const QString key = json::str(member.key());
        if (!member.value().is_object())
            throw json::ParseError("a draft is not an object");
        const json::Object &entry = member.value().as_object();
        StoredEntry stored;
        stored.text = json::requireString(entry, "text");
        const json::Value *list = entry.if_contains("attachments");
        if (!list || !list->is_array())
            throw json::ParseError("attachments is not a list");
        for (const json::Value &element : list->as_array()) {
            if (!element.is_object())
                throw json::ParseError("an attachment is not an object");
            stored.attachments.append(Attachment::fromJson(element.as_object()));
        }
        // A client_id marks a send that was prepared and not completed. The stored text and files
        // are also those of that send, because write and attachmentsChanged drop the prepared
        // draft on an edit.
        if (const auto clientId = json::optString(entry, "client_id")) {
            if (!idPattern.match(*clientId).hasMatch())
                throw StateError(QStringLiteral("Invalid prepared draft identifier."));
            // The key is split at its first slash: "c1/" is channel c1 without a parent, "c1/p9"
            // has the parent p9. An index below 1 means there is no slash or no channel before it.
            const qsizetype slash = key.indexOf(QLatin1Char('/'));
            if (slash < 1)
                throw StateError(QStringLiteral("Invalid draft key."));
            const QString parent = key.mid(slash + 1);
            stored.prepared =
                PreparedDraft{*clientId, key.left(slash), stored.text,
                              parent.isEmpty() ? std::nullopt : std::optional<QString>(parent), stored.attachments};
        }
        out.insert(key, std::move(stored));
    }
    return out;
}

} // namespace

ConversationDrafts::ConversationDrafts(RuvoApi &api, const Services &services,
                                       std::unique_ptr<ExclusiveOutboxFileLease> lease, QObject *parent)
    : LeasedDocument(api, services, QStringLiteral("ruvo.drafts.v1."), {kLockedElsewhere, kUnreadable},
                     std::move(lease), parent)
{}

// Called while this part of the object still exists: in a base destructor the maps that the last
// save reads would be gone, and a virtual call would no longer reach this class.
ConversationDrafts::~ConversationDrafts() { dispose(); }

QString ConversationDrafts::draftKey(const QString &channelId, const std::optional<QString> &parentId)
{
    return channelId + QLatin1Char('/') + parentId.value_or(QString());
}

void ConversationDrafts::notify()
{
    if (!m_disposed)
        notifyListeners();
}

// ---- opening

void ConversationDrafts::adopt(const std::optional<QString> &stored)
{
    // The whole document is read before a map changes, so one that throws leaves the held drafts
    // as they were. Without a stored document, the second loop removes what was not edited here.
    const OrderedMap<StoredEntry> entries = stored ? readStored(readDocument(*stored)) : OrderedMap<StoredEntry>();

    // What is stored replaces what this window holds, except where it was edited here.
    for (const auto &[key, entry] : entries) {
        if ((entry.text.isEmpty() && entry.attachments.isEmpty()) || m_dirty.contains(key))
            continue;
        if (!entry.text.isEmpty())
            m_texts.insert(key, entry.text);
        if (!entry.attachments.isEmpty())
            m_saved.insert(key, entry.attachments);
        if (entry.prepared)
            m_prepared.insert(key, *entry.prepared);
    }
    // Drafts the other holder removed go here too, unless edited here.
    QStringList held = m_texts.keys();
    // The keys are collected first because the loop removes from these same maps. A key held in
    // several maps occurs more than once in the list.
    held += m_saved.keys();
    held += m_prepared.keys();
    for (const QString &key : std::as_const(held)) {
        if (m_dirty.contains(key) || entries.contains(key))
            continue;
        m_texts.remove(key);
        m_saved.remove(key);
        m_prepared.remove(key);
    }
}

QCoro::Task<> ConversationDrafts::afterOpen()
{
    // Edits made before the open are saved now.
    if (m_revision != m_savedRevision) {
        QCoro::Task<> saving = saveNow();
        co_await std::move(saving);
    }
}

// ---- changes and saves

void ConversationDrafts::recordChange()
{
    if (isIgnoringChanges())
        return;
    // Edits count even while they cannot be saved yet: a revision that differs from
    // m_savedRevision is how afterOpen and flush find them later.
    ++m_revision;
    m_saving = m_loaded && m_leased;
    // A burst of edits saves once, after the last; a burst that goes on saves every 2 s all the same.
    const qint64 now = m_clock.nowUs();
    // Set by the first edit after a save only; later edits of the burst restart the timer but
    // leave this time alone.
    if (!m_unsavedSinceUs)
        m_unsavedSinceUs = now;
    // If the limit is 2 s and the first unsaved edit was 1.9 s ago, 100 ms are left, and the timer
    // takes the shorter of that and kSaveDelay. Past the limit the difference is negative and
    // becomes 0, which saves at once.
    const Millis dueIn = kSaveAtLeastEvery - Millis((now - *m_unsavedSinceUs) / 1000);
    m_saveTimer = m_timers.start(std::clamp(dueIn, Millis(0), kSaveDelay), [this] { ruvo::detach(flush()); });
    notify();
}

QCoro::Task<> ConversationDrafts::flush()
{
    // Unsaved edits while the stored drafts were never read (a locked keyring, say, since unlocked
    // by other means, or another window that has since closed): read them first, as a send does,
    // so the edits are saved without writing over what is stored.
    if (!m_loaded || !m_leased) {
        // Only unsaved edits are a reason to take over the document here; with none, or during
        // clear, this step is skipped.
        if (isActive() && !m_clearing && m_revision != m_savedRevision) {
            // This object may be destroyed during the wait, so alive is asked before a member is
            // used again.
            const Guard alive(this);
            QCoro::Task<> taking = takeOver();
            co_await std::move(taking);
            if (!alive)
                co_return;
        }
    }
    QCoro::Task<> saving = saveNow();
    co_await std::move(saving);
}

// Waits for the chain even when it queues nothing itself, so a caller also waits for saves already
// under way.
QCoro::Task<> ConversationDrafts::saveNow()
{
    m_saveTimer.cancel();
    // Reset before the write and not after it, so an edit made during the write starts a period of
    // its own.
    m_unsavedSinceUs.reset();
    if (m_loaded && m_leased && !m_clearing && !m_cleared)
        chainStep([this](ChainStep previous) { return saveOnce(std::move(previous)); });
    QCoro::Task<> waiting = settled(m_chain);
    co_await std::move(waiting);
}

// Each save waits for the step before it, so two writes do not overlap and an older document
// cannot land on top of a newer one.
QCoro::Task<bool> ConversationDrafts::saveOnce(ChainStep previous)
{
    const Guard alive(this);
    QCoro::Task<> waiting = settled(std::move(previous));
    co_await std::move(waiting);
    // When several saves are queued, the first writes the newest state and the others find nothing
    // left to do. After a change of account nothing is written.
    if (!alive || !accountMatches() || m_revision == m_savedRevision)
        co_return true;
    // Noted in the same step that builds the document, since edits during the write raise
    // m_revision. If 7 was noted and the revision is 8 afterwards, 7 is recorded as saved and
    // m_saving stays true for 8, which has its own timer.
    const qint64 noted = m_revision;
    bool failed = false;
    try {
        QCoro::Task<> writing = store(document());
        co_await std::move(writing);
    } catch (...) {
        failed = true;
    }
    if (!alive)
        co_return true;
    if (failed) {
        // m_savedRevision stays behind after a failure, so the next edit or send tries the write
        // again.
        m_notice = kSaveFailed;
    } else {
        m_savedRevision = noted;
        m_notice.reset();
    }
    m_saving = !failed && m_revision != m_savedRevision;
    notify();
    co_return true;
}

std::optional<QString> ConversationDrafts::document() const
{
    QStringList keys = m_texts.keys();
    for (const QString &key : m_saved.keys()) {
        if (!keys.contains(key))
            keys.append(key);
    }
    // With no text and no files there is nothing to store; nullopt is also what clear passes to
    // store to erase the document.
    if (keys.isEmpty())
        return std::nullopt;
    json::Object drafts;
    for (const QString &key : std::as_const(keys)) {
        json::Object entry;
        const QString *text = m_texts.find(key);
        // A draft with files only still gets an empty text, because readStored rejects an entry
        // without that field.
        entry["text"] = json::value(text ? *text : QString());
        if (const PreparedDraft *prepared = m_prepared.find(key))
            entry["client_id"] = json::value(prepared->clientId);
        const QList<Attachment> *saved = m_saved.find(key);
        entry["attachments"] = attachmentsJson(saved ? *saved : QList<Attachment>());
        drafts[json::jstr(key)] = std::move(entry);
    }
    json::Object o = documentHead();
    o["drafts"] = std::move(drafts);
    return json::toQString(o);
}

// ---- reading and writing

QString ConversationDrafts::read(const QString &channelId, const std::optional<QString> &parentId) const
{
    // The maps keep their drafts after clear, in case the sign-out fails; until then they must
    // read as empty.
    if (m_cleared)
        return {};
    const QString *text = m_texts.find(draftKey(channelId, parentId));
    return text ? *text : QString();
}

void ConversationDrafts::write(const QString &channelId, const QString &text, const std::optional<QString> &parentId)
{
    if (isIgnoringChanges())
        return;
    const QString key = draftKey(channelId, parentId);
    const QString *held = m_texts.find(key);
    // Before loading, an equal text still counts as an edit, because the stored one is unknown.
    // Someone who empties the field then must get the key into m_dirty, or adopt would bring the
    // stored text back.
    if (m_loaded && text == (held ? *held : QString()))
        return;
    m_dirty.insert(key);
    // The prepared draft no longer matches the text, so the next send gets a new identifier.
    m_prepared.remove(key);
    if (text.isEmpty())
        m_texts.remove(key);
    else
        m_texts.insert(key, text);
    recordChange();
}

QList<Attachment> ConversationDrafts::savedAttachments(const QString &channelId,
                                                       const std::optional<QString> &parentId) const
{
    const QList<Attachment> *saved = m_saved.find(draftKey(channelId, parentId));
    return saved ? *saved : QList<Attachment>();
}

// Makes the controller on the first call, filled with the saved files, and returns the same one
// afterwards. It belongs to m_files, so callers must not delete it.
AttachmentDraftController *ConversationDrafts::attachments(const QString &channelId,
                                                           const std::optional<QString> &parentId)
{
    if (m_disposed || !m_api)
        return nullptr;
    std::unique_ptr<AttachmentDraftController> &held = m_files[draftKey(channelId, parentId)];
    if (!held) {
        held = std::make_unique<AttachmentDraftController>(*m_api, channelId, AttachmentDraftController::Chooser{},
                                                           savedAttachments(channelId, parentId), m_clock);
        AttachmentDraftController *files = held.get();
        // changed() may also come without a change to the files, such as for progress;
        // attachmentsChanged sorts those out by comparing.
        connect(files, &ChangeNotifier::changed, this,
                [this, files, channelId, parentId] { attachmentsChanged(channelId, files->attachments(), parentId); });
    }
    return held.get();
}

void ConversationDrafts::keepThreadFiles(const QString &channelId, const QString &parentId)
{
    if (isIgnoringChanges())
        return;
    const auto made = m_files.find(draftKey(channelId, parentId));
    // A controller already made has the current files; otherwise the saved ones answer, so no
    // controller is made for a thread that has none.
    const bool any = made != m_files.end() ? !made->second->attachments().isEmpty()
                                           : !savedAttachments(channelId, parentId).isEmpty();
    if (!any)
        return;
    AttachmentDraftController *thread = attachments(channelId, parentId);
    AttachmentDraftController *conversation = attachments(channelId);
    if (!thread || !conversation || thread->busy())
        return;
    QSet<QString> moved;
    // The conversation takes as many as fit under its limit of 5: if it has 3 and the thread 4
    // others, 2 move and 2 stay in the thread's draft.
    for (const Attachment &a : conversation->addUploaded(thread->attachments()))
        moved.insert(a.id());
    // clearSent only forgets the files. remove would delete them on the server, where the
    // conversation's draft now needs them.
    if (!moved.isEmpty())
        thread->clearSent(moved);
}

void ConversationDrafts::attachmentsChanged(const QString &channelId, const QList<Attachment> &attachments,
                                            const std::optional<QString> &parentId)
{
    if (isIgnoringChanges())
        return;
    const QString key = draftKey(channelId, parentId);
    const QList<Attachment> *saved = m_saved.find(key);
    const json::Array now = attachmentsJson(attachments);
    if (now == attachmentsJson(saved ? *saved : QList<Attachment>()))
        return;
    m_dirty.insert(key);
    m_prepared.remove(key);
    if (attachments.isEmpty())
        m_saved.remove(key);
    else
        m_saved.insert(key, attachments);
    recordChange();
}

bool ConversationDrafts::hasDrafts() const
{
    if (m_cleared)
        return false;
    if (!m_texts.isEmpty())
        return true;
    for (const auto &[key, list] : m_saved) {
        if (!list.isEmpty())
            return true;
    }
    return false;
}

QString ConversationDrafts::statusLabel() const
{
    // The first match wins: a notice hides all other states, and a draft is called saved only when
    // the stored ones were read and no save is pending.
    if (m_notice)
        return *m_notice;
    if (!m_loaded)
        return QStringLiteral("Opening saved drafts…");
    if (m_saving)
        return QStringLiteral("Saving draft…");
    if (hasDrafts())
        return QStringLiteral("Draft saved on this device");
    return QStringLiteral("Drafts save on this device");
}

// ---- sending

QCoro::Task<PreparedDraft> ConversationDrafts::prepareSend(QString channelId, QList<Attachment> attachments,
                                                           QString text, std::optional<QString> parentId)
{
    if (const auto expired = expiredDraftAttachmentError(attachments, m_clock))
        throw StateError(*expired);
    const Guard alive(this);
    // The person's own send: a keyring whose unlock prompt was dismissed asks once more.
    m_storage.askToUnlockAgain();
    if (!m_leased || !m_loaded) {
        QCoro::Task<> taking = takeOver();
        co_await std::move(taking);
        if (!alive)
            throw StateError(QStringLiteral("This sign-in session changed. Reopen Ruvo before sending."));
    }
    // Asked again after the wait, which may have ended without the lock or the stored drafts, or
    // during a sign-out.
    if (!isActive() || m_clearing || !m_loaded || !m_leased)
        throw StateError(m_leased ? kNotSavedSend : kLockedSend);
    const QString key = draftKey(channelId, parentId);
    // Compared after taking over, since that may have brought in stored drafts. What is sent must
    // be exactly what is held and saved here.
    if (read(channelId, parentId) != text || idsOf(savedAttachments(channelId, parentId)) != idsOf(attachments))
        throw StateError(QStringLiteral("Your draft changed. Review it before sending again."));
    PreparedDraft prepared;
    // Sending an unchanged draft again keeps the identifier of the first try, even after a
    // restart, because it is stored as client_id.
    if (const PreparedDraft *held = m_prepared.find(key)) {
        prepared = *held;
    } else {
        prepared = PreparedDraft{secureRandomHex(16), channelId, text, parentId, attachments};
        m_prepared.insert(key, prepared);
        recordChange();
    }
    // Saved at once and not by the timer, so the caller does not get the identifier before the
    // save has been tried.
    QCoro::Task<> saving = flush();
    co_await std::move(saving);
    if (!alive || !isActive() || m_clearing)
        throw StateError(QStringLiteral("This sign-in session changed. Reopen Ruvo before sending."));
    // saveOnce does not throw when a write fails; the notice it leaves is the only sign of it
    // here.
    if (m_notice)
        throw StateError(QStringLiteral("Your draft could not be saved on this device. Keep it open and try again."));
    co_return prepared;
}

QCoro::Task<> ConversationDrafts::completeSend(PreparedDraft prepared)
{
    if (m_cleared || m_disposed)
        co_return;
    const QString key = draftKey(prepared.channelId, prepared.parentId);
    // What was typed after the sent text during the send stays; the sent text itself goes, so it
    // is not sent again with it.
    if (const QString *text = m_texts.find(key); text && text->startsWith(prepared.text)) {
        const QString rest = text->mid(prepared.text.size());
        if (rest.isEmpty())
            m_texts.remove(key);
        else
            m_texts.insert(key, rest);
    }
    if (const QList<Attachment> *saved = m_saved.find(key)) {
        const QStringList sent = idsOf(prepared.attachments);
        QList<Attachment> left;
        // Files are matched by id, so one added during the send stays in the draft.
        for (const Attachment &a : *saved) {
            if (!sent.contains(a.id()))
                left.append(a);
        }
        if (left.isEmpty())
            m_saved.remove(key);
        else
            m_saved.insert(key, left);
    }
    // An edit and a new send may have put another prepared draft under this key; that one has to
    // stay.
    if (const PreparedDraft *held = m_prepared.find(key); held && held->clientId == prepared.clientId)
        m_prepared.remove(key);
    // Marks the key as edited here, so a later adopt does not bring the sent text back from
    // storage.
    m_dirty.insert(key);
    recordChange();
    QCoro::Task<> saving = flush();
    co_await std::move(saving);
}

// ---- sign-out and the end

QCoro::Task<> ConversationDrafts::clear()
{
    const Guard alive(this);
    m_saveTimer.cancel();
    // Set before the wait, so saveNow queues nothing more that could write the drafts again after
    // they were erased.
    m_clearing = true;
    try {
        QCoro::Task<> waiting = settled(m_chain);
        co_await std::move(waiting);
        if (!alive)
            co_return;
        if (!m_leased)
            throw StateError(QStringLiteral("Close the other Ruvo window first."));
        QCoro::Task<> erasing = store(std::nullopt);
        co_await std::move(erasing);
        if (!alive)
            co_return;
        QCoro::Task<> unmarking = dropDiscardMark();
        co_await std::move(unmarking);
        if (!alive)
            co_return;
        m_cleared = true;
        // Nothing counts as unsaved now, so a save step that still runs finds no work.
        m_savedRevision = m_revision;
        m_notice.reset();
        m_saving = false;
        notify();
    } catch (...) {
        // The drafts are still held, so saving is allowed again; the caller gets the error as
        // well.
        if (alive) {
            m_clearing = false;
            m_notice = QStringLiteral("Saved drafts could not be removed from this device.");
            notify();
        }
        throw;
    }
    m_clearing = false;
}

void ConversationDrafts::resumeAfterFailedSignOut()
{
    if (!m_cleared || m_disposed)
        return;
    m_cleared = false;
    // Raises the revision above the one clear recorded as saved; otherwise the next save would
    // skip the kept drafts and storage would stay empty.
    recordChange();
}

void ConversationDrafts::beforeDispose()
{
    // The final save joins the chain at once; the lock goes when the chain has ended.
    m_saveTimer.cancel();
    ruvo::detach(saveNow());
    // The controllers are only told to stop here; m_files owns them until this object is
    // destroyed.
    for (const auto &[key, files] : m_files)
        files->dispose();
}

} // namespace ruvo
