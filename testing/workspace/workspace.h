#pragma once
// The in-memory state of one test workspace, split by domain: each domain keeps its records,
// its operations and its HTTP routes, and they share one WorkspaceState and one ApiRouter.
// Every change goes through a domain, whether it came over HTTP or from a test, so the realtime
// frames always follow the state.
//
//   Workspace ws(clock);
//   const QString alice = ws.addUser({.username = "alice", .password = "correct horse battery"});
//   ws.get<CallsDomain>().setCallsEnabled(false);

#include "workspace/core/api_router.h"
#include "workspace/core/state.h"
#include "workspace/domains/account_events.h"
#include "workspace/domains/admin_members.h"
#include "workspace/domains/agents.h"
#include "workspace/domains/attachments.h"
#include "workspace/domains/accounts.h"
#include "workspace/domains/calls.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/guest_links.h"
#include "workspace/domains/inbox.h"
#include "workspace/domains/invites.h"
#include "workspace/domains/meetings.h"
#include "workspace/domains/notifications.h"
#include "workspace/domains/people.h"
#include "workspace/domains/presence.h"
#include "workspace/domains/saved.h"
#include "workspace/domains/search.h"
#include "workspace/domains/settings.h"
#include "workspace/domains/shared_channels.h"
#include "workspace/domains/work.h"
#include "workspace/domains/work_items.h"

#include <memory>

namespace ruvo::testing {

class Workspace : public QObject {
    Q_OBJECT
public:
    explicit Workspace(Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~Workspace() override;

    WorkspaceState &state() const { return *m_state; }
    ApiRouter &router() const { return *m_router; }
    // A domain by type: ws.get<ConversationsDomain>().openDm(a, b).
    template <class T>
    T &get() const
    {
        return m_state->get<T>();
    }

    Clock &clock() const { return m_state->clock(); }
    qint64 nowUs() const { return m_state->now(); }

    // ---- shortcuts for the set-up most tests do; everything else is on the domains ----
    void setRegistrationMode(const QString &mode);
    void setPasswordMinLength(int length);
    QString addUser(const UserSpec &spec); // with the password, if any
    QString userIdOf(const QString &username) const;
    json::Object user(const QString &userId) const;
    void updateProfile(const QString &userId, const QString &displayName);
    void setAvatar(const QString &userId, const QByteArray &bytes, const QByteArray &contentType);
    void setMfaEnrollmentRequired(const QString &userId, bool required);
    QString enableMfa(const QString &userId);
    bool mfaEnabled(const QString &userId) const;
    QString totpCode(const QString &userId, int stepOffset = 0) const;
    QString pendingTotpCode(const QString &userId, int stepOffset = 0) const;
    QStringList recoveryCodes(const QString &userId) const;
    QString createSession(const QString &userId, const QString &deviceName = QStringLiteral("Test device"));
    std::optional<SessionView> sessionForToken(const QString &token);
    QString addInvite(const QString &code, int maxUses = 1, std::optional<qint64> expiresUs = {},
                      const QString &createdBy = {});
    QString addChannel(const QString &name, const QStringList &memberIds, bool isPrivate = false,
                       const QString &ownerId = {});
    QString postMessage(const QString &channelId, const QString &userId, const QString &body,
                        const PostOptions &options = {});
    json::Object message(const QString &messageId) const;
    // A frame for every account socket of that user, as the server would send it.
    void emitAccountEvent(const QString &userId, const json::Object &frame);

private:
    template <class T>
    void install();

    std::unique_ptr<ApiRouter> m_router;
    std::unique_ptr<WorkspaceState> m_state;
};

} // namespace ruvo::testing
