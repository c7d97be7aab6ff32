#pragma once
// The member's moves on a needs-you row (seen, later, done, and undo of a done): what the store
// keeps of them locally, the toast that reports a refusal or offers Undo, and the refusal texts.
// The moves themselves are NeedsYouStore's (needs_you_moves.cpp).

#include "base/clock.h"

#include <QString>
#include <exception>
#include <optional>

namespace ruvo {

// What Undo addresses: the group id, the raw done time as the server wrote it, and the row.
struct NeedsYouUndo {
    QString id;
    QString batch;
    QString rowKey;
    friend bool operator==(const NeedsYouUndo &, const NeedsYouUndo &) = default;
};

struct NeedsYouToast {
    QString text;
    std::optional<NeedsYouUndo> undo;
    friend bool operator==(const NeedsYouToast &, const NeedsYouToast &) = default;
};

enum class NeedsYouMoveAction { later, done, undo };

// The toast text of a refused move: told by the ApiException's status, else "Could not ...".
QString needsYouFailureText(NeedsYouMoveAction action, const std::exception_ptr &failure);

namespace detail {

enum class NeedsYouMoveKind { seen, done, later };

// One local move, at most one per row.
struct NeedsYouMove {
    NeedsYouMoveKind kind = NeedsYouMoveKind::seen;
    qint64 lastAtMicros = 0;         // the row's last activity when the move was made
    qint64 version = 0;              // the snapshot version when the move was made
    Timestamp until;                 // later moves: the chosen end
    std::optional<qint64> settledAt; // accepted but not merged: a fetch numbered above it ends the move
    quint64 serial = 0;              // tells this move from a later one on the same row
};

} // namespace detail

} // namespace ruvo
