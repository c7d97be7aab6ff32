#pragma once
// The one way a needs-you group becomes the item target the shell opens.

#include "inbox/inbox_targets.h"
#include "inbox/needs_you_records.h"

namespace ruvo {

InboxItemTarget needsYouItemTarget(const NeedsYouGroup &group, InboxItemIntent intent = InboxItemIntent::open);
InboxTarget needsYouTarget(const NeedsYouGroup &group, InboxItemIntent intent = InboxItemIntent::open);

} // namespace ruvo
