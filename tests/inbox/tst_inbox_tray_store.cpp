// The tray following a live needs-you store on the test workspace: the header note, the row the
// open conversation shows reported as viewed, Done and the next item, the clear desk and the
// phone's knock when the store clears.

#include "base/time_format.h"
#include "inbox/needs_you_target.h"
#include "inbox/ui/inbox_tray.h"
#include "inbox_model_support.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/virtual_column.h"
#include "needs_you_support.h"
#include "kit/overlay_window.h"
#include "kit/ui/navigator.h"
#include "kit/ui/popup_menu.h"
#include "inbox/ui/later_sheet.h"
#include "inbox/ui/my_work_page.h"
#include "workspace/domains/work.h"

#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMouseEvent>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using namespace std::chrono_literals;

namespace {

struct CountingHaptics : Haptics {
    int impacts = 0;
    int clicks = 0;
    void mediumImpact() override { ++impacts; }
    void selectionClick() override { ++clicks; }
};

void settled()
{
    deliverChanges();
    flushFrameCallbacks();
}

// A harness on the test workspace, alice's snapshot and a tray over her store.
struct TrayOnStore {
    NeedsYouHarness h;
    WorkspaceSnapshot snapshot{h.user(h.alice), nullptr};
    CountingHaptics haptics;
    QList<InboxTarget> opened;
    std::unique_ptr<InboxTray> tray;

    explicit TrayOnStore(int mentions = 0)
    {
        for (int i = 0; i < mentions; ++i)
            h.mention(QStringLiteral("@alice number %1").arg(i + 1));
        snapshot.update({.connected = true, .lastRefreshedAt = ts(QStringLiteral("09:30"))});
    }
    InboxTray::Inputs inputs(InboxDensity density = InboxDensity::desktop)
    {
        InboxTray::Inputs in;
        in.snapshot = &snapshot;
        in.density = density;
        in.onTarget = [this](const InboxTarget &t) { opened.append(t); };
        in.store = h.stores.needsYouStoreFor(h.api.get());
        in.haptics = &haptics;
        return in;
    }
    bool start(InboxTray::Inputs in, QWidget *parent = nullptr)
    {
        tray = std::make_unique<InboxTray>(std::move(in), h.time, h.time, parent);
        return waitUntil([&] {
            settled();
            h.time.advance(0ms); // a long inbox answer is read a slice per turn of the store's timers
            return tray->storeLive() && tray->followed()->work().has_value();
        });
    }
    NeedsYouStore &store() { return *tray->followed(); }
    const QList<NeedsYouGroup> &open() { return store().view().open; }
};

// As in the shell: the tray's page beside a conversation whose composer is the page's focus
// fallback.
struct TrayBesideComposer {
    RuvoThemeHost host;
    QWidget *page = nullptr;
    QLineEdit *composer = nullptr;

    TrayBesideComposer()
    {
        host.resize(900, 700);
        auto *nav = new Navigator(&host);
        nav->resize(host.size());
        Route *route = nav->push([this](QWidget *parent) {
            page = new QWidget(parent);
            new QHBoxLayout(page);
            composer = new QLineEdit(page);
            page->layout()->addWidget(composer);
            return page;
        });
        route->addFocusFallback(composer);
    }
    // The tray goes before the composer, and the window is shown.
    bool show(QWidget *tray)
    {
        static_cast<QHBoxLayout *>(page->layout())->insertWidget(0, tray, 1);
        host.show();
        return QTest::qWaitForWindowActive(&host);
    }
};

// A pointer drag across a row, as a finger or a mouse makes it.
void drag(QWidget *w, qreal dx)
{
    const QPointF from(w->width() / 2.0, w->height() / 2.0);
    const auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 4; ++i)
        send(QEvent::MouseMove, from + QPointF(dx * i / 4, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPointF(dx, 0), Qt::NoButton);
}

void savePng(QWidget *w, const QString &name)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/inbox-screens");
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestInboxTrayStore : public QObject {
    Q_OBJECT
private slots:
    void init() { pinZone("UTC"); }

    void noteFollowsTheStore()
    {
        TrayOnStore w(1);
        QVERIFY(w.start(w.inputs()));
        InboxTray &tray = *w.tray;
        settled();
        QCOMPARE(tray.header()->note(), QStringLiteral("1 new · 1 waiting"));
        QVERIFY(!tray.findChild<InboxEmptyState *>()->isVisibleTo(&tray)); // a live store shows its sections

        w.h.time.advance(Millis(60'000)); // a later refresh fails: the note keeps the last good time
        w.h.server.script(QStringLiteral("GET"), QStringLiteral("/api/inbox"),
                          testing::Reply::error(500, QStringLiteral("Down.")));
        runSync(w.store().refresh());
        settled();
        const QString t = clockTime(w.store().snapshot()->receivedAt);
        QVERIFY(clockTime(w.h.time.now()) != t);
        QCOMPARE(tray.header()->note(), QStringLiteral("Inbox updated ") + t);

        w.snapshot.update({.connected = false});
        settled();
        QCOMPARE(tray.header()->note(), QStringLiteral("No connection · Inbox updated ") + t);
    }

    void theSelectedRowIsViewed()
    {
        TrayOnStore w(2);
        InboxTray::Inputs in = w.inputs();
        QVERIFY(w.start(in));
        const NeedsYouGroup first = w.open()[0], second = w.open()[1];

        // The shell names the row its conversation shows: the store counts it as viewed.
        in.selection = first.channelId;
        in.selectedRowKey = first.rowKey();
        w.tray->setInputs(in);
        w.h.time.advance(1000ms);
        QVERIFY(waitUntil([&] { return w.h.count("POST", "/api/inbox/*/seen") == 1; }));
        QCOMPARE(w.h.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/seen"))->path,
                 QStringLiteral("/api/inbox/%1/seen").arg(first.id));

        // Nothing open any more: the other row stays unseen however long the tray lives.
        in.selection.reset();
        in.selectedRowKey.reset();
        w.tray->setInputs(in);
        w.h.time.advance(2000ms);
        NeedsYouHarness::settle();
        QCOMPARE(w.h.count("POST", "/api/inbox/*/seen"), 1);

        // Opened from the tray, the item is viewed while its conversation is the selection.
        w.tray->open(needsYouTarget(second));
        in.selection = second.channelId;
        w.tray->setInputs(in);
        QCOMPARE(w.tray->picked(), second.rowKey());
        w.h.time.advance(1000ms);
        QVERIFY(waitUntil([&] { return w.h.count("POST", "/api/inbox/*/seen") == 2; }));
        QCOMPARE(w.h.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/seen"))->path,
                 QStringLiteral("/api/inbox/%1/seen").arg(second.id));
    }

    void doneAndNext_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("picked"); // -1: none
        QTest::addColumn<bool>("pickedFromTray");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("next"); // -1: nothing opens
        QTest::newRow("picked in the middle: the one below") << 3 << 1 << false << 1 << 2;
        QTest::newRow("picked last: the one above") << 3 << 2 << false << 2 << 1;
        QTest::newRow("picked from the tray") << 3 << 0 << true << 0 << 1;
        QTest::newRow("the only one: nothing") << 1 << 0 << false << 0 << -1;
        QTest::newRow("another item: nothing") << 3 << 0 << false << 2 << -1;
        QTest::newRow("nothing picked: nothing") << 2 << -1 << false << 0 << -1;
    }
    void doneAndNext()
    {
        QFETCH(int, rows);
        QFETCH(int, picked);
        QFETCH(bool, pickedFromTray);
        QFETCH(int, done);
        QFETCH(int, next);
        TrayOnStore w(rows);
        InboxTray::Inputs in = w.inputs();
        QVERIFY(w.start(in));
        const QList<NeedsYouGroup> groups = w.open();
        QCOMPARE(groups.size(), rows);
        if (picked >= 0) {
            in.selection = groups[picked].channelId;
            if (pickedFromTray)
                w.tray->open(needsYouTarget(groups[picked]));
            else
                in.selectedRowKey = groups[picked].rowKey();
            w.tray->setInputs(in);
        }
        const qsizetype before = w.opened.size();

        w.tray->doneAndNext(groups[done]);
        QVERIFY(waitUntil([&] { return w.h.count("POST", "/api/inbox/*/done") == 1; }));
        QCOMPARE(w.h.server.lastRequest(QStringLiteral("POST"), QStringLiteral("/api/inbox/*/done"))->path,
                 QStringLiteral("/api/inbox/%1/done").arg(groups[done].id));
        if (next < 0) {
            QCOMPARE(w.opened.size(), before);
        } else {
            QCOMPARE(w.opened.size(), before + 1);
            QCOMPARE(w.opened.last(), needsYouTarget(groups[next]));
        }
    }

    // Done from the keyboard on a row that is not open: the focus goes to the row that takes its
    // place (the one above once the last is done), not out of the tray.
    void theFocusStaysInTheTrayWhenItsRowIsDone()
    {
        TrayBesideComposer p;
        TrayOnStore w(3);
        QVERIFY(w.start(w.inputs(), p.page));
        QVERIFY(p.show(w.tray.get()));
        const QList<NeedsYouGroup> groups = w.open();
        const auto rowOf = [&](const NeedsYouGroup &g) {
            return w.tray->findChild<QWidget *>(QStringLiteral("ny:") + g.rowKey());
        };
        const auto doneByKeyboard = [&](const NeedsYouGroup &g) {
            QWidget *row = rowOf(g);
            QVERIFY(row);
            row->setFocus(Qt::TabFocusReason);
            auto *done = row->findChild<QWidget *>(QStringLiteral("needs-you-done"));
            QTRY_VERIFY(done->isVisible());
            done->setFocus(Qt::TabFocusReason);
            QTest::keyClick(done, Qt::Key_Space);
            QVERIFY(waitUntil([&] {
                settled();
                return !rowOf(g) || !rowOf(g)->isVisible();
            }));
        };
        doneByKeyboard(groups[1]);
        QTRY_COMPARE(QApplication::focusWidget(), rowOf(groups[2]));
        doneByKeyboard(groups[2]);
        QTRY_COMPARE(QApplication::focusWidget(), rowOf(groups[0]));
        QVERIFY(w.opened.isEmpty());

        // Undo from the keyboard: the toast goes with the keys on it; they go to the row that comes
        // back, not out of the tray. The toast is the last Done's once the workspace has answered it.
        QVERIFY(waitUntil([&] {
            settled();
            const auto &toast = w.store().toast();
            return toast && toast->undo && toast->undo->rowKey == groups[2].rowKey();
        }));
        auto *undo = w.tray->findChild<QWidget *>(QStringLiteral("needs-you-toast-undo"));
        QTRY_VERIFY(undo && undo->isVisible());
        undo->setFocus(Qt::TabFocusReason);
        QTest::keyClick(undo, Qt::Key_Space);
        QVERIFY(waitUntil([&] {
            settled();
            return rowOf(groups[2]) && rowOf(groups[2])->isVisible();
        }));
        QTRY_COMPARE(QApplication::focusWidget(), rowOf(groups[2]));
    }

    // The toast's Undo is one Tab from where the keys are after Done, and gives them back there:
    // Shift+Tab and Esc return to that row, Tab goes on as the row's own Tab would, and a toast
    // that times out with the keys on its Undo leaves them on the row, not out of the tray.
    void theToastsUndoIsOneTabFromTheRow()
    {
        TrayBesideComposer p;
        TrayOnStore w(3);
        QVERIFY(w.start(w.inputs(), p.page));
        QVERIFY(p.show(w.tray.get()));
        const QList<NeedsYouGroup> groups = w.open();
        const auto rowOf = [&](const NeedsYouGroup &g) {
            return w.tray->findChild<QWidget *>(QStringLiteral("ny:") + g.rowKey());
        };
        auto *undo = w.tray->toastView()->undoAction();
        const auto tab = [](Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), key, mods);
            settled();
        };
        const auto doneByKeyboard = [&](const NeedsYouGroup &g) {
            QWidget *row = rowOf(g);
            QVERIFY(row);
            row->setFocus(Qt::TabFocusReason);
            auto *done = row->findChild<QWidget *>(QStringLiteral("needs-you-done"));
            QTRY_VERIFY(done->isVisible());
            done->setFocus(Qt::TabFocusReason);
            const std::optional<NeedsYouToast> before = w.tray->followed()->toast();
            QTest::keyClick(done, Qt::Key_Space);
            QVERIFY(waitUntil([&] {
                settled();
                return undo->isVisible() && w.tray->followed()->toast() != before;
            }));
        };

        doneByKeyboard(groups[0]);
        QWidget *place = rowOf(groups[1]);
        QTRY_COMPARE(QApplication::focusWidget(), place);
        // The list can bring its last rows above the toast.
        QCOMPARE(w.tray->list()->coveredAtEnd(),
                 w.tray->list()->mapTo(w.tray.get(), QPoint(0, w.tray->list()->height())).y()
                     - w.tray->toastView()->y());
        tab(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), undo);
        tab(Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), place);
        // Offered once: the row's own Tab stops follow now.
        tab(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), place->findChild<QWidget *>(QStringLiteral("needs-you-reply")));

        // A second Done: Esc on the Undo goes back to the row and leaves the toast.
        doneByKeyboard(groups[1]);
        place = rowOf(groups[2]);
        QTRY_COMPARE(QApplication::focusWidget(), place);
        tab(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), undo);
        tab(Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), place);
        QVERIFY(undo->isVisible());
        // Back on the Undo, Tab goes on to what follows the row.
        w.tray->toastView()->undoAction()->setFocus(Qt::TabFocusReason);
        tab(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), place->findChild<QWidget *>(QStringLiteral("needs-you-reply")));

        // The toast times out while the keys are on its Undo: they stay in the list.
        place->setFocus(Qt::TabFocusReason);
        undo->setFocus(Qt::TabFocusReason);
        w.h.time.advance(Millis(5001));
        QVERIFY(waitUntil([&] {
            settled();
            return !undo->isVisible();
        }));
        QCOMPARE(QApplication::focusWidget(), place);
    }

    // Folded from the keyboard, the keys go to the strip's Unfold button, and back to Fold when
    // unfolded: not out of the tray to the page's fallback (the composer).
    void foldingKeepsTheKeysOnTheTray()
    {
        TrayBesideComposer p;
        TrayOnStore w(2);
        InboxTray::Inputs in = w.inputs();
        in.onToggleFold = [&] {
            in.folded = !in.folded;
            w.tray->setInputs(in);
        };
        QVERIFY(w.start(in, p.page));
        QVERIFY(p.show(w.tray.get()));
        w.open();
        auto *fold = w.tray->findChild<QWidget *>(QStringLiteral("inbox-fold"));
        QVERIFY(fold && fold->isVisible());
        fold->setFocus(Qt::TabFocusReason);
        QTest::keyClick(fold, Qt::Key_Space);
        settled();
        QVERIFY(w.tray->strip() && w.tray->strip()->isVisible());
        QWidget *unfold = w.tray->strip()->findChild<QWidget *>(QStringLiteral("inbox-unfold"));
        QTRY_COMPARE(QApplication::focusWidget(), unfold);
        QTest::keyClick(unfold, Qt::Key_Space);
        settled();
        QVERIFY(!w.tray->strip()->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), fold);
    }

    // A double-click on Done: the first press marks the row done and the next row moves up under
    // the pointer; the second press must neither open that row nor mark it done.
    void aDoubleClickOnDoneActsOnce()
    {
        RuvoThemeHost host;
        host.resize(700, 600);
        TrayOnStore w(3);
        QVERIFY(w.start(w.inputs(), &host));
        w.tray->resize(host.size());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QList<NeedsYouGroup> groups = w.open();
        QWidget *first = w.tray->findChild<QWidget *>(QStringLiteral("ny:") + groups[0].rowKey());
        QVERIFY(first);
        QEnterEvent enter(QPointF(5, 5), first->mapTo(&host, QPointF(5, 5)), first->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(first, &enter);
        auto *done = first->findChild<QWidget *>(QStringLiteral("needs-you-done"));
        QTRY_VERIFY(done->isVisible());
        const QPoint at = done->mapTo(&host, done->rect().center());

        QTest::mouseClick(done, Qt::LeftButton, {}, done->rect().center());
        QVERIFY(waitUntil([&] {
            settled();
            QWidget *row = w.tray->findChild<QWidget *>(QStringLiteral("ny:") + groups[1].rowKey());
            return row && row->geometry().contains(row->parentWidget()->mapFrom(&host, at));
        }));
        QWidget *under = host.childAt(at);
        QVERIFY(under);
        const QPointF local = under->mapFrom(&host, QPointF(at));
        const auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
            QMouseEvent e(type, local, under->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(under, &e);
        };
        send(QEvent::MouseButtonDblClick, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        settled();
        QVERIFY(waitUntil([&] { return w.h.count("POST", "/api/inbox/*/done") == 1; }));
        QVERIFY(w.opened.isEmpty());
        QCOMPARE(w.open().size(), 2);
    }

    void sinceYouWereHereWaitsBehindTheClearDesk()
    {
        TrayOnStore w;
        const Channel unread =
            channel(QStringLiteral("c9"), QStringLiteral("design"), 2, QStringLiteral("New mock-ups"),
                    QStringLiteral("bob"), ts(QStringLiteral("09:20")));
        w.snapshot.update({.channels = QList<Channel>{unread}});
        QVERIFY(w.start(w.inputs()));
        settled();
        QVERIFY(w.tray->deskClear());
        QVERIFY(!w.tray->rowOrder().contains(QStringLiteral("channel:c9")));

        // An unread direct conversation keeps the desk from being clear, and the section shows.
        const Channel direct = dm(QStringLiteral("d9"), person(QStringLiteral("u-bob"), QStringLiteral("bob")), 1,
                                  QStringLiteral("hi"), QStringLiteral("bob"), ts(QStringLiteral("09:25")));
        w.snapshot.update({.channels = QList<Channel>{unread, direct}});
        settled();
        QVERIFY(!w.tray->deskClear());
        QCOMPARE(w.tray->rowOrder(), (QStringList{"dm:d9", "channel:c9"}));
    }

    void aClearedStoreKnocksOnThePhoneOnly()
    {
        for (const InboxDensity density : {InboxDensity::phone, InboxDensity::desktop}) {
            TrayOnStore w(1);
            QVERIFY(w.start(w.inputs(density)));
            const NeedsYouGroup row = w.open()[0];
            w.h.inbox().inboxAction(w.h.alice, row.id, QStringLiteral("done"), json::Object{});
            const qint64 clears = w.store().clearCount();
            runSync(w.store().refresh());
            QCOMPARE(w.store().clearCount(), clears + 1);
            settled();
            QCOMPARE(w.haptics.impacts, density == InboxDensity::phone ? 1 : 0);
        }
    }

    void aMentionDoneUndoneAndPutOffUntilTomorrow()
    {
        OverlayWindow win;
        TrayOnStore w(1);
        QVERIFY(w.start(w.inputs(), win.nav->top()));
        w.tray->setGeometry(0, 0, 360, 600);
        win.show();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        settled();
        const NeedsYouGroup g = w.open()[0];
        const QString key = QStringLiteral("ny:") + g.rowKey();
        QVERIFY(w.tray->rowOrder().contains(key));
        auto *row = qobject_cast<NeedsYouRowView *>(w.tray->rowFor(key));
        QVERIFY(row);
        QVERIFY(row->accessibleName().startsWith(QStringLiteral("bob, #general, Mention")));

        row->runAccessibleAction(QStringLiteral("Done"));
        QVERIFY(waitUntil([&] {
            settled();
            return !w.tray->rowOrder().contains(key) && w.tray->toastView()->isVisible();
        }));
        QCOMPARE(w.tray->toastView()->toast().text, QStringLiteral("Done"));
        QVERIFY(w.tray->toastView()->undoAction()->isVisible());
        savePng(&win, QStringLiteral("tray-desktop-toast"));

        w.tray->toastView()->undoAction()->click();
        QVERIFY(waitUntil([&] {
            settled();
            return w.tray->rowOrder().contains(key);
        }));

        // Later → Tomorrow: the row moves under Later with its back label.
        row = qobject_cast<NeedsYouRowView *>(w.tray->rowFor(key));
        row->toggleLaterMenu();
        QVERIFY(row->isMenuOpen());
        const QList<LaterChoice> choices = laterChoices(w.h.time.nowLocal());
        qsizetype tomorrow = -1;
        for (qsizetype i = 0; i < choices.size(); ++i)
            if (choices[i].label == QLatin1String("Tomorrow"))
                tomorrow = i;
        row->laterMenu()->choose(QStringLiteral("later:%1").arg(tomorrow));
        QVERIFY(waitUntil([&] {
            settled();
            return w.tray->rowOrder().contains(QStringLiteral("ny-later"));
        }));
        QVERIFY(waitUntil([&] { return w.h.count("POST", "/api/inbox/*/later") == 1; }));
        QVERIFY(!w.tray->rowOrder().contains(key));
        // The Later header reads as a heading that is collapsed, then expanded once pressed.
        QAccessibleInterface *fold = QAccessible::queryAccessibleInterface(w.tray->rowFor(QStringLiteral("ny-later")));
        QCOMPARE(fold->role(), QAccessible::Heading);
        QVERIFY(fold->state().collapsed && !fold->state().expanded);
        fold->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settled();
        fold = QAccessible::queryAccessibleInterface(w.tray->rowFor(QStringLiteral("ny-later")));
        QVERIFY(fold->state().expanded && !fold->state().collapsed);
        auto *later = qobject_cast<NeedsYouRowView *>(w.tray->rowFor(QStringLiteral("later:") + g.rowKey()));
        QVERIFY(later);
        QCOMPARE(later->timeLabel(), QStringLiteral("Back tomorrow 09:00"));
        QVERIFY(later->accessibleName().contains(QStringLiteral("Back tomorrow 09:00")));
        savePng(&win, QStringLiteral("tray-desktop-later"));
    }

    // Hundreds of open mentions: only the rows near the view are widgets; the keys still reach
    // every row, making it and bringing it into view; a row keeps its widget while its item stays.
    void manyMentionsMakeOnlyTheRowsOnScreen()
    {
        OverlayWindow win;
        TrayOnStore w(300);
        QVERIFY(w.start(w.inputs(), win.nav->top()));
        w.tray->setGeometry(0, 0, 360, 600);
        win.show();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        settled();
        const QStringList order = w.tray->rowOrder();
        QCOMPARE(std::count_if(order.cbegin(), order.cend(),
                               [](const QString &k) { return k.startsWith(QLatin1String("ny:")); }),
                 300);
        const qsizetype made = w.tray->findChildren<NeedsYouRowView *>().size();
        QVERIFY2(made > 0 && made < 40, qPrintable(QStringLiteral("%1 row widgets").arg(made)));

        const auto inView = [&](QWidget *row) {
            QWidget *viewport = w.tray->list()->viewport();
            return row && row->isVisible()
                   && viewport->rect().contains(QRect(row->mapTo(viewport, QPoint()), row->size()));
        };
        w.tray->setFocus();
        QTest::keyClick(w.tray.get(), Qt::Key_End);
        QWidget *last = w.tray->rowFor(order.last());
        QVERIFY(last && last->hasFocus() && inView(last));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QWidget *first = w.tray->rowFor(order.first());
        QVERIFY(first && first->hasFocus() && inView(first));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(w.tray->rowFor(order.at(1))->hasFocus());
        QVERIFY(w.tray->findChildren<NeedsYouRowView *>().size() < 60);

        // One more mention: the rows whose items stayed keep their widgets.
        w.tray->rowFor(order.at(1))->clearFocus(); // the order is held while the tray has the focus
        w.h.mention(QStringLiteral("@alice one more"));
        const qsizetype groups = w.store().snapshot()->open.size();
        detach(w.store().refresh());
        QVERIFY(waitUntil([&] {
            w.h.time.advance(0ms); // read a slice per turn
            return w.store().snapshot()->open.size() == groups + 1;
        }));
        settled();
        QCOMPARE(w.tray->rowOrder().size(), order.size() + 1);
        QCOMPARE(w.tray->rowFor(order.first()), first);
    }

    // Hundreds of open mentions are listed once per change of what the list holds: a redraw that
    // keeps every row where it was (an item opened or picked, the minute, the store's seen, a
    // workspace change that moves no row) hands the list nothing new and binds the rows on screen
    // to what they show now.
    void aRedrawThatMovesNoRowListsNothingAnew()
    {
        OverlayWindow win;
        TrayOnStore w(300);
        InboxTray::Inputs in = w.inputs();
        QVERIFY(w.start(in, win.nav->top()));
        w.tray->setGeometry(0, 0, 360, 600);
        win.show();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        settled();
        const int listings = w.tray->listings();
        const QStringList order = w.tray->rowOrder();
        const NeedsYouGroup first = w.open()[0], second = w.open()[1];
        const auto picked = [&](const NeedsYouGroup &g) {
            const auto *row = qobject_cast<InboxRowFrame *>(w.tray->rowFor(QStringLiteral("ny:") + g.rowKey()));
            return row && row->isSelected();
        };

        w.tray->open(needsYouTarget(first));
        in.selection = first.channelId;
        w.tray->setInputs(in);
        settled();
        QCOMPARE(w.tray->listings(), listings);
        QVERIFY(picked(first) && !picked(second));

        // Viewed long enough to count as seen: the store's new view holds the same rows.
        w.h.time.advance(1000ms);
        QVERIFY(waitUntil([&] {
            settled();
            return w.h.count("POST", "/api/inbox/*/seen") == 1 && w.open()[0].state == NeedsYouState::waiting;
        }));
        settled();
        QCOMPARE(w.tray->listings(), listings);

        in.selectedRowKey = second.rowKey();
        w.tray->setInputs(in);
        w.snapshot.update({.connected = true, .lastRefreshedAt = ts(QStringLiteral("09:45"))});
        w.h.time.advance(Millis(60'000));
        settled();
        QCOMPARE(w.tray->listings(), listings);
        QVERIFY(!picked(first) && picked(second));
        QCOMPARE(w.tray->rowOrder(), order);

        // One more mention is one more row: listed anew, once.
        w.h.mention(QStringLiteral("@alice one more"));
        detach(w.store().refresh());
        QVERIFY(waitUntil([&] {
            w.h.time.advance(0ms); // read a slice per turn
            settled();
            return w.tray->rowOrder().size() == order.size() + 1;
        }));
        QCOMPARE(w.tray->listings(), listings + 1);
    }

    void phoneSwipes()
    {
        OverlayWindow win(fallbackTheme(), {390, 700});
        TrayOnStore w(2);
        QVERIFY(w.start(w.inputs(InboxDensity::phone), win.nav->top()));
        w.tray->setGeometry(0, 0, 390, 700);
        win.show();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        settled();
        const QList<NeedsYouGroup> groups = w.open();
        auto *first = qobject_cast<NeedsYouRowView *>(w.tray->rowFor(QStringLiteral("ny:") + groups[0].rowKey()));
        auto *second = qobject_cast<NeedsYouRowView *>(w.tray->rowFor(QStringLiteral("ny:") + groups[1].rowKey()));
        QVERIFY(first && second);
        savePng(&win, QStringLiteral("tray-phone-needs-you"));

        // Towards the start edge past 0.4: the Later sheet; dismissed, the row slides back.
        drag(second, -0.5 * second->width());
        QVERIFY(win.nav->top()->findChild<LaterSheet *>());
        savePng(&win, QStringLiteral("later-sheet-phone"));
        QCOMPARE(w.haptics.clicks, 1);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return second->swipeOffset() == 0; }));
        QCOMPARE(second->swipeGeneration(), 0);

        // Towards the end edge past 0.4: one done.
        drag(first, 0.5 * first->width());
        QCOMPARE(first->swipeGeneration(), 1);
        QVERIFY(waitUntil([&] { return w.h.count("POST", "/api/inbox/*/done") == 1; }));
        NeedsYouHarness::settle();
        QCOMPARE(w.h.count("POST", "/api/inbox/*/done"), 1);
        QCOMPARE(w.h.count("POST", "/api/inbox/*/later"), 0);

        // Not far enough: nothing.
        drag(second, 0.3 * second->width());
        QCOMPARE(second->swipeGeneration(), 0);
        QCOMPARE(second->swipeOffset(), 0.0);
    }

    void myWorkFromTheTodaysPlanLink()
    {
        OverlayWindow win;
        TrayOnStore w;
        auto &work = w.h.ws().get<testing::WorkDomain>();
        const qint64 now = w.h.time.nowUs();
        work.addTask(w.h.alice,
                     {.channelId = w.h.general, .title = QStringLiteral("Ship notes"), .dueUs = now - 3'600'000'000LL});
        work.addTask(w.h.alice, {.channelId = w.h.general,
                                 .title = QStringLiteral("Fix build"),
                                 .status = QStringLiteral("done"),
                                 .updatedUs = now - 60'000'000LL});
        work.addDecision(
            w.h.alice, testing::WorkDecisionList::awaitingApproval,
            {.channelId = w.h.general, .title = QStringLiteral("New logo"), .updatedUs = now - 120'000'000LL});
        w.snapshot.update({.channels = QList<Channel>{channel(w.h.general, QStringLiteral("general"))}});
        QVERIFY(w.start(w.inputs(), win.nav->top()));
        w.tray->setGeometry(0, 0, 360, 600);
        win.show();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        settled();
        auto *link = w.tray->planHeader()->link();
        QVERIFY(link);
        QCOMPARE(link->objectName(), QStringLiteral("needs-you-all-my-work"));
        QCOMPARE(static_cast<QAbstractButton *>(link)->text(), QStringLiteral("All my work · 2"));
        QCOMPARE(link->accessibleName(), QStringLiteral("All my work, 2"));
        auto *task = qobject_cast<NeedsYouTaskRowView *>(
            w.tray->rowFor(QStringLiteral("task:") + w.store().work()->tasks[0].id));
        QVERIFY(task && task->isOverdue());
        QVERIFY(task->meta().startsWith(QStringLiteral("#general · ")));

        static_cast<QAbstractButton *>(link)->click();
        auto *view = win.nav->top()->findChild<MyWorkView *>();
        QVERIFY(view);
        QVERIFY(view->width() <= 560 && view->height() <= 640);
        QCOMPARE(view->shown(), (QStringList{"section:Awaiting your approval", "row:New logo", "section:Overdue",
                                             "row:Ship notes", "section:Done this week", "row:Fix build"}));
        QVERIFY(view->rowTitled(QStringLiteral("Ship notes"))->isOverdue());
        QVERIFY(view->rowTitled(QStringLiteral("New logo"))->meta().startsWith(QStringLiteral("#general · since ")));
        QVERIFY(view->rowTitled(QStringLiteral("Fix build"))->meta().startsWith(QStringLiteral("#general · done ")));
        QVERIFY(view->findChild<QWidget *>(QStringLiteral("my-work-close")));
        savePng(&win, QStringLiteral("my-work-dialog-light"));

        // Picking a row closes the dialog, then opens the item.
        Route *route = win.nav->top();
        view->rowTitled(QStringLiteral("New logo"))->click();
        QVERIFY(route->isFinished());
        QCOMPARE(w.opened.last(), InboxTarget::item(w.h.general, QString(), QStringLiteral("approval_request"),
                                                    w.store().work()->awaitingApproval[0].id, QString(), QString()));
    }

    void myWorkKeepsTheKeysThroughAnUpdate()
    {
        OverlayWindow win;
        TrayOnStore w;
        auto &work = w.h.ws().get<testing::WorkDomain>();
        const qint64 now = w.h.time.nowUs();
        work.addTask(w.h.alice,
                     {.channelId = w.h.general, .title = QStringLiteral("Ship notes"), .dueUs = now - 3'600'000'000LL});
        work.addTask(w.h.alice, {.channelId = w.h.general, .title = QStringLiteral("Plan launch")});
        w.snapshot.update({.channels = QList<Channel>{channel(w.h.general, QStringLiteral("general"))}});
        QVERIFY(w.start(w.inputs(), win.nav->top()));
        w.tray->setGeometry(0, 0, 360, 600);
        win.show();
        QVERIFY(QTest::qWaitForWindowActive(&win));
        settled();
        static_cast<QAbstractButton *>(w.tray->planHeader()->link())->click();
        auto *view = win.nav->top()->findChild<MyWorkView *>();
        QVERIFY(view);
        view->rowTitled(QStringLiteral("Plan launch"))->setFocus(Qt::TabFocusReason);

        // Work arriving above the focused row: the keys stay on it, and Tab goes on from there.
        work.addDecision(w.h.alice, testing::WorkDecisionList::awaitingApproval,
                         {.channelId = w.h.general, .title = QStringLiteral("New logo")});
        runSync(w.store().refreshWork());
        settled();
        QCOMPARE(view->shown(), (QStringList{"section:Awaiting your approval", "row:New logo", "section:Overdue",
                                             "row:Ship notes", "section:No date", "row:Plan launch"}));
        QCOMPARE(QApplication::focusWidget(), view->rowTitled(QStringLiteral("Plan launch")));
        settled();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), view->rowTitled(QStringLiteral("Ship notes")));
    }

    void myWorkMessages()
    {
        TrayOnStore w;
        auto store = w.h.stores.needsYouStoreFor(w.h.api.get());
        {
            MyWorkView view(store, {}, InboxDensity::phone, {}, w.h.time);
            QCOMPARE(view.message(), MyWorkView::kNotLoaded); // the store is not live yet
            QVERIFY(view.findChild<QWidget *>(QStringLiteral("my-work-back")));
            QVERIFY(waitUntil([&] {
                deliverChanges();
                return store->work().has_value();
            })); // the view keeps the store awake
            deliverChanges();
            QCOMPARE(view.message(), MyWorkView::kNothing);
        }
        // The phone page, light and dark, to look at.
        w.h.ws().get<testing::WorkDomain>().addTask(w.h.alice, {.channelId = w.h.general,
                                                                .title = QStringLiteral("Ship notes"),
                                                                .dueUs = w.h.time.nowUs() - 60'000'000LL});
        runSync(store->refreshWork());
        for (const bool dark : {false, true}) {
            struct Host : RuvoThemeHost {
                bool dark = false;
                RuvoThemePtr deriveTheme(const RuvoThemePtr &) override
                {
                    return ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight());
                }
            } host;
            host.dark = dark;
            auto *layout = new QVBoxLayout(&host);
            layout->setContentsMargins(0, 0, 0, 0);
            const QList<Channel> channels{channel(w.h.general, QStringLiteral("general"))};
            auto *page = new MyWorkView(store, channels, InboxDensity::phone, {}, w.h.time);
            layout->addWidget(page);
            host.resize(390, 500);
            host.show();
            deliverChanges();
            QCOMPARE(page->shown(), (QStringList{"section:Overdue", "row:Ship notes"}));
            savePng(&host, dark ? QStringLiteral("my-work-phone-dark") : QStringLiteral("my-work-phone-light"));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestInboxTrayStore)
#include "tst_inbox_tray_store.moc"
