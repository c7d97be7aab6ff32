/*
 * Holds the workspace's users in a hash by id, beside a list of ids in the order they were added.
 * add() fills both together and no code here takes entries out, so walking m_order and looking up
 * each id finds a record. Lookups that must succeed go through rec() or edit(), which throw for an
 * unknown id, while find() leaves the decision to its caller. Name and photo changes end in
 * profileChanged(), which sends the new wire form to everyone. The workspace-wide authenticator
 * rule is read from the settings domain at each question, so changing it takes effect at once.
 */
#include "workspace/domains/people.h"

#include "base/url_encoding.h"
#include "workspace/core/api_router.h"
#include "workspace/core/wire.h"
#include "workspace/domains/settings.h"

#include <QRegularExpression>

namespace ruvo::testing {

namespace {

constexpr qsizetype kMaxPhotoBytes = 5 * 1024 * 1024;

bool validUsername(const QString &username)
{
    // One leading letter or digit plus 2 to 31 further characters gives the 3 to 32 of the error
    // message; "a.b" passes, ".ab" does not.
    static const QRegularExpression re(QStringLiteral("^[a-zA-Z0-9][a-zA-Z0-9_.-]{2,31}$"));
    return re.match(username).hasMatch();
}

// The declared type picks which signature the bytes must start with, so a PNG sent as image/jpeg
// is refused, as is any type besides these two. Only the leading bytes are compared; the picture
// is not decoded.
bool looksLikeImage(const QByteArray &bytes, const QByteArray &type)
{
    if (type == "image/png")
        return bytes.startsWith("\x89PNG\r\n\x1a\n");
    if (type == "image/jpeg")
        return bytes.startsWith("\xff\xd8\xff");
    return false;
}

} // namespace

PeopleDomain::PeopleDomain(WorkspaceState &state) : Domain(state), m_settings(state.get<SettingsDomain>()) {}

void PeopleDomain::checkNewUsername(const QString &username) const
{
    if (!validUsername(username))
        throw ApiError(400, QStringLiteral("Use 3–32 letters, numbers, dots, dashes or underscores."));
    if (!userIdOf(username).isEmpty())
        throw ApiError(409, QStringLiteral("That username is taken."));
}

QString PeopleDomain::add(const UserSpec &spec)
{
    const QString username = spec.username.trimmed();
    checkNewUsername(username);
    UserRec u;
    u.id = m_state.newId(QStringLiteral("u"));
    u.username = username;
    // A blank name falls back to the username, and a long one is cut to 80 characters here,
    // whereas updateProfile() refuses it.
    u.displayName = spec.displayName.trimmed().isEmpty() ? username : spec.displayName.trimmed().left(80);
    u.role = spec.role;
    u.kind = spec.kind;
    u.external = spec.external;
    u.company = spec.company;
    m_users.insert(u.id, u);
    m_order << u.id;
    return u.id;
}

QString PeopleDomain::userIdOf(const QString &username) const
{
    // Case is ignored, so "Ana" is taken once "ana" exists. The cost is a scan over all users.
    for (const QString &id : m_order) {
        if (m_users[id].username.compare(username, Qt::CaseInsensitive) == 0)
            return id;
    }
    return {};
}

bool PeopleDomain::hasUser(const QString &userId) const { return m_users.contains(userId); }

// The reference points into m_users, and adding a user may move the records, so don't keep it
// across a call to add().
const UserRec &PeopleDomain::rec(const QString &userId) const
{
    auto it = m_users.constFind(userId);
    if (it == m_users.constEnd())
        throw ApiError(404, QStringLiteral("User not found."));
    return *it;
}

UserRec &PeopleDomain::edit(const QString &userId)
{
    auto it = m_users.find(userId);
    if (it == m_users.end())
        throw ApiError(404, QStringLiteral("User not found."));
    return *it;
}

const UserRec *PeopleDomain::find(const QString &userId) const
{
    auto it = m_users.constFind(userId);
    return it == m_users.constEnd() ? nullptr : &*it;
}

json::Object PeopleDomain::user(const QString &userId) const { return userJson(rec(userId)); }

// Takes a record, but enrolmentPending() looks the id up again, so the record must already be in
// m_users or this throws 404. The photo is represented by its revision alone; the bytes are
// fetched through the avatar route.
json::Object PeopleDomain::userJson(const UserRec &u) const
{
    json::Object o;
    o["id"] = json::value(u.id);
    o["username"] = json::value(u.username);
    o["display_name"] = json::value(u.displayName);
    o["role"] = json::value(u.role);
    o["avatar_revision"] = json::value(u.avatarRevision);
    o["mfa_enrollment_required"] = enrolmentPending(u.id);
    o["kind"] = json::value(u.kind);
    o["external"] = u.external;
    o["company"] = json::value(u.company);
    o["removed"] = u.removed;
    return o;
}

void PeopleDomain::setGuestLinks(const QString &userId, bool allowed)
{
    edit(userId).guestLinks = allowed;
    json::Object frame;
    frame["type"] = "guest_access_changed";
    // Sends the effective permission, not the stored flag: granting it to an agent stores true but
    // still reports false.
    frame["guest_links"] = mayMakeGuestLinks(userId);
    m_state.toAccount(userId, frame);
}

bool PeopleDomain::mayMakeGuestLinks(const QString &userId) const
{
    const UserRec *u = find(userId);
    return u && u->guestLinks && u->kind == QLatin1String("human") && !u->external && !u->removed && !u->suspended;
}

void PeopleDomain::requireAdmin(const QString &userId) const
{
    if (rec(userId).role != QLatin1String("admin"))
        throw ApiError(403, QStringLiteral("Only workspace admins can do that."));
}

bool PeopleDomain::enrolmentPending(const QString &userId) const
{
    // Having an authenticator settles the question. Without one, the person's own flag counts for
    // any kind of user, while the workspace-wide rule counts for humans only, including those from
    // outside.
    const UserRec &u = rec(userId);
    if (u.mfaEnabled)
        return false;
    return u.mfaEnrollmentRequired || (m_settings.mfaRequired() && u.kind == QLatin1String("human"));
}

void PeopleDomain::setRole(const QString &userId, const QString &role) { edit(userId).role = role; }

void PeopleDomain::setSuspended(const QString &userId, bool isSuspended)
{
    // The flag is stored before the signal, so slots that look the user up already see them
    // suspended. Lifting a suspension emits nothing.
    edit(userId).suspended = isSuspended;
    if (isSuspended)
        emit suspended(userId);
}

void PeopleDomain::setMfaEnrollmentRequired(const QString &userId, bool required)
{
    edit(userId).mfaEnrollmentRequired = required;
}

void PeopleDomain::setMfaEnabled(const QString &userId, bool enabled)
{
    UserRec &u = edit(userId);
    u.mfaEnabled = enabled;
    // Turning the authenticator off later does not bring this flag back; from then on the
    // workspace rule or a new setMfaEnrollmentRequired() decides.
    if (enabled)
        u.mfaEnrollmentRequired = false;
}

// Call this after the record is changed, since the frame is built from it once and sent to every
// account, the changed person's own included.
void PeopleDomain::profileChanged(const UserRec &u)
{
    json::Object frame;
    frame["type"] = "profile_updated";
    frame["user"] = userJson(u);
    for (const QString &id : std::as_const(m_order))
        m_state.toAccount(id, frame);
}

void PeopleDomain::updateProfile(const QString &userId, const QString &displayName)
{
    UserRec &u = edit(userId);
    const QString name = displayName.trimmed();
    // Measured after trimming, and checked before the record is touched, so a refused name leaves
    // the old one in place.
    if (name.size() > 80)
        throw ApiError(400, QStringLiteral("Use a display name of at most 80 characters."));
    u.displayName = name.isEmpty() ? u.username : name;
    profileChanged(u);
}

void PeopleDomain::setAvatar(const QString &userId, const QByteArray &bytes, const QByteArray &contentType)
{
    UserRec &u = edit(userId);
    u.avatarBytes = bytes;
    u.avatarType = contentType;
    // A new revision for each upload, even of the same bytes, gives the photo a new URL, which the
    // long cache time on the avatar route depends on.
    u.avatarRevision = secureRandomHex(8);
    profileChanged(u);
}

void PeopleDomain::removeAvatar(const QString &userId)
{
    UserRec &u = edit(userId);
    u.avatarBytes.clear();
    u.avatarType.clear();
    u.avatarRevision.clear();
    profileChanged(u);
}

std::optional<QPair<QByteArray, QByteArray>> PeopleDomain::avatar(const QString &userId, const QString &revision) const
{
    const UserRec *u = find(userId);
    // The empty check matters: with no photo the stored revision is empty, and an empty requested
    // revision would otherwise match it.
    if (!u || u->avatarRevision.isEmpty() || u->avatarRevision != revision)
        return std::nullopt;
    return QPair<QByteArray, QByteArray>(u->avatarBytes, u->avatarType);
}

void PeopleDomain::addRoutes(ApiRouter &r)
{
    r.add("GET", "/api/users", ApiRouter::SignedIn, [this](ApiCall &) {
        json::Array users;
        for (const QString &id : std::as_const(m_order))
            users.push_back(user(id));
        return jsonResponse(wrap("users", users));
    });
    r.add("GET", "/api/me", ApiRouter::DuringEnrolment, [this](ApiCall &c) {
        json::Object me = user(c.userId);
        // Added for the caller alone; the user objects in lists and profile frames don't carry
        // this permission.
        me["guest_links"] = mayMakeGuestLinks(c.userId);
        return jsonResponse(me);
    });
    r.add("PATCH", "/api/me", ApiRouter::SignedIn, [this](ApiCall &c) {
        updateProfile(c.userId, c.text("display_name"));
        return jsonResponse(user(c.userId));
    });
    r.add("PUT", "/api/me/avatar", ApiRouter::SignedIn, [this](ApiCall &c) {
        const QByteArray type = c.request.header("Content-Type").trimmed().toLower();
        const QByteArray &bytes = c.request.body;
        // Exactly 5 * 1024 * 1024 = 5242880 bytes still passes. The type must match in full, so a
        // Content-Type with parameters after it is refused. setAvatar() does not repeat these
        // checks.
        if (bytes.isEmpty() || bytes.size() > kMaxPhotoBytes || !looksLikeImage(bytes, type))
            throw ApiError(400, QStringLiteral("Choose a JPEG or PNG photo up to 5 MB."));
        setAvatar(c.userId, bytes, type);
        return jsonResponse(user(c.userId));
    });
    r.add("DELETE", "/api/me/avatar", ApiRouter::SignedIn, [this](ApiCall &c) {
        removeAvatar(c.userId);
        return jsonResponse(user(c.userId));
    });
    r.add("GET", "/api/users/{}/avatar/{}", ApiRouter::SignedIn, [this](ApiCall &c) {
        const auto photo = avatar(c.params[0], c.params[1]);
        if (!photo)
            throw ApiError(404, QStringLiteral("No profile photo."));
        HttpResponse res;
        res.contentType = photo->second;
        res.body = photo->first;
        // A year of caching works because the revision is part of the URL and changes with the
        // photo; "private" keeps it out of shared caches.
        res.headers.append({QByteArray("Cache-Control"), QByteArray("private, max-age=31536000, immutable")});
        return res;
    });
}

} // namespace ruvo::testing
