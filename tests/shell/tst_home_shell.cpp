// The headless workspace shell against the test workspace: what it owns and lets go of, the
// account connection and its retry, the routing of account events, refreshes and a rejected
// session, and sign-out.
#include "home_shell_support.h"
#include "support/late_answers.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;
using namespace std::chrono_literals;

namespace {

json::Object frame(std::initializer_list<std::pair<std::string_view, json::Value>> fields)
{
    json::Object o;
    for (const auto &[key, value] : fields)
        o[key] = value;
    return o;
}

// Frames on one socket arrive in order: once this one is seen, every earlier one was handled.
void sync(ShellWorld &w, HomeShellState &shell)
{
    static int n = 0;
    const QString marker = QStringLiteral("marker-%1").arg(++n);
    bool seen = false;
    QObject context;
    QObject::connect(&shell, &HomeShellState::callReceived, &context,
                     [&](const json::Object &call) { seen = seen || json::stringOr(call, "id") == marker; });
    json::Object call;
    call["id"] = json::value(marker);
    w.send(frame({{"type", "call"}, {"call", call}}));
    QVERIFY(waitUntil([&] { return seen; }));
}

// The device store with its removals watched: the keys removed, in order, one key whose removal
// can be held (as a slow disk or keyring), and keys whose removal or writing fails.
class WatchedStore final : public platform::SecureStorage {
public:
    explicit WatchedStore(platform::MemorySecureStorage &inner) : m_inner(inner) {}

    QStringList removals;
    QString held;         // its removal waits until release()
    QString failing;      // its removal fails
    QString failingWrite; // writing it fails

    bool holding() const { return bool(m_waiting); }
    void release()
    {
        held.clear();
        if (std::coroutine_handle<> h = std::exchange(m_waiting, {}))
            h.resume();
    }

    QCoro::Task<std::optional<QString>> read(QString key) override { return m_inner.read(std::move(key)); }
    QCoro::Task<> write(QString key, QString value) override
    {
        if (key == failingWrite)
            throw StorageError(platform::StorageTexts::couldNotWrite);
        auto writing = m_inner.write(std::move(key), std::move(value));
        co_await std::move(writing);
    }
    QCoro::Task<> setAside(QString key) override { return m_inner.setAside(std::move(key)); }
    QCoro::Task<> remove(QString key) override
    {
        removals.append(key);
        if (key == held) {
            Gate gate{this};
            co_await gate;
        }
        if (key == failing)
            throw StorageError(platform::StorageTexts::couldNotWrite);
        auto removing = m_inner.remove(std::move(key));
        co_await std::move(removing);
    }

private:
    struct Gate {
        WatchedStore *self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) { self->m_waiting = h; }
        void await_resume() const noexcept {}
    };
    platform::MemorySecureStorage &m_inner;
    std::coroutine_handle<> m_waiting;
};

// The program started again for a user: a new client with the given session (restored by the
// session gate), or with a new one (signed in again).
void startAgain(ShellWorld &w, const QString &userId, std::optional<QString> token = std::nullopt)
{
    w.api = makeRuvoApi(w.server.origin(), Timers::system());
    w.api->setToken(token ? *token : w.server.workspace().createSession(userId));
    w.api->setMe(User::fromJson(w.server.workspace().user(userId)));
}

// Sign-out marks left on the device.
QStringList marksOn(const platform::MemorySecureStorage &storage)
{
    QStringList out;
    for (const QString &key : storage.values.keys())
        if (key.startsWith(QLatin1String("ruvo.discarded.v1.")))
            out << key;
    return out;
}

int sends(ShellWorld &w) { return w.requests("POST", "/api/channels/*/messages"); }

QString markOf(const QString &storageKey) { return QStringLiteral("ruvo.discarded.v1.") + storageKey; }

// Queues a message; false when the outbox refused it.
bool queue(HomeShellState &shell, const QString &channel, const char *text)
{
    try {
        runSync(shell.outbox()->enqueue({}, QString::fromLatin1(text), channel, QStringLiteral("general")));
        return true;
    } catch (const RuvoError &) {
        return false;
    }
}

// Three messages queued behind a head the workspace keeps answering with 503, and a draft: what
// "Discard and sign out" discards.
void queueThreeAndADraft(ShellWorld &w, HomeShellState &shell)
{
    w.server.script("POST", "/api/channels/*/messages", Reply::error(503, QStringLiteral("Busy.")),
                    testing::WorkspaceServer::kAlways);
    shell.drafts()->write(w.general, QStringLiteral("half a thought"));
    runSync(shell.drafts()->flush());
    for (const char *text : {"one", "two", "three"}) {
        QCoro::Task<PendingMessage> queuing =
            shell.outbox()->enqueue({}, QString::fromLatin1(text), w.general, QStringLiteral("general"));
        runSync(std::move(queuing));
    }
    QVERIFY(waitUntil([&] {
        return shell.outbox()->items().first().attempts() == 1 && shell.outbox()->isWaitingForBackOff()
               && !shell.outbox()->isFlushing();
    }));
}

// A signed-in shell whose session is stored on a watched device store, with three messages
// queued behind a busy workspace and a draft, the person answering yes to "Discard and sign out".
struct SignOutWorld : ShellWorld {
    WatchedStore watched{storage};
    std::unique_ptr<HomeShellState> shell;
    int sent = 0;

    SignOutWorld()
    {
        store = &watched;
        answer = true;
        shell = ready();
        runSync(SessionStore(storage).save(api->origin(), *api->token()));
        queueThreeAndADraft(*this, *shell);
        sent = sends(*this);
    }
};

} // namespace

class TestHomeShell : public QObject {
    Q_OBJECT

private slots:
    // ---- ownership and lifecycle ----

    void startsTheSessionAndLetsGoOfItInOrder()
    {
        ShellWorld w;
        auto shell = w.ready();
        QPointer<MessageOutbox> outbox = shell->outbox();
        QPointer<ConversationDrafts> drafts = shell->drafts();
        QCOMPARE(shell->channels().size(), 2);
        QCOMPARE(shell->snapshot()->channels().size(), 2);
        QVERIFY(shell->snapshot()->connected());
        // No load of quiet hours is still on its way to the server when the requests are counted.
        QVERIFY(waitUntil([&] { return shell->quietHoursReady() && !shell->isLoadingQuietHours(); }));
        // The account's shared stores are followed, not owned.
        const auto needsYou = shell->needsYou();
        QVERIFY(needsYou && needsYou->isAwake());
        QVERIFY(shell->meetings());
        QCOMPARE(w.accountSockets(), 1);

        shell->dispose();
        QVERIFY(!needsYou->isAwake());
        QVERIFY(!needsYou->isRetired());
        QVERIFY(waitUntil([&] { return w.accountSockets() == 0; }));
        QVERIFY(waitUntil([&] { return outbox.isNull() && drafts.isNull(); }));
        // No timer of the shell runs on.
        const int loads = w.channelLoads();
        const int preferenceLoads = w.requests("GET", "/api/notification-preferences");
        w.time.advance(61'000ms);
        // A rejected session no longer reaches the disposed shell; its answer also comes after
        // whatever the shell could have sent on the same client before.
        w.server.script("GET", "/api/presence", Reply::error(401, QStringLiteral("Sign in again.")));
        try {
            runSync(w.api->presence());
        } catch (const ApiException &) {
        }
        QVERIFY(w.signIns.isEmpty());
        QCOMPARE(w.channelLoads(), loads);
        QCOMPARE(w.requests("GET", "/api/notification-preferences"), preferenceLoads);
    }

    void appliesNothingThatArrivesAfterDisposal()
    {
        ShellWorld w;
        w.server.script("GET", "/api/channels", Reply::real().after(300));
        w.server.delayUpgrades(300);
        auto shell = w.make();
        shell->dispose();
        // The connection asked for before disposal reaches the workspace, on a slow machine later
        // than the first answers.
        QVERIFY(waitUntil([&] { return w.upgrades() == 1; }));
        QVERIFY(lateAnswersLanded(w.server));
        QVERIFY(shell->channels().isEmpty());
        QVERIFY(!shell->hasSocket());
        // The socket that connected late was closed at once.
        QVERIFY(waitUntil([&] { return w.accountSockets() == 0; }));
        QCOMPARE(w.upgrades(), 1);
    }

    void retriesTheAccountConnectionEveryThreeSecondsUntilItConnects()
    {
        ShellWorld w;
        w.server.refuseUpgrades(true);
        auto shell = w.make();
        QVERIFY(waitUntil([&] { return shell->isReconnectScheduled(); }));
        QCOMPARE(w.upgrades(), 1);
        QVERIFY(!shell->connected());
        QVERIFY(!shell->snapshot()->connected());

        w.time.advance(2999ms);
        QVERIFY(shell->isReconnectScheduled()); // the retry still waits
        QCOMPARE(w.upgrades(), 1);
        w.time.advance(1ms);
        QVERIFY(waitUntil([&] { return w.upgrades() == 2 && shell->isReconnectScheduled(); }));

        w.server.refuseUpgrades(false);
        w.time.advance(3000ms);
        QVERIFY(waitUntil([&] { return shell->connected(); }));
        QVERIFY(!shell->isReconnectScheduled());
        QCOMPARE(w.accountSockets(), 1);
    }

    void aReturnToOnlineRaisesTheRevisionAndRefreshesQuietly()
    {
        ShellWorld w;
        auto shell = w.ready();
        const qint64 revision = shell->workspaceRevision().value();
        const int loads = w.channelLoads();
        w.server.closeSockets();
        QVERIFY(waitUntil([&] { return !shell->connected(); }));
        QVERIFY(waitUntil([&] { return shell->connected(); }, 10000));
        QCOMPARE(shell->workspaceRevision().value(), revision + 1);
        QVERIFY(waitUntil([&] { return w.channelLoads() == loads + 1; }));
        QVERIFY(!shell->loadError());
    }

    // ---- account events ----

    void routesAccountEvents_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<int>("refreshes");
        QTest::addColumn<int>("revisions");
        QTest::addColumn<int>("preferenceLoads");
        QTest::addColumn<int>("alerts");
        QTest::addColumn<int>("calls");
        QTest::addColumn<bool>("bobOnline");

        QTest::newRow("workspace changed")
            << QByteArray(R"({"type":"workspace_changed"})") << 1 << 1 << 0 << 0 << 0 << false;
        QTest::newRow("outside people") << QByteArray(R"({"type":"channel_externals_changed"})") << 1 << 0 << 0 << 0
                                        << 0 << false;
        QTest::newRow("guest link, unlisted channel")
            << QByteArray(R"({"type":"guest_link_updated","link":{"channel_id":"c-new"}})") << 1 << 0 << 0 << 0 << 0
            << false;
        QTest::newRow("guest link, listed channel")
            << QByteArray(R"({"type":"guest_link_updated","link":{"channel_id":"GENERAL"}})") << 0 << 0 << 0 << 0 << 0
            << false;
        QTest::newRow("guest link, deleted channel")
            << QByteArray(R"({"type":"guest_link_updated","link":{"channel_id":"c-gone"}})") << 0 << 0 << 0 << 0 << 0
            << false;
        QTest::newRow("guest link, no object")
            << QByteArray(R"({"type":"guest_link_updated","link":"c-new"})") << 0 << 0 << 0 << 0 << 0 << false;
        QTest::newRow("preferences") << QByteArray(R"({"type":"notification_preferences"})") << 0 << 0 << 1 << 0 << 0
                                     << false;
        QTest::newRow("presence") << QByteArray(R"({"type":"presence","user_id":"BOB","online":true})") << 0 << 0 << 0
                                  << 0 << 0 << true;
        QTest::newRow("presence as text")
            << QByteArray(R"({"type":"presence","user_id":"BOB","online":"true"})") << 0 << 0 << 0 << 0 << 0 << false;
        QTest::newRow("call") << QByteArray(R"({"type":"call","call":{"id":"k1"}})") << 0 << 0 << 0 << 0 << 1 << false;
        QTest::newRow("call, no object") << QByteArray(R"({"type":"call","call":"k1"})") << 0 << 0 << 0 << 0 << 0
                                         << false;
        QTest::newRow("message notification")
            << QByteArray(R"({"type":"message_notification","channel_id":"GENERAL","notification":{"title":"bob"}})")
            << 1 << 0 << 0 << 1 << 0 << false;
        QTest::newRow("other type") << QByteArray(R"({"type":"typing","channel_id":"GENERAL"})") << 0 << 0 << 0 << 0
                                    << 0 << false;
    }

    void routesAccountEvents()
    {
        QFETCH(QByteArray, event);
        QFETCH(int, refreshes);
        QFETCH(int, revisions);
        QFETCH(int, preferenceLoads);
        QFETCH(int, alerts);
        QFETCH(int, calls);
        QFETCH(bool, bobOnline);

        ShellWorld w;
        auto shell = w.ready();
        shell->removeChannel(QStringLiteral("c-gone"));
        QVERIFY(waitUntil([&] { return shell->quietHoursReady() && !shell->isLoadingQuietHours(); }));
        QList<json::Object> alerted;
        QList<json::Object> called;
        connect(shell.get(), &HomeShellState::desktopMessage, this, [&](const json::Object &e) { alerted.append(e); });
        connect(shell.get(), &HomeShellState::callReceived, this, [&](const json::Object &c) {
            if (!json::stringOr(c, "id").startsWith(QLatin1String("marker-")))
                called.append(c);
        });
        const int loads = w.channelLoads();
        const int prefs = w.requests("GET", "/api/notification-preferences");
        const qint64 revision = shell->workspaceRevision().value();

        QByteArray text = event;
        text.replace("GENERAL", w.general.toUtf8()).replace("BOB", w.bobId.toUtf8());
        w.send(json::parseObject(text));
        sync(w, *shell);
        w.time.advance(500ms); // the activity debounce
        // The reloads it starts arrive in their own time; then a while more shows that none follow.
        QTRY_VERIFY_WITH_TIMEOUT(w.channelLoads() - loads == refreshes
                                     && shell->workspaceRevision().value() - revision == revisions
                                     && w.requests("GET", "/api/notification-preferences") - prefs == preferenceLoads,
                                 20000);
        // Once those are done nothing else is under way; only a timer could start more.
        QVERIFY(waitUntil([&] { return !shell->loading() && !shell->isLoadingQuietHours(); }));

        QCOMPARE(w.channelLoads() - loads, refreshes);
        QCOMPARE(shell->workspaceRevision().value() - revision, revisions);
        QCOMPARE(w.requests("GET", "/api/notification-preferences") - prefs, preferenceLoads);
        QCOMPARE(alerted.size(), alerts);
        if (alerts)
            QVERIFY(json::find(alerted.first(), "notification")); // kept by the socket
        QCOMPARE(called.size(), calls);
        QCOMPARE(shell->online().contains(w.bobId), bobOnline);
        QCOMPARE(shell->snapshot()->online().contains(w.bobId), bobOnline);
    }

    void aDeletedChannelIsNeverListedAgain()
    {
        ShellWorld w;
        auto shell = w.ready();
        shell->shell()->openConversation(w.random);
        const qint64 revision = shell->workspaceRevision().value();

        // Reported deleted while the server still lists it.
        const auto deleted = frame({{"type", "channel_deleted"}, {"channel_id", json::value(w.random)}});
        w.send(deleted);
        QVERIFY(waitUntil([&] { return shell->deletedChannelIds().contains(w.random); }));
        QCOMPARE(shell->channels().size(), 1);
        QCOMPARE(shell->snapshot()->channels().size(), 1);
        // The column is filled again, with a conversation still listed.
        QCOMPARE(shell->shell()->conversationId(), w.general);
        QCOMPARE(shell->shell()->history().size(), 1);
        QCOMPARE(shell->workspaceRevision().value(), revision + 1);

        runSync(shell->refresh());
        QCOMPARE(shell->channels().size(), 1);
        QCOMPARE(shell->channels().first().id(), w.general);

        // The same report again changes nothing.
        w.send(deleted);
        sync(w, *shell);
        QCOMPARE(shell->workspaceRevision().value(), revision + 1);
    }

    void aChannelDeletedByItsOwnerLeavesTheList()
    {
        ShellWorld w;
        auto shell = w.ready();
        RuvoApi bob(w.server.origin(), Timers::system());
        bob.setToken(w.server.workspace().createSession(w.bobId));
        bob.setMe(User::fromJson(w.server.workspace().user(w.bobId)));
        QCoro::Task<json::Object> deleting =
            bob.requestJson(QStringLiteral("DELETE"), QStringLiteral("/api/channels/") + w.general,
                            json::Object{{"version", 1}, {"confirm_name", "general"}});
        runSync(std::move(deleting));
        QVERIFY(waitUntil([&] { return shell->channels().size() == 1; }));
        QCOMPARE(shell->channels().first().id(), w.random);

        // Only the owner or an admin may delete.
        QCoro::Task<json::Object> refused =
            w.api->requestJson(QStringLiteral("DELETE"), QStringLiteral("/api/channels/") + w.random,
                               json::Object{{"version", 1}, {"confirm_name", "random"}});
        QVERIFY_THROWS_EXCEPTION(ApiException, runSync(std::move(refused)));
    }

    void anOpenConversationThatLeavesTheListIsClosed()
    {
        ShellWorld w;
        auto shell = w.ready();
        shell->shell()->openConversation(w.random);
        w.server.workspace().get<testing::ConversationsDomain>().removeMember(w.random, w.aliceId);
        runSync(shell->refresh(true));
        QCOMPARE(shell->shell()->conversationId(), w.general);
        QVERIFY(!shell->shell()->history().contains(ShellLocation::conversation(w.random)));
    }

    void activityRefreshesOnceAfterTheLastOfABurst()
    {
        ShellWorld w;
        auto shell = w.ready();
        // What the connection began as it opened is over.
        QVERIFY(
            waitUntil([&] { return shell->quietHoursReady() && !shell->isLoadingQuietHours() && !shell->loading(); }));
        const int loads = w.channelLoads();
        for (int i = 0; i < 10; ++i) {
            if (i > 0)
                w.time.advance(40ms);
            shell->conversationActivity();
        }
        w.time.advance(499ms);
        QVERIFY(!shell->loading()); // a refresh starts at once when its timer fires
        QCOMPARE(w.channelLoads(), loads);
        w.time.advance(1ms);
        QVERIFY(waitUntil([&] { return w.channelLoads() == loads + 1; }));
        QVERIFY(waitUntil([&] { return !shell->loading(); }));
        QCOMPARE(w.channelLoads(), loads + 1);
    }

    void aFailedRefreshShowsItsErrorOnlyWhenNotQuiet()
    {
        ShellWorld w;
        auto shell = w.ready();
        w.server.script("GET", "/api/channels", Reply::error(503, QStringLiteral("Down for maintenance.")), 2);
        runSync(shell->refresh(true));
        QCOMPARE(shell->loadError(), std::nullopt);
        QCOMPARE(shell->channels().size(), 2);
        runSync(shell->refresh());
        QCOMPARE(shell->loadError(), QStringLiteral("Down for maintenance."));
        QCOMPARE(shell->channels().size(), 2);
        runSync(shell->refresh());
        QCOMPARE(shell->loadError(), std::nullopt);
    }

    // ---- a rejected session ----

    void aRejectedSessionSignsInAgainKeepingDraftsAndOutbox()
    {
        ShellWorld w;
        auto shell = w.ready();
        runSync(SessionStore(w.storage).save(w.api->origin(), *w.api->token()));
        shell->drafts()->write(w.general, QStringLiteral("half a thought"));
        runSync(shell->drafts()->flush());
        const QString draftsKey = shell->drafts()->storageKey();

        w.server.script("GET", "/api/channels", Reply::error(401, QStringLiteral("Sign in again.")));
        runSync(shell->refresh());
        QVERIFY(waitUntil([&] { return !w.signIns.isEmpty(); }));
        quietPeriod(); // another rejection on its way would ask again
        QCOMPARE(w.signIns, QList<std::optional<QString>>{HomeShellState::kSessionEnded});
        QVERIFY(shell->isLeaving());
        QCOMPARE(w.api->token(), std::nullopt);
        QCOMPARE(runSync(SessionStore(w.storage).read()), std::nullopt);
        QVERIFY(w.storage.values.contains(draftsKey));
        QVERIFY(waitUntil([&] { return w.accountSockets() == 0; }));
        QCOMPARE(w.requests("POST", "/api/logout"), 0);
    }

    void aRejectionOfAnOlderSessionRefreshesInstead()
    {
        ShellWorld w;
        auto shell = w.ready();
        const int loads = w.channelLoads();
        w.server.script("GET", "/api/channels", Reply::error(401, QStringLiteral("Sign in again.")).after(300));
        auto refreshing = inBackground(shell->refresh());
        QVERIFY(waitUntil([&] { return w.channelLoads() == loads + 1; }));
        // The session rotates while the request is out.
        w.api->setToken(w.server.workspace().createSession(w.aliceId));
        QVERIFY(waitUntil([&] { return w.channelLoads() == loads + 2 && !shell->loading(); }));
        QVERIFY(refreshing->wait());
        QVERIFY(w.signIns.isEmpty());
        QVERIFY(!shell->isLeaving());
        QCOMPARE(shell->channels().size(), 2);
    }

    void aRejectionDuringARotationWaitsForItThenRefreshes()
    {
        ShellWorld w;
        auto shell = w.ready();
        const int loads = w.channelLoads();
        const auto oldToken = w.api->token();
        w.server.script("POST", "/api/me/password", Reply::real().after(600));
        auto rotating = inBackground(
            w.api->changePassword(QStringLiteral("correct horse battery"), QStringLiteral("a new and longer horse")));
        QVERIFY(waitUntil([&] { return w.requests("POST", "/api/me/password") == 1; }));
        QVERIFY(w.api->rotatingSession());
        w.server.script("GET", "/api/channels", Reply::error(401, QStringLiteral("Sign in again.")));
        auto refreshing = inBackground(shell->refresh());
        // The 401 came while the rotation was out: nothing is decided until it ends.
        QVERIFY(waitUntil([&] { return w.channelLoads() == loads + 1; }));
        quietPeriod(); // the 401 lands while the rotation is still out
        QVERIFY(w.api->rotatingSession());
        QCOMPARE(w.channelLoads(), loads + 1);
        QVERIFY(waitUntil([&] { return !w.api->rotatingSession(); }));
        QVERIFY(w.api->token() != oldToken);
        QVERIFY(waitUntil([&] { return w.channelLoads() == loads + 2 && !shell->loading(); }));
        QVERIFY(rotating->wait() && refreshing->wait());
        QVERIFY(w.signIns.isEmpty());
        QVERIFY(!shell->isLeaving());
        QCOMPARE(shell->channels().size(), 2);
    }

    // ---- sign-out ----

    void signsOutAtOnceWhenNothingWouldBeLost()
    {
        ShellWorld w;
        auto shell = w.ready();
        runSync(SessionStore(w.storage).save(w.api->origin(), *w.api->token()));
        runSync(shell->logout());
        QVERIFY(w.questions.isEmpty());
        QCOMPARE(w.signIns, QList<std::optional<QString>>{std::nullopt});
        QCOMPARE(w.requests("DELETE", "/api/devices/*"), 1);
        QCOMPARE(w.requests("POST", "/api/logout"), 1);
        QCOMPARE(w.api->token(), std::nullopt);
        QCOMPARE(w.api->me(), std::nullopt);
        QCOMPARE(runSync(SessionStore(w.storage).read()), std::nullopt);
        // The installation id stays on the device.
        QVERIFY(w.storage.values.contains(SessionStore::installationKey));
    }

    void asksBeforeErasingDraftsOrQueuedMessages_data()
    {
        QTest::addColumn<bool>("queued");
        QTest::addColumn<bool>("answer");
        QTest::newRow("a draft, stay") << false << false;
        QTest::newRow("a draft, discard") << false << true;
        QTest::newRow("a queued message, discard") << true << true;
    }

    void asksBeforeErasingDraftsOrQueuedMessages()
    {
        QFETCH(bool, queued);
        QFETCH(bool, answer);
        ShellWorld w;
        w.answer = answer;
        auto shell = w.ready();
        shell->drafts()->write(w.general, QStringLiteral("half a thought"));
        if (queued) {
            w.server.script("POST", "/api/channels/*/messages", Reply::hanging(), testing::WorkspaceServer::kAlways);
            QCoro::Task<PendingMessage> queuing =
                shell->outbox()->enqueue({}, QStringLiteral("hello"), w.general, QStringLiteral("general"));
            runSync(std::move(queuing));
        }
        const QString outboxKey = shell->outbox()->storageKey();
        const QString draftsKey = shell->drafts()->storageKey();

        runSync(shell->logout());
        QCOMPARE(w.questions, QStringList{HomeShellState::signOutText(queued ? 1 : 0)});
        if (!answer) {
            QVERIFY(!shell->isLeaving());
            QVERIFY(w.signIns.isEmpty());
            QCOMPARE(w.requests("POST", "/api/logout"), 0);
            QCOMPARE(shell->drafts()->read(w.general), QStringLiteral("half a thought"));
            return;
        }
        QCOMPARE(w.signIns, QList<std::optional<QString>>{std::nullopt});
        QVERIFY(!w.storage.values.contains(draftsKey));
        QVERIFY(!w.storage.values.contains(outboxKey));
    }

    // The stored session is forgotten before the drafts and the outbox are erased: a sign-out cut
    // short anywhere (a slow keyring, the program killed) starts next time either signed in with
    // everything kept or signed out, never signed in with the queue gone.
    void forgetsTheStoredSessionBeforeErasingTheQueue()
    {
        ShellWorld w;
        WatchedStore watched(w.storage);
        w.store = &watched;
        w.answer = true;
        auto shell = w.ready();
        runSync(SessionStore(w.storage).save(w.api->origin(), *w.api->token()));
        shell->drafts()->write(w.general, QStringLiteral("half a thought"));
        w.server.script("POST", "/api/channels/*/messages", Reply::hanging(), testing::WorkspaceServer::kAlways);
        QCoro::Task<PendingMessage> queuing =
            shell->outbox()->enqueue({}, QStringLiteral("hello"), w.general, QStringLiteral("general"));
        runSync(std::move(queuing));
        runSync(shell->drafts()->flush());
        const QString sessionKey = SessionStore::sessionKey;
        const QString draftsKey = shell->drafts()->storageKey();
        const QString outboxKey = shell->outbox()->storageKey();
        const auto erased = [&] {
            QStringList out;
            for (const QString &key : std::as_const(watched.removals))
                if (key == sessionKey || key == draftsKey || key == outboxKey)
                    out << key;
            return out;
        };

        watched.held = sessionKey;
        auto signingOut = inBackground(shell->logout());
        QVERIFY(waitUntil([&] { return watched.holding(); }));
        quietPeriod();
        // Killed here, the next start is signed in with its drafts and queue.
        QCOMPARE(erased(), QStringList{sessionKey});
        QVERIFY(w.storage.values.contains(sessionKey));
        QVERIFY(w.storage.values.contains(draftsKey));
        QVERIFY(w.storage.values.contains(outboxKey));

        watched.release();
        QVERIFY(signingOut->wait());
        QCOMPARE(erased(), QStringList({sessionKey, draftsKey, outboxKey}));
        QVERIFY(!w.storage.values.contains(draftsKey));
        QVERIFY(!w.storage.values.contains(outboxKey));
        QCOMPARE(w.signIns, QList<std::optional<QString>>{std::nullopt});
    }

    // Killed while the drafts or the outbox are slowly being erased, after the session went: the
    // next start is signed out, and when the same person signs in again nothing they discarded is
    // sent or kept. Until then the outbox sends nothing more. Another account's queue on the device
    // is its own.
    void anInterruptedSignOutNeverSendsWhatItDiscarded_data()
    {
        QTest::addColumn<bool>("outboxHeld");
        QTest::newRow("slow drafts removal") << false;
        QTest::newRow("slow outbox removal") << true;
    }
    void anInterruptedSignOutNeverSendsWhatItDiscarded()
    {
        QFETCH(bool, outboxHeld);
        ShellWorld w;
        WatchedStore watched(w.storage);
        w.store = &watched;
        w.answer = true;
        // Bob's queue, from his earlier sign-in on this device.
        w.server.script("POST", "/api/channels/*/messages", Reply::error(503, QStringLiteral("Busy.")),
                        testing::WorkspaceServer::kAlways);
        const RuvoApiPtr alice = w.api;
        startAgain(w, w.bobId);
        {
            MessageOutbox bobs(*w.api, w.services());
            runSync(bobs.takeOver());
            runSync(bobs.enqueue({}, QStringLiteral("from bob"), w.general, QStringLiteral("general")));
            QVERIFY(waitUntil([&] { return bobs.items().first().attempts() == 1 && !bobs.isFlushing(); }));
        }
        w.api = alice;
        auto shell = w.ready();
        runSync(SessionStore(w.storage).save(w.api->origin(), *w.api->token()));
        queueThreeAndADraft(w, *shell);
        const int sent = sends(w);

        watched.held = outboxHeld ? shell->outbox()->storageKey() : shell->drafts()->storageKey();
        auto signingOut = inBackground(shell->logout());
        QVERIFY(waitUntil([&] { return watched.holding(); }));
        // However long the removal takes, nothing more goes out.
        w.server.clearScripts();
        w.time.advance(60'000ms);
        quietPeriod();
        QCOMPARE(sends(w), sent);

        // Killed here: the next start is signed out.
        shell.reset();
        QCOMPARE(runSync(SessionStore(w.storage).read()), std::nullopt);

        // The same person signs in again: nothing of what they discarded goes out or stays.
        w.store = &w.storage;
        startAgain(w, w.aliceId);
        auto again = w.ready();
        QVERIFY(waitUntil([&] { return again->outbox()->isLoaded() && !again->outbox()->isFlushing(); }));
        w.time.advance(60'000ms);
        quietPeriod();
        QCOMPARE(sends(w), sent);
        QVERIFY(again->outbox()->items().isEmpty());
        QCOMPARE(again->drafts()->read(w.general), QString());
        QVERIFY(!w.storage.values.contains(again->outbox()->storageKey()));
        QVERIFY(!w.storage.values.contains(again->drafts()->storageKey()));
        QCOMPARE(marksOn(w.storage), QStringList());
        again.reset();

        // Bob's own queue goes when he signs in.
        startAgain(w, w.bobId);
        auto bobs = w.ready();
        QVERIFY(waitUntil([&] { return bobs->outbox()->isLoaded() && bobs->outbox()->items().isEmpty(); }));
        QCOMPARE(sends(w), sent + 1);
        QCOMPARE(w.server.requests("POST", "/api/channels/*/messages").last().json().at("body").as_string(),
                 "from bob");

        bobs.reset();
        watched.release();
        QVERIFY(signingOut->wait());
    }

    // Killed while the stored session was being forgotten: the next start restores that session,
    // finishes its sign-out without asking and without showing the workspace, and sends nothing.
    void aSignOutCutShortBeforeTheSessionWentIsFinishedAtTheNextStart()
    {
        SignOutWorld w;
        WatchedStore &watched = w.watched;
        std::unique_ptr<HomeShellState> &shell = w.shell;
        const int sent = w.sent;
        const QString draftsKey = shell->drafts()->storageKey();
        const QString outboxKey = shell->outbox()->storageKey();

        watched.held = SessionStore::sessionKey;
        auto signingOut = inBackground(shell->logout());
        QVERIFY(waitUntil([&] { return watched.holding(); }));
        const int asked = w.questions.size();
        shell.reset();
        const std::optional<SavedSession> restored = runSync(SessionStore(w.storage).read());
        QVERIFY(restored);

        w.server.clearScripts();
        w.store = &w.storage;
        startAgain(w, w.aliceId, restored->token);
        auto again = w.make();
        QVERIFY(waitUntil([&] { return !w.signIns.isEmpty(); }));
        QCOMPARE(w.signIns, QList<std::optional<QString>>{std::nullopt});
        QCOMPARE(w.questions.size(), asked);
        QVERIFY(!again->draftsReady());
        QCOMPARE(w.requests("POST", "/api/logout"), 1);
        QCOMPARE(runSync(SessionStore(w.storage).read()), std::nullopt);
        QVERIFY(!w.storage.values.contains(draftsKey));
        QVERIFY(!w.storage.values.contains(outboxKey));
        QCOMPARE(marksOn(w.storage), QStringList());
        w.time.advance(60'000ms);
        quietPeriod();
        QCOMPARE(sends(w), sent);

        again.reset();
        watched.release();
        QVERIFY(signingOut->wait());
    }

    // Any step before the erase is through fails (the session cannot be forgotten, a mark cannot
    // be stored, erasing fails): the person stays signed in and is told; the device keeps the
    // session, the drafts and the queue, and no mark; the queue goes on unless its own erase
    // began (then it stays stopped, kept on the device).
    void aFailedSignOutKeepsEverything_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("sendsAgain");
        QTest::newRow("the session") << "session" << true;
        QTest::newRow("the drafts' mark") << "drafts mark" << true;
        // A locked keyring whose prompt was dismissed: the mark is neither stored nor removed.
        QTest::newRow("the outbox's mark") << "outbox mark" << true;
        QTest::newRow("the drafts") << "drafts" << true;
        QTest::newRow("the outbox") << "outbox" << false;
    }
    void aFailedSignOutKeepsEverything()
    {
        QFETCH(QString, failing);
        QFETCH(bool, sendsAgain);
        SignOutWorld w;
        WatchedStore &watched = w.watched;
        std::unique_ptr<HomeShellState> &shell = w.shell;
        const int sent = w.sent;
        const QString draftsKey = shell->drafts()->storageKey();
        const QString outboxKey = shell->outbox()->storageKey();
        if (failing == QLatin1String("session"))
            watched.failing = SessionStore::sessionKey;
        else if (failing == QLatin1String("drafts mark"))
            watched.failingWrite = markOf(draftsKey);
        else if (failing == QLatin1String("outbox mark"))
            watched.failingWrite = watched.failing = markOf(outboxKey);
        else if (failing == QLatin1String("drafts"))
            watched.failing = draftsKey;
        else
            watched.failing = outboxKey;

        runSync(shell->logout());
        QCOMPARE(w.notices, QStringList{HomeShellState::kEraseFailed});
        QVERIFY(w.signIns.isEmpty());
        QVERIFY(!shell->isLeaving());
        QCOMPARE(w.requests("POST", "/api/logout"), 0);
        const std::optional<SavedSession> kept = runSync(SessionStore(w.storage).read());
        QVERIFY(kept);
        QCOMPARE(kept->token, *w.api->token());
        QCOMPARE(marksOn(w.storage), QStringList());
        QVERIFY(w.storage.values.contains(outboxKey));
        QCOMPARE(shell->drafts()->read(w.general), QStringLiteral("half a thought"));
        w.time.advance(ConversationDrafts::kSaveDelay);
        QVERIFY(waitUntil([&] { return w.storage.values.contains(draftsKey); }));

        w.server.clearScripts();
        w.time.advance(60'000ms);
        if (sendsAgain) {
            QVERIFY(waitUntil([&] { return shell->outbox()->items().isEmpty(); }));
            QCOMPARE(sends(w), sent + 3);
            QVERIFY(queue(*shell, w.general, "four"));
            QVERIFY(waitUntil([&] { return shell->outbox()->items().isEmpty(); }));
            QCOMPARE(sends(w), sent + 4);
        } else {
            quietPeriod();
            QCOMPARE(sends(w), sent);
        }
    }

    // The outbox's mark was stored, then the sign-out failed and the store would not remove the
    // mark. While it stays nothing is taken or sent; once it can go, it goes before the queue is
    // written again, so a later start keeps what was queued after the failure and stays signed in.
    void aMarkTheStoreWouldNotRemoveNeverErasesWhatFollows()
    {
        SignOutWorld w;
        WatchedStore &watched = w.watched;
        std::unique_ptr<HomeShellState> &shell = w.shell;
        const int sent = w.sent;
        const QString outboxKey = shell->outbox()->storageKey();
        watched.failingWrite = markOf(shell->drafts()->storageKey());
        watched.failing = markOf(outboxKey);

        runSync(shell->logout());
        QCOMPARE(w.notices, QStringList{HomeShellState::kEraseFailed});
        QVERIFY(!shell->isLeaving());
        QCOMPARE(marksOn(w.storage), QStringList{markOf(outboxKey)});
        QVERIFY(!queue(*shell, w.general, "refused"));
        w.server.clearScripts();
        w.time.advance(60'000ms);
        quietPeriod();
        QCOMPARE(sends(w), sent);
        QCOMPARE(shell->outbox()->items().size(), 3);

        // The store takes the removal again: the next message first takes the mark away.
        watched.failing.clear();
        w.server.script("POST", "/api/channels/*/messages", Reply::error(503, QStringLiteral("Busy.")),
                        testing::WorkspaceServer::kAlways);
        QVERIFY(queue(*shell, w.general, "four"));
        QCOMPARE(marksOn(w.storage), QStringList());
        QCOMPARE(shell->outbox()->items().size(), 4);
        const std::optional<QString> token = w.api->token();
        shell.reset();

        w.store = &w.storage;
        startAgain(w, w.aliceId, token);
        auto again = w.ready();
        QVERIFY(waitUntil([&] { return again->outbox()->isLoaded(); }));
        QVERIFY(w.signIns.isEmpty());
        QCOMPARE(again->outbox()->items().size(), 4);
        QCOMPARE(again->outbox()->items().last().body(), QStringLiteral("four"));
        QCOMPARE(again->drafts()->read(w.general), QStringLiteral("half a thought"));
        QVERIFY(runSync(SessionStore(w.storage).read()));
    }

    // Two windows of one account: the one holding the queue is killed while it signs out. The other,
    // taking the queue over, finds the mark of its own session and finishes that sign-out at once;
    // nothing discarded is sent, and nothing is left to send later.
    void aWindowThatFindsItsSessionsSignOutFinishesIt()
    {
        SignOutWorld w;
        WatchedStore &watched = w.watched;
        std::unique_ptr<HomeShellState> &first = w.shell;
        const int sent = w.sent;
        const QString draftsKey = first->drafts()->storageKey();
        const QString outboxKey = first->outbox()->storageKey();
        // The same profile's store, without the first window's hold on the session's removal.
        w.store = &w.storage;
        startAgain(w, w.aliceId, w.api->token());
        auto second = w.ready();
        QCOMPARE(second->outbox()->notice(), std::optional<QString>(MessageOutbox::kLockedElsewhere));

        watched.held = SessionStore::sessionKey;
        auto signingOut = inBackground(first->logout());
        QVERIFY(waitUntil([&] { return watched.holding(); }));
        first.reset();
        w.server.clearScripts();

        w.time.advance(MessageOutbox::kLockRetry);
        QVERIFY(waitUntil([&] { return !w.signIns.isEmpty(); }));
        QCOMPARE(w.signIns, QList<std::optional<QString>>{std::nullopt});
        QVERIFY(second->isLeaving());
        QVERIFY(!w.storage.values.contains(draftsKey));
        QVERIFY(!w.storage.values.contains(outboxKey));
        QCOMPARE(marksOn(w.storage), QStringList());
        w.time.advance(60'000ms);
        quietPeriod();
        QCOMPARE(sends(w), sent);

        second.reset();
        watched.release();
        QVERIFY(signingOut->wait());
        QCOMPARE(runSync(SessionStore(w.storage).read()), std::nullopt);
    }

    void signsOutWithinTheLimitsWhenTheServerDoesNotAnswer()
    {
        ShellWorld w;
        auto shell = w.ready();
        runSync(SessionStore(w.storage).save(w.api->origin(), *w.api->token()));
        w.server.script("DELETE", "/api/devices/*", Reply::hanging());
        w.server.script("POST", "/api/logout", Reply::hanging());
        auto signingOut = inBackground(shell->logout());
        QVERIFY(waitUntil([&] { return w.requests("DELETE", "/api/devices/*") == 1; }));
        // Ended here (the program killed while the workspace is slow), the next start finds no
        // session: never signed in with the queue already erased. The calls still carry the token.
        QCOMPARE(runSync(SessionStore(w.storage).read()), std::nullopt);
        QVERIFY(w.api->token());
        w.time.advance(3000ms);
        QVERIFY(waitUntil([&] { return w.requests("POST", "/api/logout") == 1; }));
        QVERIFY(w.signIns.isEmpty());
        w.time.advance(3000ms);
        QVERIFY(signingOut->wait());
        QCOMPARE(w.signIns, QList<std::optional<QString>>{HomeShellState::kUnconfirmed});
        QCOMPARE(w.api->token(), std::nullopt);
    }

    void aSecondSignOutOrARejectionDuringSignOutDoesNothing()
    {
        ShellWorld w;
        auto shell = w.ready();
        w.server.script("POST", "/api/logout", Reply::real().after(200));
        auto first = inBackground(shell->logout());
        runSync(shell->logout());
        runSync(shell->reauthenticate());
        QVERIFY(first->wait());
        QCOMPARE(w.signIns, QList<std::optional<QString>>{std::nullopt});
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestHomeShell)
#include "tst_home_shell.moc"
