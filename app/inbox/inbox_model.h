#pragma once
// The device's half of the inbox: rows derived in one pass from what the shell already holds
// (failed outbox messages, live calls, unread direct conversations and channels). Immutable; the
// tray derives a new one on every change and every minute.

#include "base/time.h"
#include "compose/outbox.h"
#include "inbox/inbox_targets.h"
#include "server/api_models.h"
#include "workspace/workspace_snapshot.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QMap>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <variant>

namespace ruvo {

struct InboxNotSentRow {
    QString channelId;
    QString label;
    int count = 0;   // failed messages
    Timestamp since; // the oldest failed message's creation
    bool canRetry = false;

    QString key() const { return QStringLiteral("not-sent:") + channelId; }
    // "Not sent · #general · 2 messages"
    QString text() const;
};

struct InboxLiveCallRow {
    QString channelId;
    QString id;
    QString label;
    bool video = false;
    bool ringing = false;
    bool joined = false;
    std::optional<qint64> elapsedMs;

    QString key() const { return QStringLiteral("call:") + id; }
    // "ringing", the elapsed label, or "" without a start time.
    QString timing() const;
    // "Video call · #general · 1 h 05 min"
    QString text() const;
};

// A not-sent or a live-call row.
class InboxStatusRow {
public:
    InboxStatusRow(InboxNotSentRow row) : m_row(std::move(row)) {}
    InboxStatusRow(InboxLiveCallRow row) : m_row(std::move(row)) {}

    const InboxNotSentRow *asNotSent() const { return std::get_if<InboxNotSentRow>(&m_row); }
    const InboxLiveCallRow *asLiveCall() const { return std::get_if<InboxLiveCallRow>(&m_row); }
    QString channelId() const;
    QString key() const;
    QString text() const;
    QString semanticsLabel() const { return text(); }
    InboxTarget target() const { return InboxTarget::conversation(channelId()); }

private:
    std::variant<InboxNotSentRow, InboxLiveCallRow> m_row;
};

struct InboxDirectRow {
    QString channelId;
    QString username; // for the avatar
    QString name;
    int count = 0;
    QString preview;
    bool previewIsCount = false;
    QString timeLabel;
    bool online = false;
    std::optional<Timestamp> lastAt;

    QString key() const { return QStringLiteral("dm:") + channelId; }
    // "1 new message", "3 new messages"
    QString countLabel() const;
    QString semanticsLabel() const;
    InboxTarget target() const { return InboxTarget::conversation(channelId); }
};

struct InboxCatchUpRow {
    QString channelId;
    QString name; // without "#"
    int count = 0;
    QString timeLabel;
    std::optional<QString> preview;

    QString key() const { return QStringLiteral("channel:") + channelId; }
    QString title() const { return QLatin1Char('#') + name; }
    QString countLabel() const { return QString::number(count) + QStringLiteral(" new"); }
    QString semanticsLabel() const;
    InboxTarget target() const { return InboxTarget::conversation(channelId); }
};

// Row keys per group, in screen order.
using InboxOrder = QMap<InboxGroup, QStringList>;

// Everything the derivation reads; nothing else may change its answer.
struct InboxInputs {
    CallStates callStates;
    QList<Channel> channels;
    bool connected = false;
    std::optional<Timestamp> lastRefreshedAt;
    std::optional<User> me;
    QDateTime now; // local
    QSet<QString> online;
    bool outboxNeedsSignIn = false;
    QList<PendingMessage> pending; // outbox order, head first
    UsersById usersById;
};

class InboxModel {
public:
    InboxModel() = default;

    static InboxModel derive(const InboxInputs &inputs);
    static InboxModel fromSnapshot(const WorkspaceSnapshot &snapshot, const QDateTime &now);

    // The same rows, those already in order first by their place there, new ones at the end of
    // their group. Nothing is derived again.
    InboxModel keepingOrder(const InboxOrder &order) const;
    InboxOrder order() const;

    const QDateTime &now() const { return m_now; }
    bool refreshed() const { return m_lastRefreshedAt.has_value(); }
    bool offline() const { return m_offline; }
    const std::optional<Timestamp> &lastRefreshedAt() const { return m_lastRefreshedAt; }
    const QList<InboxStatusRow> &statusRows() const { return m_statusRows; }
    const QList<InboxDirectRow> &directRows() const { return m_directRows; }
    const QList<InboxCatchUpRow> &catchUpRows() const { return m_catchUpRows; }

    // "Now 09:41"
    QString nowLabel() const;
    bool isEmpty() const { return m_statusRows.isEmpty() && m_directRows.isEmpty() && m_catchUpRows.isEmpty(); }
    bool showCaughtUp() const { return refreshed() && isEmpty(); }
    // None while online; "No connection" or "No connection · updated 09:41".
    std::optional<QString> connectionNote() const;

private:
    QDateTime m_now;
    bool m_offline = false;
    std::optional<Timestamp> m_lastRefreshedAt;
    QList<InboxStatusRow> m_statusRows;
    QList<InboxDirectRow> m_directRows;
    QList<InboxCatchUpRow> m_catchUpRows;
};

// The inbox's own name order: folded, digit runs compared as numbers, the unfolded text last.
int naturalCompare(const QString &a, const QString &b);
// Lower case with the accented Latin letters of the inbox's table replaced by their base letter.
QString foldForOrder(const QString &s);
// "just started", "12 min", "1 h", "1 h 05 min".
QString callElapsedLabel(qint64 elapsedMs);

// Puts the channel's failed messages back in the queue one after another; stops at the first
// refusal, whose text (the outbox's) is the error. Answers how many were collected; 0 while the
// outbox needs sign-in.
QCoro::Task<int> retryNotSent(MessageOutbox *outbox, QString channelId);

} // namespace ruvo
