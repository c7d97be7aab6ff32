// The account page with recording shell operations on virtual time: the checks before anything
// is sent, the one running action that locks both forms and sign-out, what a success, a refusal
// and a late answer leave behind, the layout by role and appearance, and the notification panel
// over a real host channel (a scripted host, a late answer, no host at all).

#include "account/notification_checks.h"
#include "account/ui/account_page.h"
#include "kit/ui/clamped_text.h"
#include "account/ui/account_form_fields.h"
#include "account/ui/notification_diagnostics.h"
#include "account/ui/workspace_invites_panel.h"
#include "base/api_exception.h"
#include "base/async.h"
#include "kit/overlay_window.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/settings_rows.h"
#include "kit/ui/ruvo_segments.h"
#include "method_channel.h"
#include "notify/ruvo_notify_native.h"
#include "platform/method_channel_json.h"
#include "server/api.h"
#include "session/appearance.h"
#include "session/tst_auth_support.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// The shell's operations, recorded; each answers after a virtual second, or fails as told.
struct Recorder {
    FakeTime &time;
    QStringList calls;
    // Wins over `broken` when both are set. Both are read after the wait, so a test may still
    // change the outcome while the operation runs.
    std::optional<ApiException> refusal;
    bool broken = false;

    // The call is noted before the wait, so a test can compare `calls` right after a click,
    // without moving the time. The operation then ends only once the test advances `time` by 1000
    // ms.
    QCoro::Task<> op(QString what)
    {
        calls << what;
        QCoro::Task<> waiting = sleep(time, Millis(1000));
        co_await std::move(waiting);
        if (refusal)
            throw *refusal;
        if (broken)
            throw std::runtime_error("offline");
    }
};

// The host's side of "ruvo/notifications": answers "status" with `status` unless held, and
// "openSettings" with `settingsOpened`.
struct ScriptedHost {
    explicit ScriptedHost(TestServices &t) : channel(t.messenger.host(), "ruvo/notifications")
    {
        channel.setMethodCallHandler([this](const engine::MethodCall &call, engine::MethodResponder r) {
            if (call.method == "status") {
                // Counted before the hold check, so a read that stays unanswered counts too and
                // tests can wait for it to arrive.
                ++statusReads;
                if (hold) {
                    held.push_back(std::move(r));
                    return;
                }
                r.success(platform::toEncodable(json::Value(status)));
                return;
            }
            if (call.method == "openSettings") {
                r.success(engine::EncodableValue(settingsOpened));
                return;
            }
            r.success();
        });
    }
    // Gives the same answer to each waiting read and empties the list, so a responder is not used
    // twice.
    void answerHeld(const json::Object &answer)
    {
        for (engine::MethodResponder &r : held)
            r.success(platform::toEncodable(json::Value(answer)));
        held.clear();
    }

    engine::MethodChannel channel;
    // Left empty, it is sent as an empty JSON object, which is still an answer, unlike a held
    // read.
    json::Object status;
    bool hold = false;
    bool settingsOpened = true;
    int statusReads = 0;
    std::vector<engine::MethodResponder> held;
};

json::Object obj(const char *text) { return json::parseObject(QByteArray(text)); }

// Builds the user from JSON keys through User::fromJson, as there is no other setup of its fields
// here.
User userOf(const char *id, const char *username, const char *name, const char *role = "member")
{
    json::Object o;
    o["id"] = id;
    o["username"] = username;
    o["display_name"] = name;
    o["role"] = role;
    return User::fromJson(o);
}

struct World {
    // Declared first because the services, the recorder and the notifier take it by reference.
    // Members are destroyed in reverse order, so the window and the pages in it go while the api,
    // the notifier and the time they point to still exist.
    FakeTime time;
    TestServices services{time, time};
    std::unique_ptr<ScriptedHost> host;
    std::unique_ptr<NotifyNative> notify;
    Recorder ops{time};
    RuvoApiPtr api = makeRuvoApi(QStringLiteral("https://chat.example:8443"), Timers::system());
    OverlayWindow window;
    QStringList notices;
    // Turns null when the page is destroyed, which lets a test wait for the real end of a closed
    // page.
    QPointer<AccountPage> page;

    explicit World(bool withHost = true)
    {
        // Without the host nothing answers on "ruvo/notifications", although the NotifyNative
        // below is made all the same.
        if (withHost)
            host = std::make_unique<ScriptedHost>(services);
        notify =
            std::make_unique<NotifyNative>(services.channels.channel(QStringLiteral("ruvo/notifications")), time, time);
        api->setMe(userOf("u1", "ada", "Ada Lovelace"));
        window.bars->setTimers(time);
        // Collects each snack bar text in order, so tests can check both what was shown and that
        // nothing more was.
        QObject::connect(window.bars, &SnackBarHost::shown, &window, [this](const QString &t) { notices << t; });
        window.show();
        window.activateWindow();
        // Key presses and QApplication::focusWidget() depend on an active window, so the tests
        // that check focus need this wait.
        QTest::qWaitForWindowActive(&window);
    }

    // The callbacks capture this World, so it has to outlive the page. Tests change single fields
    // of the result before they call open().
    AccountPageArgs args()
    {
        AccountPageArgs a;
        a.api = api.get();
        a.embedded = false;
        a.onSaveDisplayName = [this](QString name) { return ops.op(QStringLiteral("name:") + name); };
        a.onChangePassword = [this](QString current, QString next, QString code) {
            return ops.op(QStringLiteral("password:%1/%2/%3").arg(current, next, code));
        };
        a.onSignOut = [this] { ops.calls << QStringLiteral("signOut"); };
        a.onOpenGuide = [this] { ops.calls << QStringLiteral("guide"); };
        a.onSetupNotifications = [this] { return ops.op(QStringLiteral("setup")); };
        a.onConfigurePush = [this] { return ops.op(QStringLiteral("push")); };
        // Answers at once with no invites, so opening the page as an admin needs no virtual time
        // for this list.
        a.loadInvites = []() -> QCoro::Task<QList<json::Object>> { co_return QList<json::Object>(); };
        a.notify = notify.get();
        a.timers = &time;
        a.clock = &time;
        return a;
    }

    AccountPage *open(AccountPageArgs a)
    {
        // The page is made inside the builder the navigator calls, and `page` is set there. The
        // turn of the event loop after it lets the new route settle before the test touches it.
        window.nav->push([this, a](QWidget *parent) {
            page = new AccountPage(a, parent);
            return page;
        });
        oneTurn();
        return page;
    }
    AccountPage *open() { return open(args()); }
};

// Replaces the whole text in one step and sends no key events, so earlier text does not have to be
// cleared first.
void type(AccountField *field, const QString &text) { field->edit()->setText(text); }

} // namespace

class TestAccountPage : public QObject {
    Q_OBJECT
private slots:
    // Each test builds its own World, so calls, notices and virtual time do not carry over from
    // one to the next.
    void displayNameIsCheckedThenSentTrimmed();
    void oneActionAtATime();
    void successEmptiesThePasswordForm();
    void refusalKeepsTheFields_data();
    void refusalKeepsTheFields();
    void lateAnswerAfterCloseShowsNoNotice();
    void passwordFieldsHideTheirText();
    void appearanceSection();
    void workspaceSectionByRole();
    void opensAtSecurity();
    void jumpChipsTakeTheKeysToTheirSection();

    void diagnosticsBeforeAnswer();
    void diagnosticsWindowsUnavailable();
    void diagnosticsLateAnswerDropped();
    void diagnosticsWithoutHost();
    void diagnosticsSettingsNotOpened();
    void diagnosticsDoublePressRunsOnce();
};

void TestAccountPage::displayNameIsCheckedThenSentTrimmed()
{
    World w;
    AccountPage *page = w.open();
    QCOMPARE(page->displayNameField()->text(), QStringLiteral("Ada Lovelace"));
    // At most 80 characters as a person counts them: 80 emoji are 160 UTF-16 units.
    const QString flower = QString::fromUtf8("\U0001F33B");
    // Emptied first, then filled with insert(), which edits at the cursor as typing or pasting
    // does. Of the 81 flowers (162 UTF-16 units) 80 must stay; a limit counted in units would have
    // kept only 40.
    page->displayNameField()->edit()->setText(QString());
    page->displayNameField()->edit()->insert(flower.repeated(81));
    QCOMPARE(page->displayNameField()->text(), flower.repeated(80));
    // Three spaces trim to nothing, so the check must refuse them before the operation is called
    // or the page counts as running.
    type(page->displayNameField(), QStringLiteral("   "));
    QTest::mouseClick(page->saveNameButton(), Qt::LeftButton);
    QCOMPARE(page->displayNameField()->problem(), QStringLiteral("Enter a display name."));
    QVERIFY(w.ops.calls.isEmpty());
    QCOMPARE(page->running(), AccountPage::Running::none);

    type(page->displayNameField(), QStringLiteral("  Ada L.  "));
    // Return in the field has to do the same as the save button, and the spaces around the name
    // are gone from the recorded call.
    QTest::keyClick(page->displayNameField()->edit(), Qt::Key_Return);
    QCOMPARE(w.ops.calls, QStringList{QStringLiteral("name:Ada L.")});
    // Completes the operation's virtual second. The page goes on in the event loop after that,
    // hence the wait for `running` instead of a direct check.
    w.time.advance(Millis(1000));
    QVERIFY(waitUntil([&] { return page->running() == AccountPage::Running::none; }));
    // The message from the refused blank name must not survive the valid try.
    QCOMPARE(page->displayNameField()->problem(), QString());
    QCOMPARE(w.notices, QStringList{QStringLiteral("Display name saved")});

    // A name the field would cut (40 emoji and a word are 87 UTF-16 units) opens whole and goes
    // back whole when saved as it is.
    QString longName = QStringLiteral("Ada ");
    // The finished name has 4 + 80 + 3 = 87 UTF-16 units but 47 characters as a person counts
    // them, so a limit of 80 units would cut it.
    for (int i = 0; i < 40; ++i)
        longName += QString::fromUtf8("\U0001F33B");
    longName += QStringLiteral(" L.");
    World again;
    // Set before open(), because the field takes its first text from the user known when the page
    // is built.
    again.api->setMe(userOf("u1", "ada", longName.toUtf8().constData()));
    AccountPage *shown = again.open();
    QCOMPARE(shown->displayNameField()->text(), longName);
    QTest::keyClick(shown->displayNameField()->edit(), Qt::Key_Return);
    QCOMPARE(again.ops.calls, QStringList{QStringLiteral("name:") + longName});
}

void TestAccountPage::oneActionAtATime()
{
    World w;
    AccountPage *page = w.open();
    type(page->currentPasswordField(), QStringLiteral("old password 1"));
    type(page->newPasswordField(), QStringLiteral("new password 12"));
    type(page->confirmationField(), QStringLiteral("new password 12"));
    // The spaces are there to show, in the recorded call further down, that the page does not trim
    // the code.
    type(page->codeField(), QStringLiteral(" 123456 "));
    QTest::mouseClick(page->updatePasswordButton(), Qt::LeftButton);
    // Holds right after the click: the operation is now waiting for virtual time, so the checks
    // below all see the page in its locked state.
    QCOMPARE(page->running(), AccountPage::Running::password);
    // Both forms and sign-out wait for the running change.
    QVERIFY(page->displayNameField()->edit()->isReadOnly());
    QVERIFY(page->currentPasswordField()->edit()->isReadOnly());
    QVERIFY(page->confirmationField()->edit()->isReadOnly());
    // The code field is disabled as a whole, whereas the other fields checked here only become
    // read-only.
    QVERIFY(!page->codeField()->isEnabled());
    QVERIFY(!page->saveNameButton()->isEnabled());
    QVERIFY(!page->updatePasswordButton()->isEnabled());
    QVERIFY(!page->signOutButton()->isEnabled());
    // Presses that still arrive (Enter in a field, a direct call) are ignored.
    QTest::keyClick(page->confirmationField()->edit(), Qt::Key_Return);
    QTest::keyClick(page->displayNameField()->edit(), Qt::Key_Return);
    // Calls past the disabled button, so the page's own check for a running action has to stop it.
    runSync(page->saveDisplayName());
    page->signOutButton()->click();
    // The code goes as typed: the shell's call trims it.
    QCOMPARE(w.ops.calls, QStringList{QStringLiteral("password:old password 1/new password 12/ 123456 ")});
    // Only now does the password change end. Sign-out was ignored while it ran and was not queued:
    // it appears in `calls` only after the new click below.
    w.time.advance(Millis(1000));
    QVERIFY(waitUntil([&] { return page->running() == AccountPage::Running::none; }));
    QVERIFY(page->signOutButton()->isEnabled());
    page->signOutButton()->click();
    QCOMPARE(w.ops.calls.last(), QStringLiteral("signOut"));
}

void TestAccountPage::successEmptiesThePasswordForm()
{
    World w;
    AccountPage *page = w.open();
    // A first try with a mismatch leaves its message; the next, valid one clears everything.
    type(page->currentPasswordField(), QStringLiteral("old password 1"));
    type(page->newPasswordField(), QStringLiteral("new password 12"));
    // Differs from the new password in its last digit only, so the comparison has to look at the
    // whole text.
    type(page->confirmationField(), QStringLiteral("new password 13"));
    QTest::mouseClick(page->updatePasswordButton(), Qt::LeftButton);
    QCOMPARE(page->confirmationField()->problem(), QStringLiteral("Passwords must match."));
    // A mismatch is found on the page itself and must not reach the shell.
    QVERIFY(w.ops.calls.isEmpty());
    // Only the confirmation is corrected; the other two fields must have kept their text after the
    // failed check for this try to succeed.
    type(page->confirmationField(), QStringLiteral("new password 12"));
    type(page->codeField(), QStringLiteral("123456"));
    QTest::mouseClick(page->updatePasswordButton(), Qt::LeftButton);
    w.time.advance(Millis(1000));
    QVERIFY(waitUntil([&] { return page->running() == AccountPage::Running::none; }));
    // Looks at the messages as well as the texts, so the "Passwords must match." from the first
    // try has to be gone too.
    for (AccountField *f :
         {page->currentPasswordField(), page->newPasswordField(), page->confirmationField(), page->codeField()}) {
        QCOMPARE(f->text(), QString());
        QCOMPARE(f->problem(), QString());
    }
    QVERIFY(page->passwordError()->isHidden());
    // One notice in total: the mismatch before it must not have produced any.
    QCOMPARE(w.notices, QStringList{QStringLiteral("Password changed")});
}

// An ApiException shows its own message word for word. Any other exception, here one that says
// "offline", is replaced by a fixed sentence and its text stays hidden.
void TestAccountPage::refusalKeepsTheFields_data()
{
    QTest::addColumn<bool>("fromServer");
    QTest::addColumn<QString>("shown");
    QTest::newRow("server message") << true << "Your current password is not correct.";
    QTest::newRow("other failure") << false << "Could not complete this change. Check your connection and try again.";
}

void TestAccountPage::refusalKeepsTheFields()
{
    QFETCH(bool, fromServer);
    QFETCH(QString, shown);
    World w;
    if (fromServer)
        w.ops.refusal = ApiException(400, QStringLiteral("Your current password is not correct."));
    else
        w.ops.broken = true;
    AccountPage *page = w.open();
    type(page->currentPasswordField(), QStringLiteral("old password 1"));
    type(page->newPasswordField(), QStringLiteral("new password 12"));
    type(page->confirmationField(), QStringLiteral("new password 12"));
    QTest::mouseClick(page->updatePasswordButton(), Qt::LeftButton);
    w.time.advance(Millis(1000));
    QVERIFY(waitUntil([&] { return page->running() == AccountPage::Running::none; }));
    QCOMPARE(page->passwordError()->text(), shown);
    // Asks whether the label would show inside the page, so the result does not depend on the
    // state of the window around it.
    QVERIFY(page->passwordError()->isVisibleTo(page));
    // A refused change must not cost the user what was typed, in contrast to a success, which
    // empties the form.
    QCOMPARE(page->currentPasswordField()->text(), QStringLiteral("old password 1"));
    QCOMPARE(page->confirmationField()->text(), QStringLiteral("new password 12"));
    // Never the typed password in what is shown.
    QVERIFY(!page->passwordError()->text().contains(QStringLiteral("password 12")));
    QVERIFY(w.notices.isEmpty());
    // The keys return to the current password, so another try can start without the mouse.
    QCOMPARE(QApplication::focusWidget(), page->currentPasswordField()->edit());
}

void TestAccountPage::lateAnswerAfterCloseShowsNoNotice()
{
    World w;
    AccountPage *page = w.open();
    type(page->displayNameField(), QStringLiteral("Ada"));
    QTest::mouseClick(page->saveNameButton(), Qt::LeftButton);
    // Closes the page while its save is still waiting for the virtual second.
    w.window.nav->pop();
    // Waits until the page is really destroyed, since the pop alone may leave it alive for a
    // while. Only then does the advance below let the operation finish with no page to report to.
    QVERIFY(waitUntil([&] { return !w.page; }));
    w.time.advance(Millis(1000));
    // There is no event to wait for when nothing should happen, so the test gives a late notice
    // time to appear before it checks that none did.
    quietPeriod();
    QVERIFY(w.notices.isEmpty());
}

void TestAccountPage::passwordFieldsHideTheirText()
{
    World w;
    AccountPage *page = w.open();
    AccountField *f = page->newPasswordField();
    QCOMPARE(f->edit()->echoMode(), QLineEdit::Password);
    // The flags ask an on-screen keyboard not to store the password or offer it as a suggestion;
    // hiding the characters alone does not do that.
    QVERIFY(f->edit()->inputMethodHints() & Qt::ImhSensitiveData);
    QVERIFY(f->edit()->inputMethodHints() & Qt::ImhNoPredictiveText);
    QCOMPARE(f->toggle()->toolTip(), QStringLiteral("Show new password"));
    // Tab reaches the button right after the field.
    f->edit()->setFocus();
    QTest::keyClick(f->edit(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f->toggle());
    // Space presses the focused button, so the text can be shown without a mouse. The tooltip must
    // change along with the echo mode, as it names what the next press does.
    QTest::keyClick(f->toggle(), Qt::Key_Space);
    QCOMPARE(f->edit()->echoMode(), QLineEdit::Normal);
    QCOMPARE(f->toggle()->toolTip(), QStringLiteral("Hide new password"));
    // The code field starts hidden like the passwords.
    QCOMPARE(page->codeField()->edit()->echoMode(), QLineEdit::Password);
}

void TestAccountPage::appearanceSection()
{
    struct Case {
        const char *name;
        // When false, the page gets a null controller and must leave out the whole appearance
        // section.
        bool controller;
        RuvoLayout layout;
        bool failSave;
        const char *themeSubtitle; // null: no section
        bool themeEnabled;
    };
    // In the third case the store throws, yet the chosen theme still applies and the subtitle says
    // that it will not last. The fourth makes the same choice with a store that works.
    const Case cases[] = {
        {"none", false, RuvoLayout::clearDesk, false, nullptr, false},
        {"classic", true, RuvoLayout::classic, false, "Light only in Classic.", false},
        {"not saved", true, RuvoLayout::clearDesk, true, "Not saved on this device. It applies until Ruvo closes.",
         true},
        {"dark", true, RuvoLayout::clearDesk, false, "Always dark on this device.", true},
    };
    for (const Case &c : cases) {
        World w;
        std::unique_ptr<AppearanceController> controller;
        if (c.controller) {
            const bool fail = c.failSave;
            controller =
                std::make_unique<AppearanceController>(RuvoAppearance::system, c.layout, Brightness::light,
                                                       [fail](QString, std::optional<QString>) -> QCoro::Task<> {
                                                           if (fail)
                                                               throw std::runtime_error("store");
                                                           co_return;
                                                       });
        }
        AccountPageArgs a = w.args();
        a.appearance = controller.get();
        AccountPage *page = w.open(a);
        // Classic is left alone, because its theme choice is disabled. In the other layout dark is
        // chosen after the page has opened, so the row must follow a change and not just its first
        // state.
        if (c.controller && c.layout == RuvoLayout::clearDesk) {
            runSync(controller->chooseAppearance(RuvoAppearance::dark));
            // Passes the controller's change on and lets the page take it in; read before this,
            // the subtitle could still be the old one.
            deliverChanges();
            oneTurn();
        }
        auto *chip = page->findChild<QPushButton *>(QStringLiteral("jump-Appearance"));
        auto *theme = page->findChild<RuvoSegmentsBase *>(QStringLiteral("appearance-theme"));
        auto *layout = page->findChild<RuvoSegmentsBase *>(QStringLiteral("appearance-layout"));
        if (!c.themeSubtitle) {
            // Three separate places have to agree that there is no section: the jump chip, the
            // theme control and the anchor. The case name is the failure text, since the loop
            // gives no data row.
            QVERIFY2(!chip && !theme && !page->anchor(AccountPage::Section::appearance), c.name);
            continue;
        }
        QVERIFY2(chip && theme && layout, c.name);
        auto *row = page->findChild<SettingsRow *>(QStringLiteral("appearanceThemeRow"));
        QCOMPARE(row->subtitleLabel()->text(), QString::fromUtf8(c.themeSubtitle));
        // Classic disables the theme segments, but the layout segments stay enabled in every case
        // with a controller, so the user can leave Classic again.
        QCOMPARE(theme->segment(0)->isEnabled(), c.themeEnabled);
        QVERIFY2(layout->segment(0)->isEnabled(), c.name);
    }
}

void TestAccountPage::workspaceSectionByRole()
{
    {
        World w;
        AccountPageArgs a = w.args();
        // The callback is given although the user is no admin, so the missing row below is due to
        // the role and not to a missing callback.
        a.onOpenMemberAccess = [] {};
        AccountPage *page = w.open(a);
        QVERIFY(!page->findChild<WorkspaceInvitesPanel *>());
        QVERIFY(!page->findChild<SettingsRow *>(QStringLiteral("manageMemberAccess")));
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("workspaceOrigin"))->text(),
                 QStringLiteral("https://chat.example:8443"));
        QCOMPARE(page->findChild<ClampedText *>(QStringLiteral("accountUsername"))->text(), QStringLiteral("@ada"));
        page->findChild<SettingsRow *>(QStringLiteral("gettingStartedRow"))->activate();
        QCOMPARE(w.ops.calls, QStringList{QStringLiteral("guide")});
    }
    // For an admin the invites panel appears either way, while the member access row also needs
    // its callback.
    for (const bool hook : {false, true}) {
        World w;
        AccountPageArgs a = w.args();
        // The user in the api still has the role "member", so the admin label checked below comes
        // from this flag.
        a.isAdmin = true;
        if (hook)
            a.onOpenMemberAccess = [] {};
        AccountPage *page = w.open(a);
        QVERIFY(page->findChild<WorkspaceInvitesPanel *>());
        QCOMPARE(bool(page->findChild<SettingsRow *>(QStringLiteral("manageMemberAccess"))), hook);
        QCOMPARE(page->findChild<ClampedText *>(QStringLiteral("accountUsername"))->text(),
                 QStringLiteral("@ada · Workspace admin"));
    }
}

void TestAccountPage::opensAtSecurity()
{
    World w;
    // A low window leaves the page content to scroll, so reaching the section means something.
    w.window.resize(900, 500);
    AccountPageArgs a = w.args();
    a.security = true;
    AccountPage *page = w.open(a);
    // Runs the work put off until after a frame, so the position is measured once the opening
    // scroll is done.
    flushFrameCallbacks();
    QWidget *security = page->anchor(AccountPage::Section::security);
    // Gives the section's top relative to the visible area, where 0 is the upper edge. A tenth of
    // the height is allowed below it: with a viewport 480 high, 0 to 48 passes and a negative
    // value means the heading was scrolled past.
    const int top = security->mapTo(page->scrollArea()->viewport(), QPoint(0, 0)).y();
    QVERIFY2(top >= 0 && top <= page->scrollArea()->viewport()->height() / 10, qPrintable(QString::number(top)));
}

// A jump chip pressed from the keys scrolls to its section and the keys go along: left on the
// chip, the next Tab led back to the top of the page.
void TestAccountPage::jumpChipsTakeTheKeysToTheirSection()
{
    World w;
    w.window.resize(900, 500);
    AccountPage *page = w.open();
    flushFrameCallbacks();
    // Security comes first and the profile second, so the second press starts from a page whose
    // focus has already moved to another section.
    const std::pair<const char *, AccountPage::Section> chips[] = {
        {"jump-Security", AccountPage::Section::security},
        {"jump-Edit photo", AccountPage::Section::profile},
    };
    for (const auto &[name, section] : chips) {
        auto *chip = page->findChild<QPushButton *>(QString::fromUtf8(name));
        QVERIFY2(chip, name);
        // Focus arrives as it would by Tab, and Space then presses the chip, so the mouse plays no
        // part.
        chip->setFocus(Qt::TabFocusReason);
        QTest::keyClick(chip, Qt::Key_Space);
        QWidget *anchor = page->anchor(section);
        // Also fails when nothing has the focus, because a null widget has no ancestor.
        QVERIFY2(anchor->isAncestorOf(QApplication::focusWidget()), name);
    }
}

// ---- notifications ----

void TestAccountPage::diagnosticsBeforeAnswer()
{
    World w;
    // Set before open(), because the page asks for the status as it opens.
    w.host->hold = true;
    AccountPage *page = w.open();
    NotificationDiagnostics *d = page->diagnostics();
    // Once the read has reached the host it stays unanswered, so the checks below see a steady
    // state and do not race an answer.
    QVERIFY(waitUntil([&] { return w.host->statusReads == 1; }));
    QCOMPARE(d->headline()->text(), QStringLiteral("Checking this device…"));
    QVERIFY(d->progress()->isVisibleTo(page));
    // Both buttons are shown but cannot be pressed yet, so the layout is in place while the check
    // runs.
    QVERIFY(d->setupButton()->isVisibleTo(page) && !d->setupButton()->isEnabled());
    QVERIFY(d->checkAgainButton()->isVisibleTo(page) && !d->checkAgainButton()->isEnabled());
    QVERIFY(!d->settingsButton()->isVisibleTo(page));
    QVERIFY(!d->guidance()->isVisibleTo(page));
    QVERIFY(d->lineTexts().isEmpty());
}

void TestAccountPage::diagnosticsWindowsUnavailable()
{
    World w;
    // The host reports the permission but gives "unavailable" as the reason.
    w.host->status = obj(R"({"platform":"windows","supported":true,"reason":"unavailable","permission_granted":true})");
    AccountPage *page = w.open();
    NotificationDiagnostics *d = page->diagnostics();
    QVERIFY(waitUntil([&] { return !page->notificationChecks()->refreshing(); }));
    QCOMPARE(d->headline()->text(), QStringLiteral("Couldn’t check notification settings"));
    // The one fact the host did report is still shown as "Allowed", while the two others must read
    // "Not checked" and not claim a failure. The order of the lines is part of the check.
    QCOMPARE(d->lineTexts(), (QStringList{QStringLiteral("Notification permission: Allowed"),
                                          QStringLiteral("Message alerts: Not checked"),
                                          QStringLiteral("Account on this PC: Not checked")}));
    QVERIFY(d->settingsButton()->isVisibleTo(page) && d->settingsButton()->isEnabled());
    QVERIFY(d->guidance()->isVisibleTo(page));
    QVERIFY(!d->progress()->isVisibleTo(page));
}

void TestAccountPage::diagnosticsLateAnswerDropped()
{
    World w;
    w.host->hold = true;
    AccountPage *page = w.open();
    NotificationDiagnostics *d = page->diagnostics();
    QVERIFY(waitUntil([&] { return w.host->statusReads == 1; }));
    // The check gives up after exactly 5000 ms: at 4999 it still runs, and one more millisecond
    // ends it.
    w.time.advance(Millis(4999));
    oneTurn();
    QCOMPARE(d->headline()->text(), QStringLiteral("Checking this device…"));
    w.time.advance(Millis(1));
    QVERIFY(waitUntil([&] { return !page->notificationChecks()->refreshing(); }));
    QCOMPARE(d->headline()->text(), QStringLiteral("Couldn’t check notification settings"));
    QVERIFY(d->checkAgainButton()->isEnabled());
    w.time.advance(Millis(1000));
    // Arrives at 6000 ms and says that all is well, so the headline would visibly change if the
    // late answer were taken.
    w.host->answerHeld(
        obj(R"({"platform":"windows","supported":true,"permission_granted":true,"account_linked":true})"));
    quietPeriod();
    QCOMPARE(d->headline()->text(), QStringLiteral("Couldn’t check notification settings"));
}

void TestAccountPage::diagnosticsWithoutHost()
{
    World w(false);
    AccountPage *page = w.open();
    NotificationDiagnostics *d = page->diagnostics();
    // The virtual time is not moved here, so the check has to end because nobody answers on the
    // channel, not by running into the five second limit.
    QVERIFY(waitUntil([&] { return !page->notificationChecks()->refreshing(); }));
    QCOMPARE(d->headline()->text(), QStringLiteral("Couldn’t check notification settings"));
    // Setup is hidden here, unlike during a check, where it is shown but disabled. Checking again
    // stays possible.
    QVERIFY(!d->setupButton()->isVisibleTo(page));
    QVERIFY(d->checkAgainButton()->isVisibleTo(page));
    QVERIFY(d->lineTexts().isEmpty());
}

void TestAccountPage::diagnosticsSettingsNotOpened()
{
    World w;
    w.host->status = obj(R"({"platform":"windows","supported":true,"permission_granted":false})");
    w.host->settingsOpened = false;
    AccountPage *page = w.open();
    NotificationDiagnostics *d = page->diagnostics();
    // Waits for a status as well as for idle, so the click below meets a finished first answer and
    // not a check that has yet to start.
    QVERIFY(waitUntil([&] { return !page->notificationChecks()->busy() && page->notificationChecks()->status(); }));
    QCOMPARE(d->headline()->text(), QStringLiteral("Allow Windows notifications"));
    // Pressing the settings button must lead to exactly one more read, even though the host
    // answers that it could not open them.
    const int reads = w.host->statusReads;
    QTest::mouseClick(d->settingsButton(), Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !page->notificationChecks()->busy() && w.host->statusReads == reads + 1; }));
    QCOMPARE(w.notices,
             QStringList{QStringLiteral("Open your device or browser settings to manage Ruvo notifications.")});
}

void TestAccountPage::diagnosticsDoublePressRunsOnce()
{
    World w;
    // The permission is there but no linked account is reported, which leads to the "Connect this
    // PC" headline.
    w.host->status = obj(R"({"platform":"windows","supported":true,"permission_granted":true})");
    AccountPage *page = w.open();
    NotificationChecks *checks = page->notificationChecks();
    QVERIFY(waitUntil([&] { return !checks->busy() && checks->status(); }));
    QCOMPARE(page->diagnostics()->headline()->text(), QStringLiteral("Connect this PC for alerts"));
    // Started without waiting for the result. The first call begins the push setup and stays in
    // its virtual second, so the second call and the click must find the checks busy and do
    // nothing.
    detach(checks->checkAgain());
    detach(checks->checkAgain());
    QTest::mouseClick(page->diagnostics()->checkAgainButton(), Qt::LeftButton);
    QCOMPARE(w.ops.calls, QStringList{QStringLiteral("push")});
    w.time.advance(Millis(1000));
    QVERIFY(waitUntil([&] { return !checks->busy(); }));
    // Compared again after the end, because an ignored press that was only queued would show up as
    // a second "push" now.
    QCOMPARE(w.ops.calls, QStringList{QStringLiteral("push")});
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestAccountPage)
#include "tst_account_page.moc"
