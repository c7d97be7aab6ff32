/*
 * Builds the workspace out of its domains and forwards the common set-up calls to the domain that
 * does the work. The constructor makes one router and one state and installs the domains on both,
 * one after another. From then on a call here looks a domain up by type in the state and passes
 * the arguments on, so this class keeps no records of its own. Account events are the exception:
 * they go straight to the state.
 */
#include "workspace/workspace.h"

namespace ruvo::testing {

// The routes are added while this function still holds the domain, because the pointer is empty
// after the move into the state. The template is defined in this source file, so only code here
// can install a domain.
template <class T>
void Workspace::install()
{
    auto domain = std::make_unique<T>(*m_state);
    domain->addRoutes(*m_router);
    m_state->add(std::move(domain));
}

Workspace::Workspace(Clock &clock, QObject *parent)
    : QObject(parent), m_router(std::make_unique<ApiRouter>()), m_state(std::make_unique<WorkspaceState>(clock))
{
    // Each domain finds the ones it uses among those installed before it.
    install<SettingsDomain>();
    install<PeopleDomain>();
    install<PresenceDomain>();
    install<InvitesDomain>();
    install<AccountsDomain>();
    install<ConversationsDomain>();
    install<SavedDomain>();
    install<SearchDomain>();
    install<CallsDomain>();
    install<MeetingsDomain>();
    install<InboxDomain>();
    install<WorkItemsDomain>();
    install<WorkDomain>();
    install<NotificationsDomain>();
    install<GuestLinksDomain>();
    install<SharedChannelsDomain>();
    install<AccountEventsDomain>();
    install<AdminMembersDomain>();
    install<AttachmentsDomain>();
    install<AgentsDomain>();
}

// Members go in reverse order of declaration: the state, and the domains handed to it, before the
// router on which those domains registered their routes.
Workspace::~Workspace() = default;

void Workspace::setRegistrationMode(const QString &mode) { get<SettingsDomain>().setRegistrationMode(mode); }

void Workspace::setPasswordMinLength(int length) { get<SettingsDomain>().setPasswordMinLength(length); }

// Accounts are created through AccountsDomain, while looking up and editing the person goes
// through PeopleDomain.
QString Workspace::addUser(const UserSpec &spec) { return get<AccountsDomain>().addUser(spec); }

QString Workspace::userIdOf(const QString &username) const { return get<PeopleDomain>().userIdOf(username); }

json::Object Workspace::user(const QString &userId) const { return get<PeopleDomain>().user(userId); }

void Workspace::updateProfile(const QString &userId, const QString &displayName)
{
    get<PeopleDomain>().updateProfile(userId, displayName);
}

void Workspace::setAvatar(const QString &userId, const QByteArray &bytes, const QByteArray &contentType)
{
    get<PeopleDomain>().setAvatar(userId, bytes, contentType);
}

// The demand to enrol is set on the person; enabling MFA and reading its codes are matters for
// AccountsDomain.
void Workspace::setMfaEnrollmentRequired(const QString &userId, bool required)
{
    get<PeopleDomain>().setMfaEnrollmentRequired(userId, required);
}

QString Workspace::enableMfa(const QString &userId) { return get<AccountsDomain>().enableMfa(userId); }

bool Workspace::mfaEnabled(const QString &userId) const { return get<AccountsDomain>().mfaEnabled(userId); }

QString Workspace::totpCode(const QString &userId, int stepOffset) const
{
    return get<AccountsDomain>().totpCode(userId, stepOffset);
}

QString Workspace::pendingTotpCode(const QString &userId, int stepOffset) const
{
    return get<AccountsDomain>().pendingTotpCode(userId, stepOffset);
}

QStringList Workspace::recoveryCodes(const QString &userId) const
{
    return get<AccountsDomain>().recoveryCodes(userId);
}

QString Workspace::createSession(const QString &userId, const QString &deviceName)
{
    return get<AccountsDomain>().createSession(userId, deviceName);
}

std::optional<SessionView> Workspace::sessionForToken(const QString &token)
{
    return get<AccountsDomain>().sessionForToken(token);
}

// With the header's defaults an invite has one use, no expiry and no creator.
QString Workspace::addInvite(const QString &code, int maxUses, std::optional<qint64> expiresUs,
                             const QString &createdBy)
{
    return get<InvitesDomain>().addInvite(code, maxUses, expiresUs, createdBy);
}

QString Workspace::addChannel(const QString &name, const QStringList &memberIds, bool isPrivate, const QString &ownerId)
{
    return get<ConversationsDomain>().addChannel(name, memberIds, isPrivate, ownerId);
}

QString Workspace::postMessage(const QString &channelId, const QString &userId, const QString &body,
                               const PostOptions &options)
{
    return get<ConversationsDomain>().postMessage(channelId, userId, body, options);
}

json::Object Workspace::message(const QString &messageId) const
{
    return get<ConversationsDomain>().message(messageId);
}

// Changes no record: the frame goes out as given, so a test can send an event that the stored
// state does not reflect.
void Workspace::emitAccountEvent(const QString &userId, const json::Object &frame)
{
    m_state->toAccount(userId, frame);
}

} // namespace ruvo::testing
