/*
 * Carries the client's HTTP calls, session state, profile directory, photo cache and sockets for
 * one workspace origin. JSON, photo and file requests share the same request settings, and JSON
 * and photo exchanges also share one bounded wait and one sorting of failures before their bodies
 * are read. What outlives a suspension is checked against a mark of user, origin and epoch, or
 * against the token and account the request left with, so a late answer cannot touch a newer
 * session. A refused session is reported through a callback, which waits while a rotation is
 * running. Sockets feed profile updates and chosen account events back into the client.
 */
#include "server/api.h"

#include "server/api_internal.h"
#include "server/plain_http.h"
#include "base/async.h"
#include "base/url_encoding.h"
#include "server/reply_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>

namespace ruvo {

namespace {

// The two transport sentences go out with status 0, the size one with 413 and the account one with
// 409. The general failure sentence is used with the server's own status when its answer carries
// no readable "error" text.
const QString kPhotoUnreachable = QStringLiteral("Connect to your workspace to update your photo.");
const QString kPhotoTooSlow = QStringLiteral("Photo upload took too long. Check your connection and try again.");
const QString kPhotoTooLarge = QStringLiteral("This profile photo is too large.");
const QString kPhotoFailed = QStringLiteral("Could not update this profile photo. Please try again.");
const QString kAccountChanged = QStringLiteral("Your account changed. Please try again.");

// Account events the workspace's stores listen to; everything else on the socket is the shell's.
const QStringList kRelayedTypes{
    QStringLiteral("inbox_item"),
    QStringLiteral("inbox_count"),
    QStringLiteral("channel_deleted"),
    QStringLiteral("workspace_changed"),
    QStringLiteral("guest_link_updated"),
    QStringLiteral("guest_access_changed"),
    QStringLiteral("guest_ended"),
    QStringLiteral("guest_reset"),
    QStringLiteral("external_removed"),
    QStringLiteral("channel_externals_changed"),
    QStringLiteral("meeting_updated"),
    QStringLiteral("meeting_reminder"),
    QStringLiteral("notification_preferences"),
};

// Waits for the reply within limit; the limit, the owner's end and the caller's stop all abort
// it. nullopt: the limit passed; false: the reply is gone or was aborted by the owner or caller.
QCoro::Task<std::optional<bool>> exchange(Timers &timers, Millis limit, const QObject *owner, QNetworkReply *reply,
                                          AbortSignal stop = AbortSignal())
{
    // A private signal joins the two ways to stop: the owner's end reaches it directly, the
    // caller's stop through the hook below. The wait and the time limit then watch one signal
    // only.
    const AbortSignal abort(owner);
    const AbortSignal::Hook stopping = stop.onAbort([abort] { abort.abort(); });
    QCoro::Task<bool> finishing = awaitReply(reply, abort);
    QCoro::Task<std::optional<bool>> bounded = withTimeout<bool>(timers, limit, abort, std::move(finishing));
    try {
        // A passed limit comes back as nullopt and is handed on unchanged. An abort arrives as an
        // exception and leaves through the last line as false, so callers can word "too slow" and
        // "unreachable" differently.
        std::optional<bool> finished = co_await std::move(bounded);
        co_return finished;
    } catch (const AbortedError &) {
    }
    co_return false;
}

enum class Outcome { answered, tls, transport, other };

// Socket, proxy and broken-exchange failures are the transport's; an HTTP error status is an answer.
Outcome classify(const QNetworkReply *reply)
{
    const auto e = reply->error();
    if (e == QNetworkReply::NoError)
        return Outcome::answered;
    // Tested before the ranges below, because Qt numbers the handshake failure among the network
    // errors under 100 and it would otherwise count as plain transport trouble.
    if (e == QNetworkReply::SslHandshakeFailedError)
        return Outcome::tls;
    // Qt numbers network layer errors from 1 to 99 and proxy errors from 101 to 199. HTTP error
    // statuses are reported from 201 up, so a 404, which Qt gives as error 203, passes this line
    // and counts as answered through its status attribute below.
    if ((e > 0 && e < 100) || (e >= 101 && e < 200) || e == QNetworkReply::ProtocolFailure)
        return Outcome::transport;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return Outcome::answered;
    return Outcome::other;
}

// Anything but an answer ends the call: TLS failures kept distinct, transport failures as the
// caller's sentence.
void throwUnlessAnswered(const QNetworkReply *reply, const QString &unreachable)
{
    // Returns only when there is an HTTP answer to read, whatever its status. Callers must still
    // check the status themselves, since a 500 passes here.
    switch (classify(reply)) {
    case Outcome::answered:
        return;
    case Outcome::tls:
        throw TlsError(reply->errorString());
    case Outcome::transport:
        throw ApiException(0, unreachable);
    case Outcome::other:
        throw RuvoError(reply->errorString());
    }
}

// Shared by all requests built in this namespace's code. Redirects come back as plain 3xx answers
// instead of being followed, cookies are neither sent nor stored, so the headers alone identify
// the session, and the cache is neither read nor written.
void prepare(QNetworkRequest &request)
{
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
}

// POST, PATCH and PUT carry the body when there is one; DELETE only when given; the rest is a GET.
QNetworkReply *send(QNetworkAccessManager *nam, const QByteArray &method, const QNetworkRequest &request,
                    const std::optional<QByteArray> &body)
{
    // The comparison is case-sensitive, so a lower-case "post" would fall through to a GET;
    // jsonCall upper-cases its verb first. A missing body is sent as an empty one. The reply
    // belongs to the caller, which puts it in a ReplyHolder.
    if (method == "POST" || method == "PATCH" || method == "PUT")
        return nam->sendCustomRequest(request, method, body.value_or(QByteArray()));
    if (method == "DELETE")
        return body ? nam->sendCustomRequest(request, method, *body) : nam->deleteResource(request);
    return nam->get(request);
}

// The answer as text: UTF-8 for JSON without a charset, the declared charset, else Latin-1.
QString bodyText(const QByteArray &bytes, const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mime = parts.value(0).trimmed().toLower();
    std::optional<QByteArray> charset;
    // Parameters start after the media type at index 0, and the first charset wins. For text/html;
    // charset="utf-8" the parameter is cut at the equals sign, and the quotes are taken off to
    // leave utf-8.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts[i].trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq > 0 && param.left(eq).trimmed().toLower() == "charset") {
            QByteArray value = param.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            charset = value;
            break;
        }
    }
    if (charset) {
        // A charset name that Qt has no decoder for falls back to Latin-1, which maps every byte
        // to a character and so cannot fail.
        QStringDecoder decoder(charset->constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
        return QString::fromLatin1(bytes);
    }
    if (mime == "application/json")
        return QString::fromUtf8(bytes);
    return QString::fromLatin1(bytes);
}

// JSON without a charset: what the workspace sends, read as the UTF-8 it came in.
bool isPlainJson(const QByteArray &contentType) { return contentType.trimmed().toLower() == "application/json"; }

// The answer's JSON. JSON without a charset (what the workspace sends) is read as the UTF-8 it
// came in; other encodings, and bytes that are not UTF-8, are decoded to text first.
json::Value answerJson(const QByteArray &bytes, const QByteArray &contentType)
{
    if (isPlainJson(contentType)) {
        // A failure here is not final: the bytes may not be valid UTF-8. The second attempt below
        // decodes them leniently, with replacement characters for bad sequences, and its own
        // ParseError is the one the caller sees.
        try {
            return json::parse(bytes);
        } catch (const json::ParseError &) {
        }
    }
    return json::parse(bodyText(bytes, contentType));
}

// Bytes of an answer parsed in one turn of the event loop.
constexpr qsizetype kParseSlice = 256 * 1024;

// The answer's JSON as answerJson reads it; UTF-8 JSON longer than a slice is parsed a slice per
// turn, so a long answer never holds the window. nullopt: the context ended meanwhile.
QCoro::Task<std::optional<json::Value>> readAnswerJson(std::shared_ptr<const BoundedBody> body, QByteArray contentType,
                                                       QObject *context)
{
    // The reference stays valid across suspensions because the coroutine holds the body's shared
    // ownership in its own parameter.
    const QByteArray &bytes = body->data;
    if (bytes.size() <= kParseSlice || !isPlainJson(contentType))
        co_return answerJson(bytes, contentType);
    json::PieceParser parser;
    try {
        // A body of 600 KiB is written as 256, 256 and 88 KiB, with a turn of the event loop
        // before the second and third slices. The first slice is parsed at once. The context may
        // end during such a turn, and then nothing more is parsed.
        for (qsizetype at = 0; at < bytes.size(); at += kParseSlice) {
            if (at > 0) {
                QCoro::Task<bool> turning = nextTurn(context);
                const bool open = co_await std::move(turning);
                if (!open)
                    co_return std::nullopt;
            }
            const qsizetype n = std::min(kParseSlice, bytes.size() - at);
            parser.write(std::string_view(bytes.constData() + at, size_t(n)));
        }
        co_return parser.finish();
    } catch (const json::ParseError &) {
    }
    // Not UTF-8 after all: decoded to text first, as a short answer would be.
    co_return json::parse(bodyText(bytes, contentType));
}

} // namespace

// ---- construction and session state ----

std::optional<QString> RuvoApi::originOf(const QString &address)
{
    // Returns only scheme, host and an unusual port; path, query and fragment are dropped.
    // Addresses with user info, without a host or with another scheme than http and https give
    // nullopt. Two spellings of one workspace must give the same text, since the origin is
    // compared in session marks and is part of the photo keys.
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // The bearer token must not travel in clear to another machine.
    if (scheme == QLatin1String("http") && !mayUsePlainHttp(url.host()))
        return std::nullopt;
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    const int port = url.port();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : 80;
    // Port 443 on https and port 80 on http are left out, so an address with the default port
    // written out equals one without it. Port 8443 is kept.
    if (port != -1 && port != defaultPort)
        origin.setPort(port);
    QString text = origin.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

// Throws AddressError before any member object is made, so a constructed client has a usable
// origin. The directory starts as an empty map and not as a null pointer, because the lookups
// dereference it without a check. JSON calls, photos and files each have their own network
// manager, all children of the client.
RuvoApi::RuvoApi(const QString &address, Timers &timers, QObject *parent) : QObject(parent), m_timers(timers)
{
    const auto origin = originOf(address);
    if (!origin)
        throw AddressError(kBadAddress);
    m_origin = *origin;
    m_profiles = new Notifier<ProfileDirectory>(std::make_shared<const ProfileMap>(), this);
    m_nam = new QNetworkAccessManager(this);
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_photoNam = new QNetworkAccessManager(this);
    m_photoNam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_fileNam = new QNetworkAccessManager(this);
    m_fileNam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// The map is moved out before the loop, so a store that reaches back into the client while it
// retires finds an empty map and cannot disturb the iteration.
RuvoApi::~RuvoApi()
{
    // Its stores end with it, while it is still whole; holders keep theirs, retired.
    for (auto &[kind, slot] : std::exchange(m_accountStores, {}))
        if (slot.retire)
            slot.retire();
}

std::optional<QString> RuvoApi::meId() const
{
    if (!m_me)
        return std::nullopt;
    return m_me->id();
}

// The token is left out on purpose of the comparison: a rotation that keeps the same user keeps
// running work current. The epoch covers what the id cannot show: after a switch from account A to
// B and back to A the id matches again, but the epoch has moved on by two.
RuvoApi::SessionMark RuvoApi::mark() const { return SessionMark{meId(), m_origin, m_sessionEpoch}; }

bool RuvoApi::isStillCurrent(const SessionMark &mark) const
{
    return meId() == mark.userId && m_origin == mark.origin && m_sessionEpoch == mark.epoch;
}

Guard RuvoApi::guard(const QObject *owner) const { return guard(Guard(owner)); }

// Adds to the base's own conditions that this client exists and its session is the one present
// now. The mark is taken at the call, so a guard must be made before the first suspension of the
// work it protects.
Guard RuvoApi::guard(Guard base) const
{
    // The client may end before the owner: it is held apart from the owner the base checks.
    return std::move(base).also(
        [api = QPointer<const RuvoApi>(this), started = mark()] { return api && api->isStillCurrent(started); });
}

// The old id is compared before m_me is replaced. A different id, or signing in or out, clears
// photos and directory and raises the epoch; the same id only refreshes the user. The new user is
// remembered last, or the clearing would remove the entry again.
void RuvoApi::setMe(std::optional<User> user)
{
    const std::optional<QString> newId = user ? std::optional<QString>(user->id()) : std::nullopt;
    if (newId != meId())
        clearProfilePhotos();
    m_me = std::move(user);
    if (m_me)
        rememberProfileUsers({*m_me});
}

// ---- profile directory ----

QString RuvoApi::nameOf(const QString &username) const
{
    // Falls back to the username both for someone not in the directory and for a display name that
    // is only blanks.
    const ProfileDirectory &map = m_profiles->value();
    const auto it = map->constFind(username);
    if (it != map->cend()) {
        const QString name = it->displayName().trimmed();
        if (!name.isEmpty())
            return name;
    }
    return username;
}

// Each change publishes a new immutable map, so a reader that still holds the earlier pointer
// keeps a consistent snapshot.
void RuvoApi::publishProfiles(ProfileMap map) { m_profiles->set(std::make_shared<const ProfileMap>(std::move(map))); }

// Works on a copy and publishes at most once for the whole list. When nothing differs there is no
// publication, so listeners are not woken by repeated users.
void RuvoApi::rememberProfileUsers(const QList<User> &users)
{
    ProfileMap map = *m_profiles->value();
    bool replaced = false;
    for (const User &user : users) {
        const auto it = map.constFind(user.username());
        if (it != map.cend()) {
            const User &old = *it;
            // These four fields decide whether cached photos are dropped. A change of only the
            // removed flag or the company updates the directory and leaves the photos in place.
            const bool sameFace = old.avatarRevision() == user.avatarRevision() && old.id() == user.id()
                                  && old.displayName() == user.displayName() && old.kind() == user.kind();
            if (sameFace && old.removed() == user.removed() && old.company() == user.company())
                continue;
            if (!sameFace) {
                // Photo keys hold ids between bars, so the marker must have a bar on both sides:
                // for id 12 it is |12|, which matches neither |112| nor |123|.
                const QString marker = u'|' + user.id() + u'|';
                m_photoCache.removeIf([&](const auto &e) { return e->key.contains(marker); });
            }
        } else {
            const QString marker = u'|' + user.id() + u'|';
            m_photoCache.removeIf([&](const auto &e) { return e->key.contains(marker); });
        }
        map.insert(user.username(), user);
        replaced = true;
    }
    if (replaced)
        publishProfiles(std::move(map));
}

void RuvoApi::applyProfileUpdate(const json::Object &object)
{
    if (!m_me)
        return;
    User user = User::fromJson(object);
    // For the signed-in user, setMe already stores the entry, and the call below then finds
    // nothing changed. A malformed object throws from the parsing above, before any state is
    // touched.
    if (user.id() == m_me->id())
        setMe(user);
    rememberProfileUsers({user});
}

// Raising the epoch makes every guard and mark taken earlier stale, and it also changes the photo
// keys, so a fetch still running cannot be matched by the next session.
void RuvoApi::clearProfilePhotos()
{
    ++m_sessionEpoch;
    m_photoCache.clear();
    publishProfiles({});
}

// ---- profile photos ----

struct RuvoApi::PhotoEntry {
    QString key;
    quint64 serial = 0;
    // Shared by all callers that ask for the same key, so one request serves them all, whether it
    // is still running or already done.
    SharedTask<QByteArray> task;
};

QCoro::Task<QByteArray> RuvoApi::profilePhotoBytes(User user)
{
    if (!m_me || user.avatarRevision().isEmpty())
        throw ApiException(404, QStringLiteral("No profile photo."));
    // The revision is part of the key, so a new photo of the same user is a new entry. The account
    // and the epoch keep one session's photos from answering another's.
    const QString key = m_origin + u'|' + m_me->id() + u'|' + user.id() + u'|' + user.avatarRevision() + u'|'
                        + QString::number(m_sessionEpoch);
    std::shared_ptr<PhotoEntry> entry;
    for (const auto &e : std::as_const(m_photoCache)) {
        if (e->key == key) {
            entry = e;
            break;
        }
    }
    if (!entry) {
        // The list is in order of insertion and a hit does not move an entry, so the one dropped
        // is the oldest fetched, not the least recently used.
        if (m_photoCache.size() >= kPhotoCacheLimit)
            m_photoCache.removeFirst();
        entry = std::make_shared<PhotoEntry>();
        entry->key = key;
        // The serial tells apart two entries that have the same key at different times.
        entry->serial = ++m_photoSerial;
        m_photoCache.append(entry);
        const QString path = QStringLiteral("/api/users/") + encodeComponent(user.id()) + QStringLiteral("/avatar/")
                             + encodeComponent(user.avatarRevision());
        // Set only after the entry is in the list. A QCoro task starts running when it is called,
        // so a fetch that fails at once must find its entry there to remove it.
        entry->task = SharedTask<QByteArray>(fetchPhoto(key, entry->serial, path));
    }
    // The wait is on a copy of the shared task, so it goes on even when the entry is evicted or
    // cleared meanwhile.
    SharedTask<QByteArray> shared = entry->task;
    auto awaiter = shared.operator co_await();
    co_return co_await awaiter;
}

QCoro::Task<QByteArray> RuvoApi::fetchPhoto(QString key, quint64 serial, QString path)
{
    const Guard alive(this);
    std::exception_ptr error;
    try {
        auto profilePhotoRequestTask = profilePhotoRequest("GET", path);
        co_return co_await std::move(profilePhotoRequestTask);
    } catch (...) {
        // The error is kept and thrown again after the cleanup, so waiting callers still receive
        // it. The client may have ended during the request, which is why the cache is touched only
        // behind the guard.
        error = std::current_exception();
    }
    // A failed photo is asked for anew by the next caller.
    if (alive)
        forgetPhoto(key, serial);
    std::rethrow_exception(error);
}

void RuvoApi::forgetPhoto(const QString &key, quint64 serial)
{
    // The serial must match too. If the cache was emptied and the photo asked for again under the
    // same key, the failure of the older fetch leaves the newer entry alone.
    m_photoCache.removeIf([&](const auto &e) { return e->key == key && e->serial == serial; });
}

QCoro::Task<QByteArray> RuvoApi::profilePhotoRequest(QByteArray method, QString path, std::optional<QByteArray> bytes,
                                                     QString contentType)
{
    if (!m_me)
        throw ApiException(401, QStringLiteral("Sign in to change your profile."));
    // User, token and guard are taken before the request is sent, so after the wait they describe
    // the session that asked and not the one present by then.
    const QString userId = m_me->id();
    const std::optional<QString> token = m_token;
    const Guard current = guard(this);

    QNetworkRequest request(QUrl(m_origin + path));
    prepare(request);
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    request.setRawHeader("X-Ruvo-Account", userId.toUtf8());
    if (bytes)
        request.setRawHeader("Content-Type", contentType.toUtf8());

    const ReplyHolder reply(send(m_photoNam, method, request, bytes));
    struct ReadState {
        QByteArray data;
        bool tooLarge = false;
    };
    // Shared between this coroutine and the lambda connected to the reply, so either may finish
    // first.
    auto state = std::make_shared<ReadState>();
    const bool isGet = method == "GET";
    QNetworkReply *raw = reply.get();
    // Stops reading as soon as the answer would pass its limit.
    const auto readChunk = [raw, state, isGet] {
        if (state->tooLarge)
            return;
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Only a GET answered with 200 carries a photo and gets the larger allowance. Error texts
        // and answers to an upload are held to the smaller one.
        const qint64 limit = isGet && status == 200 ? kPhotoMaxBytes : kPhotoErrorMaxBytes;
        const QByteArray chunk = raw->read(qMax<qint64>(raw->bytesAvailable(), 0));
        if (state->data.size() + chunk.size() > limit) {
            state->tooLarge = true;
            state->data.clear();
            // Dropping the reply ends the transfer; an abort would race the reply's own late
            // error report for the answer already received.
            raw->deleteLater();
            return;
        }
        state->data += chunk;
    };
    QObject::connect(raw, &QNetworkReply::readyRead, raw, readChunk);
    QCoro::Task<std::optional<bool>> exchanging = exchange(m_timers, m_photoTimeout, this, raw);
    const std::optional<bool> finished = co_await std::move(exchanging);
    // Checked before the result of the wait: dropping the reply for its size also ends the
    // exchange, which would otherwise be reported as an unreachable workspace.
    if (state->tooLarge)
        throw ApiException(413, kPhotoTooLarge);
    if (!finished)
        throw ApiException(0, kPhotoTooSlow);
    if (!reply.get() || !*finished)
        throw ApiException(0, kPhotoUnreachable); // the client ended with the exchange
    // Takes the bytes that arrived without a further readyRead, and this last chunk can pass the
    // limit as well, hence the second check.
    if (raw->bytesAvailable() > 0)
        readChunk();
    if (state->tooLarge)
        throw ApiException(413, kPhotoTooLarge);
    throwUnlessAnswered(raw, kPhotoUnreachable);
    // Must come before m_token is read, because the guard also fails when the client itself is
    // gone. An answer for a former session is refused even when it was a success.
    if (!current)
        throw ApiException(409, kAccountChanged);
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The token may have been rotated while the request ran, and a 401 for the older one says
    // nothing about the present session.
    if (status == 401 && m_token == token)
        sessionRejected(token, userId);
    if (status == 200)
        co_return state->data;
    QString message = kPhotoFailed;
    try {
        const json::Object answer = json::parseObject(state->data);
        if (const json::Value *error = json::find(answer, "error"); error && error->is_string())
            message = json::str(error->get_string());
    } catch (const json::ParseError &) {
    }
    throw ApiException(status, message);
}

// ---- the request builder ----

QNetworkRequest RuvoApi::baseRequest(const QString &path, bool auth) const
{
    // Without auth neither header is set, even when a session exists. The path is appended to the
    // origin as it stands, so it must begin with a slash and have its parts encoded already.
    QNetworkRequest request(QUrl(m_origin + path));
    prepare(request);
    if (auth) {
        if (m_token)
            request.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
        if (m_me)
            request.setRawHeader("X-Ruvo-Account", m_me->id().toUtf8());
    }
    return request;
}

// ---- the file transport ----

RuvoApi::FileCall RuvoApi::fileCall(const QString &pathAndQuery) const
{
    // The token and the account are noted beside the request, so that fileAnswered can later
    // compare them with the session present then. After a change from token A to B, a late 401 for
    // A is ignored.
    return FileCall{baseRequest(pathAndQuery, true), m_token, meId()};
}

void RuvoApi::fileAnswered(int status, const FileCall &call)
{
    // Only the session the call went out with can have been refused.
    if (status == 401 && call.account && m_token == call.token && meId() == call.account)
        sessionRejected(call.token, call.account);
}

// ---- the JSON transport ----

QCoro::Task<json::Object> RuvoApi::requestJson(QString method, QString path, std::optional<json::Object> body)
{
    auto call = jsonCall(std::move(method), std::move(path), true, std::move(body));
    co_return co_await std::move(call);
}

QCoro::Task<json::Object> RuvoApi::jsonCall(QString method, QString path, bool auth, std::optional<json::Object> body,
                                            AbortSignal stop)
{
    // Noted before sending. These are compared instead of a session mark because a rotation
    // changes the token while the mark stays current.
    const std::optional<QString> notedToken = m_token;
    const std::optional<QString> notedUser = meId();
    // A rejection counts only for the token and account the request went out with.
    const Guard sameSession =
        Guard(this).also([this, notedToken, notedUser] { return m_token == notedToken && meId() == notedUser; });

    QNetworkRequest request = baseRequest(path, auth);
    request.setRawHeader("Content-Type", "application/json");
    std::optional<QByteArray> bytes;
    if (body)
        bytes = json::toBytes(*body);
    const QByteArray verb = method.toUpper().toLatin1();
    const ReplyHolder reply(send(m_nam, verb, request, bytes));
    QNetworkReply *raw = reply.get();
    const qint64 limit = m_answerLimit;
    const std::shared_ptr<BoundedBody> answerBody = readBounded(raw, [limit](int) { return limit; });

    QCoro::Task<std::optional<bool>> exchanging = exchange(m_timers, m_requestTimeout, this, raw, stop);
    const std::optional<bool> finished = co_await std::move(exchanging);
    if (!finished)
        throw ApiException(0, kTooSlow);
    if (!*finished || !reply.get())
        throw ApiException(0, kUnreachable); // the client ended with the exchange
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No workspace answers with that much JSON: read as an answer that is not the workspace's.
    if (answerBody->tooLarge)
        throw ApiException(status, kNotWorkspace);
    throwUnlessAnswered(raw, kUnreachable);
    // A redirect is not followed, and is no workspace answer: read as success, a delete or a save
    // that never happened would say it had.
    if (status >= 300 && status < 400)
        throw ApiException(status, kNotWorkspace);

    json::Object answer;
    // An empty body is allowed and gives an empty object, so a delete answered with no content
    // succeeds.
    if (!answerBody->data.isEmpty()) {
        std::optional<json::Value> read;
        try {
            QCoro::Task<std::optional<json::Value>> reading =
                readAnswerJson(answerBody, raw->rawHeader("Content-Type"), this);
            read = co_await std::move(reading);
        } catch (const json::ParseError &) {
            // The status is kept: a 500 with an HTML page ends here as "not a workspace" with
            // status 500. Valid JSON that is not an object leaves as a ParseError instead, since
            // that check is outside this block.
            throw ApiException(status, kNotWorkspace);
        }
        if (!read)
            throw ApiException(0, kUnreachable); // the client ended while reading the answer
        json::Value &value = *read;
        if (!value.is_object())
            throw json::ParseError("the answer is not a JSON object");
        answer = std::move(value.get_object());
    }
    if (status < 400)
        co_return answer;

    std::optional<QString> code;
    if (const json::Value *c = json::find(answer, "code"); c && c->is_string())
        code = json::str(c->get_string());
    // The enrollment code counts as a rejection with any error status, not only 401. Calls made
    // without auth or without a user never report one.
    if (auth && (status == 401 || code == QLatin1String("mfa_enrollment_required")) && notedUser && sameSession)
        sessionRejected(notedToken, notedUser);
    QString message = QStringLiteral("HTTP %1").arg(status);
    if (const json::Value *error = json::find(answer, "error")) {
        if (!error->is_string())
            throw json::ParseError("\"error\" is not text");
        message = json::str(error->get_string());
    }
    throw ApiException(status, message, code);
}

// ---- session rotation and rejection ----

void RuvoApi::sessionRejected(const std::optional<QString> &token, const std::optional<QString> &accountId)
{
    // Outside a rotation the owner is told at once. During one the rejection is parked, a later
    // one replacing an earlier, because the token it speaks of may be about to be replaced.
    if (m_rotationDepth < 1) {
        if (m_onSessionRejected) {
            auto callback = m_onSessionRejected; // the owner may replace it from inside
            callback();
        }
        return;
    }
    m_pendingRejection = PendingRejection{token, accountId};
}

void RuvoApi::acceptSession(const json::Object &answer)
{
    // Token and user are both parsed before either is stored, so a malformed answer leaves the
    // session as it was. The token is set first, so whoever is notified through setMe already sees
    // the new one.
    const QString token = json::requireString(answer, "token");
    const json::Value *user = json::find(answer, "user");
    if (!user || !user->is_object())
        throw json::ParseError("\"user\" is not an object");
    User parsed = User::fromJson(user->get_object());
    m_token = token;
    setMe(std::move(parsed));
}

QCoro::Task<json::Object> RuvoApi::rotateSession(QString path, json::Object body)
{
    const Guard alive(this);
    // A session that was signed out or switched meanwhile is not brought back.
    const Guard current = guard(this);
    // Counts overlapping rotations; only the last to end settles a parked rejection. It is raised
    // before the call goes out, because the rotation's own request can be refused too.
    ++m_rotationDepth;
    std::exception_ptr error;
    json::Object answer;
    try {
        auto call = jsonCall(QStringLiteral("POST"), path, true, std::move(body));
        answer = co_await std::move(call);
        // If the session changed meanwhile the answer is not adopted, but the caller still
        // receives it.
        if (current)
            acceptSession(answer);
    } catch (...) {
        error = std::current_exception();
    }
    if (alive) {
        --m_rotationDepth;
        if (m_rotationDepth == 0) {
            const auto pending = std::exchange(m_pendingRejection, std::nullopt);
            // A successful rotation has replaced the token, so a rejection of the old one no
            // longer matches and is dropped. If the rotation itself got a 401, token and account
            // are unchanged and the owner is told now.
            if (pending && pending->token == m_token && pending->accountId == meId()) {
                if (auto callback = m_onSessionRejected)
                    callback();
            }
            emit sessionRotationsEnded();
        }
    }
    if (error)
        std::rethrow_exception(error);
    co_return answer;
}

// ---- realtime ----

QCoro::Task<SocketPtr> RuvoApi::connectAccount()
{
    auto connecting = connect(QString());
    co_return co_await std::move(connecting);
}

// An empty channel id opens the account socket. The call returns only once the connection is made;
// a failure closes the socket and is thrown to the caller.
QCoro::Task<SocketPtr> RuvoApi::connect(QString channelId)
{
    const Guard alive(this);
    const Guard current = guard(this);
    // Runs for as long as the socket lives, so it checks the session at each frame; the guard also
    // covers the client having ended.
    auto onProfile = [this, current](const json::Object &user) {
        if (!current)
            return;
        try {
            applyProfileUpdate(user);
        } catch (const json::ParseError &) {
            // A malformed profile frame changes nothing.
        }
    };
    // The deleter closes first and deletes through the event loop, so the last holder may let go
    // from inside one of the socket's own signals.
    SocketPtr socket(new RuvoSocket(RuvoSocket::socketBase(m_origin), m_token, channelId, meId(), onProfile, m_timers),
                     [](RuvoSocket *s) {
                         s->close();
                         s->deleteLater();
                     });
    std::exception_ptr error;
    try {
        auto connectTask = socket->connect();
        co_await std::move(connectTask);
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        socket.reset();
        std::rethrow_exception(error);
    }
    // With the client gone its members must not be touched; the caller still gets the connected
    // socket, without any relaying.
    if (!alive)
        co_return socket;
    if (channelId.isEmpty()) {
        // The first account connection is silent. From the second on, listeners are told, since
        // events may have been missed between the two sockets.
        const int before = m_accountConnects++;
        if (before > 0)
            emit accountReconnects();
        if (alive) // a listener may have dropped the client
            relayAccount(socket.get(), current);
    } else if (m_me && m_me->isGuest()) {
        // A guest's channel socket relays account events as well; for other users only the account
        // socket does.
        relayAccount(socket.get(), current);
    }
    co_return socket;
}

void RuvoApi::relayAccount(RuvoSocket *socket, const Guard &current)
{
    // Connected with this client as context: the checks below are the session's, not its life's.
    QObject::connect(socket, &RuvoSocket::eventReceived, this, [this, current](const json::Object &event) {
        if (!current)
            return;
        const json::Value *type = json::find(event, "type");
        if (!type || !type->is_string())
            return;
        const QString kind = json::str(type->get_string());
        const bool relayed = kRelayedTypes.contains(kind) || (kind == QLatin1String("call") && m_me && m_me->isGuest());
        if (relayed)
            emit accountEnvelopes(event);
    });
    // Shared so that it outlives this call. The first "online" gives no signal; several other
    // statuses followed by "online" give exactly one, and the flag is reset even when the session
    // is no longer current.
    auto dropped = std::make_shared<bool>(false);
    QObject::connect(socket, &RuvoSocket::statusChanged, this, [this, current, dropped](const QString &status) {
        if (status != QLatin1String("online")) {
            *dropped = true;
            return;
        }
        const bool wasDropped = std::exchange(*dropped, false);
        if (wasDropped && current)
            emit accountReconnects();
    });
    // Cuts all connections from this socket to the client once it has closed, so nothing it might
    // still emit is relayed.
    QObject::connect(socket, &RuvoSocket::closed, this,
                     [socket, this] { QObject::disconnect(socket, nullptr, this, nullptr); });
}

RuvoApiPtr makeRuvoApi(const QString &address, Timers &timers)
{
    // Deletion waits for the event loop, so a holder may drop the client from inside one of its
    // callbacks or signals without destroying it under the running code.
    return RuvoApiPtr(new RuvoApi(address, timers), [](RuvoApi *api) { api->deleteLater(); });
}

} // namespace ruvo
