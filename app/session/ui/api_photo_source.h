#pragma once
// Profile photos of a signed-in workspace, for the avatars of every screen.

#include "kit/ui/profile_photo_decode.h"
#include "base/notifier.h"

#include <QPointer>
#include <memory>

namespace ruvo {

class RuvoApi;

// The photos of a signed-in RuvoApi: its profile directory, its photo cache and its names.
class ApiPhotoSource : public ProfilePhotoSource {
    Q_OBJECT
public:
    explicit ApiPhotoSource(RuvoApi *api, QObject *parent = nullptr);
    ~ApiPhotoSource() override;
    // The one source of an api, made on first use and owned by the api.
    static ApiPhotoSource *of(RuvoApi *api);
    QString photoKey(const QString &username) const override;
    QCoro::Task<QByteArray> photoBytes(QString username) override;
    QString nameOf(const QString &username) const override;

private:
    QPointer<RuvoApi> m_api;
    struct Listening;
    std::unique_ptr<Listening> m_listening;
};

} // namespace ruvo
