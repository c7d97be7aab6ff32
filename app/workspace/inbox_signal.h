#pragma once
// The inbox mark of the sidebar's Inbox row and the phone tab: slot state with new and waiting
// counts, its spoken words, and the taskbar badge count.

#include "workspace/shell_types.h"

#include <QHashFunctions>
#include <QString>
#include <optional>

namespace ruvo {

struct InboxSignal {
    SlotState slot = SlotState::off;
    qint64 newCount = 0;
    qint64 waitingCount = 0;

    static const InboxSignal off;

    // The signal of the needs-you store's slot and counts: the off signal whenever the slot is
    // off, whatever the counts.
    static InboxSignal of(SlotState slot, qint64 newCount, qint64 waitingCount);

    // "nothing needs you", "2 new, 7 waiting", "7 waiting"; none when off.
    std::optional<QString> words() const;
    // "Inbox, 2 new, 7 waiting"; the base alone when there are no words.
    QString label(const QString &base) const;
    // Unread direct messages plus new items; waiting items do not count.
    qint64 appBadge(qint64 unreadDirectMessages) const;

    // "InboxSignal(lit, 2 new, 7 waiting)"
    QString toString() const;

    friend bool operator==(const InboxSignal &, const InboxSignal &) = default;
    friend size_t qHash(const InboxSignal &s, size_t seed = 0)
    {
        return qHashMulti(seed, int(s.slot), s.newCount, s.waitingCount);
    }
};

} // namespace ruvo
