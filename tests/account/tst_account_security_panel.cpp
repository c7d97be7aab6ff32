// The sign-in protection panel against the test workspace, with the shell's operations recorded:
// what it offers for each security state, the verification dialog's checks and failures, signing
// out devices, new recovery codes, enrolment with a failing session hand-over, secrets kept out of
// every message, and pictures in both themes.

#include "account/ui/account_security_panel.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/modal.h"
#include "platform/secure_storage.h"
#include "session/session_store.h"
#include "session/ui/account_security_enrolment.h"
#include "support/run_sync.h"
#include "workspace/domains/accounts.h"
#include "workspace/workspace_server.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <ctime>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Drives a real AccountSecurityPanel in an overlay window against an in-process workspace server,
// and checks both what the widgets show and which requests reached the server. World signs in one
// user, keeps a second session for another device, and gives the panel two coroutines that write
// to World::shell, so a test can see which shell operation ran and can make the first one throw.
// Dialogs appear and requests finish on later turns of the event loop, so a test clicks, waits for
// the dialog, fills and submits it, then waits until the panel is idle. Scripted answers have to
// be set before the load that should receive them.
const QString kPassword = QStringLiteral("correct horse battery");

// Shared by the whole run and not cleared between tests, so a late check also covers what earlier
// tests caused.
QStringList g_messages;
// Stores the text and passes nothing on to the handler that was there before.
void keepMessage(QtMsgType, const QMessageLogContext &, const QString &text) { g_messages << text; }

// Members are destroyed in reverse order, so the window goes before the api, and the server goes
// last. The panel's callbacks capture this, so a World must stay where it was made.
struct World {
    testing::WorkspaceServer server;
    QString aliceId;
    QString otherSession;
    RuvoApiPtr api;
    OverlayWindow window;
    QStringList shell; // the shell operations the panel ran, in order
    // Makes sessionChanged throw an ApiException, after the call has been recorded in shell.
    bool failSessionChange = false;
    // Makes sessionChanged throw SessionNotKeptError instead. It is tested second, so
    // failSessionChange wins when both are set.
    bool sessionNotKept = false;

    explicit World(bool dark = false)
        : window(ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight()))
    {
        // A QVERIFY here would only return from the constructor and let the test go on with a
        // server that does not listen, so the process stops instead. Listening also has to come
        // before server.origin() is read for the api.
        if (!server.listen())
            qFatal("the test workspace did not listen");
        aliceId = server.workspace().addUser({.username = QStringLiteral("alice"), .password = kPassword});
        // With the session made for the api below, alice starts with two. Tests rely on that
        // count: 2 before other devices are signed out, 1 after.
        otherSession = accounts().createSession(aliceId, QStringLiteral("Work laptop"));
        api = std::make_shared<RuvoApi>(server.origin(), Timers::system());
        // The api carries this session's token, which makes "Ruvo for Windows" the current device
        // and "Work laptop" the remote one.
        api->setToken(accounts().createSession(aliceId, QStringLiteral("Ruvo for Windows")));
        api->setMe(User::fromJson(server.workspace().user(aliceId)));
        window.resize(760, 900);
        window.show();
    }
    testing::AccountsDomain &accounts() { return server.workspace().get<testing::AccountsDomain>(); }
    // Builds a panel, puts it in the window and returns once its first load has ended. Nothing
    // here calls load(): the panel starts that itself, so accounts and scripted answers must be
    // ready before this call. It may be called again for a second panel in the same window.
    AccountSecurityPanel *panel()
    {
        auto *p = new AccountSecurityPanel(
            api,
            [this]() -> QCoro::Task<> {
                // Recorded before either throw, so a test can see that the hand-over was tried
                // even when it fails.
                shell << QStringLiteral("sessionChanged");
                if (failSessionChange)
                    throw ApiException(503, QStringLiteral("Could not reconnect."));
                if (sessionNotKept)
                    throw SessionNotKeptError(platform::StorageTexts::keyringLocked);
                co_return;
            },
            [this]() -> QCoro::Task<> {
                shell << QStringLiteral("reauthenticate");
                co_return;
            },
            window.field->parentWidget());
        window.field->parentWidget()->layout()->addWidget(p);
        // The window is already showing, and a child added to a visible parent is not visible at
        // once. The tests ask isVisible(), so it is shown explicitly.
        p->show();
        waitUntil([p] { return !p->isLoading(); });
        return p;
    }
    // Searches the whole window, open dialogs included, and gives null when no widget has both the
    // type and the name. Tests that wait for a dialog poll it until the result is not null.
    template <typename T = QPushButton>
    T *find(const QString &name)
    {
        return window.findChild<T *>(name);
    }
    // The search sits inside the condition, so it runs again on each poll until a dialog has been
    // created and is visible. The result is null when none turned up in time.
    SecurityVerificationDialog *dialog()
    {
        SecurityVerificationDialog *d = nullptr;
        waitUntil([&] { return (d = window.findChild<SecurityVerificationDialog *>()) && d->isVisible(); });
        return d;
    }
    // Parsed bodies of the matching requests, in the order the server lists them, so size() counts
    // the attempts and last() is the newest. An empty list proves that nothing was sent.
    QList<json::Object> bodies(const QString &method, const QString &path)
    {
        QList<json::Object> out;
        for (const auto &r : server.requests())
            if (r.method == method && r.path == path)
                out << json::parseObject(r.body);
        return out;
    }
    void scriptSecurity(const char *answer)
    {
        server.script(QStringLiteral("GET"), QStringLiteral("/api/me/security"),
                      testing::Reply::json(200, json::parse(std::string_view(answer))));
    }
};

// Sets the text directly, without key events, so focus does not matter.
void fill(SecretField *field, const QString &text) { field->edit()->setText(text); }

} // namespace

// The class is defined in a .cpp file, so its moc output has to be included at the end. Without
// that the meta-object Qt Test reads the slots from would not link.
class TestAccountSecurityPanel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The expected dates are written in UTC. In a zone one hour ahead, 17:45Z would read 18:45
        // and sessionRows would fail. tzset() makes the C library read the new value.
        qputenv("TZ", "UTC");
        tzset();
        // initTestCase runs before the other slots, so messages are collected from the first test
        // on.
        qInstallMessageHandler(keepMessage);
    }
    void offersFollowTheSecurityState_data();
    void offersFollowTheSecurityState();
    void sessionRows();
    void signOutOthersWithoutAuthenticator();
    void aChangeWhoseSessionIsNotKeptStillShowsWhatItDid();
    void verificationChecksAndFailures();
    void signingOutDevices();
    void replaceRecoveryCodes();
    void enrolmentShowsCodesBeforeAFailedHandOver();
    // Qt Test runs slots in the order they are declared. This one reads the messages gathered so
    // far, so a new test that types a password belongs above it.
    void secretsStayOutOfMessages();
    void pictures();
};

// The shown and hidden columns hold object names. setUpEnabled counts only in rows that list
// securitySetUp as shown; in the others its false is a filler.
void TestAccountSecurityPanel::offersFollowTheSecurityState_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    QTest::addColumn<bool>("setUpEnabled");
    // Without mfa_available the set-up button stays visible but disabled, next to the line that
    // says it is unavailable.
    QTest::newRow("off, unavailable") << QByteArray(R"({"mfa_enabled":false,"mfa_available":false})")
                                      << "Add a second sign-in check with an authenticator app."
                                      << QStringList{"securitySetUp", "securityUnavailable"}
                                      << QStringList{"securityReplace", "securityTurnOff", "securityRecoveryWindow"}
                                      << false;
    QTest::newRow("off, available") << QByteArray(R"({"mfa_enabled":false,"mfa_available":true})")
                                    << "Add a second sign-in check with an authenticator app."
                                    << QStringList{"securitySetUp"}
                                    << QStringList{"securityUnavailable", "securityReplace", "securityNewCodes"}
                                    << true;
    QTest::newRow("on") << QByteArray(R"({"mfa_enabled":true,"mfa_available":true,"recovery_codes_remaining":7})")
                        << "Enabled · 7 recovery codes left"
                        << QStringList{"securityReplace", "securityNewCodes", "securityTurnOff"}
                        << QStringList{"securitySetUp", "securityRecoveryWindow"} << false;
    // mfa_required takes away the turn-off button although the check is enabled, and
    // recovery_enrollment_available brings in the recovery window. mfa_available is left out here,
    // and replacing is still offered.
    QTest::newRow("required, recovery window") << QByteArray(
        R"({"mfa_enabled":true,"recovery_codes_remaining":2,"mfa_required":true,"recovery_enrollment_available":true})")
                                               << "Enabled · 2 recovery codes left"
                                               << QStringList{"securityReplace", "securityNewCodes",
                                                              "securityRecoveryWindow"}
                                               << QStringList{"securityTurnOff", "securitySetUp"} << false;
    // The string "true" and the number 1 are not the boolean true, so both flags count as off and
    // the result matches the first row.
    QTest::newRow("flags count only when true")
        << QByteArray(R"({"mfa_enabled":"true","mfa_available":1})")
        << "Add a second sign-in check with an authenticator app."
        << QStringList{"securitySetUp", "securityUnavailable"} << QStringList{"securityReplace"} << false;
}

void TestAccountSecurityPanel::offersFollowTheSecurityState()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, status);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    QFETCH(bool, setUpEnabled);
    World w;
    // Must come before panel(), whose first load fetches this answer.
    w.scriptSecurity(answer.constData());
    AccountSecurityPanel *p = w.panel();
    QCOMPARE(w.find<QLabel>(QStringLiteral("securityStatus"))->text(), status);
    for (const QString &name : shown)
        QVERIFY2(w.find<QWidget>(name)->isVisible(), qPrintable(name));
    // Hidden widgets must exist too, since the result of find() is used without a null check.
    for (const QString &name : hidden)
        QVERIFY2(!w.find<QWidget>(name)->isVisible(), qPrintable(name));
    if (shown.contains(QStringLiteral("securitySetUp")))
        QCOMPARE(w.find(QStringLiteral("securitySetUp"))->isEnabled(), setUpEnabled);
    QVERIFY(p->error().isEmpty());
}

void TestAccountSecurityPanel::sessionRows()
{
    World w;
    // Session a has no last_seen_at and an unreadable expires_at; session b says "current" with a
    // string. Neither may break the list, and only a real true marks this device.
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/me/sessions"),
                    testing::Reply::json(200, json::parse(std::string_view(R"({"sessions":[
                        {"id":"a","device_name":"Ruvo for Windows","current":true,"created_at":"2026-03-01T09:05:00Z",
                         "expires_at":"not a time"},
                        {"id":"b","device_name":"Phone","current":"true","last_seen_at":"2026-03-09T17:45:00Z"}]})"))));
    AccountSecurityPanel *p = w.panel();
    QCOMPARE(p->sessions().size(), 2);
    QStringList titles, lastActive;
    for (auto *l : p->findChildren<QLabel *>(QStringLiteral("sessionTitle")))
        titles << l->text();
    for (auto *l : p->findChildren<QLabel *>(QStringLiteral("sessionLastActive")))
        lastActive << l->text();
    QCOMPARE(titles, (QStringList{"Ruvo for Windows · This device", "Phone"}));
    // The missing last_seen_at gives "unavailable"; created_at does not stand in for it.
    QCOMPARE(lastActive, (QStringList{"Last active unavailable", "Last active 2026-03-09 17:45"}));
    // Seconds are dropped: 09:05:00Z becomes 09:05.
    QCOMPARE(AccountSecurityPanel::sessionDate(QStringLiteral("2026-03-01T09:05:00Z")),
             QStringLiteral("2026-03-01 09:05"));
    QCOMPARE(AccountSecurityPanel::sessionDate(QStringLiteral("not a time")), QStringLiteral("unavailable"));

    // A failed refresh keeps what was shown and says why.
    w.server.script(QStringLiteral("GET"), QStringLiteral("/api/me/security"),
                    testing::Reply::error(503, QStringLiteral("Security is resting.")));
    p->load();
    QVERIFY(waitUntil([&] { return !p->isLoading(); }));
    QCOMPARE(p->error(), QStringLiteral("Security is resting."));
    QCOMPARE(p->sessions().size(), 2);
}

void TestAccountSecurityPanel::signOutOthersWithoutAuthenticator()
{
    World w;
    AccountSecurityPanel *p = w.panel();
    w.find(QStringLiteral("securitySignOutOthers"))->click();
    SecurityVerificationDialog *d = w.dialog();
    QVERIFY(d);
    // The account has no authenticator, so the dialog asks for the password alone and codeField()
    // is null.
    QVERIFY(!d->codeField());
    for (QScrollArea *scroll : d->findChildren<QScrollArea *>())
        QVERIFY(!(scroll->focusPolicy() & Qt::TabFocus)); // Tab goes from field to field, no ring round them
    fill(d->passwordField(), kPassword);
    d->submit();
    QVERIFY(waitUntil([&] { return w.shell.size() == 1; }));
    QCOMPARE(w.shell, QStringList{"sessionChanged"});
    const auto sent = w.bodies(QStringLiteral("POST"), QStringLiteral("/api/me/revoke-sessions"));
    QCOMPARE(sent.size(), 1);
    // The code key is sent even without an authenticator, holding an empty string.
    QCOMPARE(json::str(sent[0].at("code").as_string()), QString());
    // The hand-over is recorded before the new list arrives, so idle flags alone could be read
    // between the two. The size going from 2 to 1 shows that the reload has happened.
    QVERIFY(waitUntil([&] { return !p->isBusy() && !p->isLoading() && p->sessions().size() == 1; }));
    QVERIFY(p->error().isEmpty());
}

// The workspace carried the change out; only this device could not keep the new session: the
// panel shows the change done and the store's sentence, not that the change failed.
void TestAccountSecurityPanel::aChangeWhoseSessionIsNotKeptStillShowsWhatItDid()
{
    World w;
    w.sessionNotKept = true;
    AccountSecurityPanel *p = w.panel();
    // The starting count, without which the later 1 would not prove a reload.
    QCOMPARE(p->sessions().size(), 2);
    w.find(QStringLiteral("securitySignOutOthers"))->click();
    SecurityVerificationDialog *d = w.dialog();
    QVERIFY(d);
    fill(d->passwordField(), kPassword);
    d->submit();
    QVERIFY(waitUntil([&] { return w.shell.size() == 1; }));
    QVERIFY(waitUntil([&] { return !p->isBusy() && !p->isLoading() && p->sessions().size() == 1; }));
    // The reload that shortened the list succeeded, and it must not wipe the sentence.
    QCOMPARE(p->error(), platform::StorageTexts::keyringLocked);
}

void TestAccountSecurityPanel::verificationChecksAndFailures()
{
    World w;
    // Enabled before the panel exists, so that its first load already offers turning off.
    w.accounts().enableMfa(w.aliceId);
    AccountSecurityPanel *p = w.panel();
    w.find(QStringLiteral("securityTurnOff"))->click();
    SecurityVerificationDialog *d = w.dialog();
    QVERIFY(d && d->codeField() && d->recoveryToggle());
    // Submitting an empty form marks both fields at once and stays local, as the empty request
    // list below shows.
    d->submit();
    QCOMPARE(d->passwordField()->problem(), QStringLiteral("Enter Current password."));
    QCOMPARE(d->codeField()->problem(), QStringLiteral("Enter Authenticator code."));
    QVERIFY(w.bodies(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/disable")).isEmpty());

    // The toggle keeps the same field and changes what it asks for, so codeField() can still be
    // used afterwards.
    d->recoveryToggle()->click();
    QCOMPARE(d->codeField()->label(), QStringLiteral("Recovery code"));
    fill(d->passwordField(), kPassword);
    fill(d->codeField(), QStringLiteral("000000"));
    d->submit();
    QVERIFY(waitUntil([&] { return !d->isBusy() && !d->error().isEmpty(); }));
    QVERIFY(d->isVisible()); // the user can correct the code
    QCOMPARE(d->error(), QStringLiteral("Enter a valid authenticator or recovery code."));
    // The password stays in place, so only the code has to be typed again.
    QCOMPARE(d->passwordField()->text(), kPassword);
    // A refused verification changed nothing on the server, so no session is handed over.
    QVERIFY(w.shell.isEmpty());

    // Cancelling leaves the panel idle and the server unchanged.
    d->reject();
    QVERIFY(waitUntil([&] { return !p->isBusy(); }));
    QVERIFY(w.accounts().mfaEnabled(w.aliceId));

    w.find(QStringLiteral("securityTurnOff"))->click();
    d = w.dialog();
    fill(d->passwordField(), kPassword);
    // Kept in a variable because the code depends on the time: asking again for the comparison
    // below could give the next one.
    const QString code = w.accounts().totpCode(w.aliceId);
    fill(d->codeField(), QStringLiteral(" ") + code + QStringLiteral(" "));
    d->submit();
    QVERIFY(waitUntil([&] { return !w.accounts().mfaEnabled(w.aliceId); }));
    QVERIFY(waitUntil([&] { return !p->isBusy() && !p->isLoading(); }));
    // One entry in all: neither the refused attempt nor the cancelled dialog reached the shell.
    QCOMPARE(w.shell, QStringList{"sessionChanged"});
    // The refused attempt with 000000 is in the list too, so the accepted one is the last.
    QCOMPARE(json::str(
                 w.bodies(QStringLiteral("POST"), QStringLiteral("/api/me/mfa/disable")).last().at("code").as_string()),
             code); // trimmed before sending
    QVERIFY(w.find(QStringLiteral("securitySetUp"))->isVisible());
}

void TestAccountSecurityPanel::signingOutDevices()
{
    World w;
    AccountSecurityPanel *p = w.panel();
    QCOMPARE(p->sessions().size(), 2);
    // Returns a copy, so the row does not depend on the panel's list, which a reload replaces. An
    // unknown device gives an empty object.
    const auto rowFor = [&](const QString &device) -> json::Object {
        for (const json::Object &s : p->sessions())
            if (json::str(s.at("device_name").as_string()) == device)
                return s;
        return {};
    };

    // Another device: asked remotely, then the list loads again.
    p->signOutDevice(rowFor(QStringLiteral("Work laptop")));
    DialogPanel *ask = nullptr;
    QVERIFY(waitUntil([&] { return (ask = w.find<DialogPanel>(QStringLiteral("securitySignOutAsk"))) != nullptr; }));
    QCOMPARE(ask->titleLabel()->text(), QStringLiteral("Sign out this device remotely?"));
    // Closing the route with true is the confirming answer, and the sign-out goes on from there.
    Route::of(ask)->close(true);
    QVERIFY(waitUntil([&] { return !p->isBusy() && !p->isLoading() && p->sessions().size() == 1; }));
    // Ending another device's session leaves this one alone, so the shell has nothing to do.
    QVERIFY(w.shell.isEmpty());

    // This device: the sign-in page through the shell, no reload.
    const int loads = w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/me/sessions"));
    p->signOutDevice(rowFor(QStringLiteral("Ruvo for Windows")));
    // The condition assigns ask again, since the pointer from the first question must not be used
    // any more. The title check then tells the two questions apart.
    QVERIFY(waitUntil([&] { return (ask = w.find<DialogPanel>(QStringLiteral("securitySignOutAsk"))) != nullptr; }));
    QCOMPARE(ask->titleLabel()->text(), QStringLiteral("Sign out this device?"));
    Route::of(ask)->close(true);
    QVERIFY(waitUntil([&] { return w.shell == QStringList{"reauthenticate"}; }));
    QVERIFY(!p->isLoading());
    // isLoading() speaks only for this moment; the unchanged request count shows that no reload
    // ran in between either.
    QCOMPARE(w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/me/sessions")), loads);
}

void TestAccountSecurityPanel::replaceRecoveryCodes()
{
    World w;
    w.accounts().enableMfa(w.aliceId);
    AccountSecurityPanel *p = w.panel();
    w.find(QStringLiteral("securityNewCodes"))->click();
    SecurityVerificationDialog *d = w.dialog();
    QVERIFY(d->codeField());
    // A recovery code is not accepted for making new recovery codes, so both the accessor and the
    // widget behind it are absent.
    QVERIFY(!d->recoveryToggle()); // the authenticator only
    QVERIFY(!d->findChild<QPushButton *>(QStringLiteral("verifyCodeToggle")));
    fill(d->passwordField(), kPassword);
    fill(d->codeField(), w.accounts().totpCode(w.aliceId));
    d->submit();
    QWidget *codes = nullptr;
    QVERIFY(waitUntil([&] { return (codes = w.window.findChild<RecoveryCodesDialog *>()) && codes->isVisible(); }));
    // The operation is not over when the server has answered: the panel stays busy until the codes
    // dialog is closed.
    QVERIFY(p->isBusy());
    codes->findChild<QCheckBox *>(QStringLiteral("codesSaved"))->setChecked(true);
    codes->findChild<QPushButton *>(QStringLiteral("codesDone"))->click();
    QVERIFY(waitUntil([&] { return !p->isBusy() && !p->isLoading(); }));
    QVERIFY(w.shell.isEmpty()); // new codes keep this device's session
}

void TestAccountSecurityPanel::enrolmentShowsCodesBeforeAFailedHandOver()
{
    World w;
    // Set before enrolment starts, so the hand-over after the confirmed code throws a 503.
    w.failSessionChange = true;
    AccountSecurityPanel *p = w.panel();
    w.find(QStringLiteral("securitySetUp"))->click();
    MfaEnrollmentDialog *enrol = nullptr;
    QVERIFY(waitUntil([&] { return (enrol = w.window.findChild<MfaEnrollmentDialog *>()) && enrol->isVisible(); }));
    enrol->findChild<QLineEdit *>(QStringLiteral("mfaPasswordField"))->setText(kPassword);
    // The dialog is submitted twice: first with the password, which starts the enrolment, then
    // with a code, which confirms it.
    enrol->submit();
    QVERIFY(waitUntil([&] { return enrol->hasEnrolment() && !enrol->isBusy(); }));
    // The authenticator is not active yet, so the code comes from the pending enrolment, not from
    // totpCode().
    enrol->findChild<QLineEdit *>(QStringLiteral("mfaCodeField"))->setText(w.accounts().pendingTotpCode(w.aliceId));
    enrol->submit();
    QWidget *codes = nullptr;
    QVERIFY(waitUntil([&] { return (codes = w.window.findChild<RecoveryCodesDialog *>()) && codes->isVisible(); }));
    // The hand-over has already been tried and has failed by the time the codes are on screen. The
    // codes still appear, since the enrolment itself went through.
    QCOMPARE(w.shell, QStringList{"sessionChanged"});
    QVERIFY(p->error().isEmpty()); // the failure waits until the codes were seen
    codes->findChild<QCheckBox *>(QStringLiteral("codesSaved"))->setChecked(true);
    codes->findChild<QPushButton *>(QStringLiteral("codesDone"))->click();
    QVERIFY(waitUntil([&] { return !p->isBusy(); }));
    QCOMPARE(p->error(), QStringLiteral("Could not reconnect."));
}

void TestAccountSecurityPanel::secretsStayOutOfMessages()
{
    // Every test above typed passwords and codes; none reached a message of the process, and the
    // panel's lines showed only the server's sentences.
    for (const QString &m : std::as_const(g_messages))
        QVERIFY2(!m.contains(kPassword), qPrintable(m));
    // This attempt is meant to be refused, so that a password and a code found nowhere else in the
    // run pass through the error path of both dialog and panel.
    World w;
    w.accounts().enableMfa(w.aliceId);
    AccountSecurityPanel *p = w.panel();
    w.find(QStringLiteral("securityNewCodes"))->click();
    SecurityVerificationDialog *d = w.dialog();
    fill(d->passwordField(), QStringLiteral("wrong-secret-123"));
    fill(d->codeField(), QStringLiteral("654321"));
    d->submit();
    QVERIFY(waitUntil([&] { return !d->isBusy() && !d->error().isEmpty(); }));
    QVERIFY(!d->error().contains(QStringLiteral("wrong-secret-123")));
    QVERIFY(!p->error().contains(QStringLiteral("wrong-secret-123")));
    for (const QString &m : std::as_const(g_messages))
        QVERIFY2(!m.contains(QStringLiteral("wrong-secret-123")) && !m.contains(QStringLiteral("654321")),
                 qPrintable(m));
}

// Compares nothing: it writes PNG files to the temporary directory, with one light and one dark
// picture for each state.
void TestAccountSecurityPanel::pictures()
{
    const QString dir = QDir::temp().filePath(QStringLiteral("ruvo-pictures/security"));
    QDir().mkpath(dir);
    for (const bool dark : {false, true}) {
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        World w(dark);
        AccountSecurityPanel *off = w.panel();
        // Grabbing waits until the window is still, so no picture catches an animation half way.
        QVERIFY(waitForStillness());
        off->grab().save(dir + QStringLiteral("/off") + suffix);
        // Both panels share one layout, so the first makes room for the second.
        off->hide();
        // Scripted only after the first panel has loaded: that one shows the server's own state,
        // the second one this answer.
        w.scriptSecurity(
            R"({"mfa_enabled":true,"mfa_available":true,"recovery_codes_remaining":8,"recovery_enrollment_available":true})");
        AccountSecurityPanel *on = w.panel();
        QVERIFY(waitForStillness());
        on->grab().save(dir + QStringLiteral("/on-recovery-window") + suffix);
        w.find(QStringLiteral("securitySignOutOthers"))->click();
        SecurityVerificationDialog *d = w.dialog();
        // Submitted empty, so the picture includes the messages at the fields.
        d->submit();
        QVERIFY(waitUntil([&] { return !d->isBusy(); }));
        QVERIFY(waitForStillness());
        d->grab().save(dir + QStringLiteral("/verification") + suffix);
        d->reject();
    }
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestAccountSecurityPanel)
#include "tst_account_security_panel.moc"
