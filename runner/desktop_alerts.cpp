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
#include <QTimer>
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
    // late: given up on while its answer may still come.
    enum class State { made, waiting, sending, late, shown, gone };
    State state = State::made;
    int owners = 0;                                               // DesktopAlerts::m_owners when it was sent
    std::list<std::shared_ptr<SentNotification>>::iterator place; // while waiting
    uint32_t id = 0;                                              // the service's id, once it answered
    bool hidden = false; // withdrawn: never sent, or closed as soon as its id is known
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
    void hide() override { m_alerts->withdraw(m_sent); }

private:
    DesktopAlerts *m_alerts;
    std::shared_ptr<SentNotification> m_sent;
};

int clampedTimeout(int64_t ms) { return int(std::clamp<int64_t>(ms, 0, INT_MAX)); }

// libdbus's "no time-out": a call waits for its answer however late it comes.
constexpr int kNoDBusTimeout = INT_MAX;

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
    if (!m_bus.isConnected())
        return;
    // The closes still waiting go out at once, without waiting for answers nobody would read.
    for (const uint32_t id : m_closing)
        m_bus.send(closeMessage(id));
    // Closes travel after the process has ended only once the bus has them: a call the bus
    // itself answers comes back after every message sent before it.
    if (m_closedAny)
        m_bus.interface()->call(QStringLiteral("GetId"));
}

void DesktopAlerts::setBrandMark(const QImage &mark)
{
    // Made once: a flood would otherwise convert the mark for every notification.
    m_markHint = mark.isNull() ? QVariant() : QVariant::fromValue(imageOf(mark));
}

bool DesktopAlerts::createNotifier()
{
    if (!m_bus.isConnected())
        return false;
    const QString service = QString::fromLatin1(kService);
    // Watching first: a service that comes, goes or changes hands meanwhile is not missed.
    auto *watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &owner) { ownerChanged(owner); });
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

void DesktopAlerts::ownerChanged(const QString &owner)
{
    if (owner == m_owner)
        return;
    m_owner = owner;
    // The former owner's ids name nothing at the new one, or another program's notifications.
    for (auto &[id, sent] : m_shown)
        sent->state = SentNotification::State::gone;
    m_shown.clear();
    m_closing.clear();
    for (const std::shared_ptr<SentNotification> &sent : m_late)
        sent->state = SentNotification::State::gone;
    m_late.clear();
    ++m_owners;
}

void DesktopAlerts::send(const std::shared_ptr<SentNotification> &sent)
{
    if (!m_bus.isConnected())
        throw std::runtime_error("no session bus");
    if (sent->hidden || sent->state != SentNotification::State::made)
        return;
    sent->state = SentNotification::State::waiting;
    sent->place = m_waiting.insert(m_waiting.end(), sent);
    // The host withdraws the oldest beyond its active ones before they could be shown; the ready
    // notification, which it keeps no record of, is bounded here the same way.
    if (m_waiting.size() > kMaxHeld) {
        m_waiting.front()->state = SentNotification::State::gone;
        m_waiting.pop_front();
    }
    pump();
}

void DesktopAlerts::withdraw(const std::shared_ptr<SentNotification> &sent)
{
    sent->hidden = true;
    switch (sent->state) {
    case SentNotification::State::waiting:
        // Never sent, so nothing to close.
        m_waiting.erase(sent->place);
        sent->state = SentNotification::State::gone;
        break;
    case SentNotification::State::shown:
        m_shown.erase(sent->id);
        closeLater(sent->id);
        sent->state = SentNotification::State::gone;
        pump();
        break;
    case SentNotification::State::sending: // closed once its id comes back
    case SentNotification::State::late:
    case SentNotification::State::made:
    case SentNotification::State::gone:
        break;
    }
}

void DesktopAlerts::pump()
{
    while (m_callsInFlight < kMaxCallsInFlight) {
        if (!m_closing.empty()) {
            const uint32_t id = m_closing.front();
            m_closing.pop_front();
            close(id);
        } else if (!m_waiting.empty() && m_shown.size() + size_t(m_notifiesInFlight) + m_late.size() < kMaxHeld) {
            const std::shared_ptr<SentNotification> sent = m_waiting.front();
            m_waiting.pop_front();
            notify(sent);
        } else {
            break;
        }
    }
}

void DesktopAlerts::notify(const std::shared_ptr<SentNotification> &sent)
{
    const host::ToastContent &content = sent->content;
    QStringList actions;
    if (!content.kind.empty()) {
        // "default" is a click on the notification itself.
        actions << QStringLiteral("default") << QStringLiteral("Open");
        for (const auto &[argument, label] : content.actions)
            actions << QString::fromStdString(argument) << QString::fromStdString(label);
    }
    QVariantMap hints;
    if (m_markHint.isValid())
        hints.insert(QStringLiteral("image-data"), m_markHint);
    if (content.kind == "message") {
        hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
    } else if (content.kind == "call") {
        hints.insert(QStringLiteral("category"), QStringLiteral("call.incoming"));
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("phone-incoming-call"));
    }
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                          QString::fromLatin1(kService), QStringLiteral("Notify"));
    message << QStringLiteral("Ruvo") << uint(0) << QString() << QString::fromStdString(content.title)
            << QString::fromStdString(content.body) << actions << hints << sent->expireTimeout;
    sent->state = SentNotification::State::sending;
    sent->owners = m_owners;
    ++m_callsInFlight;
    ++m_notifiesInFlight;
    // D-Bus's own time-out would drop an answer that comes after it, and with it the id of a
    // notification the service shows: the call is given up here instead, and a late id is closed.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message, kNoDBusTimeout), this);
    auto *giveUp = new QTimer(watcher);
    giveUp->setSingleShot(true);
    connect(giveUp, &QTimer::timeout, this, [this, sent] { givenUp(sent); });
    giveUp->start(m_callTimeout);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, sent](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (sent->state == SentNotification::State::sending) {
            --m_callsInFlight;
            --m_notifiesInFlight;
            notified(sent, w->reply());
        } else if (sent->state == SentNotification::State::late) {
            answeredLate(sent, w->reply());
        }
        pump();
    });
}

void DesktopAlerts::givenUp(const std::shared_ptr<SentNotification> &sent)
{
    if (sent->state != SentNotification::State::sending)
        return;
    --m_callsInFlight;
    --m_notifiesInFlight;
    // Until its answer comes, the service may hold it: it counts among ours there. Sent to an
    // owner that has left since, it is held by none we send to.
    if (sent->owners == m_owners) {
        sent->state = SentNotification::State::late;
        m_late.insert(sent);
    } else {
        sent->state = SentNotification::State::gone;
    }
    // A failed toast, as an error answer is: the core withdraws it.
    if (sent->queue)
        host::QueueToastFailure(*sent->queue, sent->generation, sent->key);
    pump();
}

void DesktopAlerts::answeredLate(const std::shared_ptr<SentNotification> &sent, const QDBusMessage &reply)
{
    m_late.erase(sent);
    sent->state = SentNotification::State::gone;
    const QDBusPendingReply<uint> answer = reply;
    if (answer.isError())
        return;
    takeSetUpAnswers();
    if (m_owner.isEmpty() || reply.service() != m_owner)
        return;
    // It failed when it was given up on: it leaves the desktop as soon as it is known.
    sent->id = answer.value();
    closeLater(sent->id);
}

void DesktopAlerts::notified(const std::shared_ptr<SentNotification> &sent, const QDBusMessage &reply)
{
    sent->state = SentNotification::State::gone;
    const QDBusPendingReply<uint> answer = reply;
    if (answer.isError()) {
        // What Windows reports as a failed toast: the core withdraws it and says so in the
        // status until a later one shows.
        if (sent->queue)
            host::QueueToastFailure(*sent->queue, sent->generation, sent->key);
        return;
    }
    // An answer from an owner the service has left since names nothing there now.
    takeSetUpAnswers();
    if (m_owner.isEmpty() || reply.service() != m_owner)
        return;
    sent->id = answer.value();
    if (sent->hidden) {
        closeLater(sent->id);
        return;
    }
    // The ready notification has no actions and leaves by itself.
    if (sent->content.kind.empty())
        return;
    sent->state = SentNotification::State::shown;
    m_shown[sent->id] = sent;
}

QDBusMessage DesktopAlerts::closeMessage(uint32_t id) const
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("CloseNotification"));
    message << uint(id);
    message.setAutoStartService(false);
    return message;
}

void DesktopAlerts::closeLater(uint32_t id)
{
    m_closedAny = true;
    m_closing.push_back(id);
}

void DesktopAlerts::close(uint32_t id)
{
    ++m_callsInFlight;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(closeMessage(id), int(m_callTimeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        --m_callsInFlight;
        pump();
    });
}

void DesktopAlerts::onActionInvoked(uint id, const QString &action, const QDBusMessage &signal)
{
    if (!fromService(signal))
        return;
    const auto it = m_shown.find(id);
    if (it == m_shown.end() || !it->second->queue)
        return;
    const SentNotification &sent = *it->second;
    const std::string argument = action == QLatin1String("default") ? std::string("open") : action.toStdString();
    host::QueueToastActivation(*sent.queue, sent.generation, sent.key, argument);
}

void DesktopAlerts::onNotificationClosed(uint id, uint, const QDBusMessage &signal)
{
    if (!fromService(signal))
        return;
    // Like a toast dismissed on Windows: the record stays until its expiry, so a duplicate is
    // still refused; only nothing is left to close.
    if (const auto it = m_shown.find(id); it != m_shown.end()) {
        it->second->state = SentNotification::State::gone;
        m_shown.erase(it);
    } else if (const auto waiting = std::find(m_closing.begin(), m_closing.end(), id); waiting != m_closing.end()) {
        m_closing.erase(waiting);
    }
}

} // namespace ruvo::runner
