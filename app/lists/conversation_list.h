#pragma once
// What the clear-desk sidebar and the phone chats list both work out on every build from the
// workspace's conversations: the filter query and matching, the direct-message, guest and channel
// groups in their order (through the frozen orders), the marks (not sent, live call), the one note
// shown instead of the groups, and the texts read out for rows and headers.
//
// Lists keep no copy of the workspace: they call these again from their arguments each build.

#include "lists/natural_order.h"
#include "workspace/workspace_snapshot.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

namespace ruvo {

class PendingMessage;

struct ConversationQuery {
    QString folded;         // trimmed, then folded
    bool filtering = false; // the query is not empty
    static ConversationQuery of(const QString &filterText);
};

// The fold of label, name and peer username (joined by spaces) contains the query.
bool conversationMatches(const Channel &channel, const ConversationQuery &query);

// Sorts as compareChannelNames / compareByActivity would, folding each name once.
void sortByName(QList<Channel> &channels);
void sortByActivity(QList<Channel> &channels);
void sortByActivity(QList<const Channel *> &channels);

// Pointers into the list grouped (a conversation is a large value: each is copied once, into
// its row); valid while that list lives unchanged.
struct ConversationGroups {
    QList<const Channel *> direct;   // direct messages whose peer is not a guest, by activity, frozen
    QList<const Channel *> guests;   // direct messages with a guest, by activity, never frozen
    QList<const Channel *> channels; // by name, frozen
};
// The matching conversations in their groups; either order may be null (not kept).
ConversationGroups groupConversations(const QList<Channel> &all, const ConversationQuery &query,
                                      FrozenOrder *directOrder, FrozenOrder *channelOrder);

// Conversations with a message that failed to send.
QSet<QString> notSentConversationIds(const QList<PendingMessage> &outbox);
// Conversations with a call whose status is not "ended" (a text "channel_id" only).
QSet<QString> liveCallConversationIds(const CallStates &calls);
// Direct conversations (guests included) with unread messages, among all conversations.
int unreadDirectCount(const QList<Channel> &all);

// The note shown instead of the groups.
enum class ListNote { none, loadFailed, noMatches, opening, empty };
ListNote listNote(const QList<Channel> &all, bool loading, const std::optional<QString> &loadError,
                  const ConversationQuery &query, const ConversationGroups &groups);
struct ListNoteText {
    QString title;
    QString detail; // empty: none
    QString action; // empty: none
};
ListNoteText listNoteText(ListNote note);

namespace ListTexts {
inline const QString updating = QStringLiteral("Updating conversations");
inline const QString refreshFailed = QStringLiteral("Couldn’t refresh. Your conversations are still here.");
inline const QString refreshFailedTitle = QStringLiteral("Couldn’t refresh");
inline const QString refreshFailedDetail = QStringLiteral("Your conversations are still here.");
inline const QString retry = QStringLiteral("Retry");
inline const QString directMessages = QStringLiteral("Direct messages");
inline const QString guests = QStringLiteral("Guests");
inline const QString channels = QStringLiteral("Channels");
inline const QString recent = QStringLiteral("Recent");
inline const QString browseChannels = QStringLiteral("Browse channels");
inline const QString filterHint = QStringLiteral("Filter conversations");
inline const QString closeFilter = QStringLiteral("Close the filter");
inline const QString newConversation = QStringLiteral("New conversation");
inline const QString newMessage = QStringLiteral("New message");
inline const QString createChannel = QStringLiteral("Create channel");
inline const QString newGuestLink = QStringLiteral("New guest link");
inline const QString waiting = QStringLiteral("Waiting");
inline const QString live = QStringLiteral("Live");
} // namespace ListTexts

// A count in a badge: the number up to 99, "99+" from 100.
QString countText(qint64 count);

// "Direct messages" or "Direct messages, 3 with unread messages".
QString sectionHeaderLabel(const QString &title, qint64 badge);
// Sidebar channel row: "Private channel ops, unread, call live, a message was not sent".
QString channelRowLabel(const Channel &channel, bool liveCall, bool notSent);
// Sidebar direct-message and guest rows: "Ada, connected, 3 unread".
QString directRowLabel(const Channel &channel, bool guest, bool waiting, bool connected);

// Phone chats row.
struct ChatRowText {
    QString title;
    QString preview;
    QString time;  // empty: none
    QString label; // read out
};
// meName: the signed-in user's username; displayNameOf: a profile's display name (may be empty).
ChatRowText chatRowText(const Channel &channel, const QString &meName,
                        const std::function<QString(const QString &username)> &displayNameOf, bool guest, bool waiting,
                        bool liveCall, bool notSent, const QDateTime &now);

// The end of an alert pause: the clock alone today, the weekday within six days, else the date.
// Days are counted between local calendar dates, so a daylight-saving day counts as one day.
QString pausedUntilLabel(const QDateTime &until, const QDateTime &now);
// "Alerts on" or "Paused until …".
QString alertsChipText(const std::optional<Timestamp> &until, const QDateTime &now);

} // namespace ruvo
