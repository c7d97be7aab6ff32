// The work tabs and decision cards over a real test workspace: the summaries, no empty card after
// a failed first load, evidence chips, a file chain as one row with its history newest first,
// and the review: a conflict shows the server's sentence and then the decision as it stands, a
// cancelled note sends nothing, an empty note is sent, a double Approve sends one request.
// Pictures of the lists and cards in both themes.

#include "base/async.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/ui/navigator.h"
#include "server/attachment_api.h"
#include "support/changes.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_pane_controls.h"
#include "work/ui/work_lists.h"
#include "work/work_world.h"
#include "work/workspace_work.h"
#include "workspace/domains/attachments.h"
#include "workspace/domains/conversations.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// One signed-in user with a window and the work data of #general, built anew by each test so that
// nothing carries over between them. The member order matters: `w` is declared before `window`, so
// the window and the widgets in it are destroyed while the workspace and its server still exist.
struct Lists {
    WorkWorld w;
    RuvoApi *api;
    std::unique_ptr<OverlayWindow> window;
    QWidget *page;
    // A plain pointer that the struct itself doesn't delete: the constructor hands the window to
    // the data as its last argument.
    WorkspaceWorkData *data;

    // An empty `who` signs in alice, which is why the tests below speak of her as "you". Nothing
    // is fetched here: the data stays unloaded until `load()`, so a test can see a list in its
    // loading state or script a failing reply first.
    explicit Lists(const QString &who = {}, const RuvoTokens &tokens = RuvoTokens::clearDeskLight(),
                   QSize size = {760, 720})
    {
        api = &w.signIn(who.isEmpty() ? w.alice : who);
        window = std::make_unique<OverlayWindow>(ruvoTheme(tokens), size);
        // The page is found by object name in the navigator's top route. `add()` later casts its
        // layout without a check, so this page must keep a QVBoxLayout.
        page = window->nav->top()->findChild<QWidget *>(QStringLiteral("home"));
        data = new WorkspaceWorkData(*api, Services{.clock = &Clock::system()}, w.general, window.get());
        window->show();
    }
    // Runs the refresh to its end and then delivers the changes it caused, so that lists already
    // on the page have caught up when this returns. Tests call it again after changing the
    // workspace to play a later poll.
    void load()
    {
        runSync(data->refresh());
        deliverChanges();
    }
    template <typename W>
    W *add(W *widget)
    {
        // Index 0 puts the newest widget above those added before it, and inserting it into the
        // layout makes the page its parent. A test may still delete the widget earlier, as
        // `pictures()` does; Qt then takes it out of the layout.
        static_cast<QVBoxLayout *>(page->layout())->insertWidget(0, widget, 1);
        oneTurn();
        return widget;
    }
    // A file of #general in versions: answers the ids, oldest first.
    QStringList fileChain(int versions, const QString &name = QStringLiteral("plan.pdf"))
    {
        // Each version is uploaded, posted in a message by bob, registered as a work file and
        // linked to the one before it. With three versions, v = 1 gets no link, v = 2 links the
        // first id to the second with number 1, and v = 3 links the second to the third with
        // number 2.
        QStringList ids;
        for (int v = 1; v <= versions; ++v) {
            // The version number goes into the content too, so no two uploads of a chain have the
            // same bytes.
            const QString id = w.ws().get<testing::AttachmentsDomain>().upload(
                w.bob, w.general, name, QByteArray("%PDF-1.4 v") + QByteArray::number(v));
            testing::PostOptions with;
            with.attachmentIds = {id};
            w.ws().postMessage(w.general, w.bob, QStringLiteral("Version %1").arg(v), with);
            w.items().addFile(id);
            // `ids.last()` is still the previous version here, because the new id is appended only
            // afterwards. Appending first would link a file to itself.
            if (!ids.isEmpty())
                w.items().linkRevision(w.bob, w.general, ids.last(), id, v - 1);
            ids << id;
        }
        return ids;
    }
    // Empty when no bar is showing, so comparing this with a text checks both that a bar is up and
    // what it says.
    QString snack() const { return window->bars->isShowing() ? window->bars->text() : QString(); }
    // Counts the review requests for all decisions since this server started, not since the last
    // check: a test with several reviews has to compare against the running total.
    int reviews() { return int(w.server.requests("POST", "/api/channels/*/decisions/*/review").size()); }
};

// Keeps the event loop running until the condition holds, for ten seconds at most, and returns as
// soon as it does. The result has to be checked with QVERIFY, otherwise a timeout goes unnoticed.
bool waitFor(const std::function<bool()> &pred) { return QTest::qWaitFor(pred, 10'000); }

} // namespace

class TestWorkLists : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this once before the other slots, so the style is in place before the first
    // window is built.
    void initTestCase() { installRuvoStyle(); }

    // Alice looks at three decisions: A is pending and hers to approve, B is approved already, and
    // C is pending but bob's to approve. All three count in the total, only A as waiting on her.
    void summariesCountWhatWaits()
    {
        Lists l;
        auto &items = l.w.items();
        items.addDecision({.channelId = l.w.general,
                           .title = QStringLiteral("A"),
                           .ownerId = l.w.bob,
                           .approverId = l.w.alice,
                           .createdBy = l.w.bob});
        items.addDecision({.channelId = l.w.general,
                           .title = QStringLiteral("B"),
                           .status = QStringLiteral("approved"),
                           .ownerId = l.w.bob,
                           .approverId = l.w.alice,
                           .createdBy = l.w.bob});
        items.addDecision({.channelId = l.w.general,
                           .title = QStringLiteral("C"),
                           .ownerId = l.w.alice,
                           .approverId = l.w.bob,
                           .createdBy = l.w.alice});
        // Four tasks, one of them done, give "4 tasks · 3 open": a task in progress counts as open
        // just like one still to do.
        for (const char *status : {"todo", "in_progress", "done", "todo"})
            items.addTask({.channelId = l.w.general,
                           .title = QStringLiteral("t"),
                           .ownerId = l.w.alice,
                           .status = QLatin1String(status),
                           .createdBy = l.w.alice});
        // Both lists are made before the load, because the loading placeholder checked below
        // exists only while there is no data yet.
        auto *decisions = l.add(new WorkDecisionList(l.data, {}, {}, {}));
        auto *tasks = l.add(new WorkTaskList(l.data, {}, {}));
        QVERIFY(decisions->findChild<QWidget *>(QStringLiteral("work-list-loading")));
        l.load();
        QCOMPARE(decisions->summaryLabel()->text(), QStringLiteral("3 decisions · 1 waiting on you"));
        // The accessible name repeats the visible summary with the heading in front, since the
        // counts alone don't tell a screen reader which list they belong to.
        QCOMPARE(decisions->summaryLabel()->accessibleName(),
                 QStringLiteral("Decisions, 3 decisions · 1 waiting on you"));
        QVERIFY(decisions->findChild<QPushButton *>(QStringLiteral("work-start-review")));
        QCOMPARE(decisions->cards().size(), 3);
        // The cards come in the order the decisions were added: index 0 is A and index 2 is C.
        QCOMPARE(decisions->cards()[0]->statusLabel(), QStringLiteral("Decision · Pending"));
        QVERIFY(decisions->cards()[0]->approveButton());
        QVERIFY(decisions->cards()[2]->contextButton()); // alice proposed it; bob reviews
        // Compares just the part before the first " · "; the rest of the line is left out of the
        // check.
        QCOMPARE(decisions->cards()[2]->metaText().section(QStringLiteral(" · "), 0, 0),
                 QStringLiteral("Proposed by you"));
        QCOMPARE(tasks->summaryLabel()->text(), QStringLiteral("4 tasks · 3 open"));
    }

    void emptyListsAndAFailedFirstLoad()
    {
        // Loaded and truly without decisions: this is the case where the empty card belongs.
        Lists l;
        auto *decisions = l.add(new WorkDecisionList(l.data, {}, {}, {}));
        l.load();
        QVERIFY(decisions->emptyCard());
        QCOMPARE(decisions->summaryLabel()->text(), QString()); // the heading line holds only the action

        // A second world with its own server, so the scripted failure can't touch the first. The
        // reply must be scripted before `load()`, because the test is about the very first fetch
        // failing.
        Lists failing;
        failing.w.server.script("GET", "/api/channels/*/workspace", Reply::error(500, QStringLiteral("Boom.")));
        auto *tasks = failing.add(new WorkTaskList(failing.data, {}, {}));
        failing.load();
        QVERIFY(failing.data->error());
        // After a failed first load nobody knows whether there are tasks, so a card saying there
        // are none would be false. The placeholder has to go as well, since nothing is loading any
        // more, and adding stays disabled.
        QVERIFY(!tasks->emptyCard());
        QVERIFY(!tasks->findChild<QWidget *>(QStringLiteral("work-list-loading")));
        QVERIFY(!tasks->findChild<QPushButton *>(QStringLiteral("work-add-task"))->isEnabled());
    }

    void evidenceChips_data()
    {
        QTest::addColumn<int>("known");
        QTest::addColumn<int>("unknown");
        QTest::addColumn<int>("chips");
        QTest::addColumn<QString>("more");
        // Three known files and two unknown ids give three chips and no "more" text: unknown ids
        // are neither shown nor counted. Counting them would give "+2 more" here.
        QTest::newRow("five ids, two unknown") << 3 << 2 << 3 << "";
        // Six known files show three chips, and the other 6 - 3 = 3 become "+3 more".
        QTest::newRow("six matching") << 6 << 0 << 3 << "+3 more";
    }
    void evidenceChips()
    {
        QFETCH(int, known);
        QFETCH(int, unknown);
        QFETCH(int, chips);
        QFETCH(QString, more);
        Lists l;
        QStringList evidence;
        // Each file is a chain of one version with a name of its own (f0.pdf, f1.pdf and so on),
        // so `first()` is its only id and no two chips stand for the same file.
        for (int i = 0; i < known; ++i)
            evidence << l.fileChain(1, QStringLiteral("f%1.pdf").arg(i)).first();
        // These ids name no uploaded file.
        for (int i = 0; i < unknown; ++i)
            evidence << QStringLiteral("missing-%1").arg(i);
        l.w.items().addDecision({.channelId = l.w.general,
                                 .title = QStringLiteral("D"),
                                 .ownerId = l.w.alice,
                                 .createdBy = l.w.alice,
                                 .evidenceIds = evidence});
        auto *list = l.add(new WorkDecisionList(l.data, {}, {}, {}));
        l.load();
        // `value(0)` gives null for an empty list where `[0]` would assert, so a missing card ends
        // in an ordinary test failure on the next line.
        DecisionCard *card = list->cards().value(0);
        QVERIFY(card);
        QCOMPARE(card->evidenceNames().size(), chips);
        QCOMPARE(card->moreText(), more);
    }

    void aFileChainIsOneRowWithItsHistoryNewestFirst()
    {
        Lists l;
        const QStringList chain = l.fileChain(3);
        auto *files = l.add(new WorkFilesList(l.data, {}, {}));
        l.load();
        // Three uploads count as one file, because the summary counts chains and not versions.
        QCOMPARE(files->summaryLabel()->text(), QStringLiteral("1 file"));
        QCOMPARE(files->rows().size(), 1);
        WorkFileRow *row = files->rows()[0];
        // The row speaks for the newest version. Only the start is compared, so the last part of
        // the line may vary from run to run.
        QVERIFY(row->metaText().startsWith(QStringLiteral("Version 3 · bob · ")));
        QVERIFY(row->sourceButton()->isEnabled());

        row->historyButton()->click();
        // Checked before any event is processed: the button has to change within the click itself,
        // not once the answer arrives.
        QCOMPARE(row->historyButton()->text(), QStringLiteral("Loading…"));
        WorkEditorFrame *frame = nullptr;
        // The condition assigns `frame` as it searches, so the pointer is set as soon as the wait
        // succeeds.
        QVERIFY(waitFor(
            [&] { return (frame = l.window->findChild<WorkEditorFrame *>(QStringLiteral("revision-history"))); }));
        // `findChildren` follows the order of the child objects, not their place on screen. The
        // comparison below therefore relies on the dialog creating its version labels newest
        // first.
        QStringList versions;
        for (QLabel *label : frame->findChildren<QLabel *>())
            if (label->objectName().startsWith(QStringLiteral("revision-")))
                versions << label->text();
        QCOMPARE(versions, (QStringList{QStringLiteral("Version 3 · bob"), QStringLiteral("Version 2 · bob"),
                                        QStringLiteral("Version 1 · bob")}));
        // The history is only for reading, so the shared editor frame hides its save button and
        // its cancel button reads "Close".
        QVERIFY(!frame->saveButton()->isVisible());
        QCOMPARE(frame->cancelButton()->text(), QStringLiteral("Close"));
        frame->cancelButton()->click();
        // The row stays busy for as long as the dialog is open, not just while the history loads.
        // Only after it closes does the button get its own text back.
        QVERIFY(waitFor([&] { return !row->busy(); }));
        QCOMPARE(row->historyButton()->text(), QStringLiteral("Revision history"));
    }

    // "Revision history" pressed from the keyboard is disabled while it loads: the keys come back to
    // it after a refusal and after its dialog closes, instead of staying on the next control.
    void revisionHistoryByKeyboardKeepsTheFocus()
    {
        Lists l;
        l.fileChain(2);
        auto *files = l.add(new WorkFilesList(l.data, {}, {}));
        l.load();
        l.window->activateWindow();
        // `QApplication::focusWidget()` is null while no window of the application is active, so
        // the focus checks below would mean nothing without this wait.
        QVERIFY(QTest::qWaitForWindowActive(l.window.get()));
        WorkFileRow *row = files->rows()[0];
        // The scripted reply serves one request: the first press is refused, and the second,
        // further down, gets the real history without any new setup.
        l.w.server.script("GET", "/api/channels/*/files/*/revisions", Reply::error(500, QStringLiteral("Resting.")));
        row->historyButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row->historyButton(), Qt::Key_Space);
        // The press makes the row busy at once, so finding it idle here means that the refusal has
        // arrived and been handled.
        QVERIFY(waitFor([&] { return !row->busy(); }));
        QCOMPARE(l.snack(), QStringLiteral("Resting."));
        QCOMPARE(QApplication::focusWidget(), row->historyButton());

        QTest::keyClick(row->historyButton(), Qt::Key_Space);
        WorkEditorFrame *frame = nullptr;
        QVERIFY(waitFor(
            [&] { return (frame = l.window->findChild<WorkEditorFrame *>(QStringLiteral("revision-history"))); }));
        // Escape goes to whichever widget has the focus, which also checks that the dialog took
        // the keys when it opened.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitFor([&] { return !row->busy(); }));
        QCOMPARE(QApplication::focusWidget(), row->historyButton());
    }

    void aConflictShowsTheSentenceThenTheDecisionAsItStands()
    {
        Lists l;
        WorkWorld &w = l.w;
        const QString d = w.items().addDecision({.channelId = w.general,
                                                 .title = QStringLiteral("Ship"),
                                                 .ownerId = w.bob,
                                                 .approverId = w.alice,
                                                 .createdBy = w.bob});
        auto *list = l.add(new WorkDecisionList(l.data, {}, {}, {}));
        l.load();
        // Approved meanwhile from another device: the card still holds version 1.
        RuvoApi &other = w.signIn(w.alice);
        // A second data object for the same user and channel, with its own session. Its approval
        // changes the decision on the server, while `l.data` isn't refreshed and keeps the pending
        // one.
        WorkspaceWorkData elsewhere(other, Services{.clock = &Clock::system()}, w.general);
        runSync(elsewhere.refresh());
        runSync(elsewhere.review(elsewhere.decisions().first(), QStringLiteral("approve"), QString()));

        // The old card still offers Approve, so this click sends a review based on a state that
        // the server has left behind.
        list->cards()[0]->approveButton()->click();
        QVERIFY(waitFor([&] {
            // The card is looked up again on each turn, because the cards are rebuilt when the
            // data changes and a pointer kept from before the click could dangle. The wait needs
            // both the context button of a decided card and the visible error: either one alone
            // could be a state on the way.
            DecisionCard *card = list->cards().value(0);
            return card && card->contextButton() && !card->errorLabel()->isHidden();
        }));
        DecisionCard *card = list->cards()[0];
        QCOMPARE(card->statusLabel(), QStringLiteral("Decision · Approved"));
        QVERIFY(!card->errorLabel()->text().isEmpty());
        // Rules out the general text for an unreachable server, so the sentence shown has to come
        // from the refusal itself.
        QVERIFY(card->errorLabel()->text() != WorkspaceWorkData::kUnreachable);
        QCOMPARE(w.items().decision(d)->status, QStringLiteral("approved"));
    }

    // A review pressed from the keyboard that the server refuses leaves the focus on the button
    // pressed once the card is idle again, not on the next control out of it.
    void aRefusedReviewGivesTheFocusBack()
    {
        Lists l;
        WorkWorld &w = l.w;
        w.items().addDecision({.channelId = w.general,
                               .title = QStringLiteral("Ship"),
                               .ownerId = w.bob,
                               .approverId = w.alice,
                               .createdBy = w.bob});
        auto *list = l.add(new WorkDecisionList(l.data, {}, {}, {}));
        l.load();
        l.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(l.window.get()));
        // A refusal that leaves the decision pending, unlike the conflict above: the card keeps
        // its Approve button, and there is a control to give the focus back to.
        w.server.script("POST", "/api/channels/*/decisions/*/review", Reply::error(500, QStringLiteral("Resting.")));
        QPushButton *approve = list->cards()[0]->approveButton();
        approve->setFocus(Qt::TabFocusReason);
        QTest::keyClick(approve, Qt::Key_Space);
        // Approve has to be enabled again as well as the error shown, because a disabled button
        // can't take the focus.
        QVERIFY(waitFor([&] {
            DecisionCard *card = list->cards().value(0);
            return card && !card->errorLabel()->isHidden() && card->approveButton()->isEnabled();
        }));
        // Retried rather than compared once, since the focus may come back a turn of the event
        // loop after the button is enabled. The card is fetched anew in case it was rebuilt.
        QTRY_COMPARE(l.window->focusWidget(), static_cast<QWidget *>(list->cards()[0]->approveButton()));
    }

    // The lists are made anew on every change of the data, the workbench's poll included: the keys
    // stay on the same control, a task by its id wherever it moved, and Tab goes on from there.
    void theKeysStayThroughARefresh()
    {
        Lists l;
        WorkWorld &w = l.w;
        for (const char *title : {"Draft", "Review"})
            w.items().addTask({.channelId = w.general, .title = QString::fromLatin1(title), .ownerId = w.alice});
        auto *list = l.add(new WorkTaskList(l.data, {}, {}));
        l.load();
        l.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(l.window.get()));
        // Finds the tile by its title on each call, because a refresh replaces the tiles and a
        // kept pointer would be to a deleted one. Hidden tiles are skipped.
        const auto tile = [&](const QString &title) -> QWidget * {
            for (WorkTaskTile *t : list->findChildren<WorkTaskTile *>())
                if (t->titleText() == title && !t->isHidden())
                    return t;
            return nullptr;
        };
        tile(QStringLiteral("Review"))->setFocus(Qt::TabFocusReason);

        // The new task reaches the list only with the next `load()`, while the focus is on Review.
        // That load rebuilds the tiles under the focus.
        w.items().addTask({.channelId = w.general, .title = QStringLiteral("Ship"), .ownerId = w.alice});
        l.load();
        // Hidden tiles would be counted here too, so exactly three also shows that none of the
        // former build is left behind.
        QCOMPARE(list->findChildren<WorkTaskTile *>().size(), 3);
        QCOMPARE(QApplication::focusWidget(), tile(QStringLiteral("Review")));
        // Tab has to reach Ship, the tile after Review. This fails if the focus was put back but
        // the tab order of the rebuilt list doesn't follow the order of the tiles.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tile(QStringLiteral("Ship")));

        auto *add = list->findChild<QPushButton *>(QStringLiteral("work-add-task"));
        add->setFocus(Qt::TabFocusReason);
        l.load();
        // Searched for again instead of using `add`, which may be gone after the reload.
        QCOMPARE(QApplication::focusWidget(), list->findChild<QPushButton *>(QStringLiteral("work-add-task")));

        // The scrolling frame is no stop of its own (it draws no ring): back from its first control
        // the keys leave the list.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY(QApplication::focusWidget() != list);
    }

    void reviewNotesAndDoublePresses()
    {
        Lists l;
        WorkWorld &w = l.w;
        w.items().addDecision({.channelId = w.general,
                               .title = QStringLiteral("One"),
                               .ownerId = w.bob,
                               .approverId = w.alice,
                               .createdBy = w.bob});
        w.items().addDecision({.channelId = w.general,
                               .title = QStringLiteral("Two"),
                               .ownerId = w.bob,
                               .approverId = w.alice,
                               .createdBy = w.bob});
        auto *list = l.add(new WorkDecisionList(l.data, {}, {}, {}));
        l.load();
        // The reviews that belong to this data. The test reads the busy state of a decision from
        // them and, for the double press, starts reviews on them directly.
        DecisionReviews *reviews = DecisionReviews::of(l.data);

        // The real note dialog: cancelled, nothing is sent.
        list->cards()[0]->requestChangesButton()->click();
        Route *route = nullptr;
        QVERIFY(waitFor(
            [&] { return (route = Navigator::of(l.page)->findChild<Route *>(QStringLiteral("review-note"))); }));
        // The dialog has the keys as soon as it's found; nothing is awaited in between.
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("review-note"));
        route->findChild<QPushButton *>(QStringLiteral("review-cancel"))->click();
        QCOMPARE(l.reviews(), 0);
        // Cancelling has to free the decision again: a busy state left behind would block the
        // second note on the same card.
        QVERIFY(!reviews->state(list->cards()[0]->decisionId()).busy);
        // The next note is a dialog of its own: the cancelled one leaves first.
        QVERIFY(waitFor([&] { return !Navigator::of(l.page)->findChild<Route *>(QStringLiteral("review-note")); }));

        // Confirmed empty: "request_changes" with "".
        list->cards()[0]->requestChangesButton()->click();
        QVERIFY(waitFor(
            [&] { return (route = Navigator::of(l.page)->findChild<Route *>(QStringLiteral("review-note"))); }));
        route->findChild<QPushButton *>(QStringLiteral("review-request"))->click();
        // One request in all once it answered: the cancelled note's would have gone out before it.
        QVERIFY(waitFor([&] { return l.reviews() == 1 && l.snack() == DecisionReviews::kChangesRequested; }));
        // The count was just checked to be one, so index 0 is the request of the confirmed note.
        const json::Object sent =
            json::parseObject(w.server.requests("POST", "/api/channels/*/decisions/*/review")[0].body);
        QCOMPARE(json::str(sent.at("action").as_string()), QStringLiteral("request_changes"));
        // `at()` needs the key to be there: the empty note must be sent as an empty string, not
        // left out.
        QCOMPARE(json::str(sent.at("note").as_string()), QString());

        // Two presses of Approve: one request.
        QVERIFY(waitFor([&] { return list->cards().size() == 2 && list->cards()[1]->approveButton(); }));
        DecisionCard *two = list->cards()[1];
        // The id is copied now because the card may be rebuilt once the review answers, and the
        // wait below still needs it.
        const QString twoId = two->decisionId();
        // Called directly instead of clicking twice, because a button disabled by the first press
        // would swallow the second and the guard in `review()` would go untested. `detach` doesn't
        // wait for the answer.
        detach(reviews->review(two, two->decision(), QStringLiteral("approve")));
        // The decision must be busy before any event is processed, since that is what the second
        // call runs into. It also means `two` can't have been replaced between the calls.
        QVERIFY(reviews->state(twoId).busy);
        detach(reviews->review(two, two->decision(), QStringLiteral("approve")));
        QVERIFY(waitFor([&] { return !reviews->state(twoId).busy && l.snack() == DecisionReviews::kApproved; }));
        quietPeriod(); // a second request would have gone beside the first
        // One request for changes on the first decision plus one approval of the second; a doubled
        // approval would make three.
        QCOMPARE(l.reviews(), 2);
    }

    // Saves images to look at and compares nothing. Two themes, two sizes and four pictures each
    // (three tabs and an empty list) make 16 files in the temporary folder.
    void pictures()
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("ruvo-shots/work-lists"));
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            for (const QSize size : {QSize(760, 820), QSize(390, 820)}) {
                // A new world for each combination, as theme and size are fixed when the window is
                // built.
                Lists l(QString(), dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight(), size);
                WorkWorld &w = l.w;
                // A long name and three versions, so the narrow window shows how the text fits;
                // the decision below cites the newest version as evidence.
                const QStringList plan = l.fileChain(3, QStringLiteral("quarterly-report-final.pdf"));
                w.items().addDecision({.channelId = w.general,
                                       .title = QStringLiteral("Ship the beta on Thursday"),
                                       .body = QStringLiteral("Support can cover it if we freeze on Tuesday."),
                                       .ownerId = w.bob,
                                       .approverId = w.alice,
                                       .createdBy = w.bob,
                                       .evidenceIds = {plan.last()}});
                w.items().addDecision({.channelId = w.general,
                                       .title = QStringLiteral("Drop the old export format"),
                                       .status = QStringLiteral("approved"),
                                       .ownerId = w.alice,
                                       .approverId = w.bob,
                                       .createdBy = w.alice});
                w.items().addTask({.channelId = w.general,
                                   .title = QStringLiteral("Write the release notes"),
                                   .ownerId = w.alice,
                                   .createdBy = w.alice});
                w.items().addTask({.channelId = w.general,
                                   .title = QStringLiteral("Book the venue"),
                                   .ownerId = w.bob,
                                   .status = QStringLiteral("done"),
                                   .createdBy = w.alice});
                // A width of 390 is below 600 and gives "-phone", 760 gives "-desktop"; the task
                // tab in the dark narrow window becomes "dark-phone-1.png".
                const QString tag = QString(dark ? "dark" : "light") + (size.width() < 600 ? "-phone" : "-desktop");
                for (int tab = 0; tab < 3; ++tab) {
                    // The casts give the three branches one common type, which the conditional
                    // operator needs: pointers to sibling classes don't convert to each other.
                    QWidget *list = tab == 0   ? static_cast<QWidget *>(new WorkDecisionList(l.data, {}, {}, {}))
                                    : tab == 1 ? static_cast<QWidget *>(new WorkTaskList(l.data, {}, {}))
                                               : static_cast<QWidget *>(new WorkFilesList(l.data, {}, {}));
                    l.add(list);
                    l.load();
                    // Grabbing earlier could catch an animation halfway and make the pictures
                    // differ from run to run.
                    QVERIFY(waitForStillness());
                    l.window->grab().save(dir + QStringLiteral("/%1-%2.png").arg(tag).arg(tab));
                    // Removed before the next one is added, otherwise the lists would share the
                    // page and each picture would show all tabs so far.
                    delete list;
                }
                // Data of its own for a channel in which this test creates nothing. The list is
                // made after the refresh, so it starts from loaded data and shows the empty card
                // without a call to `deliverChanges()`.
                auto *empty =
                    new WorkspaceWorkData(*l.api, Services{.clock = &Clock::system()}, w.secret, l.window.get());
                runSync(empty->refresh());
                auto *none = l.add(new WorkDecisionList(empty, {}, {}, {}));
                QVERIFY(waitForStillness());
                l.window->grab().save(dir + QStringLiteral("/%1-empty.png").arg(tag));
                delete none;
            }
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkLists)
#include "tst_work_lists.moc"
