// Replaying live changes on a fetched page: a read never undoes a newer change.

#include "conversation/history_merge.h"

#include <QTest>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

const QString kChannel = QStringLiteral("c1");

// Times are given in seconds: 15 becomes 15'000'000 µs. An empty body falls back to the id, so an
// untouched message shows as "a=a" and a changed one stands out as "b=B2". With an empty parent,
// parentId stays unset and the message is history, not a reply.
Message msg(const QString &id, qint64 at, const QString &body = {}, const QString &parent = {},
            const QString &channel = kChannel)
{
    Message::Data d;
    d.id = id;
    d.channelId = channel;
    d.body = body.isEmpty() ? id : body;
    d.createdAt = Timestamp::fromUs(1'000'000 * at, true);
    if (!parent.isEmpty())
        d.parentId = parent;
    return Message(std::move(d));
}

// "id=body" for each message, in order.
QStringList shown(const QList<Message> &list)
{
    QStringList out;
    for (const Message &m : list)
        out << m.id() + QLatin1Char('=') + m.body();
    return out;
}

// Emoji and users keep the order in which reactions() yields them, so comparing this string checks
// the order as well as the content.
QString reactionsOf(const Message &m)
{
    QStringList out;
    for (const auto &[emoji, users] : m.reactions())
        out << emoji + QLatin1Char(':') + users.join(QLatin1Char(','));
    return out.join(QLatin1Char(' '));
}

} // namespace

// QTest runs an x_data() slot first and then x() once per row, so a row must stream its values in
// the order and types of the addColumn() calls.
class TestHistoryMerge : public QObject {
    Q_OBJECT
private slots:
    void replay_data()
    {
        QTest::addColumn<QList<HistoryChange>>("log");
        QTest::addColumn<bool>("window");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing changed") << QList<HistoryChange>{} << false << QStringList{"a=a", "b=b", "c=c"};
        QTest::newRow("arrived, earlier time, sorted into place")
            << QList<HistoryChange>{HistoryChange::accepted(msg("n", 15))} << false
            << QStringList{"a=a", "n=n", "b=b", "c=c"};
        // At 40 s "n" would sort behind "c". With window set, an id the page lacks is not added,
        // while the next row shows that an id it has is still replaced.
        QTest::newRow("arrived in the inbox window stays out")
            << QList<HistoryChange>{HistoryChange::accepted(msg("n", 40))} << true << QStringList{"a=a", "b=b", "c=c"};
        QTest::newRow("arrived copy of a page message replaces it in the window")
            << QList<HistoryChange>{HistoryChange::accepted(msg("b", 20, "B2"))} << true
            << QStringList{"a=a", "b=B2", "c=c"};
        QTest::newRow("edit beats the page's older body")
            << QList<HistoryChange>{HistoryChange::updated(msg("b", 20, "edited"))} << false
            << QStringList{"a=a", "b=edited", "c=c"};
        QTest::newRow("edit of an unloaded message adds nothing")
            << QList<HistoryChange>{HistoryChange::updated(msg("z", 50, "edited"))} << false
            << QStringList{"a=a", "b=b", "c=c"};
        QTest::newRow("delete removes the message")
            << QList<HistoryChange>{HistoryChange::deleted("b")} << false << QStringList{"a=a", "c=c"};
        QTest::newRow("arrive then delete, in that order")
            << QList<HistoryChange>{HistoryChange::accepted(msg("n", 40)), HistoryChange::deleted("n")} << false
            << QStringList{"a=a", "b=b", "c=c"};
        // The log is replayed in order: the delete takes "b" out and the later arrival puts it
        // back at 20 s. The row above has the reverse order and ends without the message.
        QTest::newRow("delete then a late copy arrives again")
            << QList<HistoryChange>{HistoryChange::deleted("b"), HistoryChange::accepted(msg("b", 20))} << false
            << QStringList{"a=a", "b=b", "c=c"};
        // Both times, 40 and 41 s, are later than the page's, so either message would show at the
        // end if channel and parent were not checked.
        QTest::newRow("other conversation and replies are not history")
            << QList<HistoryChange>{HistoryChange::accepted(msg("x", 40, {}, {}, "c2")),
                                    HistoryChange::accepted(msg("r", 41, {}, "a"))}
            << false << QStringList{"a=a", "b=b", "c=c"};
    }
    void replay()
    {
        QFETCH(QList<HistoryChange>, log);
        QFETCH(bool, window);
        QFETCH(QStringList, expected);
        // The page repeats an id: the later copy wins.
        const QList<Message> page{msg("c", 30), msg("a", 10, "old"), msg("b", 20), msg("a", 10)};
        // The page is also out of order, at 30, 10, 20 and 10 s, so even the row with an empty log
        // checks the sort by time. std::nullopt asks for the conversation's history; the thread
        // reads below pass a parent id there.
        QCOMPARE(shown(reconcileHistory(page, log, kChannel, std::nullopt, window)), expected);
    }

    // A deletion takes the thread with it; a thread read keeps only its own replies.
    void deleteTakesRepliesAndThreadsFilterByParent()
    {
        const QList<Message> page{msg("a", 10), msg("r1", 11, {}, "a"), msg("r2", 12, {}, "b"), msg("b", 20)};
        // Nothing is left: "r1" goes with its deleted parent, and "r2" answers "b", which is
        // another thread.
        QCOMPARE(shown(reconcileHistory(page, {HistoryChange::deleted("a")}, kChannel, QStringLiteral("a"))),
                 QStringList{});
        QCOMPARE(shown(reconcileHistory(page, {}, kChannel, QStringLiteral("a"))), QStringList{"r1=r1"});
        QCOMPARE(shown(reconcileHistory(page, {HistoryChange::deleted("a")}, kChannel)), QStringList{"b=b"});
    }

    // A reply that arrived during the read raises its parent's count on the page once; the page's
    // own replies (a thread read) raise nothing.
    void arrivedRepliesRaiseTheirParent()
    {
        const QList<Message> page{msg("a", 10), msg("b", 20)};
        const HistoryChange reply = HistoryChange::accepted(msg("r", 21, {}, "a"));
        // The same reply is logged twice and must count once. "s" answers "z", which is not on the
        // page, so it raises no count.
        const QList<Message> merged =
            reconcileHistory(page, {reply, reply, HistoryChange::accepted(msg("s", 22, {}, "z"))}, kChannel);
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        QCOMPARE(shown(merged), (QStringList{"a=a", "b=b"}));
        QCOMPARE(merged[0].replyCount(), 1);
        QCOMPARE(merged[1].replyCount(), 0);

        const QList<Message> thread{msg("r", 21, {}, "a")};
        QCOMPARE(shown(reconcileHistory(thread, {reply}, kChannel, QStringLiteral("a"))), QStringList{"r=r"});
    }

    void reactions_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("add");
        QTest::addColumn<QString>("expected");
        const auto s = [](const char *t) { return QString::fromUtf8(t); };
        QTest::newRow("new emoji goes last") << s("🚀") << s("bob") << true << s("👍:ann,bob 🎉:cy 🚀:bob");
        QTest::newRow("second add of the same user") << s("👍") << s("bob") << true << s("👍:ann,bob 🎉:cy");
        QTest::newRow("remove keeps the key order") << s("👍") << s("ann") << false << s("👍:bob 🎉:cy");
        QTest::newRow("remove an absent user") << s("👍") << s("zed") << false << s("👍:ann,bob 🎉:cy");
        QTest::newRow("remove the last user drops the emoji") << s("🎉") << s("cy") << false << s("👍:ann,bob");
    }
    void reactions()
    {
        QFETCH(QString, emoji);
        QFETCH(QString, user);
        QFETCH(bool, add);
        QFETCH(QString, expected);
        Message::Data d = msg("a", 10).data();
        // Two keys in a fixed order, the first with two users, give the rows a user to add twice,
        // one to remove, and a last one whose removal drops the key.
        d.reactions = Reactions({{QStringLiteral("👍"), {"ann", "bob"}}, {QStringLiteral("🎉"), {"cy"}}});
        const Message m(d);
        QCOMPARE(reactionsOf(withReaction(m, emoji, user, add)), expected);
        // Replayed through a log, the same result.
        const QList<Message> merged = reconcileHistory({m}, {HistoryChange::reaction("a", emoji, user, add)}, kChannel);
        QCOMPARE(reactionsOf(merged.first()), expected);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestHistoryMerge)
#include "tst_history_merge.moc"
