#include "desktop_alerts.h"

#include "activation_queue.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <algorithm>
#include <climits>
#include <stdexcept>

namespace ruvo::runner {

// One notification as sent: what the toast asked for and what the service answered.
struct SentNotification {
    host::ToastContent content;
    int expireTimeout = -1;
    // Set when the core subscribes the toast; the ready toast has none.
    std::shared_ptr<host::ActivationQueue> queue;
    std::string key;
    int64_t generation = 0;
    uint32_t id = 0;     // the service's id, once it answered
    bool hidden = false; // withdrawn: closed as soon as its id is known
    bool closed = false; // gone from the screen, closed by us or by the service
};

namespace {

// The service's image hint: width, height, row stride, alpha, bits per sample, channels, bytes.
struct NotificationImage {
    int width = 0;
    int height = 0;
    int rowStride = 0;
    bool hasAlpha = true;
    int bitsPerSample = 8;
    int channels = 4;
    QByteArray data;
};

class DesktopToast : public host::Toast {
public:
    DesktopToast(DesktopAlerts *alerts, std::shared_ptr<SentNotification> sent)
        : m_alerts(alerts), m_sent(std::move(sent))
    {}
    void subscribe(std::shared_ptr<host::ActivationQueue> queue, const std::string &key, int64_t generation) override
    {
        m_sent->queue = std::move(queue);
        m_sent->key = key;
        m_sent->generation = generation;
    }
    void show() override { m_alerts->send(m_sent); }
    void hide() override
    {
        m_sent->hidden = true;
        if (m_sent->id && !m_sent->closed) {
            m_alerts->close(m_sent->id);
            m_sent->closed = true;
        }
    }

private:
    DesktopAlerts *m_alerts;
    std::shared_ptr<SentNotification> m_sent;
};

int clampedTimeout(int64_t ms) { return int(std::clamp<int64_t>(ms, 0, INT_MAX)); }

} // namespace

} // namespace ruvo::runner

Q_DECLARE_METATYPE(ruvo::runner::NotificationImage)

namespace ruvo::runner {

namespace {

QDBusArgument &operator<<(QDBusArgument &arg, const NotificationImage &image)
{
    arg.beginStructure();
    arg << image.width << image.height << image.rowStride << image.hasAlpha << image.bitsPerSample << image.channels
        << image.data;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, NotificationImage &image)
{
    arg.beginStructure();
    arg >> image.width >> image.height >> image.rowStride >> image.hasAlpha >> image.bitsPerSample >> image.channels
        >> image.data;
    arg.endStructure();
    return arg;
}

NotificationImage imageOf(const QImage &mark)
{
    const QImage rgba = mark.convertToFormat(QImage::Format_RGBA8888);
    NotificationImage image;
    image.width = rgba.width();
    image.height = rgba.height();
    image.rowStride = int(rgba.bytesPerLine());
    image.data = QByteArray(reinterpret_cast<const char *>(rgba.constBits()), int(rgba.sizeInBytes()));
    return image;
}

} // namespace

DesktopAlerts::DesktopAlerts(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus))
{
    qDBusRegisterMetaType<NotificationImage>();
}

DesktopAlerts::~DesktopAlerts()
{
    // Closes travel after the process has ended only once the bus has them: a call the bus
    // itself answers comes back after every message sent before it.
    if (m_closedAny && m_bus.isConnected())
        m_bus.interface()->call(QStringLiteral("GetId"));
}

void DesktopAlerts::setBrandMark(const QImage &mark) { m_mark = mark; }

bool DesktopAlerts::createNotifier()
{
    if (!m_bus.isConnected())
        return false;
    const QString service = QString::fromLatin1(kService);
    // Watching first: a service that comes, goes or changes hands meanwhile is not missed.
    auto *watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { m_owner = owner; });
    // Asked without waiting: set-up runs before the window's first frame. The bus answers in the
    // order it was asked, so the watcher's later news follows these answers.
    QDBusConnectionInterface *daemon = m_bus.interface();
    m_ownerAsked = daemon->asyncCall(QStringLiteral("GetNameOwner"), service);
    m_namesAsked = daemon->asyncCall(QStringLiteral("ListActivatableNames"));
    for (const QDBusPendingCall &asked : {m_ownerAsked, m_namesAsked}) {
        auto *answer = new QDBusPendingCallWatcher(asked, this);
        connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
            w->deleteLater();
            takeSetUpAnswers();
        });
    }
    // Signals are taken from the service's owner alone, checked against the owner kept above. Naming
    // the service here instead would ask the bus for its owner and wait for the answer.
    m_bus.connect(QString(), QString::fromLatin1(kPath), service, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString, QDBusMessage)));
    m_bus.connect(QString(), QString::fromLatin1(kPath), service, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
    return true;
}

void DesktopAlerts::takeSetUpAnswers()
{
    if (!m_ownerTaken && m_ownerAsked.isFinished()) {
        m_ownerTaken = true;
        const QDBusPendingReply<QString> reply = m_ownerAsked;
        m_owner = reply.isError() ? QString() : reply.value(); // an error is no owner
    }
    if (!m_namesTaken && m_namesAsked.isFinished()) {
        m_namesTaken = true;
        const QDBusPendingReply<QStringList> reply = m_namesAsked;
        m_activatable = !reply.isError() && reply.value().contains(QString::fromLatin1(kService));
    }
}

bool DesktopAlerts::notifierEnabled()
{
    if (!m_bus.isConnected())
        return false;
    // Asked before the bus has answered the set-up (it seldom is), the answer waits for it.
    if (!m_ownerTaken)
        m_ownerAsked.waitForFinished();
    if (!m_namesTaken)
        m_namesAsked.waitForFinished();
    takeSetUpAnswers();
    return !m_owner.isEmpty() || m_activatable;
}

bool DesktopAlerts::fromService(const QDBusMessage &signal) const
{
    return !m_owner.isEmpty() && signal.service() == m_owner;
}

std::unique_ptr<host::Toast> DesktopAlerts::createToast(const host::ToastContent &content, int64_t expiresInMs)
{
    auto sent = std::make_shared<SentNotification>();
    sent->content = content;
    // A message leaves the screen when the desktop says; a ringing call and the ready toast stay
    // until their time is up.
    sent->expireTimeout = content.kind == "message" ? -1 : clampedTimeout(expiresInMs);
    return std::make_unique<DesktopToast>(this, std::move(sent));
}

void DesktopAlerts::send(const std::shared_ptr<SentNotification> &sent)
{
    if (!m_bus.isConnected())
        throw std::runtime_error("no session bus");
    const host::ToastContent &content = sent->content;
    QStringList actions;
    if (!content.kind.empty()) {
        // "default" is a click on the notification itself.
        actions << QStringLiteral("default") << QStringLiteral("Open");
        for (const auto &[argument, label] : content.actions)
            actions << QString::fromStdString(argument) << QString::fromStdString(label);
    }
    QVariantMap hints;
    if (!m_mark.isNull())
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(imageOf(m_mark)));
    if (content.kind == "message") {
        hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    } else if (content.kind == "call") {
        hints.insert(QStringLiteral("category"), QStringLiteral("call.incoming"));
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("phone-incoming-call"));
    }
    QDBusMessage notify = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                         QString::fromLatin1(kService), QStringLiteral("Notify"));
    notify << QStringLiteral("Ruvo") << uint(0) << QString() << QString::fromStdString(content.title)
           << QString::fromStdString(content.body) << actions << hints << sent->expireTimeout;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, sent](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // What Windows reports as a failed toast: the core withdraws it and says so in the
            // status until a later one shows.
            if (sent->queue)
                host::QueueToastFailure(*sent->queue, sent->generation, sent->key);
            return;
        }
        sent->id = reply.value();
        if (sent->hidden) {
            close(sent->id);
            sent->closed = true;
            return;
        }
        for (auto it = m_shown.begin(); it != m_shown.end();)
            it = it->second.expired() ? m_shown.erase(it) : std::next(it);
        m_shown[sent->id] = sent;
    });
}

void DesktopAlerts::close(uint32_t id)
{
    m_shown.erase(id);
    m_closedAny = true;
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("CloseNotification"));
    message << uint(id);
    message.setAutoStartService(false);
    m_bus.send(message);
}

void DesktopAlerts::onActionInvoked(uint id, const QString &action, const QDBusMessage &signal)
{
    if (!fromService(signal))
        return;
    const auto it = m_shown.find(id);
    const std::shared_ptr<SentNotification> sent = it == m_shown.end() ? nullptr : it->second.lock();
    if (!sent || !sent->queue)
        return;
    const std::string argument = action == QLatin1String("default") ? std::string("open") : action.toStdString();
    host::QueueToastActivation(*sent->queue, sent->generation, sent->key, argument);
}

void DesktopAlerts::onNotificationClosed(uint id, uint, const QDBusMessage &signal)
{
    if (!fromService(signal))
        return;
    // Like a toast dismissed on Windows: the record stays until its expiry, so a duplicate is
    // still refused; only nothing is left to close.
    const auto it = m_shown.find(id);
    if (it == m_shown.end())
        return;
    if (const std::shared_ptr<SentNotification> sent = it->second.lock())
        sent->closed = true;
    m_shown.erase(it);
}

} // namespace ruvo::runner
