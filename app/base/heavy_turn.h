#pragma once
// A turn of the event loop holds at most one piece of heavy work, wherever it comes from: a socket
// frame that weighs a whole turn (a body of most of a megabyte, parsed whole) or the first layout
// of a very long message body. Each fits a turn alone; a burst of them (the same frame on two
// sockets, one body's layout and the next one's parse, the rows a jump brings into view) would
// hold the window for all of them at once. The turn after one that did heavy work does none.

#include <QObject>
#include <functional>

namespace ruvo::heavyTurn {

// For work that cannot wait (it does less now instead): takes this turn's piece, false when
// something took it already in this turn or the one before.
bool take();

// For work that waits in line: the same, and also false while others wait in line before it.
bool takeInLine();
// Puts fn in line: it runs in a later turn whose piece is still free, for it to take the piece
// (through takeInLine). Waiters take turns in the order they came; one that waits again from
// inside fn goes behind those already waiting. Nothing runs once context is gone.
void wait(QObject *context, std::function<void()> fn);

} // namespace ruvo::heavyTurn
