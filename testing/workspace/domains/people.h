#pragma once
// The people of the workspace: who they are, their profile and photo, role and kind, and the
// public side of their sign-in state. Passwords and sessions belong to the accounts domain.

#include "workspace/core/state.h"

#include <QHash>
#include <optional>

namespace ruvo::testing {

struct UserSpec {
    QString username;
    QString password;
    QString displayName;
    QString role = QStringLiteral("member"); // "member" or "admin"
    QString kind = QStringLiteral("human");  // "human", "guest" or "agent"
    bool external = false;
    QString company;
};

struct UserRec {
    QString id;
    QString username;
    QString displayName;
    QString role;
    QString kind;
    bool external = false;
    QString company;
    bool removed = false;
    bool suspended = false;
    QString avatarRevision;
    QByteArray avatarBytes;
    QByteArray avatarType;
    bool mfaEnrollmentRequired = false;
    bool mfaEnabled = false;
    bool guestLinks = false; // may make guest and invite links (members only; an admin grants it)
};

class SettingsDomain;

class PeopleDomain : public Domain {
    Q_OBJECT
public:
    explicit PeopleDomain(WorkspaceState &state);

    // Adds a person without a password (AccountsDomain::addUser is the way with one); throws
    // ApiError on a bad or taken username. Answers the user id.
    QString add(const UserSpec &spec);
    // Throws the answer a new username gets when it is malformed (400) or taken (409).
    void checkNewUsername(const QString &username) const;
    QString userIdOf(const QString &username) const; // empty when unknown
    bool hasUser(const QString &userId) const;
    QStringList userIds() const { return m_order; }
    // The record; throws ApiError(404) when unknown.
    const UserRec &rec(const QString &userId) const;
    const UserRec *find(const QString &userId) const;
    json::Object user(const QString &userId) const; // the wire form
    json::Object userJson(const UserRec &u) const;
    // Throws ApiError(403) unless the user is a workspace admin.
    void requireAdmin(const QString &userId) const;
    // The user may do nothing but enrol an authenticator until they have one.
    bool enrolmentPending(const QString &userId) const;

    void setRole(const QString &userId, const QString &role);
    void setSuspended(const QString &userId, bool suspended);
    void setMfaEnrollmentRequired(const QString &userId, bool required);
    // Turning it on also settles a required enrolment.
    void setMfaEnabled(const QString &userId, bool enabled);
    void updateProfile(const QString &userId, const QString &displayName);
    // Grants or takes the guest-link permission and tells the member's sockets.
    void setGuestLinks(const QString &userId, bool allowed);
    // Members only: guests, agents and people from outside never have it.
    bool mayMakeGuestLinks(const QString &userId) const;
    void setAvatar(const QString &userId, const QByteArray &bytes, const QByteArray &contentType);
    void removeAvatar(const QString &userId);
    // Bytes and content type of the photo of that revision; nullopt when it is not the current one.
    std::optional<QPair<QByteArray, QByteArray>> avatar(const QString &userId, const QString &revision) const;

    void addRoutes(ApiRouter &router) override;

signals:
    void suspended(const QString &userId);

private:
    UserRec &edit(const QString &userId);
    void profileChanged(const UserRec &u);

    SettingsDomain &m_settings;
    QHash<QString, UserRec> m_users;
    QStringList m_order;
};

} // namespace ruvo::testing
