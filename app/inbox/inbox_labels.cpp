/*
 * Turns inbox groups, finished rows, counts and times into the words and glyphs the inbox shows.
 * The functions keep no changing state, and those that word a day take the present as an argument,
 * so equal input gives equal text. Days are compared as local calendar dates and not as spans of
 * 24 hours. For a group with several items, kindLabel() words the distinct sources that sources()
 * counts.
 */
#include "inbox/inbox_labels.h"

#include "base/plural.h"
#include "base/time_format.h"

#include <QSet>

namespace ruvo {

namespace {

// Positive when t lies on an earlier local day than now, 0 on the same day, negative later.
qint64 daysAgo(Timestamp t, Timestamp now) { return localDate(t).daysTo(localDate(now)); }

// "13/5", with "/2026" when the year is not now's.
QString shortDate(Timestamp t, Timestamp now)
{
    const QDate day = localDate(t);
    QString out = QString::number(day.day()) + QLatin1Char('/') + QString::number(day.month());
    if (day.year() != localDate(now).year())
        out += QLatin1Char('/') + QString::number(day.year());
    return out;
}

QString shortWeekday(Timestamp t)
{
    // Qt numbers Monday 1 and Sunday 7, so taking one off gives the table's index, 0 to 6.
    static const char *const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    return QString::fromLatin1(names[localDate(t).dayOfWeek() - 1]);
}

QString longWeekday(Timestamp t)
{
    static const char *const names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    return QString::fromLatin1(names[localDate(t).dayOfWeek() - 1]);
}

} // namespace

// ---- what a row is about ----

NeedsYouSources NeedsYouGroup::sources() const
{
    // Sets, so several items about the same source count once. Items without a kind are skipped,
    // and kinds other than these three are not counted.
    QSet<QString> calls, mentions, replies;
    for (const NeedsYouItem &item : items) {
        if (!item.kind)
            continue;
        // An item without a reference stands for itself. Sharing the empty key would merge
        // unrelated items into one.
        const QString key = item.refId.isEmpty() ? item.id : item.refId;
        switch (*item.kind) {
        case NeedsYouKind::mention:
            mentions.insert(key);
            break;
        case NeedsYouKind::threadReply:
            replies.insert(key);
            break;
        case NeedsYouKind::missedCall:
            calls.insert(key);
            break;
        default:
            break;
        }
    }
    // A source that is both a mention and a reply counts as a mention only. Mentions of A with
    // replies A and B give one mention and one reply, not two replies.
    replies.subtract(mentions);
    return {qint64(calls.size()), qint64(mentions.size()), qint64(replies.size())};
}

QString NeedsYouGroup::kindLabel() const
{
    if (!kind)
        return QStringLiteral("Needs you");
    // A single item gets the plain name of its kind, without a number.
    if (count <= 1)
        return labelOf(*kind);
    const NeedsYouSources s = sources();
    switch (*kind) {
    case NeedsYouKind::mention:
    case NeedsYouKind::threadReply:
        // Either kind may lead a group that holds both, so both are worded the same way: two
        // mentions and one reply read "2 mentions, 1 reply".
        if (s.mentions > 0 && s.replies > 0)
            return plural(s.mentions, "mention", "mentions") + QStringLiteral(", ")
                   + plural(s.replies, "reply", "replies");
        if (s.mentions > 0)
            return plural(s.mentions, "mention", "mentions");
        if (s.replies > 0)
            return plural(s.replies, "reply", "replies");
        // Reached when the items yield no mention or reply although the group's count is above
        // one.
        return labelOf(*kind);
    case NeedsYouKind::missedCall:
        // Distinct calls are preferred, and the group's count stands in when no item is a missed
        // call.
        return plural(s.calls > 0 ? s.calls : count, "missed call", "missed calls");
    default:
        return labelOf(*kind);
    }
}

QString NeedsYouGroup::actorName() const
{
    if (!actor)
        return {};
    // A display name of blanks only counts as missing, and the username takes its place.
    const QString display = actor->displayName.trimmed();
    return display.isEmpty() ? actor->username : display;
}

QString NeedsYouGroup::channelText() const
{
    // A direct chat has no channel to name, and an unnamed channel gives nothing rather than a
    // lone "#".
    return isDm || channelName.isEmpty() ? QString() : QStringLiteral("#") + channelName;
}

// ---- finished rows ----

QString needsYouDoneReason(const NeedsYouGroup &group)
{
    static const QHash<QString, QString> words{
        {QStringLiteral("replied"), QStringLiteral("Answered")},
        {QStringLiteral("reacted"), QStringLiteral("Answered")},
        {QStringLiteral("answered"), QStringLiteral("Answered")},
        {QStringLiteral("called_back"), QStringLiteral("Called back")},
        {QStringLiteral("approved"), QStringLiteral("Approved")},
        {QStringLiteral("changes_requested"), QStringLiteral("Changes requested")},
        {QStringLiteral("resubmitted"), QStringLiteral("Resubmitted")},
        {QStringLiteral("completed"), QStringLiteral("Completed")},
        {QStringLiteral("reassigned"), QStringLiteral("Reassigned")},
        {QStringLiteral("deleted"), QStringLiteral("Deleted")},
        {QStringLiteral("source_changed"), QStringLiteral("Edited")},
    };
    // An unknown or empty reason still gets a word, so a finished row is never blank.
    return words.value(group.doneReason, QStringLiteral("Done"));
}

QString needsYouGhostLabel(const NeedsYouGhost &ghost, const std::optional<QString> &name)
{
    const QString &reason = ghost.doneReason;
    if (ghost.byMe) {
        static const QHash<QString, QString> mine{
            {QStringLiteral("replied"), QStringLiteral("Answered · moved to Done")},
            {QStringLiteral("reacted"), QStringLiteral("Answered · moved to Done")},
            {QStringLiteral("answered"), QStringLiteral("Answered · moved to Done")},
            {QStringLiteral("called_back"), QStringLiteral("Called back · moved to Done")},
            {QStringLiteral("approved"), QStringLiteral("Approved · moved to Done")},
            {QStringLiteral("changes_requested"), QStringLiteral("Changes requested · moved to Done")},
            {QStringLiteral("resubmitted"), QStringLiteral("Resubmitted · moved to Done")},
            {QStringLiteral("completed"), QStringLiteral("Completed · moved to Done")},
        };
        // Reasons outside this table, such as "deleted", get the general words when the member did
        // it.
        return mine.value(reason, QStringLiteral("Moved to Done"));
    }
    // For someone else's act only these three are named. An approval, for example, reads
    // "Resolved", followed by the name and time when they are known.
    QString out = reason == QLatin1String("deleted")          ? QStringLiteral("Deleted")
                  : reason == QLatin1String("reassigned")     ? QStringLiteral("Reassigned")
                  : reason == QLatin1String("source_changed") ? QStringLiteral("Edited")
                                                              : QStringLiteral("Resolved");
    if (name && !name->isEmpty())
        out += QStringLiteral(" by ") + *name;
    if (ghost.doneAt)
        out += QStringLiteral(" · ") + clockTime(ghost.doneAt->timestamp());
    return out;
}

// ---- time words ----

QString needsYouBackLabel(Timestamp until, Timestamp now)
{
    // Negative for days to come: tomorrow is -1. Today and earlier days show the time alone.
    const qint64 d = daysAgo(until, now);
    const QString time = clockTime(until);
    if (d >= 0)
        return QStringLiteral("Back at ") + time;
    if (d == -1)
        return QStringLiteral("Back tomorrow ") + time;
    // Weekdays serve up to six days ahead. On a Monday, the coming Sunday is -6 and reads "Sun",
    // while next Monday is -7 and needs its date, as "Mon" could mean today.
    if (d < -6)
        return QStringLiteral("Back ") + shortDate(until, now) + QLatin1Char(' ') + time;
    return QStringLiteral("Back ") + shortWeekday(until) + QLatin1Char(' ') + time;
}

QString needsYouDueLabel(Timestamp due, Timestamp now)
{
    const qint64 d = daysAgo(due, now);
    const QString time = clockTime(due);
    QString when;
    if (d == 0)
        when = time;
    else if (d == -1)
        when = QStringLiteral("tomorrow ") + time;
    else if (d > 6 || d < -6)
        when = shortDate(due, now) + QLatin1Char(' ') + time;
    else
        when = shortWeekday(due) + QLatin1Char(' ') + time;
    // Compares the exact moments and not the days, so something due earlier today is already
    // overdue.
    return (due < now ? QStringLiteral("overdue · ") : QStringLiteral("due ")) + when;
}

QString needsYouLastHere(Timestamp lastHere, Timestamp now)
{
    const qint64 d = daysAgo(lastHere, now);
    // A time on a later day than now also reads "today". One to six days back gives the full
    // weekday, and from seven on the date.
    const QString day = d <= 0  ? QStringLiteral("today")
                        : d > 6 ? QStringLiteral("on ") + shortDate(lastHere, now)
                                : longWeekday(lastHere);
    return QStringLiteral("You were last here ") + day + QStringLiteral(" at ") + clockTime(lastHere)
           + QLatin1Char('.');
}

QString needsYouRowTime(Timestamp time, Timestamp now)
{
    const qint64 d = daysAgo(time, now);
    // Today shows the time, the six days before it the weekday, and older rows the date, since a
    // weekday would repeat after seven days.
    if (d < 1)
        return clockTime(time);
    if (d > 6)
        return shortDate(time, now);
    return shortWeekday(time);
}

// ---- counts and glyphs ----

std::optional<QString> needsYouCountsLabel(const NeedsYouCounts &counts)
{
    // With something new, the waiting count is shown even at zero, as in "2 new · 0 waiting".
    if (counts.newCount > 0)
        return QString::number(counts.newCount) + QStringLiteral(" new · ") + QString::number(counts.waitingCount)
               + QStringLiteral(" waiting");
    // Neither new nor waiting gives no label at all, which lets the caller leave it out.
    if (counts.waitingCount < 1)
        return std::nullopt;
    return QString::number(counts.waitingCount) + QStringLiteral(" waiting");
}

RuvoGlyph needsYouGlyph(std::optional<NeedsYouKind> kind)
{
    if (!kind)
        return RuvoGlyph::inbox;
    // There is no default case, so a compiler that warns about unhandled values points out a kind
    // added later. The return after the switch covers values outside the list.
    switch (*kind) {
    case NeedsYouKind::mention:
        return RuvoGlyph::mention;
    case NeedsYouKind::threadReply:
        return RuvoGlyph::thread;
    case NeedsYouKind::approvalRequest:
    case NeedsYouKind::changesRequested:
        return RuvoGlyph::approval;
    case NeedsYouKind::taskAssigned:
        return RuvoGlyph::task;
    case NeedsYouKind::missedCall:
        return RuvoGlyph::missedCall;
    }
    return RuvoGlyph::inbox;
}

QString joinPresent(const QStringList &parts, const QString &separator)
{
    // Empty parts are dropped before joining, so no separator is doubled or left at an end: "a",
    // "" and "b" give two parts and one separator.
    QStringList present;
    for (const QString &p : parts)
        if (!p.isEmpty())
            present << p;
    return present.join(separator);
}

} // namespace ruvo
