// The needs-you row and the small needs-you views offscreen at both densities: texts and spoken
// labels, the reply move of missed calls, hover actions, the ghost, done rows, folds, the toast
// and the clear desk.

#include "inbox/needs_you_target.h"
#include "inbox/ui/needs_you_row_view.h"
#include "inbox/ui/needs_you_views.h"
#include "inbox/ui/later_sheet.h"
#include "inbox/ui/my_work_page.h"
#include "base/async.h"
#include "inbox_model_support.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/popup_menu.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// A time of day on 5 March 2025, UTC. The parsed value is dereferenced unchecked, so hhmm must
// have the form "09:20".
ServerTime at(const char *hhmm)
{
    return *ServerTime::parse(QStringLiteral("2025-03-05T%1:00Z").arg(QLatin1String(hhmm)));
}

// The starting point for most rows: an unseen mention from Ann in #general at 09:20. Tests take a
// copy and change just the fields they are about, so a changed default here moves many of the
// expected texts.
NeedsYouGroup group(std::optional<NeedsYouKind> kind = NeedsYouKind::mention)
{
    NeedsYouGroup g;
    g.id = QStringLiteral("g1");
    g.groupKey = QStringLiteral("mention:m1");
    g.kind = kind;
    g.channelId = QStringLiteral("c1");
    g.channelName = QStringLiteral("general");
    // The spaces around the name are deliberate input: the labels below expect "Ann Lee", so the
    // views have to trim it.
    g.actor = NeedsYouPerson{QStringLiteral("u-ann"), QStringLiteral("ann"), QStringLiteral(" Ann Lee ")};
    g.preview = QStringLiteral("can you look?");
    g.refId = QStringLiteral("m1");
    g.anchorMessageId = QStringLiteral("m1");
    g.lastAt = at("09:20");
    g.waitingSince = g.lastAt;
    g.state = NeedsYouState::unseen;
    return g;
}

// Sends the enter or leave event straight to the widget, with no real pointer needed. sendEvent()
// returns after the event was handled, so the caller can check the result on its next line.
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

// Writes a picture to a folder under the system's temporary directory. Whether it was written is
// not looked at, so no check depends on it.
void savePng(QWidget *w, const QString &name)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/inbox-screens");
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// The present that rows are given in place of the real clock. It lies on the same day as at(),
// which is why a time on 6 March reads as tomorrow.
const Timestamp kNow = ts(QStringLiteral("09:41"));

// A theme host that ignores the theme handed down to it and derives its own from the light or dark
// tokens, so one run can draw both.
class GalleryHost : public RuvoThemeHost {
public:
    explicit GalleryHost(bool dark) : m_dark(dark) {}

protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override
    {
        return ruvoTheme(m_dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight());
    }

private:
    bool m_dark;
};

} // namespace

// Views are filled by hand through set() and kNow, without a server behind them. Empty braces
// stand where a callback would go, in tests that never trigger it.
class TestNeedsYouViews : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls init() before each test function and each data row. With the zone pinned,
    // labels such as 09:20 read the same on every machine.
    void init() { pinZone("UTC"); }

    void rowTexts_data()
    {
        QTest::addColumn<NeedsYouGroup>("g");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("intent");
        // The spoken text runs who, channel, kind, preview, time, and "new" at the end for an
        // unseen row only. The cases below are built from copies, each leaving out or replacing a
        // part.
        NeedsYouGroup unseen = group();
        QTest::newRow("unseen mention") << unseen << "Ann Lee, #general, Mention, can you look?, 09:20, new"
                                        << "Reply" << int(InboxItemIntent::reply);
        NeedsYouGroup seen = group();
        seen.state = NeedsYouState::waiting;
        QTest::newRow("seen: no new") << seen << "Ann Lee, #general, Mention, can you look?, 09:20"
                                      << "Reply" << int(InboxItemIntent::reply);
        // A direct message drops the channel, and the empty preview goes together with its comma,
        // so no empty part is read out.
        NeedsYouGroup dm = seen;
        dm.isDm = true;
        dm.preview.clear();
        QTest::newRow("direct: no #") << dm << "Ann Lee, Mention, 09:20"
                                      << "Reply" << int(InboxItemIntent::reply);
        // For a missed call both the label and the intent change: the first move says "Call back"
        // and opens with callBack instead of reply.
        NeedsYouGroup missed = seen;
        missed.kind = NeedsYouKind::missedCall;
        missed.preview.clear();
        QTest::newRow("missed call") << missed << "Ann Lee, #general, Missed call, 09:20"
                                     << "Call back" << int(InboxItemIntent::callBack);
        // With no actor the text starts at the channel. The time of the last message gives way to
        // the time the row comes back, here the next day at 09:00.
        NeedsYouGroup later = seen;
        later.state = NeedsYouState::later;
        later.laterUntil = *ServerTime::parse(QStringLiteral("2025-03-06T09:00:00Z"));
        later.actor.reset();
        later.preview.clear();
        QTest::newRow("later: the back label") << later << "#general, Mention, Back tomorrow 09:00"
                                               << "Reply" << int(InboxItemIntent::reply);
    }
    void rowTexts()
    {
        QFETCH(NeedsYouGroup, g);
        QFETCH(QString, spoken);
        QFETCH(QString, reply);
        QFETCH(int, intent);
        // The spoken text is the same at both densities; only the list of accessible actions
        // differs.
        for (const bool phone : {false, true}) {
            // Declared before the row, whose callback holds a reference to it, so it is destroyed
            // after the row.
            QList<InboxTarget> opened;
            NeedsYouRowView row(phone ? InboxMetrics::phoneMetrics() : InboxMetrics::desktop(),
                                {[&](const InboxTarget &t) { opened << t; }, {}, nullptr});
            row.set(g, nullptr, kNow, std::nullopt, std::nullopt, false);
            QCOMPARE(row.semantics(), spoken);
            QCOMPARE(row.accessibleName(), spoken);
            QCOMPARE(row.replyLabel(), reply);
            // The phone row offers Later to assistive tools as an action of its own, while the
            // desktop row lists only the reply move and Done.
            QCOMPARE(row.accessibleActionNames(),
                     phone ? QStringList({reply, "Done", "Later"}) : QStringList({reply, "Done"}));
            row.runAccessibleAction(reply);
            row.click();
            // The order matters: the accessible action carries the intent, while the plain click
            // opens the same item without one. Two entries also show that neither opened anything
            // twice.
            QCOMPARE(opened, (QList<InboxTarget>{needsYouTarget(g, InboxItemIntent(intent)), needsYouTarget(g)}));
        }
    }

    // A row that turns into a missed call keeps its actions in the order they stand, which is the
    // order a list's Tab walks them in.
    void callBackTakesTheReplysPlace()
    {
        NeedsYouRowView row(InboxMetrics::desktop(), {});
        row.set(group(), nullptr, kNow, std::nullopt, std::nullopt, false);
        // The second set() is the point of the test: the same row trades its reply button for a
        // call-back button, and the new one has to stand first and not be added at the end.
        row.set(group(NeedsYouKind::missedCall), nullptr, kNow, std::nullopt, std::nullopt, false);
        // Widgets given up with deleteLater() stay children until the event loop destroys them.
        // Sending those events now keeps an old button out of the list read next.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QStringList order;
        // findChildren() returns direct children in the order the parent holds them, so the names
        // show where the new button was put. Widgets without a name or out of Tab's reach are
        // passed over.
        for (QWidget *w : row.hoverActions()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (!w->objectName().isEmpty() && w->focusPolicy() & Qt::TabFocus)
                order << w->objectName();
        QCOMPARE(order, (QStringList{"needs-you-call-back", "needs-you-done", "needs-you-later"}));
    }

    void backLabelWhenLaterNeedsATime()
    {
        NeedsYouGroup g = group();
        g.state = NeedsYouState::later; // without a later-until time: its row time
        NeedsYouRowView row(InboxMetrics::desktop(), {});
        row.set(g, nullptr, kNow, std::nullopt, std::nullopt, false);
        // With no time to come back at, the label falls back to the group's own 09:20, and the
        // kind line stays plain instead of promising a return.
        QCOMPARE(row.timeLabel(), QStringLiteral("09:20"));
        QCOMPARE(row.kindLine(), QStringLiteral("Mention"));
    }

    void hoverActionsFollowHoverFocusAndTheMenu()
    {
        OverlayWindow w;
        // The window's page is the parent and so owns the row; nothing here deletes it.
        auto *row = new NeedsYouRowView(InboxMetrics::desktop(), {}, w.nav->top());
        row->set(group(), nullptr, kNow, std::nullopt, std::nullopt, false);
        row->setGeometry(0, 100, 360, 72);
        w.show();
        // Focus takes effect only in an active window, so the focus steps below need this wait.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QVERIFY(!row->hoverActions()->isVisible());
        hover(row, true);
        QVERIFY(row->hoverActions()->isVisible());
        QVERIFY(row->findChild<QWidget *>(QStringLiteral("needs-you-done"))->isVisible());
        savePng(&w, QStringLiteral("row-desktop-hover-actions"));
        hover(row, false);
        QVERIFY(!row->hoverActions()->isVisible());

        row->setFocus(Qt::TabFocusReason); // focus reveals them; Tab moves into them
        QVERIFY(row->hoverActions()->isVisible());
        // The focus moves from the row to a button inside it. That must still count as focus
        // within the row, or the actions would vanish under the keyboard user.
        row->findChild<QWidget *>(QStringLiteral("needs-you-later"))->setFocus(Qt::TabFocusReason);
        QVERIFY(row->hoverActions()->isVisible());

        row->toggleLaterMenu(); // the menu takes the focus; the actions stay
        QVERIFY(row->isMenuOpen());
        QVERIFY(row->hoverActions()->isVisible());
        QVERIFY(row->laterMenu()->findChild<QWidget *>(QStringLiteral("later-choice-0")));
        savePng(&w, QStringLiteral("row-desktop-later-menu"));
        row->toggleLaterMenu();
        QVERIFY(!row->isMenuOpen());
        row->clearFocus();
        // Focus goes to a widget outside the row. With no hover, no focus and no open menu left,
        // nothing keeps the actions visible.
        w.button->setFocus();
        QVERIFY(!row->hoverActions()->isVisible());

        // The phone never shows them.
        auto *phoneRow = new NeedsYouRowView(InboxMetrics::phoneMetrics(), {}, w.nav->top());
        phoneRow->set(group(), nullptr, kNow, std::nullopt, std::nullopt, false);
        phoneRow->setGeometry(0, 200, 360, 84);
        // A child added to a window already on screen stays hidden until it is shown. Without this
        // the actions would be invisible merely because the row is, and the check below would
        // prove nothing.
        phoneRow->show();
        hover(phoneRow, true);
        QVERIFY(!phoneRow->hoverActions()->isVisible());
    }

    // A row given a ghost shows what became of the item: it cannot be swiped, has no accessible
    // actions, and its spoken name is the ghost line. The one move that can remain is Undo, and
    // undoId alone decides whether it is there.
    void ghostHasNoMovesAndUndoOnlyWhenUndoable()
    {
        NeedsYouGhost ghost;
        ghost.group = group();
        ghost.doneReason = QStringLiteral("replied");
        ghost.doneBy = QStringLiteral("u-bob");
        ghost.doneAt = at("09:40");
        for (const bool undoable : {false, true}) {
            ghost.undoId = undoable ? std::optional(QStringLiteral("g1")) : std::nullopt;
            NeedsYouRowView row(InboxMetrics::phoneMetrics(), {});
            // The name of whoever finished it is passed next to the ghost, which holds only the id
            // "u-bob".
            row.set(group(), nullptr, kNow, ghost, QStringLiteral("Bob"), false);
            QVERIFY(row.showsGhost());
            QVERIFY(!row.canSwipe());
            QVERIFY(row.accessibleActionNames().isEmpty());
            QCOMPARE(row.accessibleName(), row.ghostLine());
            QCOMPARE(bool(row.action()), undoable);
            if (undoable) {
                QCOMPARE(row.action()->objectName(), QStringLiteral("needs-you-ghost-undo"));
                // The button's spoken name includes the whole ghost line, so it makes sense when
                // reached without reading the row first.
                QCOMPARE(row.action()->accessibleName(), QStringLiteral("Undo: ") + row.ghostLine());
            }
        }
    }

    void doneRows_data()
    {
        // Only "done" and "replied" can be taken back. The other reasons record a change to the
        // item itself, and such a row offers no undo.
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("undo");
        QTest::newRow("done") << "done" << true;
        QTest::newRow("replied") << "replied" << true;
        QTest::newRow("deleted") << "deleted" << false;
        QTest::newRow("reassigned") << "reassigned" << false;
        QTest::newRow("source_changed") << "source_changed" << false;
    }
    void doneRows()
    {
        QFETCH(QString, reason);
        QFETCH(bool, undo);
        NeedsYouGroup g = group();
        g.state = NeedsYouState::done;
        g.doneReason = reason;
        g.doneAt = at("09:30");
        QList<InboxTarget> opened;
        // A done row takes a single callback, for opening; its undo button is found through
        // action().
        NeedsYouDoneRowView row(InboxMetrics::desktop(), [&](const InboxTarget &t) { opened << t; });
        row.setGroup(g, nullptr, kNow);
        QCOMPARE(bool(row.action()), undo);
        if (undo)
            QCOMPARE(row.action()->accessibleName(), QStringLiteral("Undo: Ann Lee · #general"));
        row.click();
        // The target is the bare channel, with neither message nor intent, whatever the reason
        // was.
        QCOMPARE(opened, QList<InboxTarget>{InboxTarget::conversation(QStringLiteral("c1"))}); // never the item
        // The wording between these two ends depends on the reason, so only the ends are checked.
        // The time must be doneAt, 09:30, and not the 09:20 of the last message.
        QVERIFY(row.accessibleName().startsWith(QStringLiteral("Ann Lee · #general, Mention, ")));
        QVERIFY(row.accessibleName().endsWith(QStringLiteral(" · 09:30")));
    }

    void doneRowWithoutActorOrTime()
    {
        NeedsYouGroup g = group();
        g.actor.reset();
        g.isDm = true;
        g.state = NeedsYouState::done;
        g.doneReason = QStringLiteral("done");
        // With no actor, and as a direct message with no channel to name, nothing is left to say
        // who it was. The result is an empty string and not a lone separator.
        QCOMPARE(NeedsYouDoneRowView::whoOf(g), QString());
        QCOMPARE(NeedsYouDoneRowView::reasonLine(g, kNow), QStringLiteral("Done")); // no time without one
    }

    void foldsToastAndDesk()
    {
        for (const bool phone : {false, true}) {
            const InboxMetrics &m = phone ? InboxMetrics::phoneMetrics() : InboxMetrics::desktop();
            NeedsYouFoldRow older(m, {});
            // The flags are "open" and "heading". A heading fold is read as a heading and may take
            // a gap above it; a plain one is read as a button and has none.
            older.set(QStringLiteral("Older (3)"), std::nullopt, false, false);
            QCOMPARE(older.topGap(), 0.0);
            QCOMPARE(older.accessibleName(), QStringLiteral("Older (3)"));
            NeedsYouFoldRow later(m, {});
            later.set(QStringLiteral("Later"), QStringLiteral("2"), true, true);
            // The gap belongs to heading folds on the desktop only: 8 there, 0 on the phone, and 0
            // for the plain fold at both densities.
            QCOMPARE(later.topGap(), phone ? 0.0 : 8.0);
            QCOMPARE(later.accessibleName(), QStringLiteral("Later, 2"));
            // Read as a heading (a plain fold as a button) whose state says whether it is open.
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&later);
            QCOMPARE(node->role(), QAccessible::Heading);
            QVERIFY(node->state().expandable && node->state().expanded && !node->state().collapsed);
            // The same accessible node is asked again after the change, so its state has to be
            // read from the widget each time and not stored when the node was made.
            later.set(QStringLiteral("Later"), QStringLiteral("2"), false, true);
            QVERIFY(!node->state().expanded && node->state().collapsed);
            QAccessibleInterface *plain = QAccessible::queryAccessibleInterface(&older);
            QCOMPARE(plain->role(), QAccessible::Button);
            QVERIFY(plain->state().expandable && plain->state().collapsed);
            // Press is the only action offered, although the node also reports that it can be
            // expanded.
            QCOMPARE(plain->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

            NeedsYouToastView toast(m);
            // Without an undo the toast is text alone and is padded by 12 on both sides. With one,
            // the end padding falls to 4, as the button now stands at that edge.
            toast.setToast({QStringLiteral("Could not mark done."), std::nullopt}, nullptr);
            QCOMPARE(toast.startPadding(), 12.0);
            QCOMPARE(toast.endPadding(), 12.0);
            // isVisibleTo() asks whether the button would show if the toast did. The toast is
            // never shown here, so plain isVisible() would be false in both cases.
            QVERIFY(!toast.undoAction()->isVisibleTo(&toast));
            toast.setToast({QStringLiteral("Done"),
                            NeedsYouUndo{QStringLiteral("g1"), QStringLiteral("t"), QStringLiteral("c1|k")}},
                           nullptr);
            QCOMPARE(toast.endPadding(), 4.0);
            QVERIFY(toast.undoAction()->isVisibleTo(&toast));
            QCOMPARE(toast.undoAction()->accessibleName(), QStringLiteral("Undo Done"));
        }
        // One channel takes the singular and three the plural; the spoken form says "on" where the
        // label has a dot.
        QCOMPARE(NeedsYouDeskClear::catchUpLabel(1), QStringLiteral("Catch up · 1 channel"));
        QCOMPARE(NeedsYouDeskClear::catchUpSpoken(1), QStringLiteral("Catch up on 1 channel"));
        QCOMPARE(NeedsYouDeskClear::catchUpLabel(3), QStringLiteral("Catch up · 3 channels"));
        int toggles = 0;
        NeedsYouDeskClear desk(InboxMetrics::desktop(), [&] { ++toggles; });
        desk.setCatchUpCount(0);
        // A count of zero leaves no button at all, so callers have to expect a null pointer here.
        QVERIFY(!desk.catchUpAction());
        desk.setCatchUpCount(1);
        QCOMPARE(desk.catchUpAction()->text(), QStringLiteral("Catch up · 1 channel"));
        desk.catchUpAction()->click();
        QCOMPARE(toggles, 1);
    }

    // Not a check: pictures of every view at both densities, light and dark, to look at.
    void gallery()
    {
        // Two themes by two densities give four pictures, each from a host of its own that goes
        // away at the end of its pass.
        for (const bool dark : {false, true}) {
            for (const bool phone : {false, true}) {
                const InboxMetrics &m = phone ? InboxMetrics::phoneMetrics() : InboxMetrics::desktop();
                GalleryHost host(dark);
                // The layout is installed on the host, so each widget added to it becomes the
                // host's child and is deleted with it. That is why the widgets below are created
                // without a parent.
                auto *column = new QVBoxLayout(&host);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(0);
                auto *row = new NeedsYouRowView(m, {});
                row->set(group(), nullptr, kNow, std::nullopt, std::nullopt, true);
                column->addWidget(row);
                NeedsYouGroup missed = group(NeedsYouKind::missedCall);
                missed.state = NeedsYouState::waiting;
                missed.actor.reset();
                missed.preview.clear();
                auto *second = new NeedsYouRowView(m, {});
                second->set(missed, nullptr, kNow, std::nullopt, std::nullopt, false);
                second->setSeparator(phone ? InboxSeparator::inset : InboxSeparator::none);
                column->addWidget(second);
                NeedsYouGhost ghost;
                ghost.group = group();
                ghost.doneReason = QStringLiteral("replied");
                ghost.doneBy = QStringLiteral("u-bob");
                ghost.doneAt = at("09:40");
                // Set so that the picture includes the Undo button, which a ghost without an
                // undoId would lack.
                ghost.undoId = QStringLiteral("g1");
                auto *ghostRow = new NeedsYouRowView(m, {});
                ghostRow->set(group(), nullptr, kNow, ghost, QStringLiteral("Bob"), false);
                column->addWidget(ghostRow);
                auto *older = new NeedsYouFoldRow(m, {});
                older->set(QStringLiteral("Older (2)"), std::nullopt, false, false);
                column->addWidget(older);
                auto *task = new NeedsYouTaskRowView(m, {});
                task->set(QStringLiteral("Ship the release notes"), QStringLiteral("#release"),
                          QStringLiteral("Due 09:00"), true);
                column->addWidget(task);
                column->addSpacing(qRound(m.groupHeaderGap));
                auto *doneFold = new NeedsYouFoldRow(m, {});
                doneFold->set(QStringLiteral("Done"), QStringLiteral("1"), true, true);
                column->addWidget(doneFold);
                NeedsYouGroup done = group();
                done.state = NeedsYouState::done;
                done.doneReason = QStringLiteral("replied");
                done.doneAt = at("09:30");
                auto *doneRow = new NeedsYouDoneRowView(m, {});
                doneRow->setGroup(done, nullptr, kNow);
                column->addWidget(doneRow);
                auto *desk = new NeedsYouDeskClear(m, {});
                desk->setCatchUpCount(1);
                column->addWidget(desk);
                auto *cap = new NeedsYouEndCap(m);
                cap->setText(QStringLiteral("You were last here yesterday"));
                column->addWidget(cap);
                auto *toast = new NeedsYouToastView(m);
                toast->setToast({QStringLiteral("Done"),
                                 NeedsYouUndo{QStringLiteral("g1"), QStringLiteral("t"), QStringLiteral("k")}},
                                nullptr);
                auto *toastRow = new QHBoxLayout;
                toastRow->setContentsMargins(16, 8, 16, 16);
                toastRow->addWidget(toast);
                toastRow->addStretch(1);
                column->addLayout(toastRow);
                column->addStretch(1);
                // The host paints its own background from the Window colour of its palette; both
                // are needed for the canvas colour to appear behind the rows.
                host.setAutoFillBackground(true);
                QPalette pal = host.palette();
                pal.setColor(QPalette::Window,
                             dark ? RuvoTokens::clearDeskDark().canvas : RuvoTokens::clearDeskLight().canvas);
                host.setPalette(pal);
                host.resize(phone ? 390 : 340, 900);
                host.show();
                // The one check in here: a window that never appears fails the test, whereas the
                // look of the pictures is left to the eye.
                QVERIFY(QTest::qWaitForWindowExposed(&host));
                if (!phone)
                    hover(row, true);
                savePng(
                    &host,
                    QStringLiteral("needs-you-views-%1-%2").arg(phone ? "phone" : "desktop", dark ? "dark" : "light"));
            }
        }
    }

    // Not a check either: the Later menu and sheet and the My work dialog over a dark window.
    void darkOverlays()
    {
        OverlayWindow w(ruvoTheme(RuvoTokens::clearDeskDark()));
        auto *row = new NeedsYouRowView(InboxMetrics::desktop(), {}, w.nav->top());
        row->set(group(), nullptr, kNow, std::nullopt, std::nullopt, false);
        row->setGeometry(0, 100, 360, 72);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        row->setFocus(Qt::TabFocusReason);
        row->toggleLaterMenu();
        savePng(&w, QStringLiteral("later-menu-dark"));
        // Closes the menu before the sheet opens, so that the next picture shows the sheet alone.
        row->toggleLaterMenu();
        // The sheet's task ends only when the sheet is closed, so waiting for it here would block
        // the test. Detached, it runs as far as showing the sheet, which the next line already
        // finds.
        detach(showLaterSheet(w.button, kNow.toLocal()));
        QVERIFY(w.nav->top()->findChild<LaterSheet *>());
        savePng(&w, QStringLiteral("later-sheet-dark"));
        // Takes the sheet off again so that the dialog is the one on top when it is looked up and
        // drawn.
        w.nav->maybePop();
        FakeTime time(kNow.us);
        detach(showMyWork(w.button, {}, InboxDensity::desktop, {}, nullptr, time));
        QVERIFY(w.nav->top()->findChild<MyWorkView *>());
        // Opened with nothing loaded, the dialog has to say so instead of showing an empty list,
        // which would read as having no work.
        QCOMPARE(w.nav->top()->findChild<MyWorkView *>()->message(), MyWorkView::kNotLoaded);
        savePng(&w, QStringLiteral("my-work-dialog-dark"));
        w.nav->maybePop();
    }

    void taskRows()
    {
        NeedsYouTaskRowView row(InboxMetrics::desktop(), {});
        row.set(QStringLiteral("Ship notes"), std::nullopt, QStringLiteral("Due 17:00"), true);
        // With no channel the line holds the due text alone, without a leading dot. Once both are
        // there, as after the second set(), the channel comes first and " · " joins them.
        QCOMPARE(row.meta(), QStringLiteral("Due 17:00"));
        // The spoken name puts a comma between title and meta line.
        QCOMPARE(row.accessibleName(), QStringLiteral("Ship notes, Due 17:00"));
        row.set(QStringLiteral("Ship notes"), QStringLiteral("#release"), QStringLiteral("Due 17:00"), false);
        QCOMPARE(row.meta(), QStringLiteral("#release · Due 17:00"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestNeedsYouViews)
#include "tst_needs_you_views.moc"
