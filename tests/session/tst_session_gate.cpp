// The session gate against the test workspace: each outcome of restoring the saved session, the
// reconnect card's two ways on, and the sign-in route that saves the session before the
// signed-in home appears.
#include "tst_auth_support.h"
#include "kit/ui/busy_ring.h"
#include "session/ui/required_authenticator_page.h"
#include "session/ui/session_gate.h"
#include "session/ui/auth_page.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;
using namespace std::chrono_literals;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");
// Nothing listens here: connections are refused at once.
const QString kClosed = QStringLiteral("http://localhost:1");

// What the gate handed to the signed-in home.
struct Handed {
    RuvoApiPtr api;
    bool newlyJoined = false;
    int calls = 0;
    std::optional<SavedSession> savedAtHandOver;
};

struct Fixture {
    // On the system's clock, or on virtual time.
    explicit Fixture(FakeTime *time = nullptr)
        : t(time ? static_cast<Clock &>(*time) : Clock::system(),
            time ? static_cast<Timers &>(*time) : Timers::system())
    {
        if (!server.listen())
            qFatal("the test workspace did not listen");
        aliceId = server.workspace().addUser(person(QStringLiteral("alice"), kPassword, QStringLiteral("Alice")));
    }

    void start()
    {
        auto out = handed;
        auto storage = this->storage;
        const SignedInHomeFactory home = [out, storage](RuvoApiPtr api, bool joined, QWidget *parent) -> QWidget * {
            ++out->calls;
            out->api = api;
            out->newlyJoined = joined;
            const auto it = storage->values.constFind(SessionStore::sessionKey);
            if (it != storage->values.cend())
                out->savedAtHandOver = SavedSession{QStringLiteral("stored"), *it};
            auto *label = new QLabel(QStringLiteral("home"), parent);
            label->setObjectName(QStringLiteral("home"));
            return label;
        };
        const Services services = t.services();
        NotifyNative *notify = &push.notify;
        window = std::make_unique<Window>(t.services(), [services, notify, home](QWidget *parent) -> QWidget * {
            return new SessionGate(services, notify, home, parent);
        });
        gate = window->find<SessionGate>(QStringLiteral("sessionGate"));
    }

    void save(const QString &server, const QString &token) { runSync(SessionStore(*storage).save(server, token)); }
    std::optional<SavedSession> savedSession() { return t.savedSession(); }
    bool settled()
    {
        return waitUntil([this] { return gate && gate->view() != SessionGate::View::loading; }, 10000);
    }
    QPushButton *button(const char *name) { return window->find<QPushButton>(QString::fromLatin1(name)); }

    testing::WorkspaceServer server;
    QString aliceId;
    TestServices t;
    std::shared_ptr<platform::MemorySecureStorage> storage = t.storage;
    PushHost push{t};
    std::shared_ptr<Handed> handed = std::make_shared<Handed>();
    std::unique_ptr<Window> window;
    QPointer<SessionGate> gate;
};

} // namespace

class TestSessionGate : public QObject {
    Q_OBJECT
private slots:
    void nothingSaved();
    void savedSessionOpensTheHome();
    void refusedSessionIsForgotten();
    void unreachableServerShowsTheReconnectCard();
    void useAnotherAccount();
    void malformedStoredSession();
    void enrolmentRequired();
    void signInSavesBeforeTheHome();
    void signInAfterTheRouteClosed();
    void sessionThatCannotBeSaved_data();
    void sessionThatCannotBeSaved();
    void unsavedSessionEndsWhenLeftBehind();
    void lockedKeyringAtStart();
    void restoreAfterTheGateLeft();
    void silentHostHoldsTheGateAtMost15Seconds();
    void useAnotherAccountFocusesTheFirstEmptyField();
};

void TestSessionGate::nothingSaved()
{
    Fixture f;
    f.start();
    QCOMPARE(f.gate->view(), SessionGate::View::loading);
    QVERIFY(f.window->app->findChild<RuvoBusyRing *>());
    QVERIFY(f.settled());
    QCOMPARE(f.gate->view(), SessionGate::View::signedOut);
    auto *login = qobject_cast<LoginPage *>(f.gate->current());
    QVERIFY(login);
    QVERIFY(!login->notice());
    QCOMPARE(f.push.clears, 1);
    QCOMPARE(f.server.requests().size(), 0);
}

void TestSessionGate::savedSessionOpensTheHome()
{
    Fixture f;
    const QString token = f.server.workspace().createSession(f.aliceId);
    f.save(f.server.localhostOrigin(), token);
    f.start();
    QVERIFY(f.settled());
    QCOMPARE(f.gate->view(), SessionGate::View::signedIn);
    QCOMPARE(f.handed->calls, 1);
    QCOMPARE(f.gate->client(), f.handed->api);
    QCOMPARE(f.handed->api->origin(), f.server.localhostOrigin());
    QCOMPARE(f.handed->api->token(), std::optional(token));
    QCOMPARE(f.handed->api->me()->username(), QStringLiteral("alice"));
    QCOMPARE(f.handed->newlyJoined, false);
    QCOMPARE(f.gate->current()->objectName(), QStringLiteral("home"));
    QCOMPARE(f.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/me")), 1);
    QCOMPARE(f.push.clears, 0);
}

void TestSessionGate::refusedSessionIsForgotten()
{
    const struct {
        const char *name;
        std::optional<Reply> reply;
    } cases[] = {
        {"unknown token", std::nullopt},
        {"403", Reply::error(403, QStringLiteral("This account is suspended. Ask your workspace admin."))},
    };
    for (const auto &c : cases) {
        Fixture f;
        if (c.reply)
            f.server.script(QStringLiteral("GET"), QStringLiteral("/api/me"), *c.reply);
        f.save(f.server.localhostOrigin(),
               c.reply ? f.server.workspace().createSession(f.aliceId) : QStringLiteral("no-such-session"));
        f.start();
        QVERIFY2(f.settled(), c.name);
        QCOMPARE(f.gate->view(), SessionGate::View::signedOut);
        QVERIFY(!f.gate->error());
        QVERIFY(!f.savedSession());
        QCOMPARE(f.push.clears, 1);
        QCOMPARE(f.handed->calls, 0);
    }
}

void TestSessionGate::unreachableServerShowsTheReconnectCard()
{
    Fixture f;
    const QString token = f.server.workspace().createSession(f.aliceId);
    f.save(f.server.localhostOrigin(), token);
    // The network layer retries a dropped GET once.
    f.server.script(QStringLiteral("GET"), QStringLiteral("/api/me"), Reply::dropped(), 2);
    f.start();
    QVERIFY(f.settled());
    QCOMPARE(f.gate->view(), SessionGate::View::reconnect);
    QCOMPARE(f.gate->error(), std::optional(RuvoApi::kUnreachable));
    QCOMPARE(f.window->find<QLabel>(QStringLiteral("sessionReconnectTitle"))->text(),
             QStringLiteral("Let’s reconnect"));
    QCOMPARE(f.window->find<QLabel>(QStringLiteral("sessionReconnectMessage"))->text(), RuvoApi::kUnreachable);
    QCOMPARE(f.window->find<QLabel>(QStringLiteral("sessionReconnectNote"))->text(),
             QStringLiteral("Reconnect once to verify your account. Messages already in your outbox stay on this "
                            "device and resume after sign-in."));
    QVERIFY(f.button("useAnotherAccount")->isEnabled());
    // The saved session and the host's account stay as they were.
    QCOMPARE(f.savedSession()->token, token);
    QCOMPARE(f.push.clears, 0);
    snapshot(f.window->app.get(), QStringLiteral("reconnect-card"));

    // "Try again" runs the whole restore again.
    click(f.button("tryAgain"));
    QCOMPARE(f.gate->view(), SessionGate::View::loading);
    QVERIFY(f.settled());
    QCOMPARE(f.gate->view(), SessionGate::View::signedIn);
    QCOMPARE(f.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/me")), 3);
    QCOMPARE(f.handed->api->token(), std::optional(token));
}

void TestSessionGate::useAnotherAccount()
{
    Fixture f;
    f.save(kClosed, QStringLiteral("some-token"));
    f.start();
    QVERIFY(f.settled());
    QCOMPARE(f.gate->view(), SessionGate::View::reconnect);
    QCOMPARE(f.gate->error(), std::optional(RuvoApi::kUnreachable));
    // Narrow windows: the card keeps 16 px from the edges and the buttons wrap.
    auto *card = f.window->find<QWidget>(QStringLiteral("sessionReconnectCard"));
    QCOMPARE(card->width(), 400);
    QCOMPARE(card->mapTo(f.window->app.get(), QPoint(0, 0)).x(), (1200 - 400) / 2);
    f.window->app->resize(340, 700);
    QVERIFY(waitUntil([&] { return f.button("useAnotherAccount")->y() > f.button("tryAgain")->y(); }));
    QVERIFY(waitUntil([&] { return card->width() == 340 - 2 * 16; }));
    QCOMPARE(card->mapTo(f.window->app.get(), QPoint(0, 0)).x(), 16);
    auto *view = f.window->find<SessionReconnectView>(QStringLiteral("sessionReconnect"));
    QVERIFY(!view->scrollArea()->horizontalScrollBar()->isVisible());
    // The card grows with its wrapped texts and buttons: nothing is cut off.
    QPushButton *another = f.button("useAnotherAccount");
    QVERIFY(card->rect().contains(QRect(another->mapTo(card, QPoint(0, 0)), another->size())));
    snapshot(f.window->app.get(), QStringLiteral("reconnect-card-340"));
    f.window->app->resize(280, 700);
    QVERIFY(waitUntil([&] { return f.button("useAnotherAccount")->y() > f.button("tryAgain")->y(); }));
    QVERIFY(card->width() >= 280 - 2 * 16 - 4);
    click(f.button("useAnotherAccount"));
    QVERIFY(waitUntil([&] { return f.gate->view() == SessionGate::View::signedOut; }));
    QVERIFY(qobject_cast<LoginPage *>(f.gate->current()));
    QVERIFY(!f.savedSession());
    QCOMPARE(f.push.clears, 1);
}

void TestSessionGate::malformedStoredSession()
{
    {
        // A saved value that is not a session is deleted and read as none.
        Fixture f;
        f.storage->values.insert(SessionStore::sessionKey, QStringLiteral("{not json"));
        f.start();
        QVERIFY(f.settled());
        QCOMPARE(f.gate->view(), SessionGate::View::signedOut);
        QVERIFY(!f.storage->values.contains(SessionStore::sessionKey));
    }
    {
        // A saved server that is no workspace address: the saved session stays.
        Fixture f;
        f.save(QStringLiteral("ftp://team.example.com"), QStringLiteral("t"));
        f.start();
        QVERIFY(f.settled());
        QCOMPARE(f.gate->view(), SessionGate::View::reconnect);
        QCOMPARE(f.gate->error(), std::optional(SessionGate::kRestoreFailed));
        QVERIFY(f.savedSession());
        QCOMPARE(f.push.clears, 0);
    }
    {
        // A saved plain-http server on another machine: the token is never sent there.
        Fixture f;
        f.save(QStringLiteral("http://team.example.com"), QStringLiteral("t"));
        f.start();
        QVERIFY(f.settled());
        QCOMPARE(f.gate->view(), SessionGate::View::reconnect);
        QCOMPARE(f.gate->error(), std::optional(SessionGate::kRestoreFailed));
        QVERIFY(f.savedSession());
    }
    {
        // A store that cannot be read.
        Fixture f;
        f.storage->failReads = true;
        f.start();
        QVERIFY(f.settled());
        QCOMPARE(f.gate->error(), std::optional(SessionGate::kRestoreFailed));
    }
    {
        // A keyring that does not answer is said as such.
        Fixture f;
        f.storage->keyringSilent = true;
        f.start();
        QVERIFY(f.settled());
        QCOMPARE(f.gate->view(), SessionGate::View::reconnect);
        QCOMPARE(f.gate->error(), std::optional(platform::StorageTexts::keyringSilent));
    }
}

void TestSessionGate::enrolmentRequired()
{
    Fixture f;
    f.server.workspace().setMfaEnrollmentRequired(f.aliceId, true);
    f.save(f.server.localhostOrigin(), f.server.workspace().createSession(f.aliceId));
    f.start();
    QVERIFY(f.settled());
    QCOMPARE(f.gate->view(), SessionGate::View::signedIn);
    auto *page = qobject_cast<RequiredAuthenticatorPage *>(f.gate->current());
    QVERIFY(page);
    QCOMPARE(page->api(), f.gate->client());
    QCOMPARE(f.handed->calls, 0);
}

void TestSessionGate::signInSavesBeforeTheHome()
{
    Fixture f;
    f.start();
    QVERIFY(f.settled());
    typeInto(f.window->find<QLineEdit>(QStringLiteral("workspaceField")), f.server.localhostOrigin());
    f.window->find<QLineEdit>(QStringLiteral("usernameField"))->setText(QStringLiteral("alice"));
    f.window->find<QLineEdit>(QStringLiteral("passwordField"))->setText(kPassword);
    click(f.button("authPrimary"));
    QVERIFY(waitUntil([&] { return f.handed->calls == 1; }));
    // The session was on the device when the home was made, and the home took the gate's place.
    QVERIFY(f.handed->savedAtHandOver);
    const std::optional<SavedSession> saved = f.savedSession();
    QCOMPARE(saved->server, f.server.localhostOrigin());
    QCOMPARE(std::optional(saved->token), f.handed->api->token());
    QVERIFY(waitUntil([&] { return !f.gate; }));
    QCOMPARE(f.window->app->currentScreen()->objectName(), QStringLiteral("home"));
    QCOMPARE(f.window->app->depth(), 1);
}

void TestSessionGate::signInAfterTheRouteClosed()
{
    Fixture f;
    f.start();
    QVERIFY(f.settled());
    typeInto(f.window->find<QLineEdit>(QStringLiteral("workspaceField")), f.server.localhostOrigin());
    f.window->find<QLineEdit>(QStringLiteral("usernameField"))->setText(QStringLiteral("alice"));
    f.window->find<QLineEdit>(QStringLiteral("passwordField"))->setText(kPassword);
    f.storage->hold();
    click(f.button("authPrimary"));
    // The signed-in page's writes wait (anything held earlier would have kept the login back);
    // meanwhile the route is replaced by another screen.
    QVERIFY(waitUntil(
        [&] {
            return f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/login")) == 1
                   && f.storage->heldCount() > 0;
        },
        10000));
    f.window->app->replaceAll([](QWidget *parent) { return new QLabel(QStringLiteral("elsewhere"), parent); });
    QVERIFY(waitUntil([&] { return !f.gate; }));
    // The held write ends within release(), and with it the sign-in's own work.
    f.storage->release();
    QCOMPARE(f.storage->heldCount(), 0);
    QCOMPARE(f.handed->calls, 0);
    QCOMPARE(f.window->app->depth(), 1);
    QCOMPARE(qobject_cast<QLabel *>(f.window->app->currentScreen())->text(), QStringLiteral("elsewhere"));
}

void TestSessionGate::sessionThatCannotBeSaved_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("locked");
    QTest::newRow("password, the store fails") << QStringLiteral("password") << false;
    QTest::newRow("password, the keyring stays locked") << QStringLiteral("password") << true;
    QTest::newRow("authenticator code") << QStringLiteral("authenticator") << true;
    QTest::newRow("recovery code") << QStringLiteral("recovery") << false;
    QTest::newRow("new account") << QStringLiteral("join") << false;
}

// The server issued a session the device could not store: it is kept, not ended, and trying again
// hands that same session over once the store answers; the spent recovery code, the account just
// made or the one-time step are never asked of the server again.
void TestSessionGate::sessionThatCannotBeSaved()
{
    QFETCH(QString, how);
    QFETCH(bool, locked);
    const bool secondStep = how == QLatin1String("authenticator") || how == QLatin1String("recovery");
    Fixture f;
    if (secondStep)
        f.server.workspace().enableMfa(f.aliceId);
    f.server.workspace().addInvite(QStringLiteral("JOIN-CODE"));
    f.start();
    QVERIFY(f.settled());
    auto *page = f.window->find<WorkspaceAuthPage>(QStringLiteral("workspaceAuthPage"));
    const auto edit = [&](const char *name) { return f.window->find<QLineEdit>(QString::fromLatin1(name)); };
    typeInto(edit("workspaceField"), f.server.localhostOrigin());
    if (how == QLatin1String("join")) {
        page->chooseJoining(true);
        edit("usernameField")->setText(QStringLiteral("bob"));
        edit("confirmPasswordField")->setText(kPassword);
        edit("inviteCodeField")->setText(QStringLiteral("JOIN-CODE"));
    } else {
        edit("usernameField")->setText(QStringLiteral("alice"));
    }
    edit("passwordField")->setText(kPassword);
    QPushButton *primary = f.button("authPrimary");
    if (secondStep) {
        click(primary);
        QVERIFY(waitUntil([&] { return page->hasChallenge() && !page->isBusy(); }, 10000));
        primary = f.button("verifyButton");
        if (how == QLatin1String("recovery")) {
            click(f.button("recoveryToggle"));
            edit("codeField")->setText(f.server.workspace().recoveryCodes(f.aliceId).value(0));
        } else {
            edit("codeField")->setText(f.server.workspace().totpCode(f.aliceId));
        }
    }
    if (locked)
        f.storage->keyringLocked = true; // each write would ask to unlock it, and is dismissed
    else
        f.storage->failWrites = true;
    const int operations = f.storage->operationCount();
    const int unlockRequests = f.storage->unlockRequests;
    click(primary);
    QVERIFY(waitUntil([&] { return !page->error().isEmpty() && !page->isBusy(); }, 10000));
    QCOMPARE(f.handed->calls, 0);
    QVERIFY(f.gate);
    QCOMPARE(f.gate->view(), SessionGate::View::signedOut);
    if (locked) {
        // Said as what it is, and asked once.
        QCOMPARE(page->error(), platform::StorageTexts::keyringLocked);
        QCOMPARE(f.storage->operationCount(), operations + 1);
    } else {
        QCOMPARE(page->error(), QStringLiteral("We could not complete sign-in. Please try again."));
    }

    // The store answers again: the same button signs in with the session already issued.
    f.storage->keyringLocked = false;
    f.storage->failWrites = false;
    click(primary);
    QVERIFY(waitUntil([&] { return f.handed->calls == 1; }, 10000));
    QCOMPARE(f.handed->newlyJoined, how == QLatin1String("join"));
    const std::optional<SavedSession> saved = f.savedSession();
    QVERIFY(saved);
    QCOMPARE(std::optional(saved->token), f.handed->api->token());
    QVERIFY(f.server.workspace().sessionForToken(saved->token));
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/login")),
             secondStep || how == QLatin1String("password") ? 1 : 0);
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/login/mfa")), secondStep ? 1 : 0);
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/register")),
             how == QLatin1String("join") ? 1 : 0);
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/logout")), 0);
    // Each try was the person's own: a dismissed unlock may be asked again.
    QCOMPARE(f.storage->unlockRequests, unlockRequests + 2);
}

// A session kept while it could not be saved is ended once the person goes another way, and only
// then.
void TestSessionGate::unsavedSessionEndsWhenLeftBehind()
{
    for (const bool otherAccount : {false, true}) {
        Fixture f;
        f.start();
        QVERIFY(f.settled());
        auto *page = f.window->find<WorkspaceAuthPage>(QStringLiteral("workspaceAuthPage"));
        const auto edit = [&](const char *name) { return f.window->find<QLineEdit>(QString::fromLatin1(name)); };
        typeInto(edit("workspaceField"), f.server.localhostOrigin());
        edit("usernameField")->setText(QStringLiteral("alice"));
        edit("passwordField")->setText(kPassword);
        f.storage->failWrites = true;
        click(f.button("authPrimary"));
        QVERIFY(waitUntil([&] { return !page->error().isEmpty() && !page->isBusy(); }, 10000));
        if (otherAccount) {
            // Another username is another account: the kept session goes.
            typeInto(edit("usernameField"), QStringLiteral("alicia"));
            QVERIFY(waitUntil(
                [&] { return f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/logout")) == 1; }));
            typeInto(edit("usernameField"), QStringLiteral("alice"));
        } else {
            // "Sign in" chosen again is no other way in (though it clears the form).
            page->chooseJoining(false);
            edit("usernameField")->setText(QStringLiteral("alice"));
        }
        edit("passwordField")->setText(kPassword);
        f.storage->failWrites = false;
        click(f.button("authPrimary"));
        QVERIFY(waitUntil([&] { return f.handed->calls == 1; }, 10000));
        QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/login")), otherAccount ? 2 : 1);
        QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/logout")), otherAccount ? 1 : 0);
    }
}

// The keyring locked at start, its unlock dismissed: the card says so, and only the person's own
// "Try again" or "Use another account" may ask to unlock it again. A saved session the keyring
// keeps from being deleted is said, never passed over for the sign-in page (it would be back at
// the next start).
void TestSessionGate::lockedKeyringAtStart()
{
    Fixture f;
    f.save(f.server.localhostOrigin(), f.server.workspace().createSession(f.aliceId));
    f.storage->keyringLocked = true;
    f.start();
    QVERIFY(f.settled());
    QCOMPARE(f.gate->view(), SessionGate::View::reconnect);
    QCOMPARE(f.gate->error(), std::optional(platform::StorageTexts::keyringLocked));
    QCOMPARE(f.storage->unlockRequests, 0);
    click(f.button("useAnotherAccount"));
    QCOMPARE(f.storage->unlockRequests, 1);
    quietPeriod();
    QCOMPARE(f.gate->view(), SessionGate::View::reconnect);
    QCOMPARE(f.gate->error(), std::optional(platform::StorageTexts::keyringLocked));
    QVERIFY(f.storage->values.contains(SessionStore::sessionKey));
    QCOMPARE(f.push.clears, 0);
    f.storage->keyringLocked = false;
    click(f.button("tryAgain"));
    QCOMPARE(f.storage->unlockRequests, 2);
    QVERIFY(f.settled());
    QCOMPARE(f.gate->view(), SessionGate::View::signedIn);
}

void TestSessionGate::restoreAfterTheGateLeft()
{
    Fixture f;
    f.save(f.server.localhostOrigin(), f.server.workspace().createSession(f.aliceId));
    f.storage->hold();
    f.start();
    QCOMPARE(f.gate->view(), SessionGate::View::loading);
    f.window->app->replaceAll([](QWidget *parent) { return new QLabel(QStringLiteral("elsewhere"), parent); });
    QVERIFY(waitUntil([&] { return !f.gate; }));
    f.storage->release();
    // The restore goes on to ask the server, then finds the gate gone.
    QVERIFY(
        waitUntil([&] { return f.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/me")) == 1; }, 10000));
    quietPeriod();
    QCOMPARE(f.handed->calls, 0);
    QCOMPARE(qobject_cast<QLabel *>(f.window->app->currentScreen())->text(), QStringLiteral("elsewhere"));
}

void TestSessionGate::silentHostHoldsTheGateAtMost15Seconds()
{
    // A host that never answers "clearPushAccount" costs the channel's 15 s limit, then the
    // sign-in page shows: with nothing saved, and after "Use another account".
    {
        FakeTime time;
        Fixture f(&time);
        f.push.answerClears = false;
        f.start();
        QVERIFY(waitUntil([&] { return f.push.clears == 1; }));
        time.advance(14'999ms);
        QCOMPARE(f.gate->view(), SessionGate::View::loading);
        time.advance(1ms);
        QCOMPARE(f.gate->view(), SessionGate::View::signedOut);
    }
    {
        FakeTime time;
        Fixture f(&time);
        f.push.answerClears = false;
        f.save(kClosed, QStringLiteral("some-token"));
        f.start();
        QVERIFY(f.settled());
        QCOMPARE(f.gate->view(), SessionGate::View::reconnect);
        click(f.button("useAnotherAccount"));
        QVERIFY(waitUntil([&] { return f.push.clears == 1; }));
        time.advance(14'999ms);
        QCOMPARE(f.gate->view(), SessionGate::View::reconnect);
        time.advance(1ms);
        QCOMPARE(f.gate->view(), SessionGate::View::signedOut);
    }
}

void TestSessionGate::useAnotherAccountFocusesTheFirstEmptyField()
{
    Fixture f;
    f.save(kClosed, QStringLiteral("some-token"));
    runSync(SessionStore(*f.storage).rememberWorkspace(kClosed));
    f.start();
    QVERIFY(f.settled());
    // A real store answers from its own thread: the sign-in page reads the remembered workspace
    // after it has taken the focus.
    f.push.onClear = [&] { f.storage->hold(); };
    click(f.button("useAnotherAccount"));
    QVERIFY(waitUntil([&] { return f.gate->view() == SessionGate::View::signedOut; }));
    auto *page = f.window->find<WorkspaceAuthPage>(QStringLiteral("workspaceAuthPage"));
    f.storage->release();
    QVERIFY(waitUntil([&] { return page->isRemembered(); }));
    QVERIFY(f.window->find<QLineEdit>(QStringLiteral("usernameField"))->hasFocus());
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestSessionGate)
#include "tst_session_gate.moc"
