// The work panes in the signed-in window as a person uses them: a decision card on a phone-wide
// window, its surface through a change of theme, a review's new status read out, and the work
// editor's title read as a heading.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "conversation/ui/chat_scaffold.h"
#include "kit/theme/ui/ruvo_style.h"
#include "shell/shell_navigation.h"
#include "shell/ui/shell_conversation_panes.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_lists.h"
#include "work/ui/work_pane_controls.h"
#include "work/ui/work_segments.h"
#include "work/ui/workspace_workbench.h"
#include "work/workspace_work.h"
#include "workspace/domains/work_items.h"

#include <QAnimationDriver>
#include <QVariantAnimation>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include "support/animations.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// alice approves; bob proposed a decision whose summary takes two lines on a phone.
struct World : AliceAndBob {
    QString decision;
    World() : AliceAndBob(3)
    {
        decision = server.workspace().get<testing::WorkItemsDomain>().addDecision(
            {.channelId = general,
             .title = QStringLiteral("Move the release train"),
             .body = QStringLiteral("We ship on Thursdays from now on and keep Fridays for fixes, reviews and "
                                    "the release notes."),
             .ownerId = bob,
             .approverId = alice,
             .createdBy = bob});
    }
};

// #general open on its Decisions tab, the card of the world's decision shown.
DecisionCard *openDecisions(SignedInWindow &w, const World &world)
{
    HomeShell *shell = w.shell;
    if (!QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); },
                         10000))
        return nullptr;
    detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
    WorkspaceWorkbench *bench = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                const ChatScaffold *s = shownConversation(shell);
                return s && (bench = workbenchOf(s)) && bench->data()->decisions().size() == 1;
            },
            10000))
        return nullptr;
    QTest::mouseClick(bench->tabs()->segment(1), Qt::LeftButton);
    DecisionCard *card = nullptr;
    QTest::qWaitFor([&] {
        for (DecisionCard *c : bench->findChildren<DecisionCard *>())
            if (c->isVisible() && !c->inlineForm())
                card = c;
        return card != nullptr;
    });
    return card;
}

// Animations stand still while it lives: a test moves them itself, so a slow machine sees each
// one under way.
class HeldAnimations : public QAnimationDriver {
public:
    HeldAnimations() { install(); }
    ~HeldAnimations() override { uninstall(); }
    qint64 elapsed() const override { return 0; }
};

} // namespace

class TestWorkInWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installRuvoStyle(); }

    // On a phone-wide window the card shows the whole summary of two lines above who proposed it.
    void aDecisionCardShowsItsWholeSummaryOnAPhone()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(480, 800));
        DecisionCard *card = openDecisions(w, world);
        QVERIFY(card);
        auto *proposal = card->findChild<QWidget *>(QStringLiteral("decision-proposal"));
        auto *meta = card->findChild<QLabel *>(QStringLiteral("decision-meta"));
        QVERIFY(proposal && meta);
        QTRY_VERIFY(proposal->isVisible() && proposal->width() > 0);
        saveShot(&w.window, QStringLiteral("decision-card-480"));
        const QFontMetrics fm(RuvoContext::of(proposal).type().role(TextRole::preview).font());
        const QString summary = json::textOrEmpty(card->decision(), "body");
        const int needed = fm.boundingRect(QRect(0, 0, proposal->width(), 10'000), Qt::TextWordWrap, summary).height();
        QVERIFY2(needed > fm.lineSpacing() && needed < 3 * fm.lineSpacing(), "not two lines");
        // As tall as its two lines, all of it above the next line.
        QVERIFY2(
            proposal->height() >= proposal->heightForWidth(proposal->width()),
            qPrintable(
                QStringLiteral("%1 of %2").arg(proposal->height()).arg(proposal->heightForWidth(proposal->width()))));
        QVERIFY(meta->geometry().top() >= proposal->geometry().bottom());
        QVERIFY(card->rect().contains(meta->geometry()));
        w.window.setFixed(ruvoTheme(RuvoTokens::clearDeskDark()));
        QTRY_COMPARE(card->surfaceFill(), RuvoTokens::clearDeskDark().canvas);
        saveShot(&w.window, QStringLiteral("decision-card-480-dark"));
    }

    // The Decisions list's summary and its actions stand at both ends of one line while they fit;
    // on a phone-wide window the actions move to a line of their own below the summary, which keeps
    // to one line.
    void theDecisionsSummaryAndActionsWrapAsAWhole_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("oneLine");
        QTest::newRow("phone") << 480 << false;
        QTest::newRow("desk") << 1440 << true;
    }
    void theDecisionsSummaryAndActionsWrapAsAWhole()
    {
        QFETCH(int, width);
        QFETCH(bool, oneLine);
        World world;
        SignedInWindow w(world.server, world.alice, QSize(width, 800));
        DecisionCard *card = openDecisions(w, world);
        QVERIFY(card);
        WorkDecisionList *list = nullptr;
        for (QWidget *up = card; up && !list; up = up->parentWidget())
            list = dynamic_cast<WorkDecisionList *>(up);
        QVERIFY(list);
        QLabel *summary = list->summaryLabel();
        auto *head = list->findChild<QWidget *>(QStringLiteral("work-list-head"));
        auto *actions = list->findChild<QWidget *>(QStringLiteral("work-list-actions"));
        QVERIFY(summary && head && actions);
        QCOMPARE(summary->text(), QStringLiteral("1 decision · 1 waiting on you"));
        QTRY_VERIFY(actions->isVisible() && actions->width() > 0);
        saveShot(&w.window, QStringLiteral("decisions-head-%1").arg(width));
        QVERIFY(summary->height() < 2 * summary->fontMetrics().lineSpacing());
        if (oneLine) {
            QVERIFY(actions->geometry().left() > summary->geometry().right());
            QCOMPARE(actions->geometry().right(), head->rect().right());
        } else {
            QVERIFY(actions->geometry().top() >= summary->geometry().bottom() + 8);
            QCOMPARE(actions->geometry().left(), 0);
        }
    }

    // A change of theme eases the card's surface to the new colours over 200 ms.
    void aDecisionCardEasesIntoANewTheme()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1100, 800));
        DecisionCard *card = openDecisions(w, world);
        QVERIFY(card);
        const RuvoTokens &light = RuvoTokens::clearDeskLight(), &dark = RuvoTokens::clearDeskDark();
        QCOMPARE(card->surfaceFill(), light.canvas);
        HeldAnimations held;
        w.window.setFixed(ruvoTheme(dark));
        QCOMPARE(card->surfaceFill(), light.canvas);
        QCOMPARE(card->surfaceBorder(), light.line);
        QVariantAnimation *ease = nullptr;
        QTRY_VERIFY((ease = animationUnderWay(card))); // the theme may reach the card a few events later
        QCOMPARE(ease->duration(), 200);
        ease->setCurrentTime(100);
        QVERIFY(card->surfaceFill() != light.canvas && card->surfaceFill() != dark.canvas);
        ease->setCurrentTime(200);
        QCOMPARE(card->surfaceFill(), dark.canvas);
        QCOMPARE(card->surfaceBorder(), dark.line);
    }

    // Approving from the card: the list is made anew with the reviewed decision, and its badge
    // changes from the old status to the new one (cross-faded, and read out as a live region)
    // rather than appearing as if it had always read so.
    void aReviewedDecisionsBadgeChangesFromItsOldStatus()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1100, 800));
        DecisionCard *card = openDecisions(w, world);
        QVERIFY(card && card->approveButton());
        HeldAnimations held;
        card->approveButton()->click();
        // Asked anew each time: the list may be made anew again (the workspace's echo).
        const auto shownBadge = [&]() -> WorkStatusBadge * {
            WorkStatusBadge *badge = nullptr;
            for (DecisionCard *c : w.shell->findChildren<DecisionCard *>())
                if (c->isVisible() && !c->inlineForm())
                    badge = c->findChild<WorkStatusBadge *>();
            return badge;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shownBadge() && shownBadge()->label() == QStringLiteral("Decision · Approved"), 10000);
        WorkStatusBadge *badge = shownBadge();
        QCOMPARE(badge->fadingLabel(), QStringLiteral("Decision · Pending"));
        QVariantAnimation *fade = animationUnderWay(badge);
        QVERIFY(fade);
        fade->setCurrentTime(fade->duration());
        QCOMPARE(badge->fadingLabel(), QString());
    }

    // The work editor's title is read as a heading.
    void theEditorsTitleIsAHeading()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1100, 800));
        QVERIFY(openDecisions(w, world));
        QPushButton *propose = nullptr;
        QTRY_VERIFY((propose = w.shell->findChild<QPushButton *>(QStringLiteral("work-propose")))
                    && propose->isVisible() && propose->isEnabled());
        propose->click();
        QLabel *title = nullptr;
        QTRY_VERIFY((title = w.window.findChild<QLabel *>(QStringLiteral("work-editor-title"))) && title->isVisible());
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(title);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Heading);
        QCOMPARE(a->text(QAccessible::Name), title->text());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkInWindow)
#include "tst_work_in_window.moc"
