#pragma once
// Guest links: a member makes a link into a private chat with one person from outside; the first
// person who opens it becomes the guest of that chat. Each link has its guest user and its chat
// from the start. The link's path is a secret: only its hash is kept, and it leaves the server
// only in the answer to a create or a reset.

#include "workspace/core/state.h"

#include <QByteArray>
#include <QHash>
#include <optional>

namespace ruvo::testing {

struct GuestLinkRec {
    QString id;
    QString hostId;
    QString guestId;
    QString channelId;
    QString label;
    bool anonymous = false;
    QString hostAlias;
    QByteArray pathHash;
    qint64 createdUs = 0;
    std::optional<qint64> claimedUs;
};

// What a create or a reset hands out: the link and, once only, its path.
struct IssuedGuestLink {
    QString linkId;
    QString path;
};

class PeopleDomain;
class SettingsDomain;
class ConversationsDomain;

class GuestLinksDomain : public Domain {
    Q_OBJECT
public:
    explicit GuestLinksDomain(WorkspaceState &state);

    // Throws ApiError 403 "guest_links_not_allowed" without the member's permission.
    IssuedGuestLink create(const QString &hostId, bool anonymous, const QString &label);
    // A new path; the old one stops working. Without a choice the link keeps its setting.
    IssuedGuestLink reset(const QString &hostId, const QString &linkId, std::optional<bool> anonymous = std::nullopt);
    // Ends the guest chat: the conversation is deleted with the link.
    void end(const QString &hostId, const QString &linkId);
    // The guest opens the link (as a browser would): the first opening claims it and the host
    // hears "guest_link_updated". Answers the guest's user id; throws ApiError for an unknown,
    // replaced or ended path.
    QString open(const QString &path);

    const GuestLinkRec *find(const QString &linkId) const;
    json::Array linksOf(const QString &hostId) const; // without paths
    json::Object linkJson(const GuestLinkRec &link) const;

    void addRoutes(ApiRouter &router) override;

private:
    GuestLinkRec &hostLink(const QString &hostId, const QString &linkId);
    void requirePermission(const QString &userId) const;
    QString issuePath(GuestLinkRec &link);
    json::Object issuedJson(const IssuedGuestLink &issued) const;

    PeopleDomain &m_people;
    SettingsDomain &m_settings;
    ConversationsDomain &m_conversations;
    QHash<QString, GuestLinkRec> m_links;
    QStringList m_order;
};

} // namespace ruvo::testing
