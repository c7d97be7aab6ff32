/*
 * Turns the server's guest-link answers into records and makes the calls that fetch, create, reset
 * and end links. Each call is a coroutine that awaits one request and hands the JSON to a fromJson
 * or to a flag check. Failures go two ways: the yes-or-no questions swallow them and answer false,
 * while the link calls let them reach whoever awaits the task.
 */
#include "guests/guest_api.h"
#include "server/http_methods.h"

#include "base/api_exception.h"
#include "base/errors.h"
#include "base/url_encoding.h"
#include "server/api.h"

namespace ruvo {

namespace {

const QString kGuestLinks = QStringLiteral("/api/guest-links");

// A missing key and a value of another type give the same ParseError. Callers run this before they
// use at() and get_object() on the key.
void requireObject(const json::Object &o, std::string_view key)
{
    const json::Value *v = json::find(o, key);
    if (!v || !v->is_object())
        throw json::ParseError("type error: \"" + std::string(key) + "\" must be an object");
}

} // namespace

// Null, a number or a missing key all read as none, so a link nobody has claimed needs no special
// case.
std::optional<Timestamp> wireTime(const json::Object &o, std::string_view key)
{
    const json::Value *v = json::find(o, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return parseIso8601(json::str(v->get_string()));
}

QString idSegment(const QString &id)
{
    const auto encoded = pathSegment(id);
    if (!encoded)
        throw ArgumentError(QStringLiteral("That item can’t be found."));
    return *encoded;
}

std::optional<QString> linkUrl(const QString &origin, const QString &path)
{
    if (path.isEmpty())
        return origin;
    // Without the leading slash the path would run on from the host name: an origin ending in
    // "host" and a path of ".net/x" would make "host.net/x".
    if (!path.startsWith(u'/') || path.startsWith(QLatin1String("//")))
        return std::nullopt;
    return origin + path;
}

// Strict about id, channel_id and guest, lenient about claimed_at: a time that cannot be read
// leaves the link unclaimed instead of rejecting it.
GuestLink GuestLink::fromJson(const json::Object &o)
{
    GuestLink link;
    link.m_id = json::requireString(o, "id");
    link.m_channelId = json::requireString(o, "channel_id");
    link.m_claimedAt = wireTime(o, "claimed_at");
    link.m_anonymous = json::flag(o, "anonymous");
    link.m_hostAlias = json::stringOr(o, "host_alias");
    // Checked, not kept: the guest must be a person, the label text.
    requireObject(o, "guest");
    User::fromJson(o.at("guest").get_object());
    json::checkStringOrNull(o, "label");
    return link;
}

GuestLinkIssued GuestLinkIssued::fromJson(const json::Object &o)
{
    requireObject(o, "link");
    GuestLinkIssued issued{GuestLink::fromJson(o.at("link").get_object()), json::requireString(o, "path")};
    return issued;
}

bool guestLinksRefused(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        // An exception_ptr can be looked into only by throwing it again, so it is rethrown and
        // caught on the spot. Status and code must both match; a 403 with another code is false.
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.status() == 403 && e.code() == QStringLiteral("guest_links_not_allowed");
    } catch (...) {
        return false;
    }
}

// The feature name is a view that is read after the await, so its text must live until the task is
// done. guestsEnabled passes a literal.
QCoro::Task<bool> workspaceFeatureOn(RuvoApi &api, std::string_view feature)
{
    try {
        QCoro::Task<json::Object> reading = api.config();
        const json::Object config = co_await std::move(reading);
        const json::Value *features = json::find(config, "features");
        if (!features || !features->is_object())
            co_return false;
        const json::Value *on = json::find(features->get_object(), feature);
        // The value must be a real boolean: the text "true" or the number 1 counts as off.
        co_return on && on->is_bool() && on->get_bool();
    } catch (...) {
        co_return false;
    }
}

namespace GuestApi {

QCoro::Task<bool> guestsEnabled(RuvoApi &api)
{
    QCoro::Task<bool> asking = workspaceFeatureOn(api, "guests");
    co_return co_await std::move(asking);
}

// Asks about the member, not the workspace, so it can be false while guestsEnabled is true.
QCoro::Task<bool> guestLinksAllowed(RuvoApi &api)
{
    try {
        QCoro::Task<json::Object> reading = api.requestJson(kGet, QStringLiteral("/api/me"));
        const json::Object me = co_await std::move(reading);
        const json::Value *on = json::find(me, "guest_links");
        co_return on && on->is_bool() && on->get_bool();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<QList<GuestLink>> guestLinks(RuvoApi &api)
{
    QCoro::Task<json::Object> reading = api.requestJson(kGet, kGuestLinks);
    const json::Object answer = co_await std::move(reading);
    // One record that does not parse fails the whole list; an answer without "links" is an empty
    // list.
    co_return recordsUnder<GuestLink>(answer, "links");
}

// Defaults are left out of the body: a label of spaces and anonymous false send an empty object,
// while "  Design " is sent as "Design". The label is taken by value, as the coroutine may outlive
// the caller's string.
QCoro::Task<GuestLinkIssued> createGuestLink(RuvoApi &api, bool anonymous, QString label)
{
    json::Object body;
    const QString trimmed = label.trimmed();
    if (!trimmed.isEmpty())
        body["label"] = json::value(trimmed);
    if (anonymous)
        body["anonymous"] = true;
    QCoro::Task<json::Object> sending = api.requestJson(kPost, kGuestLinks, std::move(body));
    const json::Object answer = co_await std::move(sending);
    co_return GuestLinkIssued::fromJson(answer);
}

QCoro::Task<GuestLinkIssued> resetGuestLink(RuvoApi &api, QString id, std::optional<bool> anonymous)
{
    // A refused id throws inside the coroutine, so the caller meets the ArgumentError on awaiting
    // the task, not at the call.
    const QString path = kGuestLinks + u'/' + idSegment(id) + QStringLiteral("/reset");
    std::optional<json::Object> body;
    // Unlike in a create, false is sent here: it is a choice, and differs from none.
    if (anonymous)
        body = json::Object{{"anonymous", *anonymous}};
    QCoro::Task<json::Object> sending = api.requestJson(kPost, path, std::move(body));
    const json::Object answer = co_await std::move(sending);
    co_return GuestLinkIssued::fromJson(answer);
}

QCoro::Task<> endGuestLink(RuvoApi &api, QString id)
{
    const QString path = kGuestLinks + u'/' + idSegment(id);
    QCoro::Task<json::Object> sending = api.requestJson(kDelete, path);
    // Awaited for its errors alone; the answer is dropped.
    co_await std::move(sending);
}

} // namespace GuestApi

} // namespace ruvo
