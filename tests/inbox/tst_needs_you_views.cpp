// The needs-you row and the small needs-you views offscreen at both densities: texts and spoken
// labels, the reply move of missed calls, hover actions, the ghost, done rows, folds, the toast
// and the clear desk.

#include "inbox/needs_you_target.h"
#include "inbox/ui/needs_you_row_view.h"
#include "inbox/ui/needs_you_views.h"
#include "inbox_model_support.h"
#include "kit/overlay_window.h"
#include "kit/ui/popup_menu.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QTest>

using namespace ruvo;
using namespace ruvo::test;

namespace {

ServerTime at(const char *hhmm) { return *ServerTime::parse(QStringLiteral("2025-03-05T%1:00Z").arg(QLatin1String(hhmm))); }

NeedsYouGroup group(std::optional<NeedsYouKind> kind = NeedsYouKind::mention)
{
    NeedsYouGroup g;
    g.id = QStringLiteral("g1");
    g.groupKey = QStringLiteral("mention:m1");
    g.kind = kind;
    g.channelId = QStringLiteral("c1");
    g.channelName = QStringLiteral("general");
    g.actor = NeedsYouPerson{QStringLiteral("u-ann"), QStringLiteral("ann"), QStringLiteral(" Ann Lee ")};
    g.preview = QStringLiteral("can you look?");
    g.refId = QStringLiteral("m1");
    g.anchorMessageId = QStringLiteral("m1");
    g.lastAt = at("09:20");
    g.waitingSince = g.lastAt;
    g.state = NeedsYouState::unseen;
    return g;
}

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

void savePng(QWidget *w, const QString &name)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/inbox-screens");
    QDir().mkpath(dir);
    w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

const Timestamp kNow = ts(QStringLiteral("09:41"));

} // namespace

class TestNeedsYouViews : public QObject {
    Q_OBJECT
private slots:
    void init() { pinZone("UTC"); }

    void rowTexts_data()
    {
        QTest::addColumn<NeedsYouGroup>("g");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("intent");
        NeedsYouGroup unseen = group();
        QTest::newRow("unseen mention") << unseen << "Ann Lee, #general, Mention, can you look?, 09:20, new" << "Reply"
                                        << int(InboxItemIntent::reply);
        NeedsYouGroup seen = group();
        seen.state = NeedsYouState::waiting;
        QTest::newRow("seen: no new") << seen << "Ann Lee, #general, Mention, can you look?, 09:20" << "Reply"
                                      << int(InboxItemIntent::reply);
        NeedsYouGroup dm = seen;
        dm.isDm = true;
        dm.preview.clear();
        QTest::newRow("direct: no #") << dm << "Ann Lee, Mention, 09:20" << "Reply" << int(InboxItemIntent::reply);
        NeedsYouGroup missed = seen;
        missed.kind = NeedsYouKind::missedCall;
        missed.preview.clear();
        QTest::newRow("missed call") << missed << "Ann Lee, #general, Missed call, 09:20" << "Call back"
                                     << int(InboxItemIntent::callBack);
        NeedsYouGroup later = seen;
        later.state = NeedsYouState::later;
        later.laterUntil = *ServerTime::parse(QStringLiteral("2025-03-06T09:00:00Z"));
        later.actor.reset();
        later.preview.clear();
        QTest::newRow("later: the back label") << later << "#general, Mention, Back tomorrow 09:00" << "Reply"
                                               << int(InboxItemIntent::reply);
    }
    void rowTexts()
    {
        QFETCH(NeedsYouGroup, g);
        QFETCH(QString, spoken);
        QFETCH(QString, reply);
        QFETCH(int, intent);
        for (const bool phone : {false, true}) {
            QList<InboxTarget> opened;
            NeedsYouRowView row(phone ? InboxMetrics::phoneMetrics() : InboxMetrics::desktop(),
                                {[&](const InboxTarget &t) { opened << t; }, {}, nullptr});
            row.set(g, nullptr, kNow, std::nullopt, std::nullopt, false);
            QCOMPARE(row.semantics(), spoken);
            QCOMPARE(row.accessibleName(), spoken);
            QCOMPARE(row.replyLabel(), reply);
            QCOMPARE(row.accessibleActionNames(),
                     phone ? QStringList({reply, "Done", "Later"}) : QStringList({reply, "Done"}));
            row.runAccessibleAction(reply);
            row.click();
            QCOMPARE(opened, (QList<InboxTarget>{needsYouTarget(g, InboxItemIntent(intent)), needsYouTarget(g)}));
        }
    }

    void backLabelWhenLaterNeedsATime()
    {
        NeedsYouGroup g = group();
        g.state = NeedsYouState::later; // without a later-until time: its row time
        NeedsYouRowView row(InboxMetrics::desktop(), {});
        row.set(g, nullptr, kNow, std::nullopt, std::nullopt, false);
        QCOMPARE(row.timeLabel(), QStringLiteral("09:20"));
        QCOMPARE(row.kindLine(), QStringLiteral("Mention"));
    }

    void hoverActionsFollowHoverFocusAndTheMenu()
    {
        OverlayWindow w;
        auto *row = new NeedsYouRowView(InboxMetrics::desktop(), {}, w.nav->top());
        row->set(group(), nullptr, kNow, std::nullopt, std::nullopt, false);
        row->setGeometry(0, 100, 360, 72);
        w.show();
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
        w.button->setFocus();
        QVERIFY(!row->hoverActions()->isVisible());

        // The phone never shows them.
        auto *phoneRow = new NeedsYouRowView(InboxMetrics::phoneMetrics(), {}, w.nav->top());
        phoneRow->set(group(), nullptr, kNow, std::nullopt, std::nullopt, false);
        phoneRow->setGeometry(0, 200, 360, 84);
        phoneRow->show();
        hover(phoneRow, true);
        QVERIFY(!phoneRow->hoverActions()->isVisible());
    }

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
            row.set(group(), nullptr, kNow, ghost, QStringLiteral("Bob"), false);
            QVERIFY(row.showsGhost());
            QVERIFY(!row.canSwipe());
            QVERIFY(row.accessibleActionNames().isEmpty());
            QCOMPARE(row.accessibleName(), row.ghostLine());
            QCOMPARE(bool(row.action()), undoable);
            if (undoable) {
                QCOMPARE(row.action()->objectName(), QStringLiteral("needs-you-ghost-undo"));
                QCOMPARE(row.action()->accessibleName(), QStringLiteral("Undo: ") + row.ghostLine());
            }
        }
    }

    void doneRows_data()
    {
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
        NeedsYouDoneRowView row(InboxMetrics::desktop(), [&](const InboxTarget &t) { opened << t; });
        row.setGroup(g, nullptr, kNow);
        QCOMPARE(bool(row.action()), undo);
        if (undo)
            QCOMPARE(row.action()->accessibleName(), QStringLiteral("Undo: Ann Lee · #general"));
        row.click();
        QCOMPARE(opened, QList<InboxTarget>{InboxTarget::conversation(QStringLiteral("c1"))}); // never the item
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
        QCOMPARE(NeedsYouDoneRowView::whoOf(g), QString());
        QCOMPARE(NeedsYouDoneRowView::reasonLine(g, kNow), QStringLiteral("Done")); // no time without one
    }

    void foldsToastAndDesk()
    {
        for (const bool phone : {false, true}) {
            const InboxMetrics &m = phone ? InboxMetrics::phoneMetrics() : InboxMetrics::desktop();
            NeedsYouFoldRow older(m, {});
            older.set(QStringLiteral("Older (3)"), std::nullopt, false, false);
            QCOMPARE(older.topGap(), 0.0);
            QCOMPARE(older.accessibleName(), QStringLiteral("Older (3)"));
            NeedsYouFoldRow later(m, {});
            later.set(QStringLiteral("Later"), QStringLiteral("2"), true, true);
            QCOMPARE(later.topGap(), phone ? 0.0 : 8.0);
            QCOMPARE(later.accessibleName(), QStringLiteral("Later, 2"));
            QCOMPARE(later.accessibleDescription(), QStringLiteral("expanded"));

            NeedsYouToastView toast(m);
            toast.setToast({QStringLiteral("Could not mark done."), std::nullopt}, nullptr);
            QCOMPARE(toast.startPadding(), 12.0);
            QCOMPARE(toast.endPadding(), 12.0);
            QVERIFY(!toast.undoAction()->isVisibleTo(&toast));
            toast.setToast({QStringLiteral("Done"), NeedsYouUndo{QStringLiteral("g1"), QStringLiteral("t"), QStringLiteral("c1|k")}}, nullptr);
            QCOMPARE(toast.endPadding(), 4.0);
            QVERIFY(toast.undoAction()->isVisibleTo(&toast));
            QCOMPARE(toast.undoAction()->accessibleName(), QStringLiteral("Undo Done"));
        }
        QCOMPARE(NeedsYouDeskClear::catchUpLabel(1), QStringLiteral("Catch up · 1 channel"));
        QCOMPARE(NeedsYouDeskClear::catchUpSpoken(1), QStringLiteral("Catch up on 1 channel"));
        QCOMPARE(NeedsYouDeskClear::catchUpLabel(3), QStringLiteral("Catch up · 3 channels"));
        int toggles = 0;
        NeedsYouDeskClear desk(InboxMetrics::desktop(), [&] { ++toggles; });
        desk.setCatchUpCount(0);
        QVERIFY(!desk.catchUpAction());
        desk.setCatchUpCount(1);
        QCOMPARE(desk.catchUpAction()->text(), QStringLiteral("Catch up · 1 channel"));
        desk.catchUpAction()->click();
        QCOMPARE(toggles, 1);
    }

    void taskRows()
    {
        NeedsYouTaskRowView row(InboxMetrics::desktop(), {});
        row.set(QStringLiteral("Ship notes"), std::nullopt, QStringLiteral("Due 17:00"), true);
        QCOMPARE(row.meta(), QStringLiteral("Due 17:00"));
        QCOMPARE(row.accessibleName(), QStringLiteral("Ship notes, Due 17:00"));
        row.set(QStringLiteral("Ship notes"), QStringLiteral("#release"), QStringLiteral("Due 17:00"), false);
        QCOMPARE(row.meta(), QStringLiteral("#release · Due 17:00"));
    }
};

QTEST_MAIN(TestNeedsYouViews)
#include "tst_needs_you_views.moc"
