/*
 * Derives what the conversation lists show from the channels passed in, without keeping state of
 * its own. A filter text becomes a folded query; groupConversations matches the channels against
 * it, splits them into three lists of pointers, sorts these and passes two through the caller's
 * frozen orders. listNote then reads the query and those groups to choose the note. Sorting works
 * on keys folded beforehand and moves pointers, copying channels only for callers that hold them
 * by value. The remaining functions word rows, headers and pause times.
 */
#include "lists/conversation_list.h"

#include "base/time_format.h"
#include "compose/outbox.h"

#include <algorithm>

namespace ruvo {

ConversationQuery ConversationQuery::of(const QString &filterText)
{
    ConversationQuery q;
    q.folded = foldName(filterText.trimmed());
    // Judged on the folded text, so a filter of spaces alone, or one that folds to nothing, leaves
    // the list unfiltered.
    q.filtering = !q.folded.isEmpty();
    return q;
}

bool conversationMatches(const Channel &channel, const ConversationQuery &query)
{
    if (!query.filtering)
        return true;
    // A channel without a peer adds an empty name, so its label and name are still searched.
    const QString peerName = channel.peer() ? channel.peer()->username() : QString();
    const QString haystack = channel.label() + QLatin1Char(' ') + channel.name() + QLatin1Char(' ') + peerName;
    return foldName(haystack).contains(query.folded);
}

namespace {

// The pointer is borrowed from the caller's list and must not outlive it.
struct NameKey {
    QString folded;
    QString label;
    const Channel *channel;
};

// Compares the folded names, then the exact labels, then the ids. Labels that fold alike, such as
// two identical ones, are thus still ordered by id, and the result does not depend on the input
// order as long as ids differ.
int compareKeys(const NameKey &a, const NameKey &b)
{
    int c = compareFoldedNames(a.folded, b.folded);
    if (c == 0)
        c = QString::compare(a.label, b.label, Qt::CaseSensitive);
    if (c == 0)
        c = QString::compare(a.channel->id(), b.channel->id(), Qt::CaseSensitive);
    return c;
}

// Sorts the conversations (pointers into the caller's list) on keys folded once each.
template <typename Less>
void sortPointers(QList<const Channel *> &channels, Less less)
{
    std::vector<NameKey> keys;
    keys.reserve(size_t(channels.size()));
    for (const Channel *c : std::as_const(channels)) {
        QString label = c->label();
        // Braced initialisers are evaluated from left to right, so the label is folded before it
        // is moved from. Swapping the two fields of NameKey would fold an emptied string.
        keys.push_back({foldName(label), std::move(label), c});
    }
    std::stable_sort(keys.begin(), keys.end(), less);
    for (qsizetype i = 0; i < channels.size(); ++i)
        channels[i] = keys[size_t(i)].channel;
}

bool byName(const NameKey &a, const NameKey &b) { return compareKeys(a, b) < 0; }

// Newest first, with conversations that have no last message after those that do. Equal times, or
// none on either side, fall back to the name order. Times 100, none and 200 come out as 200, 100,
// none.
bool byActivity(const NameKey &a, const NameKey &b)
{
    const auto &ta = a.channel->lastMessageAt();
    const auto &tb = b.channel->lastMessageAt();
    if (ta && tb && ta->us != tb->us)
        return ta->us > tb->us;
    // Reached with both times set only if they are equal, so a difference here means that exactly
    // one side has a time, and that side goes first.
    if (bool(ta) != bool(tb))
        return bool(ta);
    return compareKeys(a, b) < 0;
}

// The pointers aim into the list's own storage; changing or destroying the list leaves them
// dangling.
QList<const Channel *> pointersTo(const QList<Channel> &channels)
{
    QList<const Channel *> out;
    out.reserve(channels.size());
    for (const Channel &c : channels)
        out.append(&c);
    return out;
}

QList<Channel> copiesOf(const QList<const Channel *> &channels)
{
    QList<Channel> out;
    out.reserve(channels.size());
    for (const Channel *c : channels)
        out.append(*c);
    return out;
}

template <typename Less>
void sortWithKeys(QList<Channel> &channels, Less less)
{
    QList<const Channel *> order = pointersTo(channels);
    sortPointers(order, less);
    // The pointers still refer to the old contents of this list, so the copies must be complete
    // before the assignment replaces them. Writing back element by element would overwrite
    // channels not yet read.
    channels = copiesOf(order);
}

} // namespace

void sortByName(QList<Channel> &channels) { sortWithKeys(channels, byName); }

void sortByActivity(QList<Channel> &channels) { sortWithKeys(channels, byActivity); }

void sortByActivity(QList<const Channel *> &channels) { sortPointers(channels, byActivity); }

ConversationGroups groupConversations(const QList<Channel> &all, const ConversationQuery &query,
                                      FrozenOrder *directOrder, FrozenOrder *channelOrder)
{
    ConversationGroups g;
    // These are references into the result, so filling and sorting them changes g directly.
    QList<const Channel *> &direct = g.direct, &guests = g.guests, &channels = g.channels;
    for (const Channel &c : all) {
        if (!conversationMatches(c, query))
            continue;
        // The guest flag is consulted only for direct conversations; anything else is a channel
        // whatever the flag says.
        if (!c.isDm())
            channels.append(&c);
        else if (c.isGuest())
            guests.append(&c);
        else
            direct.append(&c);
    }
    const auto idOf = [](const Channel *c) { return c->id(); };
    sortPointers(direct, byActivity);
    sortPointers(channels, byName);
    sortPointers(guests, byActivity);
    // Applied after sorting, because the frozen order is given the freshly sorted list to work
    // from. It also sees only the conversations that passed the filter. Guests have no such step
    // and follow activity on each build.
    if (directOrder)
        direct = directOrder->apply(direct, idOf);
    if (channelOrder)
        channels = channelOrder->apply(channels, idOf);
    return g;
}

// Several failed messages in one conversation yield a single id, and messages in other states are
// ignored.
QSet<QString> notSentConversationIds(const QList<PendingMessage> &outbox)
{
    QSet<QString> ids;
    for (const PendingMessage &m : outbox) {
        if (m.state() == PendingState::failed)
            ids.insert(m.channelId());
    }
    return ids;
}

// A call with no status, or one that is not a string, counts as live. The id comes from the call's
// channel_id field and not from the map key, so a call without a text channel_id is left out.
QSet<QString> liveCallConversationIds(const CallStates &calls)
{
    QSet<QString> ids;
    for (const auto &[id, call] : calls) {
        const json::Value *status = json::find(call, "status");
        if (status && status->is_string() && json::str(status->get_string()) == QLatin1String("ended"))
            continue;
        const json::Value *channel = json::find(call, "channel_id");
        if (channel && channel->is_string())
            ids.insert(json::str(channel->get_string()));
    }
    return ids;
}

// Counts conversations, not messages: two direct conversations with 5 and 1 unread give 2.
int unreadDirectCount(const QList<Channel> &all)
{
    return int(std::count_if(all.begin(), all.end(), [](const Channel &c) { return c.isDm() && c.unread() > 0; }));
}

// The order of the checks decides. A load error matters only while there is nothing to show, so a
// failed refresh leaves existing conversations in place. An active filter is tested before the
// empty list, so filtering an empty workspace reports no matches even during loading.
ListNote listNote(const QList<Channel> &all, bool loading, const std::optional<QString> &loadError,
                  const ConversationQuery &query, const ConversationGroups &groups)
{
    if (loadError && all.isEmpty())
        return ListNote::loadFailed;
    // Matching guests alone do not count: the note says nothing was found.
    if (query.filtering && groups.direct.isEmpty() && groups.channels.isEmpty())
        return ListNote::noMatches;
    if (all.isEmpty())
        return loading ? ListNote::opening : ListNote::empty;
    return ListNote::none;
}

ListNoteText listNoteText(ListNote note)
{
    switch (note) {
    case ListNote::loadFailed:
        return {QStringLiteral("Couldn’t load conversations"),
                QStringLiteral("Your workspace may be temporarily offline."), QStringLiteral("Try again")};
    case ListNote::noMatches:
        return {QStringLiteral("No conversations found"), QStringLiteral("Try another name, or clear the filter."),
                QStringLiteral("Clear filter")};
    case ListNote::opening:
        return {QStringLiteral("Opening your conversations…"), {}, {}};
    case ListNote::empty:
        return {QStringLiteral("No conversations yet"), QStringLiteral("Start a direct message or create a channel."),
                QStringLiteral("New message")};
    // Leads to three empty strings, which tell the caller there is no title, detail or action to
    // show.
    case ListNote::none:
        break;
    }
    return {};
}

QString countText(qint64 count) { return count >= 100 ? QStringLiteral("99+") : QString::number(count); }

QString sectionHeaderLabel(const QString &title, qint64 badge)
{
    return badge >= 1 ? QStringLiteral("%1, %2 with unread messages").arg(title).arg(badge) : title;
}

// The extras follow in a fixed order, and unread is stated without a number, unlike in
// directRowLabel.
QString channelRowLabel(const Channel &channel, bool liveCall, bool notSent)
{
    QString label =
        (channel.isPrivate() ? QStringLiteral("Private channel ") : QStringLiteral("Channel ")) + channel.name();
    if (channel.unread() > 0)
        label += QStringLiteral(", unread");
    if (liveCall)
        label += QStringLiteral(", call live");
    if (notSent)
        label += QStringLiteral(", a message was not sent");
    return label;
}

// For a guest, waiting takes precedence over connected. For anyone else the waiting flag is
// ignored.
QString directRowLabel(const Channel &channel, bool guest, bool waiting, bool connected)
{
    QString status;
    if (guest) {
        status = QStringLiteral("guest");
        if (waiting)
            status += QStringLiteral(", waiting for them to open the link");
        else if (connected)
            status += QStringLiteral(", connected");
    } else {
        status = connected ? QStringLiteral("connected") : QStringLiteral("direct message");
    }
    QString label = channel.label() + QStringLiteral(", ") + status;
    if (channel.unread() > 0)
        label += QStringLiteral(", %1 unread").arg(channel.unread());
    return label;
}

ChatRowText chatRowText(const Channel &channel, const QString &meName,
                        const std::function<QString(const QString &)> &displayNameOf, bool guest, bool waiting,
                        bool liveCall, bool notSent, const QDateTime &now)
{
    ChatRowText t;
    t.title = channel.isDm() ? channel.label() : channel.name();
    const QString &author = channel.lastMessageUsername();
    // The check for an empty author keeps a message of unknown origin from counting as own when
    // meName is empty too.
    const bool own = !author.isEmpty() && author == meName;
    if (!channel.lastMessage().isEmpty()) {
        QString authorName;
        if (!own && !author.isEmpty()) {
            // The lookup function may be unset and may return an empty name; both cases fall back
            // to the username.
            authorName = displayNameOf ? displayNameOf(author) : QString();
            if (authorName.isEmpty())
                authorName = author;
        }
        // Own messages read "You: hi" everywhere. In a channel another author is named, as in
        // "Ada: hi", while in a direct conversation the text stands alone because the title
        // already carries the label.
        if (own)
            t.preview = QStringLiteral("You: ") + channel.lastMessage();
        else if (!channel.isDm() && !authorName.isEmpty())
            t.preview = authorName + QStringLiteral(": ") + channel.lastMessage();
        else
            t.preview = channel.lastMessage();
    } else if (channel.isDm()) {
        t.preview = QStringLiteral("No messages yet");
    } else {
        // A channel without a last message shows its size instead: "1 member", "5 members", "0
        // members".
        t.preview = QStringLiteral("%1 %2")
                        .arg(channel.members())
                        .arg(channel.members() == 1 ? QStringLiteral("member") : QStringLiteral("members"));
    }
    t.time = conversationTime(channel.lastMessageAt(), now);

    // The spoken label is built separately from title and preview, and includes neither the
    // message text nor the time.
    t.label = channel.isDm() ? channel.label()
                             : (channel.isPrivate() ? QStringLiteral("Private channel ") : QStringLiteral("Channel "))
                                   + channel.name();
    if (guest)
        t.label += QStringLiteral(", guest");
    if (waiting)
        t.label += QStringLiteral(", waiting for them to open the link");
    if (channel.unread() > 0)
        t.label += QStringLiteral(", %1 unread").arg(channel.unread());
    if (liveCall)
        t.label += QStringLiteral(", call live");
    if (notSent)
        t.label += QStringLiteral(", a message was not sent");
    return t;
}

QString pausedUntilLabel(const QDateTime &until, const QDateTime &now)
{
    static const char *const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime u = until.toLocalTime();
    const QDateTime n = now.toLocalTime();
    // Pads both parts to two digits, so five past nine reads "09:05".
    const QString clock = QStringLiteral("%1:%2")
                              .arg(u.time().hour(), 2, 10, QLatin1Char('0'))
                              .arg(u.time().minute(), 2, 10, QLatin1Char('0'));
    // Calendar dates, not 24-hour spans: a day with a clock change is still one day.
    const qint64 days = n.date().daysTo(u.date());
    // Also covers an end on an earlier date, which shows the clock alone.
    if (days < 1)
        return clock;
    // Stops at six days because on the seventh the weekday would be today's again. From a Monday,
    // the next day reads "Tue 09:00" and the following Monday gets a date such as "12 May 09:00".
    // Qt numbers weekdays 1 (Monday) to 7 (Sunday), hence the - 1 for the table.
    if (days < 7)
        return QLatin1String(weekdays[u.date().dayOfWeek() - 1]) + QLatin1Char(' ') + clock;
    return QStringLiteral("%1 %2 %3").arg(u.date().day()).arg(QLatin1String(months[u.date().month() - 1]), clock);
}

// Only a missing time means that alerts are on. The value is not compared with now, so a time
// already past still reads as a pause.
QString alertsChipText(const std::optional<Timestamp> &until, const QDateTime &now)
{
    if (!until)
        return QStringLiteral("Alerts on");
    return QStringLiteral("Paused until ") + pausedUntilLabel(until->toLocal(), now);
}

} // namespace ruvo
