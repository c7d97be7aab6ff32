#pragma once
// The inbox's short words: what a row is about, why it was finished, when a Later row comes back,
// when a task is due, how many rows wait. Pure functions of their inputs; days are the device's
// local calendar days, so daylight-saving changes never shift a "tomorrow".

#include "inbox/needs_you_records.h"
#include "kit/theme/icons.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace ruvo {

// "Answered", "Called back", "Approved", ..., "Done" for any other reason.
QString needsYouDoneReason(const NeedsYouGroup &group);
// The line of a row someone just finished; name is the finisher's display name.
QString needsYouGhostLabel(const NeedsYouGhost &ghost, const std::optional<QString> &name = std::nullopt);

// Time words for an instant and the present (the server's present where the caller has it).
QString needsYouBackLabel(Timestamp until, Timestamp now);
QString needsYouDueLabel(Timestamp due, Timestamp now);
QString needsYouLastHere(Timestamp lastHere, Timestamp now);
QString needsYouRowTime(Timestamp time, Timestamp now);

// "2 new · 5 waiting", "5 waiting", or none when nothing waits.
std::optional<QString> needsYouCountsLabel(const NeedsYouCounts &counts);
// The parts that are not empty, joined with separator.
QString joinPresent(const QStringList &parts, const QString &separator);
RuvoGlyph needsYouGlyph(std::optional<NeedsYouKind> kind);

} // namespace ruvo
