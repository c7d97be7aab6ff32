/*
 * Turns the Inbox answer into typed records and keeps what is needed to reckon in the server's
 * time. Parsing has two levels: a malformed frame throws, while a broken group or item yields
 * nothing and is skipped by its caller. A snapshot is read through a reader that checks the frame
 * when constructed and then takes the groups in portions, so the work can be spread over several
 * calls. Server times hold the received text beside the parsed microseconds, the text for sending
 * back and the number for comparing.
 */
#include "inbox/needs_you_records.h"

#include "base/saturating.h"

#include <QSet>
#include <limits>

namespace ruvo {

namespace {

std::optional<ServerTime> serverTimeOf(const json::Object &o, std::string_view key)
{
    const json::Value *v = o.if_contains(key);
    return v ? ServerTime::parse(*v) : std::nullopt;
}

struct KindRow {
    NeedsYouKind kind;
    const char *wire;
    const char *label;
};

// Serves both directions and the labels, so a new kind needs a row here. Without one its wire name
// and label come out empty and its wire text is not recognised.
constexpr KindRow kKinds[] = {
    {NeedsYouKind::mention, "mention", "Mention"},
    {NeedsYouKind::threadReply, "thread_reply", "Thread"},
    {NeedsYouKind::approvalRequest, "approval_request", "Approval"},
    {NeedsYouKind::changesRequested, "changes_requested", "Changes requested"},
    {NeedsYouKind::taskAssigned, "task_assigned", "Task"},
    {NeedsYouKind::missedCall, "missed_call", "Missed call"},
};

// The names differ in one place: unseen is "new" on the wire.
constexpr std::pair<NeedsYouState, const char *> kStates[] = {
    {NeedsYouState::unseen, "new"},
    {NeedsYouState::waiting, "waiting"},
    {NeedsYouState::later, "later"},
    {NeedsYouState::done, "done"},
};

[[noreturn]] void notAnInboxAnswer() { throw json::ParseError("Not an Inbox answer"); }

} // namespace

// ---- ServerTime ----

std::optional<ServerTime> ServerTime::parse(const json::Value &value)
{
    if (!value.is_string())
        return std::nullopt;
    return parse(json::str(value.get_string()));
}

std::optional<ServerTime> ServerTime::parse(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Fractions are cut to microseconds, never rounded, so the fourth to sixth digits survive.
    const std::optional<Timestamp> t = parseIso8601(text);
    if (!t)
        return std::nullopt;
    // The text is kept exactly as received, since a move sends it back as as_of or batch, and
    // formatting the microseconds anew could give a different spelling.
    return ServerTime(text, t->us);
}

// There is no server text here, so one is written from the device time in UTC.
ServerTime ServerTime::fromDevice(Timestamp time)
{
    const Timestamp utc = Timestamp::fromUs(time.us, true);
    return ServerTime(utc.toIso8601(), utc.us);
}

const ServerTime &ServerTime::zero()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const ServerTime time = fromDevice({});
    return time;
}

// ---- counts, kinds, states ----

std::optional<NeedsYouCounts> NeedsYouCounts::tryParse(const json::Value &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json::Object &o = value.get_object();
    auto integer = [&o](std::string_view key) -> std::optional<qint64> {
        const json::Value *v = o.if_contains(key);
        return v ? json::asInteger(*v) : std::nullopt; // 2.0 is no integer
    };
    const auto fresh = integer("new"), waiting = integer("waiting"), later = integer("later");
    // New items are counted within the waiting ones, so 2 new and 5 waiting pass while 5 new and 2
    // waiting are refused. One bad number rejects all three.
    if (!fresh || !waiting || !later || *fresh < 0 || *later < 0 || *waiting < *fresh)
        return std::nullopt;
    return NeedsYouCounts{*fresh, *waiting, *later};
}

QString NeedsYouCounts::toString() const
{
    return QStringLiteral("NeedsYouCounts(%1 new, %2 waiting, %3 later)")
        .arg(newCount)
        .arg(waitingCount)
        .arg(laterCount);
}

QString wireName(NeedsYouKind kind)
{
    for (const auto &row : kKinds) {
        if (row.kind == kind)
            return QString::fromLatin1(row.wire);
    }
    return {};
}

QString wireName(NeedsYouState state)
{
    for (const auto &[s, wire] : kStates) {
        if (s == state)
            return QString::fromLatin1(wire);
    }
    return {};
}

QString labelOf(NeedsYouKind kind)
{
    for (const auto &row : kKinds) {
        if (row.kind == kind)
            return QString::fromLatin1(row.label);
    }
    return {};
}

std::optional<NeedsYouKind> needsYouKindFromWire(const QString &text)
{
    for (const auto &row : kKinds) {
        if (text == QLatin1String(row.wire))
            return row.kind;
    }
    return std::nullopt;
}

std::optional<NeedsYouKind> needsYouKindFromWire(const json::Value &value)
{
    if (!value.is_string())
        return std::nullopt;
    return needsYouKindFromWire(json::str(value.get_string()));
}

std::optional<NeedsYouState> needsYouStateFromWire(const QString &text)
{
    for (const auto &[state, wire] : kStates) {
        if (text == QLatin1String(wire))
            return state;
    }
    return std::nullopt;
}

std::optional<NeedsYouState> needsYouStateFromWire(const json::Value &value)
{
    if (!value.is_string())
        return std::nullopt;
    return needsYouStateFromWire(json::str(value.get_string()));
}

// ---- person, item, group ----

std::optional<NeedsYouPerson> NeedsYouPerson::fromJson(const json::Value &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json::Object &o = value.get_object();
    const auto id = json::nonEmptyTextIf(o, "id");
    const auto username = json::nonEmptyTextIf(o, "username");
    if (!id || !username)
        return std::nullopt;
    return NeedsYouPerson{*id, *username, json::textOrEmpty(o, "display_name")};
}

std::optional<NeedsYouItem> NeedsYouItem::fromJson(const json::Value &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json::Object &o = value.get_object();
    const auto id = json::nonEmptyTextIf(o, "id");
    // The waiting time must parse for the item to be accepted, although it is not stored.
    if (!id || !serverTimeOf(o, "waiting_since"))
        return std::nullopt;
    const json::Value *kind = o.if_contains("kind");
    // An unknown kind leaves the field empty and keeps the item, so a kind added on the server
    // does not make items vanish.
    return NeedsYouItem{*id, kind ? needsYouKindFromWire(*kind) : std::nullopt, json::textOrEmpty(o, "ref_id")};
}

std::optional<NeedsYouGroup> NeedsYouGroup::fromJson(const json::Value &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json::Object &o = value.get_object();
    const auto id = json::nonEmptyTextIf(o, "id");
    const auto groupKey = json::nonEmptyTextIf(o, "group_key");
    const auto channelId = json::nonEmptyTextIf(o, "channel_id");
    const json::Value *stateValue = o.if_contains("state");
    const auto state = stateValue ? needsYouStateFromWire(*stateValue) : std::nullopt;
    const auto waitingSince = serverTimeOf(o, "waiting_since");
    const auto lastAt = serverTimeOf(o, "last_at");
    const json::Value *countValue = o.if_contains("count");
    const auto count = countValue ? json::asInteger(*countValue) : std::nullopt;
    // These fields are required. An unknown state rejects the whole group, unlike an unknown kind,
    // because the state decides which list a group belongs to.
    if (!id || !groupKey || !channelId || !state || !waitingSince || !lastAt || !count || *count < 1)
        return std::nullopt;

    NeedsYouGroup g;
    g.id = *id;
    // Missing items, or a value that is no array, leave the list empty, and broken entries are
    // skipped. count is taken from its own field, so it can differ from the number of items.
    if (const json::Value *items = o.if_contains("items"); items && items->is_array()) {
        for (const json::Value &entry : items->get_array()) {
            if (auto item = NeedsYouItem::fromJson(entry))
                g.items.append(std::move(*item));
        }
    }
    g.groupKey = *groupKey;
    if (const json::Value *kind = o.if_contains("kind"))
        g.kind = needsYouKindFromWire(*kind);
    g.count = *count;
    g.channelId = *channelId;
    g.channelName = json::textOrEmpty(o, "channel_name");
    g.isDm = json::flag(o, "is_dm");
    g.parentId = json::textOrEmpty(o, "parent_id");
    g.refId = json::textOrEmpty(o, "ref_id");
    g.anchorMessageId = json::textOrEmpty(o, "anchor_message_id");
    // An unreadable actor leaves the group without one and does not reject it.
    if (const json::Value *actor = o.if_contains("actor"))
        g.actor = NeedsYouPerson::fromJson(*actor);
    g.preview = json::textOrEmpty(o, "preview");
    g.waitingSince = *waitingSince;
    g.lastAt = *lastAt;
    // These times are optional: a missing or unparsable one is simply unset, even doneAt on a
    // finished group.
    g.seenAt = serverTimeOf(o, "seen_at");
    g.laterUntil = serverTimeOf(o, "later_until");
    g.doneAt = serverTimeOf(o, "done_at");
    g.wakeOnReply = json::flag(o, "wake_on_reply");
    g.doneReason = json::textOrEmpty(o, "done_reason");
    g.doneBy = json::textOrEmpty(o, "done_by");
    g.state = *state;
    return g;
}

QString NeedsYouGroup::rowKeyOf(const QString &channelId, const QString &groupKey)
{
    // Channel "c1" and group key "k" give "c1|k", so equal group keys in two channels remain
    // separate rows. Local moves and merged answers find their row by this key.
    return channelId + QLatin1Char('|') + groupKey;
}

bool isUndoableDoneReason(const QString &reason)
{
    // A finish with another reason, or with an empty one, cannot be undone.
    static const QSet<QString> reasons{QStringLiteral("done"), QStringLiteral("replied"), QStringLiteral("reacted"),
                                       QStringLiteral("called_back"), QStringLiteral("answered")};
    return reasons.contains(reason);
}

bool NeedsYouGroup::canUndo() const
{
    // doneAt is part of the test because an undo is addressed by its raw text; callers dereference
    // it after this check without testing again.
    return state == NeedsYouState::done && doneAt && isUndoableDoneReason(doneReason);
}

// ---- snapshot ----

NeedsYouSnapshot NeedsYouSnapshot::fromJson(const json::Object &answer, Timestamp receivedAt)
{
    NeedsYouSnapshotReader reader(answer, receivedAt);
    // The largest possible portion reads both lists in a single call, so the result can be
    // ignored.
    reader.read(std::numeric_limits<qsizetype>::max());
    return reader.take();
}

NeedsYouSnapshotReader::NeedsYouSnapshotReader(const json::Object &answer, Timestamp receivedAt)
{
    const json::Value *countsValue = answer.if_contains("counts");
    const auto counts = countsValue ? NeedsYouCounts::tryParse(*countsValue) : std::nullopt;
    const json::Value *open = answer.if_contains("open");
    const json::Value *done = answer.if_contains("done");
    if (!counts || !open || !open->is_array() || !done || !done->is_array())
        notAnInboxAnswer();
    // These point into answer and copy nothing, so answer must stay alive and unchanged until the
    // last read().
    m_open = &open->get_array();
    m_done = &done->get_array();
    // Optional, unlike counts and the two lists: without it skew() is 0 and the device clock is
    // taken as it is.
    m_snapshot.now = serverTimeOf(answer, "now");
    m_snapshot.counts = *counts;
    m_snapshot.lastHereAt = serverTimeOf(answer, "last_here_at");
    m_snapshot.openTruncated = json::flag(answer, "open_truncated");
    m_snapshot.receivedAt = receivedAt;
    m_snapshot.open.reserve(qsizetype(m_open->size()));
}

// Examines up to the given number of entries and returns true once both lists are used up. Dropped
// entries count too, which bounds the work of a call. With 3 open and 2 done groups, read(2)
// returns false, false, then true.
bool NeedsYouSnapshotReader::read(qsizetype groups)
{
    const qsizetype openSize = qsizetype(m_open->size());
    const qsizetype total = openSize + qsizetype(m_done->size());
    // One index runs through both lists: with 3 open groups, index 3 is the first done one. It is
    // kept between calls, so the next portion continues where this one stopped.
    for (; groups > 0 && m_next < total; --groups, ++m_next) {
        if (m_next < openSize) {
            // A finished group in "open" is dropped, not moved to the done list.
            if (auto g = NeedsYouGroup::fromJson((*m_open)[size_t(m_next)]); g && g->state != NeedsYouState::done)
                m_snapshot.open.append(std::move(*g));
        } else if (auto g = NeedsYouGroup::fromJson((*m_done)[size_t(m_next - openSize)]);
                   g && g->state == NeedsYouState::done) {
            // The mirror of the rule for "open": an unfinished group in "done" is dropped.
            m_snapshot.done.append(std::move(*g));
        }
    }
    return m_next >= total;
}

// Positive when the server is ahead. A server time of 12:00:05 received at 12:00:00 on the device
// gives 5 s, and serverTime() then turns 12:10:00 into 12:10:05. The saturating arithmetic keeps
// extreme times from overflowing.
qint64 NeedsYouSnapshot::skew() const { return now ? saturatingSub(now->micros(), receivedAt.us) : 0; }

Timestamp NeedsYouSnapshot::serverTime(Timestamp device) const
{
    return Timestamp::fromUs(saturatingAdd(device.us, skew()), true);
}

// An unset argument keeps the present value, whereas an empty list is a value and clears it. The
// times are copied along, so the skew stays that of the original fetch.
NeedsYouSnapshot NeedsYouSnapshot::copyWith(std::optional<NeedsYouCounts> newCounts,
                                            std::optional<QList<NeedsYouGroup>> newOpen,
                                            std::optional<QList<NeedsYouGroup>> newDone) const
{
    NeedsYouSnapshot s = *this;
    if (newCounts)
        s.counts = *newCounts;
    if (newOpen)
        s.open = std::move(*newOpen);
    if (newDone)
        s.done = std::move(*newDone);
    return s;
}

} // namespace ruvo
