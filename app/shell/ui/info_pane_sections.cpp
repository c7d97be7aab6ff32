/*
 * Hands the info pane its three callbacks from other features. The externals one also keeps its
 * section in step with the changing set of connected ids.
 */
#include "shell/ui/info_pane_sections.h"

#include "admin/ui/channel_agents_section.h"
#include "admin/ui/channel_delete_dialog.h"
#include "shared/ui/externals_section.h"

namespace ruvo {

ConversationInfoPane::Sections infoPaneSections()
{
    ConversationInfoPane::Sections sections;
    sections.externals = [](RuvoApi &api, const QString &channelId, bool isPrivate,
                            const ConversationInfoPane::Connected &connected, QWidget *parent) -> QWidget * {
        auto *section = new ChannelExternalsSection(&api, channelId, isPrivate, connected.value(), parent);
        // The section is the connection's context, so the handler goes with it; the guarded
        // pointer is tested before the ids are read again.
        const QPointer<const ConversationInfoPane::Connected> from(&connected);
        QObject::connect(&connected, &ChangeNotifier::changed, section, [section, from] {
            if (from)
                section->setConnectedIds(from->value());
        });
        return section;
    };
    sections.agents = channelAgentsSection;
    sections.deleteChannel = showChannelDeleteDialog;
    return sections;
}

} // namespace ruvo
