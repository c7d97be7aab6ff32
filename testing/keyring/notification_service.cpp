#include "keyring/notification_service.h"

#include <QDBusArgument>
#include <algorithm>

namespace ruvo::testing {

FakeNotificationService::FakeNotificationService(QObject *parent) : QObject(parent)
{
    m_pace.setTimerType(Qt::PreciseTimer);
    connect(&m_pace, &QTimer::timeout, this, &FakeNotificationService::answerNext);
}

FakeNotificationService::~FakeNotificationService() = default;

bool FakeNotificationService::registerOn(QDBusConnection bus)
{
    m_bus = bus;
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
           && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

void FakeNotificationService::release()
{
    while (!m_held.empty()) {
        m_bus.send(m_held.front());
        m_held.pop_front();
    }
}

void FakeNotificationService::answerNext()
{
    if (holdAnswers || m_held.empty()) {
        m_pace.stop();
        return;
    }
    m_bus.send(m_held.front());
    m_held.pop_front();
}

void FakeNotificationService::click(uint id, const QString &action)
{
    emit ActionInvoked(id, action);
    dismiss(id);
}

void FakeNotificationService::dismiss(uint id)
{
    m_open.erase(id);
    emit NotificationClosed(id, 2);
}

uint FakeNotificationService::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                     const QString &summary, const QString &body, const QStringList &actions,
                                     const QVariantMap &hints, int expireTimeout)
{
    Q_UNUSED(replacesId)
    Q_UNUSED(appIcon)
    ++notifies;
    if (failNext) {
        failNext = false;
        sendErrorReply(QDBusError::Failed, QStringLiteral("no room"));
        return 0;
    }
    const uint id = ++m_lastId;
    m_open.insert(id);
    mostOpen = std::max(mostOpen, m_open.size());
    if (keepsShown) {
        Notification n{id, appName, summary, body, actions, hints, expireTimeout, {}};
        if (hints.contains(QStringLiteral("image-data"))) {
            const QDBusArgument arg = hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
            int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
            bool alpha = false;
            QByteArray data;
            arg.beginStructure();
            arg >> width >> height >> stride >> alpha >> bits >> channels >> data;
            arg.endStructure();
            if (bits == 8 && channels == 4 && data.size() >= stride * height)
                n.image = QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride,
                                 QImage::Format_RGBA8888)
                              .copy();
        }
        shown.push_back(std::move(n));
    }
    if (holdAnswers || answerEveryMs > 0) {
        setDelayedReply(true);
        m_held.push_back(message().createReply(QVariant::fromValue(id)));
        if (!holdAnswers && !m_pace.isActive())
            m_pace.start(answerEveryMs);
    }
    return id;
}

void FakeNotificationService::CloseNotification(uint id)
{
    ++closes;
    closedByClient.push_back(id);
    if (m_open.erase(id))
        emit NotificationClosed(id, 3);
}

QStringList FakeNotificationService::GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

QString FakeNotificationService::GetServerInformation(QString &vendor, QString &version, QString &specVersion)
{
    vendor = QStringLiteral("Ruvo tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake");
}

} // namespace ruvo::testing
