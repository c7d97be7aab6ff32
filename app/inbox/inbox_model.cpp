#include "inbox/inbox_model.h"

#include "base/errors.h"
#include "base/guard.h"
#include "base/json.h"
#include "base/time_format.h"
#include "compose/sharing/conversation_sender.h"

#include <QHash>
#include <algorithm>

namespace ruvo {

namespace {

const QString kDot = QStringLiteral(" · ");

// Runs of white space become one blank; the ends are trimmed.
QString oneLine(const QString &text) { return text.simplified(); }

qint64 nowUs(const QDateTime &now) { return now.toMSecsSinceEpoch() * 1000; }

// The text of a call field: absent is "", a non-text is written out as JSON first.
std::optional<Timestamp> callTime(const json::Object &call, std::string_view key)
{
    const json::Value *v = json::find(call, key);
    QString text;
    if (v)
        text = v->is_string() ? json::str(v->get_string()) : json::toQString(*v);
    return parseIso8601(text);
}

// The signed-in user's state in the call; none without one.
std::optional<QString> myCallState(const json::Object &call, const std::optional<User> &me)
{
    if (!me)
        return std::nullopt;
    const json::Value *participants = json::find(call, "participants");
    if (!participants || !participants->is_array())
        return std::nullopt;
    for (const json::Value &p : participants->get_array()) {
        if (!p.is_object())
            continue;
        const std::optional<QString> userId = json::textIf(p.get_object(), "user_id");
        if (userId && *userId == me->id())
            return json::textIf(p.get_object(), "state");
    }
    return std::nullopt;
}

template <typename Row>
QList<Row> keep(const QList<Row> &rows, const QStringList &previous)
{
    if (previous.isEmpty())
        return rows;
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < previous.size(); ++i)
        position.insert(previous[i], i); // the last place of a repeated key counts
    QList<std::pair<qsizetype, Row>> kept;
    QList<Row> fresh;
    for (const Row &row : rows) {
        const auto it = position.constFind(row.key());
        if (it != position.cend())
            kept.append({*it, row});
        else
            fresh.append(row);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<Row> out;
    out.reserve(rows.size());
    for (auto &entry : kept)
        out.append(std::move(entry.second));
    out.append(fresh);
    return out;
}

template <typename Row>
QStringList keysOf(const QList<Row> &rows)
{
    QStringList keys;
    keys.reserve(rows.size());
    for (const Row &row : rows)
        keys.append(row.key());
    return keys;
}

const QHash<char32_t, char16_t> &foldTable()
{
    static const QHash<char32_t, char16_t> table = [] {
        const std::pair<char16_t, const char16_t *> rows[] = {
            {u'a', u"ăâàáãäåāą"}, {u'c', u"çćč"},    {u'd', u"ďđ"},      {u'e', u"èéêëēęě"}, {u'i', u"îìíïī"},
            {u'l', u"ł"},         {u'n', u"ńñň"},    {u'o', u"òóôõöőø"}, {u'r', u"ř"},       {u's', u"śšșş"},
            {u't', u"ťțţ"},       {u'u', u"ùúûüůű"}, {u'y', u"ýÿ"},      {u'z', u"źżž"},
        };
        QHash<char32_t, char16_t> t;
        for (const auto &[base, letters] : rows)
            for (const char16_t *p = letters; *p; ++p)
                t.insert(*p, base);
        return t;
    }();
    return table;
}

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

QList<QStringView> runsOf(const QString &s)
{
    QList<QStringView> runs;
    qsizetype i = 0;
    while (i < s.size()) {
        const bool digits = isAsciiDigit(s[i]);
        qsizetype j = i + 1;
        while (j < s.size() && isAsciiDigit(s[j]) == digits)
            ++j;
        runs.append(QStringView(s).mid(i, j - i));
        i = j;
    }
    return runs;
}

int sign(int v) { return (v > 0) - (v < 0); }

QStringView withoutLeadingZeros(QStringView digits)
{
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits[i] == QLatin1Char('0'))
        ++i;
    return digits.mid(i);
}

int compareTexts(const QString &a, const QString &b) { return sign(QString::compare(a, b, Qt::CaseSensitive)); }

} // namespace

QString InboxNotSentRow::text() const
{
    QString t = QStringLiteral("Not sent · ") + label;
    if (count >= 2)
        t += kDot + QString::number(count) + QStringLiteral(" messages");
    return t;
}

QString InboxLiveCallRow::timing() const
{
    if (ringing)
        return QStringLiteral("ringing");
    return elapsedMs ? callElapsedLabel(*elapsedMs) : QString();
}

QString InboxLiveCallRow::text() const
{
    QString t = (video ? QStringLiteral("Video call") : QStringLiteral("Voice call")) + kDot + label;
    const QString when = timing();
    if (!when.isEmpty())
        t += kDot + when;
    return t;
}

QString InboxStatusRow::channelId() const
{
    return std::visit([](const auto &r) { return r.channelId; }, m_row);
}

QString InboxStatusRow::key() const
{
    return std::visit([](const auto &r) { return r.key(); }, m_row);
}

QString InboxStatusRow::text() const
{
    return std::visit([](const auto &r) { return r.text(); }, m_row);
}

QString InboxDirectRow::countLabel() const
{
    return count == 1 ? QStringLiteral("1 new message") : QString::number(count) + QStringLiteral(" new messages");
}

QString InboxDirectRow::semanticsLabel() const
{
    QStringList parts{name, countLabel()};
    if (!previewIsCount)
        parts.append(preview);
    if (!timeLabel.isEmpty())
        parts.append(timeLabel);
    return parts.join(QStringLiteral(", "));
}

QString InboxCatchUpRow::semanticsLabel() const
{
    QStringList parts{title(), countLabel()};
    if (preview)
        parts.append(*preview);
    if (!timeLabel.isEmpty())
        parts.append(timeLabel);
    return parts.join(QStringLiteral(", "));
}

InboxModel InboxModel::derive(const InboxInputs &in)
{
    InboxModel m;
    m.m_now = in.now;
    m.m_offline = !in.connected;
    m.m_lastRefreshedAt = in.lastRefreshedAt;
    const qint64 now = nowUs(in.now);

    QHash<QString, const Channel *> byId;
    byId.reserve(in.channels.size());
    for (const Channel &c : in.channels)
        byId.insert(c.id(), &c);

    QHash<QString, QString> displayNames;
    const auto learn = [&](const std::optional<User> &u) {
        if (!u)
            return;
        const QString name = u->displayName().trimmed();
        if (!name.isEmpty() && !displayNames.contains(u->username()))
            displayNames.insert(u->username(), name);
    };
    for (const auto &[id, user] : in.usersById)
        learn(user);
    learn(in.me);
    for (const Channel &c : in.channels)
        learn(c.peer());
    const QString myUsername = in.me ? in.me->username() : QString();

    // Not sent, grouped by conversation in the order of first failure.
    QList<InboxNotSentRow> notSent;
    QHash<QString, qsizetype> groupOf;
    for (const PendingMessage &p : in.pending) {
        if (p.state() != PendingState::failed)
            continue;
        auto it = groupOf.constFind(p.channelId());
        if (it == groupOf.cend()) {
            InboxNotSentRow row;
            row.channelId = p.channelId();
            const Channel *c = byId.value(p.channelId());
            row.label = c ? conversationLabel(*c) : p.channelLabel();
            row.since = p.createdAt();
            row.canRetry = !in.outboxNeedsSignIn;
            it = groupOf.insert(p.channelId(), notSent.size());
            notSent.append(row);
        }
        InboxNotSentRow &row = notSent[*it];
        ++row.count;
        row.since = std::min(row.since, p.createdAt());
        if (p.requiresSignIn())
            row.canRetry = false;
    }
    std::sort(notSent.begin(), notSent.end(), [](const InboxNotSentRow &a, const InboxNotSentRow &b) {
        if (a.since != b.since)
            return a.since < b.since;
        return QString::compare(a.channelId, b.channelId) < 0;
    });

    // Live calls of listed conversations the user may still join or return to.
    struct Call {
        InboxLiveCallRow row;
        std::optional<Timestamp> created;
    };
    QList<Call> calls;
    for (const auto &[callKey, call] : in.callStates) {
        const std::optional<QString> id = json::textIf(call, "id");
        const std::optional<QString> channelId = json::textIf(call, "channel_id");
        if (!id || !channelId)
            continue;
        const std::optional<QString> status = json::textIf(call, "status");
        if (status == QLatin1String("ended"))
            continue;
        const Channel *c = byId.value(*channelId);
        if (!c)
            continue;
        const std::optional<QString> mine = myCallState(call, in.me);
        if (mine == QLatin1String("declined") || mine == QLatin1String("missed"))
            continue;
        if (c->isDm() && mine == QLatin1String("left"))
            continue;
        const bool ringing = status == QLatin1String("ringing");
        if (ringing) {
            const std::optional<Timestamp> expires = callTime(call, "expires_at");
            if (expires && expires->us <= now)
                continue;
        }
        Call entry;
        entry.created = callTime(call, "created_at");
        entry.row.channelId = *channelId;
        entry.row.id = *id;
        entry.row.label = conversationLabel(*c);
        entry.row.video = json::textIf(call, "kind") == QLatin1String("video");
        entry.row.ringing = ringing;
        entry.row.joined = mine == QLatin1String("joined");
        if (entry.created)
            entry.row.elapsedMs = std::max<qint64>(0, (now - entry.created->us) / 1000);
        calls.append(std::move(entry));
    }
    std::sort(calls.begin(), calls.end(), [](const Call &a, const Call &b) {
        if (a.created.has_value() != b.created.has_value())
            return a.created.has_value();
        if (a.created && *a.created != *b.created)
            return *a.created < *b.created;
        return QString::compare(a.row.id, b.row.id) < 0;
    });

    for (const InboxNotSentRow &row : notSent)
        m.m_statusRows.append(row);
    for (const Call &call : calls)
        m.m_statusRows.append(call.row);

    for (const Channel &c : in.channels) {
        if (c.unread() <= 0)
            continue;
        const QString text = oneLine(c.lastMessage());
        const QString time = conversationTime(c.lastMessageAt(), in.now);
        if (c.isDm()) {
            InboxDirectRow row;
            row.channelId = c.id();
            row.name = c.label();
            row.username = c.peer() ? c.peer()->username() : c.label();
            row.count = int(c.unread());
            row.previewIsCount = (!myUsername.isEmpty() && myUsername == c.lastMessageUsername()) || text.isEmpty();
            row.preview = row.previewIsCount ? row.countLabel() : text;
            row.timeLabel = time;
            row.online = c.peer() && in.online.contains(c.peer()->id());
            row.lastAt = c.lastMessageAt();
            m.m_directRows.append(row);
        } else {
            InboxCatchUpRow row;
            row.channelId = c.id();
            row.name = c.name();
            row.count = int(c.unread());
            row.timeLabel = time;
            if (!text.isEmpty()) {
                const QString &author = c.lastMessageUsername();
                if (author.isEmpty())
                    row.preview = text;
                else if (!myUsername.isEmpty() && author == myUsername)
                    row.preview = QStringLiteral("You: ") + text;
                else
                    row.preview = displayNames.value(author, author) + QStringLiteral(": ") + text;
            }
            m.m_catchUpRows.append(row);
        }
    }
    std::sort(m.m_directRows.begin(), m.m_directRows.end(), [](const InboxDirectRow &a, const InboxDirectRow &b) {
        if (a.lastAt.has_value() != b.lastAt.has_value())
            return a.lastAt.has_value();
        if (a.lastAt && *a.lastAt != *b.lastAt)
            return *a.lastAt < *b.lastAt;
        if (const int byName = naturalCompare(a.name, b.name))
            return byName < 0;
        return QString::compare(a.channelId, b.channelId) < 0;
    });
    std::sort(m.m_catchUpRows.begin(), m.m_catchUpRows.end(), [](const InboxCatchUpRow &a, const InboxCatchUpRow &b) {
        if (const int byName = naturalCompare(a.name, b.name))
            return byName < 0;
        return QString::compare(a.channelId, b.channelId) < 0;
    });
    return m;
}

InboxModel InboxModel::fromSnapshot(const WorkspaceSnapshot &snapshot, const QDateTime &now)
{
    InboxInputs in;
    in.callStates = snapshot.callStates();
    in.channels = snapshot.channels();
    in.connected = snapshot.connected();
    in.lastRefreshedAt = snapshot.lastRefreshedAt();
    in.me = snapshot.me();
    in.now = now;
    in.online = snapshot.online();
    if (const MessageOutbox *outbox = snapshot.outbox()) {
        in.outboxNeedsSignIn = outbox->needsSignIn();
        in.pending = outbox->items();
    }
    in.usersById = snapshot.usersById();
    return derive(in);
}

InboxModel InboxModel::keepingOrder(const InboxOrder &order) const
{
    InboxModel m = *this;
    m.m_statusRows = keep(m_statusRows, order.value(InboxGroup::status));
    m.m_directRows = keep(m_directRows, order.value(InboxGroup::directMessages));
    m.m_catchUpRows = keep(m_catchUpRows, order.value(InboxGroup::sinceYouWereHere));
    return m;
}

InboxOrder InboxModel::order() const
{
    InboxOrder order;
    order.insert(InboxGroup::status, keysOf(m_statusRows));
    order.insert(InboxGroup::directMessages, keysOf(m_directRows));
    order.insert(InboxGroup::sinceYouWereHere, keysOf(m_catchUpRows));
    return order;
}

QString InboxModel::nowLabel() const
{
    return QStringLiteral("Now ") + clockTime(Timestamp::fromMs(m_now.toMSecsSinceEpoch()));
}

std::optional<QString> InboxModel::connectionNote() const
{
    if (!m_offline)
        return std::nullopt;
    if (!m_lastRefreshedAt)
        return QStringLiteral("No connection");
    return QStringLiteral("No connection · updated ") + conversationTime(m_lastRefreshedAt, m_now);
}

QString foldForOrder(const QString &s)
{
    const QString lower = s.toLower();
    const auto &table = foldTable();
    QString out;
    out.reserve(lower.size());
    for (qsizetype i = 0; i < lower.size();) {
        char32_t cp = lower[i].unicode();
        qsizetype width = 1;
        if (lower[i].isHighSurrogate() && i + 1 < lower.size() && lower[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(lower[i], lower[i + 1]);
            width = 2;
        }
        const auto it = table.constFind(cp);
        if (it != table.cend())
            out.append(QChar(*it));
        else
            out.append(QStringView(lower).mid(i, width));
        i += width;
    }
    return out;
}

int naturalCompare(const QString &a, const QString &b)
{
    const QString fa = foldForOrder(a);
    const QString fb = foldForOrder(b);
    const QList<QStringView> ra = runsOf(fa);
    const QList<QStringView> rb = runsOf(fb);
    for (qsizetype i = 0; i < ra.size() && i < rb.size(); ++i) {
        const bool da = isAsciiDigit(ra[i].front());
        const bool db = isAsciiDigit(rb[i].front());
        int c = 0;
        if (da && db) {
            const QStringView na = withoutLeadingZeros(ra[i]);
            const QStringView nb = withoutLeadingZeros(rb[i]);
            c = na.size() != nb.size() ? (na.size() < nb.size() ? -1 : 1) : sign(na.compare(nb));
        } else if (!da && !db) {
            c = sign(ra[i].compare(rb[i]));
        } else {
            c = da ? -1 : 1;
        }
        if (c)
            return c;
    }
    if (ra.size() != rb.size())
        return ra.size() < rb.size() ? -1 : 1;
    return compareTexts(a, b);
}

QString callElapsedLabel(qint64 elapsedMs)
{
    const qint64 m = elapsedMs / 60000;
    if (m < 1)
        return QStringLiteral("just started");
    if (m < 60)
        return QString::number(m) + QStringLiteral(" min");
    const qint64 h = m / 60;
    const qint64 r = m - 60 * h;
    if (r == 0)
        return QString::number(h) + QStringLiteral(" h");
    return QString::number(h) + QStringLiteral(" h ") + QStringLiteral("%1").arg(r, 2, 10, QLatin1Char('0'))
           + QStringLiteral(" min");
}

QCoro::Task<int> retryNotSent(MessageOutbox *outbox, QString channelId)
{
    if (!outbox || outbox->needsSignIn())
        co_return 0;
    QStringList ids;
    for (const PendingMessage &p : outbox->items())
        if (p.channelId() == channelId && p.state() == PendingState::failed && !p.requiresSignIn())
            ids.append(p.clientId());
    const Guard guard(outbox);
    for (const QString &id : ids) {
        // An outbox that went away mid-way retried nothing more: that is no success.
        if (!guard)
            throw StateError(MessageOutbox::kInactive);
        QCoro::Task<> retry = outbox->retry(id);
        co_await std::move(retry);
    }
    co_return int(ids.size());
}

} // namespace ruvo
