// The clear-desk sidebar on screen: the hold under the pointer and the focus, the filter by
// keyboard, the workspace menu, the search row and footer, rows and their labels, and the
// sidebar painted in the three token sets.
#include "kit/theme_host.h"
#include "lists/list_fixtures.h"

#include "account/quiet_hours.h"
#include "kit/theme/ui/chrome.h"
#include "kit/ui/navigator.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/scope.h"
#include "kit/ui/virtual_column.h"
#include "lists/ui/spine.h"
#include "lists/ui/workspace_sidebar.h"
#include "platform/platform_settings.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// A window with a navigator (for menus) holding one sidebar.
class SidebarWindow : public FixedHost {
public:
    // Builds the whole page at once: the navigator's page builder fills in sidebar, which tests
    // use straight after construction. The default height leaves room for the fixed rows; a test
    // may pass a shorter one.
    explicit SidebarWindow(RuvoThemePtr theme = fallbackTheme(), QSize size = {720, 760})
        : FixedHost(std::move(theme)), nav(new Navigator(this))
    {
        settings.setReducedMotion(true);
        // The settings are provided on the window before the page is pushed, so the sidebar finds
        // reduced motion already on when it is built.
        provideScope<platform::PlatformSettings>(this, &settings);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(nav);
        nav->push([this](QWidget *parent) {
            auto *page = new QWidget(parent);
            auto *row = new QHBoxLayout(page);
            row->setContentsMargins(0, 0, 0, 0);
            sidebar = new WorkspaceSidebar(page);
            row->addWidget(sidebar);
            // The stretch takes the remaining width, so the sidebar keeps its own width instead of
            // filling the window.
            row->addStretch(1);
            return page;
        });
        resize(size);
    }
    platform::PlatformSettings settings;
    Navigator *nav;
    // Set by the page builder in the constructor and owned by its page through Qt's parent link.
    WorkspaceSidebar *sidebar = nullptr;
};

// Gives the conversation ids in list order, leaving out headers and other entries. Rows that are
// filtered out or in a collapsed section are absent, so tests use it to see both order and
// visibility.
QStringList rowIds(const WorkspaceSidebar &s)
{
    QStringList ids;
    for (const SidebarEntry &e : s.entries().entries) {
        if (e.kind == SidebarEntryKind::row)
            ids.append(e.row.channel.id());
    }
    return ids;
}

// Eight conversations, four direct and four channels. The direct messages have falling activity
// (500, 400, 300, 250), so they begin in the listed order. Two of them are unread, and Room 10
// stands before Room 2 so that sorting shows.
QList<Channel> workspace()
{
    return {makeDirect({"d-ada", "ada", "Ada Lovelace", 500, 2}),
            makeDirect({"d-bob", "bob.ross", "Bob", 400}),
            makeDirect({"d-cy", "cy", "Cy", 300, 150}),
            makeDirect({"g-val", "val", "Val", 250, 0, "guest"}),
            makeChannel({"c-design", "design", 200, 3}),
            makeChannel({"c-ops", "ops", 100, 0, true}),
            makeChannel({"c-room10", "Room 10"}),
            makeChannel({"c-room2", "Room 2"})};
}

// Leaves the callbacks unset, which matters: the sidebar hides or disables what has no callback,
// so each test adds just those it needs.
WorkspaceSidebarArgs argsFor(QList<Channel> channels)
{
    WorkspaceSidebarArgs a;
    a.channels = std::move(channels);
    a.width = 240;
    a.clock = &Clock::system();
    return a;
}

// sendEvent delivers before it returns and does not take ownership, so the event can live on the
// stack and the caller can check the effect on the next line.
void send(QWidget *to, QEvent::Type type)
{
    QEvent e(type);
    QApplication::sendEvent(to, &e);
}

// Returns null when no menu exists. The last match is taken so that a menu opened a second time is
// preferred to an earlier one still among the children.
PopupMenu *openMenu(QWidget *window)
{
    const QList<PopupMenu *> menus = window->findChildren<PopupMenu *>();
    return menus.isEmpty() ? nullptr : menus.last();
}

} // namespace

class TestWorkspaceSidebar : public QObject {
    Q_OBJECT
private slots:
    void holdKeepsTheOrderUntilPointerAndFocusLeave()
    {
        SidebarWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QStringList reported;
        WorkspaceSidebarArgs a = argsFor(workspace());
        // Stands in for the shell, which is told the visible order through this callback; the test
        // compares it with the rows themselves.
        a.onVisibleOrder = [&](const QStringList &ids) { reported = ids; };
        w.sidebar->setArgs(a);
        QCOMPARE(reported.mid(0, 3), (QStringList{"d-ada", "d-bob", "d-cy"}));

        // A synthetic Enter puts the pointer over the list without moving the real cursor, and
        // that freezes the order.
        send(w.sidebar->list(), QEvent::Enter);
        a.channels[2] = makeDirect({"d-cy", "cy", "Cy", 900, 150}); // a new message lower down
        w.sidebar->setArgs(a);
        // Cy's activity is now 900, above Ada's 500, yet the row stays third while the pointer is
        // inside.
        QCOMPARE(rowIds(*w.sidebar).mid(0, 3), (QStringList{"d-ada", "d-bob", "d-cy"}));

        // The keyboard focus on a row holds it too.
        QVERIFY(QTest::qWaitFor([&] { return w.sidebar->rowFor("d-bob") != nullptr; }));
        // A row can take focus only once its widget exists, so the wait above comes first. Focus
        // must arrive before the pointer leaves, or the hold would end in between.
        w.sidebar->rowFor("d-bob")->setFocus(Qt::TabFocusReason);
        QVERIFY(w.sidebar->listState().focusInside());
        send(w.sidebar->list(), QEvent::Leave);
        QCOMPARE(rowIds(*w.sidebar).mid(0, 3), (QStringList{"d-ada", "d-bob", "d-cy"}));

        // Both gone: the list re-sorts at once, and the shell hears the new order.
        w.sidebar->findChild<QWidget *>(QStringLiteral("sidebar-search"))->setFocus(Qt::OtherFocusReason);
        // Moving focus to the search row ends the last hold, and the pending activity takes
        // effect: 900, 500, 400. No wait is used, because the change must be immediate.
        QCOMPARE(rowIds(*w.sidebar).mid(0, 3), (QStringList{"d-cy", "d-ada", "d-bob"}));
        QCOMPARE(reported.mid(0, 3), (QStringList{"d-cy", "d-ada", "d-bob"}));
    }

    void filterByKeyboard()
    {
        SidebarWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.sidebar->setArgs(argsFor(workspace()));

        w.sidebar->toggleFilter();
        // The field receives its focus in a callback that runs after the frame; running those
        // callbacks now lets the test type without waiting.
        flushFrameCallbacks();
        QLineEdit *field = w.sidebar->filterField();
        QVERIFY(field);
        QVERIFY(field->hasFocus());
        // Spaces around the text and its case must not matter: this matches as "room" and leaves
        // the two rooms, in natural order.
        QTest::keyClicks(field, QStringLiteral("  ROOM "));
        QCOMPARE(rowIds(*w.sidebar), (QStringList{"c-room2", "c-room10"}));

        QTest::keyClick(field, Qt::Key_Escape); // text emptied, field open
        QCOMPARE(field->text(), QString());
        QVERIFY(w.sidebar->listState().filterOpen);
        // All eight conversations of the fixture are back, so the emptied text no longer filters
        // although the field is open.
        QCOMPARE(rowIds(*w.sidebar).size(), 8);

        QTest::keyClick(field, Qt::Key_Escape); // closed; the toggle takes the focus
        QVERIFY(!w.sidebar->listState().filterOpen);
        // The field that had the focus is gone, so focus needs a definite new place; otherwise
        // keyboard users would lose their position.
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus);
        QCOMPARE(focus->objectName(), QStringLiteral("sidebar-filter-toggle"));
        QCOMPARE(focus->toolTip(), QStringLiteral("Filter conversations"));
    }

    // "Clear filter" of the no-match note goes with the note: the open field takes the keys,
    // not the page's fallback (the conversation's composer in the shell).
    void clearFilterGivesTheFieldTheKeys()
    {
        SidebarWindow w;
        QWidget *page = w.sidebar->parentWidget();
        auto *composer = new QLineEdit(page);
        page->layout()->addWidget(composer);
        // Makes the composer the page's choice when a focused widget disappears. Without this
        // rival the test could not tell whether the field was chosen deliberately.
        Route::of(page)->addFocusFallback(composer);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.sidebar->setArgs(argsFor(workspace()));
        w.sidebar->toggleFilter();
        flushFrameCallbacks();
        QTest::keyClicks(w.sidebar->filterField(), QStringLiteral("zzz"));
        QVERIFY(rowIds(*w.sidebar).isEmpty());
        QAbstractButton *clear = nullptr;
        // The lookup is repeated on each try, since the note and its button appear only after the
        // filter has left no rows.
        QTRY_VERIFY((clear = w.sidebar->findChild<QAbstractButton *>(QStringLiteral("sidebar-note-action")))
                    && clear->isVisible());
        QCOMPARE(clear->text(), QStringLiteral("Clear filter"));
        // The button must hold the focus when it is pressed, because the case under test is the
        // focused widget vanishing with its note.
        clear->setFocus(Qt::TabFocusReason);
        QTest::keyClick(clear, Qt::Key_Space);
        QCOMPARE(rowIds(*w.sidebar).size(), 8);
        QVERIFY(w.sidebar->listState().filterOpen);
        // The focus may settle after the click returns, so this check retries. The cast gives both
        // sides the same pointer type, which the comparison needs.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.sidebar->filterField()));
        QCOMPARE(w.sidebar->filterField()->text(), QString());
    }

    // The menu is shaped by which callbacks are set, not by a role value: invite and settings are
    // left out until their callbacks exist, while help is there from the start.
    void workspaceMenuFollowsTheRole()
    {
        SidebarWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        int created = 0;
        WorkspaceSidebarArgs a = argsFor(workspace());
        a.onCreateChannel = [&] { ++created; };
        w.sidebar->setArgs(a);
        auto *header = w.sidebar->findChild<QAbstractButton *>(QStringLiteral("sidebar-workspace"));
        QTest::mouseClick(header, Qt::LeftButton);
        PopupMenu *menu = openMenu(&w);
        QVERIFY(menu);
        QVERIFY(!menu->findChild<QWidget *>(QStringLiteral("item-invite")));
        QVERIFY(!menu->findChild<QWidget *>(QStringLiteral("item-settings")));
        QVERIFY(menu->findChild<QWidget *>(QStringLiteral("item-help")));
        QTest::mouseClick(menu->findChild<QWidget *>(QStringLiteral("item-channel")), Qt::LeftButton);
        // The menu may run the action after the click has returned, so the count is awaited.
        // Exactly one call is expected.
        QVERIFY(QTest::qWaitFor([&] { return created == 1; }));

        // Empty functions are enough, as only their presence decides whether the items show.
        a.onInvitePeople = [] {};
        a.onWorkspaceSettings = [] {};
        w.sidebar->setArgs(a);
        QTest::mouseClick(header, Qt::LeftButton);
        // The menu is looked up again, since the pointer from the first opening belongs to a menu
        // that has been closed.
        menu = openMenu(&w);
        QVERIFY(menu);
        QVERIFY(menu->findChild<QWidget *>(QStringLiteral("item-invite")));
        QVERIFY(menu->findChild<QWidget *>(QStringLiteral("item-settings")));
    }

    void searchRowAndFooter()
    {
        SidebarWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        WorkspaceSidebarArgs a = argsFor(workspace());
        // Only forward gets a callback, so the two buttons must differ: back is disabled and
        // forward enabled.
        a.onForward = [] {};
        w.sidebar->setArgs(a);
        auto *back = w.sidebar->findChild<QWidget *>(QStringLiteral("sidebar-back"));
        QVERIFY(!back->isEnabled());
        QCOMPARE(back->toolTip(), QStringLiteral("Back · Ctrl ["));
        QVERIFY(w.sidebar->findChild<QWidget *>(QStringLiteral("sidebar-forward"))->isEnabled());
        auto *search = w.sidebar->findChild<QWidget *>(QStringLiteral("sidebar-search"));
        QCOMPARE(search->accessibleName(), QStringLiteral("Search workspace"));

        auto *chip = w.sidebar->findChild<QWidget *>(QStringLiteral("sidebar-alerts-chip"));
        QVERIFY(chip->isHidden()); // quiet hours not loaded
        // An empty object still counts as loaded preferences. That is enough to show the chip, and
        // with nothing set it reads as alerts on.
        a.quietHours = QuietHoursPreferences::fromJson({});
        w.sidebar->setArgs(a);
        QVERIFY(!chip->isHidden());
        QCOMPARE(chip->accessibleName(), QStringLiteral("Alerts on"));
        QCOMPARE(chip->toolTip(), QStringLiteral("Pause alerts"));
        QCOMPARE(w.sidebar->findChild<QWidget *>(QStringLiteral("sidebar-edit-profile"))->accessibleName(),
                 QStringLiteral("Your account, your profile and settings"));
    }

    void rowsOpenTheirConversation()
    {
        SidebarWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QStringList opened;
        WorkspaceSidebarArgs a = argsFor(workspace());
        // Marks Ada alone as online, so her label says "connected" while Cy's, without that, says
        // "direct message".
        a.onlineUserIds = {QStringLiteral("u-ada")};
        a.selectedConversationId = QStringLiteral("c-design");
        a.onOpenConversation = [&](const Channel &c) { opened << c.id(); };
        w.sidebar->setArgs(a);
        QVERIFY(QTest::qWaitFor([&] { return w.sidebar->rowFor("d-cy") != nullptr; }));

        QCOMPARE(w.sidebar->rowFor("d-ada")->semanticLabel(), QStringLiteral("Ada Lovelace, connected, 2 unread"));
        // The spoken label gives the full count of 150, not a shortened one.
        QCOMPARE(w.sidebar->rowFor("d-cy")->semanticLabel(), QStringLiteral("Cy, direct message, 150 unread"));
        QCOMPARE(w.sidebar->rowFor("g-val")->semanticLabel(), QStringLiteral("Val, guest"));
        QVERIFY(w.sidebar->rowFor("c-design")->isSelected());
        auto *header = w.sidebar->findChild<SpineRow *>(QStringLiteral("sidebar-section-direct"));
        // The header counts conversations, not messages: Ada's 2 and Cy's 150 unread make 2, not
        // 152.
        QCOMPARE(header->semanticLabel(), QStringLiteral("Direct messages, 2 with unread messages"));

        QTest::mouseClick(w.sidebar->rowFor("c-ops"), Qt::LeftButton);
        w.sidebar->rowFor("d-bob")->setFocus(Qt::TabFocusReason);
        // Return on a focused row must open it just as a click does. The list below therefore
        // holds one id from each way, in that order.
        QTest::keyClick(w.sidebar->rowFor("d-bob"), Qt::Key_Return);
        QCOMPARE(opened, (QStringList{"c-ops", "d-bob"}));

        // A collapsed section keeps its header and hides its rows.
        QTest::mouseClick(header, Qt::LeftButton);
        QVERIFY(!rowIds(*w.sidebar).contains("d-ada"));
        // The state is optional: false means collapsed, which differs from a row that has no
        // expanded state to report.
        QCOMPARE(header->expanded(), std::optional<bool>(false));
    }

    // With 500 pixels of height the fixed rows join the scrolling list as its first entry; at 700
    // they are pinned outside it and the list begins with the chats header. The resize shows that
    // the choice is made anew, not only at the start.
    void shortWindowScrollsTheFixedRows()
    {
        SidebarWindow w(fallbackTheme(), {720, 500});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.sidebar->setArgs(argsFor(workspace()));
        QVERIFY(!w.sidebar->fixedRowsPinned());
        QCOMPARE(w.sidebar->entries().entries.first().kind, SidebarEntryKind::fixedRows);
        w.resize(720, 700);
        QVERIFY(QTest::qWaitFor([&] { return w.sidebar->fixedRowsPinned(); }));
        QCOMPARE(w.sidebar->entries().entries.first().kind, SidebarEntryKind::chatsHeader);
    }

    void paintsOnTheDeskInEveryTokenSet_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("set");
        QTest::newRow("light") << QStringLiteral("light") << 0;
        QTest::newRow("dark") << QStringLiteral("dark") << 1;
        QTest::newRow("classic") << QStringLiteral("classic") << 2;
    }
    void paintsOnTheDeskInEveryTokenSet()
    {
        QFETCH(QString, name);
        QFETCH(int, set);
        // The number from the data table picks the set, and the same set serves both the window's
        // theme and the expected colours.
        const RuvoTokens &tokens = set == 0   ? RuvoTokens::clearDeskLight()
                                   : set == 1 ? RuvoTokens::clearDeskDark()
                                              : RuvoTokens::classic();
        SidebarWindow w(ruvoTheme(tokens), {720, 760});
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        WorkspaceSidebarArgs a = argsFor(workspace());
        a.selectedConversationId = QStringLiteral("c-design");
        a.onlineUserIds = {QStringLiteral("u-ada")};
        a.quietHours = QuietHoursPreferences::fromJson({});
        a.onForward = [] {};
        a.inboxSignal = InboxSignal::of(SlotState::lit, 2, 5);
        w.sidebar->setArgs(a);
        // The picture is taken only once painting has settled, so the pixels read below are final.
        QVERIFY(waitForStillness());
        const QImage shot = w.sidebar->grab().toImage();
        // The sidebar paints with the desk variant of the tokens, so expectations come from that
        // variant and not from the set as passed in.
        const RuvoTokens desk = tokens.onDesk();
        QCOMPARE(shot.pixelColor(2, shot.height() / 2).rgb(), desk.surface.rgb());
        SpineRow *selected = w.sidebar->rowFor("c-design");
        QVERIFY(selected);
        // A point 14 pixels from the row's right end at mid height lies in the selection fill. It
        // is mapped to the sidebar because the picture covers the sidebar, not the row.
        const QPoint inFill = selected->mapTo(w.sidebar, QPoint(selected->width() - 14, selected->height() / 2));
        QCOMPARE(shot.pixelColor(inFill).rgb(), desk.fillStrong.rgb());
        const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
        QDir().mkpath(dir);
        // Each data row writes its own file, such as sidebar-dark.png, so the sets do not
        // overwrite one another.
        QVERIFY(shot.save(dir + QStringLiteral("/sidebar-%1.png").arg(name)));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkspaceSidebar)
#include "tst_workspace_sidebar.moc"
