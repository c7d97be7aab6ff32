#pragma once
// The needs-you list as the client holds it: server times that keep their raw text, the counts,
// the groups (rows) with their items, one /api/inbox answer, and the view the screens show.
// Every record is a value. The parsers never throw on bad data, except the answer as a whole,
// which is refused with json::ParseError("Not an Inbox answer").

#include "base/json.h"
#include "base/time.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QMap>
#include <QString>
#include <compare>
#include <optional>

namespace ruvo {

// A time as the server wrote it. The raw text goes back to the server unchanged; ordering,
// equality and the hash use the microseconds alone.
class ServerTime {
public:
    // Absent unless value is a non-empty text that parses as an ISO-8601 date and time (a text
    // without a zone reads in the device's local zone).
    static std::optional<ServerTime> parse(const json::Value &value);
    static std::optional<ServerTime> parse(const QString &text);
    // A device time: raw is its UTC ISO-8601 text.
    static ServerTime fromDevice(Timestamp time);
    // fromDevice of the zero time, made once: every group starts with it.
    static const ServerTime &zero();

    const QString &raw() const { return m_raw; }
    qint64 micros() const { return m_micros; }
    Timestamp timestamp() const { return Timestamp::fromUs(m_micros, true); }
    QDateTime utc() const { return timestamp().toUtc(); }

    friend bool operator==(const ServerTime &a, const ServerTime &b) { return a.m_micros == b.m_micros; }
    friend std::strong_ordering operator<=>(const ServerTime &a, const ServerTime &b)
    {
        return a.m_micros <=> b.m_micros;
    }
    friend size_t qHash(const ServerTime &t, size_t seed = 0) { return ::qHash(t.m_micros, seed); }

private:
    ServerTime(QString raw, qint64 micros) : m_raw(std::move(raw)), m_micros(micros) {}
    QString m_raw;
    qint64 m_micros = 0;
};

struct NeedsYouCounts {
    qint64 newCount = 0;
    qint64 waitingCount = 0; // never below newCount
    qint64 laterCount = 0;

    // Absent unless a map whose "new", "waiting" and "later" are integers with new >= 0,
    // later >= 0 and waiting >= new.
    static std::optional<NeedsYouCounts> tryParse(const json::Value &value);
    // "NeedsYouCounts(2 new, 5 waiting, 0 later)"
    QString toString() const;
    friend bool operator==(const NeedsYouCounts &, const NeedsYouCounts &) = default;
};

enum class NeedsYouKind { mention, threadReply, approvalRequest, changesRequested, taskAssigned, missedCall };
// The client's "unseen" is "new" on the wire.
enum class NeedsYouState { unseen, waiting, later, done };
enum class NeedsYouAvailability { unknown, off, on };

QString wireName(NeedsYouKind kind);
QString wireName(NeedsYouState state);
// "Mention", "Thread", "Approval", "Changes requested", "Task", "Missed call".
QString labelOf(NeedsYouKind kind);
// The value with that wire name; anything else (a non-text included) gives none.
std::optional<NeedsYouKind> needsYouKindFromWire(const json::Value &value);
std::optional<NeedsYouKind> needsYouKindFromWire(const QString &text);
std::optional<NeedsYouState> needsYouStateFromWire(const json::Value &value);
std::optional<NeedsYouState> needsYouStateFromWire(const QString &text);

struct NeedsYouPerson {
    QString id;
    QString username;
    QString displayName;

    static std::optional<NeedsYouPerson> fromJson(const json::Value &value);
    friend bool operator==(const NeedsYouPerson &, const NeedsYouPerson &) = default;
};

struct NeedsYouItem {
    QString id;
    std::optional<NeedsYouKind> kind;
    QString refId; // "" when none

    static std::optional<NeedsYouItem> fromJson(const json::Value &value);
    friend bool operator==(const NeedsYouItem &, const NeedsYouItem &) = default;
};

// Distinct sources among a group's items (a reply that also mentions counts as a mention).
struct NeedsYouSources {
    qint64 calls = 0;
    qint64 mentions = 0;
    qint64 replies = 0;
    friend bool operator==(const NeedsYouSources &, const NeedsYouSources &) = default;
};

// One row of the inbox.
struct NeedsYouGroup {
    QString id;
    QList<NeedsYouItem> items;
    QString groupKey;
    std::optional<NeedsYouKind> kind;
    qint64 count = 1;
    QString channelId;
    QString channelName;
    bool isDm = false;
    QString parentId;
    QString refId;
    QString anchorMessageId;
    std::optional<NeedsYouPerson> actor;
    QString preview;
    ServerTime waitingSince = ServerTime::zero();
    ServerTime lastAt = ServerTime::zero();
    std::optional<ServerTime> seenAt;
    std::optional<ServerTime> laterUntil;
    std::optional<ServerTime> doneAt;
    bool wakeOnReply = false;
    QString doneReason;
    QString doneBy; // a user id
    NeedsYouState state = NeedsYouState::unseen;

    static std::optional<NeedsYouGroup> fromJson(const json::Value &value);
    // The channel id, "|" and the group key: how every local structure names a row.
    static QString rowKeyOf(const QString &channelId, const QString &groupKey);
    QString rowKey() const { return rowKeyOf(channelId, groupKey); }
    // Done, with a done time and a reason the server can take back.
    bool canUndo() const;
    // "Needs you", "Mention", "2 mentions, 1 reply", "2 missed calls", ...
    QString kindLabel() const;
    // The actor's display name, else their username; empty without an actor.
    QString actorName() const;
    // "#" and the channel's name; empty for a direct message or a channel without a name.
    QString channelText() const;
    NeedsYouSources sources() const;

    friend bool operator==(const NeedsYouGroup &, const NeedsYouGroup &) = default;
};

// Done reasons the server can take back with "undone".
bool isUndoableDoneReason(const QString &reason);

// One /api/inbox answer.
struct NeedsYouSnapshot {
    std::optional<ServerTime> now;
    NeedsYouCounts counts;
    std::optional<ServerTime> lastHereAt;
    QList<NeedsYouGroup> open; // not done, in the server's order
    bool openTruncated = false;
    QList<NeedsYouGroup> done;
    Timestamp receivedAt; // the device clock when the answer was read

    // Throws json::ParseError("Not an Inbox answer") when the answer breaks its rules.
    static NeedsYouSnapshot fromJson(const json::Object &answer, Timestamp receivedAt);

    // The server's clock minus the device's, in microseconds; 0 without a usable "now".
    qint64 skew() const;
    // A device time on the server's clock (UTC).
    Timestamp serverTime(Timestamp device) const;
    NeedsYouSnapshot copyWith(std::optional<NeedsYouCounts> counts, std::optional<QList<NeedsYouGroup>> open = {},
                              std::optional<QList<NeedsYouGroup>> done = {}) const;
};

// Reads an inbox answer some groups at a time, so a long one can be spread over turns of the event
// loop; the answer must outlive the reader.
class NeedsYouSnapshotReader {
public:
    // Throws as NeedsYouSnapshot::fromJson does when the answer's frame breaks its rules.
    NeedsYouSnapshotReader(const json::Object &answer, Timestamp receivedAt);
    // Reads up to `groups` more groups (open, then done); true once every group is read.
    bool read(qsizetype groups);
    NeedsYouSnapshot take() { return std::move(m_snapshot); }

private:
    const json::Array *m_open = nullptr;
    const json::Array *m_done = nullptr;
    qsizetype m_next = 0; // over open, then done
    NeedsYouSnapshot m_snapshot;
};

// A row someone just finished, kept on screen for a moment.
struct NeedsYouGhost {
    NeedsYouGroup group; // as it was shown
    QString doneReason;
    QString doneBy;
    bool byMe = false;
    std::optional<ServerTime> doneAt;
    std::optional<QString> undoId; // only when the finish can be undone
};

// What the screens show.
struct NeedsYouView {
    QList<NeedsYouGroup> open;
    QList<NeedsYouGroup> older;
    QList<NeedsYouGroup> later;
    QList<NeedsYouGroup> done;
    QMap<QString, NeedsYouGhost> ghosts; // by row key
};

} // namespace ruvo
