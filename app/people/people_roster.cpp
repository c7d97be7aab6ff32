/*
 * Fetches the member list and the presence set together and keeps each in two copies: the latest
 * loaded and the one shown. A load replaces the shown copy at once unless the pointer or the focus
 * holds it, in which case releaseHold() brings it up to date later. Listeners are told of changes
 * and read the state back through the accessors. Work that waits on the server runs in static
 * coroutines, which test a guard before they touch the roster again.
 */
#include "people/people_roster.h"

#include "base/api_failure.h"
#include "base/api_exception.h"
#include "base/async.h"
#include "kit/text/diacritics.h"
#include "server/api.h"

#include <algorithm>

namespace ruvo {

namespace {
QString fold(const QString &s) { return foldDiacritics(s).toLower(); }
} // namespace

void sortMembers(QList<User> &members)
{
    // Each name is folded once here rather than in each comparison of the sort.
    struct Keyed {
        QString key;
        User user;
    };
    QList<Keyed> keyed;
    keyed.reserve(members.size());
    // A braced list is evaluated left to right, so the name is folded before the user is moved
    // away.
    for (User &u : members)
        keyed.append({fold(u.shownName()), std::move(u)});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.key != b.key)
            return a.key < b.key;
        return a.user.username() < b.user.username();
    });
    members.clear();
    for (Keyed &k : keyed)
        members.append(std::move(k.user));
}

QList<PeopleGroup> peopleGroups(QList<User> members, const std::optional<QSet<QString>> &presence, const QString &query)
{
    const QString q = fold(query.trimmed());
    QList<User> matches;
    // Name and username are searched as one text, so "lee annl" finds Ann Lee with the username
    // annl.
    for (User &u : members)
        if (q.isEmpty() || fold(u.shownName() + QLatin1Char(' ') + u.username()).contains(q))
            matches.append(std::move(u));
    sortMembers(matches);
    QList<PeopleGroup> out;
    // No presence differs from an empty set: with an empty set the matches land in "Not
    // connected".
    if (!presence) {
        if (!matches.isEmpty())
            out.append({people_text::members, false, true, std::move(matches)});
        return out;
    }
    PeopleGroup on{people_text::connectedNow, true, false, {}};
    PeopleGroup off{people_text::notConnected, false, false, {}};
    // The matches are already sorted, so handing them out in order leaves both groups sorted.
    for (User &u : matches)
        (presence->contains(u.id()) ? on : off).members.append(std::move(u));
    if (!on.members.isEmpty())
        out.append(std::move(on));
    if (!off.members.isEmpty())
        out.append(std::move(off));
    return out;
}

PeopleRoster::PeopleRoster(RuvoApi *api, std::optional<Channel> channel, Timers &timers, QObject *parent)
    : ChangeNotifier(parent), m_api(api), m_channel(std::move(channel)), m_timers(timers)
{}

// The timer's callback captures this, so it must not outlive the roster.
PeopleRoster::~PeopleRoster() { m_periodic.cancel(); }

void PeopleRoster::start()
{
    refresh();
    m_periodic = m_timers.startPeriodic(kRefreshPeriod, [this] { refresh(); });
}

QList<User> PeopleRoster::inScope(const QList<User> &users) const
{
    QList<User> out;
    const std::optional<QString> me = m_api ? m_api->meId() : std::nullopt;
    const bool direct = m_channel && m_channel->isDm();
    const QString peer = direct && m_channel->peer() ? m_channel->peer()->id() : QString();
    for (const User &u : users) {
        if (u.external())
            continue;
        // The peer's id is empty when the channel names no peer; the emptiness test keeps a user
        // with an empty id from matching it.
        if (direct && !(me && u.id() == *me) && !(!peer.isEmpty() && u.id() == peer))
            continue;
        out.append(u);
    }
    return out;
}

void PeopleRoster::refresh()
{
    if (m_loading)
        return;
    // Set before the notification, so a listener that calls refresh() meanwhile returns at the
    // test above.
    m_loading = true;
    notifyListeners();
    const Guard guard = m_api ? m_api->guard(this) : Guard();
    ruvo::detach(load(guard, this, m_api));
}

QCoro::Task<> PeopleRoster::load(Guard guard, PeopleRoster *self, QPointer<RuvoApi> api)
{
    std::optional<QList<User>> users;
    std::optional<QSet<QString>> presence;
    if (api) {
        // Both start before either is awaited.
        QCoro::Task<Settled<QList<User>>> members = settle(api->users());
        QCoro::Task<Settled<QSet<QString>>> online = settle(api->presence());
        Settled<QList<User>> m = co_await std::move(members);
        Settled<QSet<QString>> p = co_await std::move(online);
        users = std::move(m.value);
        presence = std::move(p.value);
    }
    // The roster may be gone after the awaits, so self is not touched before this test.
    if (!guard)
        co_return;
    const bool hold = self->held();
    if (users) {
        self->m_latestMembers = self->inScope(*users);
        // Under a hold the first loaded list is still shown, as there are no rows yet to keep
        // still.
        if (!hold || !self->m_shownMembers)
            self->m_shownMembers = self->m_latestMembers;
    }
    if (presence) {
        self->m_latestPresence = std::move(presence);
        if (!hold || !self->m_shownPresence)
            self->m_shownPresence = self->m_latestPresence;
    } else {
        // Old presence is not kept as the latest; under a hold the shown copy stays until
        // releaseHold() clears it.
        self->m_latestPresence.reset();
        if (!hold)
            self->m_shownPresence.reset();
    }
    self->m_loading = false;
    if (!users)
        self->m_notice = self->m_latestMembers ? people_text::refreshFailed : people_text::loadFailed;
    else if (!presence)
        self->m_notice = people_text::presenceFailed;
    else
        self->m_notice.reset();
    self->notifyListeners();
}

void PeopleRoster::setPointerHold(bool on)
{
    if (m_pointerHold == on)
        return;
    m_pointerHold = on;
    if (!on)
        releaseHold();
}

void PeopleRoster::setFocusHold(bool on)
{
    if (m_focusHold == on)
        return;
    m_focusHold = on;
    if (!on)
        releaseHold();
}

void PeopleRoster::releaseHold()
{
    if (held())
        return;
    // A failed load leaves m_latestMembers alone, while presence is copied even when empty, which
    // turns the groups into one "Members" group.
    m_shownMembers = m_latestMembers ? m_latestMembers : m_shownMembers;
    m_shownPresence = m_latestPresence;
    notifyListeners();
}

void PeopleRoster::message(const User &user, std::function<void(const Channel &)> onOpened)
{
    if (m_openingId || !onOpened)
        return;
    m_openingId = user.id();
    m_failedId.reset();
    m_failedText.clear();
    notifyListeners();
    const Guard guard = m_api ? m_api->guard(this) : Guard();
    ruvo::detach(openDm(guard, this, m_api, user.username(), std::move(onOpened)));
}

QCoro::Task<> PeopleRoster::openDm(Guard guard, PeopleRoster *self, QPointer<RuvoApi> api, QString username,
                                   std::function<void(const Channel &)> onOpened)
{
    std::optional<Channel> channel;
    QString failure = people_text::openFailed;
    if (api) {
        try {
            QCoro::Task<Channel> opening = api->openDM(username);
            channel = co_await std::move(opening);
        } catch (...) {
            failure = failureMessageOf(std::current_exception()).value_or(failure);
        }
    }
    if (!guard)
        co_return;
    // Still set here, because message() refuses another open until it is reset.
    const QString id = *self->m_openingId;
    self->m_openingId.reset();
    if (!channel) {
        self->m_failedId = id;
        self->m_failedText = failure;
    }
    self->notifyListeners();
    // Comes last and uses nothing of self, so the callback may destroy the roster.
    if (channel)
        onOpened(*channel);
}

std::pair<qreal, qreal> splitNameWidths(qreal free, qreal wantName, qreal wantUser)
{
    free = std::max<qreal>(0, free);
    if (wantName + wantUser <= free)
        return {wantName, wantUser};
    // With 100 free the shares are 60 and 40: wants of 30 and 90 give 30 and 70, 80 and 30 give 70
    // and 30, 80 and 60 give 60 and 40.
    const qreal nameShare = free * 3 / 5, userShare = free - nameShare;
    if (wantName < nameShare)
        return {wantName, free - wantName};
    if (wantUser < userShare)
        return {free - wantUser, wantUser};
    return {nameShare, userShare};
}

} // namespace ruvo
