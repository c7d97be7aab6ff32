/*
 * Turns a ListInput and the lists' stored state into flat entry lists, one builder for the sidebar
 * and one for the phone chats list. Both builders parse the filter, have groupConversations sort
 * the conversations into sections, record the shown ids in the state, and then append headers,
 * rows and links in display order. The recorded ids matter later: hold() and press() freeze the
 * orders from them, so a build has to run before a freeze has anything to keep. When either call
 * answers true the caller must build again. fillMarks supplies the marks that come from the outbox
 * and the guest links.
 */
#include "lists/list_model.h"

#include "compose/outbox.h"
#include "shared/mark_sources.h"

#include <algorithm>

namespace ruvo {

namespace {

// Keeps the order of the given list, because the result can become the frozen order of a section.
QStringList idsOf(const QList<const Channel *> &channels)
{
    QStringList ids;
    ids.reserve(channels.size());
    for (const Channel *c : channels)
        ids.append(c->id());
    return ids;
}

// The sidebar asks about guest rows only; the chats list about every row.
ConversationRow rowOf(const Channel &c, const ListInput &input, bool everyRowWaits = false)
{
    ConversationRow row;
    row.channel = c;
    // A conversation without a peer never counts as connected, whatever onlineUserIds holds.
    row.connected = c.peer() && input.onlineUserIds.contains(c.peer()->id());
    row.liveCall = input.liveCalls.contains(c.id());
    row.notSent = input.notSent.contains(c.id());
    row.guest = c.isGuest();
    // The tests run left to right: an ordinary row in the sidebar skips the lookup, and an unset
    // waitingFor leaves the mark off instead of being called.
    row.waiting = (row.guest || everyRowWaits) && input.waitingFor && input.waitingFor(c.id());
    return row;
}

} // namespace

// Pointer and focus each hold the list, and only a change of the two combined has an effect.
// Pointer in: freeze, false. Focus in as well: nothing, false. Pointer out: focus still holds,
// false. Focus out: thaw, true, and the caller builds again.
bool SidebarListState::hold(std::optional<bool> pointer, std::optional<bool> focus)
{
    const bool before = isHeld();
    if (pointer)
        m_pointer = *pointer;
    if (focus)
        m_focus = *focus;
    const bool now = isHeld();
    if (!before && now) {
        // The frozen keys are the ids recorded by the last build. With the direct cap active that
        // is at most eight ids; FrozenOrder::apply puts unknown ones after them.
        directOrder.freeze(shownDirect);
        channelOrder.freeze(shownChannels);
        return false;
    }
    if (before && !now) {
        // Thawing alone moves nothing on screen; the new order appears with the build that the
        // true answer asks for.
        directOrder.thaw();
        channelOrder.thaw();
        return true;
    }
    return false;
}

SidebarEntries buildSidebarEntries(const ListInput &input, SidebarListState &state, bool fixedRowsInList)
{
    // Gives the reference below something lasting to bind to when no channels are set. Both
    // branches are const lvalues, so the caller's list is used in place and not copied.
    static const QList<Channel> none;
    const QList<Channel> &all = input.channels ? *input.channels : none;
    SidebarEntries out;

    const ConversationQuery query = ConversationQuery::of(input.filterText);
    const ConversationGroups groups = groupConversations(all, query, &state.directOrder, &state.channelOrder);

    // A filter lifts the cap, so a match is never hidden behind the toggle. With 11 direct
    // messages and no filter, 8 are shown until allDirectShown is set.
    const bool capped =
        !query.filtering && !state.allDirectShown && groups.direct.size() > SidebarListState::kDirectCap;
    const QList<const Channel *> shownDirect =
        capped ? groups.direct.mid(0, SidebarListState::kDirectCap) : groups.direct;

    // Recorded for collapsed sections too, so that a freeze knows their order. The direct ids are
    // the capped ones.
    state.shownDirect = idsOf(shownDirect);
    state.shownGuests = idsOf(groups.guests);
    state.shownChannels = idsOf(groups.channels);

    // The sections are joined in the same order as their entries are appended below; a change to
    // one order needs the same change in the other.
    if (!state.directCollapsed)
        out.visibleOrder += state.shownDirect;
    if (!state.guestsCollapsed)
        out.visibleOrder += state.shownGuests;
    if (!state.channelsCollapsed)
        out.visibleOrder += state.shownChannels;

    // Counted over all conversations, so neither the filter nor the cap lowers the badge on the
    // direct header.
    out.unreadDirect = unreadDirectCount(all);
    // Entries are large; growing the list moved every one of them again at each step.
    out.entries.reserve(shownDirect.size() + groups.guests.size() + groups.channels.size() + 12);
    out.note = listNote(all, input.loading, input.loadError, query, groups);

    // Returns a reference into out.entries, which holds only until the next append; set the extra
    // fields before calling add again. The 12 spare places reserved above cover the entries that
    // are not rows, of which one build makes at most ten.
    auto add = [&out](SidebarEntryKind kind, QString key) -> SidebarEntry & {
        SidebarEntry e;
        e.kind = kind;
        e.key = std::move(key);
        out.entries.append(std::move(e));
        return out.entries.last();
    };

    if (fixedRowsInList)
        add(SidebarEntryKind::fixedRows, QStringLiteral("fixed-rows"));
    add(SidebarEntryKind::chatsHeader, QStringLiteral("chats-header"));
    if (state.filterOpen)
        add(SidebarEntryKind::filterField, QStringLiteral("filter"));
    if (input.loading)
        add(SidebarEntryKind::progress, QStringLiteral("progress"));
    // Needs conversations that can still be shown from before. With an empty list the error is
    // left to listNote, which is given loadError as well.
    if (input.loadError && !all.isEmpty())
        add(SidebarEntryKind::refreshFailed, QStringLiteral("refresh-failed"));

    // A note takes the place of all sections; the two never appear together.
    if (out.note != ListNote::none) {
        add(SidebarEntryKind::note, QStringLiteral("note")).note = out.note;
    } else {
        const auto header = [&](ListSection section, const QString &key, bool collapsed) -> SidebarEntry & {
            SidebarEntry &e = add(SidebarEntryKind::sectionHeader, key);
            e.section = section;
            e.collapsed = collapsed;
            return e;
        };
        const auto rows = [&](ListSection section, const QList<const Channel *> &channels) {
            for (const Channel *c : channels) {
                SidebarEntry &e = add(SidebarEntryKind::row, QStringLiteral("row-") + c->id());
                e.section = section;
                e.row = rowOf(*c, input);
            }
        };
        // The header stays when the section is collapsed, so it can be opened again and its unread
        // badge is still seen.
        if (!groups.direct.isEmpty()) {
            header(ListSection::direct, QStringLiteral("section-direct"), state.directCollapsed).badge =
                out.unreadDirect;
            if (!state.directCollapsed) {
                rows(ListSection::direct, shownDirect);
                // Tests the size of the whole group and not of the shown part, so the toggle stays
                // after expanding and can fold the list again. Nine direct messages get a toggle,
                // eight do not.
                if (!query.filtering && groups.direct.size() > SidebarListState::kDirectCap)
                    add(SidebarEntryKind::directToggle, QStringLiteral("direct-toggle")).allShown =
                        state.allDirectShown;
            }
        }
        // Without a filter the guests header appears even with no guest rows when links are
        // offered, because its add button is where the first link is made.
        if (!groups.guests.isEmpty() || (!query.filtering && input.guestLinksOffered)) {
            header(ListSection::guests, QStringLiteral("section-guests"), state.guestsCollapsed).canAdd =
                input.guestLinksOffered;
            if (!state.guestsCollapsed)
                rows(ListSection::guests, groups.guests);
        }
        if (!groups.channels.isEmpty()) {
            header(ListSection::channels, QStringLiteral("section-channels"), state.channelsCollapsed);
            if (!state.channelsCollapsed)
                rows(ListSection::channels, groups.channels);
        }
    }
    // Comes last in every build, also under a note, so an empty list still has a way to the
    // channels.
    add(SidebarEntryKind::browse, QStringLiteral("browse"));
    return out;
}

// Pressing freezes all three orders from the last build, and a second press changes nothing.
// Releasing thaws them together.
bool ChatsListState::press(bool down)
{
    if (down) {
        recentOrder.freeze(shownRecent);
        directOrder.freeze(shownDirect);
        channelOrder.freeze(shownChannels);
        return false;
    }
    // A release without a press before it has nothing to thaw and asks for no build. The recent
    // order need not be tested, since all three are frozen and thawed together.
    if (!directOrder.isFrozen() && !channelOrder.isFrozen())
        return false;
    recentOrder.thaw();
    directOrder.thaw();
    channelOrder.thaw();
    return true;
}

ChatsEntries buildChatsEntries(const ListInput &input, ChatsListState &state)
{
    static const QList<Channel> none;
    const QList<Channel> &all = input.channels ? *input.channels : none;
    ChatsEntries out;

    const ConversationQuery query = ConversationQuery::of(input.filterText);
    const ConversationGroups groups = groupConversations(all, query, &state.directOrder, &state.channelOrder);
    state.shownDirect = idsOf(groups.direct);
    state.shownChannels = idsOf(groups.channels);

    QList<const Channel *> recent;
    // The recent group is left out while filtering and in short lists: with 8 conversations there
    // is none, with 9 it appears.
    if (!query.filtering && all.size() >= ChatsListState::kRecentFrom) {
        for (const Channel &c : all) {
            if (c.lastMessageAt())
                recent.append(&c);
        }
        sortByActivity(recent);
        recent = state.recentOrder.apply(recent, [](const Channel *c) { return c->id(); });
        // The minimum keeps resize from growing a shorter list, which would add null pointers.
        recent.resize(std::min<qsizetype>(recent.size(), ChatsListState::kRecentCap));
    }
    state.shownRecent = idsOf(recent);

    out.note = listNote(all, input.loading, input.loadError, query, groups);
    out.entries.reserve(recent.size() + groups.direct.size() + groups.guests.size() + groups.channels.size() + 12);

    auto add = [&out](ChatsEntryKind kind, QString key) -> ChatsEntry & {
        ChatsEntry e;
        e.kind = kind;
        e.key = std::move(key);
        out.entries.append(std::move(e));
        return out.entries.last();
    };
    // A conversation can stand both under recent and in its own group. The row prefix keeps the
    // two keys apart: "recent-" plus the id in one, "chat-" plus the id in the other.
    const auto group = [&](ListSection section, const QString &key, const QList<const Channel *> &channels,
                           const QString &rowPrefix) {
        add(ChatsEntryKind::groupHeader, key).section = section;
        for (const Channel *c : channels) {
            ChatsEntry &e = add(ChatsEntryKind::row, rowPrefix + c->id());
            e.section = section;
            e.row = rowOf(*c, input, true);
        }
    };

    if (input.loading)
        add(ChatsEntryKind::progress, QStringLiteral("progress"));
    if (input.loadError && !all.isEmpty())
        add(ChatsEntryKind::refreshFailed, QStringLiteral("refresh-failed"));
    if (out.note != ListNote::none) {
        add(ChatsEntryKind::note, QStringLiteral("note")).note = out.note;
    } else {
        const QString chat = QStringLiteral("chat-");
        if (!recent.isEmpty())
            group(ListSection::recent, QStringLiteral("group-recent"), recent, QStringLiteral("recent-"));
        if (!query.filtering)
            add(ChatsEntryKind::savedLink, QStringLiteral("saved"));
        if (!groups.direct.isEmpty())
            group(ListSection::direct, QStringLiteral("group-direct"), groups.direct, chat);
        if (!groups.guests.isEmpty())
            group(ListSection::guests, QStringLiteral("group-guests"), groups.guests, chat);
        if (!groups.channels.isEmpty())
            group(ListSection::channels, QStringLiteral("group-channels"), groups.channels, chat);
    }
    add(ChatsEntryKind::browseLink, QStringLiteral("browse"));
    return out;
}

// Sets three fields and leaves the others as they are. It has to run before the build, since an
// unset waitingFor means no row is marked as waiting.
void fillMarks(ListInput &input, const MarkSources &sources)
{
    const MessageOutbox *outbox = sources.outbox();
    input.notSent = outbox ? notSentConversationIds(outbox->items()) : QSet<QString>();
    input.guestLinksOffered = sources.guestLinksOffered();
    input.waitingFor = sources.waiting();
}

} // namespace ruvo
