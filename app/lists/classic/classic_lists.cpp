/*
 * Turns the channel list into what the classic layout shows: filtered and ordered conversations,
 * short lists for the overview and activity pages, and the words on chips, tiles and greetings.
 * The functions keep no state apart from one cached fallback time, and list functions return new
 * lists, leaving their input as it was. classicTimeKey() is the shared measure of recency, used
 * both for ordering direct conversations and for the most recent list. classicActivityRows() only
 * filters, so its caller passes a list already in the wanted order.
 */
#include "lists/classic/classic_lists.h"

#include <QDateTime>
#include <algorithm>

namespace ruvo {

QString classicChipText(ClassicChip chip, qint64 totalUnread)
{
    switch (chip) {
    case ClassicChip::all:
        return ClassicTexts::all;
    case ClassicChip::unread:
        return totalUnread >= 1 ? ClassicTexts::unread + QLatin1Char(' ') + QString::number(totalUnread)
                                : ClassicTexts::unread;
    case ClassicChip::people:
        return ClassicTexts::people;
    case ClassicChip::channels:
        return ClassicTexts::channels;
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // about a chip added without a text.
    return {};
}

qint64 classicTimeKey(const Channel &channel)
{
    if (channel.lastMessageAt())
        return channel.lastMessageAt()->us;
    // Keys are in microseconds, hence the factor 1000. One hour east of UTC this is
    // -3,600,000,000. It is computed on the first call that needs it and kept, so a later change
    // of time zone does not move it.
    static const qint64 epochMidnight =
        QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
    return epochMidnight;
}

QList<Channel> classicVisible(const QList<Channel> &channels, const QString &filterText, ClassicChip chip)
{
    // A filter of spaces alone trims to an empty query, which lets every conversation through to
    // the chip test.
    const QString query = filterText.trimmed().toLower();
    QList<Channel> out;
    for (const Channel &c : channels) {
        const QString peer = c.peer() ? c.peer()->username() : QString();
        // The three names are searched as one string, so a query may also match across the joining
        // spaces: label "Design" and name "ops" contain "sign op".
        const QString hay = (c.label() + QLatin1Char(' ') + c.name() + QLatin1Char(' ') + peer).toLower();
        if (!query.isEmpty() && !hay.contains(query))
            continue;
        // Inside this switch, continue skips to the next channel, while break leaves the switch
        // and keeps the current one.
        switch (chip) {
        case ClassicChip::all:
            break;
        case ClassicChip::unread:
            if (c.unread() < 1)
                continue;
            break;
        case ClassicChip::people:
            if (!c.isDm())
                continue;
            break;
        case ClassicChip::channels:
            if (c.isDm())
                continue;
            break;
        }
        out << c;
    }
    // The stable sort keeps conversations that compare equal in the order they came in. Times are
    // compared only when both sides are direct conversations; two channels go straight to their
    // labels.
    std::stable_sort(out.begin(), out.end(), [](const Channel &a, const Channel &b) {
        if (a.isDm() != b.isDm())
            return !a.isDm();
        if (a.isDm()) {
            const qint64 ta = classicTimeKey(a), tb = classicTimeKey(b);
            if (ta != tb)
                return ta > tb;
        }
        // Plain text order: "team 10" before "team 9".
        return a.label().toLower() < b.label().toLower();
    });
    return out;
}

qint64 classicUnreadTotal(const QList<Channel> &channels)
{
    qint64 total = 0;
    for (const Channel &c : channels)
        total += c.unread();
    return total;
}

// Zero gives "0", not an empty text, so hiding an empty badge is up to the caller.
QString classicBadgeText(qint64 count) { return count >= 100 ? QStringLiteral("99+") : QString::number(count); }

QString classicStatusWord(const Channel &channel, bool online)
{
    if (channel.isDm())
        return online ? QStringLiteral("Online") : QStringLiteral("Offline");
    return channel.isPrivate() ? QStringLiteral("Private channel") : QStringLiteral("Channel");
}

QString classicPreview(const Channel &channel, const std::optional<QString> &myUsername)
{
    if (!channel.lastMessage().isEmpty()) {
        const QString &who = channel.lastMessageUsername();
        // The names must match exactly, case included. Without a known own username, or with an
        // empty sender, "You: " is never used; an empty sender leaves the bare message.
        if (myUsername && !who.isEmpty() && who == *myUsername)
            return QStringLiteral("You: ") + channel.lastMessage();
        if (!who.isEmpty())
            return who + QStringLiteral(": ") + channel.lastMessage();
        return channel.lastMessage();
    }
    if (channel.isDm())
        return QStringLiteral("Start the conversation");
    // One member reads "1 member · Open channel"; zero takes the plural, "0 members · Open
    // channel".
    return QString::number(channel.members()) + QLatin1Char(' ')
           + (channel.members() == 1 ? QStringLiteral("member") : QStringLiteral("members"))
           + QStringLiteral(" · Open channel");
}

QString classicTileAccessibleName(const Channel &channel, bool online)
{
    // A private channel "Design" with three unread messages reads "Design, Private channel, 3
    // unread messages"; with none, the name stops after the status word.
    QString name = channel.label() + QStringLiteral(", ") + classicStatusWord(channel, online);
    if (channel.unread() >= 1)
        name += QStringLiteral(", ") + QString::number(channel.unread()) + QStringLiteral(" unread ")
                + (channel.unread() == 1 ? QStringLiteral("message") : QStringLiteral("messages"));
    return name;
}

QString classicGreeting(QTime localTime)
{
    // An invalid time has hour -1 and so reads as morning.
    if (localTime.hour() < 12)
        return QStringLiteral("Good morning");
    if (localTime.hour() < 18)
        return QStringLiteral("Good afternoon");
    return QStringLiteral("Good evening");
}

QString classicGreetingName(const std::optional<User> &me)
{
    if (!me)
        return QStringLiteral("there");
    return me->shownName();
}

QString classicSummary(qsizetype unreadConversations)
{
    if (unreadConversations < 1)
        return QStringLiteral("You’re all caught up. Make room for your next good conversation.");
    return QString::number(unreadConversations) + QLatin1Char(' ')
           + (unreadConversations == 1 ? QStringLiteral("conversation needs") : QStringLiteral("conversations need"))
           + QStringLiteral(" your attention. Pick up where your team left off.");
}

QList<Channel> classicRecent(const QList<Channel> &channels)
{
    QList<Channel> out = channels;
    std::stable_sort(out.begin(), out.end(),
                     [](const Channel &a, const Channel &b) { return classicTimeKey(a) > classicTimeKey(b); });
    return out;
}

QList<Channel> classicOverviewPicks(const QList<Channel> &channels)
{
    QList<Channel> unread;
    for (const Channel &c : channels)
        if (c.unread() > 0)
            unread << c;
    // Unread conversations are not sorted by time and not topped up: with two unread the overview
    // shows just those two. Recency counts only when nothing is unread.
    QList<Channel> picks = unread.isEmpty() ? classicRecent(channels) : unread;
    return picks.mid(0, 6);
}

QList<Channel> classicActivityRows(const QList<Channel> &sorted, bool unreadOnly)
{
    QList<Channel> out;
    // The two modes test different things: an unread conversation without a last-message time
    // appears in the unread rows but not in the full ones.
    for (const Channel &c : sorted)
        if (unreadOnly ? c.unread() >= 1 : c.lastMessageAt().has_value())
            out << c;
    return out;
}

QString classicActivitySubtitle(const Channel &channel)
{
    return channel.lastMessage().isEmpty() ? QStringLiteral("Shared a file") : channel.lastMessage();
}

} // namespace ruvo
