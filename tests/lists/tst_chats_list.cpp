// The phone chats list on screen: a press holds the order and its release re-sorts without
// losing the tap, the filter toggle and Escape, count badges, and the list painted at phone width.
#include "kit/theme_host.h"
#include "lists/list_fixtures.h"

#include "kit/theme/ui/chrome.h"
#include "kit/ui/navigator.h"
#include "kit/ui/virtual_column.h"
#include "lists/ui/chats_list.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

QStringList rowKeys(const ChatsList &list)
{
    QStringList keys;
    for (const ChatsEntry &e : list.entries().entries) {
        if (e.kind == ChatsEntryKind::row)
            keys.append(e.key);
    }
    return keys;
}

// Positions matter: 0 to 5 are the numbered rooms, 6 is Ada, 7 is Bob, 8 is Val and 9 the room
// without a message. A test replaces index 7 by number, so add new records at the end.
QList<Channel> conversations()
{
    QList<Channel> all;
    // These rooms get the times 10 to 60, all older than Bob's 65 and Ada's 70, which puts those
    // two direct conversations on top. Room 2 alone has unread messages here (4), and room 3 alone
    // is private.
    for (int i = 1; i <= 6; ++i)
        all.append(makeChannel({QStringLiteral("c%1").arg(i), QStringLiteral("room %1").arg(i), i * 10, i == 2 ? 4 : 0,
                                i == 3, 5, QStringLiteral("Standup notes for today"), QStringLiteral("ada")}));
    all.append(makeDirect({"d-ada", "ada", "Ada L.", 70, 120, "human", "hello"}));
    all.append(makeDirect({"d-bob", "bob", "Bob", 65, 3}));
    all.append(makeDirect({"g-val", "val", "Val", 5, 0, "guest"}));
    all.append(makeChannel({"c-empty", "empty", {}, 0, false, 1}));
    return all;
}

ChatsListArgs argsFor(QList<Channel> channels)
{
    ChatsListArgs a;
    a.channels = std::move(channels);
    return a;
}

} // namespace

// Each test builds its own host with the list as a child, so no state passes between tests and the
// host's destructor takes the list with it.
class TestChatsList : public QObject {
    Q_OBJECT
private slots:
    void pressHoldsOrderAndTheTapStillOpens()
    {
        FixedHost host(RuvoChrome::phoneTheme(fallbackTheme()));
        auto *layout = new QVBoxLayout(&host);
        auto *list = new ChatsList(&host);
        layout->addWidget(list);
        host.resize(390, 760);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QStringList opened;
        ChatsListArgs a = argsFor(conversations());
        a.onOpenConversation = [&](const Channel &c) { opened << c.id(); };
        list->setArgs(a);
        QCOMPARE(rowKeys(*list).mid(0, 2), (QStringList{"recent-d-ada", "recent-d-bob"}));

        QWidget *row = nullptr;
        // rowFor can give null while the row isn't built yet, so the wait keeps the event loop
        // running and stores the pointer once it is there.
        QVERIFY(QTest::qWaitFor([&] { return (row = list->rowFor("recent-d-bob")) != nullptr; }));
        QTest::mousePress(row, Qt::LeftButton);
        // Time 900 beats Ada's 70, so an immediate sort would put Bob first and the next
        // comparison would fail.
        a.channels[7] = makeDirect({"d-bob", "bob", "Bob", 900, 3}); // a new message while pressed
        list->setArgs(a);
        QCOMPARE(rowKeys(*list).mid(0, 2), (QStringList{"recent-d-ada", "recent-d-bob"}));
        // The release goes to the widget that took the press, so that row must have outlived the
        // second setArgs.
        QTest::mouseRelease(row, Qt::LeftButton);
        // Checked without a wait: the tap has to open its conversation during the release itself,
        // while the new order may follow later and is polled for.
        QCOMPARE(opened, QStringList{"d-bob"});
        QVERIFY(QTest::qWaitFor([&] { return rowKeys(*list).first() == QLatin1String("recent-d-bob"); }));
    }

    void filterToggleAndEscape()
    {
        FixedHost host(RuvoChrome::phoneTheme(fallbackTheme()));
        auto *layout = new QVBoxLayout(&host);
        auto *list = new ChatsList(&host);
        layout->addWidget(list);
        host.resize(390, 760);
        host.show();
        // Active, not merely exposed: hasFocus is true only in the active window.
        QVERIFY(QTest::qWaitForWindowActive(&host));
        list->setArgs(argsFor(conversations()));
        auto *toggle = list->findChild<QToolButton *>(QStringLiteral("chats-filter-toggle"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QVERIFY(list->filterField()->isVisible());
        QVERIFY(list->filterField()->hasFocus());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Close the filter"));
        QTest::keyClicks(list->filterField(), QStringLiteral("ada"));
        // The six numbered rooms have "ada" as last author, so a single result also shows that
        // authors aren't searched. The key starts with "chat-": the "recent-" row of the same
        // conversation is gone while filtering.
        QCOMPARE(rowKeys(*list), QStringList{"chat-d-ada"});
        QTest::keyClick(list->filterField(), Qt::Key_Escape);
        QCOMPARE(list->filterField()->text(), QString());
        QVERIFY(list->filterField()->isVisible()); // Escape never closes it
        // The first Escape emptied the text; this one meets an empty field, which must stay open
        // as well.
        QTest::keyClick(list->filterField(), Qt::Key_Escape);
        QVERIFY(list->filterField()->isVisible());
    }

    // "Clear filter" of the no-match note goes with the note: the field takes the keys, not the
    // page's fallback.
    void clearFilterGivesTheFieldTheKeys()
    {
        FixedHost host(RuvoChrome::phoneTheme(fallbackTheme()));
        auto *layout = new QVBoxLayout(&host);
        auto *nav = new Navigator(&host);
        layout->addWidget(nav);
        ChatsList *list = nullptr;
        QLineEdit *fallback = nullptr;
        // The builder has to run inside push, because list and fallback are used right after it
        // returns.
        Route *route = nav->push([&](QWidget *parent) {
            auto *page = new QWidget(parent);
            auto *column = new QVBoxLayout(page);
            list = new ChatsList(page);
            column->addWidget(list, 1);
            fallback = new QLineEdit(page);
            column->addWidget(fallback);
            return page;
        });
        route->addFocusFallback(fallback);
        host.resize(390, 760);
        host.show();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        list->setArgs(argsFor(conversations()));
        QTest::mouseClick(list->findChild<QToolButton *>(QStringLiteral("chats-filter-toggle")), Qt::LeftButton);
        QTest::keyClicks(list->filterField(), QStringLiteral("zzz"));
        QPushButton *clear = nullptr;
        QTRY_VERIFY((clear = list->findChild<QPushButton *>(QStringLiteral("chats-note-action")))
                    && clear->isVisible());
        QCOMPARE(clear->text(), QStringLiteral("Clear filter"));
        // The button must hold the focus when it disappears, since losing it there is what could
        // send the keys to the fallback.
        clear->setFocus(Qt::TabFocusReason);
        QTest::keyClick(clear, Qt::Key_Space);
        QCOMPARE(list->filterField()->text(), QString());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(list->filterField()));
    }

    void countBadgeAndLabels()
    {
        FixedHost host(RuvoChrome::phoneTheme(fallbackTheme()));
        auto *layout = new QVBoxLayout(&host);
        auto *list = new ChatsList(&host);
        layout->addWidget(list);
        host.resize(390, 900);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        list->setArgs(argsFor(conversations()));
        QWidget *ada = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (ada = list->rowFor("chat-d-ada")) != nullptr; }));
        auto *badge = ada->findChild<CountBadge *>();
        QVERIFY(badge && badge->isVisible());
        // 120 unread is over the badge's limit of 99, but the accessible name keeps the full
        // number.
        QCOMPARE(badge->text(), QStringLiteral("99+"));
        QCOMPARE(ada->accessibleName(), QStringLiteral("Ada L., 120 unread"));
        QCOMPARE(ada->accessibleDescription(), QStringLiteral("hello"));
        QWidget *room2 = list->rowFor("chat-c2");
        QVERIFY(room2);
        QVERIFY(!room2->findChild<CountBadge *>()->isVisible()); // a channel shows a dot instead
        QCOMPARE(room2->accessibleName(), QStringLiteral("Channel room 2, 4 unread"));
    }

    void paintsAtPhoneWidth_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void paintsAtPhoneWidth()
    {
        QFETCH(bool, dark);
        const RuvoTokens &tokens = dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight();
        FixedHost host(RuvoChrome::phoneTheme(ruvoTheme(tokens)));
        auto *layout = new QVBoxLayout(&host);
        // Without margins the list reaches the host's edges, so the corner pixel sampled below
        // belongs to the list and not to the host.
        layout->setContentsMargins(0, 0, 0, 0);
        auto *list = new ChatsList(&host);
        layout->addWidget(list);
        host.resize(390, 844);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        list->setArgs(argsFor(conversations()));
        QVERIFY(waitForStillness());
        const QImage shot = host.grab().toImage();
        // Three pixels in from the lower left corner, (3, 841) at a device pixel ratio of 1, where
        // the theme's canvas colour must show.
        QCOMPARE(shot.pixelColor(3, shot.height() - 3).rgb(), tokens.canvas.rgb());
        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        // Each theme has its own file name, so the second run doesn't overwrite the first, and a
        // failed save fails the test.
        QVERIFY(shot.save(dir + (dark ? QStringLiteral("/chats-dark.png") : QStringLiteral("/chats-light.png"))));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestChatsList)
#include "tst_chats_list.moc"
