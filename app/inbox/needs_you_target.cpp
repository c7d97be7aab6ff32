/*
 * Copies the group's channel, row key, reference, anchor message and parent into a target with the
 * given intent; a group without a kind gets an empty kind name.
 */
#include "inbox/needs_you_target.h"

namespace ruvo {

InboxItemTarget needsYouItemTarget(const NeedsYouGroup &group, InboxItemIntent intent)
{
    return InboxItemTarget{group.channelId, group.rowKey(),        group.kind ? wireName(*group.kind) : QString(),
                           group.refId,     group.anchorMessageId, group.parentId,
                           intent};
}

InboxTarget needsYouTarget(const NeedsYouGroup &group, InboxItemIntent intent)
{
    return InboxTarget::item(needsYouItemTarget(group, intent));
}

} // namespace ruvo
