#pragma once
// What stands in the message list, in order: the beginning (or the screen's leading control), the
// "New" divider, day dividers, join lines, message rows with what follows them, the anchored
// group and the screen's trailing column. Made from the whole history once, then remade only
// for the messages that change (and the one after them); only the rows on screen are laid out.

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
    int message = -1; // index in the messages, for entries about one message
    QString day{};    // the day divider's label
    bool continued = false;
    bool hideBody = false;
    bool threadOpen = false;
    // The anchored message's group: the row and its after-component, highlighted together.
    bool anchored = false;
    bool hasAfter = false;

    friend bool operator==(const MessageEntry &, const MessageEntry &) = default;
};

struct MessageEntryInput {
    QList<Message> messages; // oldest first, in history order
    std::optional<int> newIndex;
    std::optional<Message> centerMessage;
    std::optional<QString> anchorId;
    std::optional<QString> openThreadId;
    bool hasLeading = false;
    // Whether a component follows the message (a meeting card, a work decoration).
    std::function<bool(const Message &message)> hasAfter;
    QDateTime now;
};

struct MessageEntries {
    QList<MessageEntry> entries;
    int split = -1; // the first entry of the lower part; -1: a plain list
    // The first entry of each message (its "New" or day divider, else its row), and last the
    // trailing entry's index.
    QList<int> firstEntry;
};

// Entries [from, from + removed) of the previous build gave way to [from, from + inserted).
struct EntrySplice {
    int from = 0;
    int removed = 0;
    int inserted = 0;
};

// Messages of one author less than this apart on one local day share a header.
inline constexpr qint64 kGroupGapUs = 300'000'000;

MessageEntries buildMessageEntries(const MessageEntryInput &in);

// Makes `entries`, built from `before`, into the entries of `in` by remaking only the messages
// that differ and the one after them (its group and day divider follow its predecessor), as a
// full build would make them: a page in front, a message at the end, an edit or a removal costs
// the entries it touches. What follows a message is asked again only for those. Nothing when that
// cannot be done in place (another day, centre, anchor or open thread, a "New" divider that moves
// to another message, a split whose message went): build again then.
std::optional<EntrySplice> updateMessageEntries(MessageEntries &entries, const MessageEntryInput &before,
                                                const MessageEntryInput &in);

} // namespace ruvo
