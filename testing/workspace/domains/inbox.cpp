/*
 * Turns messages, missed calls and direct additions into inbox rows per user and moves each row
 * between the states new, waiting, later and done. Signals from conversations and calls lead to
 * handlers that find or create a row through groupFor(), fill it in and announce it through
 * changed(). Reading the inbox first records the visit and wakes rows that are due, then lists
 * them; an action changes a single row. Finished rows stay stored, so fresh activity under the
 * same key can reopen them. m_groups owns the rows by id and m_order keeps their order of
 * creation.
 */
#include "workspace/domains/inbox.h"

#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/calls.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/people.h"
#include "workspace/domains/settings.h"

#include <QRegularExpression>

namespace ruvo::testing {

namespace {
// Limits only the list in an answer; older finished rows stay stored.
constexpr int kDoneListLimit = 50;
// In microseconds: 2,592,000,000,000 for 30 days, too large for 32 bits, hence the LL on the first
// factor.
constexpr qint64 kLaterLimitUs = 30LL * 24 * 3600 * 1'000'000;
constexpr qint64 kVisitGapUs = 30LL * 60 * 1'000'000;

// Rows put off for later count as open too, so a reply or a deletion can finish them before their
// time comes.
bool isOpen(const InboxGroupRec &g) { return g.state != QLatin1String("done"); }

// Keeps finishAnswered() from closing other rows: writing in a conversation doesn't settle a
// missed call there.
bool isAboutMessages(const InboxGroupRec &g)
{
    return g.kind == QLatin1String("mention") || g.kind == QLatin1String("thread_reply");
}
} // namespace

InboxDomain::InboxDomain(WorkspaceState &state)
    : Domain(state), m_settings(state.get<SettingsDomain>()), m_people(state.get<PeopleDomain>()),
      m_conversations(state.get<ConversationsDomain>()), m_calls(state.get<CallsDomain>())
{
    connect(&m_conversations, &ConversationsDomain::messagePosted, this, &InboxDomain::onMessage);
    connect(&m_conversations, &ConversationsDomain::messageDeleted, this, &InboxDomain::onMessageGone);
    connect(&m_conversations, &ConversationsDomain::channelDeleted, this,
            [this](const ChannelRec &c, const QString &actorId) { onChannelGone(c.id, actorId); });
    connect(&m_calls, &CallsDomain::callMissed, this,
            [this](const QString &userId, const CallRec &c) { addMissedCall(userId, c); });
}

// Asked afresh on each use. The event handlers don't ask, so rows are collected while the feature
// is off; only the announcements and the request methods depend on it.
bool InboxDomain::enabled() const { return m_settings.feature(QStringLiteral("inbox")); }

void InboxDomain::requireEnabled() const
{
    if (!enabled())
        throw ApiError(404, QStringLiteral("The inbox is not enabled on this workspace."));
}

json::Object InboxDomain::groupJson(const InboxGroupRec &g) const
{
    const ChannelRec *channel = m_conversations.findChannel(g.channelId);
    json::Object o;
    o["id"] = json::value(g.id);
    o["group_key"] = json::value(g.groupKey);
    o["kind"] = json::value(g.kind);
    o["state"] = json::value(g.state);
    // A row counts as at least one even without items. The type is spelled out because the literal
    // 1 and size() have different types, which qMax could not deduce.
    o["count"] = qint64(qMax<qsizetype>(1, g.items.size()));
    o["channel_id"] = json::value(g.channelId);
    // Empty for a direct conversation and for a channel that can't be found, since rows outlive
    // their channel.
    o["channel_name"] = json::value(channel && !channel->isDm ? channel->name : QString());
    o["is_dm"] = channel && channel->isDm;
    o["parent_id"] = json::value(g.parentId);
    o["ref_id"] = json::value(g.refId);
    o["anchor_message_id"] = json::value(g.anchorMessageId);
    if (const UserRec *a = m_people.find(g.actorId)) {
        json::Object actor;
        actor["id"] = json::value(a->id);
        actor["username"] = json::value(a->username);
        actor["display_name"] = json::value(a->displayName);
        o["actor"] = actor;
    } else {
        o["actor"] = nullptr;
    }
    o["preview"] = json::value(g.preview);
    o["waiting_since"] = json::value(iso(g.waitingSinceUs));
    o["last_at"] = json::value(iso(g.lastAtUs));
    o["seen_at"] = isoOrNull(g.seenAtUs);
    o["later_until"] = isoOrNull(g.laterUntilUs);
    o["done_at"] = isoOrNull(g.doneAtUs);
    o["wake_on_reply"] = g.wakeOnReply;
    o["done_reason"] = json::value(g.doneReason);
    o["done_by"] = json::value(g.doneBy);
    json::Array items;
    for (const auto &i : g.items) {
        json::Object e;
        e["id"] = json::value(i.id);
        e["kind"] = json::value(i.kind);
        e["ref_id"] = json::value(i.refId);
        e["anchor_message_id"] = json::value(i.anchorMessageId);
        e["actor_id"] = json::value(i.actorId);
        e["waiting_since"] = json::value(iso(i.waitingSinceUs));
        // Seen is tracked for the row as a whole, so each item repeats the row's time.
        e["seen_at"] = isoOrNull(g.seenAtUs);
        items.push_back(e);
    }
    o["items"] = items;
    return o;
}

// New rows are counted twice on purpose of the "waiting" figure: 2 new and 3 waiting rows give new
// 2 and waiting 5. Finished rows are in none of the figures.
json::Object InboxDomain::countsJson(const QString &userId) const
{
    qint64 fresh = 0, waiting = 0, later = 0;
    for (const auto &g : m_groups) {
        if (g.userId != userId)
            continue;
        if (g.state == QLatin1String("new"))
            ++fresh;
        else if (g.state == QLatin1String("waiting"))
            ++waiting;
        else if (g.state == QLatin1String("later"))
            ++later;
    }
    json::Object o;
    o["new"] = fresh;
    o["waiting"] = fresh + waiting;
    o["later"] = later;
    return o;
}

// Finds the row by user, key and channel, or makes one; the kind is used only when making it. The
// caller fills in the rest and then calls changed(). The reference points into m_groups, so it
// must not be held across another call that may insert a row.
InboxGroupRec &InboxDomain::groupFor(const QString &userId, const QString &groupKey, const QString &kind,
                                     const QString &channelId, bool *woke)
{
    for (auto &g : m_groups) {
        if (g.userId == userId && g.groupKey == groupKey && g.channelId == channelId) {
            // New activity brings a finished or deferred row back.
            const bool early = g.state == QLatin1String("later") && g.wakeOnReply;
            // Set only for a deferred row that asked to be woken by replies. A reopened finished
            // row is not reported as woken.
            if (woke)
                *woke = early;
            // A deferred row without wakeOnReply passes both branches: it keeps its state and its
            // return time, and only lastAtUs moves on.
            if (g.state == QLatin1String("done") || early) {
                g.state = QStringLiteral("new");
                g.doneAtUs.reset();
                g.doneReason.clear();
                g.doneBy.clear();
                g.laterUntilUs.reset();
                // A reopened row starts waiting anew and sorts among the latest. A row that goes
                // from waiting back to new keeps its old time and so its place in the list.
                g.waitingSinceUs = m_state.stamp();
            } else if (g.state == QLatin1String("waiting")) {
                g.state = QStringLiteral("new");
            }
            g.lastAtUs = m_state.stamp();
            return g;
        }
    }
    InboxGroupRec g;
    g.id = m_state.newId(QStringLiteral("ib"));
    g.userId = userId;
    g.groupKey = groupKey;
    g.kind = kind;
    g.channelId = channelId;
    g.state = QStringLiteral("new");
    g.waitingSinceUs = m_state.stamp();
    g.lastAtUs = g.waitingSinceUs;
    m_groups.insert(g.id, g);
    m_order << g.id;
    // Hands out the stored row, not the local one: the insert made a copy, and changes to g would
    // be lost.
    return m_groups[g.id];
}

// Sends the row first and the user's counts after it. Both are built from the current state, so
// call this once all fields of the row are set.
void InboxDomain::changed(const QString &userId, const InboxGroupRec &g, const QString &action)
{
    if (!enabled())
        return;
    json::Object item;
    item["type"] = "inbox_item";
    item["action"] = json::value(action);
    item["channel_id"] = json::value(g.channelId);
    item["inbox"] = groupJson(g);
    m_state.toAccount(userId, item);
    json::Object count;
    count["type"] = "inbox_count";
    count["inbox_count"] = countsJson(userId);
    m_state.toAccount(userId, count);
}

// Closes a row on account of an event, as opposed to the user's own "done" action. It overwrites
// an earlier finish without asking, so callers test isOpen() first.
void InboxDomain::finish(InboxGroupRec &g, const QString &reason, const QString &byUserId)
{
    g.state = QStringLiteral("done");
    g.doneAtUs = m_state.stamp();
    g.doneReason = reason;
    g.doneBy = byUserId;
    g.laterUntilUs.reset();
    changed(g.userId, g, QStringLiteral("done"));
}

void InboxDomain::finishAnswered(const MessageRec &m)
{
    // A reply in a row's thread, or in its conversation for a row outside threads, answers it.
    for (const QString &id : std::as_const(m_order)) {
        InboxGroupRec &g = m_groups[id];
        // Only the author's own rows are looked at: a reply answers what was waiting for the
        // person who wrote it.
        if (g.userId != m.userId || g.channelId != m.channelId || !isOpen(g) || !isAboutMessages(g))
            continue;
        // Take a row outside threads about message M1: a plain message in the channel closes it,
        // and so does a reply in M1's thread, but a reply in the thread of M2 doesn't. A row
        // inside thread T closes only on a reply whose parent is T.
        const bool answered =
            g.parentId.isEmpty() ? (m.parentId.isEmpty() || m.parentId == g.refId) : m.parentId == g.parentId;
        if (answered)
            finish(g, QStringLiteral("replied"), m.userId);
    }
}

void InboxDomain::onMessageGone(const MessageRec &m, const QString &actorId)
{
    // A thread goes with its first message, so rows about its replies go too.
    for (const QString &id : std::as_const(m_order)) {
        InboxGroupRec &g = m_groups[id];
        // refId names the newest message of a row, so deleting an earlier reply leaves a thread
        // row open. The test for an empty parentId keeps rows outside threads from matching
        // through that field.
        if (isOpen(g) && (g.refId == m.id || (!g.parentId.isEmpty() && g.parentId == m.id)))
            finish(g, QStringLiteral("deleted"), actorId);
    }
}

void InboxDomain::onMessage(const MessageRec &m)
{
    const ChannelRec *c = m_conversations.findChannel(m.channelId);
    if (!c)
        return;
    finishAnswered(m);
    QStringList told;
    // Gives a person at most one item per message, and none to its author, to unknown users or to
    // those who can't access the channel. As mentions are handled before thread members, someone
    // who is both gets the "mention" row.
    auto add = [&](const QString &userId, const QString &kind, const QString &key) {
        if (userId == m.userId || told.contains(userId) || !m_people.hasUser(userId)
            || !m_conversations.canAccess(userId, *c))
            return;
        told << userId;
        bool woke = false;
        InboxGroupRec &g = groupFor(userId, key, kind, m.channelId, &woke);
        g.parentId = m.parentId;
        g.refId = m.id;
        g.anchorMessageId = m.id;
        g.actorId = m.userId;
        g.preview = previewText(m.body);
        InboxItemRec item;
        item.id = m_state.newId(QStringLiteral("ii"));
        item.kind = kind;
        item.refId = m.id;
        item.anchorMessageId = m.id;
        item.actorId = m.userId;
        item.waitingSinceUs = m.createdUs;
        g.items << item;
        // Tested after the new item was appended, so a size of 1 means the first one. A finished
        // row that reopens still has its old items and is therefore announced as "updated".
        changed(userId, g,
                woke                  ? QStringLiteral("woke")
                : g.items.size() == 1 ? QStringLiteral("new")
                                      : QStringLiteral("updated"));
    };

    // The sign must stand at the start or after a character that can't be part of a name: "(@anna"
    // counts, "x@anna" doesn't. Names have 3 to 32 characters, one leading letter or digit plus 2
    // to 31 more.
    static const QRegularExpression mention(QStringLiteral("(?:^|[^A-Za-z0-9_.-])@([A-Za-z0-9][A-Za-z0-9_.-]{2,31})"));
    auto matches = mention.globalMatch(m.body);
    while (matches.hasNext()) {
        const QString id = m_people.userIdOf(matches.next().captured(1));
        // The key holds the message id, so each mentioning message gets a row of its own.
        if (!id.isEmpty())
            add(id, QStringLiteral("mention"), QStringLiteral("mention:") + m.id);
    }
    if (!m.parentId.isEmpty()) {
        // Everyone already in the thread hears of a reply: its first author, then earlier repliers.
        QStringList people;
        if (const MessageRec *root = m_conversations.findMessage(m.parentId))
            people << root->userId;
        for (const QString &rid : m_conversations.replyIds(m.parentId)) {
            const MessageRec *reply = m_conversations.findMessage(rid);
            if (reply && !people.contains(reply->userId))
                people << reply->userId;
        }
        // Here the key names the thread, so replies gather in one row per person: three replies
        // without mentions make one row with three items.
        for (const QString &id : std::as_const(people))
            add(id, QStringLiteral("thread_reply"), QStringLiteral("thread:") + m.parentId);
    }
}

// The call id in the key gives each call its own row. The anchor message stays empty, and the
// item's waiting time comes from the call's last update, not from the moment the row was made.
QString InboxDomain::addMissedCall(const QString &userId, const CallRec &c)
{
    InboxGroupRec &g = groupFor(userId, QStringLiteral("call:") + c.id, QStringLiteral("missed_call"), c.channelId);
    g.refId = c.id;
    g.actorId = c.callerId;
    // A call has no message to quote: the row's kind line already says what it is.
    g.preview.clear();
    InboxItemRec item;
    item.id = m_state.newId(QStringLiteral("ii"));
    item.kind = g.kind;
    item.refId = c.id;
    item.actorId = c.callerId;
    item.waitingSinceUs = c.updatedUs;
    g.items << item;
    changed(userId, g, QStringLiteral("new"));
    return g.id;
}

// Finishes the rows of all users in that channel, not just those of the person who deleted it.
void InboxDomain::onChannelGone(const QString &channelId, const QString &actorId)
{
    for (const QString &id : std::as_const(m_order)) {
        InboxGroupRec &g = m_groups[id];
        if (g.channelId == channelId && isOpen(g))
            finish(g, QStringLiteral("deleted"), actorId);
    }
}

// Runs when the user's inbox is read; a row whose time has passed stays "later" until then. It
// returns as waiting, not new, and keeps its waitingSinceUs, so it takes up its old place in the
// list. A time equal to now is already due.
void InboxDomain::wakeDueGroups(const QString &userId)
{
    const qint64 t = m_state.now();
    for (auto &g : m_groups) {
        if (g.userId == userId && g.state == QLatin1String("later") && g.laterUntilUs && *g.laterUntilUs <= t) {
            g.state = QStringLiteral("waiting");
            g.laterUntilUs.reset();
            // Back on time: only a reply brings a row back early ("woke").
            changed(userId, g, QStringLiteral("updated"));
        }
    }
}

void InboxDomain::setLastHere(const QString &userId, std::optional<qint64> us) { m_visits[userId].lastHereUs = us; }

// Keeps the end of the previous visit apart from the current one. With reads at 10:00, 10:10 and
// 11:00, the second changes only lastReadUs; the third comes 50 minutes later, over the 30 minute
// gap, so lastHereUs becomes 10:10. A first read leaves lastHereUs as it was.
void InboxDomain::visit(const QString &userId)
{
    Visits &v = m_visits[userId];
    const qint64 now = m_state.now();
    if (v.lastReadUs && now - *v.lastReadUs > kVisitGapUs)
        v.lastHereUs = v.lastReadUs;
    v.lastReadUs = now;
}

json::Object InboxDomain::inbox(const QString &userId)
{
    requireEnabled();
    visit(userId);
    // Calls and due rows are settled before the pointers below are gathered: a row added
    // afterwards would be missing from the answer, and an insert into m_groups could leave the
    // pointers dangling.
    m_calls.expireCalls();
    wakeDueGroups(userId);
    QList<const InboxGroupRec *> open, done;
    for (const QString &id : std::as_const(m_order)) {
        const InboxGroupRec &g = m_groups[id];
        if (g.userId != userId)
            continue;
        (g.state == QLatin1String("done") ? done : open) << &g;
    }
    // Longest waiting first. The id breaks ties, so rows with equal times keep the same order from
    // one read to the next.
    std::sort(open.begin(), open.end(), [](const InboxGroupRec *a, const InboxGroupRec *b) {
        return a->waitingSinceUs != b->waitingSinceUs ? a->waitingSinceUs < b->waitingSinceUs : a->id < b->id;
    });
    // Latest finish first, so that the limit below drops the oldest ones.
    std::sort(done.begin(), done.end(), [](const InboxGroupRec *a, const InboxGroupRec *b) {
        return a->doneAtUs.value_or(0) > b->doneAtUs.value_or(0);
    });
    json::Array openList, doneList;
    for (const auto *g : open)
        openList.push_back(groupJson(*g));
    for (qsizetype i = 0; i < done.size() && i < kDoneListLimit; ++i)
        doneList.push_back(groupJson(*done[i]));
    json::Object o;
    o["now"] = json::value(iso(m_state.now()));
    o["counts"] = countsJson(userId);
    o["last_here_at"] = isoOrNull(m_visits.value(userId).lastHereUs);
    o["open"] = openList;
    o["open_truncated"] = false;
    o["done"] = doneList;
    return o;
}

// Each branch makes its checks before it touches the row, so a refused action leaves the row
// unchanged. An accepted action is announced even if it changed nothing, such as "seen" on a
// waiting row. A row of another user gets the same 404 as an unknown id.
json::Object InboxDomain::inboxAction(const QString &userId, const QString &groupId, const QString &action,
                                      const json::Object &body)
{
    requireEnabled();
    auto it = m_groups.find(groupId);
    if (it == m_groups.end() || it->userId != userId)
        throw ApiError(404, QStringLiteral("This item is no longer in your inbox."));
    InboxGroupRec &g = *it;
    auto textOf = [&](const char *key) -> QString {
        const auto *v = body.if_contains(key);
        const auto s = v ? json::asString(*v) : std::nullopt;
        return s.value_or(QString());
    };
    // "as_of" names the activity the user acted on; newer activity is not swept along.
    const auto asOf = parseTime(textOf("as_of"));
    // With the last activity at 12:05, an as_of of 12:00 is out of date and "seen" leaves the row
    // new; 12:05 or no time at all lets it pass.
    const bool current = !asOf || *asOf >= g.lastAtUs;

    if (action == QLatin1String("seen")) {
        if (g.state == QLatin1String("new") && current) {
            g.state = QStringLiteral("waiting");
            g.seenAtUs = m_state.now();
        }
    } else if (action == QLatin1String("later")) {
        const auto until = parseTime(textOf("until"));
        if (!until)
            throw ApiError(400, QStringLiteral("Choose when this should come back."));
        // The present moment itself is refused, while exactly 30 days ahead is accepted.
        if (*until <= m_state.now() || *until > m_state.now() + kLaterLimitUs)
            throw ApiError(400, QStringLiteral("Pick a time in the next 30 days."));
        if (g.state == QLatin1String("done"))
            throw ApiError(409, QStringLiteral("This item is already done."));
        g.state = QStringLiteral("later");
        g.laterUntilUs = *until;
        const auto *wake = body.if_contains("wake_on_reply");
        // Only a JSON true turns this on; deferring again without it turns it off.
        g.wakeOnReply = wake && wake->is_bool() && wake->as_bool();
    } else if (action == QLatin1String("done")) {
        // A repeated "done" keeps the first finish time, which a later undo has to match. The
        // fields are set here and not through finish(), because that would announce the row a
        // second time.
        if (g.state != QLatin1String("done")) {
            g.state = QStringLiteral("done");
            g.doneAtUs = m_state.stamp();
            g.doneReason = QStringLiteral("done");
            g.doneBy = userId;
            g.laterUntilUs.reset();
        }
    } else if (action == QLatin1String("undone")) {
        const QString batch = textOf("batch");
        // The batch must give exactly the row's finish time, so an undo meant for an earlier
        // finish is refused once the row was reopened and finished again. The separate test of
        // doneAtUs is needed because two empty optionals compare as equal.
        if (g.state != QLatin1String("done") || !g.doneAtUs || parseTime(batch) != g.doneAtUs)
            throw ApiError(409, QStringLiteral("This item changed meanwhile. Refresh and try again."));
        g.state = QStringLiteral("waiting");
        g.doneAtUs.reset();
        g.doneReason.clear();
        g.doneBy.clear();
    } else {
        throw ApiError(404, QStringLiteral("Not found."));
    }
    changed(userId, g, action);
    json::Object o;
    o["counts"] = countsJson(userId);
    o["group"] = groupJson(g);
    return o;
}

QString InboxDomain::addInboxItem(const QString &userId, const QString &kind, const QString &channelId,
                                  const QString &messageId, const QString &actorId, const QString &preview)
{
    m_people.rec(userId);
    if (!m_conversations.hasChannel(channelId))
        throw ApiError(404, QStringLiteral("Conversation not found."));
    bool woke = false;
    // Adding the same kind and message again lands in the same row as a further item. For the kind
    // "mention" the key equals the one onMessage() builds, so both share a row.
    InboxGroupRec &g = groupFor(userId, kind + QLatin1Char(':') + messageId, kind, channelId, &woke);
    g.refId = messageId;
    g.anchorMessageId = messageId;
    g.actorId = actorId;
    g.preview = previewText(preview);
    if (const MessageRec *m = m_conversations.findMessage(messageId))
        g.parentId = m->parentId;
    InboxItemRec item;
    item.id = m_state.newId(QStringLiteral("ii"));
    item.kind = kind;
    item.refId = messageId;
    item.anchorMessageId = messageId;
    item.actorId = actorId;
    // groupFor() has just set lastAtUs, so this is the moment of the addition, not the time of the
    // message.
    item.waitingSinceUs = g.lastAtUs;
    g.items << item;
    changed(userId, g, woke ? QStringLiteral("woke") : QStringLiteral("new"));
    return g.id;
}

void InboxDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/inbox", ApiRouter::SignedIn, [this](ApiCall &c) { return jsonResponse(inbox(c.userId)); });
    // The second parameter is the action word; inboxAction() answers an unknown one with 404,
    // after it has checked that the row belongs to the caller.
    r.add("POST", "/api/inbox/{}/{}", ApiRouter::SignedIn,
          [this](ApiCall &c) { return jsonResponse(inboxAction(c.userId, c.params[0], c.params[1], c.body)); });
}

} // namespace ruvo::testing
