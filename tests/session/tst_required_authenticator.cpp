// The required-authenticator page with the enrolment and recovery-code dialogs against the test
// workspace: cancel, a full set-up, a save that fails, a server that still demands enrolment,
// and sign-out with and without the server.
#include "tst_auth_support.h"
#include "session/ui/required_authenticator_page.h"
#include "session/ui/account_security_enrolment.h"
#include "session/ui/auth_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;

namespace {

// The same text is given to the workspace user and typed into the dialogs. The expected request
// body in setUpShowsTheCodesThenTheHome spells it out again, so the two must change together.
const QString kPassword = QStringLiteral("correct horse battery");

// Records what the page passed to the home factory. A count of 0 means the page never handed over,
// and 1 that it did so once.
struct Handed {
    RuvoApiPtr api;
    bool newlyJoined = false;
    int calls = 0;
};

// A workspace where Erin is signed in but must still enrol, with the page up as the first screen.
// The constructor runs in the order a real sign-in would need: server, user, session, client,
// saved session, window. A test starts with the page idle and drives it through its buttons.
struct Fixture {
    explicit Fixture(const QString &origin = {})
    {
        // A failed QVERIFY here would merely return from the constructor and leave the test
        // running on a half-built fixture, so this ends the program instead.
        if (!server.listen())
            qFatal("the test workspace did not listen");
        erinId = ws().addUser(person(QStringLiteral("erin"), kPassword, QStringLiteral("Erin Example")));
        // Set before the user is read back for setMe below, so the client's copy is taken from a
        // user who already has to enrol.
        ws().setMfaEnrollmentRequired(erinId, true);
        token = ws().createSession(erinId);
        // Another origin gives a client that never reaches the test server, while the user and
        // session still exist in its workspace.
        api = makeRuvoApi(origin.isEmpty() ? server.localhostOrigin() : origin, Timers::system());
        api->setToken(token);
        api->setMe(User::fromJson(ws().user(erinId)));
        // Puts the token on the device as a sign-in would, so that later checks can tell a rotated
        // session from the first one and see sign-out remove it.
        runSync(SessionStore(*storage).save(api->origin(), token));

        // The factory captures its own shared pointer, not the fixture, so the record stays valid
        // for as long as any copy of the factory lives.
        auto out = handed;
        const SignedInHomeFactory home = [out](RuvoApiPtr client, bool joined, QWidget *parent) -> QWidget * {
            ++out->calls;
            out->api = client;
            out->newlyJoined = joined;
            auto *label = new QLabel(QStringLiteral("home"), parent);
            label->setObjectName(QStringLiteral("home"));
            return label;
        };
        // Copied into locals so that the screen factory captures values and not "this". The
        // services still point into t, and notify into push, so both must outlive the window.
        const RuvoApiPtr client = api;
        const Services services = t.services();
        NotifyNative *notify = &push.notify;
        // The "true" is the newly-joined flag. It should come out unchanged in
        // Handed::newlyJoined, or on the next authenticator page if the server asks again.
        window = std::make_unique<Window>(t.services(), [services, notify, client, home](QWidget *parent) -> QWidget * {
            return new RequiredAuthenticatorPage(services, notify, client, true, home, parent);
        });
        page = window->find<RequiredAuthenticatorPage>(QStringLiteral("requiredAuthenticatorPage"));
    }

    testing::Workspace &ws() { return server.workspace(); }
    // Waits for a visible T anywhere under the root view, and returns null if none shows in time,
    // so callers check the result. Hidden ones are passed over because a closed dialog can exist
    // for a while before it is deleted. If several are visible, the last one found wins.
    template <typename T>
    T *dialog()
    {
        T *found = nullptr;
        waitUntil([&] {
            for (T *d : window->app->findChildren<T *>())
                if (d->isVisible())
                    found = d;
            return found != nullptr;
        });
        return found;
    }
    // Returns null when there is no such child, which click() then reports as a test failure.
    static QPushButton *button(QWidget *in, const char *name)
    {
        return in->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    static QLineEdit *edit(QWidget *in, const char *name)
    {
        return in->findChild<QLineEdit *>(QString::fromLatin1(name));
    }

    // Runs the enrolment dialog through to the recovery codes.
    void enrol()
    {
        click(button(page, "setUpAuthenticator"));
        auto *d = dialog<MfaEnrollmentDialog>();
        // A failed check returns from enrol() alone, not from the test. Callers therefore verify
        // afterwards that the recovery codes dialog appeared.
        QVERIFY(d);
        edit(d, "mfaPasswordField")->setText(kPassword);
        click(button(d, "mfaPrimary"));
        // Both conditions matter: the workspace has a pending code to give only once enrolment has
        // begun, and the dialog must have finished its request before the next press.
        QVERIFY(waitUntil([&] { return d->hasEnrolment() && !d->isBusy(); }));
        // The workspace works out the code from the key it has just issued, standing in for the
        // authenticator app.
        edit(d, "mfaCodeField")->setText(ws().pendingTotpCode(erinId));
        click(button(d, "mfaPrimary"));
    }

    // Members are destroyed in reverse order, so the window and its page go first, then the push
    // host, then the services it was made over, and the server last. Keep this order when adding
    // members.
    testing::WorkspaceServer server;
    TestServices t;
    // The same store the services use, kept here so a test can make its writes fail.
    std::shared_ptr<platform::MemorySecureStorage> storage = t.storage;
    PushHost push{t};
    QString erinId;
    QString token;
    RuvoApiPtr api;
    std::shared_ptr<Handed> handed = std::make_shared<Handed>();
    std::unique_ptr<Window> window;
    // Turns null when the page is deleted. Tests wait for that as the sign that another screen has
    // replaced it.
    QPointer<RequiredAuthenticatorPage> page;
};

} // namespace

// Each test function builds its own Fixture, so no session, saved token or request count carries
// over from one to the next.
class TestRequiredAuthenticator : public QObject {
    Q_OBJECT
private slots:
    void closingTheDialogLeavesThePageIdle();
    void setUpShowsTheCodesThenTheHome();
    void codesShowEvenWhenTheSessionCannotBeSaved();
    void theSavedBoxShowsTheFocusRingFromTheKeyboard();
    void thePageGoingAwayDuringTheSetUp_data();
    void thePageGoingAwayDuringTheSetUp();
    void serverStillDemandingEnrolment();
    void noAnswerIsNoRefusal();
    void signOutWithoutTheServer();
    void signOutConfirmed();
    void replacementDialog();
};

void TestRequiredAuthenticator::closingTheDialogLeavesThePageIdle()
{
    Fixture f;
    QCOMPARE(f.window->find<QLabel>(QStringLiteral("requiredAuthTitle"))->text(),
             QStringLiteral("Protect your workspace account"));
    QCOMPARE(f.window->find<QLabel>(QStringLiteral("requiredAuthGreeting"))->text(),
             QStringLiteral("Hi Erin Example. Your workspace requires an authenticator app before you can open "
                            "conversations or calls."));
    snapshot(f.window->app.get(), QStringLiteral("required-authenticator"));
    // Pressed from the keyboard.
    QPushButton *setUp = Fixture::button(f.page, "setUpAuthenticator");
    // A widget gets application focus only while its window is active, and activation may arrive
    // later, hence the retrying comparison below.
    f.window->app->activateWindow();
    setUp->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), setUp);
    QTest::keyClick(setUp, Qt::Key_Space);
    // Checked without waiting: the key press itself must make the page busy and disable sign-out,
    // so that a second flow cannot start beside the set-up.
    QVERIFY(f.page->isBusy());
    QVERIFY(!Fixture::button(f.page, "requiredSignOut")->isEnabled());
    auto *d = f.dialog<MfaEnrollmentDialog>();
    QVERIFY(d);
    QCOMPARE(d->windowTitle(), QStringLiteral("Set up authenticator"));
    QCOMPARE(Fixture::button(d, "mfaPrimary")->text(), QStringLiteral("Continue"));
    // Both code fields exist from the start but stay hidden: the current code belongs to replacing
    // an authenticator, the new code to the second step.
    QVERIFY(!Fixture::edit(d, "mfaCurrentCodeField")->isVisible());
    QVERIFY(!Fixture::edit(d, "mfaCodeField")->isVisible());

    // An empty password is refused in the dialog.
    click(Fixture::button(d, "mfaPrimary"));
    // The message is there straight after the click, and the request count at the end stays 0, so
    // the check is made before anything is sent.
    QCOMPARE(d->findChild<QLabel *>(QStringLiteral("mfaPasswordFieldError"))->text(),
             QStringLiteral("Enter Current password."));
    click(Fixture::button(d, "mfaCancel"));
    // The page becomes idle only after the set-up it was waiting on has ended. The error stays
    // empty because cancelling is not a failure.
    QVERIFY(waitUntil([&] { return !f.page->isBusy(); }));
    QCOMPARE(f.page->error(), QString());
    QVERIFY(Fixture::button(f.page, "setUpAuthenticator")->isEnabled());
    QVERIFY(Fixture::button(f.page, "requiredSignOut")->isEnabled());
    // The focus is back on the button that opened the dialog, not nowhere.
    QCOMPARE(f.window->app->focusWidget(), setUp);
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/enroll")), 0);
    QCOMPARE(f.handed->calls, 0);
}

void TestRequiredAuthenticator::setUpShowsTheCodesThenTheHome()
{
    Fixture f;
    click(Fixture::button(f.page, "setUpAuthenticator"));
    auto *d = f.dialog<MfaEnrollmentDialog>();
    QVERIFY(d);
    Fixture::edit(d, "mfaPasswordField")->setText(kPassword);
    click(Fixture::button(d, "mfaPrimary"));
    QVERIFY(waitUntil([&] { return d->hasEnrolment() && !d->isBusy(); }));
    // A first set-up sends the password alone.
    const json::Object enrol =
        f.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/enroll"))->json();
    // Comparing the whole serialised body also shows that no "code" key is sent, unlike when an
    // authenticator is replaced.
    QCOMPARE(json::serialize(enrol), std::string(R"({"password":"correct horse battery"})"));
    auto *qr = d->findChild<QLabel *>(QStringLiteral("mfaQr"));
    QVERIFY(qr->isVisible());
    QVERIFY(!qr->pixmap().isNull());
    QCOMPARE(qr->accessibleName(), QStringLiteral("Authenticator setup QR code. Keep this private."));
    auto *secret = d->findChild<QLabel *>(QStringLiteral("mfaSecret"));
    QVERIFY(!secret->text().isEmpty());
    QCOMPARE(secret->accessibleName(), QStringLiteral("Private manual setup key"));
    QCOMPARE(Fixture::button(d, "mfaPrimary")->text(), QStringLiteral("Verify and enable"));
    QVERIFY(Fixture::edit(d, "mfaCodeField")->isVisible());
    QCOMPARE(Fixture::edit(d, "mfaPasswordField")->text(), kPassword);

    // A wrong code keeps the step, the key and the fields.
    const QString good = f.ws().pendingTotpCode(f.erinId);
    // Picks a code that is certain to be wrong: if the right one is 482913 it types 000000, and if
    // the right one happens to be 000000 it types 111111.
    Fixture::edit(d, "mfaCodeField")
        ->setText(good == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000"));
    click(Fixture::button(d, "mfaPrimary"));
    QVERIFY(waitUntil([&] { return !d->isBusy() && !d->error().isEmpty(); }));
    QCOMPARE(d->error(), QStringLiteral("That code didn’t work. Try a fresh code."));
    snapshot(d, QStringLiteral("enrolment-step-two"));
    QVERIFY(d->isVisible());
    QVERIFY(d->hasEnrolment());

    // This code was read before the wrong attempt, so its acceptance shows that the refusal left
    // the pending key in place.
    Fixture::edit(d, "mfaCodeField")->setText(good);
    click(Fixture::button(d, "mfaPrimary"));
    auto *codes = f.dialog<RecoveryCodesDialog>();
    QVERIFY(codes);
    QVERIFY(f.handed->calls == 0);
    // The rotated session is on the device before the codes are shown.
    QVERIFY(f.api->token() != std::optional(f.token));
    // Reads through a new SessionStore over the same storage, so this compares what was really
    // written with the token the client now uses.
    QCOMPARE(f.t.savedSession()->token, *f.api->token());

    snapshot(codes, QStringLiteral("recovery-codes"));
    auto *done = Fixture::button(codes, "codesDone");
    QVERIFY(!done->isEnabled());
    // Escape normally rejects a QDialog. Here it must not, or the codes could be dismissed before
    // the user confirms having saved them.
    QTest::keyClick(codes, Qt::Key_Escape);
    QVERIFY(codes->isVisible());
    auto *copy = Fixture::button(codes, "copyCodes");
    click(copy);
    QCOMPARE(copy->text(), QStringLiteral("Copied"));
    // The copy holds one code per line, in the workspace's order, with no line break after the
    // last.
    QCOMPARE(QGuiApplication::clipboard()->text(), f.ws().recoveryCodes(f.erinId).join(u'\n'));
    codes->findChild<QCheckBox *>(QStringLiteral("codesSaved"))->setChecked(true);
    // click() first checks that the button is enabled, so this also proves that ticking the box
    // unlocked Done.
    click(done);

    QVERIFY(waitUntil([&] { return f.handed->calls == 1; }));
    QCOMPARE(f.handed->api, f.api);
    QCOMPARE(f.handed->newlyJoined, true);
    // The old page may outlive the hand-over for a moment, so its deletion is waited for
    // separately.
    QVERIFY(waitUntil([&] { return !f.page; }));
    QCOMPARE(f.window->app->currentScreen()->objectName(), QStringLiteral("home"));
}

void TestRequiredAuthenticator::codesShowEvenWhenTheSessionCannotBeSaved()
{
    Fixture f;
    // Set after the fixture has saved the first session, so the write that fails is the one for
    // the rotated token.
    f.storage->failWrites = true;
    f.enrol();
    auto *codes = f.dialog<RecoveryCodesDialog>();
    QVERIFY(codes);
    // The failed save is held back while the codes are on screen. The error appears only after
    // Done, because by now the server has enabled the authenticator and the user needs these
    // codes.
    QVERIFY(f.page->isBusy());
    codes->findChild<QCheckBox *>(QStringLiteral("codesSaved"))->setChecked(true);
    click(Fixture::button(codes, "codesDone"));
    QVERIFY(waitUntil([&] { return !f.page->isBusy(); }));
    QCOMPARE(f.page->error(), QStringLiteral("Could not finish setup. Please try again."));
    QCOMPARE(f.window->find<QLabel>(QStringLiteral("requiredAuthError"))->text(), f.page->error());
    QCOMPARE(f.handed->calls, 0);

    // Trying again saves the session the server rotated to, rather than enrolling once more.
    const int enrolments = f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/enroll"));
    f.storage->failWrites = false;
    click(Fixture::button(f.page, "setUpAuthenticator"));
    // One press is enough this time: no dialog is driven, and the page goes from saving the
    // session to opening the home.
    QVERIFY(waitUntil([&] { return f.handed->calls == 1; }));
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/enroll")), enrolments);
    QCOMPARE(f.t.savedSession()->token, *f.api->token());
    QCOMPARE(f.handed->newlyJoined, true);
}

// Tab from "Copy codes" reaches "I have saved my recovery codes" with the emphasis ring on its
// box, and inside it a ring in the mark's colour once it is ticked (the fill is the ring's colour);
// Space ticks it and Done is then the way on.
void TestRequiredAuthenticator::theSavedBoxShowsTheFocusRingFromTheKeyboard()
{
    Fixture f;
    f.enrol();
    auto *codes = f.dialog<RecoveryCodesDialog>();
    QVERIFY(codes);
    auto *box = codes->findChild<QCheckBox *>(QStringLiteral("codesSaved"));
    // Both colours come from the box's own theme, so the test follows a change of palette.
    const QColor emphasis = RuvoContext::of(box).ruvo().emphasis;
    const QColor mark = RuvoContext::of(box).theme().toggles.checkMark;
    // Half way down the box's left side: the ring covers x 0 and 1 of the box, the inner one x 2.
    const auto at = [box](int dx) {
        QStyleOptionButton opt;
        opt.initFrom(box);
        const QRect r = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, box);
        const int side = std::min(r.width(), r.height());
        const QImage img = box->grab().toImage();
        // The grabbed image is in device pixels, so positions are scaled: at a ratio of 2, logical
        // x 1 is read at image x 2.
        const qreal dpr = img.devicePixelRatio();
        const QPointF p(r.center().x() + 0.5 - side / 2.0 + dx + 0.5, r.center().y() + 0.5);
        return img.pixelColor(int(p.x() * dpr), int(p.y() * dpr));
    };
    // Allows 40 steps per channel for blended edges: 200 against 240 matches, 200 against 241 does
    // not. The two ring colours must differ by more than that in some channel for the checks below
    // to tell them apart.
    const auto near = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) <= 40 && std::abs(a.green() - b.green()) <= 40
               && std::abs(a.blue() - b.blue()) <= 40;
    };
    auto *copy = Fixture::button(codes, "copyCodes");
    copy->setFocus(Qt::TabFocusReason);
    // A real Tab key press, not a setFocus call, because Qt marks the window as keyboard-driven
    // when focus moves this way, and the ring depends on that mark.
    QTest::keyClick(copy, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), box);
    QVERIFY2(near(at(1), emphasis), qPrintable(at(1).name()));
    QTest::keyClick(box, Qt::Key_Space);
    QVERIFY(box->isChecked());
    QVERIFY2(near(at(2), mark), qPrintable(at(2).name()));
    // Takes away the keyboard mark while the box stays focused and ticked. If the pixel then loses
    // the mark's colour, what was seen there was the ring and not the tick itself.
    codes->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
    QVERIFY(!near(at(2), mark));
    // Tab skips disabled widgets, so landing on Done also shows that Space enabled it.
    QTest::keyClick(box, Qt::Key_Tab);
    auto *done = Fixture::button(codes, "codesDone");
    QCOMPARE(QApplication::focusWidget(), done);
    QVERIFY(done->isEnabled());
}

// The set-up is waiting at a different point in each row: before anything has been sent to the
// server, and after the server has already enabled the authenticator.
void TestRequiredAuthenticator::thePageGoingAwayDuringTheSetUp_data()
{
    QTest::addColumn<bool>("codesShown");
    QTest::newRow("enrolment dialog open") << false;
    QTest::newRow("recovery codes shown") << true;
}

// The window closing, or the route replaced, while a set-up dialog is open: the dialog goes with
// the page, and the set-up it ends leaves the half-destroyed page alone (it crashed the program).
void TestRequiredAuthenticator::thePageGoingAwayDuringTheSetUp()
{
    QFETCH(bool, codesShown);
    Fixture f;
    if (codesShown) {
        f.enrol();
        QVERIFY(f.dialog<RecoveryCodesDialog>());
    } else {
        click(Fixture::button(f.page, "setUpAuthenticator"));
        QVERIFY(f.dialog<MfaEnrollmentDialog>());
    }
    QVERIFY(f.page->isBusy());
    // Deletes the page directly, which takes its child dialogs with it at once. The event loop
    // then runs so that anything the ending set-up had queued gets its chance to touch the deleted
    // page here, inside the test.
    delete f.page.data();
    QVERIFY(!f.page);
    QCoreApplication::processEvents();
    QCOMPARE(f.handed->calls, 0);
}

void TestRequiredAuthenticator::serverStillDemandingEnrolment()
{
    Fixture f;
    json::Object user = f.ws().user(f.erinId);
    // The rest of the user is what the workspace holds, so this flag is what makes the confirmed
    // set-up count as unfinished.
    user["mfa_enrollment_required"] = true;
    json::Object answer;
    answer["token"] = "rotated-token";
    answer["user"] = user;
    answer["recovery_codes"] = json::Array{json::value(QStringLiteral("aaaa-bbbb"))};
    // Scripted before enrol(), which sends the confirm request itself. The answer needs a recovery
    // code because the codes dialog is still expected before the page asks again.
    f.server.script(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/confirm"), Reply::json(200, answer));
    f.enrol();
    auto *codes = f.dialog<RecoveryCodesDialog>();
    QVERIFY(codes);
    codes->findChild<QCheckBox *>(QStringLiteral("codesSaved"))->setChecked(true);
    click(Fixture::button(codes, "codesDone"));
    // The first page is replaced by a new one, not reset. The new page must carry over the same
    // client and the newly-joined flag, and the home factory must not run.
    QVERIFY(waitUntil([&] { return !f.page; }));
    auto *again = qobject_cast<RequiredAuthenticatorPage *>(f.window->app->currentScreen());
    QVERIFY(again);
    QCOMPARE(again->api(), f.api);
    QVERIFY(again->isNewlyJoined());
    QCOMPARE(f.handed->calls, 0);
}

// A connection lost at either step of the set-up is said as such, never as a wrong password or
// code, and what was typed stays for the next try.
void TestRequiredAuthenticator::noAnswerIsNoRefusal()
{
    Fixture f;
    click(Fixture::button(f.page, "setUpAuthenticator"));
    auto *d = f.dialog<MfaEnrollmentDialog>();
    QVERIFY(d);
    Fixture::edit(d, "mfaPasswordField")->setText(kPassword);
    // Twice: a request on a reused connection that closes unanswered is sent once more.
    f.server.script(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/enroll"), Reply::dropped(), 2);
    click(Fixture::button(d, "mfaPrimary"));
    QVERIFY(waitUntil([&] { return !d->isBusy() && !d->error().isEmpty(); }));
    QCOMPARE(d->error(), RuvoApi::kUnreachable);
    QCOMPARE(Fixture::edit(d, "mfaPasswordField")->text(), kPassword);
    QVERIFY(!d->hasEnrolment());

    // Nothing is retyped: the scripted drops are used up, so the password kept in the field now
    // reaches the workspace.
    click(Fixture::button(d, "mfaPrimary"));
    QVERIFY(waitUntil([&] { return d->hasEnrolment() && !d->isBusy(); }));
    const QString code = f.ws().pendingTotpCode(f.erinId);
    Fixture::edit(d, "mfaCodeField")->setText(code);
    f.server.script(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/confirm"), Reply::dropped(), 2);
    click(Fixture::button(d, "mfaPrimary"));
    QVERIFY(waitUntil([&] { return !d->isBusy() && !d->error().isEmpty(); }));
    QCOMPARE(d->error(), RuvoApi::kUnreachable);
    // The code survives the lost connection along with the password, and the dialog stays open on
    // its second step with the page still waiting for it.
    QCOMPARE(Fixture::edit(d, "mfaCodeField")->text(), code);
    QCOMPARE(Fixture::edit(d, "mfaPasswordField")->text(), kPassword);
    QVERIFY(d->isVisible());
    QVERIFY(f.page->isBusy());
    QCOMPARE(f.handed->calls, 0);
}

void TestRequiredAuthenticator::signOutWithoutTheServer()
{
    // Nothing is expected to listen on port 1, so the sign-out request gets no answer.
    Fixture f(QStringLiteral("http://localhost:1"));
    click(Fixture::button(f.page, "requiredSignOut"));
    QVERIFY(f.page->isBusy());
    QVERIFY(waitUntil([&] { return !f.page; }));
    auto *login = qobject_cast<LoginPage *>(f.window->app->currentScreen());
    QVERIFY(login);
    QCOMPARE(login->notice(), std::optional(RequiredAuthenticatorPage::kSignOutUnconfirmed));
    QCOMPARE(f.window->find<QLabel>(QStringLiteral("authNotice"))->text(),
             RequiredAuthenticatorPage::kSignOutUnconfirmed);
    // The sign-in page is the sole screen left, so there is no way back to the page of a
    // signed-out account.
    QCOMPARE(f.window->app->depth(), 1);
    // The device is signed out even though the server was not reached: the saved session and the
    // client's token are gone, and the push account was cleared once.
    QVERIFY(!f.t.savedSession());
    QCOMPARE(f.push.clears, 1);
    QVERIFY(!f.api->token());
}

void TestRequiredAuthenticator::signOutConfirmed()
{
    Fixture f;
    click(Fixture::button(f.page, "requiredSignOut"));
    QVERIFY(waitUntil([&] { return !f.page; }));
    auto *login = qobject_cast<LoginPage *>(f.window->app->currentScreen());
    QVERIFY(login);
    QVERIFY(!login->notice());
    // The notice label exists on every sign-in page found here and is merely hidden when there is
    // nothing to say.
    QVERIFY(!f.window->find<QLabel>(QStringLiteral("authNotice"))->isVisible());
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/logout")), 1);
    // The session is gone on the server too, which is why this path shows no notice.
    QVERIFY(!f.ws().sessionForToken(f.token));
    QVERIFY(!f.t.savedSession());
    QCOMPARE(f.push.clears, 1);
}

void TestRequiredAuthenticator::replacementDialog()
{
    Fixture f;
    // The page is already up, so this changes the account behind it from one that must enrol to
    // one that has an authenticator to replace.
    f.ws().setMfaEnrollmentRequired(f.erinId, false);
    f.ws().enableMfa(f.erinId);
    {
        // Opened directly with the page as its parent. The first flag selects replacement and the
        // second the recovery window. open() returns at once, leaving the test free to drive the
        // dialog.
        auto *d = new MfaEnrollmentDialog(f.api, true, false, f.page);
        d->open();
        QCOMPARE(d->windowTitle(), QStringLiteral("Replace authenticator"));
        QLineEdit *current = Fixture::edit(d, "mfaCurrentCodeField");
        QVERIFY(current->isVisible());
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("mfaCurrentCodeFieldLabel"))->text(),
                 QStringLiteral("Current authenticator code"));
        QCOMPARE(current->echoMode(), QLineEdit::Normal);
        current->setText(QStringLiteral("123"));
        // Switching the kind of code clears what was typed, so "123" cannot be sent as a recovery
        // code. Recovery codes are masked, while authenticator codes are shown as typed.
        click(Fixture::button(d, "mfaCodeToggle"));
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("mfaCurrentCodeFieldLabel"))->text(),
                 QStringLiteral("Recovery code"));
        QCOMPARE(current->echoMode(), QLineEdit::Password);
        QCOMPARE(current->text(), QString());
        QCOMPARE(Fixture::button(d, "mfaCodeToggle")->text(), QStringLiteral("Use authenticator app"));
        click(Fixture::button(d, "mfaCodeToggle"));

        Fixture::edit(d, "mfaPasswordField")->setText(kPassword);
        click(Fixture::button(d, "mfaPrimary"));
        // The message names the label now showing, which is the authenticator code again after the
        // second toggle.
        QCOMPARE(d->findChild<QLabel *>(QStringLiteral("mfaCurrentCodeFieldError"))->text(),
                 QStringLiteral("Enter Current authenticator code."));
        // The spaces around the code must be trimmed: " 123456 " has to go out as "123456".
        current->setText(QStringLiteral(" ") + f.ws().totpCode(f.erinId) + QStringLiteral(" "));
        click(Fixture::button(d, "mfaPrimary"));
        QVERIFY(waitUntil([&] { return d->hasEnrolment() && !d->isBusy(); }));
        const json::Object body =
            f.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/enroll"))->json();
        QCOMPARE(json::requireString(body, "code"), f.ws().totpCode(f.erinId));
        QVERIFY(!current->isVisible());
        // Cancel in the second step closes without a result; the old authenticator stays.
        click(Fixture::button(d, "mfaCancel"));
        QVERIFY(!d->isVisible());
        QVERIFY(!d->codes());
        QVERIFY(f.ws().mfaEnabled(f.erinId));
        d->deleteLater();
    }
    {
        // Inside the recovery window the code goes as an empty text; this session has none, so
        // the server's refusal shows and the step stays.
        auto *d = new MfaEnrollmentDialog(f.api, true, true, f.page);
        d->open();
        QVERIFY(!Fixture::edit(d, "mfaCurrentCodeField")->isVisible());
        QVERIFY(d->findChild<QLabel *>(QStringLiteral("mfaRecoveryWindow"))->isVisible());
        Fixture::edit(d, "mfaPasswordField")->setText(kPassword);
        click(Fixture::button(d, "mfaPrimary"));
        QVERIFY(waitUntil([&] { return !d->isBusy() && !d->error().isEmpty(); }));
        const json::Object body =
            f.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/enroll"))->json();
        // The key is present with an empty value, which differs from a first set-up, where it is
        // left out altogether.
        QCOMPARE(json::requireString(body, "code"), QString());
        QCOMPARE(d->error(),
                 QStringLiteral("Enter a code from your current authenticator or an unused recovery code."));
        QVERIFY(!d->hasEnrolment());
        d->deleteLater();
    }
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestRequiredAuthenticator)
#include "tst_required_authenticator.moc"
