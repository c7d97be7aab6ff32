// The shell's open-actions against the test workspace: a conversation the server does not list
// (it stays open across refreshes), deleted conversations, picks of the quick switcher, the
// create-channel and direct-message flows with their rules and failure texts.
#include "home_shell_support.h"
#include "shell/shell_navigation.h"
#include "workspace/domains/conversations.h"
#include "workspace/faults.h"

#include <QTest>
#include <stdexcept>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Drives ShellNavigation against a real test workspace with the dialogs replaced by canned
// answers. NavWorld installs a Screen whose callbacks record what they were shown and return what
// the test prepared; an empty answer stands for a dismissed dialog. Each flow then runs to its end
// through runSync, and the slots compare three places: the shell's navigation state, the list of
// conversations and the texts given to the user as notices or snacks. Answers must be set before
// the flow starts, since the callbacks read them while it runs.
struct NavWorld : ShellWorld {
    std::unique_ptr<HomeShellState> shell = ready();
    // Declared after shell because it is built from shell.get(); members are built in declaration
    // order and destroyed in reverse, so the navigation also goes first.
    ShellNavigation nav{shell.get()};
    QStringList snacks;
    // What the dialogs answer, and what they were shown. The channel dialog gives its answers in
    // turn, then is dismissed.
    QList<NewChannelForm::Result> channelAnswers;
    // Stays empty until the dialog is asked for, so a test can tell "never asked" from "asked with
    // no candidates".
    std::optional<ShellNavigation::NewChannelAsk> channelAsked;
    int channelAsks = 0;
    std::optional<User> dmAnswer;
    std::optional<QList<User>> dmAsked;
    std::optional<WorkspaceSearchPick> pickAnswer;
    int switcherAsked = 0;

    NavWorld()
    {
        ShellNavigation::Screen s;
        // The dialog callbacks are coroutines that capture this, and their captures live in the
        // lambda object, not in the coroutine frame. They never suspend, so each is finished
        // before the lambda or NavWorld could go away.
        s.askNewChannel =
            [this](ShellNavigation::NewChannelAsk ask) -> QCoro::Task<std::optional<NewChannelForm::Result>> {
            channelAsked = ask;
            ++channelAsks;
            if (channelAnswers.isEmpty())
                co_return std::nullopt;
            // Taken out of the list, so what remains afterwards shows how often the dialog was
            // really answered.
            co_return channelAnswers.takeFirst();
        };
        s.askDirectMessage = [this](QList<User> people) -> QCoro::Task<std::optional<User>> {
            dmAsked = people;
            // Not used up, unlike the channel answers: a later startDM gets the same person again
            // until the test changes it.
            co_return dmAnswer;
        };
        s.askQuickSwitch = [this](WorkspaceSearchScope) -> QCoro::Task<std::optional<WorkspaceSearchPick>> {
            ++switcherAsked;
            co_return pickAnswer;
        };
        s.snack = [this](QString text) { snacks.append(text); };
        nav.setScreen(std::move(s));
    }

    testing::ConversationsDomain &conversations() { return server.workspace().get<testing::ConversationsDomain>(); }
    // Read straight from the workspace as alice sees it, without a request, so a test can hold a
    // channel that the shell has not listed.
    Channel channel(const QString &id) { return Channel::fromJson(conversations().channel(id, aliceId)); }
    QStringList listedIds() const
    {
        // Keeps the shell's own order, so comparing with a list checks position and duplicates as
        // well as presence.
        QStringList ids;
        for (const Channel &c : shell->channels())
            ids.append(c.id());
        return ids;
    }
    void refresh() { runSync(shell->refresh()); }
};

} // namespace

class TestShellNavigation : public QObject {
    Q_OBJECT
private slots:
    // A public channel alice may read but is not a member of: the server never lists it.
    void unlistedConversationStaysOpenAcrossRefreshes()
    {
        NavWorld w;
        // Only bob is a member. Opening the channel must therefore add the row on the shell's
        // side, as the server's list has no entry for it.
        const QString news = w.server.workspace().addChannel(QStringLiteral("news"), {w.bobId}, false, w.bobId);
        runSync(w.nav.openConversation(w.channel(news)));
        QCOMPARE(w.listedIds(), (QStringList{w.general, w.random, news}));
        QCOMPARE(w.shell->shell()->conversationId(), std::optional<QString>(news));
        QCOMPARE(w.shell->snapshot()->channels().size(), 3);

        // The refresh brings a server list without news; replacing the shell's list with it
        // outright would drop the open conversation.
        w.refresh();
        QCOMPARE(w.listedIds(), (QStringList{w.general, w.random, news}));
        QCOMPARE(w.shell->shell()->conversationId(), std::optional<QString>(news));

        // Once the server lists it, it is there once, in the server's place.
        w.conversations().addMember(news, w.aliceId);
        w.refresh();
        // A count and not a mere contains: the row kept by the shell and the one now sent by the
        // server must merge into one.
        QCOMPARE(w.listedIds().count(news), 1);
        QCOMPARE(w.shell->shell()->conversationId(), std::optional<QString>(news));

        // Deleted: gone from the list and the navigation for good.
        w.shell->removeChannel(news);
        // Refreshed once more because a removed row could come back with the next load.
        w.refresh();
        QVERIFY(!w.listedIds().contains(news));
        QVERIFY(w.shell->shell()->conversationId() != std::optional<QString>(news));
    }

    void deletedConversationDoesNotOpen()
    {
        NavWorld w;
        // Fetched before the removal, like a link or a search hit that still holds a channel after
        // it has been deleted.
        const Channel random = w.channel(w.random);
        w.shell->removeChannel(w.random);
        // Read after the removal, so the comparison below measures only what openConversation
        // does.
        const auto open = w.shell->shell()->conversationId();
        runSync(w.nav.openConversation(random));
        QCOMPARE(w.notices, QStringList{ShellNavigation::kChannelDeleted});
        QCOMPARE(w.shell->shell()->conversationId(), open);
        QVERIFY(!w.listedIds().contains(w.random));
    }

    void listedConversationOpensWithItsPane()
    {
        NavWorld w;
        ShellNavigation::OpenArgs args;
        args.via = ShellPane::inbox;
        runSync(w.nav.openConversation(w.channel(w.general), args));
        QCOMPARE(w.shell->shell()->conversationId(), std::optional<QString>(w.general));
        QCOMPARE(w.shell->shell()->selectedPane(), std::optional<ShellPane>(ShellPane::inbox));
        // Opened by way of a pane, the conversation is the one shown, but the selection belongs to
        // the pane and no conversation counts as selected.
        QCOMPARE(w.shell->shell()->selectedConversationId(), std::nullopt);
        // Still general and random: opening a listed conversation adds no second row.
        QCOMPARE(w.listedIds().size(), 2);
    }

    void inboxTargetsThatLeadNowhere()
    {
        NavWorld w;
        // The history is compared as well as the open conversation, since a step that leads back
        // to the same place would otherwise go unseen.
        const auto before = w.shell->shell()->history().size();
        const auto open = w.shell->shell()->conversationId();
        w.nav.onInboxTarget(InboxTarget::joinCall(QStringLiteral("no-such-call")));
        w.nav.onInboxTarget(InboxTarget::conversation(QStringLiteral("c-unknown")));
        quietPeriod(); // nothing either could have started lands later
        QCOMPARE(w.shell->shell()->history().size(), before);
        QCOMPARE(w.shell->shell()->conversationId(), open);
    }

    void quickSwitcherPicks()
    {
        NavWorld w;
        // Dismissed: nothing changes.
        const auto open = w.shell->shell()->conversationId();
        // Taken before the dialog, so that a dismissed switcher is shown to leave no extra step to
        // go back through.
        const auto steps = w.shell->shell()->history().size();
        runSync(w.nav.quickSwitcher());
        QCOMPARE(w.switcherAsked, 1);
        QCOMPARE(w.shell->shell()->conversationId(), open);
        QCOMPARE(w.shell->shell()->history().size(), steps);

        // A person: the direct conversation is opened (made by the server when new).
        w.pickAnswer = WorkspacePersonResult{User::fromJson(w.server.workspace().user(w.bobId))};
        runSync(w.nav.quickSwitcher());
        // Asking the workspace for the same pair gives the conversation that the flow has just
        // opened, which is how the test learns its id.
        const QString dm = w.conversations().openDm(w.aliceId, w.bobId);
        QCOMPARE(w.shell->shell()->conversationId(), std::optional<QString>(dm));
        QVERIFY(w.listedIds().contains(dm));

        // A person the server does not know: the snack bar with the server's text.
        User::Data ghost;
        ghost.id = QStringLiteral("u-ghost");
        ghost.username = QStringLiteral("ghost");
        // Skips the dialog and hands the pick over directly. The id is unknown to the workspace,
        // so the request fails on the server.
        runSync(w.nav.openPicked(WorkspacePersonResult{User(ghost)}));
        QCOMPARE(w.snacks, QStringList{QStringLiteral(
                               "Couldn’t open conversation: No one with that username is in this workspace.")});
        // The failed pick leaves bob's conversation open.
        QCOMPARE(w.shell->shell()->conversationId(), std::optional<QString>(dm));
    }

    void failureTexts_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("text");
        QTest::newRow("server") << std::make_exception_ptr(
            ApiException(409, QStringLiteral("A channel with that name already exists.")))
                                << QStringLiteral("A channel with that name already exists.");
        // The text of a library exception means nothing to a user, so the fixed sentence is shown
        // in its place.
        QTest::newRow("library") << std::make_exception_ptr(std::runtime_error("basic_string::_M_create"))
                                 << ShellNavigation::kUnexpected;
        // An int is not a std::exception; a handler that catches only that type would let this one
        // through.
        QTest::newRow("unknown") << std::make_exception_ptr(42) << ShellNavigation::kUnexpected;
    }
    void failureTexts()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, text);
        QCOMPARE(ShellNavigation::failureText(error), text);
    }

    void channelFormRules()
    {
        NewChannelForm f;
        f.name = QStringLiteral("   ");
        QVERIFY(!f.result()); // blank: never sent

        // Outside on switches private on; private off switches outside off.
        f.setOutside(true);
        QVERIFY(f.isPrivate() && f.outside());
        f.setChosen(QStringLiteral("u1"), true);
        f.setChosen(QStringLiteral("u2"), true);
        // Unchecking u1 between the other choices shows that it leaves the list while u2 and u3
        // keep the order in which they were chosen.
        f.setChosen(QStringLiteral("u1"), false);
        f.setChosen(QStringLiteral("u3"), true);
        // One call clears both flags, since outside cannot stand without private.
        f.setPrivate(false);
        QVERIFY(!f.isPrivate() && !f.outside());

        f.name = QStringLiteral("  launch  ");
        const auto r = f.result();
        QVERIFY(r);
        // The spaces around the name are cut in the result, not in the field.
        QCOMPARE(r->name, QStringLiteral("launch"));
        QCOMPARE(r->isPrivate, false);
        QCOMPARE(r->outside, false);
        // Chosen while private was on: still sent after private went off.
        QCOMPARE(r->memberIds, (QStringList{QStringLiteral("u2"), QStringLiteral("u3")}));
    }

    void createChannelFlow()
    {
        NavWorld w;
        auto &ws = w.server.workspace();
        // An external user in the same workspace, there to show that the candidates leave such
        // people out.
        const QString outsider = ws.addUser({.username = QStringLiteral("olga"),
                                             .password = QStringLiteral("correct horse battery"),
                                             .external = true,
                                             .company = QStringLiteral("Elsewhere")});

        // Dismissed: nothing is sent.
        runSync(w.nav.createChannel());
        QVERIFY(w.channelAsked);
        QCOMPARE(w.channelAsked->candidates.size(), 1); // bob: not alice, not olga
        QCOMPARE(w.channelAsked->candidates.first().id(), w.bobId);
        // Counted on the server's side, so a request sent in spite of the dismissal would be seen.
        QCOMPARE(w.requests("POST", "/api/channels"), 0);
        Q_UNUSED(outsider);

        NewChannelForm f;
        f.name = QStringLiteral("  launch ");
        f.setPrivate(true);
        f.setChosen(w.bobId, true);
        // The result may be dereferenced because the name is not blank; a blank one gives no
        // result.
        w.channelAnswers = {*f.result()};
        runSync(w.nav.createChannel());
        const QString launch = w.conversations().channelIdOf(QStringLiteral("launch"));
        QVERIFY(!launch.isEmpty());
        QVERIFY(w.conversations().findChannel(launch)->isPrivate);
        QVERIFY(w.conversations().findChannel(launch)->members.contains(w.bobId));
        QCOMPARE(w.shell->shell()->conversationId(), std::optional<QString>(launch));
        QVERIFY(w.listedIds().contains(launch));
        // One ask for the dismissed dialog and one for this answer.
        QCOMPARE(w.channelAsks, 2);

        // The server refuses: its text in the notice, nothing opened, and the flow ends (the
        // dialog is not asked again).
        f.name = QStringLiteral("general");
        // The second answer is bait: if the flow asked again after the refusal, it would be taken
        // and the count below would be 0, not 1.
        w.channelAnswers = {*f.result(), *f.result()};
        runSync(w.nav.createChannel());
        QCOMPARE(w.notices.last(), QStringLiteral("A channel with that name already exists."));
        QCOMPARE(w.shell->shell()->conversationId(), std::optional<QString>(launch));
        QCOMPARE(w.channelAsks, 3);
        QCOMPARE(w.channelAnswers.size(), 1);

        // A refusal without a text: "HTTP " and the status.
        w.server.script("POST", "/api/channels", testing::Reply::json(502, json::Object{}));
        // A name not in use, so the scripted 502 is what makes this attempt fail. Its empty object
        // carries no text, which leaves the status to be shown.
        f.name = QStringLiteral("later");
        w.channelAnswers = {*f.result()};
        runSync(w.nav.createChannel());
        QCOMPARE(w.notices.last(), QStringLiteral("HTTP 502"));
    }

    void directMessageFlow()
    {
        NavWorld w;
        runSync(w.nav.startDM());
        QVERIFY(w.dmAsked);
        QCOMPARE(w.dmAsked->size(), 1);
        QCOMPARE(w.requests("POST", "/api/dms"), 0); // dismissed

        // Answers with a person the dialog was really offered, here bob, the single candidate.
        w.dmAnswer = w.dmAsked->first();
        runSync(w.nav.startDM());
        const QString dm = w.conversations().openDm(w.aliceId, w.bobId);
        QCOMPARE(w.shell->shell()->conversationId(), std::optional<QString>(dm));
        QVERIFY(w.listedIds().contains(dm));

        // The direct conversation exists by now, yet the flow still posts to the server, so this
        // scripted error reaches it.
        w.server.script("POST", "/api/dms", testing::Reply::error(500, QStringLiteral("The workspace is busy.")));
        runSync(w.nav.startDM());
        // The server's text stands alone here, without the "Couldn’t open conversation" lead that
        // a pick in the quick switcher puts before it.
        QCOMPARE(w.snacks, QStringList{QStringLiteral("The workspace is busy.")});
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestShellNavigation)
#include "tst_shell_navigation.moc"
