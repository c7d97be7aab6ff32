/*
 * Turns a call's conversation, participants and duration into display strings. Nothing is
 * remembered between calls, so a caller has to ask again when the session or the directory
 * changes. Names run through a chain of fallbacks, from the most personal wording down to a
 * generic one.
 */
#include "calls/call_text.h"

#include "calls/call_session.h"
#include "workspace/external_tag.h"

#include <QRegularExpression>

namespace ruvo {

QString callChannelTitle(const Channel &channel)
{
    return channel.isDm() ? channel.label() : QStringLiteral("#") + channel.name();
}

QString callBarTitle(const CallSession &session)
{
    return (session.connected() ? QStringLiteral("In call · ") : QStringLiteral("Connecting… · "))
           + callChannelTitle(session.channel());
}

QString callPeopleCount(int count)
{
    return QString::number(count) + (count == 1 ? QStringLiteral(" person") : QStringLiteral(" people"));
}

QString CallNames::local() const
{
    if (!me)
        return QStringLiteral("You");
    if (!me->displayName().isEmpty())
        return me->displayName();
    if (!me->username().isEmpty())
        return me->username();
    return QStringLiteral("You");
}

QString CallNames::remote(const QString &identity, const QString &roomName) const
{
    const std::optional<User> &peer = channel.peer();
    // The peer's own record counts only when its username equals the identity in the room; a
    // different identity in a direct message falls through to the directory. A display name of
    // spaces alone is skipped as well.
    if (channel.isDm() && peer && peer->username() == identity && !peer->displayName().trimmed().isEmpty())
        return peer->displayName();
    if (directory) {
        const auto it = directory->constFind(identity);
        if (it != directory->constEnd()) {
            const QString known = it->displayName().trimmed();
            if (!known.isEmpty())
                return it->external() ? known + QStringLiteral(" · ") + externalTagLabel(*it) : known;
        }
    }
    if (!roomName.isEmpty())
        return roomName;
    return identity;
}

QString callWaitingText(const Channel &channel)
{
    if (!channel.isDm())
        return QStringLiteral("Waiting for others to join…");
    QString name;
    if (const std::optional<User> &peer = channel.peer()) {
        name = peer->displayName().trimmed();
        if (name.isEmpty())
            name = peer->username().trimmed();
    }
    static const QRegularExpression space(QStringLiteral("\\s+"));
    // A blank name splits into an empty list, and value(0) then gives an empty string instead of
    // failing. "Ana Maria" gives "Ana".
    const QString first = name.split(space, Qt::SkipEmptyParts).value(0);
    return QStringLiteral("Waiting for ") + (first.isEmpty() ? QStringLiteral("the other person") : first)
           + QStringLiteral("…");
}

QString formatCallElapsed(qint64 durationUs)
{
    // The division drops the fraction, so 59,999,999 µs still reads 00:59, while 3,661,000,000 µs
    // is 3661 s and reads 1:01:01.
    const qint64 total = std::max<qint64>(0, durationUs / 1'000'000);
    const qint64 hours = total / 3600;
    const qint64 minutes = (total % 3600) / 60;
    const qint64 seconds = total % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (hours == 0)
        return two(minutes) + u':' + two(seconds);
    return QString::number(hours) + u':' + two(minutes) + u':' + two(seconds);
}

QString callElapsedSpoken(const QString &prefix, const QString &elapsed)
{
    QString lead = prefix;
    // Strips the separator a visible prefix ends with, so "4 people · " becomes "4 people" before
    // the comma is added.
    while (!lead.isEmpty() && (lead.back().isSpace() || lead.back() == QChar(0x00B7)))
        lead.chop(1);
    if (!lead.isEmpty())
        return lead + QStringLiteral(", call time ") + elapsed;
    return QStringLiteral("Call time ") + elapsed;
}

} // namespace ruvo
