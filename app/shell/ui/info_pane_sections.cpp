#include "shell/ui/info_pane_sections.h"

#include "admin/ui/channel_agents_section.h"
#include "admin/ui/channel_delete_dialog.h"
#include "shared/ui/externals_section.h"

namespace ruvo {

ConversationInfoPane::Sections infoPaneSections()
{
    ConversationInfoPane::Sections sections;
    sections.externals = [](RuvoApi &api, const QString &channelId, bool isPrivate, const QSet<QString> &connected,
                            QWidget *parent) -> QWidget * {
        return new ChannelExternalsSection(&api, channelId, isPrivate, connected, parent);
    };
    sections.agents = channelAgentsSection;
    sections.deleteChannel = showChannelDeleteDialog;
    return sections;
}

} // namespace ruvo
