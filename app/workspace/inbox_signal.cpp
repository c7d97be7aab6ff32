/*
 * Turns a slot state and two counts into the inbox mark's words, label and badge number. The slot
 * decides first: when it is off there are no words and the badge is 0, even with unread direct
 * messages.
 */
#include "workspace/inbox_signal.h"

#include <limits>

namespace ruvo {

const InboxSignal InboxSignal::off{SlotState::off, 0, 0};

InboxSignal InboxSignal::of(SlotState slot, qint64 newCount, qint64 waitingCount)
{
    // Dropping the counts makes all off signals built here compare equal.
    if (slot == SlotState::off)
        return off;
    return {slot, newCount, waitingCount};
}

std::optional<QString> InboxSignal::words() const
{
    switch (slot) {
    case SlotState::off:
        return std::nullopt;
    case SlotState::dark:
        return QStringLiteral("nothing needs you");
    case SlotState::lit:
        return QStringLiteral("%1 new, %2 waiting").arg(newCount).arg(waitingCount);
    case SlotState::ember:
        return QStringLiteral("%1 waiting").arg(waitingCount);
    }
    return std::nullopt;
}

QString InboxSignal::label(const QString &base) const
{
    const auto w = words();
    return w ? base + QStringLiteral(", ") + *w : base;
}

qint64 InboxSignal::appBadge(qint64 unreadDirectMessages) const
{
    if (slot == SlotState::off)
        return 0;
    // A sum overflows only when both terms have the same sign, so the sign of newCount picks the
    // limit: the maximum plus 1 stays at the maximum.
    qint64 sum = 0;
    // Counts come from outside; saturate rather than overflow.
    if (__builtin_add_overflow(unreadDirectMessages, newCount, &sum))
        return newCount > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

QString InboxSignal::toString() const
{
    return QStringLiteral("InboxSignal(%1, %2 new, %3 waiting)").arg(nameOf(slot)).arg(newCount).arg(waitingCount);
}

} // namespace ruvo
