// The device's inbox rows: which failed messages, calls and unread conversations give a row, what
// each row says, the order within each group, and keeping an order while the user works.

#include "inbox/inbox_model.h"
#include "inbox_model_support.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

// Each test fills an InboxInputs, derives a model and compares its rows, keys or order. A derived
// model is a result for the inputs of that moment: tests that change the inputs derive again
// before checking.
class TestInboxModel : public QObject {
    Q_OBJECT
private slots:
    // The times in these tests are local texts, so the zone is set again before each test and each
    // data row.
    void init() { pinZone("UTC"); }

    void notSentRowsGroupByConversationOldestFirst()
    {
        InboxInputs in = inputs();
        in.channels = {channel(QStringLiteral("c1"), QStringLiteral("general"))};
        // The c1 failures are at 09:05 and 08:59, with one for another conversation between them,
        // so the rows have to be grouped by conversation and not by neighbouring entries. The
        // queued message is the oldest of all at 07:00; if it counted, c1 would show 3 messages
        // and a different start.
        in.pending = {
            failed(QStringLiteral("m1"), QStringLiteral("c1"), ts(QStringLiteral("09:05"))),
            PendingMessage(PendingMessage::Data{.clientId = QStringLiteral("q"),
                                                .channelId = QStringLiteral("c1"),
                                                .createdAt = ts(QStringLiteral("07:00"))}), // queued: no row
            failed(QStringLiteral("m2"), QStringLiteral("gone"), ts(QStringLiteral("09:00")),
                   QStringLiteral("Old room")),
            failed(QStringLiteral("m3"), QStringLiteral("c1"), ts(QStringLiteral("08:59"))),
        };
        InboxModel m = InboxModel::derive(in);
        // c1's oldest failure (08:59) is older than the unlisted conversation's.
        QCOMPARE(texts(m), (QStringList{QStringLiteral("Not sent · #general · 2 messages"),
                                        QStringLiteral("Not sent · Old room")}));
        // The key is built from the conversation and not from a message, so the row keeps its
        // identity when another message in it fails.
        QCOMPARE(m.statusRows()[0].key(), QStringLiteral("not-sent:c1"));
        QCOMPARE(m.statusRows()[0].asNotSent()->since, ts(QStringLiteral("08:59")));

        // Index 2 is m2, counting the queued entry. Moving it to 08:00 makes it older than c1's
        // 08:59, so the two rows change places.
        in.pending[2] = failed(QStringLiteral("m2"), QStringLiteral("gone"), ts(QStringLiteral("08:00")),
                               QStringLiteral("Old room"));
        m = InboxModel::derive(in);
        QCOMPARE(texts(m), (QStringList{QStringLiteral("Not sent · Old room"),
                                        QStringLiteral("Not sent · #general · 2 messages")}));
        QVERIFY(m.statusRows()[0].asNotSent()->canRetry);
    }

    void signInNeedsStopRetries()
    {
        InboxInputs in = inputs();
        // The groups start at 09:00 and 09:02, which puts c1 at index 0 and c2 at index 1 in the
        // checks below.
        in.pending = {
            failed(QStringLiteral("a"), QStringLiteral("c1"), ts(QStringLiteral("09:00")), QStringLiteral("A"), true),
            failed(QStringLiteral("b"), QStringLiteral("c1"), ts(QStringLiteral("09:01")), QStringLiteral("A")),
            failed(QStringLiteral("c"), QStringLiteral("c2"), ts(QStringLiteral("09:02")), QStringLiteral("B"))};
        InboxModel m = InboxModel::derive(in);
        QCOMPARE(m.statusRows()[0].asNotSent()->canRetry, false); // one message of the group needs sign-in
        QCOMPARE(m.statusRows()[1].asNotSent()->canRetry, true);
        // The flag for the whole outbox overrides the messages: c2 has none that needs sign-in,
        // yet it can no longer be retried.
        in.outboxNeedsSignIn = true;
        m = InboxModel::derive(in);
        QCOMPARE(m.statusRows()[1].asNotSent()->canRetry, false);
    }

    // Each row describes one call, seen at 10:00, by its status, the user's own part in it, the
    // kind of conversation and its times. An empty text means that the call must give no row.
    void liveCallRows_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("myState");
        QTest::addColumn<bool>("inDm");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("expiresAt");
        QTest::addColumn<QString>("text"); // "" for no row
        QTest::addColumn<bool>("joined");

        // Measured to 10:00, these give 15 minutes and 65 minutes, the latter shown as "1 h 05
        // min".
        const QString t0945 = iso(at(QStringLiteral("09:45")));
        const QString t0855 = iso(at(QStringLiteral("08:55")));
        QTest::newRow("joined video, 65 min") << "active"
                                              << "video"
                                              << "joined" << false << t0855 << ""
                                              << "Video call · #general · 1 h 05 min" << true;
        QTest::newRow("not joined") << "active"
                                    << "audio"
                                    << "" << false << t0945 << ""
                                    << "Voice call · #general · 15 min" << false;
        // The expiry itself already counts as expired: with now and expiry both at 10:00 the row
        // is gone, and one second earlier it is still there.
        QTest::newRow("ringing at its expiry")
            << "ringing"
            << "audio"
            << "ringing" << false << t0945 << iso(at(QStringLiteral("10:00"))) << "" << false;
        QTest::newRow("ringing 1 s before expiry") << "ringing"
                                                   << "audio"
                                                   << "ringing" << false << t0945 << iso(at(QStringLiteral("10:00:01")))
                                                   << "Voice call · #general · ringing" << false;
        // An expiry that cannot be read is treated like none, so the call goes on ringing and does
        // not vanish.
        QTest::newRow("ringing, unreadable expiry") << "ringing"
                                                    << "audio"
                                                    << "" << false << t0945 << "soon"
                                                    << "Voice call · #general · ringing" << false;
        // The same state has two outcomes: having left hides a direct call, while a channel call
        // stays listed with joined false.
        QTest::newRow("left, direct") << "active"
                                      << "audio"
                                      << "left" << true << t0945 << ""
                                      << "" << false;
        QTest::newRow("left, channel") << "active"
                                       << "audio"
                                       << "left" << false << t0945 << ""
                                       << "Voice call · #general · 15 min" << false;
        // Declined and missed hide the call even in a channel, which is what sets them apart from
        // left.
        QTest::newRow("declined") << "active"
                                  << "audio"
                                  << "declined" << false << t0945 << ""
                                  << "" << false;
        QTest::newRow("missed") << "active"
                                << "audio"
                                << "missed" << false << t0945 << ""
                                << "" << false;
        // The call's own status comes first: an ended call has no row although the user's entry
        // still says joined.
        QTest::newRow("ended") << "ended"
                               << "audio"
                               << "joined" << false << t0945 << ""
                               << "" << false;
        // The start lies three minutes ahead of now, as when two clocks disagree. The negative
        // span must read as "just started" and not as a negative number.
        QTest::newRow("starts in the future") << "active"
                                              << "audio"
                                              << "" << false << iso(at(QStringLiteral("10:03"))) << ""
                                              << "Voice call · #general · just started" << false;
        // With no start time the elapsed part is dropped together with its separator.
        QTest::newRow("no start time") << "active"
                                       << "audio"
                                       << "" << false << ""
                                       << ""
                                       << "Voice call · #general" << false;
        // A direct call is titled with the peer's display name, without "#" and without the
        // channel's own name.
        QTest::newRow("direct label") << "active"
                                      << "audio"
                                      << "joined" << true << t0945 << ""
                                      << "Voice call · Ann Lee · 15 min" << true;
    }

    void liveCallRows()
    {
        QFETCH(QString, status);
        QFETCH(QString, kind);
        QFETCH(QString, myState);
        QFETCH(bool, inDm);
        QFETCH(QString, createdAt);
        QFETCH(QString, expiresAt);
        QFETCH(QString, text);
        QFETCH(bool, joined);

        InboxInputs in = inputs();
        in.channels = {channel(QStringLiteral("c1"), QStringLiteral("general")),
                       dm(QStringLiteral("d1"),
                          person(QStringLiteral("u-ann"), QStringLiteral("ann"), QStringLiteral("Ann Lee")))};
        const QString where = inDm ? QStringLiteral("d1") : QStringLiteral("c1");
        // The braces fill CallSpec by position, so the order here has to match its field order.
        in.callStates.insert(QStringLiteral("k1"),
                             call({QStringLiteral("k1"), where, status, kind, myState, createdAt, expiresAt}));
        // Never a row: unlisted conversation, or no id.
        in.callStates.insert(QStringLiteral("k2"), call({QStringLiteral("k2"), QStringLiteral("nowhere")}));
        json::Object noId = call({QStringLiteral("k3"), QStringLiteral("c1")});
        // The id becomes a number where a string is expected. The map key k3 is still a good
        // string, so this also checks that the key is not used in place of the id.
        noId["id"] = 3;
        in.callStates.insert(QStringLiteral("k3"), noId);

        const InboxModel m = InboxModel::derive(in);
        // These rows also prove that k2 and k3 add nothing: the list must be empty, not merely
        // lack k1.
        if (text.isEmpty()) {
            QVERIFY(m.statusRows().isEmpty());
            return;
        }
        QCOMPARE(texts(m), QStringList{text});
        const InboxLiveCallRow *row = m.statusRows()[0].asLiveCall();
        // QVERIFY returns from the test when the row is not a live call, so the lines below do not
        // use a null pointer.
        QVERIFY(row);
        QCOMPARE(row->joined, joined);
        QCOMPARE(row->key(), QStringLiteral("call:k1"));
        // The row leads to the conversation and not to the call, though its key names the call.
        QCOMPARE(m.statusRows()[0].target(), InboxTarget::conversation(where));
    }

    // Several rules meet here. The failed message comes first although 09:59 is later than any
    // call's start. Calls then run from the oldest, so c at 09:40 leads. a and b share 09:50 and
    // fall back to their ids, and z, which has no start, goes last.
    void statusRowOrder()
    {
        InboxInputs in = inputs();
        in.channels = {channel(QStringLiteral("c1"), QStringLiteral("general"))};
        in.callStates.insert(QStringLiteral("z"), call({QStringLiteral("z"),
                                                        QStringLiteral("c1"),
                                                        QStringLiteral("active"),
                                                        QStringLiteral("audio"),
                                                        {},
                                                        {}}));
        in.callStates.insert(QStringLiteral("b"), call({QStringLiteral("b"),
                                                        QStringLiteral("c1"),
                                                        QStringLiteral("active"),
                                                        QStringLiteral("audio"),
                                                        {},
                                                        iso(at(QStringLiteral("09:50")))}));
        in.callStates.insert(QStringLiteral("a"), call({QStringLiteral("a"),
                                                        QStringLiteral("c1"),
                                                        QStringLiteral("active"),
                                                        QStringLiteral("audio"),
                                                        {},
                                                        iso(at(QStringLiteral("09:50")))}));
        in.callStates.insert(QStringLiteral("c"), call({QStringLiteral("c"),
                                                        QStringLiteral("c1"),
                                                        QStringLiteral("active"),
                                                        QStringLiteral("audio"),
                                                        {},
                                                        iso(at(QStringLiteral("09:40")))}));
        in.pending = {failed(QStringLiteral("m"), QStringLiteral("c1"), ts(QStringLiteral("09:59")))};
        // order() gives the row keys per group, so one comparison covers both kinds of row.
        QCOMPARE(InboxModel::derive(in).order().value(InboxGroup::status),
                 (QStringList{"not-sent:c1", "call:c", "call:a", "call:b", "call:z"}));
    }

    // Each value sits at an edge: below one minute, the last second before an hour, and exactly an
    // hour.
    void callElapsedLabels_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("label");
        QTest::newRow("59 s") << qint64(59'000) << "just started";
        // 59 minutes 59 seconds stays at 59, so whole minutes are cut off and not rounded up to "1
        // h".
        QTest::newRow("59 min") << qint64(59 * 60'000 + 59'000) << "59 min";
        // On the full hour the minutes are left out; otherwise they have two digits, as in 125 = 2
        // × 60 + 5, "2 h 05 min".
        QTest::newRow("60 min") << qint64(60 * 60'000) << "1 h";
        QTest::newRow("61 min") << qint64(61 * 60'000) << "1 h 01 min";
        QTest::newRow("125 min") << qint64(125 * 60'000) << "2 h 05 min";
    }
    void callElapsedLabels()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, label);
        QCOMPARE(callElapsedLabel(ms), label);
    }

    void directRows()
    {
        InboxInputs in = inputs();
        const User ann = person(QStringLiteral("u-ann"), QStringLiteral("ann"), QStringLiteral("Ann"));
        const User bo = person(QStringLiteral("u-bo"), QStringLiteral("bo"));
        // Presence is looked up by user id, so Ann's rows are online and bo's are not.
        in.online = {QStringLiteral("u-ann")};
        // d1's last message was written by the user, d2's holds stray spaces and a line break, d3
        // and d4 have neither message nor time, and d5 has nothing unread and so gives no row.
        in.channels = {
            dm(QStringLiteral("d1"), ann, 1, QStringLiteral("see you"), QStringLiteral("me"),
               ts(QStringLiteral("09:30"))),
            dm(QStringLiteral("d2"), bo, 3, QStringLiteral("  two\n lines "), QStringLiteral("bo"),
               ts(QStringLiteral("09:00"))),
            dm(QStringLiteral("d3"), person(QStringLiteral("u-z"), QStringLiteral("zed")), 2),
            dm(QStringLiteral("d4"), person(QStringLiteral("u-c"), QStringLiteral("cy")), 2),
            dm(QStringLiteral("d5"), ann, 0, QStringLiteral("read")),
        };
        const InboxModel m = InboxModel::derive(in);
        // The longest waiting comes first: d2 at 09:00 before d1 at 09:30, though d1 is listed
        // first. Rows without a time follow by name, so cy (d4) comes before zed (d3), which is
        // the reverse of their ids.
        QCOMPARE(m.order().value(InboxGroup::directMessages), (QStringList{"dm:d2", "dm:d1", "dm:d4", "dm:d3"}));
        const InboxDirectRow &mine = m.directRows()[1];
        // The user's own words would tell nothing about what is unread, so the preview gives the
        // count and the flag records that.
        QVERIFY(mine.previewIsCount);
        QCOMPARE(mine.preview, QStringLiteral("1 new message"));
        QVERIFY(mine.online);
        // The count is said once, not again as the preview.
        QCOMPARE(mine.semanticsLabel(), QStringLiteral("Ann, 1 new message, 09:30"));
        const InboxDirectRow &theirs = m.directRows()[0];
        // Each run of white space, line breaks included, becomes one space, and the ends are
        // trimmed.
        QCOMPARE(theirs.preview, QStringLiteral("two lines"));
        QCOMPARE(theirs.username, QStringLiteral("bo"));
        QVERIFY(!theirs.online);
        // Here the preview is real text, so the spoken label carries both the count and the
        // preview. With no display name, the username serves as the name.
        QCOMPARE(theirs.semanticsLabel(), QStringLiteral("bo, 3 new messages, two lines, 09:00"));
        QCOMPARE(m.directRows()[2].preview, QStringLiteral("2 new messages")); // empty last message
    }

    void catchUpRows()
    {
        InboxInputs in = inputs();
        // The display name is only spaces, so it must count as missing; otherwise the c2 preview
        // would begin with a blank author.
        in.usersById.insert(QStringLiteral("u-ann"),
                            person(QStringLiteral("u-ann"), QStringLiteral("ann"), QStringLiteral("  ")));
        // The names differ in case, accents and leading zeros to exercise the sort. The direct
        // conversation has nothing unread and gives no row, but its peer is the only source of
        // bo's display name.
        in.channels = {
            channel(QStringLiteral("c1"), QStringLiteral("Team 10"), 2, QStringLiteral("hello\n  world"),
                    QStringLiteral("me"), ts(QStringLiteral("09:00"))),
            channel(QStringLiteral("c2"), QStringLiteral("team 2"), 1, QStringLiteral("hi"), QStringLiteral("ann")),
            channel(QStringLiteral("c3"), QStringLiteral("Team 02b"), 1, QStringLiteral(" \n ")),
            channel(QStringLiteral("c4"), QStringLiteral("Ábaco"), 1, QStringLiteral("x"), QStringLiteral("bo")),
            channel(QStringLiteral("c5"), QStringLiteral("abaco"), 1, QStringLiteral("no author")),
            dm(QStringLiteral("d1"), person(QStringLiteral("u-bo"), QStringLiteral("bo"), QStringLiteral("Bo Diaz")),
               0),
        };
        const InboxModel m = InboxModel::derive(in);
        // abaco and Ábaco fold to the same text, and the plain one goes first. Then come 2, 02b
        // and 10: by number, where a plain text sort would put "Team 10" before "team 2".
        QCOMPARE(m.order().value(InboxGroup::sinceYouWereHere),
                 (QStringList{"channel:c5", "channel:c4", "channel:c2", "channel:c3", "channel:c1"}));
        // Finds rows by channel id, so the text checks do not depend on the order checked above. A
        // missing id gives a default row, and the comparison then fails without reading past the
        // end of the list.
        const auto row = [&](const char *id) {
            for (const InboxCatchUpRow &r : m.catchUpRows())
                if (r.channelId == QLatin1String(id))
                    return r;
            return InboxCatchUpRow{};
        };
        // The username "me" matches the signed-in user, so the author is shown as "You".
        QCOMPARE(row("c1").preview, QStringLiteral("You: hello world"));
        QCOMPARE(row("c1").semanticsLabel(), QStringLiteral("#Team 10, 2 new, You: hello world, 09:00"));
        QCOMPARE(row("c2").preview, QStringLiteral("ann: hi"));    // a blank display name is not learned
        QCOMPARE(row("c4").preview, QStringLiteral("Bo Diaz: x")); // learned from a peer
        // With no author the text stands alone, without an empty prefix or a colon.
        QCOMPARE(row("c5").preview, QStringLiteral("no author"));
        // A last message of nothing but white space gives no preview at all, and the spoken label
        // then leaves out that part and its comma.
        QCOMPARE(row("c3").preview, std::nullopt);
        QCOMPARE(row("c3").semanticsLabel(), QStringLiteral("#Team 02b, 1 new"));
    }

    // A name is compared as runs of digits and runs of other characters. Each row gives the first
    // name as the smaller one, except the last, where both are the same.
    void naturalOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        // "team " matches without regard to case, and 2 equals 02 by value. The first name then
        // has no run left while the second still has "b", so the first one is smaller.
        QTest::newRow("fewer runs first") << "team 2"
                                          << "Team 02b" << -1;
        QTest::newRow("numbers by value") << "Team 02b"
                                          << "Team 10" << -1;
        QTest::newRow("9 before 10") << "a9"
                                     << "a10" << -1;
        QTest::newRow("digits before letters") << "1a"
                                               << "a" << -1;
        // Equal after folding, so the original characters decide: "a" has a lower code than "Á".
        // Without this step two different names would compare as equal and their order would be
        // undefined.
        QTest::newRow("fold tie, unfolded text decides") << "abaco"
                                                         << "Ábaco" << -1;
        // Folding turns Ć into c, and the first difference is then r against z. By raw character
        // codes Ć would come after c and the result would be reversed.
        QTest::newRow("folded letters equal bases") << "Ćwir"
                                                    << "cwiz" << -1;
        // Both numbers are 1, so the tie goes to the text, where "0" sorts before "1".
        QTest::newRow("zeros tie, text decides") << "x01"
                                                 << "x1" << -1;
        QTest::newRow("same") << "general"
                              << "general" << 0;
    }
    void naturalOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        // Exact values are compared, so the function has to return -1, 0 or 1 and not just any
        // negative or positive number. Swapping the arguments checks that both directions agree,
        // which sorting relies on.
        QCOMPARE(naturalCompare(a, b), expected);
        QCOMPARE(naturalCompare(b, a), -expected);
    }

    void foldingWalksCodePoints()
    {
        // Ł has no decomposition in Unicode, so removing combining marks is not enough to turn it
        // into l; it needs a mapping of its own.
        QCOMPARE(foldForOrder(QStringLiteral("ŁÓDŹ Ș")), QStringLiteral("lodz s"));
        // The emoji takes two UTF-16 units in a QString. It has to come through whole, and the é
        // after it must still be folded.
        QCOMPARE(foldForOrder(QStringLiteral("a😀é")), QStringLiteral("a😀e"));
    }

    void keepingOrderPutsNewRowsLast()
    {
        InboxInputs in = inputs();
        in.channels = {channel(QStringLiteral("c1"), QStringLiteral("beta"), 1),
                       channel(QStringLiteral("c2"), QStringLiteral("gamma"), 1),
                       channel(QStringLiteral("c3"), QStringLiteral("delta"), 1)};
        // The held order is c1, c3, c2, taken before the list changes.
        const InboxOrder held = InboxModel::derive(in).order(); // beta, delta, gamma
        in.channels.append(channel(QStringLiteral("c4"), QStringLiteral("alpha"), 1));
        in.channels.append(channel(QStringLiteral("c5"), QStringLiteral("aardvark"), 1));
        // Appending did not move the earlier entries, so index 2 is still c3. Its key stays in the
        // held order but has no row any more, and must leave no gap.
        in.channels.removeAt(2); // delta read elsewhere
        const InboxModel fresh = InboxModel::derive(in);
        const InboxModel kept = fresh.keepingOrder(held);
        // c1 and c2 keep their held places. The new rows come after them in their own fresh order,
        // aardvark (c5) before alpha (c4), although a fresh model would put both at the top.
        QCOMPARE(kept.order().value(InboxGroup::sinceYouWereHere),
                 (QStringList{"channel:c1", "channel:c2", "channel:c5", "channel:c4"}));
        // Only the order is held; the time comes from the fresh model.
        QCOMPARE(kept.now(), fresh.now());
        // With nothing held every row counts as new, so the fresh order is unchanged.
        QCOMPARE(fresh.keepingOrder({}).order(), fresh.order());
    }

    void notesAndLabels()
    {
        InboxInputs in = inputs(at(QStringLiteral("10:07")));
        InboxModel m = InboxModel::derive(in);
        QCOMPARE(m.nowLabel(), QStringLiteral("Now 10:07"));
        // While connected there is no note, even though the last refresh was 26 minutes before
        // now.
        QCOMPARE(m.connectionNote(), std::nullopt);
        QVERIFY(m.showCaughtUp());
        in.connected = false;
        QCOMPARE(InboxModel::derive(in).connectionNote(), QStringLiteral("No connection · updated 09:41"));
        // Without a refresh time the note loses its second half and does not show an empty time.
        in.lastRefreshedAt.reset();
        m = InboxModel::derive(in);
        QCOMPARE(m.connectionNote(), QStringLiteral("No connection"));
        // An empty list alone does not mean caught up: offline and with no refresh time, the model
        // has no rows but must not claim that nothing is waiting.
        QVERIFY(m.isEmpty() && !m.showCaughtUp());
    }
};

} // namespace RUVO_TEST_FILE

// The argument has to be the class above. Its slots are found through the moc output included
// next, which is needed because the Q_OBJECT class is defined in a source file.
RUVO_TEST_GUILESS_MAIN(TestInboxModel)
#include "tst_inbox_model.moc"
