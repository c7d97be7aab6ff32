#include "keyring/secret_service.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSet>
#include <optional>
#include <utility>

namespace {

// (oayays): how a secret crosses the bus.
struct WireSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument &operator<<(QDBusArgument &a, const WireSecret &s)
{
    a.beginStructure();
    a << s.session << s.parameters << s.value << s.contentType;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, WireSecret &s)
{
    a.beginStructure();
    a >> s.session >> s.parameters >> s.value >> s.contentType;
    a.endStructure();
    return a;
}

} // namespace

Q_DECLARE_METATYPE(WireSecret)

namespace ruvo::testing {

namespace {

using StringMap = QMap<QString, QString>;
using Secrets = QMap<QDBusObjectPath, WireSecret>;

const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
const QString kCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
const QString kAlias = QStringLiteral("/org/freedesktop/secrets/aliases/default");
const QString kServiceIface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionIface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemIface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QDBusObjectPath kNoPrompt(QStringLiteral("/"));

bool includes(const StringMap &all, const StringMap &wanted)
{
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (all.value(it.key()) != it.value() || !all.contains(it.key()))
            return false;
    }
    return true;
}

QList<QDBusObjectPath> pathsOf(const QVariant &v) { return qdbus_cast<QList<QDBusObjectPath>>(v); }

} // namespace

class FakeSecretService::Dispatcher : public QDBusVirtualObject {
public:
    explicit Dispatcher(FakeSecretService *owner) : m(owner) {}

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QDBusConnection bus(connection);
        bus.send(answer(message));
        // A prompt tells how it ended once it has been shown.
        if (m_completed) {
            bus.send(*m_completed);
            m_completed.reset();
        }
        return true;
    }

private:
    bool isCollection(const QString &path) const
    {
        return !m->noDefaultCollection && (path == kCollection || path == kAlias);
    }

    QDBusMessage answer(const QDBusMessage &msg)
    {
        const QString path = msg.path();
        const QString member = msg.member();
        const QVariantList args = msg.arguments();
        if (msg.interface() == kPropertiesIface) {
            if (member == QLatin1String("GetAll"))
                return msg.createReply(QVariant(properties(path)));
            if (member == QLatin1String("Get") && args.size() == 2)
                return msg.createReply(QVariant::fromValue(QDBusVariant(properties(path).value(args[1].toString()))));
            return msg.createErrorReply(QDBusError::NotSupported, QStringLiteral("read only"));
        }
        if (path == kRoot)
            return service(msg, member, args);
        if (isCollection(path))
            return collection(msg, member, args);
        if (m->items.contains(path))
            return item(msg, path, member, args);
        if (m_prompts.contains(path))
            return prompt(msg, path, member);
        return msg.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject"), path);
    }

    QVariantMap properties(const QString &path) const
    {
        QVariantMap out;
        if (path == kRoot) {
            QList<QDBusObjectPath> collections;
            if (!m->noDefaultCollection)
                collections.append(QDBusObjectPath(kCollection));
            out.insert(QStringLiteral("Collections"), QVariant::fromValue(collections));
        } else if (isCollection(path)) {
            QList<QDBusObjectPath> items;
            for (const QString &p : m->items.keys())
                items.append(QDBusObjectPath(p));
            out.insert(QStringLiteral("Items"), QVariant::fromValue(items));
            out.insert(QStringLiteral("Label"), QStringLiteral("Login"));
            out.insert(QStringLiteral("Locked"), m->locked);
            out.insert(QStringLiteral("Created"), QVariant::fromValue(quint64(0)));
            out.insert(QStringLiteral("Modified"), QVariant::fromValue(quint64(0)));
        } else if (const auto it = m->items.constFind(path); it != m->items.cend()) {
            out.insert(QStringLiteral("Locked"), m->locked);
            out.insert(QStringLiteral("Attributes"), QVariant::fromValue(it->attributes));
            out.insert(QStringLiteral("Label"), it->label);
            out.insert(QStringLiteral("Created"), QVariant::fromValue(quint64(0)));
            out.insert(QStringLiteral("Modified"), QVariant::fromValue(quint64(0)));
        }
        return out;
    }

    QDBusMessage locked(const QDBusMessage &msg)
    {
        return msg.createErrorReply(QStringLiteral("org.freedesktop.Secret.Error.IsLocked"),
                                    QStringLiteral("The collection is locked."));
    }

    QDBusMessage service(const QDBusMessage &msg, const QString &member, const QVariantList &args)
    {
        if (member == QLatin1String("OpenSession")) {
            if (args.value(0).toString() != QLatin1String("plain"))
                return msg.createErrorReply(QDBusError::NotSupported, QStringLiteral("plain only"));
            ++m->sessions;
            const QDBusObjectPath session(kRoot + QStringLiteral("/session/s%1").arg(++m->m_next));
            return msg.createReply(
                QVariantList{QVariant::fromValue(QDBusVariant(QString())), QVariant::fromValue(session)});
        }
        if (member == QLatin1String("SearchItems")) {
            ++m->searches;
            const StringMap wanted = qdbus_cast<StringMap>(args.value(0));
            QList<QDBusObjectPath> found;
            for (auto it = m->items.cbegin(); it != m->items.cend(); ++it) {
                if (includes(it->attributes, wanted) && !(m->locked && m->hidesLockedItems))
                    found.append(QDBusObjectPath(it.key()));
            }
            const QList<QDBusObjectPath> none;
            return msg.createReply(QVariantList{QVariant::fromValue(m->locked ? none : found),
                                                QVariant::fromValue(m->locked ? found : none)});
        }
        if (member == QLatin1String("Unlock")) {
            const QList<QDBusObjectPath> asked = pathsOf(args.value(0));
            const QList<QDBusObjectPath> none;
            if (!m->locked || asked.isEmpty())
                return msg.createReply(QVariantList{QVariant::fromValue(asked), QVariant::fromValue(kNoPrompt)});
            // Locked: the person is asked, through a prompt the caller shows.
            const QString prompt = kRoot + QStringLiteral("/prompt/p%1").arg(++m->m_next);
            m_prompts.insert(prompt, asked);
            return msg.createReply(
                QVariantList{QVariant::fromValue(none), QVariant::fromValue(QDBusObjectPath(prompt))});
        }
        if (member == QLatin1String("GetSecrets")) {
            Secrets secrets;
            const QDBusObjectPath session = qvariant_cast<QDBusObjectPath>(args.value(1));
            for (const QDBusObjectPath &p : pathsOf(args.value(0))) {
                const auto it = m->items.constFind(p.path());
                if (it != m->items.cend() && !m->locked)
                    secrets.insert(p, WireSecret{session, {}, it->secret, QStringLiteral("text/plain")});
            }
            return msg.createReply(QVariant::fromValue(secrets));
        }
        if (member == QLatin1String("ReadAlias"))
            return msg.createReply(
                QVariant::fromValue(m->noDefaultCollection ? kNoPrompt : QDBusObjectPath(kCollection)));
        if (member == QLatin1String("CreateCollection")) {
            if (!m->noDefaultCollection || args.value(1).toString() != QLatin1String("default"))
                return msg.createErrorReply(QDBusError::NotSupported, QStringLiteral("one collection only"));
            // The person is asked to make it (and choose its password), through a prompt.
            const QString prompt = kRoot + QStringLiteral("/prompt/p%1").arg(++m->m_next);
            m_prompts.insert(prompt, {});
            m_creations.insert(prompt);
            return msg.createReply(
                QVariantList{QVariant::fromValue(kNoPrompt), QVariant::fromValue(QDBusObjectPath(prompt))});
        }
        return msg.createErrorReply(QDBusError::UnknownMethod, member);
    }

    QDBusMessage collection(const QDBusMessage &msg, const QString &member, const QVariantList &args)
    {
        if (member != QLatin1String("CreateItem"))
            return msg.createErrorReply(QDBusError::UnknownMethod, member);
        if (m->locked)
            return locked(msg);
        const QVariantMap props = qdbus_cast<QVariantMap>(args.value(0));
        WireSecret secret;
        args.value(1).value<QDBusArgument>() >> secret;
        const bool replace = args.value(2).toBool();
        Item made;
        made.attributes = qdbus_cast<StringMap>(props.value(kItemIface + QStringLiteral(".Attributes")));
        made.label = props.value(kItemIface + QStringLiteral(".Label")).toString();
        made.secret = secret.value;
        QString path;
        if (replace) {
            for (auto it = m->items.cbegin(); it != m->items.cend() && path.isEmpty(); ++it) {
                if (it->attributes == made.attributes)
                    path = it.key();
            }
        }
        if (path.isEmpty())
            path = kCollection + QStringLiteral("/i%1").arg(++m->m_next);
        m->items.insert(path, made);
        return msg.createReply(
            QVariantList{QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(kNoPrompt)});
    }

    QDBusMessage item(const QDBusMessage &msg, const QString &path, const QString &member, const QVariantList &args)
    {
        if (m->locked)
            return locked(msg);
        if (member == QLatin1String("Delete")) {
            m->items.remove(path);
            return msg.createReply(QVariant::fromValue(kNoPrompt));
        }
        if (member == QLatin1String("GetSecret")) {
            const QDBusObjectPath session = qvariant_cast<QDBusObjectPath>(args.value(0));
            return msg.createReply(QVariant::fromValue(
                WireSecret{session, {}, m->items.value(path).secret, QStringLiteral("text/plain")}));
        }
        if (member == QLatin1String("SetSecret")) {
            WireSecret secret;
            args.value(0).value<QDBusArgument>() >> secret;
            m->items[path].secret = secret.value;
            return msg.createReply();
        }
        return msg.createErrorReply(QDBusError::UnknownMethod, member);
    }

    QDBusMessage prompt(const QDBusMessage &msg, const QString &path, const QString &member)
    {
        if (member == QLatin1String("Dismiss")) {
            // The caller withdrew it: a prompt shown ends as dismissed, as a daemon ends it.
            ++m->withdrawals;
            const bool creation = m_creations.remove(path);
            if (m_waiting.remove(path))
                m_completed = creation ? creationEnd(path, false) : completion(path, true, {});
            m_prompts.remove(path);
            return msg.createReply();
        }
        if (member != QLatin1String("Prompt"))
            return msg.createErrorReply(QDBusError::UnknownMethod, member);
        ++m->prompts;
        if (m->promptsWait) {
            // Shown, and left up until the caller withdraws it.
            m_waiting.insert(path);
            return msg.createReply();
        }
        const QList<QDBusObjectPath> asked = m_prompts.take(path);
        if (m_creations.remove(path)) {
            if (m->creationAccepted)
                m->noDefaultCollection = false;
            m_completed = creationEnd(path, !m->noDefaultCollection);
            return msg.createReply();
        }
        if (m->locked && m->unlockAccepted)
            m->locked = false;
        const bool dismissed = m->locked;
        m_completed = completion(path, dismissed, dismissed ? QList<QDBusObjectPath>() : asked);
        return msg.createReply();
    }

    // A creation answers the collection made, or (dismissed) an empty text, as a keyring daemon does.
    static QDBusMessage creationEnd(const QString &path, bool made)
    {
        QDBusMessage completed = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                            QStringLiteral("Completed"));
        completed << !made
                  << (made ? QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusObjectPath(kCollection))))
                           : QVariant::fromValue(QDBusVariant(QString())));
        return completed;
    }

    static QDBusMessage completion(const QString &path, bool dismissed, const QList<QDBusObjectPath> &unlocked)
    {
        QDBusMessage completed = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.Secret.Prompt"),
                                                            QStringLiteral("Completed"));
        completed << dismissed << QVariant::fromValue(QDBusVariant(QVariant::fromValue(unlocked)));
        return completed;
    }

public:
    // Ends the prompts left up as the person dismissing them would.
    void dismissWaiting(QDBusConnection bus)
    {
        for (const QString &path : std::exchange(m_waiting, {})) {
            m_prompts.remove(path);
            bus.send(m_creations.remove(path) ? creationEnd(path, false) : completion(path, true, {}));
        }
    }

private:
    QSet<QString> m_waiting;   // prompts shown and not answered
    QSet<QString> m_creations; // prompts that make the default collection

    FakeSecretService *m;
    QMap<QString, QList<QDBusObjectPath>> m_prompts; // shown or not yet, with what they unlock
    std::optional<QDBusMessage> m_completed;
};

FakeSecretService::FakeSecretService(QObject *parent)
    : QObject(parent), m_dispatcher(std::make_unique<Dispatcher>(this))
{
    qDBusRegisterMetaType<WireSecret>();
    qDBusRegisterMetaType<Secrets>();
    qDBusRegisterMetaType<StringMap>();
}

FakeSecretService::~FakeSecretService() = default;

void FakeSecretService::dismissWaitingPrompts()
{
    if (m_bus)
        m_dispatcher->dismissWaiting(*m_bus);
}

bool FakeSecretService::registerOn(QDBusConnection bus)
{
    m_bus = bus;
    return bus.isConnected() && bus.registerVirtualObject(kRoot, m_dispatcher.get(), QDBusConnection::SubPath)
           && bus.registerService(QStringLiteral("org.freedesktop.secrets"));
}

DesktopKeyring::DesktopKeyring()
{
    m_ready = m_bus.started() && m_service.registerOn(m_bus.connect(QStringLiteral("keyring")));
    if (m_ready)
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
}

FakeSecretService &desktopKeyringIn(std::unique_ptr<DesktopKeyring> &holder)
{
    if (!holder)
        holder = std::make_unique<DesktopKeyring>();
    if (!holder->ready())
        qFatal("no dbus-daemon for the desktop keyring");
    return holder->service();
}

QList<QByteArray> FakeSecretService::secretsWhere(const QMap<QString, QString> &attributes) const
{
    QList<QByteArray> out;
    for (const Item &i : items) {
        if (includes(i.attributes, attributes))
            out.append(i.secret);
    }
    return out;
}

} // namespace ruvo::testing
