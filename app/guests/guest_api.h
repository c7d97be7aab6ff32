#pragma once
// Guest links: a member hands one person from outside a link into a private chat with them. The
// link's path is the secret that admits the guest: it comes only in the answer to a create or a
// reset and is never logged, stored or put into an error text.

#include "base/json.h"
#include "base/time.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace ruvo {

class RuvoApi;

// A time from the server that never fails the parse: text that reads as ISO-8601, otherwise none.
std::optional<Timestamp> wireTime(const json::Object &o, std::string_view key);

// One encoded path segment; an empty id, "." or ".." is refused (ArgumentError) before sending.
QString idSegment(const QString &id);

// The address of a guest or invite link: the workspace origin followed by the path the server
// issued. The path must start with "/" and not "//"; an empty one gives the bare origin. Any
// other path could name another host once appended, so it gives no link at all.
std::optional<QString> linkUrl(const QString &origin, const QString &path);

class GuestLink {
public:
    // Throws json::ParseError when a required value is missing or of the wrong type.
    static GuestLink fromJson(const json::Object &o);

    const QString &id() const { return m_id; }
    const QString &channelId() const { return m_channelId; }
    // None while nobody has opened the link.
    const std::optional<Timestamp> &claimedAt() const { return m_claimedAt; }
    bool anonymous() const { return m_anonymous; }
    const QString &hostAlias() const { return m_hostAlias; }

    friend bool operator==(const GuestLink &, const GuestLink &) = default;

private:
    QString m_id;
    QString m_channelId;
    std::optional<Timestamp> m_claimedAt;
    bool m_anonymous = false;
    QString m_hostAlias;
};

// The answer to a create or a reset: the link and the path of its URL (a secret, see above).
struct GuestLinkIssued {
    GuestLink link;
    QString path;

    static GuestLinkIssued fromJson(const json::Object &o);
};

// The member of that key as records: absent is empty; anything but a list of objects throws
// json::ParseError.
template <typename Record>
QList<Record> recordsUnder(const json::Object &answer, std::string_view key)
{
    QList<Record> out;
    const json::Value *list = json::find(answer, key);
    if (!list)
        return out;
    if (!list->is_array())
        throw json::ParseError("type error: \"" + std::string(key) + "\" must be a list");
    for (const json::Value &e : list->get_array()) {
        if (!e.is_object())
            throw json::ParseError("type error: \"" + std::string(key) + "\" holds a value that is not an object");
        out.push_back(Record::fromJson(e.get_object()));
    }
    return out;
}

// Whether the workspace's configuration turns that feature on. Never fails: any failure answers
// false.
QCoro::Task<bool> workspaceFeatureOn(RuvoApi &api, std::string_view feature);

// True only for the server's refusal of a guest or invite link: 403 "guest_links_not_allowed".
bool guestLinksRefused(std::exception_ptr error);

// The guest-link calls. The api must outlive each call.
namespace GuestApi {

// Never fail: any failure answers false.
QCoro::Task<bool> guestsEnabled(RuvoApi &api);
QCoro::Task<bool> guestLinksAllowed(RuvoApi &api);

// These pass ApiException and json::ParseError on.
QCoro::Task<QList<GuestLink>> guestLinks(RuvoApi &api);
QCoro::Task<GuestLinkIssued> createGuestLink(RuvoApi &api, bool anonymous, QString label);
// Without a choice the server keeps the link's setting, and no body is sent.
QCoro::Task<GuestLinkIssued> resetGuestLink(RuvoApi &api, QString id, std::optional<bool> anonymous = std::nullopt);
QCoro::Task<> endGuestLink(RuvoApi &api, QString id);

} // namespace GuestApi

} // namespace ruvo
