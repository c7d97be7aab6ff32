#pragma once
// For tests that make a conversation screen themselves: the other features' screens the shell
// hands it (the workbench, the people page, the dialogs and sheets), as the shell builds them.

#include "conversation/ui/chat_scaffold.h"
#include "shell/ui/shell_conversation_panes.h"

namespace ruvo::test {

inline ConversationPanes shellPanes(const ChatScaffold::Args &args)
{
    return conversationPanes(args.api, args.services);
}

} // namespace ruvo::test
