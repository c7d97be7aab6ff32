#pragma once
// The other features' screens the shell hands each conversation screen: the channel's workbench
// (opened at a work search hit's tab) and its decision pane, the decision editor, a direct
// conversation's people page under the call banner, the search over the conversation, the Later
// sheet, a guest chat's dialogs and the people outside a shared channel.

#include "conversation/ui/chat_scaffold.h"
#include "platform/services.h"

#include <memory>

namespace ruvo {

class RuvoApi;
class WorkspaceWorkbench;
struct WorkspaceWorkSearchResult;

// openedAt: the decision, task or file the conversation was opened at, if any.
ConversationPanes conversationPanes(RuvoApi *api, const Services &services,
                                    std::shared_ptr<const WorkspaceWorkSearchResult> openedAt = {});

// The workbench a conversation screen shows; none in a direct message.
WorkspaceWorkbench *workbenchOf(const ChatScaffold *screen);

} // namespace ruvo
