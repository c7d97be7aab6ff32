/*
 * Turns a list of messages into the flat list of entries a conversation shows: a first entry, then
 * each message's dividers and row or join line, then a trailing entry. Beside them it keeps
 * firstEntry, the index where each message's entries begin, and split, an entry index found from
 * the centre message. Full build and update share one append routine, so an update can remake just
 * the messages that differ, with one neighbour, and report a single splice. When it cannot do so
 * it returns nullopt, and the list has to be built anew.
 */
#include "conversation/ui/message_entries.h"

#include "conversation/history_order.h"

#include <QLocale>
#include <algorithm>

namespace ruvo {

// Counts local calendar days, not spans of 24 hours: 23:59 is already yesterday at 00:01. If today
// is Wednesday 12 March, 6 March gives "Thursday" and 5 March gives "March 5". A day still to come
// has a negative count and gets its date.
QString dayLabel(const Timestamp &time, const QDateTime &now)
{
    const QDate day = time.toLocal().date();
    const QDate today = now.toLocalTime().date();
    const qint64 days = day.daysTo(today);
    if (days == 0)
        return QStringLiteral("Today");
    if (days == 1)
        return QStringLiteral("Yesterday");
    const QLocale c = QLocale::c();
    if (days >= 2 && days <= 6)
        return c.dayName(day.dayOfWeek(), QLocale::LongFormat);
    QString label = c.monthName(day.month(), QLocale::LongFormat) + QLatin1Char(' ') + QString::number(day.day());
    if (day.year() != today.year())
        label += QStringLiteral(", ") + QString::number(day.year());
    return label;
}

namespace {

bool sameText(const QString &a, const QString &b) { return a.isSharedWith(b) || a == b; }

template <typename T>
bool sameOptionalText(const std::optional<T> &a, const std::optional<T> &b)
{
    return a.has_value() == b.has_value() && (!a || sameText(*a, *b));
}

// Whether a message shows as before: everything its entries and its row are made from.
bool sameMessage(const Message &a, const Message &b)
{
    if (a.isSharedWith(b))
        return true;
    // Attachments are compared by their storage, not their content: an equal list built anew
    // counts as changed, which costs only a remake.
    return sameText(a.id(), b.id()) && a.createdAt() == b.createdAt() && sameText(a.userId(), b.userId())
           && sameText(a.username(), b.username()) && sameText(a.body(), b.body()) && sameText(a.kind(), b.kind())
           && sameOptionalText(a.parentId(), b.parentId()) && sameOptionalText(a.clientId(), b.clientId())
           && a.editedAt() == b.editedAt() && a.replyCount() == b.replyCount() && a.reactions() == b.reactions()
           && a.meeting() == b.meeting() && a.attachments().constData() == b.attachments().constData()
           && a.attachments().size() == b.attachments().size() && sameText(a.channelId(), b.channelId())
           && sameOptionalText(a.historyCursor(), b.historyCursor());
}

// A join that has a parent is not a join line and gets an ordinary row.
bool isJoin(const Message &m) { return m.kind() == QLatin1String("joined") && !m.parentId(); }

// The day labels of a run of messages. Each local-time conversion reads the time zone again, so
// the bounds of the last local day are kept and a label is worked out once per day, not per message.
class DayLabels {
public:
    explicit DayLabels(const QDateTime &now) : m_now(now) {}
    QString of(const Timestamp &time)
    {
        if (m_known && time.us >= m_fromUs && time.us < m_toUs)
            return m_label;
        m_label = dayLabel(time, m_now);
        const QDate day = time.toLocal().date();
        // Ending at the start of the next day, instead of 24 hours on, keeps days of 23 or 25
        // hours right when the clocks change.
        const QDateTime from = day.startOfDay(), to = day.addDays(1).startOfDay();
        m_known = from.isValid() && to.isValid();
        if (m_known) {
            m_fromUs = from.toMSecsSinceEpoch() * 1000;
            m_toUs = to.toMSecsSinceEpoch() * 1000;
            // The bounds are kept only if they hold the time they came from; otherwise the next
            // call works the label out again.
            m_known = time.us >= m_fromUs && time.us < m_toUs;
        }
        return m_label;
    }

private:
    QDateTime m_now;
    QString m_label;
    qint64 m_fromUs = 0, m_toUs = 0;
    bool m_known = false;
};

// Appends the entries of messages [from, to) to `out`, going on from what message from - 1 left.
void appendMessages(const MessageEntryInput &in, int from, int to, QList<MessageEntry> &entries, QList<int> &firstEntry,
                    int *split)
{
    DayLabels days(in.now);
    QString previousDay;
    bool haveDay = false;
    bool breakGroup = false;
    // A run that starts in the middle takes its day and group state from the message before it, so
    // its entries come out as in a full build.
    if (from > 0) {
        const Message &prev = in.messages[from - 1];
        previousDay = days.of(prev.createdAt());
        haveDay = true;
        breakGroup = isJoin(prev) || (in.anchorId && *in.anchorId == prev.id()) || (in.hasAfter && in.hasAfter(prev));
    }
    for (int i = from; i < to; ++i) {
        const Message &m = in.messages[i];
        // Taken before the dividers, so these count as part of the message they precede.
        firstEntry.append(int(entries.size()));
        const bool newHere = in.newIndex && *in.newIndex == i;
        if (newHere)
            entries.append({.kind = EntryKind::newDivider, .key = QStringLiteral("~new")});
        const QString day = days.of(m.createdAt());
        const bool dayChanged = !haveDay || day != previousDay;
        if (dayChanged) {
            entries.append({.kind = EntryKind::dayDivider, .key = QStringLiteral("~day-") + m.id(), .day = day});
            previousDay = day;
            haveDay = true;
        }
        // The split lies after the message's dividers and before its own entry. It falls on the
        // first message at or after the centre in history order, so the centre message itself need
        // not be in the list.
        if (split && *split < 0 && in.centerMessage && compareHistoryOrder(m, *in.centerMessage) >= 0)
            *split = int(entries.size());

        if (isJoin(m)) {
            entries.append({.kind = EntryKind::joinLine, .key = m.id(), .message = i});
            breakGroup = true;
            continue;
        }

        const bool anchored = in.anchorId && *in.anchorId == m.id();
        bool continued = false;
        // A group ends at a join line, an anchored row or a row with something after it; a row
        // that is anchored, first new or the centre message also starts afresh.
        if (i > 0 && !breakGroup && !newHere && !anchored && !(in.centerMessage && in.centerMessage->id() == m.id())) {
            const Message &prev = in.messages[i - 1];
            // A new day always has its divider between: the same label means the same local day.
            continued =
                prev.userId() == m.userId() && m.createdAt().us - prev.createdAt().us < kGroupGapUs && !dayChanged;
        }
        const bool after = in.hasAfter && in.hasAfter(m);
        MessageEntry row{.kind = EntryKind::message,
                         .key = anchored ? QStringLiteral("anchor-") + m.id() : m.id(),
                         .message = i,
                         .continued = continued,
                         .hideBody = after && m.kind() == QLatin1String("meeting"),
                         .threadOpen = in.openThreadId && *in.openThreadId == m.id(),
                         .anchored = anchored,
                         .hasAfter = after};
        entries.append(row);
        // An anchored row keeps hasAfter set but gets no separate entry for it.
        if (after && !anchored)
            entries.append({.kind = EntryKind::after, .key = QStringLiteral("after-") + m.id(), .message = i});
        breakGroup = after || anchored;
    }
}

} // namespace

// Two plain messages of one day give ~begin, a day divider, two rows and ~trailing, with
// firstEntry {1, 3, 4}. The extra last value is the index of ~trailing, so a message's entries end
// where the next value begins.
MessageEntries buildMessageEntries(const MessageEntryInput &in)
{
    MessageEntries out;
    QList<MessageEntry> &entries = out.entries;
    entries.reserve(in.messages.size() + 8);
    out.firstEntry.reserve(in.messages.size() + 1);
    entries.append(
        {.kind = in.hasLeading ? EntryKind::leading : EntryKind::beginning, .key = QStringLiteral("~begin")});
    appendMessages(in, 0, int(in.messages.size()), entries, out.firstEntry, &out.split);
    out.firstEntry.append(int(entries.size()));
    entries.append({.kind = EntryKind::trailing, .key = QStringLiteral("~trailing")});
    return out;
}

namespace {

// Where a message of the previous list stands in the new one: unchanged before the remade range,
// shifted after it, gone within it (-1).
struct Remade {
    // The remade range starts at p in both lists and ends before oldTo in the old one and newTo in
    // the new one; shift is what later indices gain.
    int p = 0, oldTo = 0, newTo = 0, shift = 0;
    int map(int i) const { return i < p ? i : i >= oldTo ? i + shift : -1; }
    bool made(int i) const { return i >= p && i < newTo; }
};

// The message a "New" divider stands before, or -1.
int newAt(const MessageEntryInput &in)
{
    return in.newIndex && *in.newIndex >= 0 && *in.newIndex < in.messages.size() ? *in.newIndex : -1;
}

} // namespace

// `before` has to be the input that `out` was last made from. Each return of nullopt comes before
// `out` is first changed, so a refused update leaves it whole.
std::optional<EntrySplice> updateMessageEntries(MessageEntries &out, const MessageEntryInput &before,
                                                const MessageEntryInput &in)
{
    const QList<Message> &was = before.messages, &now = in.messages;
    const int a = int(was.size()), b = int(now.size());
    const auto idOf = [](const std::optional<Message> &m) { return m ? std::optional(m->id()) : std::nullopt; };
    // The local day matters because labels such as "Today" move on at midnight; the other values
    // can alter entries of messages that are themselves unchanged.
    if (a == 0 || b == 0 || out.firstEntry.size() != a + 1 || idOf(before.centerMessage) != idOf(in.centerMessage)
        || before.anchorId != in.anchorId || before.openThreadId != in.openThreadId
        || before.now.toLocalTime().date() != in.now.toLocalTime().date())
        return std::nullopt;

    int p = 0;
    const int common = std::min(a, b);
    if (a == b && was.constData() == now.constData())
        p = common; // the same list
    while (p < common && sameMessage(was[p], now[p]))
        ++p;
    // The limit common - p keeps the equal start and end from overlapping. Changing the third of
    // five messages gives p = 2 and q = 2, so messages 2 and 3 are remade; putting two before five
    // gives q = 5, so old message 0 is remade with them and the rest shift by 2.
    int q = 0;
    while (q < common - p && sameMessage(was[a - 1 - q], now[b - 1 - q]))
        ++q;
    // The messages that differ, and the one after them (its group and day divider follow its
    // predecessor).
    const Remade r{p, std::min(a, a - q + 1), std::min(b, b - q + 1), b - a};
    const bool leadingChanged = before.hasLeading != in.hasLeading;
    if (p == a && p == b && !leadingChanged && newAt(before) == newAt(in))
        return EntrySplice{out.firstEntry[p], 0, 0};
    // The leading entry is remade with the messages only when they begin at the first one.
    const bool sameMessages = p == a && p == b;
    // Changing ~begin and messages further down would take two separate splices.
    if (leadingChanged && p != 0 && !sameMessages)
        return std::nullopt;

    // The "New" divider stands before the same message as before, or comes or goes with the
    // remade ones.
    const int nb = newAt(before), na = newAt(in);
    // If the message under the old divider is kept, the new divider has to stand before that same
    // message; otherwise it has to be absent or among the remade ones.
    if (nb >= 0 && r.map(nb) >= 0 ? na != r.map(nb) : na >= 0 && !r.made(na))
        return std::nullopt;

    // The split stays with its message, or falls among the remade ones.
    const int oldSplit = out.split;
    // Finds the message whose entries hold the split: with firstEntry {1, 3, 4} and a split of 2,
    // the first greater value is at index 1, so it is message 0.
    int splitMessage = -1;
    if (oldSplit >= 0)
        splitMessage =
            int(std::upper_bound(out.firstEntry.cbegin(), out.firstEntry.cend(), oldSplit) - out.firstEntry.cbegin())
            - 1;

    QList<MessageEntry> made;
    QList<int> madeFirst;
    int madeSplit = -1;
    if (!sameMessages)
        appendMessages(in, p, r.newTo, made, madeFirst, in.centerMessage ? &madeSplit : nullptr);
    int fromEntry = out.firstEntry[p];
    int toEntry = sameMessages ? fromEntry : out.firstEntry[r.oldTo];
    // The splice now starts at ~begin, so positions within `made` move up by one. With the
    // messages unchanged it covers that entry alone.
    if (leadingChanged) {
        made.prepend(
            {.kind = in.hasLeading ? EntryKind::leading : EntryKind::beginning, .key = QStringLiteral("~begin")});
        for (int &e : madeFirst)
            ++e;
        if (madeSplit >= 0)
            ++madeSplit;
        fromEntry = 0;
        if (sameMessages)
            toEntry = 1;
    }
    const int removed = toEntry - fromEntry, inserted = int(made.size());
    const int entryShift = inserted - removed;

    int split = -1;
    if (oldSplit >= 0 && splitMessage < p)
        split = oldSplit; // before everything remade
    else if (madeSplit >= 0)
        split = fromEntry + madeSplit;
    else if (oldSplit >= 0 && splitMessage < r.oldTo)
        return std::nullopt; // the split's message went: the split moves to one not remade
    else if (oldSplit >= 0)
        split = oldSplit + entryShift;

    out.entries.remove(fromEntry, removed);
    out.entries.insert(fromEntry, inserted, MessageEntry{});
    for (int i = 0; i < inserted; ++i)
        out.entries[fromEntry + i] = std::move(made[i]);
    // Kept entries after the splice still hold old message indices; a negative index marks an
    // entry without a message.
    if (r.shift != 0)
        for (qsizetype i = fromEntry + inserted; i < out.entries.size(); ++i)
            if (out.entries[i].message >= 0)
                out.entries[i].message += r.shift;

    if (!sameMessages || entryShift != 0) {
        QList<int> first;
        first.reserve(b + 1);
        if (leadingChanged && sameMessages) {
            for (const int e : std::as_const(out.firstEntry))
                first.append(e + entryShift);
        } else {
            // The kept start, the remade part counted from fromEntry, then the kept end with the
            // value for ~trailing. A third message continuing the group of two turns {1, 3, 4}
            // into {1, 3, 4, 5}, with the splice 4, 0, 1.
            first.append(out.firstEntry.first(p));
            for (const int e : std::as_const(madeFirst))
                first.append(e + fromEntry);
            for (int i = r.oldTo; i <= a; ++i)
                first.append(out.firstEntry[i] + entryShift);
        }
        out.firstEntry = std::move(first);
    }
    out.split = split;
    return EntrySplice{fromEntry, removed, inserted};
}

} // namespace ruvo
