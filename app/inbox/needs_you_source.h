#pragma once
// The needs-you store's only way to the server: one account of one RuvoApi, captured when the
// source is made. Every call is refused once the api's signed-in user or origin changed, before
// the request and again when its answer arrives, and realtime events pass only while the account
// is unchanged, so nothing of one account ever lands in another's inbox.

#include "base/json.h"
#include "server/api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <optional>

namespace ruvo {

class RuvoApiNeedsYouSource : public QObject {
    Q_OBJECT
public:
    static inline const QString kAccountChanged = QStringLiteral("The signed-in account changed.");

    explicit RuvoApiNeedsYouSource(RuvoApi &api, QObject *parent = nullptr);

    RuvoApi *api() const { return m_api; }
    const std::optional<QString> &userId() const { return m_userId; }
    const QString &origin() const { return m_origin; }
    // The api still has the user (none counts) and the origin of the moment this was made.
    bool current() const;

    // Each fails with StateError(kAccountChanged) when the account changed, before or during the
    // call; every other failure of the api passes unchanged.
    QCoro::Task<json::Object> fetchInbox();
    QCoro::Task<json::Object> fetchMyWork();
    QCoro::Task<bool> inboxOffered();
    QCoro::Task<json::Object> act(QString id, QString action, json::Object body);

signals:
    // The api's account events and reconnects, passed on only while current.
    void envelopes(const ruvo::json::Object &envelope);
    void reconnects();

private:
    void requireCurrent() const;
    // Current while this source lives and its account is unchanged.
    Guard accountGuard() const;

    QPointer<RuvoApi> m_api;
    std::optional<QString> m_userId;
    QString m_origin;
};

} // namespace ruvo
