/*
 * A tag chip with the fixed word "Guest" for guest chats.
 */
#include "guests/ui/guest_tag.h"

namespace ruvo {

GuestTag::GuestTag(QWidget *parent) : TagChip(QStringLiteral("Guest"), parent)
{
    setObjectName(QStringLiteral("guest-tag"));
}

} // namespace ruvo
