// The administrator's agent screens over a real test workspace: the sorted list and creating an
// agent, the username rule, a malformed answer turned into the list's sentence, the detail page's
// tokens, activity and suspension, and the token dialog: its checks, its one-way move to the
// issued token, "Copied" only once the clipboard is done, and the token and password kept out of
// every output but the recorded traffic.

#include "support/captured_output.h"
#include "admin/agent_api.h"
#include "admin/ui/agent_admin.h"
#include "admin/ui/agent_token_dialog.h"
#include "agent_world.h"
#include "base/async.h"
#include "kit/overlay_window.h"
#include "kit/ui/settings_rows.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "workspace/domains/people.h"
#include "workspace/faults.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <cstdio>
#include <unistd.h>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Token and audit times are in microseconds: 24 × 3,600,000,000 = 86,400,000,000, which needs the
// 64-bit type.
constexpr qint64 kDayUs = 24LL * 3'600'000'000LL;

// A clipboard that finishes its write only when told to.
class SlowClipboard : public QObject {
    Q_OBJECT
public:
    // Stays empty until a write completes, so a test can tell a started copy from a finished one.
    QString text;
    // Counts writes at their start, before they wait for finish().
    int writes = 0;
    void finish() { emit finished(); }
    // The returned function holds a pointer to this object, so the clipboard has to outlive
    // whatever was given the function.
    ClipboardWrite write()
    {
        return [this](QString t) { return writeLater(this, std::move(t)); };
    }

signals:
    void finished();

private:
    // A static coroutine that takes its object and text as parameters: those are kept in the
    // coroutine's frame across the wait, whereas captures of a lambda would be lost with the
    // lambda. It suspends until finish() emits the signal, and only then stores the text and
    // reports success.
    static QCoro::Task<bool> writeLater(SlowClipboard *self, QString t)
    {
        ++self->writes;
        QCoro::Task<bool> waiting = awaitSignal(self, &SlowClipboard::finished);
        co_await std::move(waiting);
        self->text = t;
        co_return true;
    }
};

// Searches the descendants of root, not root itself, and gives null when no widget has both the
// type and the name.
template <typename T>
T *named(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// Names of the matching widgets that would be seen if root were shown. isVisibleTo() looks only at
// hiding between the widget and root, so a row inside a collapsed container is left out even
// though it exists.
QStringList rowNames(QWidget *root, const QString &prefix)
{
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        if (w->objectName().startsWith(prefix) && w->isVisibleTo(root))
            out << w->objectName();
    }
    return out;
}

// The texts of the labels not hidden below root, which lets a test look for a sentence without
// knowing which label carries it.
QStringList labels(QWidget *root)
{
    QStringList out;
    for (QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisibleTo(root))
            out << l->text();
    return out;
}

// A window with a navigator, in which a test opens one screen. Tests declare it after the
// AgentWorld, so it is destroyed first and its screens go before the world that supplied their
// api.
struct Host {
    OverlayWindow win{fallbackTheme(), {900, 760}};
    // Pushes the widget that make builds under the navigator's parent and returns it. The pointer
    // is filled in through a reference while push() runs, so the builder has to be called before
    // push() returns.
    template <typename Make>
    QWidget *open(Make make)
    {
        QWidget *made = nullptr;
        win.nav->push([&](QWidget *parent) {
            made = make(parent);
            return made;
        });
        win.show();
        return made;
    }
};

} // namespace

// The slots share no state: each one that needs a server builds its own AgentWorld, so they can
// run alone or in any order.
class TestAgentAdmin : public QObject {
    Q_OBJECT

private slots:
    // The lengths sit on both sides of each limit: 2 and 33 characters are refused, 3 and 32
    // accepted. The other refused rows have a valid length, so only their characters can be the
    // cause.
    void usernameRule_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("two") << "ab" << false;
        QTest::newRow("leading dot") << ".abc" << false;
        QTest::newRow("leading dash") << "-abc" << false;
        QTest::newRow("leading underscore") << "_abc" << false;
        QTest::newRow("33") << QString(33, u'a') << false;
        QTest::newRow("inner space") << "ab c" << false;
        QTest::newRow("e acute") << "abé" << false;
        // Four characters, so the length is fine and the newline alone must refuse it. A pattern
        // ending in "$" would let this through, since "$" also matches just before a final
        // newline.
        QTest::newRow("trailing newline") << "abc\n" << false;
        QTest::newRow("three") << "a.b" << true;
        QTest::newRow("32") << QString(32, u'z') << true;
        QTest::newRow("mixed") << "Deploy_bot-2.0" << true;
    }
    void usernameRule()
    {
        QFETCH(QString, username);
        QFETCH(bool, accepted);
        QCOMPARE(validAgentUsername(username), accepted);
    }

    void listAndCreate()
    {
        AgentWorld w;
        // Created out of order, and this one without a display name, so the list has to sort by
        // itself and fall back to the username.
        w.agent(QStringLiteral("beta"));
        w.agent(QStringLiteral("alpha-bot"), QStringLiteral("Alpha"));
        w.agent(QStringLiteral("gamma"), QStringLiteral("Gamma"));
        RuvoApi &api = w.signIn(w.ada);
        Host h;
        // The cast is sound because open() returns the very widget the builder made.
        auto *section = static_cast<AgentAdminSection *>(
            h.open([&](QWidget *parent) { return new AgentAdminSection(api, Clock::system(), nullptr, parent); }));
        QTRY_VERIFY(!section->isLoading());
        QStringList order;
        for (const Agent &a : section->agents())
            order << a.name();
        // The order ignores case. Comparing character codes would put the capitals first and give
        // Alpha, Gamma, beta.
        QCOMPARE(order, (QStringList{"Alpha", "beta", "Gamma"}));
        QTRY_VERIFY(labels(section).contains(QStringLiteral("@beta · No active token")));

        named<QPushButton>(section, QStringLiteral("agent-admin-new"))->click();
        auto *dialog = named<NewAgentDialog>(h.win.nav, QStringLiteral("new-agent"));
        QVERIFY(dialog);
        // Focus reaches the field on a later turn of the event loop, hence the retrying
        // comparison.
        QTRY_COMPARE(QApplication::focusWidget(), dialog->nameField());
        // Both empty: the name first, and nothing sent.
        dialog->createButton()->click();
        QCOMPARE(dialog->errorText(), "Enter a name for the agent.");
        dialog->nameField()->setText(QStringLiteral("Deploy Bot"));
        // Two characters, one below the minimum, while the name is now valid, so the complaint and
        // the focus must both move to the username.
        dialog->usernameField()->setText(QStringLiteral("de"));
        dialog->createButton()->click();
        QCOMPARE(dialog->errorText(),
                 "Use 3 to 32 letters, numbers, dots, dashes or underscores. Start with a letter or a number.");
        QCOMPARE(QApplication::focusWidget(), dialog->usernameField());
        // Both attempts so far were turned down by the dialog itself; a count of 0 proves that the
        // server was not asked.
        QCOMPARE(w.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/admin/agents")), 0);

        // The spaces around the username are cut before the rule is applied, or " deploy-bot "
        // would be refused for its characters. The request below must carry "deploy-bot", and the
        // blank description must come out empty.
        dialog->usernameField()->setText(QStringLiteral(" deploy-bot "));
        dialog->descriptionField()->setPlainText(QStringLiteral("   "));
        dialog->createButton()->click();
        QTRY_COMPARE(h.win.bars->text(), "Deploy Bot was created. Create a token to connect it.");
        const json::Object body =
            w.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/admin/agents"))->json();
        QCOMPARE(json::stringOr(body, "username"), "deploy-bot");
        QCOMPARE(json::stringOr(body, "description"), "");
        // The three agents made at the start plus the new one: the list takes in the new agent
        // without being opened again.
        QTRY_COMPARE(section->agents().size(), 4);
        QVERIFY(!named<NewAgentDialog>(h.win.nav, QStringLiteral("new-agent")));
    }

    // A refused create puts the focus on the field the refusal is about: a taken username on the
    // username (it stayed on the name), anything else on the name.
    void aRefusalFocusesTheFieldItIsAbout()
    {
        AgentWorld w;
        w.agent(QStringLiteral("deploy-bot"));
        RuvoApi &api = w.signIn(w.ada);
        Host h;
        auto *section = static_cast<AgentAdminSection *>(
            h.open([&](QWidget *parent) { return new AgentAdminSection(api, Clock::system(), nullptr, parent); }));
        QTRY_VERIFY(!section->isLoading());
        named<QPushButton>(section, QStringLiteral("agent-admin-new"))->click();
        auto *dialog = named<NewAgentDialog>(h.win.nav, QStringLiteral("new-agent"));
        QVERIFY(dialog);
        dialog->nameField()->setText(QStringLiteral("Deploy Bot"));
        dialog->usernameField()->setText(QStringLiteral("deploy-bot"));
        // Puts the focus on the other field first, so that finding it on the username afterwards
        // shows that the refusal moved it.
        dialog->nameField()->setFocus();
        dialog->createButton()->click();
        QTRY_COMPARE(dialog->errorText(), "That username is taken.");
        QTRY_COMPARE(QApplication::focusWidget(), dialog->usernameField());
        QCOMPARE(dialog->usernameField()->text(), "deploy-bot");

        // Replaces the server's own answer with a failure that isn't about the username. The focus
        // is still on the username from the first refusal, so its return to the name is a real
        // move.
        w.server.script(QStringLiteral("POST"), QStringLiteral("/api/admin/agents"),
                        Reply::error(500, QStringLiteral("Agents are resting.")));
        dialog->usernameField()->setText(QStringLiteral("deploy-bot-2"));
        dialog->createButton()->click();
        QTRY_COMPARE(dialog->errorText(), "Agents are resting.");
        QTRY_COMPARE(QApplication::focusWidget(), dialog->nameField());
    }

    // A malformed answer is no server message: the list shows its own sentence, then recovers.
    void malformedList()
    {
        AgentWorld w;
        w.agent(QStringLiteral("helper"));
        // Scripted before the section is opened, because the section loads the list on its own.
        // The answer has status 200 and is valid JSON; only the count given as the string "3" is
        // wrong, so the failure comes from reading the records and not from the request.
        w.server.script(
            QStringLiteral("GET"), QStringLiteral("/api/admin/agents"),
            Reply::json(200, json::parse(QByteArray(
                                 R"({"agents":[{"id":"a","username":"x","other_private_channels":"3"}]})"))));
        RuvoApi &api = w.signIn(w.ada);
        Host h;
        auto *section = static_cast<AgentAdminSection *>(
            h.open([&](QWidget *parent) { return new AgentAdminSection(api, Clock::system(), nullptr, parent); }));
        // The error is optional; value_or() turns "no error yet" into an empty string, which lets
        // the comparison keep retrying until the sentence appears.
        QTRY_COMPARE(section->errorText().value_or(QString()),
                     "Could not load agents. Check your connection and try again.");
        QVERIFY(section->agents().isEmpty());
        // Pressing the notice's button loads the list again. This time the workspace answers for
        // itself, with the one agent created above.
        named<QPushButton>(section, QStringLiteral("agent-notice-action"))->click();
        QTRY_COMPARE(section->agents().size(), 1);
        QVERIFY(!section->errorText());
    }

    void detailTokensAndActivity()
    {
        AgentWorld w;
        const QString helper = w.agent(QStringLiteral("helper"), QStringLiteral("Helper"));
        // The clock gives milliseconds; times 1000 makes the microseconds that the token fields
        // take.
        const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
        // Three tokens, one for each state: live for 30 more days, expired yesterday, and revoked
        // yesterday though its expiry is still ahead. The page gives rows to the first two only,
        // so 2 rows are expected.
        w.agents().addToken(helper, {.expiresUs = now + 30 * kDayUs});
        w.agents().addToken(helper, {.expiresUs = now - kDayUs});
        w.agents().addToken(helper, {.expiresUs = now + 30 * kDayUs, .revokedUs = now - kDayUs});
        // More entries than the page shows at first: 30 exist, and 20 are expected below, the
        // limit that the audit request sends.
        for (int i = 0; i < 30; ++i)
            w.agents().addAudit(helper, QStringLiteral("message.post"), QStringLiteral("general"));
        RuvoApi &api = w.signIn(w.ada);
        // The page is built from an agent record, so the record is fetched first, blocking until
        // the answer is in. value(0) gives an empty Agent if the list has none.
        const Agent agent = runSync(AgentApi::adminAgents(api)).value(0);
        Host h;
        auto *page = static_cast<AgentDetailPage *>(
            h.open([&](QWidget *parent) { return new AgentDetailPage(api, Clock::system(), nullptr, agent, parent); }));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isLoading(), 20000);
        // Rows laid into a shown page show on a later turn of the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(page, QStringLiteral("agent-token:")).size(), 2, 20000);
        int expired = 0;
        // Looks for the row that says its token has run out; the revoked token must not add a
        // second one.
        for (SettingsRow *row : page->findChildren<SettingsRow *>())
            if (row->objectName().startsWith(QStringLiteral("agent-token:"))
                && row->subtitleLabel()->text().startsWith(QStringLiteral("Expired ")))
                ++expired;
        QCOMPARE(expired, 1);
        // An expired token still counts towards the limit of two unrevoked tokens, so with one
        // live and one expired the button is disabled and a note appears.
        QVERIFY(!named<QPushButton>(page, QStringLiteral("agent-new-token"))->isEnabled());
        QVERIFY(named<QLabel>(page, QStringLiteral("agent-token-note")));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(page, QStringLiteral("agent-activity")).size(), 20, 20000);
        // Checks the data as well as the rows, so that 20 visible rows can't come from a longer
        // list that is partly hidden.
        QCOMPARE(page->entries().size(), 20);
    }

    // Suspension is the member call; its endpoint belongs to the member administration, so the
    // answer is scripted here.
    void suspend()
    {
        AgentWorld w;
        const QString helper = w.agent(QStringLiteral("helper"), QStringLiteral("Helper"));
        RuvoApi &api = w.signIn(w.ada);
        const Agent agent = runSync(AgentApi::adminAgents(api)).value(0);
        Host h;
        auto *page = static_cast<AgentDetailPage *>(
            h.open([&](QWidget *parent) { return new AgentDetailPage(api, Clock::system(), nullptr, agent, parent); }));
        QTRY_VERIFY(!page->isLoading());
        named<QPushButton>(page, QStringLiteral("agent-suspend"))->click();
        // The confirmation opens over the page, so it is looked up from the navigator and not from
        // the page.
        QTRY_VERIFY(named<QPushButton>(h.win.nav, QStringLiteral("agent-confirm-cancel")));
        QCOMPARE(named<DialogPanel>(h.win.nav, QStringLiteral("agent-confirm"))->titleLabel()->text(),
                 "Suspend Helper?");
        named<QPushButton>(h.win.nav, QStringLiteral("agent-confirm-cancel"))->click();
        QTRY_VERIFY(!named<QPushButton>(h.win.nav, QStringLiteral("agent-confirm-cancel")));
        // Cancelling must send nothing. The wildcard covers every member id, so a request for the
        // wrong member would be counted too.
        QCOMPARE(w.server.requestCount(QStringLiteral("PATCH"), QStringLiteral("/api/admin/members/*")), 0);

        // The member in the answer is empty, so the name in "Helper is suspended." has to come
        // from what the page already knows.
        w.server.script(QStringLiteral("PATCH"), QStringLiteral("/api/admin/members/*"),
                        Reply::json(200, json::parse(QByteArray(R"({"member":{}})"))));
        named<QPushButton>(page, QStringLiteral("agent-suspend"))->click();
        QTRY_VERIFY(named<QPushButton>(h.win.nav, QStringLiteral("agent-confirm-yes")));
        named<QPushButton>(h.win.nav, QStringLiteral("agent-confirm-yes"))->click();
        QTRY_COMPARE(h.win.bars->text(), "Helper is suspended.");
        const auto patch = w.server.lastRequest(QStringLiteral("PATCH"), QStringLiteral("/api/admin/members/*"));
        // The script accepts any member id, so the id actually sent is compared here.
        QCOMPARE(patch->path, QStringLiteral("/api/admin/members/") + helper);
        // Compares the whole body, so a field sent besides "suspended" would fail the test.
        QCOMPARE(json::toQString(patch->json()), R"({"suspended":true})");
        QVERIFY(!page->isBusy());
    }

    void tokenDialog()
    {
        AgentWorld w;
        const QString helper = w.agent(QStringLiteral("helper"), QStringLiteral("Helper"));
        RuvoApi &api = w.signIn(w.ada);
        // One line for each answered request, with method, path and status, as a server log would
        // have it. It is searched for the secrets at the end.
        QStringList logLines;
        QObject::connect(&w.server, &testing::WorkspaceServer::requestAnswered,
                         [&](const QString &method, const QString &path, int status) {
                             logLines << method + u' ' + path + u' ' + QString::number(status);
                         });
        // Declared before the Host, so it is destroyed after the window whose dialog holds its
        // write function.
        SlowClipboard clipboard;
        Host h;
        h.win.show();
        // Capturing starts before the dialog opens and stops after it has closed, so it covers the
        // typing, the refusals, the issued token and the copying.
        CapturedOutput output;
        // Empty while the dialog is open, then holds its answer. The pointer is shared with the
        // coroutine below, so the coroutine can still write its result if a failed check makes
        // this function return early.
        auto result = std::make_shared<std::optional<bool>>();
        // Starts the dialog without waiting for it. The lambda captures nothing: it is a temporary
        // that is gone after this statement, while its parameters live on in the coroutine's
        // frame. The dialog is looked up on the next line, so ask() has to open it before it first
        // suspends.
        [](auto result, QWidget *context, RuvoApi &api, QString id, ClipboardWrite write) -> QCoro::Task<> {
            QCoro::Task<bool> asking = AgentTokenDialog::ask(context, api, id, QStringLiteral("Helper"), write);
            *result = co_await std::move(asking);
        }(result, h.win.button, api, helper, clipboard.write());
        auto *dialog = named<AgentTokenDialog>(h.win.nav, QStringLiteral("agent-token-dialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->panel()->titleLabel()->text(), "New token for Helper");
        QTRY_COMPARE(QApplication::focusWidget(), dialog->passwordField());
        QCOMPARE(dialog->passwordField()->echoMode(), QLineEdit::Password);
        // The hint asks input methods not to remember what is typed; the password echo mode
        // checked above only hides it on the screen.
        QVERIFY(dialog->passwordField()->inputMethodHints() & Qt::ImhSensitiveData);

        // Spaces fill the password in; a code of spaces does not count.
        dialog->passwordField()->setText(QStringLiteral("   "));
        dialog->codeField()->setText(QStringLiteral("  "));
        named<QPushButton>(dialog, QStringLiteral("agent-token-create"))->click();
        QCOMPARE(dialog->errorText(), "Enter your password and your authenticator code.");
        // The focus on the code, not on the password, shows that three spaces were taken as a
        // filled-in password.
        QCOMPARE(QApplication::focusWidget(), dialog->codeField());
        QCOMPARE(w.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/admin/agents/*/tokens")), 0);

        // A wrong password: the server's sentence, the fields kept.
        dialog->codeField()->setText(w.code());
        named<QPushButton>(dialog, QStringLiteral("agent-token-create"))->click();
        QTRY_COMPARE(dialog->errorText(), "Your password is incorrect.");
        // The spaces are still there as typed: a refusal neither clears nor trims the password.
        QCOMPARE(dialog->passwordField()->text(), "   ");

        // Remembered before the token is issued, to show later that the same route still holds the
        // dialog.
        Route *route = Route::of(dialog);
        dialog->passwordField()->setText(kAdaPassword);
        dialog->codeField()->setText(w.ws().get<testing::AccountsDomain>().totpCode(w.ada, 1));
        named<QPushButton>(dialog, QStringLiteral("agent-token-create"))->click();
        QTRY_VERIFY(dialog->isIssued());
        const QString token = named<QPlainTextEdit>(dialog, QStringLiteral("agent-token-text"))->toPlainText();
        QVERIFY(token.size() > 20);
        // The test workspace recognises the displayed text as this agent's token, so it was not
        // shortened or changed for display.
        QCOMPARE(w.agents().agentForToken(token), helper);
        QCOMPARE(dialog->panel()->titleLabel()->text(), "Token for Helper");
        // Once the token is issued, the accessors give null and no line edit is left in the
        // dialog, so the password and the code no longer sit in any field.
        QVERIFY(!dialog->passwordField() && !dialog->codeField());
        QVERIFY(!dialog->findChild<QLineEdit *>());

        // No way back: neither Escape nor a click outside closes it.
        QTest::keyClick(route, Qt::Key_Escape);
        // The point lies at the corner of the route, away from the panel.
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!result->has_value());
        QVERIFY(Route::of(dialog) == route);

        // "Copied" waits for the clipboard.
        auto *copy = named<QPushButton>(dialog, QStringLiteral("agent-token-copy"));
        copy->click();
        // Checked at once after the click: the write has begun but not finished, so the button
        // must still say "Copy".
        QCOMPARE(clipboard.writes, 1);
        QCOMPARE(copy->text(), "Copy");
        clipboard.finish();
        QTRY_COMPARE(copy->text(), "Copied");
        QCOMPARE(clipboard.text, token);

        named<QPushButton>(dialog, QStringLiteral("agent-token-done"))->click();
        QTRY_VERIFY(result->has_value());
        // The first star reaches the optional through the shared pointer, the second its value.
        // True tells the caller of ask() that a token was issued.
        QVERIFY(**result);

        // The token and the password appear only in the recorded traffic.
        const QByteArray printed = output.stop();
        for (const QString &secret : {token, kAdaPassword}) {
            QVERIFY(!printed.contains(secret.toUtf8()));
            QVERIFY(!logLines.join(u'\n').contains(secret));
        }
        // The check on files runs only when the variable names a data folder; without it there is
        // nothing to search.
        const QString dataDir = qEnvironmentVariable("RUVO_DATA_DIR");
        if (!dataDir.isEmpty()) {
            QDirIterator files(dataDir, QDir::Files, QDirIterator::Subdirectories);
            while (files.hasNext()) {
                QFile f(files.next());
                QVERIFY(f.open(QIODevice::ReadOnly));
                const QByteArray bytes = f.readAll();
                QVERIFY(!bytes.contains(token.toUtf8()));
                QVERIFY(!bytes.contains(kAdaPassword.toUtf8()));
            }
        }
    }

    // Renders the screens, light and dark, for a person to look at (ruvo-shots/agents in the temp folder).
    void pictures()
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("ruvo-shots/agents"));
        QDir().mkpath(dir);
        // Each look gets a fresh world, because the steps below add a token and would leave the
        // second round with a different start.
        for (const bool dark : {false, true}) {
            const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
            AgentWorld w;
            const qint64 now = QDateTime::currentMSecsSinceEpoch() * 1000;
            const QString builds = w.agents().create(w.ada, QStringLiteral("build-bot"), QStringLiteral("Build Bot"),
                                                     QStringLiteral("Posts build results in #general."));
            const QString standup = w.agent(QStringLiteral("standup"), QStringLiteral("Standup Helper"));
            w.agent(QStringLiteral("old-bot"), QStringLiteral("Old Bot"));
            // Takes the last id as the agent created just above, so no other agent may be created
            // between the two lines.
            w.ws().get<testing::PeopleDomain>().setSuspended(w.agents().agentIds().last(), true);
            // Sixty days lies beyond the 14 days from which agentStatusWords() says "Active", and
            // three days lies below, so the pictures show both wordings beside a suspended agent.
            w.agents().addToken(builds, {.expiresUs = now + 60 * kDayUs, .lastUsedUs = now - kDayUs});
            w.agents().addToken(standup, {.expiresUs = now + 3 * kDayUs});
            w.agents().grant(w.general, builds, QStringLiteral("all"));
            w.agents().grant(w.hidden, builds, QStringLiteral("mentions"));
            w.agents().addAudit(builds, QStringLiteral("message.post"), QStringLiteral("general"));
            RuvoApi &api = w.signIn(w.ada);
            OverlayWindow win(
                ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight(), RuvoType::desktopSet()),
                {760, 900});
            AgentAdminSection *section = nullptr;
            // The section is set in a page with margins, and the stretch takes up the space left
            // below, so it stays at the top in a tall window.
            win.nav->push([&](QWidget *parent) {
                auto *page = new QWidget(parent);
                auto *column = new QVBoxLayout(page);
                column->setContentsMargins(24, 24, 24, 24);
                section = new AgentAdminSection(api, Clock::system(), nullptr, page);
                column->addWidget(section);
                column->addStretch(1);
                return page;
            });
            win.show();
            QTRY_VERIFY(!section->isLoading());
            QVERIFY(win.grab().save(dir + QStringLiteral("/admin-section-") + look + QStringLiteral(".png")));
            win.resize(360, 700);
            // The resize has to be laid out and any movement finished before the window is
            // grabbed, or the picture would catch it halfway.
            QVERIFY(waitForStillness());
            QVERIFY(win.grab().save(dir + QStringLiteral("/admin-section-360-") + look + QStringLiteral(".png")));
            win.resize(760, 900);

            named<QAbstractButton>(section, QStringLiteral("agent-row:") + builds)->click();
            QTRY_VERIFY(named<AgentDetailPage>(win.nav, QStringLiteral("agent-detail")));
            auto *page = named<AgentDetailPage>(win.nav, QStringLiteral("agent-detail"));
            QTRY_VERIFY(!page->isLoading());
            // Tab goes from control to control: the page's scrolling frame draws no ring round it all.
            QVERIFY(
                !(named<QScrollArea>(win.nav, QStringLiteral("agent-detail-scroll"))->focusPolicy() & Qt::TabFocus));
            QVERIFY(waitForStillness());
            QVERIFY(win.grab().save(dir + QStringLiteral("/detail-") + look + QStringLiteral(".png")));

            named<QPushButton>(page, QStringLiteral("agent-new-token"))->click();
            QTRY_VERIFY(named<AgentTokenDialog>(win.nav, QStringLiteral("agent-token-dialog")));
            auto *dialog = named<AgentTokenDialog>(win.nav, QStringLiteral("agent-token-dialog"));
            // Entered wrong on purpose, so that the picture of the form includes an error.
            dialog->passwordField()->setText(QStringLiteral("wrong"));
            dialog->codeField()->setText(QStringLiteral("123456"));
            named<QPushButton>(dialog, QStringLiteral("agent-token-create"))->click();
            QTRY_VERIFY(!dialog->errorText().isEmpty());
            QVERIFY(waitForStillness());
            QVERIFY(win.grab().save(dir + QStringLiteral("/token-form-") + look + QStringLiteral(".png")));
            dialog->passwordField()->setText(kAdaPassword);
            dialog->codeField()->setText(w.code());
            named<QPushButton>(dialog, QStringLiteral("agent-token-create"))->click();
            QTRY_VERIFY(dialog->isIssued());
            QVERIFY(waitForStillness());
            QVERIFY(win.grab().save(dir + QStringLiteral("/token-once-") + look + QStringLiteral(".png")));
            named<QPushButton>(dialog, QStringLiteral("agent-token-done"))->click();
            // The agent had one token; seeing two shows that the page has taken in the new one.
            // Waiting for it also lets that finish before this round's window and world are
            // destroyed.
            QTRY_COMPARE(page->agent().tokens.size(), 2);
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestAgentAdmin)
#include "tst_agent_admin.moc"
