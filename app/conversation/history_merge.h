#pragma once
// The change log of a history read and the merge that replays it: a read that fetches pages
// while live changes arrive must not undo those changes when it installs its result.

#include "server/api_models.h"

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace ruvo {

// One live change, as it is replayed on a fetched page (a map from message id to message).
struct HistoryChange {
    enum class Kind { accepted, updated, deleted, reaction };
    Kind kind = Kind::accepted;
    Message message{}; // accepted, updated
    QString id{};      // deleted, reaction
    QString emoji{};
    QString username{};
    bool add = false;

    static HistoryChange accepted(Message m) { return {Kind::accepted, std::move(m)}; }
    static HistoryChange updated(Message m) { return {Kind::updated, std::move(m)}; }
    static HistoryChange deleted(QString id) { return {Kind::deleted, {}, std::move(id)}; }
    static HistoryChange reaction(QString id, QString emoji, QString username, bool add)
    {
        return {Kind::reaction, {}, std::move(id), std::move(emoji), std::move(username), add};
    }
};

// The changes recorded while one read was in flight, in the order they were applied.
struct HistoryLog {
    QList<HistoryChange> changes;
};
using HistoryLogPtr = std::shared_ptr<HistoryLog>;

// The message with one user's reaction added or removed: a new emoji goes to the end, an emptied
// one is dropped, removing a user who is not there changes nothing.
Message withReaction(const Message &m, const QString &emoji, const QString &username, bool add);

// The page with the log replayed on it, keeping this conversation's messages under parentId
// (none: top-level history), in history order. While inboxWindow holds, an accepted top-level
// message that the page does not hold stays out (the window ends before the latest messages).
QList<Message> reconcileHistory(const QList<Message> &page, const QList<HistoryChange> &log, const QString &channelId,
                                const std::optional<QString> &parentId = std::nullopt, bool inboxWindow = false);

} // namespace ruvo
