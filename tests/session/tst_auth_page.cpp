// The sign-in and joining page against the test workspace: typing, the exact validation texts,
// what reaches the server, the second step, the remembered workspace, busy and layout.
#include "tst_auth_support.h"
#include "session/ui/auth_page.h"
#include "platform/platform_settings.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/ruvo_segments.h"
#include "kit/ui/soft_card.h"
#include "support/changes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QToolButton>
#include "support/late_answers.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;
using ruvo::testing::WorkspaceServer;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");

// What the page handed to its owner.
struct SignedIn {
    RuvoApiPtr api;
    bool joined = false;
    int calls = 0;
    bool fail = false;
};

QCoro::Task<> record(std::shared_ptr<SignedIn> out, RuvoApiPtr api, bool joined)
{
    ++out->calls;
    out->api = std::move(api);
    out->joined = joined;
    if (out->fail)
        throw StorageError(QStringLiteral("The secure store could not be written."));
    co_return;
}

struct Fixture {
    explicit Fixture(std::optional<QString> notice = std::nullopt, QSize size = QSize(1200, 900),
                     FakeTime *time = nullptr)
        : t(time ? static_cast<Clock &>(*time) : Clock::system(),
            time ? static_cast<Timers &>(*time) : Timers::system())
    {
        if (!server.listen())
            qFatal("the test workspace did not listen");
        ws().addUser(person(QStringLiteral("alice"), kPassword, QStringLiteral("Alice")));
        start(std::move(notice), size);
    }

    void start(std::optional<QString> notice = std::nullopt, QSize size = QSize(1200, 900))
    {
        window.reset();
        auto out = signedIn;
        const auto onSignedIn = [out](RuvoApiPtr api, bool joined) { return record(out, std::move(api), joined); };
        const Services services = t.services();
        window = std::make_unique<Window>(
            t.services(),
            [services, onSignedIn, notice](QWidget *parent) -> QWidget * {
                return new WorkspaceAuthPage(services, onSignedIn, notice, parent);
            },
            size);
        page = window->find<WorkspaceAuthPage>(QStringLiteral("workspaceAuthPage"));
        // The remembered workspace is read at start.
        waitUntil([] { return false; }, 30);
    }

    testing::Workspace &ws() { return server.workspace(); }
    SessionStore sessions() { return SessionStore(*storage); }
    QLineEdit *edit(const char *name) const { return window->find<QLineEdit>(QString::fromLatin1(name)); }
    QString problem(const char *field) const
    {
        auto *l = window->find<QLabel>(QString::fromLatin1(field) + QStringLiteral("Error"));
        return l && !l->isHidden() ? l->text() : QString();
    }
    QPushButton *button(const char *name) const { return window->find<QPushButton>(QString::fromLatin1(name)); }
    QString text(const char *name) const
    {
        auto *l = window->find<QLabel>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<missing>");
    }
    bool shown(const char *name) const
    {
        auto *w = window->find<QWidget>(QString::fromLatin1(name));
        return w && w->isVisible();
    }
    void fillSignIn(const QString &workspace, const QString &username, const QString &password)
    {
        typeInto(edit("workspaceField"), workspace);
        edit("usernameField")->setText(username);
        edit("passwordField")->setText(password);
    }
    void submit() { QTest::mouseClick(button("authPrimary"), Qt::LeftButton); }
    bool settle()
    {
        return waitUntil([this] { return !page->isBusy(); }, 10000);
    }
    void chooseJoin()
    {
        auto *segments = window->find<RuvoSegmentsBase>(QStringLiteral("authMode"));
        QTest::mouseClick(segments->segment(1), Qt::LeftButton);
    }

    testing::WorkspaceServer server;
    TestServices t;
    std::shared_ptr<platform::MemorySecureStorage> storage = t.storage;
    std::shared_ptr<SignedIn> signedIn = std::make_shared<SignedIn>();
    std::unique_ptr<Window> window;
    WorkspaceAuthPage *page = nullptr;
};

} // namespace

class TestAuthPage : public QObject {
    Q_OBJECT
private slots:
    void signInHandsOverTheClient();
    void busyAdmitsOneSubmission();
    void signInValidation();
    void joinValidation();
    void inviteLinkJoins();
    void inviteLinkWhileSigningIn();
    void joinReadsTheWorkspaceConfiguration();
    void unreachableWorkspace();
    void loopbackAddresses();
    void secondStep();
    void backFromTheSecondStep();
    void rememberedWorkspace();
    void switchingModesResetsTheForm();
    void ownerFailureKeepsThePage();
    void noAnswerIsNoRefusal_data();
    void noAnswerIsNoRefusal();
    void passwordVisibility();
    void cardHeightAnimates();
    void wideAndNarrow();
    void newAddressDropsTheRememberedConfiguration();
    void lateConfigurationOfAnotherAddress();
    void focusAfterServerFailures();
    void focusAfterALateRememberedWorkspace();
    void tabOrder();
    void primaryButtonShowsKeyboardFocus_data();
    void primaryButtonShowsKeyboardFocus();
};

void TestAuthPage::signInHandsOverTheClient()
{
    Fixture f(QStringLiteral("You were signed out."));
    QCOMPARE(f.text("authTitle"), QStringLiteral("Welcome back"));
    QCOMPARE(f.text("authSubtitle"), QStringLiteral("Your conversations, all in one place."));
    QCOMPARE(f.text("authNotice"), QStringLiteral("You were signed out."));
    QCOMPARE(f.text("workspaceFieldHelp"), QStringLiteral("team.example.com or an invite link"));
    QCOMPARE(f.button("authPrimary")->text(), QStringLiteral("Sign in"));
    QVERIFY(f.edit("workspaceField")->hasFocus());

    f.fillSignIn(f.server.localhostOrigin() + QStringLiteral("/"), QStringLiteral("  alice "), kPassword);
    // Enter in the password field submits when signing in.
    QTest::keyClick(f.edit("passwordField"), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return f.signedIn->calls == 1; }));

    QVERIFY(f.signedIn->api);
    QCOMPARE(f.signedIn->api->origin(), f.server.localhostOrigin());
    QVERIFY(f.signedIn->api->token().has_value());
    QCOMPARE(f.signedIn->api->me()->username(), QStringLiteral("alice"));
    QCOMPARE(f.signedIn->joined, false);
    const auto login = f.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/login"));
    QVERIFY(login);
    QCOMPARE(json::requireString(login->json(), "username"), QStringLiteral("alice"));
    QCOMPARE(f.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/config")), 1);
    // The page remembers the workspace but never saves the session itself.
    QCOMPARE(runSync(f.sessions().rememberedWorkspace()), std::optional(f.server.localhostOrigin()));
    QVERIFY(!f.t.savedSession());
}

void TestAuthPage::busyAdmitsOneSubmission()
{
    Fixture f;
    Reply slow = Reply::real();
    slow.delayMs = 400;
    f.server.script(QStringLiteral("POST"), QStringLiteral("/api/login"), slow);
    f.fillSignIn(f.server.localhostOrigin(), QStringLiteral("alice"), kPassword);
    f.submit();
    QVERIFY(
        waitUntil([&] { return f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/login")) == 1; }));
    QVERIFY(f.page->isBusy());
    QCOMPARE(f.button("authPrimary")->text(), QStringLiteral("Connecting…"));
    QVERIFY(!f.button("authPrimary")->isEnabled());
    QVERIFY(!f.edit("usernameField")->isEnabled());
    QVERIFY(!f.edit("workspaceField")->isEnabled());
    QVERIFY(!f.window->find<QWidget>(QStringLiteral("authMode"))->isEnabled());
    f.page->submit();
    f.page->chooseJoining(true);
    QVERIFY(!f.page->isJoining());
    QVERIFY(f.settle());
    QCOMPARE(f.signedIn->calls, 1);
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/login")), 1);
}

void TestAuthPage::signInValidation()
{
    Fixture f;
    f.submit();
    QCOMPARE(f.problem("workspaceField"), auth_text::kEntryEmpty);
    QCOMPARE(f.problem("usernameField"), QStringLiteral("Enter your username (at least 3 characters)."));
    QCOMPARE(f.problem("passwordField"), QStringLiteral("Enter your password."));

    // Signing in checks only the length of a username, and still the 72-byte limit.
    f.fillSignIn(QStringLiteral("http://10.0.0.2"), QStringLiteral("_x y"), QString(73, u'a'));
    f.submit();
    QCOMPARE(f.problem("workspaceField"),
             QStringLiteral("Use https:// for your workspace. Plain http works only for localhost."));
    QCOMPARE(f.problem("usernameField"), QString());
    QCOMPARE(f.problem("passwordField"), QStringLiteral("Use a shorter password (maximum 72 bytes)."));
    typeInto(f.edit("workspaceField"), QStringLiteral("https://alice@team.example.com"));
    f.submit();
    QCOMPARE(f.problem("workspaceField"),
             QStringLiteral("Enter a workspace address like team.example.com, or paste an invite link."));
    QCOMPARE(f.server.requests().size(), 0);
}

void TestAuthPage::joinValidation()
{
    Fixture f;
    f.chooseJoin();
    QVERIFY(f.page->isJoining());
    QCOMPARE(f.text("authTitle"), QStringLiteral("Join your team"));
    // No configuration read yet: invite only, 12 characters.
    QCOMPARE(f.text("authSubtitle"), QStringLiteral("Use the invitation from your workspace admin."));
    QCOMPARE(f.text("passwordFieldHelp"), QStringLiteral("At least 12 characters. A passphrase works well."));
    QVERIFY(f.shown("inviteCodeField"));
    QCOMPARE(f.button("authPrimary")->text(), QStringLiteral("Join workspace"));

    const struct {
        const char *username;
        QString password;
        QString confirmation;
        const char *invite;
        const char *usernameProblem;
        const char *passwordProblem;
        const char *confirmProblem;
        const char *inviteProblem;
    } cases[] = {
        {"ab", "", "", "", "Enter your username (at least 3 characters).", "Enter your password.", "",
         "Enter the code your admin shared."},
        {"_bad name", "eleven char", "eleven char", "X", "Use 3–32 letters, numbers, dots, dashes or underscores.",
         "Use at least 12 characters.", "", ""},
        {"dora", "twelve chars", "twelve chars!", "X", "", "", "The passwords do not match.", ""},
        {"dora", QString(12, QChar(0x20AC)), QString(12, QChar(0x20AC)), "  ", "", "", "",
         "Enter the code your admin shared."},
        {"dora", QString(73, u'a'), QString(73, u'a'), "X", "", "Use a shorter password (maximum 72 bytes).", "", ""},
    };
    for (const auto &c : cases) {
        typeInto(f.edit("workspaceField"), QStringLiteral("team.example.com"));
        f.edit("usernameField")->setText(QString::fromUtf8(c.username));
        f.edit("passwordField")->setText(c.password);
        f.edit("confirmPasswordField")->setText(c.confirmation);
        f.edit("inviteCodeField")->setText(QString::fromUtf8(c.invite));
        f.submit();
        QCOMPARE(f.problem("usernameField"), QString::fromUtf8(c.usernameProblem));
        QCOMPARE(f.problem("passwordField"), QString::fromUtf8(c.passwordProblem));
        QCOMPARE(f.problem("confirmPasswordField"), QString::fromUtf8(c.confirmProblem));
        QCOMPARE(f.problem("inviteCodeField"), QString::fromUtf8(c.inviteProblem));
    }
    snapshot(f.window->app.get(), QStringLiteral("join-problems"));
    QCOMPARE(f.server.requests().size(), 0);
}

void TestAuthPage::inviteLinkJoins()
{
    Fixture f;
    f.ws().addInvite(QStringLiteral("WELCOME42"));
    // Pasting the link switches to joining and fills the code as the user types.
    typeInto(f.edit("workspaceField"), f.server.localhostOrigin() + QStringLiteral("/join?invite= WELCOME42 "));
    QVERIFY(f.page->isJoining());
    QCOMPARE(f.edit("inviteCodeField")->text(), QStringLiteral("WELCOME42"));
    QVERIFY(f.shown("inviteCodeField"));
    // Editing further never switches joining off.
    QTest::keyClicks(f.edit("workspaceField"), QStringLiteral("&x"));
    QVERIFY(f.page->isJoining());

    f.edit("usernameField")->setText(QStringLiteral(" dora "));
    f.edit("passwordField")->setText(QStringLiteral("a long enough passphrase"));
    f.edit("confirmPasswordField")->setText(QStringLiteral("a long enough passphrase"));
    QTest::keyClick(f.edit("inviteCodeField"), Qt::Key_Return);
    QVERIFY(waitUntil([&] { return f.signedIn->calls == 1; }));
    QCOMPARE(f.signedIn->joined, true);
    QCOMPARE(f.signedIn->api->origin(), f.server.localhostOrigin());
    QCOMPARE(f.signedIn->api->me()->username(), QStringLiteral("dora"));
    const json::Object body = f.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/register"))->json();
    QCOMPARE(json::requireString(body, "username"), QStringLiteral("dora"));
    // A blank display name registers the username.
    QCOMPARE(json::requireString(body, "display_name"), QStringLiteral("dora"));
    QCOMPARE(json::requireString(body, "invite_code"), QStringLiteral("WELCOME42"));
}

void TestAuthPage::inviteLinkWhileSigningIn()
{
    // Back on "Sign in" with an invite link as the address: submitting switches to joining, and
    // nothing is registered until the join form holds (the confirmation was never asked for).
    Fixture f;
    f.ws().addInvite(QStringLiteral("WELCOME42"));
    typeInto(f.edit("workspaceField"), f.server.localhostOrigin() + QStringLiteral("/join?invite=WELCOME42"));
    QVERIFY(f.page->isJoining());
    f.page->chooseJoining(false);
    QCOMPARE(f.edit("inviteCodeField")->text(), QStringLiteral("WELCOME42"));
    f.edit("usernameField")->setText(QStringLiteral("dora"));
    f.edit("passwordField")->setText(QStringLiteral("a long enough passphrase"));
    f.submit();
    QVERIFY(f.settle());
    QVERIFY(f.page->isJoining());
    QCOMPARE(f.problem("confirmPasswordField"), QStringLiteral("The passwords do not match."));
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/register")), 0);
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/login")), 0);

    f.edit("confirmPasswordField")->setText(QStringLiteral("a long enough passphrase"));
    f.submit();
    QVERIFY(waitUntil([&] { return f.signedIn->calls == 1; }));
    QVERIFY(f.signedIn->joined);
}

void TestAuthPage::joinReadsTheWorkspaceConfiguration()
{
    Fixture f;
    f.ws().setRegistrationMode(QStringLiteral("open"));
    f.ws().setPasswordMinLength(16);
    // The code typed before the configuration was known still goes with the registration.
    f.ws().addInvite(QStringLiteral("ANY"));
    f.chooseJoin();
    typeInto(f.edit("workspaceField"), f.server.localhostOrigin());
    f.edit("usernameField")->setText(QStringLiteral("erin"));
    f.edit("displayNameField")->setText(QStringLiteral("  Erin Example  "));
    f.edit("passwordField")->setText(QStringLiteral("twelve chars"));
    f.edit("confirmPasswordField")->setText(QStringLiteral("twelve chars"));
    f.edit("inviteCodeField")->setText(QStringLiteral("ANY"));
    f.submit();
    QVERIFY(f.settle());
    // The server refused the short password; the form now asks what this workspace asks.
    QVERIFY(!f.page->error().isEmpty());
    QCOMPARE(f.text("authError"), f.page->error());
    QVERIFY(f.shown("authError"));
    QVERIFY(!f.page->isInviteOnly());
    QCOMPARE(f.page->passwordMinimum(), 16);
    QVERIFY(!f.shown("inviteCodeField"));
    QCOMPARE(f.text("authSubtitle"), QStringLiteral("Create your account to start collaborating."));
    QCOMPARE(f.text("passwordFieldHelp"), QStringLiteral("At least 16 characters. A passphrase works well."));
    f.submit();
    QCOMPARE(f.problem("passwordField"), QStringLiteral("Use at least 16 characters."));

    f.edit("passwordField")->setText(QStringLiteral("sixteen chars ok"));
    f.edit("confirmPasswordField")->setText(QStringLiteral("sixteen chars ok"));
    f.submit();
    QVERIFY(waitUntil([&] { return f.signedIn->calls == 1; }));
    const json::Object body = f.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/register"))->json();
    QCOMPARE(json::requireString(body, "display_name"), QStringLiteral("Erin Example"));
    QCOMPARE(f.signedIn->api->me()->displayName(), QStringLiteral("Erin Example"));
}

// The address as the workspace prints it ("127.0.0.1:PORT") reaches it over http; a TLS attempt
// at its plain port fails at once, and that error goes as soon as the address is edited.
void TestAuthPage::loopbackAddresses()
{
    Fixture f;
    const QString hostPort = f.server.origin().mid(qstrlen("http://"));
    QElapsedTimer clock;
    clock.start();
    f.fillSignIn(QStringLiteral("https://") + hostPort, QStringLiteral("alice"), kPassword);
    f.submit();
    QVERIFY(f.settle());
    QCOMPARE(f.text("authError"), auth_text::kUnreachable);
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(f.shown("authError"));

    QTest::keyClick(f.edit("workspaceField"), Qt::Key_Backspace);
    QVERIFY(f.page->error().isEmpty());
    QVERIFY(!f.shown("authError"));

    // A refused address shows its own message alone, and that one goes with an edit as well.
    typeInto(f.edit("workspaceField"), QStringLiteral("http://10.0.0.2"));
    f.submit();
    QCOMPARE(f.problem("workspaceField"), auth_text::kEntryHttps);
    QVERIFY(!f.shown("authError"));
    QTest::keyClick(f.edit("workspaceField"), Qt::Key_Backspace);
    QCOMPARE(f.problem("workspaceField"), QString());

    for (const QString &address : {hostPort, QStringLiteral("http://") + hostPort}) {
        f.signedIn->calls = 0;
        typeInto(f.edit("workspaceField"), address);
        f.edit("passwordField")->setText(kPassword);
        f.submit();
        QVERIFY2(waitUntil([&] { return f.signedIn->calls == 1; }), qPrintable(address));
        QCOMPARE(f.signedIn->api->origin(), f.server.origin());
        QVERIFY(f.settle());
    }
}

void TestAuthPage::unreachableWorkspace()
{
    Fixture f;
    const QString unreachable = QStringLiteral("Couldn't reach that workspace. Check the address.");
    const Reply answers[] = {
        Reply::error(500, QStringLiteral("Broken")),
        Reply::raw(200, "<html>not a workspace</html>"),
        Reply::empty(502),
    };
    for (const Reply &answer : answers) {
        f.server.script(QStringLiteral("GET"), QStringLiteral("/api/config"), answer);
        f.fillSignIn(f.server.localhostOrigin(), QStringLiteral("alice"), kPassword);
        f.submit();
        QVERIFY(f.settle());
        QCOMPARE(f.page->error(), unreachable);
        QCOMPARE(f.text("authError"), unreachable);
        // Everything typed stays for another try.
        QCOMPARE(f.edit("passwordField")->text(), kPassword);
    }
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/login")), 0);

    // A refused sign-in shows the server's words, and a retry clears them first.
    f.fillSignIn(f.server.localhostOrigin(), QStringLiteral("alice"), QStringLiteral("wrong password"));
    f.submit();
    QVERIFY(f.settle());
    QCOMPARE(f.page->error(), QStringLiteral("Incorrect username or password."));
    QCOMPARE(f.signedIn->calls, 0);
}

void TestAuthPage::secondStep()
{
    Fixture f;
    const QString alice = f.ws().userIdOf(QStringLiteral("alice"));
    f.ws().enableMfa(alice);
    f.fillSignIn(f.server.localhostOrigin(), QStringLiteral("alice"), kPassword);
    f.submit();
    QVERIFY(waitUntil([&] { return f.page->hasChallenge() && !f.page->isBusy(); }));
    QVERIFY(f.shown("secondStepForm"));
    QVERIFY(!f.shown("signInForm"));
    QCOMPARE(f.text("secondStepTitle"), QStringLiteral("One more step"));
    QCOMPARE(f.text("secondStepText"), QStringLiteral("Enter the 6-digit code from your authenticator app for alice."));
    QCOMPARE(f.button("verifyButton")->text(), QStringLiteral("Verify and sign in"));
    QCOMPARE(f.edit("passwordField")->text(), QString());
    QVERIFY(f.edit("codeField")->hasFocus());
    QCOMPARE(f.edit("codeField")->echoMode(), QLineEdit::Normal);

    const struct {
        const char *code;
        const char *problem;
    } checks[] = {
        {"", "Enter your code."}, {"12345", "Enter the 6-digit code."}, {"12a456", "Enter the 6-digit code."}};
    for (const auto &c : checks) {
        f.edit("codeField")->setText(QString::fromLatin1(c.code));
        QTest::keyClick(f.edit("codeField"), Qt::Key_Return);
        QCOMPARE(f.problem("codeField"), QString::fromUtf8(c.problem));
    }
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/login/mfa")), 0);

    // A refused code keeps the step with the server's message.
    const QString wrong =
        f.ws().totpCode(alice) == QStringLiteral("000000") ? QStringLiteral("111111") : QStringLiteral("000000");
    f.edit("codeField")->setText(wrong);
    click(f.button("verifyButton"));
    QVERIFY(f.settle());
    QVERIFY(f.page->hasChallenge());
    QCOMPARE(f.page->error(), QStringLiteral("That code didn’t work. Try a fresh code."));
    QCOMPARE(f.text("secondStepError"), f.page->error());
    snapshot(f.window->app.get(), QStringLiteral("second-step"));

    // In a narrow window the two ways on stay whole, the second under the first.
    f.window->app->resize(380, 900);
    QPushButton *toggle = f.button("recoveryToggle");
    QPushButton *back = f.button("backToSignIn");
    QTRY_VERIFY(!f.page->isWide() && toggle->width() >= toggle->sizeHint().width()
                && back->width() >= back->sizeHint().width());
    QVERIFY(back->mapTo(f.page, QPoint()).y() > toggle->mapTo(f.page, QPoint()).y());
    snapshot(f.window->app.get(), QStringLiteral("second-step-380"));
    f.window->app->resize(1200, 900);
    QTRY_VERIFY(f.page->isWide());

    // Flipping to a recovery code clears the code and the error and masks the field.
    f.edit("codeField")->setText(QStringLiteral("123"));
    click(f.button("recoveryToggle"));
    QVERIFY(f.page->isRecoveryMode());
    QCOMPARE(f.edit("codeField")->text(), QString());
    QCOMPARE(f.edit("codeField")->echoMode(), QLineEdit::Password);
    QCOMPARE(f.page->error(), QString());
    QCOMPARE(f.button("recoveryToggle")->text(), QStringLiteral("Use authenticator app"));
    QCOMPARE(f.text("secondStepText"),
             QStringLiteral("Enter an unused recovery code for alice. Each code works once."));
    QCOMPARE(f.text("codeFieldLabel"), QStringLiteral("Recovery code"));
    f.edit("codeField")->setText(QStringLiteral("  ") + f.ws().recoveryCodes(alice).first() + QStringLiteral(" "));
    click(f.button("verifyButton"));
    QVERIFY(waitUntil([&] { return f.signedIn->calls == 1; }));
    QVERIFY(f.signedIn->api->recoveryCodeUsed());
    QCOMPARE(f.signedIn->joined, false);
    QCOMPARE(f.signedIn->api->me()->username(), QStringLiteral("alice"));
}

void TestAuthPage::backFromTheSecondStep()
{
    Fixture f;
    const QString alice = f.ws().userIdOf(QStringLiteral("alice"));
    f.ws().enableMfa(alice);
    f.fillSignIn(f.server.localhostOrigin(), QStringLiteral("alice"), kPassword);
    f.submit();
    QVERIFY(waitUntil([&] { return f.page->hasChallenge() && !f.page->isBusy(); }));
    click(f.button("recoveryToggle"));
    f.edit("codeField")->setText(QStringLiteral("abc"));
    click(f.button("backToSignIn"));
    QVERIFY(!f.page->hasChallenge());
    QVERIFY(!f.page->isRecoveryMode());
    QVERIFY(f.shown("signInForm"));
    QCOMPARE(f.edit("usernameField")->text(), QStringLiteral("alice"));
    QCOMPARE(f.edit("workspaceField")->text(), f.server.localhostOrigin());
    QCOMPARE(f.edit("passwordField")->text(), QString());
    QCOMPARE(f.edit("codeField")->text(), QString());

    // Signing in again asks for a new challenge, and the authenticator finishes it.
    f.edit("passwordField")->setText(kPassword);
    f.submit();
    QVERIFY(waitUntil([&] { return f.page->hasChallenge() && !f.page->isBusy(); }));
    f.edit("codeField")->setText(f.ws().totpCode(alice));
    f.page->submit();
    QVERIFY(waitUntil([&] { return f.signedIn->calls == 1; }));
    QVERIFY(!f.signedIn->api->recoveryCodeUsed());
}

void TestAuthPage::rememberedWorkspace()
{
    {
        Fixture f;
        f.ws().setRegistrationMode(QStringLiteral("open"));
        f.ws().setPasswordMinLength(14);
        runSync(f.sessions().rememberWorkspace(f.server.localhostOrigin()));
        f.start();
        QVERIFY(waitUntil([&] { return f.page->passwordMinimum() == 14; }));
        QVERIFY(f.page->isRemembered());
        QVERIFY(!f.page->isInviteOnly());
        QVERIFY(f.shown("workspaceTile"));
        QVERIFY(!f.shown("workspaceField"));
        QCOMPARE(f.text("workspaceTileHost"), QStringLiteral("localhost"));
        snapshot(f.window->app.get(), QStringLiteral("remembered-tile"));
        QVERIFY(f.edit("usernameField")->hasFocus());
        click(f.button("workspaceTile"));
        QVERIFY(f.shown("workspaceField"));
        QCOMPARE(f.edit("workspaceField")->text(), f.server.localhostOrigin());
    }
    {
        // A workspace whose configuration cannot be read still fills the address.
        Fixture f;
        f.ws().setRegistrationMode(QStringLiteral("open"));
        f.server.script(QStringLiteral("GET"), QStringLiteral("/api/config"),
                        Reply::error(503, QStringLiteral("Down")));
        runSync(f.sessions().rememberWorkspace(f.server.localhostOrigin()));
        f.start();
        QVERIFY(waitUntil(
            [&] { return f.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/config")) == 1; }));
        QVERIFY(waitUntil([&] { return f.page->isRemembered(); }));
        quietPeriod(); // the refused read lands and changes nothing
        QVERIFY(f.page->isInviteOnly());
        QCOMPARE(f.page->passwordMinimum(), 12);
    }
    {
        // A remembered address that does not parse: submitting opens the tile to show why.
        Fixture f;
        runSync(f.sessions().rememberWorkspace(QStringLiteral("http://10.0.0.2:8080")));
        f.start();
        QVERIFY(waitUntil([&] { return f.page->isRemembered(); }));
        QVERIFY(!f.page->isTileExpanded());
        f.edit("usernameField")->setText(QStringLiteral("alice"));
        f.edit("passwordField")->setText(kPassword);
        f.submit();
        QVERIFY(f.page->isTileExpanded());
        QVERIFY(f.shown("workspaceField"));
        QCOMPARE(f.problem("workspaceField"), auth_text::kEntryHttps);
        QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/login")), 0);
    }
    {
        // An unreadable store starts the page empty.
        Fixture f;
        f.storage->failReads = true;
        f.start();
        QVERIFY(!f.page->isRemembered());
        QCOMPARE(f.edit("workspaceField")->text(), QString());
    }
}

void TestAuthPage::switchingModesResetsTheForm()
{
    Fixture f;
    f.chooseJoin();
    typeInto(f.edit("workspaceField"), QStringLiteral("team.example.com"));
    f.edit("usernameField")->setText(QStringLiteral("dora"));
    f.edit("displayNameField")->setText(QStringLiteral("Dora"));
    f.edit("passwordField")->setText(QStringLiteral("short"));
    f.edit("confirmPasswordField")->setText(QStringLiteral("other"));
    f.submit();
    QVERIFY(!f.problem("passwordField").isEmpty());

    auto *segments = f.window->find<RuvoSegmentsBase>(QStringLiteral("authMode"));
    QTest::mouseClick(segments->segment(0), Qt::LeftButton);
    QVERIFY(!f.page->isJoining());
    QCOMPARE(f.edit("workspaceField")->text(), QStringLiteral("team.example.com"));
    QCOMPARE(f.edit("usernameField")->text(), QString());
    QCOMPARE(f.edit("passwordField")->text(), QString());
    QCOMPARE(f.problem("passwordField"), QString());
    QCOMPARE(f.problem("confirmPasswordField"), QString());
    QVERIFY(!f.shown("displayNameField"));
    QVERIFY(!f.shown("confirmPasswordField"));
    QCOMPARE(f.text("authTitle"), QStringLiteral("Welcome back"));

    // Only 80 characters of a name can be typed.
    f.chooseJoin();
    typeInto(f.edit("displayNameField"), QString(85, u'n'));
    QCOMPARE(f.edit("displayNameField")->text(), QString(80, u'n'));
}

void TestAuthPage::ownerFailureKeepsThePage()
{
    Fixture f;
    f.signedIn->fail = true;
    f.fillSignIn(f.server.localhostOrigin(), QStringLiteral("alice"), kPassword);
    f.submit();
    QVERIFY(waitUntil([&] { return f.signedIn->calls == 1; }));
    QVERIFY(f.settle());
    QCOMPARE(f.page->error(), QStringLiteral("We could not complete sign-in. Please try again."));
    QVERIFY(f.button("authPrimary")->isEnabled());
    QCOMPARE(f.edit("usernameField")->text(), QStringLiteral("alice"));
}

void TestAuthPage::noAnswerIsNoRefusal_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("hangs");
    for (const char *step : {"password", "code", "join"}) {
        QTest::addRow("%s, connection lost", step) << QString::fromLatin1(step) << false;
        QTest::addRow("%s, no answer in time", step) << QString::fromLatin1(step) << true;
    }
}

// A server that cannot be reached, or does not answer in time, is said as such, never as a wrong
// password or code; what was typed stays for the next try.
void TestAuthPage::noAnswerIsNoRefusal()
{
    QFETCH(QString, step);
    QFETCH(bool, hangs);
    FakeTime time;
    Fixture f(std::nullopt, QSize(1200, 900), &time);
    const QString alice = f.ws().userIdOf(QStringLiteral("alice"));
    f.ws().addInvite(QStringLiteral("JOIN-CODE"));
    QString path = QStringLiteral("/api/login");
    if (step == QLatin1String("join")) {
        path = QStringLiteral("/api/register");
        f.page->chooseJoining(true);
        f.fillSignIn(f.server.localhostOrigin(), QStringLiteral("dora"), kPassword);
        f.edit("confirmPasswordField")->setText(kPassword);
        f.edit("inviteCodeField")->setText(QStringLiteral("JOIN-CODE"));
    } else {
        f.fillSignIn(f.server.localhostOrigin(), QStringLiteral("alice"), kPassword);
    }
    QString code;
    if (step == QLatin1String("code")) {
        path = QStringLiteral("/api/login/mfa");
        f.ws().enableMfa(alice);
        f.submit();
        QVERIFY(waitUntil([&] { return f.page->hasChallenge() && !f.page->isBusy(); }));
        code = f.ws().totpCode(alice);
        f.edit("codeField")->setText(code);
    }
    // Twice: a request on a reused connection that closes unanswered is sent once more.
    f.server.script(QStringLiteral("POST"), path, hangs ? Reply::hanging() : Reply::dropped(), 2);
    if (step == QLatin1String("code"))
        click(f.button("verifyButton"));
    else
        f.submit();
    if (hangs) {
        QVERIFY(waitUntil([&] { return f.server.requestCount(QStringLiteral("POST"), path) == 1; }));
        time.advance(std::chrono::seconds(20));
    }
    QVERIFY(f.settle());
    QCOMPARE(f.page->error(), hangs ? RuvoApi::kTooSlow : RuvoApi::kUnreachable);
    QCOMPARE(f.signedIn->calls, 0);
    if (step == QLatin1String("code")) {
        QVERIFY(f.page->hasChallenge());
        QCOMPARE(f.edit("codeField")->text(), code);
        QVERIFY(f.edit("codeField")->hasFocus());
    } else {
        QCOMPARE(f.edit("passwordField")->text(), kPassword);
        QCOMPARE(f.edit("usernameField")->text(),
                 step == QLatin1String("join") ? QStringLiteral("dora") : QStringLiteral("alice"));
    }
    if (step == QLatin1String("join")) {
        QCOMPARE(f.edit("confirmPasswordField")->text(), kPassword);
        QCOMPARE(f.edit("inviteCodeField")->text(), QStringLiteral("JOIN-CODE"));
    }
}

void TestAuthPage::passwordVisibility()
{
    Fixture f;
    f.chooseJoin();
    auto *eye = f.window->find<QToolButton>(QStringLiteral("passwordVisibility"));
    QVERIFY(eye);
    QCOMPARE(eye->toolTip(), QStringLiteral("Show password"));
    QCOMPARE(f.edit("passwordField")->echoMode(), QLineEdit::Password);
    QCOMPARE(f.edit("confirmPasswordField")->echoMode(), QLineEdit::Password);
    eye->click();
    QCOMPARE(eye->toolTip(), QStringLiteral("Hide password"));
    QCOMPARE(f.edit("passwordField")->echoMode(), QLineEdit::Normal);
    QCOMPARE(f.edit("confirmPasswordField")->echoMode(), QLineEdit::Normal);
    eye->click();
    QCOMPARE(f.edit("confirmPasswordField")->echoMode(), QLineEdit::Password);
}

void TestAuthPage::cardHeightAnimates()
{
    Fixture f;
    SoftCard *card = f.page->card();
    const int before = card->height();
    f.chooseJoin();
    QVERIFY(waitUntil([&] { return card->isAnimating(); }));
    QVERIFY(card->targetHeight() > before);
    QVERIFY(waitUntil([&] { return !card->isAnimating(); }));
    QCOMPARE(card->height(), card->targetHeight());
    const int joined = card->height();

    // Without animations the card takes its new height at once.
    f.t.settings.setReducedMotion(true);
    auto *segments = f.window->find<RuvoSegmentsBase>(QStringLiteral("authMode"));
    QTest::mouseClick(segments->segment(0), Qt::LeftButton);
    QVERIFY(!card->isAnimating());
    // The relayout may come a few turns later on a loaded machine; it never animates.
    QTRY_VERIFY(card->targetHeight() < joined);
    QTRY_COMPARE(card->height(), card->targetHeight());
    QVERIFY(!card->isAnimating());
}

void TestAuthPage::wideAndNarrow()
{
    Fixture f;
    QVERIFY(f.page->isWide());
    QCOMPARE(f.text("authIntroTitle"), QStringLiteral("A little closer.\nA lot more together."));
    QVERIFY(f.shown("authFeatures"));
    QCOMPARE(f.page->card()->width(), WorkspaceAuthPage::kCardWidth);
    const QRect introBox = f.window->find<QWidget>(QStringLiteral("authIntro"))->geometry();
    QVERIFY(introBox.right() < f.page->card()->geometry().left());
    snapshot(f.window->app.get(), QStringLiteral("sign-in-1200"));

    f.window->app->resize(800, 900);
    QVERIFY(waitUntil([&] { return !f.page->isWide(); }));
    QCOMPARE(f.text("authIntroTitle"), QStringLiteral("Your team, connected."));
    QVERIFY(!f.shown("authFeatures"));
    QVERIFY(waitUntil([&] { return f.page->card()->width() > WorkspaceAuthPage::kCardWidth; }));
    QVERIFY(f.window->find<QWidget>(QStringLiteral("authIntro"))->geometry().bottom()
            < f.page->card()->geometry().top());
    snapshot(f.window->app.get(), QStringLiteral("sign-in-800"));
}

void TestAuthPage::newAddressDropsTheRememberedConfiguration()
{
    // A is remembered and asks for 20 characters and an invitation; B is open and asks for 12.
    Fixture f;
    f.ws().setRegistrationMode(QStringLiteral("invite"));
    f.ws().setPasswordMinLength(20);
    WorkspaceServer b;
    QVERIFY(b.listen());
    b.workspace().setRegistrationMode(QStringLiteral("open"));
    b.workspace().setPasswordMinLength(12);
    b.workspace().addInvite(QStringLiteral("B-CODE"));
    runSync(f.sessions().rememberWorkspace(f.server.localhostOrigin()));
    f.start();
    QVERIFY(waitUntil([&] { return f.page->passwordMinimum() == 20; }));

    click(f.button("workspaceTile"));
    typeInto(f.edit("workspaceField"), b.localhostOrigin());
    f.chooseJoin();
    // Nothing is known of B yet: the form asks what it asks on a new device, not what A asks.
    QCOMPARE(f.page->passwordMinimum(), 12);
    QCOMPARE(f.text("passwordFieldHelp"), QStringLiteral("At least 12 characters. A passphrase works well."));
    f.edit("usernameField")->setText(QStringLiteral("dora"));
    f.edit("passwordField")->setText(QStringLiteral("fourteen chars"));
    f.edit("confirmPasswordField")->setText(QStringLiteral("fourteen chars"));
    f.submit();
    QCOMPARE(f.problem("passwordField"), QString());
    QCOMPARE(f.problem("inviteCodeField"), QStringLiteral("Enter the code your admin shared."));

    f.edit("inviteCodeField")->setText(QStringLiteral("B-CODE"));
    f.submit();
    QVERIFY(waitUntil([&] { return f.signedIn->calls == 1; }));
    QCOMPARE(f.signedIn->api->origin(), b.localhostOrigin());
    QCOMPARE(b.requestCount(QStringLiteral("POST"), QStringLiteral("/api/register")), 1);
    QCOMPARE(f.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/register")), 0);
    QVERIFY(!f.page->isInviteOnly());
}

void TestAuthPage::lateConfigurationOfAnotherAddress()
{
    // A's configuration answers after the user has typed B: it must not be taken for B's.
    Fixture f;
    f.ws().setPasswordMinLength(20);
    f.server.script(QStringLiteral("GET"), QStringLiteral("/api/config"), Reply::real().after(300));
    WorkspaceServer b;
    QVERIFY(b.listen());
    runSync(f.sessions().rememberWorkspace(f.server.localhostOrigin()));
    f.start();
    QVERIFY(waitUntil([&] { return f.page->isRemembered(); }));
    click(f.button("workspaceTile"));
    typeInto(f.edit("workspaceField"), b.localhostOrigin());
    QVERIFY(
        waitUntil([&] { return f.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/config")) == 1; }));
    QVERIFY(lateAnswersLanded(f.server));
    QCOMPARE(f.page->passwordMinimum(), 12);

    // Typed back, the remembered address takes its configuration again at the next read.
    typeInto(f.edit("workspaceField"), f.server.localhostOrigin());
    f.chooseJoin();
    f.edit("usernameField")->setText(QStringLiteral("dora"));
    f.edit("passwordField")->setText(QStringLiteral("fourteen chars"));
    f.edit("confirmPasswordField")->setText(QStringLiteral("fourteen chars"));
    f.edit("inviteCodeField")->setText(QStringLiteral("X"));
    f.submit();
    QVERIFY(f.settle());
    QCOMPARE(f.page->passwordMinimum(), 20);
}

void TestAuthPage::focusAfterServerFailures()
{
    // After the server's answer, the focus is on the field the message is about, else the first.
    Fixture f;
    const QString alice = f.ws().userIdOf(QStringLiteral("alice"));
    const struct {
        const char *name;
        const char *workspace; // "server" for the test workspace
        const char *password;
        std::optional<Reply> config;
        const char *focused;
    } cases[] = {
        {"refused address", "localhost:1", "x", std::nullopt, "workspaceField"},
        {"no configuration", "server", "x", Reply::error(500, QStringLiteral("Broken")), "workspaceField"},
        {"wrong password", "server", "wrong password", std::nullopt, "passwordField"},
    };
    for (const auto &c : cases) {
        if (c.config)
            f.server.script(QStringLiteral("GET"), QStringLiteral("/api/config"), *c.config);
        const QString workspace =
            qstrcmp(c.workspace, "server") == 0 ? f.server.localhostOrigin() : QString::fromLatin1(c.workspace);
        f.fillSignIn(workspace, QStringLiteral("alice"), QString::fromLatin1(c.password));
        f.submit();
        QVERIFY2(f.settle(), c.name);
        QVERIFY2(!f.page->error().isEmpty(), c.name);
        QWidget *focused = QApplication::focusWidget();
        QVERIFY2(focused, c.name);
        QCOMPARE(focused->objectName(), QString::fromLatin1(c.focused));
    }

    // A refused registration is about no one field: the first field.
    f.chooseJoin();
    f.fillSignIn(f.server.localhostOrigin(), QStringLiteral("dora"), QStringLiteral("a long enough passphrase"));
    f.edit("confirmPasswordField")->setText(QStringLiteral("a long enough passphrase"));
    f.edit("inviteCodeField")->setText(QStringLiteral("NO-SUCH-CODE"));
    f.submit();
    QVERIFY(f.settle());
    QVERIFY(!f.page->error().isEmpty());
    QVERIFY(f.edit("workspaceField")->hasFocus());

    // A refused code keeps the focus in the code field.
    f.ws().enableMfa(alice);
    f.page->chooseJoining(false);
    f.fillSignIn(f.server.localhostOrigin(), QStringLiteral("alice"), kPassword);
    f.submit();
    QVERIFY(waitUntil([&] { return f.page->hasChallenge() && !f.page->isBusy(); }));
    f.edit("codeField")
        ->setText(f.ws().totpCode(alice) == QStringLiteral("000000") ? QStringLiteral("111111")
                                                                     : QStringLiteral("000000"));
    click(f.button("verifyButton"));
    QVERIFY(f.settle());
    QVERIFY(!f.page->error().isEmpty());
    QVERIFY(f.edit("codeField")->hasFocus());
}

void TestAuthPage::focusAfterALateRememberedWorkspace()
{
    // The remembered address arrives after the page took the focus (a slow store): the field
    // folds into its tile and the focus moves on to the first empty field, not to the segments.
    Fixture f;
    runSync(f.sessions().rememberWorkspace(QStringLiteral("https://team.example.com")));
    f.storage->hold();
    f.start();
    QVERIFY(f.edit("workspaceField")->hasFocus());
    f.storage->release();
    QVERIFY(waitUntil([&] { return f.page->isRemembered(); }));
    QVERIFY(!f.shown("workspaceField"));
    QVERIFY(f.edit("usernameField")->hasFocus());
}

void TestAuthPage::tabOrder()
{
    // Every Tab stop of the sign-in form is a visible control, the eye button comes right after
    // the password, and Tab after the primary button wraps to the first field.
    Fixture f;
    QVERIFY(f.edit("workspaceField")->hasFocus());
    QStringList stops;
    for (int i = 0; i < 7; ++i) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QVERIFY2(focused->isVisible() && f.page->isAncestorOf(focused), qPrintable(focused->objectName()));
        stops << focused->objectName();
        if (focused->objectName() == QStringLiteral("passwordVisibility"))
            snapshot(f.window->find<QWidget>(QStringLiteral("passwordFieldRow")), QStringLiteral("eye-focused"));
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(stops, QStringList({"workspaceField", "segment0", "usernameField", "passwordField", "passwordVisibility",
                                 "authPrimary", "workspaceField"}));

    // The eye button works from the keyboard.
    auto *eye = f.window->find<QToolButton>(QStringLiteral("passwordVisibility"));
    eye->setFocus(Qt::TabFocusReason);
    QTest::keyClick(eye, Qt::Key_Space);
    QCOMPARE(f.edit("passwordField")->echoMode(), QLineEdit::Normal);
    QCOMPARE(eye->accessibleName(), QStringLiteral("Hide password"));
}

void TestAuthPage::primaryButtonShowsKeyboardFocus_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestAuthPage::primaryButtonShowsKeyboardFocus()
{
    // Reached by Tab, the filled primary button draws a ring that stands out from its fill.
    QFETCH(bool, dark);
    Fixture f;
    if (dark) {
        runSync(f.window->controller->chooseAppearance(RuvoAppearance::dark));
        deliverChanges();
        QVERIFY(waitUntil([&] { return !f.window->app->isAnimatingTheme(); }));
    }
    QCOMPARE(RuvoContext::of(f.page).ruvo().canvas,
             (dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight()).canvas);
    f.edit("passwordField")->setFocus();
    QTest::keyClick(f.edit("passwordField"), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QPushButton *primary = f.button("authPrimary");
    QVERIFY(primary->hasFocus());
    QVERIFY(primary->window()->testAttribute(Qt::WA_KeyboardFocusChange));
    const QImage image = primary->grab().toImage();
    const int middle = image.height() / 2;
    const QColor ring = image.pixelColor(4, middle);
    const QColor fill = image.pixelColor(12, middle);
    const int contrast =
        std::abs(ring.red() - fill.red()) + std::abs(ring.green() - fill.green()) + std::abs(ring.blue() - fill.blue());
    QVERIFY2(contrast > 150, qPrintable(QStringLiteral("ring %1 on fill %2").arg(ring.name(), fill.name())));
    snapshot(primary, QStringLiteral("primary-focused-") + QLatin1String(QTest::currentDataTag()));
    snapshot(f.window->app.get(), QStringLiteral("sign-in-primary-focused-") + QLatin1String(QTest::currentDataTag()));
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestAuthPage)
#include "tst_auth_page.moc"
