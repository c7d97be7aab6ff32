// The inbox screens offscreen: the row kit's marks and actions, the folded strip, and the tray
// following its snapshot, holding its order, ticking each minute and moving focus by keyboard.

#include "inbox/needs_you_target.h"
#include "inbox/ui/inbox_tray.h"
#include "inbox_model_support.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/scope.h"
#include "kit/ui/virtual_column.h"
#include "kit/ui/workspace_motion_effects.h"
#include "platform/platform_settings.h"
#include "support/changes.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QCursor>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Ignores the theme passed in and derives the dark tokens every time, so widgets placed under this
// host are drawn dark whatever surrounds it.
class DarkHost : public RuvoThemeHost {
protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return ruvoTheme(RuvoTokens::clearDeskDark()); }
};

// Sends the enter or leave event straight to the widget and returns once it is handled. The real
// cursor does not move, so a hover lasts until the test sends the matching leave.
void hover(QWidget *w, bool in)
{
    if (in) {
        QEnterEvent e(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QApplication::sendEvent(w, &e);
    }
}

// Runs one pass in a fixed order: pending change notices first, so that widgets react to new data,
// then frame callbacks, then posted events such as layout. Tests call it after changing the
// snapshot and before reading rows or labels.
void settle()
{
    deliverChanges();
    flushFrameCallbacks();
    QCoreApplication::processEvents();
}

// Writes a picture for a person to look at. No test compares the pixels, and the result of the
// save is not checked, so a failed write does not fail a test.
void savePng(QWidget *w, const QString &name)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/inbox-screens");
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// A workspace snapshot of a few rows at 09:41 with the clock on FakeTime.
struct TrayWorld {
    FakeTime time;
    WorkspaceSnapshot snapshot{person(QStringLiteral("u-me"), QStringLiteral("me")), nullptr};
    QList<Channel> channels{
        channel(QStringLiteral("c1"), QStringLiteral("general"), 3, QStringLiteral("Shipping today"),
                QStringLiteral("ann"), ts(QStringLiteral("09:20"))),
        channel(QStringLiteral("c2"), QStringLiteral("release"), 1, QStringLiteral("Notes are in"),
                QStringLiteral("me"), ts(QStringLiteral("08:05"))),
        dm(QStringLiteral("d1"), person(QStringLiteral("u-ann"), QStringLiteral("ann"), QStringLiteral("Ann Lee")), 2,
           QStringLiteral("Lunch?"), QStringLiteral("ann"), ts(QStringLiteral("09:30"))),
    };

    TrayWorld()
    {
        // The clock is set to the same 09:41 as the snapshot's last refresh, so labels based on
        // now and on the refresh time agree until a test advances the clock.
        time.setNowUs(ts(QStringLiteral("09:41")).us);
        // The call carries the start time 08:36, which makes it 65 minutes old at 09:41. The
        // minute tick test relies on this.
        CallStates calls;
        calls.insert(QStringLiteral("k1"),
                     call({QStringLiteral("k1"), QStringLiteral("c1"), QStringLiteral("active"),
                           QStringLiteral("video"), QStringLiteral("joined"), iso(at(QStringLiteral("08:36")))}));
        snapshot.update({.channels = channels,
                         .online = QSet<QString>{QStringLiteral("u-ann")},
                         .callStates = calls,
                         .connected = true,
                         .lastRefreshedAt = ts(QStringLiteral("09:41"))});
    }
    // The returned inputs point back at this object through the snapshot address and the captured
    // this. The world therefore has to outlive any tray built from them, which is why tests
    // declare it before the tray. Only the desktop density gets a fold callback.
    InboxTray::Inputs inputs(InboxDensity density = InboxDensity::desktop)
    {
        InboxTray::Inputs in;
        in.snapshot = &snapshot;
        in.density = density;
        in.onTarget = [this](const InboxTarget &t) { opened.append(t); };
        if (density == InboxDensity::desktop)
            in.onToggleFold = [this] { ++folds; };
        return in;
    }
    QList<InboxTarget> opened;
    int folds = 0;
};

} // namespace

class TestInboxScreens : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        // Expected texts such as "Now 09:41" are written for UTC, so the zone is pinned before
        // each test to keep them independent of the machine's own setting.
        pinZone("UTC");
        QCursor::setPos(1, 1); // away from the windows, so only the test's own hover counts
    }

    void badgeAndRowFills()
    {
        // 99 is the largest count written out in full. From 100 on the text stays at "99+", so the
        // badge never needs more than three characters.
        QCOMPARE(inboxBadgeText(99), QStringLiteral("99"));
        QCOMPARE(inboxBadgeText(100), QStringLiteral("99+"));

        const RuvoTokens &t = RuvoTokens::clearDeskLight();
        // Hovering fills a desktop row but leaves a phone row without a fill. No leave event is
        // sent before the row is selected, so the last check shows that the selected fill wins
        // over the hover fill.
        for (const bool phone : {false, true}) {
            InboxRowFrame row(phone ? InboxMetrics::phoneMetrics() : InboxMetrics::desktop());
            row.resize(300, 40);
            row.show();
            hover(&row, true);
            QCOMPARE(row.fill(), phone ? std::nullopt : std::optional(t.fillSubtle));
            row.setSelected(true);
            QCOMPARE(row.fill(), std::optional(t.fillStrong)); // whatever the pointer does
        }
    }

    void statusRowActions()
    {
        QList<InboxTarget> opened;
        const auto onOpen = [&](const InboxTarget &target) { opened.append(target); };
        QWidget window;
        auto *row = new InboxStatusRowView(InboxMetrics::desktop(), onOpen, &window);
        // The last field decides whether the row offers an action. With true it gets Retry, and
        // with false, further down, the action is gone.
        row->setRow(
            InboxNotSentRow{QStringLiteral("c1"), QStringLiteral("#general"), 1, ts(QStringLiteral("09:00")), true});
        window.resize(320, 40);
        row->resize(320, 32);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        // Keyboard focus only lands in an active window, so the focus check below depends on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(row->action());
        QCOMPARE(row->action()->accessibleName(), QStringLiteral("Retry: Not sent · #general"));
        QCOMPARE(row->objectName(), QStringLiteral("row:not-sent:c1"));
        row->action()->click();
        row->click();
        // Exactly two entries are expected, in click order. The action asks for a retry and the
        // row opens the conversation, so a click on the action must not also count as a click on
        // the row.
        QCOMPARE(opened, (QList<InboxTarget>{InboxTarget::retry(QStringLiteral("c1")),
                                             InboxTarget::conversation(QStringLiteral("c1"))}));

        // Focus on the action keeps the row active (so its fill stays).
        row->action()->setFocus(Qt::TabFocusReason);
        QVERIFY(row->isActive());

        row->setRow(
            InboxNotSentRow{QStringLiteral("c1"), QStringLiteral("#general"), 3, ts(QStringLiteral("09:00")), false});
        QVERIFY(!row->action());

        // The same widget is now given another kind of row, so its action has to be rebuilt from
        // the new data. "Return" and "Join" are chosen by the flags of the call row, and the click
        // passes on the call id k1, not the channel id c1.
        row->setRow(InboxLiveCallRow{QStringLiteral("c1"), QStringLiteral("k1"), QStringLiteral("#general"), false,
                                     false, true, 60'000});
        QCOMPARE(row->action()->text(), QStringLiteral("Return"));
        row->action()->click();
        QCOMPARE(opened.last(), InboxTarget::joinCall(QStringLiteral("k1")));
        row->setRow(InboxLiveCallRow{
            QStringLiteral("c1"), QStringLiteral("k1"), QStringLiteral("#general"), false, true, false, {}});
        QCOMPARE(row->action()->text(), QStringLiteral("Join"));
    }

    void quietActionShrinksWhilePressed()
    {
        platform::PlatformSettings settings;
        QWidget window;
        // The settings are provided on the window before the action is created as its child, so
        // the action can find them through its parent. They are declared before the window and so
        // are destroyed after it.
        provideScope<platform::PlatformSettings>(&window, &settings);
        auto *action = new InboxQuietAction(InboxMetrics::desktop(), QStringLiteral("Undo"),
                                            QStringLiteral("Undo: Done"), &window);
        action->resize(action->sizeHint());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const bool reduced : {false, true}) {
            settings.setReducedMotion(reduced);
            QTest::mousePress(action, Qt::LeftButton);
            // The target scale changes as soon as the button is pressed, while the current scale
            // may still be animating towards it. That is why the normal case checks only the
            // target: 0.97 when pressed, and 1.0 again after release.
            QCOMPARE(action->press()->targetScale(), reduced ? 1.0 : 0.97);
            if (reduced)
                QCOMPARE(action->press()->currentScale(), 1.0); // no animation either
            QTest::mouseRelease(action, Qt::LeftButton);
            QCOMPARE(action->press()->targetScale(), 1.0);
        }
    }

    void stripBadgeSelectionAndTaps()
    {
        QList<InboxTarget> opened;
        InboxStrip strip(
            InboxMetrics::desktop(), [&](const InboxTarget &t) { opened.append(t); }, [] {}, true);
        strip.resize(48, 420);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        TrayWorld w;
        InboxStripData data;
        // The strip gets a finished model, not the live snapshot, so later changes reach it only
        // through another setData call.
        data.model = InboxModel::fromSnapshot(w.snapshot, at(QStringLiteral("09:41")));
        data.selection = QStringLiteral("d1");
        strip.setData(data);
        // No new items have been counted yet, so the badge is hidden.
        QVERIFY(!strip.slotBadge()->isVisibleTo(&strip));
        // The call comes first, then the direct message, then the channels by name, general before
        // release.
        QCOMPARE(strip.order(), (QStringList{"call:k1", "dm:d1", "channel:c1", "channel:c2"}));
        // Row widgets are made some time after setData, so the first lookup is retried until the
        // row exists. order() needs no such wait because it comes from the data.
        QTRY_VERIFY(strip.rowFor(QStringLiteral("dm:d1")));
        QVERIFY(strip.rowFor(QStringLiteral("dm:d1"))->isSelected());

        NeedsYouGroup group;
        group.channelId = QStringLiteral("c1");
        group.groupKey = QStringLiteral("m:1");
        group.kind = NeedsYouKind::mention;
        group.channelName = QStringLiteral("general");
        data.needsYou = {group};
        // The count is independent of the list: one group is present, yet the badge reports 120.
        // Its visible text is capped at "99+", while the accessible name still gives the full
        // number.
        data.newCount = 120;
        // Both a selection (d1) and a picked item are now set, and the picked item wins. Its row
        // key joins channel id and group key, here "c1|m:1", and the strip puts "ny:" in front of
        // it.
        data.picked = group.rowKey();
        strip.setData(data);
        QCOMPARE(strip.slotBadge()->text(), QStringLiteral("99+"));
        QCOMPARE(strip.slotBadge()->accessibleName(), QStringLiteral("120 new items"));
        QCOMPARE(strip.order(), (QStringList{"call:k1", "dm:d1", "ny:" + group.rowKey(), "channel:c1", "channel:c2"}));
        QVERIFY(!strip.rowFor(QStringLiteral("dm:d1"))->isSelected()); // a picked item unselects the rows
        QVERIFY(strip.rowFor("ny:" + group.rowKey())->isSelected());

        // The badge's visibility is polled, unlike its text, which is already right when setData
        // returns.
        QTRY_VERIFY(strip.slotBadge()->isVisibleTo(&strip));
        strip.rowFor(QStringLiteral("call:k1"))->click(); // opens, never joins
        QCOMPARE(opened, QList<InboxTarget>{InboxTarget::conversation(QStringLiteral("c1"))});
        // One item takes the singular wording, in contrast to "120 new items" above.
        QCOMPARE(inboxSlotSpoken(1), QStringLiteral("1 new item"));
        savePng(&strip, QStringLiteral("strip-folded"));
    }

    void stripOfThousandsMakesWhatShows()
    {
        QList<InboxTarget> opened;
        InboxStrip strip(
            InboxMetrics::desktop(), [&](const InboxTarget &t) { opened.append(t); }, [] {}, true);
        strip.resize(48, 420);
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        InboxStripData data;
        // The group keys run from m:0 to m:3999, so each row has its own key and the first and
        // last can be looked up by name.
        for (int i = 0; i < 4000; ++i) {
            NeedsYouGroup g;
            g.channelId = QStringLiteral("c1");
            g.groupKey = QStringLiteral("m:%1").arg(i);
            g.kind = NeedsYouKind::mention;
            data.needsYou.append(g);
        }
        data.newCount = 4000;
        strip.setData(data);
        QCOMPARE(strip.order().size(), 4000);
        QTRY_VERIFY(strip.rowFor(QStringLiteral("ny:c1|m:0")));
        // The strip is 420 pixels high, so only rows near the visible part should have widgets.
        // The limit of 60 is a loose upper bound, not an exact count. rowFor returns null for a
        // row that is in the order but has no widget.
        QVERIFY(strip.list()->rowWidgetCount() < 60);
        QVERIFY(!strip.rowFor(QStringLiteral("ny:c1|m:3999")));

        // The last item is made and brought into view when asked for; a tap opens that item.
        InboxRowFrame *last = strip.showRow(QStringLiteral("ny:c1|m:3999"));
        QVERIFY(last);
        QTRY_VERIFY(last->isVisible());
        last->click();
        QCOMPARE(opened, QList<InboxTarget>{needsYouTarget(data.needsYou.last())});
        // Jumping to the end must not leave the widgets of passed rows piling up, so the same
        // bound is checked again.
        QVERIFY(strip.list()->rowWidgetCount() < 60);
    }

    void caughtUpAndInertKeys()
    {
        TrayWorld w;
        // Emptying both the channels and the calls leaves nothing to list, which is what brings up
        // the empty state.
        w.snapshot.update({.channels = QList<Channel>{}, .callStates = CallStates{}});
        InboxTray tray(w.inputs(), w.time, w.time);
        tray.resize(320, 480);
        tray.show();
        tray.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tray));
        settle();
        QVERIFY(tray.findChild<InboxEmptyState *>(QStringLiteral("inbox-empty"))->isVisible());
        QVERIFY(tray.rowOrder().isEmpty());
        // With no rows to move to, an arrow key has to leave focus on the tray itself.
        tray.setFocus();
        QTest::keyClick(&tray, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), &tray);
        savePng(&tray, QStringLiteral("tray-caught-up"));
    }

    void connectionNoteWithoutStore()
    {
        TrayWorld w;
        // Only the connection changes in this update. The refresh time set by TrayWorld is kept,
        // which is where the 09:41 in the expected note comes from.
        w.snapshot.update({.connected = false});
        InboxTray tray(w.inputs(), w.time, w.time);
        settle();
        QCOMPARE(tray.header()->note(), QStringLiteral("No connection · updated 09:41"));
    }

    void holdingKeepsOrderUntilRelease()
    {
        TrayWorld w;
        InboxTray tray(w.inputs(), w.time, w.time);
        // The position keeps the tray clear of the real cursor, parked at 1,1 by init. A true
        // hover would hold the order and upset the release checks.
        tray.setGeometry(100, 100, 320, 600);
        tray.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tray));
        tray.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tray));
        settle();
        const QStringList before = tray.rowOrder();
        QCOMPARE(before, (QStringList{"call:k1", "dm:d1", "channel:c1", "channel:c2"}));
        // Kept as a pointer so the loop can tell a moved row from a rebuilt one. A rebuilt row
        // would lose focus and hover in the middle of an interaction.
        QWidget *hovered = tray.rowFor(QStringLiteral("channel:c1"));
        tray.setFocus(); // no row has focus

        // The first pass holds the tray by pointer, the second by focus inside a row. With "alpha"
        // added, the held order ends in channel:c3; after release it is call:k1, dm:d1,
        // channel:c3, channel:c1, channel:c2, which puts the new row at index 2. The second pass
        // starts again from w.channels, so c3 is gone and "aaa" takes that place.
        for (const bool byFocus : {false, true}) {
            // "alpha" sorts first, but joins the end while the tray is held.
            QList<Channel> channels = w.channels;
            channels.append(channel(byFocus ? QStringLiteral("c4") : QStringLiteral("c3"),
                                    byFocus ? QStringLiteral("aaa") : QStringLiteral("alpha"), 1));
            if (byFocus)
                tray.rowFor(QStringLiteral("dm:d1"))->setFocus(Qt::TabFocusReason);
            else
                hover(&tray, true);
            w.snapshot.update({.channels = channels});
            settle();
            const QString added = byFocus ? QStringLiteral("channel:c4") : QStringLiteral("channel:c3");
            QCOMPARE(tray.rowOrder().last(), added);
            QCOMPARE(tray.rowFor(QStringLiteral("channel:c1")), hovered); // the same widget, moved
            if (byFocus)
                tray.rowFor(QStringLiteral("dm:d1"))->clearFocus();
            else
                hover(&tray, false);
            // Releasing the hold is not enough by itself to read the new order. The tray needs
            // this pass before the sorted order can be checked.
            settle();
            QCOMPARE(tray.rowOrder().at(2), added);
        }
    }

    void minuteTickMovesTheNowLine()
    {
        TrayWorld w;
        // Starting at half past the minute shows that the tick follows the clock's minute
        // boundary, not a 60 second interval from when the tray was made. Advancing 29 s gives
        // 09:41:59 with the old label, and 1 s more gives 09:42:00 with the new one.
        w.time.setNowUs(ts(QStringLiteral("09:41:30")).us);
        InboxTray tray(w.inputs(), w.time, w.time);
        tray.resize(320, 600); // only rows on screen are made
        tray.show();
        settle();
        auto *line = tray.findChild<InboxNowLine *>(QStringLiteral("inbox-now-line"));
        QCOMPARE(line->label(), QStringLiteral("Now 09:41"));
        w.time.advance(Millis(29000));
        QCOMPARE(line->label(), QStringLiteral("Now 09:41"));
        w.time.advance(Millis(1000));
        QCOMPARE(line->label(), QStringLiteral("Now 09:42"));
        // rowFor returns the common row type, so the cast relies on call rows being status rows.
        // The call began at 08:36 and is 66 minutes old at 09:42, shown as "1 h 06 min" with the
        // minutes padded to two digits.
        const auto *call = static_cast<InboxStatusRowView *>(tray.rowFor(QStringLiteral("call:k1")));
        QCOMPARE(call->row().text(), QStringLiteral("Video call · #general · 1 h 06 min"));
    }

    void arrowKeys()
    {
        TrayWorld w;
        InboxTray tray(w.inputs(), w.time, w.time);
        tray.setGeometry(100, 100, 320, 600);
        tray.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tray));
        tray.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tray));
        settle();
        // Returns an empty string when no row itself has focus, also when focus is on the tray. It
        // uses rowFor without a null check, which works here because the tray is tall enough for
        // its four rows to have widgets.
        const auto focusedKey = [&] {
            for (const QString &k : tray.rowOrder())
                if (tray.rowFor(k)->hasFocus())
                    return k;
            return QString();
        };
        tray.setFocus();
        // From the tray itself, Down enters at the first row, and Up further below enters at the
        // last. Once a row has focus, the keys are sent to the focused widget, as real typing
        // would be.
        QTest::keyClick(&tray, Qt::Key_Down);
        QCOMPARE(focusedKey(), QStringLiteral("call:k1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up); // clamped
        QCOMPARE(focusedKey(), QStringLiteral("call:k1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QCOMPARE(focusedKey(), QStringLiteral("channel:c2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(focusedKey(), QStringLiteral("channel:c2"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
        QCOMPARE(focusedKey(), QStringLiteral("call:k1"));
        tray.setFocus();
        QTest::keyClick(&tray, Qt::Key_Up);
        QCOMPARE(focusedKey(), QStringLiteral("channel:c2"));
        // Return on a focused row does the same as a click and opens its conversation.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(w.opened.last(), InboxTarget::conversation(QStringLiteral("c2")));
        settle();
        savePng(&tray, QStringLiteral("tray-desktop-light-focus"));
    }

    void foldingAndDensities()
    {
        TrayWorld w;
        InboxTray::Inputs phone = w.inputs(InboxDensity::phone);
        // The folded flag is set on purpose together with the phone density, to show that the
        // density overrules it and no strip is made.
        phone.folded = true;
        InboxTray phoneTray(phone, w.time, w.time);
        settle();
        QVERIFY(!phoneTray.strip()); // never on the phone
        phoneTray.resize(390, 600);
        savePng(&phoneTray, QStringLiteral("tray-phone-light"));

        InboxTray::Inputs desk = w.inputs();
        desk.folded = true;
        InboxTray folded(desk, w.time, w.time);
        folded.resize(48, 500);
        folded.show();
        settle();
        QVERIFY(folded.strip() && folded.strip()->isVisible());
        // A folded tray reports its order with the same keys as an unfolded one, so callers need
        // not know which form is showing.
        QCOMPARE(folded.rowOrder(), (QStringList{"call:k1", "dm:d1", "channel:c1", "channel:c2"}));

        for (const InboxDensity density : {InboxDensity::desktop, InboxDensity::phone}) {
            DarkHost host;
            auto *layout = new QVBoxLayout(&host);
            layout->setContentsMargins(0, 0, 0, 0);
            // Adding the tray to the layout makes the host its parent, so the host deletes it at
            // the end of each pass, before the world it points to goes away. It also puts the tray
            // under the dark theme.
            layout->addWidget(new InboxTray(w.inputs(density), w.time, w.time));
            host.resize(density == InboxDensity::phone ? 390 : 320, 600);
            host.show();
            settle();
            savePng(&host, density == InboxDensity::phone ? QStringLiteral("tray-phone-dark")
                                                          : QStringLiteral("tray-desktop-dark"));
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestInboxScreens)
#include "tst_inbox_screens.moc"
