// The snapshot, the inbox signal and the inbox targets: small values the shell and inbox share.

#include "inbox/inbox_targets.h"
#include "workspace/inbox_signal.h"
#include "workspace/workspace_snapshot.h"

#include <QSet>
#include "support/changes.h"

#include <QSignalSpy>
#include <QtTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// The id doubles as the username, and the display name stays empty unless a test needs it.
User user(const QString &id, const QString &name = {})
{
    User::Data d;
    d.id = id;
    d.username = id;
    d.displayName = name;
    return User(d);
}

Channel channel(const QString &id)
{
    Channel::Data d;
    d.id = id;
    d.name = id;
    return Channel(d);
}

// A minimal call state as raw JSON. The snapshot test looks only at the map keys, so the content
// just has to be a valid object.
json::Object call(const char *id)
{
    json::Object o;
    o["id"] = id;
    o["status"] = "ringing";
    return o;
}

} // namespace

// These are values without widgets or shared fixtures. Only the snapshot sends change notices, so
// only its test has to deliver them before counting.
class TestShellValues : public QObject {
    Q_OBJECT
private slots:
    void snapshotUpdates()
    {
        // The snapshot only has to hand the pointer back, so any address other than null will do
        // for the comparison.
        auto *outbox = reinterpret_cast<MessageOutbox *>(std::uintptr_t(0x1000)); // never dereferenced
        WorkspaceSnapshot s(user("me"), outbox);
        // The count is read after deliverChanges(), and each update() delivered this way adds one
        // notice, however many fields it carries.
        QSignalSpy spy(&s, &ChangeNotifier::changed);
        QVERIFY(s.channels().isEmpty());
        QVERIFY(!s.connected());
        QVERIFY(!s.lastRefreshedAt());

        s.update({}); // nothing given: nothing changes, listeners still hear
        test::deliverChanges();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(s.me()->id(), "me");
        QCOMPARE(s.outbox(), outbox);

        QList<Channel> channels{channel("a"), channel("b")};
        QSet<QString> online{"u1"};
        // Inserted in reverse alphabetical order on purpose, so a map that sorted its keys would
        // fail the key comparison below.
        CallStates calls{{"c2", call("c2")}, {"c1", call("c1")}};
        // Only the named fields are passed on. C++ wants designated initialisers in the order in
        // which the fields are declared, so an added one must go in its declared place.
        s.update({.channels = channels,
                  .online = online,
                  .callStates = calls,
                  .connected = true,
                  .lastRefreshedAt = Timestamp::fromUs(42, false)});
        test::deliverChanges();
        QCOMPARE(spy.count(), 2);

        // The shell's own collections change later; the snapshot keeps its copies.
        channels.append(channel("c"));
        // Each edit would show up differently if storage were shared: three channels, a first id
        // of "z", a second online user, or a missing "c2".
        channels[0] = channel("z");
        online.insert("u2");
        calls.remove("c2");
        QCOMPARE(s.channels().size(), 2);
        QCOMPARE(s.channels().first().id(), "a");
        QCOMPARE(s.online(), QSet<QString>({"u1"}));
        QCOMPARE(s.callStates().keys(), QStringList({"c2", "c1"})); // map order kept

        // Absent fields stay: me and the refresh time never go back to none.
        s.update({.connected = false});
        QCOMPARE(s.me()->id(), "me");
        QCOMPARE(s.lastRefreshedAt()->us, 42);
        QCOMPARE(s.channels().size(), 2);
        QVERIFY(!s.connected());

        // The keys come back as given, with u2 first. An unknown id gives an empty result that has
        // to be tested before it is used.
        s.update({.usersById = UsersById{{"u2", user("u2", "Bo")}, {"u1", user("u1", "Al")}}});
        QCOMPARE(s.usersById().keys(), QStringList({"u2", "u1"}));
        QCOMPARE(s.usersById().find("u1")->displayName(), "Al");
        QVERIFY(!s.usersById().find("u3"));
    }

    // Starts as b, a. Replacing b changes its value to 3 but not its place, and c goes to the end,
    // giving b, a, c.
    void orderedMapKeepsFirstInsertionPlace()
    {
        OrderedMap<int> m{{"b", 1}, {"a", 2}};
        m.insert("b", 3); // replacing keeps the place
        m.insert("c", 4);
        QCOMPARE(m.keys(), QStringList({"b", "a", "c"}));
        QCOMPARE(*m.find("b"), 3);
        // The result tells whether the key was there, so removing it a second time answers false.
        QVERIFY(m.remove("b"));
        QVERIFY(!m.remove("b"));
        QCOMPARE(m.keys(), QStringList({"a", "c"}));
        QCOMPARE(*m.find("c"), 4); // lookups survive a removal before them
    }

    void signal_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<qint64>("newCount");
        QTest::addColumn<qint64>("waiting");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<qint64>("badgeWith4Unread");

        // The last column is appBadge(4). When off, the badge is 0 even with 4 unread, and the
        // counts 3 and 5 are dropped from the text as well.
        QTest::newRow("off ignores the store's counts")
            << int(SlotState::off) << qint64(3) << qint64(5) << "InboxSignal(off, 0 new, 0 waiting)"
            << "Inbox" << qint64(0);
        QTest::newRow("dark") << int(SlotState::dark) << qint64(0) << qint64(0) << "InboxSignal(dark, 0 new, 0 waiting)"
                              << "Inbox, nothing needs you" << qint64(4);
        // Only new items are added to the unread count: 4 + 2 = 6. The 7 waiting appear in the
        // label but not in the badge.
        QTest::newRow("lit") << int(SlotState::lit) << qint64(2) << qint64(7) << "InboxSignal(lit, 2 new, 7 waiting)"
                             << "Inbox, 2 new, 7 waiting" << qint64(6);
        // With nothing new, the label leaves that part out and the badge stays at the 4 unread.
        QTest::newRow("ember") << int(SlotState::ember) << qint64(0) << qint64(3)
                               << "InboxSignal(ember, 0 new, 3 waiting)"
                               << "Inbox, 3 waiting" << qint64(4);
    }

    void signal()
    {
        QFETCH(int, slot);
        QFETCH(qint64, newCount);
        QFETCH(qint64, waiting);
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(qint64, badgeWith4Unread);
        const InboxSignal s = InboxSignal::of(SlotState(slot), newCount, waiting);
        QCOMPARE(s.toString(), text);
        QCOMPARE(s.label("Inbox"), label);
        QCOMPARE(s.appBadge(4), badgeWith4Unread);
        QCOMPARE(s, InboxSignal::of(SlotState(slot), newCount, waiting));
        // Equal values must have equal hashes, or a hashed container would hold the same signal
        // twice.
        QCOMPARE(qHash(s), qHash(InboxSignal::of(SlotState(slot), newCount, waiting)));
    }

    // The slot and both counts take part in equality, except that every "off" value is the same
    // one. The last check adds 4 to the largest qint64 and expects the result to stay at that
    // maximum, because plain signed addition would overflow, which is undefined in C++.
    void signalEquality()
    {
        QCOMPARE(InboxSignal::of(SlotState::off, 9, 9), InboxSignal::off);
        QVERIFY(!(InboxSignal::of(SlotState::lit, 1, 2) == InboxSignal::of(SlotState::lit, 1, 3)));
        // The counts are the same here, so only the slot tells the two apart.
        QVERIFY(!(InboxSignal::of(SlotState::dark, 0, 0) == InboxSignal::off));
        QVERIFY(!InboxSignal::off.words());
        // Counts from outside never overflow the badge.
        QCOMPARE(InboxSignal::of(SlotState::lit, std::numeric_limits<qint64>::max(), 0).appBadge(4),
                 std::numeric_limits<qint64>::max());
    }

    void targets()
    {
        const auto open = InboxTarget::item("c1", "c1|g", "mention", "m1", "m1", "", InboxItemIntent::open);
        const auto reply = InboxTarget::item("c1", "c1|g", "mention", "m1", "m1", "", InboxItemIntent::reply);
        QVERIFY(!(open == reply)); // the intent is part of the value
        // Leaving out the intent means open, so this equals the explicit form above.
        QCOMPARE(open, InboxTarget::item("c1", "c1|g", "mention", "m1", "m1", ""));
        QCOMPARE(qHash(open), qHash(InboxTarget::item("c1", "c1|g", "mention", "m1", "m1", "")));

        // An item opens like a conversation target but is never equal to one.
        const auto conversation = InboxTarget::conversation("c1");
        QVERIFY(!(open == conversation));
        QCOMPARE(open.conversationToOpen(), std::optional<QString>("c1"));
        QCOMPARE(conversation.conversationToOpen(), std::optional<QString>("c1"));
        QVERIFY(!(InboxTarget::retry("c1") == conversation));
        // A retry carries a conversation id too, but does not lead to opening it, so a caller must
        // be ready for an empty answer.
        QCOMPARE(InboxTarget::retry("c1").conversationToOpen(), std::nullopt);
        QVERIFY(!(InboxTarget::joinCall("c1") == InboxTarget::retry("c1")));

        // A task from My work has no row key and is still a full item.
        const auto task = InboxTarget::item("c2", "", "task_assigned", "t1", "", "");
        QCOMPARE(task.kind(), InboxTarget::Kind::item);
        QVERIFY(task.asItem()->rowKey.isEmpty());

        // The text shows the intent but leaves out the row key "c1|g", so two targets that print
        // alike need not be equal.
        QCOMPARE(reply.toString(), "InboxTarget.item(c1, mention, m1, reply)");
        QCOMPARE(InboxTarget::item("c3", "", "missed_call", "k1", "", "", InboxItemIntent::callBack).toString(),
                 "InboxTarget.item(c3, missed_call, k1, callBack)");
        QCOMPARE(conversation.toString(), "InboxTarget.conversation(c1)");
        QCOMPARE(InboxTarget::retry("c1").toString(), "InboxTarget.retry(c1)");
        QCOMPARE(InboxTarget::joinCall("k9").toString(), "InboxTarget.joinCall(k9)");

        // Four values go in and three remain: the two conversation targets for c1 are equal, while
        // open and reply differ by their intent. This needs equality and hash to agree.
        QSet<InboxTarget> set{open, reply, conversation, InboxTarget::conversation("c1")};
        QCOMPARE(set.size(), 3);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestShellValues)
#include "tst_shell_values.moc"
