#pragma once
// What stands in the message list, in order: the beginning (or the screen's leading control), the
// "New" divider, day dividers, join lines, message rows with what follows them, the anchored
// group and the screen's trailing column. Made from the loaded history on every change; only the
// rows on screen are ever laid out.

#include "server/api_models.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace ruvo {

// "Today", "Yesterday", a weekday for 2 to 6 days back, else "March 4" (", 2025" added when the
// year is not now's). Days are local calendar dates, so daylight-saving days count as one.
QString dayLabel(const Timestamp &time, const QDateTime &now);

enum class EntryKind { beginning, leading, newDivider, dayDivider, joinLine, message, after, trailing };

struct MessageEntry {
    EntryKind kind = EntryKind::message;
    QString key{};
    int message = -1;   // index in the messages, for entries about one message
    QString day{};      // the day divider's label
    bool continued = false;
    bool hideBody = false;
    bool threadOpen = false;
    // The anchored message's group: the row and its after-component, highlighted together.
    bool anchored = false;
    bool hasAfter = false;
};

struct MessageEntryInput {
    QList<Message> messages; // oldest first, in history order
    std::optional<int> newIndex;
    std::optional<Message> centerMessage;
    std::optional<QString> anchorId;
    std::optional<QString> openThreadId;
    bool hasLeading = false;
    // Whether a component follows the message (a meeting card, a work decoration).
    std::function<bool(const QString &id)> hasAfter;
    QDateTime now;
};

struct MessageEntries {
    QList<MessageEntry> entries;
    int split = -1; // the first entry of the lower part; -1: a plain list
};

// Messages of one author less than this apart on one local day share a header.
inline constexpr qint64 kGroupGapUs = 300'000'000;

MessageEntries buildMessageEntries(const MessageEntryInput &in);

} // namespace ruvo
