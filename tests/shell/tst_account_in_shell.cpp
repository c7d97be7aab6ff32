// The account pages in the signed-in window on the test workspace: the shell's password change
// stores the rotated session, the display name reaches the shell, and where each layout shows
// the account page, the guide and the invite page.

#include "account/ui/account_page.h"
#include "kit/ui/clamped_text.h"
#include "account/ui/account_form_fields.h"
#include "account/ui/account_security_panel.h"
#include "account/ui/getting_started_page.h"
#include "account/ui/quiet_hours_panel.h"
#include "base/api_exception.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/post_frame.h"
#include "lists/ui/workspace_sidebar.h"
#include "shell/shell_navigation.h"
#include "shell/signed_in_window.h"
#include "shell/ui/phone_shell.h"
#include "shell/ui/ruvo_shell.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include "kit/theme/ui/ruvo_style.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/widget_look.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QDir>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

struct Workspace {
    testing::WorkspaceServer server;
    QString alice, root;
    AppearanceController classic{RuvoAppearance::light, RuvoLayout::classic, Brightness::light,
                                 [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; }};
    Workspace()
    {
        if (!server.listen())
            qFatal("no server");
        auto &ws = server.workspace();
        alice = ws.addUser({.username = QStringLiteral("alice"), .password = QStringLiteral("correct horse battery")});
        root = ws.addUser({.username = QStringLiteral("root"),
                           .password = QStringLiteral("correct horse battery"),
                           .role = QStringLiteral("admin")});
        ws.addChannel(QStringLiteral("general"), {alice, root}, false, root);
    }
};

bool ready(SignedInWindow &w) { return w.shell && w.shell->state()->draftsReady() && !w.shell->state()->loading(); }

template <typename T>
T *topPage(SignedInWindow &w)
{
    const QList<Route *> routes = w.nav->routes();
    return routes.isEmpty() ? nullptr : routes.last()->findChild<T *>();
}

// Pictures to look at, in the test's data folder.
void shoot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace

class TestAccountInShell : public QObject {
    Q_OBJECT
private slots:
    void passwordChangeStoresRotatedSession();
    void displayNameReachesTheShell();
    void clearDeskShowsYouAndMenus();
    void phoneYouTab();
    void classicPushesAccountPage();
    void newMemberSeesTheGuide();
    void quietDaysAreChips();
    void wheelPassesOverChoices();
    void securityActionKeepsTheFocus();
    void pictures();
    void phoneYouPageFitsItsWidth_data();
    void phoneYouPageFitsItsWidth();
    void quietSwitchFollowsTheWidth();
};

void TestAccountInShell::phoneYouPageFitsItsWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::newRow("560") << 560;
    QTest::newRow("400") << 400;
}

// An administrator's You page on a phone-wide window scrolls only down: the jump chips, the seven
// quiet-hours days and the invite choices wrap onto further lines instead of widening the page,
// and the settings groups grow to hold what wraps.
void TestAccountInShell::phoneYouPageFitsItsWidth()
{
    QFETCH(int, width);
    Workspace world;
    SignedInWindow w(world.server, world.root, QSize(width, 700));
    QVERIFY(waitUntil([&] { return ready(w) && w.shell->phone(); }));
    frames();
    w.shell->phone()->select(PhoneTab::you);
    frames();
    AccountPage *page = w.shell->phone()->findChild<AccountPage *>();
    QVERIFY(page);
    QVERIFY(waitUntil([&] { return page->findChild<QPushButton *>(QStringLiteral("quiet-day-7")); }));
    frames();
    // Layouts settle over a few passes (what wraps asks for height, its group then grows).
    QVERIFY(waitUntil([&] {
        return page->scrollArea()->horizontalScrollBar()->maximum() == 0
               && page->scrollArea()->widget()->width() <= page->scrollArea()->viewport()->width();
    }));
    // Nothing is squeezed into less height than its lines need at that width.
    for (const char *name : {"quiet-hours-panel", "workspaceInvitesPanel"}) {
        auto *panel = page->findChild<QWidget *>(QString::fromLatin1(name));
        QVERIFY(panel);
        QVERIFY2(waitUntil([&] { return panel->height() >= panel->heightForWidth(panel->width()); }), name);
    }
}

// Controls take the size of the type set they stand in: narrowed to a phone's width and widened
// again, the desktop account page's buttons and the quiet-hours switch are the desktop's sizes
// once more (not the phone's they took meanwhile), and the phone's You page has the phone's,
// each as a control made there would be.
void TestAccountInShell::quietSwitchFollowsTheWidth()
{
    installRuvoStyle();
    Workspace world;
    SignedInWindow w(world.server, world.alice, QSize(1440, 900));
    QVERIFY(waitUntil([&] { return ready(w); }));
    frames();
    w.shell->sidebar()->args().onOpenAccount();
    QuietHoursPanel *panel = nullptr;
    QTRY_VERIFY((panel = w.window.findChild<QuietHoursPanel *>()) && !panel->isLoading());
    frames();
    const auto natural = [](QWidget *near) {
        QCheckBox fresh(near->parentWidget());
        setSwitchLook(&fresh);
        return fresh.sizeHint();
    };
    auto *page = panel->parentWidget();
    while (page && !qobject_cast<AccountPage *>(page))
        page = page->parentWidget();
    QVERIFY(page);
    QHash<QString, QSize> sizes;
    for (QAbstractButton *b : page->findChildren<QAbstractButton *>())
        if (b->isVisible() && !b->objectName().isEmpty()
            && (qobject_cast<QPushButton *>(b) || qobject_cast<QCheckBox *>(b))) {
            sizes.insert(b->objectName(), b->size());
        }
    auto *desk = panel->findChild<QWidget *>(QStringLiteral("quiet-schedule-switch"));
    QVERIFY(desk && sizes.contains(desk->objectName()) && sizes.contains(QStringLiteral("profilePhotoChoose")));
    QCOMPARE(desk->size(), natural(desk));

    w.window.resize(500, 900);
    QVERIFY(waitUntil([&] { return w.shell->phone() != nullptr; }));
    frames();
    w.shell->phone()->select(PhoneTab::you);
    frames();
    QuietHoursPanel *phonePanel = nullptr;
    QTRY_VERIFY((phonePanel = w.shell->phone()->findChild<QuietHoursPanel *>()) && !phonePanel->isLoading());
    frames();
    auto *phoneSwitch = phonePanel->findChild<QWidget *>(QStringLiteral("quiet-schedule-switch"));
    QVERIFY(phoneSwitch);
    QCOMPARE(phoneSwitch->sizeHint(), natural(phoneSwitch));

    w.window.resize(1440, 900);
    QVERIFY(waitUntil([&] { return w.shell->phone() == nullptr; }));
    frames();
    // Whichever page the desktop shows now (the one made there, or the phone's carried over).
    AccountPage *shown = nullptr;
    QTRY_VERIFY([&] {
        for (AccountPage *p : w.window.findChildren<AccountPage *>())
            if (p->isVisible())
                shown = p;
        return shown != nullptr;
    }());
    QuietHoursPanel *again = shown->findChild<QuietHoursPanel *>();
    QTRY_VERIFY(again && !again->isLoading());
    frames();
    auto *back = again->findChild<QWidget *>(QStringLiteral("quiet-schedule-switch"));
    QVERIFY(back && back->isVisible());
    QCOMPARE(back->sizeHint(), natural(back));
    QCOMPARE(back->size(), sizes.value(back->objectName()));
    int compared = 0;
    for (QAbstractButton *b : shown->findChildren<QAbstractButton *>())
        if (b->isVisible() && sizes.contains(b->objectName())) {
            QVERIFY2(b->size() == sizes.value(b->objectName()), qPrintable(b->objectName()));
            ++compared;
        }
    QVERIFY(compared > 5);
}

void TestAccountInShell::passwordChangeStoresRotatedSession()
{
    Workspace world;
    SignedInWindow w(world.server, world.alice, QSize(1440, 900));
    QVERIFY(waitUntil([&] { return ready(w); }));
    const QString old = w.api->token().value_or(QString());
    runSync(w.shell->state()->changePassword(QStringLiteral("correct horse battery"),
                                             QStringLiteral("a brand new passphrase"), QStringLiteral(" ")));
    const QString rotated = w.api->token().value_or(QString());
    QVERIFY(!rotated.isEmpty() && rotated != old);
    const std::optional<SavedSession> saved = w.services.savedSession();
    QVERIFY(saved);
    QCOMPARE(saved->token, rotated);
    // The old session is refused; the new password signs in.
    RuvoApiPtr stale = makeRuvoApi(world.server.origin(), Timers::system());
    stale->setToken(old);
    try {
        runSync(stale->users());
        QFAIL("the old session still works");
    } catch (const ApiException &e) {
        QCOMPARE(e.status(), 401);
    }
    RuvoApiPtr fresh = makeRuvoApi(world.server.origin(), Timers::system());
    runSync(fresh->login(QStringLiteral("alice"), QStringLiteral("a brand new passphrase")));
    QVERIFY(fresh->me());
}

void TestAccountInShell::displayNameReachesTheShell()
{
    Workspace world;
    SignedInWindow w(world.server, world.alice, QSize(1440, 900));
    QVERIFY(waitUntil([&] { return ready(w); }));
    runSync(w.shell->state()->saveDisplayName(QStringLiteral("Alice Adams")));
    frames();
    QCOMPARE(w.shell->state()->snapshot()->me()->displayName(), QStringLiteral("Alice Adams"));
    QCOMPARE(w.api->me()->displayName(), QStringLiteral("Alice Adams"));
    QCOMPARE(world.server.workspace().user(world.alice).at("display_name").as_string(), "Alice Adams");

    // Saved on the account page, the new name is the page's own header at once too.
    w.shell->openAccount();
    frames();
    AccountPage *page = w.shell->youPage();
    QVERIFY(page);
    auto *header = page->findChild<ClampedText *>(QStringLiteral("accountName"));
    QVERIFY(header);
    QCOMPARE(header->text(), QStringLiteral("Alice Adams"));
    page->displayNameField()->edit()->setText(QStringLiteral("Alice Moreau"));
    page->saveNameButton()->click();
    QTRY_COMPARE(w.api->me()->displayName(), QStringLiteral("Alice Moreau"));
    QTRY_VERIFY(!page->profileError()->isVisible() && page->saveNameButton()->isEnabled());
    QCOMPARE(header->text(), QStringLiteral("Alice Moreau"));

    // A name of one long word stays in the header's width, in at most two lines.
    const QString longName = QStringLiteral("Alice") + QString(75, QLatin1Char('m'));
    page->displayNameField()->edit()->setText(longName);
    page->saveNameButton()->click();
    QTRY_COMPARE(header->text(), longName);
    frames();
    const int line = header->minimumSizeHint().height(); // one line
    QVERIFY(header->width() <= header->parentWidget()->width());
    QCOMPARE(header->heightForWidth(header->width()), 2 * line);
    QCOMPARE(header->accessibleName(), longName);
}

void TestAccountInShell::clearDeskShowsYouAndMenus()
{
    Workspace world;
    for (const bool admin : {false, true}) {
        SignedInWindow w(world.server, admin ? world.root : world.alice, QSize(1440, 900));
        QVERIFY(waitUntil([&] { return ready(w); }));
        frames();
        const WorkspaceSidebarArgs &args = w.shell->sidebar()->args();
        QVERIFY(args.onOpenAccount && args.onOpenGuide);
        QCOMPARE(bool(args.onInvitePeople), admin);
        args.onOpenAccount();
        frames();
        QVERIFY(w.shell->youPage());
        QVERIFY(w.shell->frame()->pageShown());
        QVERIFY(w.shell->youPage()->page()->isEmbedded());
        // Leaving You drops the page.
        w.shell->navigation()->openHome();
        frames();
        QVERIFY(!w.shell->youPage());
        args.onOpenGuide();
        frames();
        GettingStartedPage *guide = topPage<GettingStartedPage>(w);
        QVERIFY(guide);
        QVERIFY(guide->findChild<QWidget *>(QStringLiteral("guideWhatMoved")));
        w.nav->pop();
        frames();
        if (admin) {
            args.onInvitePeople();
            frames();
            QVERIFY(topPage<RuvoPage>(w));
            QVERIFY(w.nav->routes().last()->findChild<QWidget *>(QStringLiteral("workspaceInvitesPanel")));
        }
    }
}

void TestAccountInShell::phoneYouTab()
{
    Workspace world;
    SignedInWindow w(world.server, world.alice, QSize(420, 800));
    QVERIFY(waitUntil([&] { return ready(w) && w.shell->phone(); }));
    frames();
    w.shell->phone()->select(PhoneTab::you);
    frames();
    AccountPage *page = w.shell->phone()->findChild<AccountPage *>();
    QVERIFY(page);
    QVERIFY(page->page()->isEmbedded());

    // The You tab is where the phone pauses alerts; the tab shows the pause once the user leaves it.
    QPushButton *pause = nullptr;
    QVERIFY(waitUntil([&] {
        pause = page->findChild<QPushButton *>(QStringLiteral("quiet-pause"));
        return pause && pause->isVisible() && pause->isEnabled();
    }));
    pause->click();
    PopupMenu *menu = nullptr;
    QVERIFY(waitUntil([&] { return (menu = w.window.findChild<PopupMenu *>(QStringLiteral("quiet-pause-menu"))); }));
    menu->choose(QStringLiteral("60"));
    QVERIFY(waitUntil([&] {
        return world.server.requestCount(QStringLiteral("PATCH"), QStringLiteral("/api/notification-preferences")) == 1;
    }));
    QVERIFY(waitUntil([&] { return w.shell->state()->quietHours().pausedUntil().has_value(); }));
    w.shell->phone()->select(PhoneTab::inbox);
    auto *you = w.shell->phone()->tabBar()->findChild<PhoneTabButton *>(QStringLiteral("phone-tab-you"));
    QVERIFY(you);
    QVERIFY(waitUntil([&] {
        frames();
        return QAccessible::queryAccessibleInterface(you)->text(QAccessible::Name)
               == QStringLiteral("You, alerts paused");
    }));
    shoot(&w.window, QStringLiteral("phone-alerts-paused"));
}

void TestAccountInShell::classicPushesAccountPage()
{
    Workspace world;
    SignedInWindow w(world.server, world.alice, QSize(1080, 800), &world.classic);
    QVERIFY(waitUntil([&] { return ready(w) && w.shell->classic(); }));
    frames();
    w.shell->openAccount(true);
    frames();
    AccountPage *page = topPage<AccountPage>(w);
    QVERIFY(page);
    QVERIFY(!page->page()->isEmbedded());
    QCOMPARE(page->page()->titleLine()->title(), QStringLiteral("Account & security"));
    w.shell->openGuide();
    frames();
    GettingStartedPage *guide = topPage<GettingStartedPage>(w);
    QVERIFY(guide);
    QVERIFY(!guide->findChild<QWidget *>(QStringLiteral("guideWhatMoved")));
}

void TestAccountInShell::newMemberSeesTheGuide()
{
    Workspace world;
    SignedInWindow w(world.server, world.alice, QSize(1440, 900), nullptr, true);
    QVERIFY(waitUntil([&] { return ready(w); }));
    frames();
    QVERIFY(topPage<GettingStartedPage>(w));
}

// The quiet-hours days on the account page are chips as everywhere else: a chosen day filled in
// the accent colour with an accent side, the others on the surface with a faint side.
void TestAccountInShell::quietDaysAreChips()
{
    installRuvoStyle();
    Workspace world;
    SignedInWindow w(world.server, world.alice, QSize(1440, 900));
    QVERIFY(waitUntil([&] { return ready(w); }));
    frames();
    w.shell->sidebar()->args().onOpenAccount();
    QuietHoursPanel *panel = nullptr;
    QTRY_VERIFY((panel = w.window.findChild<QuietHoursPanel *>()) && !panel->isLoading());
    auto *chip = panel->findChild<QPushButton *>(QStringLiteral("quiet-day-3"));
    QVERIFY(chip && chip->isCheckable());
    const RuvoTokens &t = RuvoContext::of(chip).ruvo();
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8
               && std::abs(a.blue() - b.blue()) <= 8;
    };
    for (int i = 0; i < 2; ++i) {
        const QImage look = chip->grab().toImage();
        const QColor fill = look.pixelColor(4, look.height() / 2), side = look.pixelColor(0, look.height() / 2);
        const bool chosen = chip->isChecked();
        QVERIFY2(near(fill, chosen ? t.accent : t.surface), qPrintable(fill.name()));
        QVERIFY2(near(side, chosen ? t.accent : t.inkFaint), qPrintable(side.name()));
        chip->click();
        QCOMPARE(chip->isChecked(), !chosen);
    }
    shoot(panel, QStringLiteral("quiet-days"));
}

// Scrolling the account page with the wheel over a drop-down scrolls on: it never changes what the
// drop-down holds (an invite's limit picked up on the way past).
void TestAccountInShell::wheelPassesOverChoices()
{
    installRuvoStyle();
    Workspace world;
    SignedInWindow w(world.server, world.root, QSize(1440, 700));
    QVERIFY(waitUntil([&] { return ready(w); }));
    frames();
    w.shell->openAccount();
    frames();
    QComboBox *limit = nullptr;
    QTRY_VERIFY((limit = w.window.findChild<QComboBox *>(QStringLiteral("inviteLimit"))) && limit->isEnabled());
    auto *scroll = w.window.findChild<QScrollArea *>(QStringLiteral("accountScroll"));
    QVERIFY(scroll);
    scroll->ensureWidgetVisible(limit, 0, 200);
    frames();
    const int chosen = limit->currentIndex();
    const int top = scroll->verticalScrollBar()->value();
    // Nor does it take the focus on its way past: keys typed next still go where they went.
    scroll->setFocus();
    QCOMPARE(w.window.focusWidget(), scroll);
    QVERIFY(top < scroll->verticalScrollBar()->maximum());
    const QPointF at(limit->width() / 2.0, limit->height() / 2.0);
    QWheelEvent wheel(at, limit->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel); // as from the pointer: it travels up to the page
    qApp->notify(limit, &wheel);               // (sendEvent would take the pointer's mark off)
    QCOMPARE(limit->currentIndex(), chosen);
    QVERIFY(scroll->verticalScrollBar()->value() > top);
    QCOMPARE(w.window.focusWidget(), scroll);
    // The keys still choose.
    limit->setFocus();
    QTest::keyClick(limit, Qt::Key_Down);
    QCOMPARE(limit->currentIndex(), chosen + 1);
}

// A security action pressed from the keyboard disables its button while its dialog and work run;
// when the dialog closes the focus is back on that button, not at the window's first stop.
void TestAccountInShell::securityActionKeepsTheFocus()
{
    Workspace world;
    SignedInWindow w(world.server, world.alice, QSize(1440, 900));
    QVERIFY(waitUntil([&] { return ready(w); }));
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    w.window.activateWindow();
    w.shell->openAccount(true);
    frames();
    AccountSecurityPanel *panel = nullptr;
    QTRY_VERIFY((panel = w.window.findChild<AccountSecurityPanel *>()) && !panel->isLoading());
    for (const char *name : {"securitySetUp", "securitySignOutOthers"}) {
        auto *button = panel->findChild<QPushButton *>(QLatin1String(name));
        QVERIFY(button && button->isEnabled());
        w.window.activateWindow(); // back from the last dialog's window
        button->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Space);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = panel->findChild<QDialog *>()) && dialog->isVisible());
        dialog->reject();
        QTRY_VERIFY(!panel->findChild<QDialog *>() && !panel->isBusy() && !panel->isLoading());
        frames();
        QCOMPARE(w.window.focusWidget(), button);
    }
    // Its own refresh too, while the panel loads.
    auto *refresh = panel->findChild<QPushButton *>(QStringLiteral("securityRefresh"));
    w.window.activateWindow();
    refresh->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), refresh);
    QTest::keyClick(refresh, Qt::Key_Space);
    QVERIFY(panel->isLoading());
    QTRY_VERIFY(!panel->isLoading());
    QCOMPARE(w.window.focusWidget(), refresh);
}

void TestAccountInShell::pictures()
{
    Workspace world;
    struct Shot {
        const char *name;
        QSize size;
        bool classic;
        bool dark;
    };
    const Shot shots[] = {{"account-1440", {1440, 1000}, false, false},
                          {"account-900-dark", {900, 1000}, false, true},
                          {"account-phone", {420, 900}, false, false},
                          {"account-classic", {1080, 1000}, true, false}};
    for (const Shot &s : shots) {
        SignedInWindow w(world.server, world.root, s.size, s.classic ? &world.classic : nullptr);
        if (s.dark)
            w.window.setFixed(ruvoTheme(RuvoTokens::clearDeskDark()));
        QVERIFY(waitUntil([&] { return ready(w); }));
        frames();
        if (w.shell->phone())
            w.shell->phone()->select(PhoneTab::you);
        else
            w.shell->openAccount();
        frames();
        QVERIFY(waitForStillness());
        shoot(&w.window, QString::fromLatin1(s.name));
        if (AccountPage *page = w.window.findChild<AccountPage *>()) {
            page->jumpTo(AccountPage::Section::security);
            QVERIFY(waitForStillness());
            shoot(&w.window, QString::fromLatin1(s.name) + QStringLiteral("-security"));
        }
        w.shell->openGuide();
        frames();
        QVERIFY(waitForStillness());
        shoot(&w.window, QString::fromLatin1(s.name) + QStringLiteral("-guide"));
        if (!s.classic) {
            w.nav->pop();
            frames();
            w.shell->openInvites();
            frames();
            QVERIFY(waitForStillness());
            shoot(&w.window, QString::fromLatin1(s.name) + QStringLiteral("-invites"));
        }
    }
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestAccountInShell)
#include "tst_account_in_shell.moc"
