#pragma once
// Shared by the conversation tests: alice signed in against the test workspace, bob writing in
// "general", virtual time for the engine's timers and one call to make an engine.

#include "conversation/conversation_engine.h"
#include "server/tst_api_support.h"

#include "platform/memory_secure_storage.h"
#include "platform/platform_settings.h"
#include "workspace/workspace_server.h"

#include <QSet>
#include <QTest>
#include <memory>

namespace ruvo::test {

inline QStringList bodiesOf(const QList<Message> &list)
{
    QStringList out;
    for (const Message &m : list)
        out << m.body();
    return out;
}

inline QStringList idsOf(const QList<Message> &list)
{
    QStringList out;
    for (const Message &m : list)
        out << m.id();
    return out;
}

struct ConversationWorld {
    FakeTime time;
    platform::MemorySecureStorage storage;
    platform::PlatformSettings settings;
    SignedIn w;
    QString bobId;
    QString general;

    ConversationWorld()
    {
        bobId = ws().addUser({.username = QStringLiteral("bob"), .password = QStringLiteral("correct horse battery")});
        general = ws().addChannel(QStringLiteral("general"), {w.aliceId, bobId});
    }

    testing::Workspace &ws() { return w.server.workspace(); }
    testing::ConversationsDomain &conv() { return ws().get<testing::ConversationsDomain>(); }
    Services services() { return Services{&time, &time, &storage, &settings, nullptr}; }
    Channel channel(qint64 unread = 0)
    {
        Channel::Data d = Channel::fromJson(conv().channel(general, w.aliceId)).data();
        d.unread = unread;
        return Channel(d);
    }

    // Posts n messages as bob ("m0", "m1", ...) and answers their ids.
    QStringList post(int n, const QString &prefix = QStringLiteral("m"))
    {
        QStringList ids;
        for (int i = 0; i < n; ++i)
            ids << ws().postMessage(general, bobId, prefix + QString::number(i));
        return ids;
    }

    std::unique_ptr<ConversationEngine> make(ConversationEngine::Options options = {}, MessageOutbox *outbox = nullptr,
                                             qint64 unread = 0)
    {
        return std::make_unique<ConversationEngine>(*w.api, outbox, services(), channel(unread), std::move(options));
    }

    // Started, subscribed, and the quiet reloads of the connection done.
    std::unique_ptr<ConversationEngine> started(ConversationEngine::Options options = {},
                                                MessageOutbox *outbox = nullptr, qint64 unread = 0)
    {
        auto e = make(std::move(options), outbox, unread);
        runSync(e->start());
        settle(*e);
        return e;
    }
    // No read in flight and the subscription's reload done.
    void settle(ConversationEngine &e)
    {
        QVERIFY(waitUntil([&] { return e.socketOpen() && subscribed(); }));
        // The "subscribed" frame is on its way over loopback; its reload begins as it is taken in.
        QVERIFY(markerThrough(e));
        QVERIFY(waitUntil([&] { return e.historyReadsInFlight() == 0 && !e.reloading(); }));
    }
    // Sends each socket on the conversation, once it is subscribed, a presence frame of no one,
    // and waits until e passes it on: every frame its socket brought before was handled. Unlike
    // syncSocket it adds no message.
    bool markerThrough(const ConversationEngine &e)
    {
        const QString marker = QStringLiteral("u-marker");
        bool through = false;
        QObject context;
        QObject::connect(&e, &ConversationEngine::presence, &context,
                         [&](const QString &userId, bool) { through = through || userId == marker; });
        QSet<int> sent;
        return waitUntil([&] {
            for (const testing::SocketInfo &s : w.server.sockets()) {
                if (!s.channels.contains(general) || sent.contains(s.id))
                    continue;
                sent.insert(s.id);
                w.server.sendRaw(QStringLiteral(R"({"type":"presence","user_id":"%1","online":true})").arg(marker),
                                 [id = s.id](const testing::SocketInfo &t) { return t.id == id; });
            }
            return through;
        });
    }
    // Frames on the conversation's socket come in order: once bob's marker shows, every frame the
    // socket brought before it was handled.
    void syncSocket(const ConversationEngine &e)
    {
        const QString marker = ws().postMessage(general, bobId, QStringLiteral("marker"));
        QVERIFY(waitUntil([&] { return idsOf(e.messages()).contains(marker); }));
    }
    bool subscribed()
    {
        for (const auto &s : w.server.sockets())
            if (s.channels.contains(general))
                return true;
        return false;
    }

    int historyGets()
    {
        return w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/channels/*/messages"));
    }
    int readMarks() { return w.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/channels/*/read")); }
    int typingSent()
    {
        int n = 0;
        for (const auto &f : w.server.receivedFrames())
            if (f.text.contains(QLatin1String("\"typing\"")))
                ++n;
        return n;
    }
    // A delay on the next matching requests; the workspace answers them from its state at arrival.
    void hold(const QString &method, const QString &path, int ms, int times = 1)
    {
        testing::Reply r = testing::Reply::real();
        r.delayMs = ms;
        w.server.script(method, path, r, times);
    }
};

} // namespace ruvo::test
