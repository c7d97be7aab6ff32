#pragma once
// The sections other features add to a conversation's info pane.

#include "work/ui/conversation_info_pane.h"

namespace ruvo {

ConversationInfoPane::Sections infoPaneSections();

} // namespace ruvo
