// The phone frame on its own: the tab bar's tabs, badges and spoken labels, the per-tab stacks
// built on first show and kept, re-tapping a tab, and back requests per tab.
#include "kit/theme_host.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/navigator.h"
#include "shell/shell_controller.h"
#include "shell/ui/phone_shell.h"
#include "support/changes.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

using namespace ruvo::test;

namespace {

// Holds a phone shell with no signed-in state behind it. The window owns the shell as its Qt
// parent. built records each tab the builder was asked for, in order, and systemPops counts the
// back requests passed on to the platform. The callbacks capture this, so the struct has to stay
// where it was created.
struct PhoneWorld {
    FixedHost window{ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet())};
    ShellController controller;
    PhoneShell *shell = nullptr;
    QList<PhoneTab> built;
    int systemPops = 0;

    PhoneWorld()
    {
        auto *l = new QVBoxLayout(&window);
        l->setContentsMargins(0, 0, 0, 0);
        shell = new PhoneShell(nullptr, nullptr, &window);
        shell->setSystemPop([this] { ++systemPops; });
        l->addWidget(shell);
        // Each controller change hands the shell a fresh set of arguments. Using the shell as
        // context ends the connection when the shell is destroyed. The direct build() after it
        // supplies the first set, as nothing has changed yet.
        QObject::connect(&controller, &ChangeNotifier::changed, shell, [this] { build(); });
        build();
        window.resize(700, 800);
        window.show();
    }
    // Runs many times in a test, while tabBuilder is called only when the shell wants a tab's
    // root. Logging inside the lambda therefore shows whether a rebuild wrongly creates a page
    // again.
    void build()
    {
        PhoneShellArgs args;
        args.controller = &controller;
        args.tabBuilder = [this](PhoneTab tab, QWidget *parent) {
            built << tab;
            return new QLabel(phoneTabLabel(tab), parent);
        };
        args.meetings = true;
        shell->setArgs(std::move(args));
    }
    void settle() { deliverChanges(); }
    // The tab must have been shown before, because navigatorOf gives null for a tab without a
    // stack. From a root, the push takes the depth from 1 to 2.
    void pushPage(PhoneTab tab)
    {
        shell->navigatorOf(tab)->push([](QWidget *parent) { return new QLabel(QStringLiteral("page"), parent); });
    }
};

} // namespace

class TestPhoneShell : public QObject {
    Q_OBJECT
private slots:
    // QFETCH and the row cells must match the column types exactly, which is why the tab is stored
    // as int and cast back, and why the unread counts are written as qint64.
    void spokenLabels_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<InboxSignal>("signal");
        QTest::addColumn<QString>("label");
        QTest::newRow("inbox off") << int(PhoneTab::inbox) << qint64(0) << false << InboxSignal::off
                                   << QStringLiteral("Inbox");
        QTest::newRow("inbox lit") << int(PhoneTab::inbox) << qint64(0) << false
                                   << InboxSignal::of(SlotState::lit, 3, 5)
                                   << QStringLiteral("Inbox, 3 new, 5 waiting");
        QTest::newRow("inbox dark") << int(PhoneTab::inbox) << qint64(0) << false
                                    << InboxSignal::of(SlotState::dark, 0, 0)
                                    << QStringLiteral("Inbox, nothing needs you");
        QTest::newRow("chats one") << int(PhoneTab::chats) << qint64(1) << false << InboxSignal::off
                                   << QStringLiteral("Chats, 1 unread conversation");
        // The label speaks the full number, 120, although the badge on the button stops at "99+".
        QTest::newRow("chats many") << int(PhoneTab::chats) << qint64(120) << false << InboxSignal::off
                                    << QStringLiteral("Chats, 120 unread conversations");
        // Alerts are paused here and the You row has 4 unread, yet neither label mentions it: each
        // tab speaks only of its own state.
        QTest::newRow("chats none") << int(PhoneTab::chats) << qint64(0) << true << InboxSignal::off
                                    << QStringLiteral("Chats");
        QTest::newRow("you paused") << int(PhoneTab::you) << qint64(4) << true << InboxSignal::off
                                    << QStringLiteral("You, alerts paused");
    }
    void spokenLabels()
    {
        QFETCH(int, tab);
        QFETCH(qint64, unread);
        QFETCH(bool, paused);
        QFETCH(InboxSignal, signal);
        QFETCH(QString, label);
        PhoneTabBarArgs args;
        args.unreadChats = unread;
        args.alertsPaused = paused;
        args.inboxSignal = signal;
        QCOMPARE(PhoneTabBar::accessibleLabel(PhoneTab(tab), args), label);
        // The button carries it, marked selected only when current.
        PhoneTabBar bar;
        // No row tests the Search tab, so making it current means the button under test must
        // always come out unselected.
        args.current = PhoneTab::search;
        bar.setArgs(args);
        QCOMPARE(bar.button(PhoneTab(tab))->accessibleName(), label);
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(bar.button(PhoneTab(tab)));
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::PageTab);
        QCOMPARE(node->text(QAccessible::Name), label);
        QVERIFY(!node->state().selected);
        QVERIFY(QAccessible::queryAccessibleInterface(bar.button(PhoneTab::search))->state().selected);
        QCOMPARE(QAccessible::queryAccessibleInterface(&bar)->role(), QAccessible::PageTabList);
    }

    void tabsAndBadges()
    {
        // The host has no layout, so the bar is sized by hand. With 500 px and five tabs each
        // button must be exactly 100 px wide.
        FixedHost host{ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet())};
        auto *bar = new PhoneTabBar(&host);
        host.resize(500, PhoneTabBar::kHeight);
        bar->resize(500, PhoneTabBar::kHeight);
        PhoneTabBarArgs args;
        args.meetings = false;
        args.unreadChats = 100;
        // Four are waiting, but the slot is ember and not lit, so the count must stay hidden. The
        // lit signal set later makes it appear.
        args.inboxSignal = InboxSignal::of(SlotState::ember, 0, 4);
        bar->setArgs(args);
        host.show();
        // Without meetings five tabs, each a fifth of the width.
        QCOMPARE(PhoneTabBar::tabsFor(false).size(), 5);
        QVERIFY(!PhoneTabBar::tabsFor(false).contains(PhoneTab::calendar));
        QCOMPARE(bar->shownButtons().size(), 5);
        QVERIFY(bar->button(PhoneTab::calendar)->isHidden());
        for (PhoneTabButton *b : bar->shownButtons())
            QCOMPARE(b->width(), 100);
        QCOMPARE(bar->button(PhoneTab::chats)->badgeText(), QStringLiteral("99+"));
        // The inbox count shows only when lit.
        QVERIFY(!bar->button(PhoneTab::inbox)->showsInboxBadge());
        args.inboxSignal = InboxSignal::of(SlotState::lit, 2, 4);
        args.unreadChats = 0;
        bar->setArgs(args);
        // Read straight after setArgs with no event loop pass between, so the buttons have to be
        // up to date when that call returns. Zero unread gives an empty badge text, not "0".
        QVERIFY(bar->button(PhoneTab::inbox)->showsInboxBadge());
        QVERIFY(bar->button(PhoneTab::chats)->badgeText().isEmpty());
        QCOMPARE(bar->button(PhoneTab::chats)->objectName(), QStringLiteral("phone-tab-chats"));
    }

    void tabsBuildOnFirstShowAndKeepTheirPages()
    {
        PhoneWorld w;
        // Building the fixture is enough to create the Inbox root; the other tabs wait for their
        // first visit.
        QCOMPARE(w.built, QList<PhoneTab>{PhoneTab::inbox});
        QVERIFY(!w.shell->navigatorOf(PhoneTab::chats));
        QTest::mouseClick(w.shell->tabBar()->button(PhoneTab::chats), Qt::LeftButton);
        w.settle();
        QCOMPARE(w.controller.phoneTab(), PhoneTab::chats);
        QCOMPARE(w.built, (QList<PhoneTab>{PhoneTab::inbox, PhoneTab::chats}));
        QCOMPARE(w.shell->navigatorOf(PhoneTab::chats)->top()->objectName(), QStringLiteral("phone-tab-root-chats"));
        // A page opened on Chats stays while another tab shows.
        w.pushPage(PhoneTab::chats);
        w.shell->select(PhoneTab::people);
        w.settle();
        QCOMPARE(w.shell->navigatorOf(PhoneTab::chats)->depth(), 2);
        w.shell->select(PhoneTab::chats);
        w.settle();
        QCOMPARE(w.shell->navigatorOf(PhoneTab::chats)->depth(), 2);
        // Chats has been shown twice by now and its builder ran once, so coming back reuses the
        // old stack along with the pushed page.
        QCOMPARE(w.built.count(PhoneTab::chats), 1);
        // Tapping the current tab returns it to its root; again does nothing more.
        w.shell->select(PhoneTab::chats);
        // No settle() is needed here: the current tab does not change, and its stack goes from
        // depth 2 to 1 within the call.
        QCOMPARE(w.shell->navigatorOf(PhoneTab::chats)->depth(), 1);
        w.shell->select(PhoneTab::chats);
        QCOMPARE(w.shell->navigatorOf(PhoneTab::chats)->depth(), 1);
        QCOMPARE(w.controller.phoneTab(), PhoneTab::chats);
    }

    // Three back requests are traced from Chats with one page pushed: the first takes the depth
    // from 2 to 1, the second switches to Inbox, and the third raises systemPops from 0 to 1. Each
    // request does one step only.
    void backPerTab()
    {
        PhoneWorld w;
        w.shell->select(PhoneTab::chats);
        w.settle();
        w.pushPage(PhoneTab::chats);
        // A pushed page goes first.
        w.shell->back();
        QCOMPARE(w.shell->navigatorOf(PhoneTab::chats)->depth(), 1);
        QCOMPARE(w.controller.phoneTab(), PhoneTab::chats);
        // At a root other than Inbox: the Inbox tab.
        w.shell->back();
        w.settle();
        QCOMPARE(w.controller.phoneTab(), PhoneTab::inbox);
        QCOMPARE(w.systemPops, 0);
        // At the Inbox root: the platform.
        w.shell->back();
        w.settle();
        QCOMPARE(w.systemPops, 1);
        // Handing the request to the platform must leave the shell as it was, still on Inbox.
        QCOMPARE(w.controller.phoneTab(), PhoneTab::inbox);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestPhoneShell)
#include "tst_phone_shell.moc"
