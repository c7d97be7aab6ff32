#pragma once
// People from outside in a channel: members make invite links (one per company or team), whoever
// opens one joins the channel as an external person, and members can stop links, remove people
// or end the work with people from outside as a whole. Every change to a channel's people from
// outside is announced to its members with "channel_externals_changed".

#include "workspace/core/state.h"

#include <QHash>
#include <optional>

namespace ruvo::testing {

struct ChannelInviteRec {
    QString id;
    QString channelId;
    QString label;
    QString path; // listed with the invite to the channel's members, so kept as it is
    QString createdBy;
    qint64 createdUs = 0;
    int joins = 0;
    std::optional<qint64> stoppedUs;
};

struct ExternalRec {
    QString channelId;
    QString userId;
    QString company;
    QString inviteId;
    QString inviteLabel;
    qint64 joinedUs = 0;
    std::optional<qint64> removedUs;
};

class PeopleDomain;
class SettingsDomain;
class ConversationsDomain;
struct ChannelRec;

class SharedChannelsDomain : public Domain {
    Q_OBJECT
public:
    explicit SharedChannelsDomain(WorkspaceState &state);

    // Throws ApiError 403 "guest_links_not_allowed" without the member's permission.
    json::Object createInvite(const QString &actorId, const QString &channelId, const QString &label);
    json::Object stopInvite(const QString &actorId, const QString &channelId, const QString &inviteId);
    json::Array invites(const QString &viewerId, const QString &channelId) const;
    json::Array externals(const QString &viewerId, const QString &channelId) const;
    void removeExternal(const QString &actorId, const QString &channelId, const QString &userId);
    // Stops every link of the channel and removes everyone from outside.
    void endExternalWork(const QString &actorId, const QString &channelId);
    // Someone from outside opens an invite link (as a browser would) and joins the channel as a
    // new external person of the invite's company (the invite's label unless one is given); the
    // channel gets their "joined" message. Answers the new user id; throws ApiError for an unknown
    // or stopped link. Also reachable as GET on the link itself (?name=&company=).
    QString join(const QString &path, const QString &displayName = QStringLiteral("Visitor"),
                 const QString &company = {});

    void addRoutes(ApiRouter &router) override;

private:
    const ChannelRec &sharableChannel(const QString &userId, const QString &channelId) const;
    json::Object inviteJson(const ChannelInviteRec &invite) const;
    json::Object externalJson(const ExternalRec &external) const;
    void updateShared(const QString &channelId);
    void announce(const QString &channelId);

    PeopleDomain &m_people;
    SettingsDomain &m_settings;
    ConversationsDomain &m_conversations;
    QHash<QString, ChannelInviteRec> m_invites;
    QStringList m_inviteOrder;
    QList<ExternalRec> m_externals; // in joining order
};

} // namespace ruvo::testing
