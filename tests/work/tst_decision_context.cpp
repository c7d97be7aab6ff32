// The decision context panel over a real test workspace: sources fetched one at a time (404s
// left out, counted), reloaded only when the source ids change, an older load's answer dropped,
// who can read it, a decision that vanishes and comes back, and pictures of its three tabs.

#include "base/async.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/theme/ui/theme_builder.h"
#include "support/changes.h"
#include "work/ui/decision_context_panel.h"
#include "work/ui/work_segments.h"
#include "work/work_world.h"
#include "work/workspace_work.h"
#include "workspace/domains/conversations.h"

#include <QApplication>
#include <QDir>
#include <QAbstractButton>
#include <QAccessible>
#include <QTest>
#include <QVBoxLayout>
#include "support/late_answers.h"
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Members are destroyed in reverse order, so the window, with the data and the panel that belong
// to it, goes before the world whose server and api they use. Keep the world first.
struct Panel {
    WorkWorld w;
    RuvoApi *api;
    std::unique_ptr<OverlayWindow> window;
    WorkspaceWorkData *data;
    // Becomes null by itself when the window deletes the panel, unlike the plain pointer to the
    // data beside it.
    QPointer<DecisionContextPanel> panel;
    QStringList opened;

    // An empty channel means the general one. The data is made here but not loaded: a test first
    // adds its decisions to the workspace and then calls load, so that the first load finds them.
    explicit Panel(const QString &channel = {}, const RuvoTokens &tokens = RuvoTokens::clearDeskLight(),
                   QSize size = {420, 760})
    {
        api = &w.signIn(w.alice);
        window = std::make_unique<OverlayWindow>(ruvoTheme(tokens), size);
        data = new WorkspaceWorkData(*api, Services{.clock = &Clock::system()}, channel.isEmpty() ? w.general : channel,
                                     window.get());
        window->show();
    }
    // Runs the refresh to its end and then hands out the changes it caused, so a test can read the
    // panel on the next line without polling.
    void load()
    {
        runSync(data->refresh());
        deliverChanges();
    }
    // The panel goes into the page the window already has, at the top and with all the stretch. It
    // looks its decision up in the data by id, so load comes before this in the tests.
    DecisionContextPanel *open(const QString &decisionId)
    {
        QWidget *page = window->nav->top()->findChild<QWidget *>(QStringLiteral("home"));
        panel = new DecisionContextPanel(
            data, decisionId, {}, {}, [this](const Message &m) { opened << m.id(); }, {}, page);
        // The cast is unchecked and relies on the home page being laid out by a QVBoxLayout.
        static_cast<QVBoxLayout *>(page->layout())->insertWidget(0, panel, 1);
        return panel;
    }
    // Gives false after ten seconds instead of failing, so the caller has to check the answer. It
    // is true at once when nothing is being loaded, so a test that wants to see a load in progress
    // must wait for its request first.
    bool settled()
    {
        return QTest::qWaitFor([&] { return !panel->loading(); }, 10'000);
    }
    // Counts requests for single messages, which is how the panel fetches its sources.
    int sourceGets() { return int(w.server.requests("GET", "/api/messages/*").size()); }
    QString post(const QString &text) { return w.ws().postMessage(w.general, w.bob, text); }
};

} // namespace

// Each test builds its own Panel and with it its own server, so the request counts begin at zero.
class TestDecisionContext : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installRuvoStyle(); }

    void sourcesOneAtATimeWithRemovedOnesCounted()
    {
        Panel p;
        const QString kept = p.post(QStringLiteral("We should ship on Thursday."));
        // The id "gone-1" belongs to no message, so the server answers it with a 404. It stands
        // first on purpose: the load has to go on past it to reach the message that exists.
        const QString d = p.w.items().addDecision({.channelId = p.w.general,
                                                   .title = QStringLiteral("Ship"),
                                                   .ownerId = p.w.alice,
                                                   .createdBy = p.w.alice,
                                                   .sourceMessageIds = {QStringLiteral("gone-1"), kept}});
        p.load();
        // Each answer takes a while: a second request before the first answer would overlap.
        p.w.server.script("GET", "/api/messages/*", Reply::real().after(300), 2);
        // Holds how many requests had been sent when the first answer left the server, and is set
        // only once. Sources fetched together would make it 2, as both would be out during the 300
        // ms delay; one at a time gives 1.
        std::optional<int> getsAtFirstAnswer;
        QObject::connect(&p.w.server, &testing::WorkspaceServer::requestAnswered, &p.w.server,
                         [&](const QString &, const QString &path) {
                             if (!getsAtFirstAnswer && path.startsWith(QLatin1String("/api/messages/")))
                                 getsAtFirstAnswer = p.sourceGets();
                         });
        p.open(d);
        QTRY_COMPARE_WITH_TIMEOUT(p.sourceGets(), 1, 20000);
        QVERIFY(p.settled());
        QCOMPARE(getsAtFirstAnswer, std::optional<int>(1));
        QCOMPARE(p.sourceGets(), 2);
        // One source is left to show out of the two ids that were linked.
        QCOMPARE(p.panel->sources().size(), 1);
        const QStringList texts = p.panel->texts();
        QVERIFY(texts.contains(QStringLiteral("Some linked messages were removed.")));
        QVERIFY(texts.contains(QStringLiteral("Source messages")));
        // The text after the heading is the number of linked ids, so it says 2 although only one
        // message could be fetched.
        QCOMPARE(texts.at(texts.indexOf(QStringLiteral("Source messages")) + 1), QStringLiteral("2"));

        // A refresh that changes only the title sends no source request.
        RuvoApi &bob = p.w.signIn(p.w.alice);
        // A second store for the same channel makes the edit, so the panel's own store knows
        // nothing of it until its next load.
        WorkspaceWorkData other(bob, Services{.clock = &Clock::system()}, p.w.general);
        runSync(other.refresh());
        json::Object edit;
        edit["version"] = 1;
        edit["title"] = "Ship it on Thursday";
        edit["owner_id"] = json::value(p.w.alice);
        // Both ids are sent again in the same order, so the title is the one thing that differs
        // after the edit.
        edit["source_message_ids"] = json::Array{json::value(QStringLiteral("gone-1")), json::value(kept)};
        runSync(other.write(QStringLiteral("PATCH"), {QStringLiteral("decisions"), d}, edit));
        p.load();
        QVERIFY(p.panel->texts().contains(QStringLiteral("Ship it on Thursday")));
        QVERIFY(!p.panel->loading()); // a source request marks the panel loading as it starts
        QCOMPARE(p.sourceGets(), 2);
    }

    // An empty list of ids has to end the loading without any answer to wait for; a panel that
    // stayed loading would run into the time limit of settled.
    void noSourcesSendNothing()
    {
        Panel p;
        const QString d = p.w.items().addDecision(
            {.channelId = p.w.general, .title = QStringLiteral("Alone"), .ownerId = p.w.alice, .createdBy = p.w.alice});
        p.load();
        p.open(d);
        QVERIFY(p.settled());
        QCOMPARE(p.sourceGets(), 0);
        QVERIFY(p.panel->texts().contains(QStringLiteral("No source messages linked.")));
        QVERIFY(p.panel->texts().contains(QStringLiteral("Visible to this workspace")));
        // The edit button reads its ampersand as written, not as a shortcut marker.
        auto *edit = p.panel->findChild<QAbstractButton *>(QStringLiteral("decision-edit"));
        QVERIFY(edit);
        QCOMPARE(QAccessible::queryAccessibleInterface(edit)->text(QAccessible::Name),
                 QStringLiteral("Edit decision & links"));
    }

    void newSourceIdsDropTheOlderAnswer()
    {
        Panel p;
        const QString first = p.post(QStringLiteral("first"));
        const QString second = p.post(QStringLiteral("second"));
        const QString d = p.w.items().addDecision({.channelId = p.w.general,
                                                   .title = QStringLiteral("Moving"),
                                                   .ownerId = p.w.alice,
                                                   .createdBy = p.w.alice,
                                                   .sourceMessageIds = {first}});
        p.load();
        // Only the first answer is held back. The one for the new id is not, so the older answer
        // arrives after the newer, which is the order that could put the wrong message on screen.
        p.w.server.script("GET", "/api/messages/*", Reply::real().after(400), 1);
        p.open(d);
        // The edit must come after the first request has left and before its answer, so the test
        // goes on as soon as the request is counted.
        QTRY_COMPARE(p.sourceGets(), 1);
        // The sources change while the first load runs.
        json::Object edit;
        edit["version"] = 1;
        edit["title"] = "Moving";
        edit["owner_id"] = json::value(p.w.alice);
        edit["source_message_ids"] = json::Array{json::value(second)};
        // The write and the refresh go through the panel's own store, and delivering the change is
        // what tells the panel that its ids are now different.
        runSync(p.data->write(QStringLiteral("PATCH"), {QStringLiteral("decisions"), d}, edit));
        runSync(p.data->refresh());
        deliverChanges();
        QVERIFY(p.settled());
        // The panel may be settled with the second message while the held answer is still under
        // way. Without this wait the checks below could pass before the older answer had its
        // chance to do harm.
        QVERIFY(lateAnswersLanded(p.w.server)); // the first answer is dropped
        QCOMPARE(p.panel->sources().size(), 1);
        QCOMPARE(p.panel->sources()[0].id(), second);
    }

    void aPrivateChannelCountsItsMembers()
    {
        Panel p;
        auto &conv = p.w.ws().get<testing::ConversationsDomain>();
        QStringList members{p.w.alice, p.w.bob, p.w.carol};
        // Two more people join alice, bob and carol, which makes the 5 the panel must show. The
        // number in the name keeps the two accounts apart.
        for (int i = 0; i < 2; ++i)
            members << p.w.ws().addUser(
                {.username = QStringLiteral("extra%1").arg(i), .password = QStringLiteral("correct horse battery")});
        const QString room = conv.addChannel(QStringLiteral("room"), members, true, p.w.alice);
        // The store made by Panel is for the general channel, so the private room needs one of its
        // own. The window owns both, and the first simply stays there unused by the panel.
        auto *data = new WorkspaceWorkData(*p.api, Services{.clock = &Clock::system()}, room, p.window.get());
        const QString d = p.w.items().addDecision(
            {.channelId = room, .title = QStringLiteral("Quiet"), .ownerId = p.w.alice, .createdBy = p.w.alice});
        runSync(data->refresh());
        p.data = data;
        p.open(d);
        QVERIFY(p.settled());
        QVERIFY(p.panel->texts().contains(QStringLiteral("Visible to 5 channel members")));
        p.panel->selectTab(2);
        QVERIFY(p.panel->texts().contains(QStringLiteral("Private channel")));
    }

    void aVanishedDecisionComesBack()
    {
        Panel p;
        const QString d = p.w.items().addDecision(
            {.channelId = p.w.general, .title = QStringLiteral("Here"), .ownerId = p.w.alice, .createdBy = p.w.alice});
        p.load();
        p.open(d);
        QVERIFY(p.settled());
        // One request is answered with a good but empty list, so the decision is missing from the
        // data without any error. The load after that gets the real list again.
        p.w.server.script("GET", "/api/channels/*/decisions",
                          Reply::json(200, json::parseObject(R"({"decisions":[]})")), 1);
        p.load();
        QVERIFY(p.panel->texts().contains(DecisionContextPanel::kGone));
        // Asked relative to the panel, so the answer is about the tabs being hidden themselves and
        // does not depend on the window.
        QVERIFY(!p.panel->tabs()->isVisibleTo(p.panel));
        // The panel is the same object all along: it must keep the decision's id while there is
        // nothing to show, or it could not find the decision again.
        p.load();
        QVERIFY(!p.panel->texts().contains(DecisionContextPanel::kGone));
        QVERIFY(p.panel->texts().contains(QStringLiteral("Here")));
    }

    // The panel is made anew on every change of its data, the workbench's poll included: the keys
    // stay on the control that held them, in the body and in the bar.
    void theKeysStayThroughARefresh()
    {
        Panel p;
        const QString d = p.w.items().addDecision(
            {.channelId = p.w.general, .title = QStringLiteral("Here"), .ownerId = p.w.alice, .createdBy = p.w.alice});
        p.load();
        p.open(d);
        QVERIFY(p.settled());
        // A focus widget exists only in an active window, so the window is made active before any
        // focus is set.
        p.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(p.window.get()));
        for (const QString name : {QStringLiteral("decision-edit"), QStringLiteral("decision-access")}) {
            p.panel->findChild<QAbstractButton *>(name)->setFocus(Qt::TabFocusReason);
            p.load();
            // The control may be a new object after the load, so it is compared by object name; a
            // pointer taken before the load could point to a deleted button.
            QVERIFY(QApplication::focusWidget());
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
    }

    void historyWords()
    {
        Panel p;
        // The entries are given oldest first and their times rise, so an order the other way round
        // on screen must come from the panel or its data. The last one has an empty action, to see
        // which word is used then.
        const QString d =
            p.w.items().addDecision({.channelId = p.w.general,
                                     .title = QStringLiteral("Reviewed"),
                                     .ownerId = p.w.alice,
                                     .approverId = p.w.bob,
                                     .createdBy = p.w.alice,
                                     .history = {{p.w.alice, QStringLiteral("proposed"), 1'700'000'000'000'000, {}},
                                                 {p.w.bob, QStringLiteral("changes_requested"), 1'700'000'100'000'000,
                                                  QStringLiteral("Add the numbers")},
                                                 {p.w.bob, QString(), 1'700'000'200'000'000, {}}}});
        p.load();
        p.open(d);
        QVERIFY(p.settled());
        p.panel->selectTab(1);
        const QStringList texts = p.panel->texts();
        const int updated = texts.indexOf(QStringLiteral("bob · updated"));
        const int changes = texts.indexOf(QStringLiteral("bob · changes requested"));
        const int proposed = texts.indexOf(QStringLiteral("Alice Liddell · proposed"));
        // Newest comes first: the empty action reads "updated", then the underscore in
        // "changes_requested" has become a space, then "proposed". As indexOf gives -1 for a text
        // that is missing, the chain also proves that all three are there.
        QVERIFY(updated >= 0 && changes > updated && proposed > changes);
        QVERIFY(texts.contains(QStringLiteral("Add the numbers")));
    }

    void pictures()
    {
        const QString dir = QDir::temp().filePath(QStringLiteral("ruvo-shots/decision-context"));
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            // The colours are given when the window is made, so each theme needs a Panel of its
            // own, with its content set up again.
            Panel p({}, dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight());
            const QString m = p.post(QStringLiteral("Proposal: we ship the beta on Thursday."));
            const QString t = p.w.items().addTask({.channelId = p.w.general,
                                                   .title = QStringLiteral("Write the release notes"),
                                                   .ownerId = p.w.alice,
                                                   .createdBy = p.w.alice});
            // Fills all the parts at once, a body, an approver, a source that exists and one that
            // does not, a task and a history, so that no tab is photographed empty.
            const QString d =
                p.w.items().addDecision({.channelId = p.w.general,
                                         .title = QStringLiteral("Ship the beta on Thursday"),
                                         .body = QStringLiteral("Support can cover it if we freeze on Tuesday."),
                                         .ownerId = p.w.alice,
                                         .approverId = p.w.bob,
                                         .createdBy = p.w.alice,
                                         .sourceMessageIds = {m, QStringLiteral("gone")},
                                         .taskIds = {t},
                                         .history = {{p.w.alice, QStringLiteral("proposed"), 1'700'000'000'000'000, {}},
                                                     {p.w.bob, QStringLiteral("changes_requested"),
                                                      1'700'000'100'000'000, QStringLiteral("Add the numbers")}}});
            p.load();
            p.open(d);
            QVERIFY(p.settled());
            for (int tab = 0; tab < 3; ++tab) {
                p.panel->selectTab(tab);
                // Waits until the window has stopped changing, so the picture does not catch a tab
                // halfway through its switch.
                QVERIFY(waitForStillness());
                // The files are named by theme and tab number, from light-0.png to dark-2.png, and
                // a new run writes over the old ones.
                p.window->grab().save(dir + QStringLiteral("/%1-%2.png").arg(dark ? "dark" : "light").arg(tab));
            }
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestDecisionContext)
#include "tst_decision_context.moc"
