/*
 * Works out what a conversation shows of the inbox row it was opened from, reading the store's
 * view afresh on each call. follow() binds a store and row key, and compute() finds that row in
 * the view and remembers its group, place and exit word. Once the row has left, those remembered
 * values still yield a place and a next row. finish() runs compute() itself, so it has to be
 * called before the store moves the row.
 */
#include "conversation/ui/conversation_slot.h"

#include "inbox/inbox_labels.h"

namespace ruvo {

QString ConversationSlot::phoneLine() const
{
    QStringList parts;
    const QString kind = group.kindLabel();
    if (!kind.isEmpty())
        parts << kind;
    if (exitWord)
        parts << *exitWord;
    else if (place)
        parts << *place;
    return parts.join(QStringLiteral(" · "));
}

QString slotExitWord(const NeedsYouGhost &ghost)
{
    // The bare label has no " · " in front and a capital M, so the cut below would miss it; it is
    // matched whole first.
    const QString label = needsYouGhostLabel(ghost);
    if (label == QLatin1String("Moved to Done"))
        return QStringLiteral("Done");
    const qsizetype cut = label.indexOf(QStringLiteral(" · moved to Done"));
    return cut < 0 ? label : label.left(cut);
}

std::optional<QString> slotWaitingLabel(Timestamp since, Timestamp now)
{
    // Calendar days come first: from 23:50 to 00:10 is "waiting 1 day" although only 20 minutes
    // passed. Within one date, whole units are cut down, so 90 minutes gives "waiting 1 h". A
    // since later than now falls through to none.
    const qint64 days = since.toLocal().date().daysTo(now.toLocal().date());
    if (days < 1) {
        const qint64 span = now.us - since.us;
        const qint64 hours = span / (3'600'000'000LL);
        if (hours > 0)
            return QStringLiteral("waiting %1 h").arg(hours);
        const qint64 minutes = span / 60'000'000LL;
        if (minutes < 1)
            return std::nullopt;
        return QStringLiteral("waiting %1 min").arg(minutes);
    }
    return QStringLiteral("waiting %1 %2").arg(days).arg(days == 1 ? QStringLiteral("day") : QStringLiteral("days"));
}

bool SlotFollower::follow(std::shared_ptr<NeedsYouStore> store, std::optional<QString> rowKey)
{
    // An empty key counts as no key, and no key drops the store too, so repeated unbound calls
    // compare equal and answer false.
    if (rowKey && rowKey->isEmpty())
        rowKey.reset();
    if (!rowKey)
        store.reset();
    if (store == m_store && rowKey == m_rowKey)
        return false;
    m_store = std::move(store);
    m_rowKey = std::move(rowKey);
    forget();
    return true;
}

void SlotFollower::forget()
{
    m_group.reset();
    m_place.reset();
    m_exit.reset();
    m_finished = false;
}

bool SlotFollower::canOpen(const NeedsYouGroup &row) const { return !m_canOpen || m_canOpen(row.channelId); }

std::optional<ConversationSlot> SlotFollower::compute()
{
    if (!m_rowKey || !m_store)
        return std::nullopt;
    // While the store is off or has no snapshot, the remembered place and exit word are dropped
    // too, so the next usable view starts afresh.
    if (m_store->availability() != NeedsYouAvailability::on || !m_store->snapshot()) {
        forget();
        return std::nullopt;
    }
    // The queue is the open rows that have no ghost, followed by the older ones. Places, previous
    // and next all count in this order.
    const NeedsYouView &view = m_store->view();
    QList<NeedsYouGroup> queue;
    for (const NeedsYouGroup &g : view.open)
        if (!view.ghosts.contains(g.rowKey()))
            queue << g;
    queue << view.older;
    int index = -1;
    for (int i = 0; i < queue.size(); ++i)
        if (queue[i].rowKey() == *m_rowKey) {
            index = i;
            break;
        }
    std::optional<NeedsYouGroup> row;
    for (const QList<NeedsYouGroup> *list : {&view.open, &view.older, &view.later, &view.done}) {
        for (const NeedsYouGroup &g : *list)
            if (g.rowKey() == *m_rowKey) {
                row = g;
                break;
            }
        if (row)
            break;
    }
    const auto ghost = view.ghosts.constFind(*m_rowKey);

    // A live row clears the exit word and the finished mark, so one that comes back after leaving
    // shows as live again.
    if (ghost == view.ghosts.cend() && row && row->state != NeedsYouState::done) {
        m_group = row;
        m_exit.reset();
        m_finished = false;
        // Only a queued row updates the place; one set aside for later keeps the last place it
        // had. Keys are stored instead of rows because the neighbours are looked up again in a
        // later queue.
        if (index >= 0) {
            QStringList keys;
            for (const NeedsYouGroup &g : queue)
                keys << g.rowKey();
            m_place = Place{index, keys, int(queue.size())};
        }
        ConversationSlot slot{*row, {}, {}, index >= 0, {}, {}};
        if (index >= 0)
            slot.place = QStringLiteral("%1 of %2").arg(index + 1).arg(queue.size());
        else if (row->laterUntil)
            slot.place = needsYouBackLabel(row->laterUntil->timestamp(), m_store->serverNow());
        // Neighbours the shell cannot open are skipped, so previous and next may lie several rows
        // away.
        if (index >= 1)
            for (int i = index - 1; i >= 0; --i)
                if (canOpen(queue[i])) {
                    slot.previous = queue[i];
                    break;
                }
        if (index >= 0)
            for (int i = index + 1; i < queue.size(); ++i)
                if (canOpen(queue[i])) {
                    slot.next = queue[i];
                    break;
                }
        return slot;
    }
    if (ghost == view.ghosts.cend() && row) {
        // Done.
        m_group = row;
        // With no place, exit word or finish remembered, the row counts as already done when
        // opened: its reason stands as the place and no exit word is set.
        if (!m_place && !m_exit && !m_finished)
            return ConversationSlot{*row, needsYouDoneReason(*row), {}, false, {}, {}};
        // An exit word set earlier, such as a ghost's, is kept over the done reason.
        if (!m_exit)
            m_exit = needsYouDoneReason(*row);
    } else if (ghost == view.ghosts.cend()) {
        // A row found in no list, with no ghost, gets "Done" only if it was finished here;
        // otherwise an earlier exit word stands, or there is no slot.
        if (m_finished && !m_exit)
            m_exit = QStringLiteral("Done");
    } else {
        m_group = ghost->group;
        m_exit = slotExitWord(*ghost);
    }

    // The row has left.
    if (!m_group || !m_exit)
        return std::nullopt;
    ConversationSlot slot{*m_group, {}, m_exit, false, {}, {}};
    if (m_place) {
        slot.place = QStringLiteral("%1 of %2").arg(m_place->index + 1).arg(m_place->count);
        // The next row is sought after the old place first, then backwards before it. With keys a,
        // b, c, d and the row at b, the order is c, d, a; keys no longer queued are passed over.
        QStringList order = m_place->keys.mid(m_place->index + 1);
        for (int i = m_place->index - 1; i >= 0; --i)
            order << m_place->keys.at(i);
        for (const QString &key : order) {
            for (const NeedsYouGroup &g : queue)
                if (g.rowKey() == key && canOpen(g)) {
                    slot.next = g;
                    break;
                }
            if (slot.next)
                break;
        }
    }
    return slot;
}

std::optional<SlotFollower::Finish> SlotFollower::finish()
{
    if (!m_store)
        return std::nullopt;
    const std::optional<ConversationSlot> slot = compute();
    if (!slot || !slot->canAct())
        return std::nullopt;
    // Goes on with the next row, or the previous one at the queue's end. A row outside the queue
    // has none to go on with.
    Finish f{slot->group, slot->inQueue ? (slot->next ? slot->next : std::nullopt) : std::nullopt};
    if (slot->inQueue && !slot->next)
        f.goOn = slot->previous;
    // Set after compute(), which clears the mark for a live row.
    m_finished = true;
    return f;
}

} // namespace ruvo
