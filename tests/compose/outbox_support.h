#pragma once
// Shared by the outbox tests: a signed-in client against the test workspace, virtual time for the
// outbox's timers, an in-memory secure store, and what the device and the server hold.

#include "compose/outbox.h"
#include "server/tst_api_support.h"

#include "platform/memory_secure_storage.h"
#include "workspace/workspace_server.h"

#include <QTest>
#include <memory>

namespace ruvo::test {

struct OutboxWorld {
    FakeTime time;
    platform::MemorySecureStorage storage;
    SignedIn w;
    QString general;
    QString random;

    OutboxWorld()
    {
        general = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
        random = w.server.workspace().addChannel(QStringLiteral("random"), {w.aliceId});
    }

    Services services() { return Services{&time, &time, &storage, nullptr, nullptr}; }
    std::unique_ptr<MessageOutbox> make() { return std::make_unique<MessageOutbox>(*w.api, services()); }
    std::unique_ptr<MessageOutbox> opened()
    {
        auto outbox = make();
        runSync(outbox->takeOver());
        return outbox;
    }
    PendingMessage enqueue(MessageOutbox &outbox, const QString &text, const QString &channel,
                           EnqueueOptions options = {}, QList<Attachment> attachments = {})
    {
        return runSync(
            outbox.enqueue(std::move(attachments), text, channel, QStringLiteral("general"), std::move(options)));
    }

    testing::ConversationsDomain &conversations() { return w.server.workspace().get<testing::ConversationsDomain>(); }
    // The bodies of a conversation's top-level messages on the server, in history order.
    QStringList bodies(const QString &channelId)
    {
        QStringList out;
        for (const QString &id : conversations().messageIds(channelId))
            out.append(conversations().findMessage(id)->body);
        return out;
    }
    // The bodies of every send that reached the server, in arrival order.
    QStringList postedBodies()
    {
        QStringList out;
        for (const auto &r : w.server.requests(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages")))
            out.append(json::str(r.json().at("body").as_string()));
        return out;
    }
    int posts() { return w.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages")); }
    void answerSends(const testing::Reply &reply, int times = testing::WorkspaceServer::kAlways)
    {
        w.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/messages"), reply, times);
    }

    // The device holds exactly the queue in memory: the whole document, or no value when empty.
    bool storedEqualsMemory(const MessageOutbox &outbox)
    {
        const auto stored = storage.values.constFind(outbox.storageKey());
        const QList<PendingMessage> items = outbox.items();
        if (items.isEmpty())
            return stored == storage.values.constEnd();
        if (stored == storage.values.constEnd())
            return false;
        json::Array messages;
        for (const PendingMessage &m : items)
            messages.push_back(m.toJson());
        json::Object doc;
        doc["origin"] = json::value(w.api->origin());
        doc["user_id"] = json::value(w.aliceId);
        doc["messages"] = std::move(messages);
        return *stored == json::toQString(doc);
    }
};

// How an operation ended: "ok", or the sentence of its refusal.
template <typename T>
QString said(QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>)
            runSync(std::move(task));
        else
            (void)runSync(std::move(task));
        return QStringLiteral("ok");
    } catch (const RuvoError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
}

inline Attachment file(const QString &id, std::optional<Timestamp> createdAt = std::nullopt)
{
    return Attachment(
        Attachment::Data{.id = id, .name = id + QStringLiteral(".txt"), .size = 3, .createdAt = createdAt});
}

} // namespace ruvo::test
