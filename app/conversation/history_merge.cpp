/*
 * Replays the live changes logged during a read on the page it fetched. The page goes into a table
 * indexed by id, the log is applied to it in order, and the messages of the wanted channel and
 * parent are copied out and sorted. Reactions are replayed through the same withReaction that the
 * live path uses, so both give the same result.
 */
#include "conversation/history_merge.h"

#include "conversation/history_order.h"

#include <QHash>
#include <algorithm>

namespace ruvo {

Message withReaction(const Message &m, const QString &emoji, const QString &username, bool add)
{
    QStringList users = m.reactions().users(emoji);
    if (add) {
        // Makes a replay of a reaction the page already has harmless to the count: adding b to [a,
        // b] leaves [a, b].
        if (!users.contains(username))
            users.append(username);
    } else {
        const qsizetype at = users.indexOf(username);
        if (at < 0)
            return m;
        users.removeAt(at);
    }
    Reactions next = users.isEmpty() ? m.reactions().without(emoji) : m.reactions().with(emoji, users);
    return m.copyWith({.reactions = std::move(next)});
}

QList<Message> reconcileHistory(const QList<Message> &page, const QList<HistoryChange> &log, const QString &channelId,
                                const std::optional<QString> &parentId, bool inboxWindow)
{
    // Insertion-ordered map: entries in order, an index by id; a removed slot is left empty.
    QList<std::optional<Message>> entries;
    QHash<QString, qsizetype> index;
    entries.reserve(page.size() + log.size());
    index.reserve(page.size() + log.size());
    // A known id keeps its slot and takes the newer copy. Slots are emptied but not erased, so the
    // positions in the index stay valid.
    auto put = [&](const Message &m) {
        const auto it = index.constFind(m.id());
        if (it != index.constEnd() && entries[*it]) {
            entries[*it] = m;
            return;
        }
        index.insert(m.id(), entries.size());
        entries.append(m);
    };
    auto present = [&](const QString &id) -> std::optional<Message> * {
        const auto it = index.constFind(id);
        if (it == index.constEnd() || !entries[*it])
            return nullptr;
        return &entries[*it];
    };
    for (const Message &m : page)
        put(m);

    // The order counts: a message accepted and then deleted must end up absent.
    for (const HistoryChange &c : log) {
        switch (c.kind) {
        case HistoryChange::Kind::accepted:
            // A reply the page does not hold raised its parent's count when it arrived; the
            // page's parent may have been read before it.
            if (c.message.parentId() && !present(c.message.id()))
                if (auto *parent = present(*c.message.parentId()))
                    *parent = (*parent)->copyWith({.replyCount = (*parent)->replyCount() + 1});
            if (inboxWindow && !c.message.parentId() && !present(c.message.id()))
                break;
            // Comes after the count check, which relies on the reply not being in the table yet; a
            // second entry for the same reply then raises nothing.
            put(c.message);
            break;
        case HistoryChange::Kind::updated:
            // An update neither brings in a message the page lacks nor revives a deleted one.
            if (auto *slot = present(c.message.id()))
                *slot = c.message;
            break;
        case HistoryChange::Kind::deleted:
            // A deleted parent takes its replies along, so the whole table is searched and not
            // just the index.
            for (auto &slot : entries) {
                if (slot && (slot->id() == c.id || slot->parentId() == c.id)) {
                    index.remove(slot->id());
                    slot.reset();
                }
            }
            break;
        case HistoryChange::Kind::reaction:
            if (auto *slot = present(c.id))
                *slot = withReaction(**slot, c.emoji, c.username, c.add);
            break;
        }
    }

    QList<Message> out;
    out.reserve(entries.size());
    for (const auto &slot : entries) {
        // Without a parentId only top-level messages pass, as their own is empty too. With one,
        // only its replies pass and the parent itself drops out.
        if (slot && slot->channelId() == channelId && slot->parentId() == parentId)
            out.append(*slot);
    }
    // Accepted messages were appended after the page whatever their time, so the order has to be
    // restored.
    std::stable_sort(out.begin(), out.end(), historyLess);
    return out;
}

} // namespace ruvo
