// The member's moves on needs-you rows: applied locally at once, sent with the row's last
// activity as the server wrote it, merged from the answer, rolled back with a toast when refused.

#include "inbox/needs_you_moves.h"

#include "base/api_exception.h"
#include "base/async.h"
#include "inbox/needs_you_store.h"

#include <algorithm>

namespace ruvo {

QString needsYouFailureText(NeedsYouMoveAction action, const std::exception_ptr &failure)
{
    const QString words = action == NeedsYouMoveAction::later  ? QStringLiteral("move it to Later")
                          : action == NeedsYouMoveAction::done ? QStringLiteral("mark it done")
                                                               : QStringLiteral("undo");
    // For a refused Done this reads "Could not mark it done. Try again."
    const QString fallback = QStringLiteral("Could not ") + words + QStringLiteral(". Try again.");
    int status = 0;
    // The exception is rethrown only to learn its type. A null pointer or another exception type
    // leaves status at 0, which selects the fallback text.
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const ApiException &e) {
        status = e.status();
    } catch (...) {
    }
    switch (status) {
    case 400:
        return action == NeedsYouMoveAction::later ? QStringLiteral("Pick a time in the next 30 days.") : fallback;
    case 404:
        return QStringLiteral("That item is no longer in your Inbox.");
    case 409:
        return action == NeedsYouMoveAction::undo
                   ? QStringLiteral("This changed in the meantime, so it cannot be undone.")
                   : fallback;
    case 429:
        return QStringLiteral("Too many changes at once. Try again in a minute.");
    default:
        return fallback;
    }
}

namespace {

json::Object asOf(const NeedsYouGroup &group)
{
    json::Object body;
    body["as_of"] = json::value(group.lastAt.raw());
    return body;
}

} // namespace

// During a wait the row's move may be removed or replaced by a newer one. Comparing serials keeps
// a late answer from removing a move that is not its own.
bool NeedsYouStore::isStoredMove(const QString &rowKey, quint64 serial) const
{
    const auto it = m_moves.constFind(rowKey);
    return it != m_moves.cend() && it->serial == serial;
}

// Seen is the weakest move: it gives up when the row already holds a move of whatever kind, while
// snooze and markDone replace a pending seen.
QCoro::Task<> NeedsYouStore::markSeen(NeedsYouGroup group)
{
    if (m_availability != NeedsYouAvailability::on || !m_snapshot || group.state != NeedsYouState::unseen)
        co_return;
    const QString key = group.rowKey();
    if (m_moves.contains(key))
        co_return;
    // This copy stays with the coroutine, so its version and serial can still be compared after
    // the wait, even when the entry in m_moves has been replaced.
    const Move move{MoveKind::seen, group.lastAt.micros(), m_snapshotVersion, {}, {}, ++m_moveSerial};
    m_moves.insert(key, move);
    notifyChange();

    // Both are taken before the wait. Afterwards alive is tested first, since m_epoch may be read
    // only while the store exists; a changed epoch means the answer is ignored.
    const Guard alive(this);
    const qint64 epoch = m_epoch;
    QCoro::Task<Settled<json::Object>> sending =
        ruvo::settle(m_source->act(group.id, QStringLiteral("seen"), asOf(group)));
    Settled<json::Object> sent = co_await std::move(sending);
    const std::exception_ptr failure = sent.error;
    const json::Object answer = sent.value ? std::move(*sent.value) : json::Object{};
    if (!alive || epoch != m_epoch)
        co_return;
    if (!failure) {
        if (!isStoredMove(key, move.serial))
            co_return; // a later or done move took its place
        answerMove(key, move, answer);
        scheduleRefresh();
        notifyChange();
        co_return;
    }
    // A refused seen move is taken back without a toast, unlike the other moves.
    if (isStoredMove(key, move.serial))
        m_moves.remove(key);
    // Not tried again for this activity until the row is opened anew or the connection returns.
    m_refusedSeen.insert(key, group.lastAt.raw());
    notifyChange();
}

QCoro::Task<> NeedsYouStore::snooze(NeedsYouGroup group, Timestamp until, bool wakeOnReply)
{
    if (m_availability != NeedsYouAvailability::on || !m_snapshot || group.state == NeedsYouState::done)
        co_return;
    const QString key = group.rowKey();
    // A pending later or done move blocks this one. A pending seen move is overwritten by the
    // insert below, and its own answer then fails the serial test and is dropped.
    if (const auto it = m_moves.constFind(key); it != m_moves.cend() && it->kind != MoveKind::seen)
        co_return;
    // The same instant marked as UTC, used both for the local move and for the text that is sent.
    const Timestamp utc = Timestamp::fromUs(until.us, true);
    const Move move{MoveKind::later, group.lastAt.micros(), m_snapshotVersion, utc, {}, ++m_moveSerial};
    m_moves.insert(key, move);
    dropGhost(key);
    notifyChange();

    const Guard alive(this);
    const qint64 epoch = m_epoch;
    json::Object body;
    body["until"] = json::value(utc.toIso8601());
    body["wake_on_reply"] = wakeOnReply;
    body["as_of"] = json::value(group.lastAt.raw());
    QCoro::Task<Settled<json::Object>> sending =
        ruvo::settle(m_source->act(group.id, QStringLiteral("later"), std::move(body)));
    Settled<json::Object> sent = co_await std::move(sending);
    const std::exception_ptr failure = sent.error;
    const json::Object answer = sent.value ? std::move(*sent.value) : json::Object{};
    if (!alive || epoch != m_epoch)
        co_return;
    if (!failure) {
        // No serial test is needed here, because answerMove makes its own before it touches
        // m_moves.
        answerMove(key, move, answer);
    } else {
        if (isStoredMove(key, move.serial))
            m_moves.remove(key);
        showToast(needsYouFailureText(NeedsYouMoveAction::later, failure));
    }
    // A refresh follows a refusal as well as a success, so the list is brought in line with the
    // server either way.
    scheduleRefresh();
    notifyChange();
}

QCoro::Task<> NeedsYouStore::markDone(NeedsYouGroup group)
{
    if (m_availability != NeedsYouAvailability::on || !m_snapshot || group.state == NeedsYouState::done)
        co_return;
    const QString key = group.rowKey();
    // The same rule as in snooze: only a pending seen move may be replaced, so a second press of
    // Done sends nothing while the first is pending.
    if (const auto it = m_moves.constFind(key); it != m_moves.cend() && it->kind != MoveKind::seen)
        co_return;
    const Move move{MoveKind::done, group.lastAt.micros(), m_snapshotVersion, {}, {}, ++m_moveSerial};
    m_moves.insert(key, move);
    dropGhost(key);
    notifyChange();

    const Guard alive(this);
    const qint64 epoch = m_epoch;
    QCoro::Task<Settled<json::Object>> sending =
        ruvo::settle(m_source->act(group.id, QStringLiteral("done"), asOf(group)));
    Settled<json::Object> sent = co_await std::move(sending);
    const std::exception_ptr failure = sent.error;
    const json::Object answer = sent.value ? std::move(*sent.value) : json::Object{};
    if (!alive || epoch != m_epoch)
        co_return;
    if (!failure) {
        answerMove(key, move, answer);
        const json::Value *value = answer.if_contains("group");
        // Undo is offered only when the answer carries a readable group that canUndo() accepts.
        // That check also guarantees the doneAt dereferenced below.
        const auto finished = value ? NeedsYouGroup::fromJson(*value) : std::nullopt;
        // Answers can come out of order: the toast stays with the last Done the person pressed.
        if (finished && finished->canUndo() && move.serial > m_toastMoveSerial) {
            showToast(QStringLiteral("Done"), NeedsYouUndo{finished->id, finished->doneAt->raw(), key});
            // Suppose Done is pressed on two rows with serials 4 and 5, and 5 is answered first.
            // The mark becomes 5, so the answer to 4 fails the test and leaves the toast alone.
            m_toastMoveSerial = move.serial;
        }
    } else {
        if (isStoredMove(key, move.serial))
            m_moves.remove(key);
        showToast(needsYouFailureText(NeedsYouMoveAction::done, failure));
    }
    scheduleRefresh();
    notifyChange();
}

// Unlike the other moves, an undo stores no local move. The row comes back only once the server
// has answered, through the merge or the refresh.
QCoro::Task<> NeedsYouStore::undo(NeedsYouUndo undo)
{
    if (m_availability != NeedsYouAvailability::on || !m_snapshot)
        co_return;
    // Only a toast offering this very undo is hidden; one that belongs to another row or another
    // finish stays.
    if (m_toast && m_toast->undo == undo)
        hideToast();
    dropGhost(undo.rowKey);
    notifyChange();

    const Guard alive(this);
    const qint64 epoch = m_epoch;
    const qint64 version = m_snapshotVersion;
    json::Object body;
    body["batch"] = json::value(undo.batch);
    QCoro::Task<Settled<json::Object>> sending =
        ruvo::settle(m_source->act(undo.id, QStringLiteral("undone"), std::move(body)));
    Settled<json::Object> sent = co_await std::move(sending);
    const std::exception_ptr failure = sent.error;
    const json::Object answer = sent.value ? std::move(*sent.value) : json::Object{};
    if (!alive || epoch != m_epoch)
        co_return;
    if (!failure) {
        // Removes whatever move the row still holds, such as an accepted Done that waits for a
        // newer fetch. Left in place, it would go on applying to the row.
        m_moves.remove(undo.rowKey);
        // With a changed version the answer is not merged, as it may be older than the snapshot
        // now held.
        if (version != m_snapshotVersion)
            ++m_changeCount; // the coming refresh brings the row back
        else
            applyAnswer(answer, undo.batch);
    } else {
        showToast(needsYouFailureText(NeedsYouMoveAction::undo, failure));
    }
    scheduleRefresh();
    notifyChange();
}

std::optional<NeedsYouUndo> NeedsYouStore::undoFor(const NeedsYouGhost &ghost)
{
    if (!ghost.undoId || !ghost.doneAt)
        return std::nullopt;
    return NeedsYouUndo{*ghost.undoId, ghost.doneAt->raw(), ghost.group.rowKey()};
}

std::optional<NeedsYouUndo> NeedsYouStore::undoForDone(const NeedsYouGroup &group)
{
    if (!group.canUndo())
        return std::nullopt;
    return NeedsYouUndo{group.id, group.doneAt->raw(), group.rowKey()};
}

// Merges the answer at once if the snapshot is still the one the move was made on, and otherwise
// leaves the move standing until a newer fetch. Two moves made at version 7 show both paths: the
// first answer merges and raises the version to 8, so the second takes the slower path.
void NeedsYouStore::answerMove(const QString &rowKey, const Move &move, const json::Object &answer)
{
    if (m_snapshotVersion == move.version) {
        if (isStoredMove(rowKey, move.serial))
            m_moves.remove(rowKey);
        applyAnswer(answer, std::nullopt);
        return;
    }
    // The snapshot was replaced since the move: a fetch in flight may predate the answer, so it is
    // repeated, and the move holds until a fetch started after now is installed.
    ++m_changeCount;
    // If the latest fetch is number 12, its result does not end the move; fetch 13 does.
    if (isStoredMove(rowKey, move.serial))
        m_moves[rowKey].settledAt = m_fetchSequence;
}

void NeedsYouStore::applyAnswer(const json::Object &answer, const std::optional<QString> &batch)
{
    if (!m_snapshot)
        return;
    // Both counters rise even when the answer holds no readable group, so moves made on the
    // earlier version no longer count as made on this one.
    ++m_changeCount;
    ++m_snapshotVersion;
    const json::Value *countsValue = answer.if_contains("counts");
    const json::Value *groupValue = answer.if_contains("group");
    const auto counts = countsValue ? NeedsYouCounts::tryParse(*countsValue) : std::nullopt;
    const auto group = groupValue ? NeedsYouGroup::fromJson(*groupValue) : std::nullopt;
    QList<NeedsYouGroup> open = m_snapshot->open;
    QList<NeedsYouGroup> done = m_snapshot->done;
    // Without a readable group both lists stay as they are, and at most the counts are replaced.
    if (group) {
        const QString key = group->rowKey();
        const auto sameRow = [&key](const NeedsYouGroup &g) { return g.rowKey() == key; };
        const auto shown = std::find_if(open.crbegin(), open.crend(), sameRow);
        // Only a strictly newer activity protects the shown row; at equal times the answer wins.
        // The done list below is updated in either case.
        if (shown != open.crend() && shown->lastAt > group->lastAt) {
            // The row moved on since: the open list stays as it is.
        } else if (group->state == NeedsYouState::done) {
            open.removeIf(sameRow);
        } else {
            open.removeIf(sameRow);
            open.append(*group);
            // The longest waiting row comes first, and the id settles ties so that the order does
            // not depend on which answer arrived last.
            std::stable_sort(open.begin(), open.end(), [](const NeedsYouGroup &a, const NeedsYouGroup &b) {
                return a.waitingSince != b.waitingSince ? a.waitingSince < b.waitingSince : a.id < b.id;
            });
            // Set only for an undo. It removes the one finish that was undone, matched by its raw
            // time, and keeps other finishes of the same row.
            if (batch) {
                done.removeIf(
                    [&](const NeedsYouGroup &g) { return sameRow(g) && g.doneAt && g.doneAt->raw() == *batch; });
            }
        }
        if (group->state == NeedsYouState::done) {
            // The finished group goes to the front. An entry with the same row and done time is
            // left out of the copy, so a repeated answer makes no duplicate, while a finish at
            // another time stays.
            QList<NeedsYouGroup> merged{*group};
            for (const NeedsYouGroup &g : std::as_const(done)) {
                if (!(sameRow(g) && g.doneAt == group->doneAt))
                    merged.append(g);
            }
            done = std::move(merged);
        }
    }
    m_snapshot = m_snapshot->copyWith(counts, std::move(open), std::move(done));
    armLater();
}

void NeedsYouStore::showToast(QString text, std::optional<NeedsYouUndo> undo)
{
    if (!m_awake)
        return; // nobody would see it
    // The old timer must go first, or it would clear the new toast before its time is up.
    m_toastTimer.cancel();
    m_toast = NeedsYouToast{std::move(text), std::move(undo)};
    m_toastTimer = m_timers.start(kToastLife, [this] {
        m_toast.reset();
        notifyChange();
    });
}

// Does not notify, so the caller has to; undo does so right after dropping the ghost.
void NeedsYouStore::hideToast()
{
    m_toastTimer.cancel();
    m_toast.reset();
}

} // namespace ruvo
