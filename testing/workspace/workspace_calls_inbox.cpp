/*
 * Runs the calls and the inbox on records held in memory and sends frames to the accounts
 * concerned when they change. No timer is involved: overdue rings are ended, and deferred rows
 * woken, when a later request comes by. A ring that ran out becomes an inbox row through groupFor,
 * the same way mentions, thread replies and items added by a test do. groupFor finds or creates
 * the row, its caller fills it in, and inboxChanged then sends the row and the new counts. Reading
 * the inbox can therefore change records and send frames, although the method is const.
 */
#include "workspace/workspace_data.h"

#include "base/url_encoding.h"

#include <QRegularExpression>

namespace ruvo::testing {

namespace {

// 45 seconds in microseconds, 45,000,000, added to a call's creation time.
constexpr qint64 kRingUs = 45LL * 1'000'000;
constexpr int kDoneListLimit = 50;

// Line breaks and runs of spaces shrink to single spaces first, then the length is judged. A text
// of 140 characters stays whole; one of 141 is cut to 139 plus the ellipsis, so the result never
// exceeds 140.
QString inboxPreview(const QString &body)
{
    QString flat = body.simplified();
    if (flat.size() > 140)
        flat = flat.left(139) + QChar(0x2026);
    return flat;
}

} // namespace

// ---------------------------------------------------------------- calls

json::Object Workspace::Data::callJson(const CallRec &c) const
{
    // A call whose channel is unknown still gives valid JSON, with an empty name and is_dm false.
    // A direct conversation has its name left empty too.
    const auto cit = channels.constFind(c.channelId);
    json::Object o;
    o["id"] = json::value(c.id);
    o["status"] = json::value(c.status);
    o["kind"] = json::value(c.kind);
    o["channel_id"] = json::value(c.channelId);
    o["channel_name"] = json::value(cit != channels.constEnd() && !cit->isDm ? cit->name : QString());
    o["is_dm"] = cit != channels.constEnd() && cit->isDm;
    o["caller"] = users.contains(c.callerId) ? json::Value(userJson(users[c.callerId])) : json::Value(nullptr);
    json::Array participants;
    for (const auto &p : c.participants) {
        json::Object e;
        e["user_id"] = json::value(p.first);
        e["state"] = json::value(p.second);
        participants.push_back(e);
    }
    o["participants"] = participants;
    o["expires_at"] = json::value(iso(c.expiresUs));
    o["created_at"] = json::value(iso(c.createdUs));
    o["updated_at"] = json::value(iso(c.updatedUs));
    return o;
}

// Ends the calls that rang out and records who missed them. Only ringing calls can expire; an
// active one goes on past its expiry time. A call that expires exactly now counts as over. The
// methods that read or change calls run this first, so they don't act on a ring that is already
// due.
void Workspace::Data::expireCalls()
{
    const qint64 t = now();
    for (const QString &id : std::as_const(callOrder)) {
        CallRec &c = calls[id];
        if (c.status != QLatin1String("ringing") || c.expiresUs > t)
            continue;
        // Collected while the states change, because afterwards nothing here tells who had just
        // missed the call. People who joined or declined keep their state and get no row.
        QStringList missed;
        for (auto &p : c.participants) {
            if (p.second == QLatin1String("ringing")) {
                p.second = QStringLiteral("missed");
                missed << p.first;
            }
        }
        // Set before the frame is built, so clients see the final state, and it makes the next
        // pass skip this call, so nobody gets a second row for it.
        c.status = QStringLiteral("ended");
        c.updatedUs = stamp();
        json::Object frame;
        frame["type"] = "call";
        frame["call"] = callJson(c);
        if (channels.contains(c.channelId)) {
            for (const QString &m : channels[c.channelId].members)
                toAccount(m, frame);
        }
        for (const QString &userId : missed) {
            // The call id is part of the key, so every missed call has a row of its own. The
            // reference points into groups, where the next insert may move entries, so each round
            // is done with g before groupFor runs again.
            InboxGroupRec &g = groupFor(userId, QStringLiteral("call:") + c.id, QStringLiteral("missed_call"), c.channelId);
            g.refId = c.id;
            g.actorId = c.callerId;
            g.preview = QStringLiteral("Missed call");
            InboxItemRec item;
            item.id = newId(QStringLiteral("ii"));
            item.kind = g.kind;
            item.refId = c.id;
            item.actorId = c.callerId;
            item.waitingSinceUs = c.updatedUs;
            g.items << item;
            inboxChanged(userId, g, QStringLiteral("new"));
        }
    }
}

json::Object Workspace::startCall(const QString &userId, const QString &channelId, const QString &kind)
{
    if (!d->callsEnabled)
        throw ApiError(503, QStringLiteral("Calls are not enabled on this workspace."), QStringLiteral("calls_disabled"));
    const ChannelRec &channel = d->accessibleChannel(userId, channelId);
    if (kind != QLatin1String("audio") && kind != QLatin1String("video"))
        throw ApiError(400, QStringLiteral("Choose an audio or video call."));
    // Without this, a call that rang out unanswered would still count as going on and block the
    // new one with a 409.
    d->expireCalls();
    for (const QString &id : std::as_const(d->callOrder)) {
        const CallRec &c = d->calls[id];
        if (c.channelId == channelId && c.status != QLatin1String("ended"))
            throw ApiError(409, QStringLiteral("A call is already going on in this conversation."), QStringLiteral("call_exists"));
    }
    CallRec c;
    c.id = d->newId(QStringLiteral("call"));
    c.channelId = channelId;
    c.kind = kind;
    c.callerId = userId;
    c.createdUs = d->stamp();
    c.updatedUs = c.createdUs;
    c.expiresUs = c.createdUs + kRingUs;
    // The caller is in from the start, so the call has someone joined before anybody answers.
    c.participants.append({userId, QStringLiteral("joined")});
    // A direct conversation rings its other members, who are listed at once. In a channel the call
    // is active immediately with just the caller listed; others are added when they answer.
    if (channel.isDm) {
        c.status = QStringLiteral("ringing");
        for (const QString &m : channel.members) {
            if (m != userId)
                c.participants.append({m, QStringLiteral("ringing")});
        }
    } else {
        c.status = QStringLiteral("active");
    }
    d->calls.insert(c.id, c);
    d->callOrder << c.id;
    json::Object frame;
    frame["type"] = "call";
    frame["call"] = d->callJson(c);
    for (const QString &m : channel.members)
        d->toAccount(m, frame);
    json::Object answer;
    answer["call"] = d->callJson(c);
    answer["url"] = json::value(d->mediaUrl);
    // Drawn anew for each answer and not kept in the call record.
    answer["token"] = json::value(secureRandomHex(16));
    return answer;
}

json::Object Workspace::callAction(const QString &userId, const QString &callId, const QString &action)
{
    d->expireCalls();
    auto it = d->calls.find(callId);
    // A call in a conversation the user can't access gives the same 404 as an unknown id, so the
    // answer doesn't reveal that it exists.
    if (it == d->calls.end() || !canAccess(userId, it->channelId))
        throw ApiError(404, QStringLiteral("This call no longer exists."));
    CallRec &c = *it;
    if (action != QLatin1String("answer") && action != QLatin1String("decline") && action != QLatin1String("leave"))
        throw ApiError(404, QStringLiteral("Not found."));
    // Only answering an ended call is an error. Declining or leaving one changes nothing, sends no
    // frame and returns the call as it is, so a late or repeated hang-up does no harm.
    if (c.status == QLatin1String("ended") && action == QLatin1String("answer"))
        throw ApiError(409, QStringLiteral("This call has ended."), QStringLiteral("call_ended"));
    // Declining and leaving still work after calls were switched off, so people can get out of a
    // running call.
    if (action == QLatin1String("answer") && !d->callsEnabled)
        throw ApiError(503, QStringLiteral("Calls are not enabled on this workspace."), QStringLiteral("calls_disabled"));

    // Someone not yet listed is appended, which is how a channel member enters a call that started
    // with only its caller.
    auto setState = [&](const QString &state) {
        for (auto &p : c.participants) {
            if (p.first == userId) {
                p.second = state;
                return;
            }
        }
        c.participants.append({userId, state});
    };
    const bool isDm = d->channels.contains(c.channelId) && d->channels[c.channelId].isDm;
    if (c.status != QLatin1String("ended")) {
        if (action == QLatin1String("answer")) {
            setState(QStringLiteral("joined"));
            c.status = QStringLiteral("active");
        } else if (action == QLatin1String("decline")) {
            setState(QStringLiteral("declined"));
            // A refusal ends a direct call only while it rings. Once it is active, or in a
            // channel, it just marks the person.
            if (isDm && c.status == QLatin1String("ringing"))
                c.status = QStringLiteral("ended");
        } else {
            setState(QStringLiteral("left"));
            // The call lives as long as one person is joined. With two in, the first to leave
            // changes only their own state and the second ends the call. A caller who leaves while
            // it still rings ends it too, since "ringing" does not count as being in.
            bool anyoneIn = false;
            for (const auto &p : std::as_const(c.participants))
                anyoneIn = anyoneIn || p.second == QLatin1String("joined");
            if (!anyoneIn)
                c.status = QStringLiteral("ended");
        }
        c.updatedUs = d->stamp();
        json::Object frame;
        frame["type"] = "call";
        frame["call"] = d->callJson(c);
        for (const QString &m : d->channels[c.channelId].members)
            d->toAccount(m, frame);
    }
    json::Object answer;
    answer["call"] = d->callJson(c);
    if (action == QLatin1String("answer")) {
        answer["url"] = json::value(d->mediaUrl);
        answer["token"] = json::value(secureRandomHex(16));
    }
    return answer;
}

json::Array Workspace::calls(const QString &viewerId) const
{
    d->expireCalls();
    json::Array out;
    // Goes by callOrder, so the calls still going on are listed in the order they started.
    for (const QString &id : std::as_const(d->callOrder)) {
        const CallRec &c = d->calls[id];
        if (c.status != QLatin1String("ended") && canAccess(viewerId, c.channelId))
            out.push_back(d->callJson(c));
    }
    return out;
}

// Ended calls are returned as well, unlike in calls().
json::Object Workspace::call(const QString &callId) const
{
    d->expireCalls();
    auto it = d->calls.constFind(callId);
    if (it == d->calls.constEnd())
        throw ApiError(404, QStringLiteral("This call no longer exists."));
    return d->callJson(*it);
}

// ---------------------------------------------------------------- inbox

json::Object Workspace::Data::groupJson(const InboxGroupRec &g) const
{
    const auto cit = channels.constFind(g.channelId);
    json::Object o;
    o["id"] = json::value(g.id);
    o["group_key"] = json::value(g.groupKey);
    o["kind"] = json::value(g.kind);
    o["state"] = json::value(g.state);
    // A row with no items yet still counts as 1; with three items it says 3.
    o["count"] = qint64(qMax<qsizetype>(1, g.items.size()));
    o["channel_id"] = json::value(g.channelId);
    o["channel_name"] = json::value(cit != channels.constEnd() && !cit->isDm ? cit->name : QString());
    o["is_dm"] = cit != channels.constEnd() && cit->isDm;
    o["parent_id"] = json::value(g.parentId);
    o["ref_id"] = json::value(g.refId);
    o["anchor_message_id"] = json::value(g.anchorMessageId);
    if (users.contains(g.actorId)) {
        const UserRec &a = users[g.actorId];
        json::Object actor;
        actor["id"] = json::value(a.id);
        actor["username"] = json::value(a.username);
        actor["display_name"] = json::value(a.displayName);
        o["actor"] = actor;
    } else {
        o["actor"] = nullptr;
    }
    o["preview"] = json::value(g.preview);
    o["waiting_since"] = json::value(iso(g.waitingSinceUs));
    o["last_at"] = json::value(iso(g.lastAtUs));
    o["seen_at"] = g.seenAtUs ? json::value(iso(*g.seenAtUs)) : json::Value(nullptr);
    o["later_until"] = g.laterUntilUs ? json::value(iso(*g.laterUntilUs)) : json::Value(nullptr);
    o["done_at"] = g.doneAtUs ? json::value(iso(*g.doneAtUs)) : json::Value(nullptr);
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
        // Reading is tracked for the row as a whole, so every item repeats the row's time.
        e["seen_at"] = g.seenAtUs ? json::value(iso(*g.seenAtUs)) : json::Value(nullptr);
        items.push_back(e);
    }
    o["items"] = items;
    return o;
}

// "waiting" includes the new rows: with 2 new, 3 waiting and 1 later, the answer is new 2, waiting
// 5, later 1. Done rows are not counted.
json::Object Workspace::Data::countsJson(const QString &userId) const
{
    qint64 fresh = 0, waiting = 0, later = 0;
    for (const auto &g : groups) {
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

// Finds the user's row for this key and channel, or adds one, and marks new activity on it. The
// caller must still set the row's details, append its item and call inboxChanged. The returned
// reference holds only until the next row is inserted.
InboxGroupRec &Workspace::Data::groupFor(const QString &userId, const QString &groupKey, const QString &kind,
                                         const QString &channelId)
{
    for (auto &g : groups) {
        if (g.userId == userId && g.groupKey == groupKey && g.channelId == channelId) {
            // New activity brings a finished or deferred row back.
            if (g.state == QLatin1String("done") || (g.state == QLatin1String("later") && g.wakeOnReply)) {
                // The waiting time starts over, so the row takes its place among the open ones as
                // if it had just arrived.
                g.state = QStringLiteral("new");
                g.doneAtUs.reset();
                g.doneReason.clear();
                g.doneBy.clear();
                g.laterUntilUs.reset();
                g.waitingSinceUs = stamp();
            } else if (g.state == QLatin1String("waiting")) {
                // Becomes new again but keeps its waiting time, and so its place in the list. A
                // row put off without wake_on_reply matches neither case: it stays put off and
                // only its last activity moves.
                g.state = QStringLiteral("new");
            }
            g.lastAtUs = stamp();
            return g;
        }
    }
    InboxGroupRec g;
    g.id = newId(QStringLiteral("ib"));
    g.userId = userId;
    g.groupKey = groupKey;
    g.kind = kind;
    g.channelId = channelId;
    g.state = QStringLiteral("new");
    g.waitingSinceUs = stamp();
    g.lastAtUs = g.waitingSinceUs;
    groups.insert(g.id, g);
    groupOrder << g.id;
    // Returns the stored entry, not the local g, which was copied into the table; changes to the
    // copy would be lost.
    return groups[g.id];
}

// With the inbox feature off no frames go out, though the callers have already changed the
// records. Counts are taken from the stored rows, so a row's state must be set before this is
// called.
void Workspace::Data::inboxChanged(const QString &userId, const InboxGroupRec &g, const QString &action)
{
    if (!q->feature(QStringLiteral("inbox")))
        return;
    json::Object item;
    item["type"] = "inbox_item";
    item["action"] = json::value(action);
    item["channel_id"] = json::value(g.channelId);
    item["inbox"] = groupJson(g);
    toAccount(userId, item);
    json::Object count;
    count["type"] = "inbox_count";
    count["inbox_count"] = countsJson(userId);
    toAccount(userId, count);
}

void Workspace::Data::notifyInbox(const MessageRec &m)
{
    const ChannelRec &c = channels[m.channelId];
    QStringList told;
    // Tells each person at most once per message, and the first reason wins: since mentions are
    // handled before the thread, a thread author who is also mentioned gets a mention row and no
    // reply row. The message's own author, unknown users and people without access are skipped.
    auto add = [&](const QString &userId, const QString &kind, const QString &key) {
        if (userId == m.userId || told.contains(userId) || !users.contains(userId) || !canAccess(userId, c))
            return;
        told << userId;
        InboxGroupRec &g = groupFor(userId, key, kind, m.channelId);
        g.parentId = m.parentId;
        g.refId = m.id;
        g.anchorMessageId = m.id;
        g.actorId = m.userId;
        g.preview = inboxPreview(m.body);
        InboxItemRec item;
        item.id = newId(QStringLiteral("ii"));
        item.kind = kind;
        item.refId = m.id;
        item.anchorMessageId = m.id;
        item.actorId = m.userId;
        item.waitingSinceUs = m.createdUs;
        g.items << item;
        // A mention key holds the message id, a thread key the parent's. Replies therefore gather
        // in one row per person: the first is sent as "new", the second, with two items in the
        // row, as "updated".
        inboxChanged(userId, g, g.items.size() == 1 ? QStringLiteral("new") : QStringLiteral("updated"));
    };

    // The character before the @ must not be one that names can contain, so "hi @bob" mentions bob
    // while "me@bob" does not. Names have 3 to 32 characters, the first a letter or digit.
    static const QRegularExpression mention(QStringLiteral("(?:^|[^A-Za-z0-9_.-])@([A-Za-z0-9][A-Za-z0-9_.-]{2,31})"));
    auto matches = mention.globalMatch(m.body);
    while (matches.hasNext()) {
        const QString name = matches.next().captured(1);
        const QString id = q->userIdOf(name);
        // Text that looks like a mention but matches no username is passed over.
        if (!id.isEmpty())
            add(id, QStringLiteral("mention"), QStringLiteral("mention:") + m.id);
    }
    if (!m.parentId.isEmpty()) {
        // Everyone already in the thread hears of a reply: its first author, then earlier repliers.
        QStringList people{messages[m.parentId].userId};
        for (const QString &rid : replies.value(m.parentId)) {
            const QString author = messages[rid].userId;
            if (!people.contains(author))
                people << author;
        }
        for (const QString &id : std::as_const(people))
            add(id, QStringLiteral("thread_reply"), QStringLiteral("thread:") + m.parentId);
    }
}

// Brings back deferred rows whose time has come, as waiting and not as new. Their waiting time is
// untouched, so they return to their old place. inboxChanged only reads the rows, so calling it
// inside the loop doesn't disturb the iteration.
void Workspace::Data::wakeDueGroups(const QString &userId)
{
    const qint64 t = now();
    for (auto &g : groups) {
        if (g.userId == userId && g.state == QLatin1String("later") && g.laterUntilUs && *g.laterUntilUs <= t) {
            g.state = QStringLiteral("waiting");
            g.laterUntilUs.reset();
            inboxChanged(userId, g, QStringLiteral("woke"));
        }
    }
}

json::Object Workspace::inbox(const QString &userId) const
{
    if (!feature(QStringLiteral("inbox")))
        throw ApiError(404, QStringLiteral("The inbox is not enabled on this workspace."));
    // Both must run before the lists below are built: expireCalls can insert rows, which may move
    // the entries the pointers refer to, and waking changes the state that is about to be
    // reported.
    d->expireCalls();
    d->wakeDueGroups(userId);
    QList<const InboxGroupRec *> open, done;
    for (const QString &id : std::as_const(d->groupOrder)) {
        const InboxGroupRec &g = d->groups[id];
        if (g.userId != userId)
            continue;
        (g.state == QLatin1String("done") ? done : open) << &g;
    }
    // Longest waiting first, with the id deciding ties so the order is the same on each read.
    // Deferred rows are in this list too; only done ones are kept apart.
    std::sort(open.begin(), open.end(), [](const InboxGroupRec *a, const InboxGroupRec *b) {
        return a->waitingSinceUs != b->waitingSinceUs ? a->waitingSinceUs < b->waitingSinceUs : a->id < b->id;
    });
    // Most recently done first, so the cap below drops the oldest: of 60 done rows the 10 finished
    // longest ago are left out. The open list has no cap.
    std::sort(done.begin(), done.end(), [](const InboxGroupRec *a, const InboxGroupRec *b) {
        return a->doneAtUs.value_or(0) > b->doneAtUs.value_or(0);
    });
    json::Array openList, doneList;
    for (const auto *g : open)
        openList.push_back(d->groupJson(*g));
    for (qsizetype i = 0; i < done.size() && i < kDoneListLimit; ++i)
        doneList.push_back(d->groupJson(*done[i]));
    json::Object o;
    o["now"] = json::value(iso(d->now()));
    o["counts"] = d->countsJson(userId);
    o["last_here_at"] = nullptr;
    o["open"] = openList;
    o["open_truncated"] = false;
    o["done"] = doneList;
    return o;
}

json::Object Workspace::inboxAction(const QString &userId, const QString &groupId, const QString &action,
                                    const json::Object &body)
{
    if (!feature(QStringLiteral("inbox")))
        throw ApiError(404, QStringLiteral("The inbox is not enabled on this workspace."));
    auto it = d->groups.find(groupId);
    // Another user's row gives the same answer as one that doesn't exist.
    if (it == d->groups.end() || it->userId != userId)
        throw ApiError(404, QStringLiteral("This item is no longer in your inbox."));
    InboxGroupRec &g = *it;
    auto textOf = [&](const char *key) -> QString {
        const auto *v = body.if_contains(key);
        const auto s = v ? json::asString(*v) : std::nullopt;
        return s.value_or(QString());
    };
    // "as_of" names the activity the user acted on; newer activity is not swept along.
    const auto asOf = parseTime(textOf("as_of"));
    // Without a usable as_of the row counts as current. Only "seen" looks at this: seen as of
    // 10:00 on a row with activity at 10:05 leaves it new.
    const bool current = !asOf || *asOf >= g.lastAtUs;

    if (action == QLatin1String("seen")) {
        if (g.state == QLatin1String("new") && current) {
            g.state = QStringLiteral("waiting");
            g.seenAtUs = d->now();
        }
    } else if (action == QLatin1String("later")) {
        const auto until = parseTime(textOf("until"));
        // Checked before anything is changed, so a refused request leaves the row as it was. A
        // time already past is accepted, and the next read of the inbox wakes the row.
        if (!until)
            throw ApiError(400, QStringLiteral("Choose when this should come back."));
        if (g.state == QLatin1String("done"))
            throw ApiError(409, QStringLiteral("This item is already done."));
        g.state = QStringLiteral("later");
        g.laterUntilUs = *until;
        const auto *wake = body.if_contains("wake_on_reply");
        // Set on each deferral, so leaving the field out switches off a wish from an earlier one.
        g.wakeOnReply = wake && wake->is_bool() && wake->as_bool();
    } else if (action == QLatin1String("done")) {
        // Doing it twice keeps the first time, which an undo has to quote.
        if (g.state != QLatin1String("done")) {
            g.state = QStringLiteral("done");
            g.doneAtUs = d->stamp();
            g.doneReason = QStringLiteral("done");
            g.doneBy = userId;
            g.laterUntilUs.reset();
        }
    } else if (action == QLatin1String("undone")) {
        const QString batch = textOf("batch");
        // The batch must equal the time the row was marked done. If it was reopened and finished
        // again meanwhile, an older undo no longer matches and is refused.
        if (g.state != QLatin1String("done") || !g.doneAtUs || parseTime(batch) != g.doneAtUs)
            throw ApiError(409, QStringLiteral("This item changed meanwhile. Refresh and try again."));
        // An undone row comes back as waiting, not as new, because the user has dealt with it
        // before.
        g.state = QStringLiteral("waiting");
        g.doneAtUs.reset();
        g.doneReason.clear();
        g.doneBy.clear();
    } else {
        throw ApiError(404, QStringLiteral("Not found."));
    }
    // Reached by every accepted action, even one that changed nothing, such as "done" on a done
    // row; the frames then repeat the current state.
    d->inboxChanged(userId, g, action);
    json::Object o;
    o["counts"] = d->countsJson(userId);
    o["group"] = d->groupJson(g);
    return o;
}

json::Object Workspace::myWork(const QString &userId) const
{
    d->userRec(userId);
    // All four lists are present and empty whatever the workspace holds.
    json::Object o;
    o["tasks"] = json::Array();
    o["awaiting_approval"] = json::Array();
    o["waiting_on_others"] = json::Array();
    o["changes_requested"] = json::Array();
    return o;
}

QString Workspace::addInboxItem(const QString &userId, const QString &kind, const QString &channelId,
                                const QString &messageId, const QString &actorId, const QString &preview)
{
    d->userRec(userId);
    d->channelRec(channelId);
    // Kind "mention" and message "m1" give the key "mention:m1", built the same way as in
    // notifyInbox, so an item added here joins a row that a real mention has already made.
    InboxGroupRec &g = d->groupFor(userId, kind + QLatin1Char(':') + messageId, kind, channelId);
    g.refId = messageId;
    g.anchorMessageId = messageId;
    g.actorId = actorId;
    g.preview = inboxPreview(preview);
    // The message id need not name a stored message; the thread parent is filled in only when it
    // does.
    if (d->messages.contains(messageId))
        g.parentId = d->messages[messageId].parentId;
    InboxItemRec item;
    item.id = d->newId(QStringLiteral("ii"));
    item.kind = kind;
    item.refId = messageId;
    item.anchorMessageId = messageId;
    item.actorId = actorId;
    // groupFor has just set this time, so the item dates from the moment it was added, not from
    // when the message was written.
    item.waitingSinceUs = g.lastAtUs;
    g.items << item;
    d->inboxChanged(userId, g, QStringLiteral("new"));
    return g.id;
}

} // namespace ruvo::testing
