#pragma once
// The entries of the clear-desk sidebar's conversation list and of the phone chats list, worked
// out from the lists' arguments and their presentation state (filter, collapsed sections, frozen
// orders). The screens only paint these entries; tests and benchmarks drive them without widgets.

#include "lists/conversation_list.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ruvo {

class MarkSources;

// What both lists are built from.
struct ListInput {
    const QList<Channel> *channels = nullptr; // all conversations of the workspace
    QString filterText;
    bool loading = false;
    std::optional<QString> loadError;
    QSet<QString> onlineUserIds;
    QSet<QString> notSent;          // notSentConversationIds
    QSet<QString> liveCalls;        // liveCallConversationIds
    bool guestLinksOffered = false; // guests enabled and this member may make links
    // A guest link exists for the conversation and was never opened.
    std::function<bool(const QString &conversationId)> waitingFor;
};

// The marks sources give: not sent, guest links offered, waiting for a guest.
void fillMarks(ListInput &input, const MarkSources &sources);

enum class ListSection { direct, guests, channels, recent };

// One conversation row and its marks.
struct ConversationRow {
    Channel channel;
    bool connected = false;
    bool liveCall = false;
    bool notSent = false;
    bool guest = false;
    bool waiting = false;
};

// ---- clear-desk sidebar ----

enum class SidebarEntryKind {
    fixedRows,   // Inbox, Calendar, Saved, People, when they scroll with the list
    chatsHeader, // "Chats", filter toggle, "New conversation"
    filterField,
    progress,      // "Updating conversations"
    refreshFailed, // "Couldn’t refresh. …" with "Retry"
    note,
    sectionHeader,
    row,
    directToggle, // "All direct messages" / "Show fewer"
    browse,       // "Browse channels"
};

struct SidebarEntry {
    SidebarEntryKind kind = SidebarEntryKind::row;
    QString key;
    ListSection section = ListSection::direct; // headers and rows
    ConversationRow row;                       // rows
    bool collapsed = false;                    // headers
    qint64 badge = 0;                          // headers
    bool canAdd = false;                       // the guests header's "New guest link"
    ListNote note = ListNote::none;            // notes
    bool allShown = false;                     // the direct-message toggle
};

class SidebarListState {
public:
    static constexpr int kDirectCap = 8;

    bool filterOpen = false;
    bool allDirectShown = false;
    bool directCollapsed = false;
    bool guestsCollapsed = false;
    bool channelsCollapsed = false;

    FrozenOrder directOrder;
    FrozenOrder channelOrder;
    // What the last build showed in each ordered section: a freeze takes what the user sees.
    QStringList shownDirect, shownGuests, shownChannels;

    bool pointerInside() const { return m_pointer; }
    bool focusInside() const { return m_focus; }
    bool isHeld() const { return m_pointer || m_focus; }
    // The pointer or the keyboard focus came or went (an absent value keeps the stored one).
    // Becoming held freezes both orders; letting go thaws them and answers true: build again.
    bool hold(std::optional<bool> pointer, std::optional<bool> focus);

private:
    bool m_pointer = false;
    bool m_focus = false;
};

struct SidebarEntries {
    QList<SidebarEntry> entries;
    QStringList visibleOrder; // shown rows in display order, collapsed sections left out
    int unreadDirect = 0;
    ListNote note = ListNote::none;
};

SidebarEntries buildSidebarEntries(const ListInput &input, SidebarListState &state, bool fixedRowsInList);

// ---- phone chats list ----

enum class ChatsEntryKind { progress, refreshFailed, note, groupHeader, row, savedLink, browseLink };

struct ChatsEntry {
    ChatsEntryKind kind = ChatsEntryKind::row;
    QString key;
    ListSection section = ListSection::direct;
    ConversationRow row;
    ListNote note = ListNote::none;
};

class ChatsListState {
public:
    static constexpr int kRecentCap = 8;
    static constexpr int kRecentFrom = 9; // conversations needed before "Recent" shows

    bool filterOpen = false;
    FrozenOrder recentOrder, directOrder, channelOrder;
    QStringList shownRecent, shownDirect, shownChannels;

    // A pointer went down (true) or up or was cancelled (false). Answers true when the list must
    // be built again (the orders thawed).
    bool press(bool down);
};

struct ChatsEntries {
    QList<ChatsEntry> entries;
    ListNote note = ListNote::none;
};

ChatsEntries buildChatsEntries(const ListInput &input, ChatsListState &state);

} // namespace ruvo
