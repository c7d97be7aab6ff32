#pragma once
// The inbox row a conversation was opened from, kept in view while it is open: its place in the
// queue, the word it left with, and the rows before and after it. SlotFollower holds what the
// screen remembers of the row across store changes and computes the slot from the store's view.

#include "inbox/needs_you_records.h"
#include "inbox/needs_you_store.h"

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace ruvo {

struct ConversationSlot {
    NeedsYouGroup group;
    std::optional<QString> place;    // "3 of 5", a back label, a done reason, or none
    std::optional<QString> exitWord; // set once the row left while shown
    bool inQueue = false;
    std::optional<NeedsYouGroup> previous;
    std::optional<NeedsYouGroup> next;

    bool canAct() const { return group.state != NeedsYouState::done && !exitWord; }
    // The kind label, then the exit word or else the place, joined by " · ".
    QString phoneLine() const;
};

// "Moved to Done" → "Done"; "Answered · moved to Done" → "Answered"; anything else whole.
QString slotExitWord(const NeedsYouGhost &ghost);

// "waiting 5 min", "waiting 2 h", "waiting 1 day", "waiting 3 days"; none under a minute.
// Days count local calendar dates between since and now.
std::optional<QString> slotWaitingLabel(Timestamp since, Timestamp now);

class SlotFollower {
public:
    // Whether the shell can open a conversation (none: every one can).
    using CanOpen = std::function<bool(const QString &channelId)>;

    // Binds to the store and row key; a change of either forgets what was remembered.
    // Answers whether it changed.
    bool follow(std::shared_ptr<NeedsYouStore> store, std::optional<QString> rowKey);
    const std::shared_ptr<NeedsYouStore> &store() const { return m_store; }
    const std::optional<QString> &rowKey() const { return m_rowKey; }

    void setCanOpen(CanOpen canOpen) { m_canOpen = std::move(canOpen); }

    // Computes the slot and updates what is remembered.
    std::optional<ConversationSlot> compute();

    // The row to go on with after finishing the row (taken before the store changes), or none
    // when nothing can be finished. Marks the row finished.
    struct Finish {
        NeedsYouGroup row;
        std::optional<NeedsYouGroup> goOn;
    };
    std::optional<Finish> finish();

    bool finished() const { return m_finished; }

private:
    bool canOpen(const NeedsYouGroup &row) const;
    void forget();

    struct Place {
        int index = 0;
        QStringList keys;
        int count = 0;
    };

    std::shared_ptr<NeedsYouStore> m_store;
    std::optional<QString> m_rowKey;
    CanOpen m_canOpen;
    std::optional<NeedsYouGroup> m_group;
    std::optional<QString> m_exit;
    std::optional<Place> m_place;
    bool m_finished = false;
};

} // namespace ruvo
