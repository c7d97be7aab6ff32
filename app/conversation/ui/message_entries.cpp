#include "conversation/ui/message_entries.h"

#include "conversation/history_order.h"

#include <QLocale>

namespace ruvo {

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

MessageEntries buildMessageEntries(const MessageEntryInput &in)
{
    MessageEntries out;
    QList<MessageEntry> &entries = out.entries;
    entries.reserve(in.messages.size() + 8);
    entries.append({.kind = in.hasLeading ? EntryKind::leading : EntryKind::beginning, .key = QStringLiteral("~begin")});

    QString previousDay;
    bool haveDay = false;
    bool breakGroup = false;
    for (int i = 0; i < in.messages.size(); ++i) {
        const Message &m = in.messages[i];
        const bool newHere = in.newIndex && *in.newIndex == i;
        if (newHere)
            entries.append({.kind = EntryKind::newDivider, .key = QStringLiteral("~new")});
        const QString day = dayLabel(m.createdAt(), in.now);
        const bool dayChanged = !haveDay || day != previousDay;
        if (dayChanged) {
            entries.append({.kind = EntryKind::dayDivider, .key = QStringLiteral("~day-") + m.id(), .day = day});
            previousDay = day;
            haveDay = true;
        }
        if (out.split < 0 && in.centerMessage && compareHistoryOrder(m, *in.centerMessage) >= 0)
            out.split = int(entries.size());

        if (m.kind() == QLatin1String("joined") && !m.parentId()) {
            entries.append({.kind = EntryKind::joinLine, .key = m.id(), .message = i});
            breakGroup = true;
            continue;
        }

        const bool anchored = in.anchorId && *in.anchorId == m.id();
        bool continued = false;
        if (i > 0 && !breakGroup && !newHere && !anchored && !(in.centerMessage && in.centerMessage->id() == m.id())) {
            const Message &prev = in.messages[i - 1];
            // A new day always has its divider between: the same label means the same local day.
            continued = prev.userId() == m.userId() && m.createdAt().us - prev.createdAt().us < kGroupGapUs
                        && !dayChanged;
        }
        const bool after = in.hasAfter && in.hasAfter(m.id());
        MessageEntry row{.kind = EntryKind::message,
                         .key = anchored ? QStringLiteral("anchor-") + m.id() : m.id(),
                         .message = i,
                         .continued = continued,
                         .hideBody = after && m.kind() == QLatin1String("meeting"),
                         .threadOpen = in.openThreadId && *in.openThreadId == m.id(),
                         .anchored = anchored,
                         .hasAfter = after};
        entries.append(row);
        if (after && !anchored)
            entries.append({.kind = EntryKind::after, .key = QStringLiteral("after-") + m.id(), .message = i});
        breakGroup = after || anchored;
    }
    entries.append({.kind = EntryKind::trailing, .key = QStringLiteral("~trailing")});
    return out;
}

} // namespace ruvo
