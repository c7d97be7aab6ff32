#pragma once

#include "server/api_models.h"

namespace ruvo {

// History order: creation time, then id compared as text code unit by code unit.
// Negative when a comes first, zero when they tie, positive otherwise.
int compareHistoryOrder(const Message &a, const Message &b);

// For std::sort and friends.
inline bool historyLess(const Message &a, const Message &b) { return compareHistoryOrder(a, b) < 0; }

} // namespace ruvo
