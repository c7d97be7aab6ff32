// The test workspace's inbox and My work: the Later limits, when a row wakes early, rows finished
// by a reply or by a deletion with their frames, the last visit, the My work fixture and what the
// demo seeds.

#include "workspace/core/api_error.h"
#include "workspace/demo_seed.h"
#include "workspace/workspace.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::testing;
using namespace std::chrono_literals;

namespace {

// Microseconds, the unit of nowUs() and Timestamp::fromUs(), so these constants can be added to a
// clock reading directly. A day is 86'400'000'000, more than 32 bits hold, hence qint64.
constexpr qint64 kMinute = 60'000'000;
constexpr qint64 kDay = 24 * 60 * kMinute;

// Anything that is not a JSON string comes back as "null", so a null and a number read the same
// here. Tests use this to check for an unset value by comparing with "null".
QString text(const json::Value &v) { return v.is_string() ? json::str(v.get_string()) : QStringLiteral("null"); }

// One account frame, parsed, kept with its recipient: the signal reports the frames of several
// users, and the body alone is not used to tell them apart.
struct Frame {
    QString userId;
    json::Object body;
};

// A workspace with three users who share two channels. The order of the members matters: ws is
// built from time, so time has to be declared first. The frame handler holds a pointer to the
// fixture, so a fixture must stay where it was built.
struct Fixture {
    FakeTime time;
    Workspace ws{time};
    QString alice, bob, carol, general, random;
    // Grows for the whole test. To look at the effect of one step, a test stores frames.size()
    // before it and passes that number to inboxFrames().
    QList<Frame> frames;

    Fixture()
    {
        alice = ws.addUser({.username = QStringLiteral("alice")});
        bob = ws.addUser({.username = QStringLiteral("bob")});
        carol = ws.addUser({.username = QStringLiteral("carol")});
        general = ws.addChannel(QStringLiteral("general"), {alice, bob, carol}, false, alice);
        random = ws.addChannel(QStringLiteral("random"), {alice, bob, carol}, false, alice);
        // Connected after the users and channels exist, so frames sent during the setup are not
        // recorded and a test starts with an empty list.
        QObject::connect(&ws.state(), &WorkspaceState::accountFrame, &ws,
                         [this](const QString &userId, const QByteArray &frame) {
                             frames << Frame{userId, json::parseObject(frame)};
                         });
    }
    InboxDomain &inbox() { return ws.get<InboxDomain>(); }
    // Without a parent the message is a top-level one; with one it is a reply in that message's
    // thread. Returns the message id, which can serve as the parent of a later post.
    QString post(const QString &channel, const QString &author, const QString &body, const QString &parent = {})
    {
        PostOptions o;
        o.parentId = parent;
        return ws.postMessage(channel, author, body, o);
    }
    // The user's rows as "id:state:reason" in open, then done.
    QStringList rows(const QString &userId)
    {
        QStringList out;
        const json::Object answer = inbox().inbox(userId);
        for (const char *list : {"open", "done"}) {
            for (const auto &g : answer.at(list).as_array()) {
                const json::Object &o = g.as_object();
                // The part of group_key before its first colon names the sort of row, such as
                // "thread" or "mention". An open row has an empty done_reason, not a null one, so
                // it ends in a colon: "thread:waiting:".
                out << text(o.at("group_key")).section(u':', 0, 0) + u':' + text(o.at("state")) + u':'
                           + text(o.at("done_reason"));
            }
        }
        return out;
    }
    // Needs at least one open row. The row is returned by value, so it stays usable after the
    // answer it came from is gone.
    json::Object firstOpen(const QString &userId)
    {
        return inbox().inbox(userId).at("open").as_array().at(0).as_object();
    }
    // The inbox frames sent to a user since `from`: "inbox_item ACTION STATE" and "inbox_count".
    QStringList inboxFrames(const QString &userId, qsizetype from = 0)
    {
        QStringList out;
        for (qsizetype i = from; i < frames.size(); ++i) {
            const Frame &f = frames[i];
            const QString type = text(f.body.at("type"));
            // Posting can send other frames too, and to other users. They are dropped here, so
            // tests can compare the exact list of inbox frames.
            if (f.userId != userId || !type.startsWith(QLatin1String("inbox")))
                continue;
            // An item frame carries the row itself under "inbox", and its state is read from
            // there. The count frame is recorded by type alone; its number is not checked.
            if (type == QLatin1String("inbox_item"))
                out << type + u' ' + text(f.body.at("action")) + u' '
                           + text(f.body.at("inbox").as_object().at("state"));
            else
                out << type;
        }
        return out;
    }
    // Puts a row under Later and reports the outcome as a status: 200 stands for a call that did
    // not throw, otherwise it is the status of the ApiError. groupId is the row's "id", not its
    // group_key. Other exceptions pass through and fail the test.
    int later(const QString &userId, const QString &groupId, const QString &until, bool wakeOnReply = false)
    {
        json::Object body;
        body["until"] = json::value(until);
        body["wake_on_reply"] = wakeOnReply;
        try {
            inbox().inboxAction(userId, groupId, QStringLiteral("later"), body);
            return 200;
        } catch (const ApiError &e) {
            return e.status();
        }
    }
};

// Gives the same text form that the inbox uses for its times, so the result serves both as an
// "until" and as an expected value.
QString iso(qint64 us) { return Timestamp::fromUs(us).toIso8601(); }

} // namespace

// Test functions and data rows build their own workspace and clock, so rows, frames and advanced
// time do not carry over. Q_OBJECT in a .cpp file needs the .moc include at the end.
class TestInboxWorkspace : public QObject {
    Q_OBJECT
private slots:
    void laterTakesTheNext30Days_data()
    {
        QTest::addColumn<qint64>("inUs"); // from now
        QTest::addColumn<int>("status");
        QTest::newRow("a minute ago") << -kMinute << 400;
        // The cast is needed: QTest checks the type of a value against its column, and a plain 0
        // is an int. The present moment itself is refused, since the time has to lie ahead.
        QTest::newRow("now") << qint64(0) << 400;
        QTest::newRow("in an hour") << 60 * kMinute << 200;
        // The upper limit is inclusive: exactly 30 days is accepted, one second more is not.
        QTest::newRow("in 30 days") << 30 * kDay << 200;
        QTest::newRow("30 days and a second") << 30 * kDay + 1'000'000 << 400;
    }
    void laterTakesTheNext30Days()
    {
        QFETCH(qint64, inUs);
        QFETCH(int, status);
        Fixture f;
        f.post(f.general, f.bob, QStringLiteral("@alice hi"));
        const QString id = text(f.firstOpen(f.alice).at("id"));
        // The offset is added to the workspace's own test clock, not the system clock, so the
        // limits can be hit exactly.
        QCOMPARE(f.later(f.alice, id, iso(f.time.nowUs() + inUs)), status);
        // Text that is no timestamp is refused in each case, whether or not the call before has
        // already moved the row to Later.
        QCOMPARE(f.later(f.alice, id, QStringLiteral("tomorrow")), 400);
    }

    void onlyAReplyWakesARowEarly()
    {
        Fixture f;
        const QString root = f.post(f.general, f.alice, QStringLiteral("Plan?"));
        // A reply by someone else in a thread that alice started is what gives her the thread row.
        f.post(f.general, f.bob, QStringLiteral("Yes"), root);
        const QString thread = text(f.firstOpen(f.alice).at("id"));
        QCOMPARE(f.later(f.alice, thread, iso(f.time.nowUs() + 60 * kMinute), true), 200);

        // Coming back when the time comes is no early wake.
        qsizetype from = f.frames.size();
        // One minute past the 60 chosen above. The frame position is taken before this, so frames
        // sent by the advance or by the read in rows() are both counted.
        f.time.advance(61min);
        QCOMPARE(f.rows(f.alice), QStringList{"thread:waiting:"});
        // A row whose time has come is "waiting", and its frame says "updated". The action "woke"
        // is kept for a reply that comes before the time.
        QCOMPARE(f.inboxFrames(f.alice, from), (QStringList{"inbox_item updated waiting", "inbox_count"}));

        QCOMPARE(f.later(f.alice, thread, iso(f.time.nowUs() + 60 * kMinute), true), 200);
        from = f.frames.size();
        f.post(f.general, f.carol, QStringLiteral("Me too"), root);
        // The reply arrives with the hour still to run, so the row leaves Later at once and is
        // "new" again, not "waiting".
        QCOMPARE(f.inboxFrames(f.alice, from), (QStringList{"inbox_item woke new", "inbox_count"}));

        // Without wake-on-reply a reply leaves the row under Later.
        QCOMPARE(f.later(f.alice, thread, iso(f.time.nowUs() + 60 * kMinute), false), 200);
        from = f.frames.size();
        f.post(f.general, f.bob, QStringLiteral("And me"), root);
        // The reply still changes the row, so a frame goes out, but the state in it stays "later".
        QCOMPARE(f.inboxFrames(f.alice, from), (QStringList{"inbox_item updated later", "inbox_count"}));
    }

    // A mention counts as answered by the mentioned user's post in the same channel or in the
    // mention's own thread. A thread row asks for more: a reply in that very thread, not just a
    // message in the channel.
    void aReplyFinishesTheRepliersRow_data()
    {
        QTest::addColumn<bool>("inThread"); // the row is about a thread reply (else a top-level mention)
        QTest::addColumn<QString>("where"); // "channel", "thread", "mention-thread", "other channel"
        QTest::addColumn<bool>("finished");
        QTest::newRow("mention, answered in the channel") << false << "channel" << true;
        QTest::newRow("mention, answered in its thread") << false << "mention-thread" << true;
        QTest::newRow("mention, posted elsewhere") << false << "other channel" << false;
        QTest::newRow("thread, answered in the thread") << true << "thread" << true;
        QTest::newRow("thread, posted in the channel") << true << "channel" << false;
    }
    void aReplyFinishesTheRepliersRow()
    {
        QFETCH(bool, inThread);
        QFETCH(QString, where);
        QFETCH(bool, finished);
        Fixture f;
        // Posted in both cases. For a mention it shows that alice's earlier message in the channel
        // does not count as the answer; the post has to come after the mention.
        const QString root = f.post(f.general, f.alice, QStringLiteral("Plan?"));
        QString mention;
        if (inThread)
            f.post(f.general, f.bob, QStringLiteral("Looks fine"), root);
        else
            mention = f.post(f.general, f.bob, QStringLiteral("@alice have a look"));
        const qsizetype from = f.frames.size();
        // The last branch takes whatever the others do not match, so a misspelt "where" would
        // quietly post in the other channel.
        if (where == QLatin1String("channel"))
            f.post(f.general, f.alice, QStringLiteral("On it"));
        else if (where == QLatin1String("thread"))
            f.post(f.general, f.alice, QStringLiteral("On it"), root);
        else if (where == QLatin1String("mention-thread"))
            f.post(f.general, f.alice, QStringLiteral("On it"), mention);
        else
            f.post(f.random, f.alice, QStringLiteral("On it"));
        const QString kind = inThread ? QStringLiteral("thread") : QStringLiteral("mention");
        if (!finished) {
            QCOMPARE(f.rows(f.alice), QStringList{kind + QStringLiteral(":new:")});
            // An unrelated post must leave the row alone entirely: not even a count frame is sent.
            QVERIFY(f.inboxFrames(f.alice, from).isEmpty());
            return;
        }
        QCOMPARE(f.rows(f.alice), QStringList{kind + QStringLiteral(":done:replied")});
        QCOMPARE(f.inboxFrames(f.alice, from), (QStringList{"inbox_item done done", "inbox_count"}));
        const json::Object done = f.inbox().inbox(f.alice).at("done").as_array().at(0).as_object();
        QCOMPARE(text(done.at("done_by")), f.alice);
    }

    // One message can have made rows for several people, and deleting it has to finish them
    // together. Deleting a channel does the same for the rows about its messages.
    void deletionFinishesEveryonesRows()
    {
        Fixture f;
        const QString mention = f.post(f.general, f.bob, QStringLiteral("@alice @carol look"));
        // Gives carol a second row, in another channel, which has to survive the first deletion
        // and be finished by the second.
        f.post(f.random, f.bob, QStringLiteral("@carol and this"));
        qsizetype from = f.frames.size();
        f.ws.get<ConversationsDomain>().deleteMessage(f.bob, mention);
        for (const QString &user : {f.alice, f.carol}) {
            QCOMPARE(f.inboxFrames(user, from), (QStringList{"inbox_item done done", "inbox_count"}));
            const json::Object done = f.inbox().inbox(user).at("done").as_array().at(0).as_object();
            QCOMPARE(text(done.at("done_reason")), QStringLiteral("deleted"));
            // done_by names the person who deleted the message, not the owner of the row.
            QCOMPARE(text(done.at("done_by")), f.bob);
        }
        QCOMPARE(f.rows(f.carol), (QStringList{"mention:new:", "mention:done:deleted"}));

        from = f.frames.size();
        f.ws.get<ConversationsDomain>().deleteChannel(f.random, f.alice);
        QCOMPARE(f.inboxFrames(f.carol, from), (QStringList{"inbox_item done done", "inbox_count"}));
        QCOMPARE(f.rows(f.carol), (QStringList{"mention:done:deleted", "mention:done:deleted"}));
        // Both of carol's rows are done now, the first by bob and the second by alice. Finding
        // alice at index 0 shows that the row finished last is listed first.
        QCOMPARE(text(f.inbox().inbox(f.carol).at("done").as_array().at(0).as_object().at("done_by")), f.alice);
    }

    void lastHereIsTheEndOfTheLastVisit()
    {
        Fixture f;
        // Reading the inbox is itself the visit, so each call of this helper moves the state that
        // the next call sees. Adding or dropping a call changes the results below.
        auto lastHere = [&](const QString &user) { return text(f.inbox().inbox(user).at("last_here_at")); };
        const qint64 start = f.time.nowUs();
        QCOMPARE(lastHere(f.alice), QStringLiteral("null"));
        f.time.advance(10min);
        QCOMPARE(lastHere(f.alice), QStringLiteral("null")); // the same visit
        f.time.advance(31min);
        // This read comes 41 minutes after the start but 31 after the previous one, a gap long
        // enough to begin a new visit. The value is the last read of the visit before, at 10
        // minutes, not that visit's start.
        QCOMPARE(lastHere(f.alice), iso(start + 10 * kMinute));
        QCOMPARE(lastHere(f.bob), QStringLiteral("null")); // per person
        f.inbox().setLastHere(f.bob, start - kDay);
        QCOMPARE(lastHere(f.bob), iso(start - kDay));
    }

    // Tasks and decisions belong to one person, and an answer has its lists even when they are
    // empty.
    void myWorkAnswersTheFixture()
    {
        Fixture f;
        auto &work = f.ws.get<WorkDomain>();
        const qint64 due = f.time.nowUs() + kDay;
        const QString task =
            work.addTask(f.alice, {.channelId = f.general, .title = QStringLiteral("Ship"), .dueUs = due});
        work.addDecision(f.alice, WorkDecisionList::changesRequested,
                         {.channelId = f.general, .title = QStringLiteral("Scale")});
        const json::Object answer = work.myWork(f.alice);
        QCOMPARE(
            json::toQString(answer.at("tasks")),
            QStringLiteral(
                R"([{"id":"%1","channel_id":"%2","title":"Ship","status":"todo","due_at":"%3","updated_at":null}])")
                .arg(task, f.general, iso(due)));
        QCOMPARE(answer.at("changes_requested").as_array().size(), size_t(1));
        QVERIFY(answer.at("awaiting_approval").as_array().empty());
        QVERIFY(work.myWork(f.bob).at("tasks").as_array().empty());
    }

    void theDemoSeedsAnInboxAndMyWork()
    {
        // Uses no Fixture: seedDemo() fills the workspace with its own users, and alice is looked
        // up by name afterwards.
        FakeTime time;
        Workspace ws(time);
        seedDemo(ws);
        const QString alice = ws.userIdOf(QStringLiteral("alice"));
        const json::Object inbox = ws.get<InboxDomain>().inbox(alice);
        QStringList open, done;
        for (const auto &g : inbox.at("open").as_array())
            open << text(g.as_object().at("kind")) + u':' + text(g.as_object().at("state"));
        for (const auto &g : inbox.at("done").as_array())
            done << text(g.as_object().at("kind"));
        // Sorted because this test is about which rows are seeded, not about their order. The
        // texts use "kind", where a reply is "thread_reply", while rows() shows the start of
        // group_key, "thread".
        open.sort();
        QCOMPARE(open,
                 (QStringList{"mention:later", "mention:new", "mention:new", "missed_call:new", "thread_reply:new"}));
        QCOMPARE(done, QStringList{"mention"});
        // A first read by a fresh user gives null, as the visit test shows, so a string here means
        // the seed has set an earlier visit.
        QVERIFY(inbox.at("last_here_at").is_string());
        const json::Object work = ws.get<WorkDomain>().myWork(alice);
        QCOMPARE(work.at("tasks").as_array().size(), size_t(4));
        // Two decisions wait on her review: one in #general, one in #engineering.
        QCOMPARE(work.at("awaiting_approval").as_array().size(), size_t(2));
        for (const char *list : {"waiting_on_others", "changes_requested"})
            QCOMPARE(work.at(list).as_array().size(), size_t(1));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestInboxWorkspace)
#include "tst_inbox_workspace.moc"
