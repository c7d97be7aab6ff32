// The work panes in the signed-in window as a person uses them: a decision card's whole summary on
// a phone-wide window (in the Decisions tab and the conversation's footer, in every look, opened
// there or narrowed to it), its surface through a change of theme, a review's new status read out,
// a file row's items wrapping whole on a narrow window, and the work editor's title read as a heading.
#include "shell/signed_in_window.h"

#include "base/async.h"
#include "conversation/ui/chat_scaffold.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/ui/text_lines.h"
#include "shell/shell_navigation.h"
#include "shell/ui/shell_conversation_panes.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_lists.h"
#include "work/ui/work_pane_controls.h"
#include "work/ui/work_segments.h"
#include "work/ui/workspace_workbench.h"
#include "work/workspace_work.h"
#include "session/appearance.h"
#include "support/run_sync.h"
#include "workspace/domains/attachments.h"
#include "workspace/domains/conversations.h"
#include "workspace/domains/work_items.h"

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

// A summary of one line on the widest card and two on a phone's.
const QString kFreezeSummary = QStringLiteral("Freeze on Tuesday, ship on Thursday morning, support on call.");

// alice approves; bob proposed a decision whose summary takes two lines on a phone.
struct World : AliceAndBob {
    QString decision;
    explicit World(const QString &body = QStringLiteral("We ship on Thursdays from now on and keep Fridays for "
                                                        "fixes, reviews and the release notes."))
        : AliceAndBob(3)
    {
        decision = server.workspace().get<testing::WorkItemsDomain>().addDecision(
            {.channelId = general,
             .title = QStringLiteral("Move the release train"),
             .body = body,
             .ownerId = bob,
             .approverId = alice,
             .createdBy = bob});
    }
};

// The full card shown now in the conversation on screen: in its Decisions tab, or in the footer
// after its messages.
DecisionCard *shownCard(HomeShell *shell, bool footer)
{
    const ChatScaffold *screen = shownConversation(shell);
    if (!screen)
        return nullptr;
    for (DecisionCard *c : screen->findChildren<DecisionCard *>()) {
        const bool inFooter = c->parentWidget() && c->parentWidget()->objectName() == QLatin1String("work-footer");
        if (c->isVisible() && !c->inlineForm() && inFooter == footer)
            return c;
    }
    return nullptr;
}

// #general open (unless it already is) with the world's decision loaded; the card of the
// Decisions tab, or of the footer on the messages tab.
DecisionCard *openCard(SignedInWindow &w, const World &world, bool footer)
{
    HomeShell *shell = w.shell;
    if (!QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); },
                         10000))
        return nullptr;
    if (!shownConversation(shell))
        detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
    WorkspaceWorkbench *bench = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                const ChatScaffold *s = shownConversation(shell);
                return s && (bench = workbenchOf(s)) && bench->data()->decisions().size() == 1;
            },
            10000))
        return nullptr;
    const int tab = footer ? 0 : 1;
    if (bench->tab() != tab)
        QTest::mouseClick(bench->tabs()->segment(tab), Qt::LeftButton);
    DecisionCard *card = nullptr;
    QTest::qWaitFor([&] { return (card = shownCard(shell, footer)) != nullptr; }, 10000);
    return card;
}

DecisionCard *openDecisions(SignedInWindow &w, const World &world) { return openCard(w, world, false); }

// What keeps the card's summary from being read whole where it stands: a line of it cut by its
// box or standing under the meta line ("Proposed by …"), or the card cut by what holds it. Empty
// when every line is in view.
QString summaryCut(DecisionCard *card, const QString &summary = kFreezeSummary)
{
    auto *proposal = card->findChild<QWidget *>(QStringLiteral("decision-proposal"));
    auto *meta = card->findChild<QLabel *>(QStringLiteral("decision-meta"));
    if (!proposal || !meta || !proposal->isVisible() || !meta->isVisible() || proposal->width() <= 0)
        return QStringLiteral("no summary and meta line shown");
    const RuvoTextStyle &role = RuvoContext::of(proposal).type().role(TextRole::preview);
    const int lines = int(wrapLines(role.font(), summary, proposal->width(), 0).size());
    if (lines != 2)
        return QStringLiteral("the summary takes %1 lines at %2 px").arg(lines).arg(proposal->width());
    const int bottom = proposal->geometry().top() + int(std::ceil(lines * role.lineHeight()));
    if (proposal->geometry().bottom() + 1 < bottom || meta->geometry().top() < bottom)
        return QStringLiteral("the summary's lines end at %1, its box at %2, the meta line starts at %3")
            .arg(bottom)
            .arg(proposal->geometry().bottom() + 1)
            .arg(meta->geometry().top());
    if (!card->rect().contains(meta->geometry()))
        return QStringLiteral("the meta line ends at %1, the card at %2")
            .arg(meta->geometry().bottom())
            .arg(card->rect().bottom());
    if (!card->parentWidget()->rect().contains(card->geometry()))
        return QStringLiteral("the card is cut by what holds it");
    return {};
}

// #general open on its Files tab with one file of alice's (so she may link a new version); its row.
WorkFileRow *openFileRow(SignedInWindow &w, const World &world)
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
                return s && (bench = workbenchOf(s)) && bench->data()->files().size() == 1;
            },
            10000))
        return nullptr;
    QTest::mouseClick(bench->tabs()->segment(3), Qt::LeftButton);
    WorkFileRow *row = nullptr;
    QTest::qWaitFor(
        [&] {
            const ChatScaffold *s = shownConversation(shell);
            auto *files = s ? s->findChild<WorkFilesList *>() : nullptr;
            row = files && files->isVisible() && files->rows().size() == 1 ? files->rows()[0] : nullptr;
            return row != nullptr;
        },
        10000);
    return row;
}

// What keeps an item of the file row's line from being read whole: one cut by the row or the
// window, a button narrower than its text, the meta broken onto further lines while the row is
// wide enough for it, items overlapping or closer than 16 on a line. Empty when all stand whole.
QString fileRowCut(WorkFileRow *row, QWidget *window)
{
    auto *meta = row->findChild<QLabel *>(QStringLiteral("work-file-meta"));
    if (!meta || !row->linkButton() || !row->isVisible())
        return QStringLiteral("no meta or \"Link new version\" shown");
    const QList<QWidget *> items{meta, row->sourceButton(), row->historyButton(), row->linkButton()};
    for (QWidget *item : items) {
        const QRect inWindow(item->mapTo(window, QPoint(0, 0)), item->size());
        if (!item->isVisible() || !row->rect().contains(item->geometry()) || !window->rect().contains(inWindow))
            return QStringLiteral("\"%1\" at %2,%3 %4x%5 is cut (row %6 wide, window %7)")
                .arg(item->property("text").toString())
                .arg(inWindow.x())
                .arg(inWindow.y())
                .arg(item->width())
                .arg(item->height())
                .arg(row->width())
                .arg(window->width());
    }
    for (QWidget *item : items.mid(1))
        if (item->width() < item->sizeHint().width())
            return QStringLiteral("\"%1\" is %2 wide, its text %3")
                .arg(item->property("text").toString())
                .arg(item->width())
                .arg(item->sizeHint().width());
    const int oneLine = meta->fontMetrics().horizontalAdvance(meta->text());
    if (oneLine < row->width() && meta->height() >= 2 * meta->fontMetrics().lineSpacing())
        return QStringLiteral("the meta breaks in a column %1 wide, %2 high").arg(meta->width()).arg(meta->height());
    for (qsizetype i = 0; i < items.size(); ++i)
        for (qsizetype j = i + 1; j < items.size(); ++j) {
            const QRect a = items[i]->geometry(), b = items[j]->geometry();
            const bool sameLine = a.top() <= b.bottom() && b.top() <= a.bottom();
            if (a.intersects(b) || (sameLine && std::abs(b.left() - a.right() - 1) < 16))
                return QStringLiteral("\"%1\" and \"%2\" stand closer than 16")
                    .arg(items[i]->property("text").toString(), items[j]->property("text").toString());
        }
    return {};
}

} // namespace

class TestWorkInWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installRuvoStyle(); }

    // On a phone-wide window the card shows every line of a summary that takes one line on the
    // widest card and two here, above who proposed it: in the Decisions tab and in the footer
    // after the messages, in light, dark and classic, opened at 480 px or narrowed to it.
    void aDecisionCardShowsItsWholeSummaryOnAPhone_data()
    {
        QTest::addColumn<bool>("footer");
        QTest::addColumn<QString>("look");
        QTest::addColumn<bool>("narrowed");
        QTest::newRow("tab, light") << false << QStringLiteral("light") << false;
        QTest::newRow("tab, dark") << false << QStringLiteral("dark") << false;
        QTest::newRow("tab, classic") << false << QStringLiteral("classic") << false;
        QTest::newRow("tab, light, narrowed") << false << QStringLiteral("light") << true;
        QTest::newRow("footer, light") << true << QStringLiteral("light") << false;
        QTest::newRow("footer, dark, narrowed") << true << QStringLiteral("dark") << true;
        QTest::newRow("footer, classic, narrowed") << true << QStringLiteral("classic") << true;
    }
    void aDecisionCardShowsItsWholeSummaryOnAPhone()
    {
        QFETCH(bool, footer);
        QFETCH(QString, look);
        QFETCH(bool, narrowed);
        World world(kFreezeSummary);
        // As the root view gives it: the look chosen, and its theme in force from the start.
        const bool classic = look == QLatin1String("classic"), dark = look == QLatin1String("dark");
        AppearanceController appearance(dark ? RuvoAppearance::dark : RuvoAppearance::light,
                                        classic ? RuvoLayout::classic : RuvoLayout::clearDesk, Brightness::light,
                                        [](QString, std::optional<QString>) -> QCoro::Task<> { co_return; });
        const RuvoTokens &tokens = classic ? RuvoTokens::classic()
                                   : dark  ? RuvoTokens::clearDeskDark()
                                           : RuvoTokens::clearDeskLight();
        SignedInWindow w(world.server, world.alice, QSize(narrowed ? 1100 : 480, 800), &appearance, false, false,
                         ruvoTheme(tokens));
        QVERIFY(openCard(w, world, footer));
        if (narrowed) {
            w.window.resize(480, 800);
            QVERIFY(waitUntil([&] { return RuvoContext::of(w.shell).type().phone; }));
            QVERIFY(openCard(w, world, footer));
        }
        // On the widest card (560) the summary takes one line: a height taken there is too short here.
        const QFont font = RuvoContext::of(w.shell).type().role(TextRole::preview).font();
        QCOMPARE(wrapLines(font, kFreezeSummary, 560 - 24, 0).size(), 1);
        QString cut;
        // Asked anew each time: the window may still be settling, or make the card anew.
        const bool whole = waitUntil([&] {
            DecisionCard *card = shownCard(w.shell, footer);
            cut = card ? summaryCut(card) : QStringLiteral("no card shown");
            return cut.isEmpty();
        });
        saveShot(&w.window, QStringLiteral("decision-card-480-%1-%2%3")
                                .arg(footer ? QStringLiteral("footer") : QStringLiteral("tab"), look,
                                     narrowed ? QStringLiteral("-narrowed") : QString()));
        QVERIFY2(whole, qPrintable(cut));
        QCOMPARE(shownCard(w.shell, footer)->surfaceFill(), tokens.canvas);
    }

    // On a wide window the footer's card is drawn at most 560 wide, where its summary takes two
    // lines: its height is taken at that width, not at the footer's.
    void aFooterCardOnAWideWindowShowsItsWholeSummary()
    {
        const QString summary = QStringLiteral(
            "We ship on Thursdays from now on and keep Fridays for fixes, reviews, the release notes and the retro.");
        World world(summary);
        SignedInWindow w(world.server, world.alice, QSize(1280, 800));
        QVERIFY(openCard(w, world, true));
        const QFont font = RuvoContext::of(w.shell).type().role(TextRole::preview).font();
        QString cut;
        const bool whole = waitUntil([&] {
            DecisionCard *card = shownCard(w.shell, true);
            cut = card ? summaryCut(card, summary) : QStringLiteral("no card shown");
            if (cut.isEmpty() && card->width() != 560)
                cut = QStringLiteral("the card is %1 wide").arg(card->width());
            // Laid out at the footer's width, it would take one line.
            const int footerWidth = card ? card->parentWidget()->contentsRect().width() : 0;
            if (cut.isEmpty() && wrapLines(font, summary, footerWidth - 24, 0).size() != 1)
                cut = QStringLiteral("the summary takes more than one line at the footer's %1 px").arg(footerWidth);
            return cut.isEmpty();
        });
        saveShot(&w.window, QStringLiteral("decision-card-footer-1280"));
        QVERIFY2(whole, qPrintable(cut));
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

    // The file row's meta and actions wrap onto further lines as whole items where the window is
    // narrow: none cut at its edge, the meta kept to its line rather than a narrow column.
    void theFileRowWrapsWholeItems_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("480") << 480;
        QTest::newRow("700") << 700;
    }
    void theFileRowWrapsWholeItems()
    {
        QFETCH(int, width);
        World world;
        auto &ws = world.server.workspace();
        const QString file = ws.get<testing::AttachmentsDomain>().upload(
            world.alice, world.general, QStringLiteral("Release plan.pdf"), QByteArray("%PDF-1.4 plan"));
        testing::PostOptions with;
        with.attachmentIds = {file};
        ws.postMessage(world.general, world.alice, QStringLiteral("The plan"), with);
        ws.get<testing::WorkItemsDomain>().addFile(file);
        SignedInWindow w(world.server, world.alice, QSize(width, 800));
        QVERIFY(openFileRow(w, world));
        QString cut;
        // Asked anew each time: the window may still be settling, or make the list anew.
        const bool whole = waitUntil([&] {
            const ChatScaffold *s = shownConversation(w.shell);
            auto *files = s ? s->findChild<WorkFilesList *>() : nullptr;
            cut = files && files->rows().size() == 1 ? fileRowCut(files->rows()[0], &w.window)
                                                     : QStringLiteral("no file row shown");
            return cut.isEmpty();
        });
        saveShot(&w.window, QStringLiteral("file-row-%1").arg(width));
        QVERIFY2(whole, qPrintable(cut));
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
