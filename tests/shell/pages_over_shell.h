#pragma once
// The workspace's own pages as the shell opens them over itself, by name: "admin", "invites",
// "guide", "activity", and "agent" (an agent's page, made without a parent as the admin page makes
// it, so that the route's layout adopts it).

#include "admin/agent_records.h"
#include "admin/ui/agent_admin.h"
#include "shell/signed_in_window.h"

namespace ruvo::test {

// False for another name: nothing is opened.
inline bool openShellPage(SignedInWindow &w, const QString &which)
{
    if (which == QLatin1String("admin")) {
        w.shell->openWorkspaceAdmin();
    } else if (which == QLatin1String("invites")) {
        w.shell->openInvites();
    } else if (which == QLatin1String("guide")) {
        w.shell->openGuide();
    } else if (which == QLatin1String("activity")) {
        w.shell->openActivity();
    } else if (which == QLatin1String("agent")) {
        Agent agent;
        agent.id = QStringLiteral("agent-1");
        agent.username = QStringLiteral("helper");
        w.nav->push(
            [&w, agent](QWidget *) { return makeAgentDetailPage(*w.api, Clock::system(), nullptr, agent, nullptr); });
    } else {
        return false;
    }
    return true;
}

} // namespace ruvo::test
