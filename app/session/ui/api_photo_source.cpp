/*
 * Serves avatars from a signed-in client: photoKey() names a user's current photo, photoBytes()
 * fetches it, and changes of the client's profile directory are passed on as directoryChanged().
 * The client is held through a QPointer, so once it is gone the answers are an empty key, a 404 or
 * the plain username.
 */
#include "session/ui/api_photo_source.h"

#include "base/api_exception.h"
#include "server/api.h"

namespace ruvo {

struct ApiPhotoSource::Listening {
    ChangeNotifier::Listener listener;
};

ApiPhotoSource::ApiPhotoSource(RuvoApi *api, QObject *parent)
    : ProfilePhotoSource(parent), m_api(api), m_listening(std::make_unique<Listening>())
{
    if (api)
        m_listening->listener = api->profiles().listen(this, [this] { emit directoryChanged(); });
}

ApiPhotoSource::~ApiPhotoSource() = default;

ApiPhotoSource *ApiPhotoSource::of(RuvoApi *api)
{
    if (!api)
        return nullptr;
    if (auto *existing = api->findChild<ApiPhotoSource *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new ApiPhotoSource(api, api);
}

QString ApiPhotoSource::photoKey(const QString &username) const
{
    if (!m_api)
        return {};
    const std::optional<QString> me = m_api->meId();
    const ProfileDirectory dir = m_api->profiles().value();
    if (!me || !dir)
        return {};
    const auto it = dir->constFind(username);
    if (it == dir->constEnd() || it->avatarRevision().isEmpty())
        return {};
    // The key joins origin, own id, the user's id and photo revision, so a new photo or another
    // signed-in account gives a different key.
    return m_api->origin() + u'|' + *me + u'|' + it->id() + u'|' + it->avatarRevision();
}

QCoro::Task<QByteArray> ApiPhotoSource::photoBytes(QString username)
{
    QPointer<RuvoApi> api = m_api;
    const ProfileDirectory dir = api ? api->profiles().value() : ProfileDirectory();
    // Without a directory this is a default iterator; the test below checks !dir first, so it is
    // never compared.
    const auto it = dir ? dir->constFind(username) : ProfileMap::const_iterator();
    if (!api || !dir || it == dir->constEnd())
        throw ApiException(404, QStringLiteral("No profile photo."));
    const User user = *it;
    QCoro::Task<QByteArray> fetch = api->profilePhotoBytes(user);
    co_return co_await std::move(fetch);
}

QString ApiPhotoSource::nameOf(const QString &username) const { return m_api ? m_api->nameOf(username) : username; }

} // namespace ruvo
