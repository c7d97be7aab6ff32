#pragma once
// The rules of the classic layout's lists: plain lower-cased ordering and filtering (no natural
// number order, no accent folding), the filter chips, the tile's words, the overview's greeting
// and picks, and the activity page's rows. Pure functions over the shell's channel list.

#include "server/api_models.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QTime>
#include <optional>

namespace ruvo {

enum class ClassicChip { all, unread, people, channels };

namespace ClassicTexts {
inline const QString all = QStringLiteral("All");
inline const QString unread = QStringLiteral("Unread");
inline const QString people = QStringLiteral("People");
inline const QString channels = QStringLiteral("Channels");
} // namespace ClassicTexts

// "All", "Unread", "People", "Channels"; the Unread chip carries the total from 1 on.
QString classicChipText(ClassicChip chip, qint64 totalUnread = 0);

// A missing last-message time counts as local midnight of 1 January 1970.
qint64 classicTimeKey(const Channel &channel);

// The sidebar's visible conversations for a filter text and a chip: channels first, by
// lower-cased label as plain text; then direct conversations, newest last message first, equal
// times by lower-cased label.
QList<Channel> classicVisible(const QList<Channel> &channels, const QString &filterText, ClassicChip chip);

qint64 classicUnreadTotal(const QList<Channel> &channels);

// A count in a pill: the number up to 99, "99+" from 100.
QString classicBadgeText(qint64 count);

// "Online"/"Offline" for a direct conversation, "Private channel"/"Channel" otherwise.
QString classicStatusWord(const Channel &channel, bool online);
// The last message after "You: " or "name: ", or the words for a conversation without one.
QString classicPreview(const Channel &channel, const std::optional<QString> &myUsername);
// What assistive technology reads for a tile: label, status word and the unread count.
QString classicTileAccessibleName(const Channel &channel, bool online);

// "Good morning" before 12:00, "Good afternoon" before 18:00, "Good evening" after.
QString classicGreeting(QTime localTime);
// The name the overview greets: display name, else username, else "there".
QString classicGreetingName(const std::optional<User> &me);
// The summary line under the greeting for the number of conversations with unread messages.
QString classicSummary(qsizetype unreadConversations);
// Copy of channels by last message, newest first (missing times last).
QList<Channel> classicRecent(const QList<Channel> &channels);
// The overview's list: the first six with unread messages in the shell's order, else the six
// most recent.
QList<Channel> classicOverviewPicks(const QList<Channel> &channels);

// The activity page's rows of a sorted list: unread ones, or every one with a last message.
QList<Channel> classicActivityRows(const QList<Channel> &sorted, bool unreadOnly);
// The activity row's subtitle: the last message, or "Shared a file".
QString classicActivitySubtitle(const Channel &channel);

} // namespace ruvo
