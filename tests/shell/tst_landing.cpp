// Where the clear-desk shell lands: the stored value byte for byte, what a stored value may hold,
// when a start counts as fresh, the choice of conversation, and the restore and its one
// correction in a headless shell against the test workspace.
#include "home_shell_support.h"

#include "session/session_store.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::Reply;
using namespace std::chrono_literals;

namespace {

// An account key is the server address, a bar and the user id. The "another account" row differs
// from it only after the bar, so a user change on the same server must count as a different
// account.
const QString kKey = QStringLiteral("http://localhost:8080|u1");
// One hour in microseconds, 3,600 × 1,000,000, the unit of Timestamp::us, so offsets can be added
// to a timestamp without conversion.
constexpr qint64 kHourUs = 3'600'000'000;

// Builds the channel through Channel::fromJson, so the tests depend on the JSON key names as well
// as on the landing rules. Without lastUs the key last_message_at is left out altogether, which is
// how a channel can have unread messages but no known time.
Channel channel(const QString &id, bool dm = false, bool isPrivate = false, qint64 unread = 0,
                std::optional<qint64> lastUs = std::nullopt)
{
    json::Object o;
    o["id"] = json::value(id);
    o["name"] = json::value(id);
    o["is_dm"] = dm;
    o["is_private"] = isPrivate;
    o["unread"] = unread;
    if (lastUs)
        o["last_message_at"] = json::value(Timestamp::fromUs(*lastUs).toIso8601());
    return Channel::fromJson(o);
}

// Bad input can end in two ways here: nullopt for a value that holds no usable state, or a
// json::ParseError. The callers below keep the two apart.
std::optional<LandingState> readState(const QString &text) { return LandingState::fromJson(json::parse(text)); }

} // namespace

// The first tests call the landing functions directly; those after the "in the shell" divider
// start a whole shell in a ShellWorld. Qt Test runs a method once for each row of the method with
// the same name plus _data, so column names and types there must match the QFETCH lines.
class TestLanding : public QObject {
    Q_OBJECT

private slots:
    // Compares text, not parsed JSON, so key order and the absence of spaces are part of what is
    // checked. With only the account set, the other keys must be missing rather than written as
    // null.
    void writesTheStateByteForByteInKeyOrder()
    {
        LandingState s;
        s.account = kKey;
        QCOMPARE(s.toText(), QStringLiteral("{\"account\":\"http://localhost:8080|u1\"}"));
        // The pane given here does not appear in the expected text: a conversation location is
        // stored as "conversation:c1" alone.
        s.location = ShellLocation::conversation(QStringLiteral("c1"), ShellPane::inbox);
        s.conversationId = QStringLiteral("c1");
        // The last three digits are microseconds below the millisecond. They are cut off, not
        // rounded: 1735689600123999 is stored as 1735689600123, where rounding would give
        // 1735689600124.
        s.unfocusedAt = Timestamp::fromUs(1'735'689'600'123'999);
        s.launchDay = QStringLiteral("2025-01-01");
        QCOMPARE(
            s.toText(),
            QStringLiteral("{\"account\":\"http://localhost:8080|u1\",\"location\":\"conversation:c1\","
                           "\"conversation\":\"c1\",\"unfocused_at\":1735689600123,\"launch_day\":\"2025-01-01\"}"));
        // Read back: the same bytes (the time kept to the millisecond).
        QCOMPARE(readState(s.toText())->toText(), s.toText());
    }

    // Three outcomes are told apart. A value that cannot be used but does no harm loses just its
    // own field, a wrong type or an impossible number throws, and a value without an account
    // yields no state at all.
    void readsWhatItCanOfAStoredValue_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // the state written back, or "none", or "throws"
        // One character over the longest conversation id that is kept. The row after next uses its
        // first 128 characters to pin the other side of the limit.
        const QString id129(129, QLatin1Char('c'));
        QTest::newRow("people") << "{\"account\":\"a\",\"location\":\"people\"}"
                                << "{\"account\":\"a\",\"location\":\"people\"}";
        // The launch day must survive: a location without an id is dropped by itself and does not
        // spoil the fields beside it.
        QTest::newRow("empty conversation location")
            << "{\"account\":\"a\",\"location\":\"conversation:\",\"launch_day\":\"d\"}"
            << "{\"account\":\"a\",\"launch_day\":\"d\"}";
        QTest::newRow("long conversation id")
            << QStringLiteral("{\"account\":\"a\",\"conversation\":\"%1\"}").arg(id129) << "{\"account\":\"a\"}";
        QTest::newRow("conversation of 128")
            << QStringLiteral("{\"account\":\"a\",\"conversation\":\"%1\"}").arg(id129.left(128))
            << QStringLiteral("{\"account\":\"a\",\"conversation\":\"%1\"}").arg(id129.left(128));
        // A fraction is neither rounded nor an error; the time is treated as not stored.
        QTest::newRow("fractional time") << "{\"account\":\"a\",\"unfocused_at\":1.5}"
                                         << "{\"account\":\"a\"}";
        QTest::newRow("location a number") << "{\"account\":\"a\",\"location\":3}"
                                           << "throws";
        // This number fits in 64 bits, so it is the range check on times that is exercised here,
        // and it throws where the fraction above only lost its field.
        QTest::newRow("time out of range") << "{\"account\":\"a\",\"unfocused_at\":8640000000000001}"
                                           << "throws";
        // The largest unsigned 64-bit number, 2^64 - 1. It must throw and not wrap round to -1 as
        // a signed value.
        QTest::newRow("time past 64 bits") << "{\"account\":\"a\",\"unfocused_at\":18446744073709551615}"
                                           << "throws";
        // The location is valid, yet without an account there is nobody to match the state to, so
        // the whole value is refused.
        QTest::newRow("no account") << "{\"location\":\"people\"}"
                                    << "none";
        QTest::newRow("empty account") << "{\"account\":\"\"}"
                                       << "none";
        QTest::newRow("not an object") << "[\"a\"]"
                                       << "none";
    }

    void readsWhatItCanOfAStoredValue()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QString got;
        // Turns all three outcomes into one string so that a single comparison covers every row.
        // An exception of another type is not caught here and so never counts as "throws".
        try {
            const auto state = readState(stored);
            got = state ? state->toText() : QStringLiteral("none");
        } catch (const json::ParseError &) {
            got = QStringLiteral("throws");
        }
        QCOMPARE(got, expected);
    }

    // LandingStore::load must answer nullopt both for a missing value and for an unusable one. The
    // second bad text is of the kind that makes LandingState::fromJson throw, so this also shows
    // that the error stays inside the store.
    void aBadStoredValueLoadsAsNothing()
    {
        FakeTime time;
        platform::MemorySecureStorage storage;
        LandingStore store(storage, time);
        QCOMPARE(runSync(store.load()), std::nullopt);
        for (const QString &bad : {QStringLiteral("not json"), QStringLiteral("{\"account\":\"a\",\"location\":3}")}) {
            // Put straight into the storage map, past the store, so that load() meets text exactly
            // as given.
            storage.values[LandingStore::key] = bad;
            QCOMPARE(runSync(store.load()), std::nullopt);
        }
    }

    void countsAStartAsFresh_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<int>("dayOffset");
        QTest::addColumn<qint64>("unfocusedAgoUs"); // -1: none
        QTest::addColumn<bool>("fresh");
        QTest::newRow("same day, in front") << kKey << 0 << qint64(-1) << false;
        QTest::newRow("same day, away a while") << kKey << 0 << 2 * kHourUs - 1 << false;
        // The limit is inclusive: 7,200,000,000 µs away is fresh, while the row above, one
        // microsecond less, is still a return.
        QTest::newRow("same day, away 2 hours") << kKey << 0 << 2 * kHourUs << true;
        // No time away is stored here, so the changed launch day alone has to make the start
        // fresh.
        QTest::newRow("another day") << kKey << -1 << qint64(-1) << true;
        QTest::newRow("another account") << QStringLiteral("http://localhost:8080|u2") << 0 << qint64(-1) << true;
    }

    void countsAStartAsFresh()
    {
        QFETCH(QString, account);
        QFETCH(int, dayOffset);
        QFETCH(qint64, unfocusedAgoUs);
        QFETCH(bool, fresh);
        // QDateTime without a zone means local time, and the day key is checked against the same
        // local date below. At 15:00 there is room on both sides, so going back 24 hours lands on
        // the previous date even if the clocks change by an hour.
        const Timestamp now = Timestamp::fromUs(QDateTime(QDate(2026, 3, 7), QTime(15, 0)).toMSecsSinceEpoch() * 1000);
        LandingState s;
        s.account = account;
        s.location = ShellLocation::pane(ShellPane::people);
        // With an offset of -1 this is 86,400,000,000 µs earlier, which gives the launch day
        // 2026-03-06 against a start on 2026-03-07.
        s.launchDay = landing::dayKey(Timestamp::fromUs(now.us + dayOffset * 24 * kHourUs));
        if (unfocusedAgoUs >= 0)
            s.unfocusedAt = Timestamp::fromUs(now.us - unfocusedAgoUs);
        QCOMPARE(landing::dayKey(now), QStringLiteral("2026-03-07"));
        QCOMPARE(landing::fresh(s, kKey, now), fresh);
        // A fresh start ignores the stored location and opens the inbox; a return gets the stored
        // People pane back.
        QCOMPARE(landing::location(s, kKey, now), fresh ? ShellLocation::pane(ShellPane::inbox) : *s.location);
        // With nothing stored a start is fresh, whatever the row says.
        QCOMPARE(landing::fresh(std::nullopt, kKey, now), true);
    }

    void choosesTheConversationToShow_data()
    {
        QTest::addColumn<QList<Channel>>("channels");
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<QStringList>("candidates");
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("expected");
        // The order is chosen to catch shortcuts: a private channel stands before the public one,
        // dm-late before dm-early, dm-none has unread messages but no time, and dm-read has the
        // oldest time but nothing unread.
        const QList<Channel> list{channel("priv", false, true),
                                  channel("pub"),
                                  channel("dm-late", true, false, 2, 2000),
                                  channel("dm-none", true, false, 1),
                                  channel("dm-early", true, false, 1, 1000),
                                  channel("dm-read", true, false, 0, 10)};
        // Candidates are tried in order and "gone" is not in the list, so "pub" wins. On a fresh
        // start it also goes before the saved "priv".
        QTest::newRow("fresh: what needs you") << list << true << QStringList{"gone", "pub"} << "priv"
                                               << "pub";
        // On a return the order is turned round: the saved conversation goes before the
        // candidates.
        QTest::newRow("return: the last one") << list << false << QStringList{"pub"} << "priv"
                                              << "priv";
        QTest::newRow("return, last one gone") << list << false << QStringList{"pub"} << "gone"
                                               << "pub";
        // The saved conversation is the next choice once there are no candidates, ahead of the
        // unread direct messages also in the list.
        QTest::newRow("fresh, nothing needs you") << list << true << QStringList{} << "priv"
                                                  << "priv";
        // With no usable candidate and nothing saved, the unread direct message with the oldest
        // last message is chosen: 1000 µs beats 2000 µs although dm-late is listed first.
        QTest::newRow("the earliest unread message") << list << true << QStringList{"gone"} << ""
                                                     << "dm-early";
        // No direct message is unread here, so the choice falls to the public channel, past the
        // private one listed first.
        QTest::newRow("a public channel")
            << QList<Channel>{channel("priv", false, true), channel("dm-read", true), channel("pub")} << true
            << QStringList{} << ""
            << "pub";
        // A private channel is never picked as a fallback, so the result is empty.
        QTest::newRow("nothing") << QList<Channel>{channel("priv", false, true)} << true << QStringList{} << ""
                                 << "";
    }

    void choosesTheConversationToShow()
    {
        QFETCH(QList<Channel>, channels);
        QFETCH(bool, fresh);
        QFETCH(QStringList, candidates);
        QFETCH(QString, saved);
        QFETCH(QString, expected);
        // The table writes "nothing saved" as an empty string, which has to become nullopt before
        // the call.
        const auto got = landing::conversation(channels, fresh, candidates,
                                               saved.isEmpty() ? std::nullopt : std::optional<QString>(saved));
        QCOMPARE(got.value_or(QString()), expected);
    }

    // ---- in the shell ----

    void aReturnTheSameDayLandsWhereTheUserLeft()
    {
        ShellWorld w;
        LandingState s;
        s.account = landing::accountKey(*w.api);
        s.location = ShellLocation::pane(ShellPane::people);
        s.conversationId = w.random;
        s.launchDay = landing::dayKey(w.time.now());
        // One hour away is under the two-hour limit, and day and account match, so the start is a
        // return.
        s.unfocusedAt = Timestamp::fromUs(w.time.nowUs() - kHourUs);
        // Must be stored before w.ready() starts the shell, which reads it while landing.
        w.storage.values[LandingStore::key] = s.toText();

        auto shell = w.ready();
        QVERIFY(waitUntil([&] { return shell->landed(); }));
        QCOMPARE(shell->shell()->current(), ShellLocation::pane(ShellPane::people));
        QCOMPARE(shell->shell()->conversationId(), w.random);
        QVERIFY(!shell->isLandingCorrectionArmed());
        QCOMPARE(shell->shell()->history().size(), 1);
        // Stored again at once: today's start, in front.
        LandingState expected = s;
        expected.unfocusedAt.reset();
        QCOMPARE(w.storage.values.value(LandingStore::key), expected.toText());
    }

    void aFreshStartIsCorrectedOnceWhenTheInboxArrivesInTime()
    {
        ShellWorld w;
        auto &inbox = w.server.workspace().get<testing::InboxDomain>();
        const QString message = w.server.workspace().postMessage(w.random, w.bobId, QStringLiteral("@alice look"));
        inbox.addInboxItem(w.aliceId, QStringLiteral("mention"), w.random, message, w.bobId, QStringLiteral("look"));
        // Holding the inbox back leaves a time in which the shell has landed without it. Otherwise
        // the provisional choice could not be observed.
        w.server.script("GET", "/api/inbox", Reply::real().after(500), testing::WorkspaceServer::kAlways);

        auto shell = w.ready();
        QVERIFY(waitUntil([&] { return shell->landed(); }));
        // Provisional: the first public channel, while the inbox is on its way.
        QCOMPARE(shell->shell()->conversationId(), w.general);
        QVERIFY(shell->isLandingCorrectionArmed());
        QVERIFY(waitUntil([&] { return shell->shell()->conversationId() == w.random; }));
        // The correction selects the inbox item as well, not just its conversation.
        QVERIFY(shell->shell()->item());
        QVERIFY(!shell->isLandingCorrectionArmed());
        QVERIFY(!shell->shell()->back()); // the landing adds no entry
    }

    void theUserActingOrTheLimitKeepsTheProvisionalConversation_data()
    {
        QTest::addColumn<bool>("acts");
        QTest::newRow("a key press") << true;
        QTest::newRow("1.5 s pass") << false;
    }

    // The correction is disarmed while the inbox answer is still delayed. When the answer does
    // come, its mention in the other channel must no longer move the user.
    void theUserActingOrTheLimitKeepsTheProvisionalConversation()
    {
        QFETCH(bool, acts);
        ShellWorld w;
        auto &inbox = w.server.workspace().get<testing::InboxDomain>();
        const QString message = w.server.workspace().postMessage(w.random, w.bobId, QStringLiteral("@alice look"));
        inbox.addInboxItem(w.aliceId, QStringLiteral("mention"), w.random, message, w.bobId, QStringLiteral("look"));
        w.server.script("GET", "/api/inbox", Reply::real().after(700), testing::WorkspaceServer::kAlways);

        auto shell = w.ready();
        QVERIFY(waitUntil([&] { return shell->landed(); }));
        QVERIFY(shell->isLandingCorrectionArmed());
        // userActed() is called directly in place of a real key event; the other row moves the
        // fake clock by 1.5 s instead.
        if (acts)
            shell->userActed();
        else
            w.time.advance(1500ms);
        QVERIFY(!shell->isLandingCorrectionArmed());
        // Without this wait the last check could pass merely because the inbox had not arrived
        // yet.
        QVERIFY(waitUntil([&] { return shell->needsYou()->snapshot().has_value(); }));
        deliverChanges(); // the shell hears of the snapshot
        QCOMPARE(shell->shell()->conversationId(), w.general);
    }

    void anInboxSwitchedOffEndsTheCorrectionAtOnce()
    {
        ShellWorld w;
        w.server.workspace().get<testing::SettingsDomain>().setFeature(QStringLiteral("inbox"), false);
        // With the config delayed, the shell lands and arms the correction before it learns that
        // the inbox is off.
        w.server.script("GET", "/api/config", Reply::real().after(500), testing::WorkspaceServer::kAlways);
        auto shell = w.ready();
        QVERIFY(waitUntil([&] { return shell->landed(); }));
        QVERIFY(shell->isLandingCorrectionArmed());
        QVERIFY(waitUntil([&] { return !shell->isLandingCorrectionArmed(); }));
        QCOMPARE(shell->needsYou()->availability(), NeedsYouAvailability::off);
        QCOMPARE(shell->shell()->conversationId(), w.general);
    }

    void focusAwayForTwoHoursReturnsToTheInbox_data()
    {
        QTest::addColumn<int>("awayMinutes");
        QTest::addColumn<bool>("inbox");
        QTest::newRow("exactly 2 hours") << 120 << true;
        QTest::newRow("less") << 119 << false;
    }

    void focusAwayForTwoHoursReturnsToTheInbox()
    {
        QFETCH(int, awayMinutes);
        QFETCH(bool, inbox);
        ShellWorld w;
        auto shell = w.ready();
        // Waits for the restore to finish before opening People, so that the restore cannot change
        // the pane afterwards.
        QVERIFY(waitUntil([&] { return shell->landingRestored(); }));
        shell->shell()->openPane(ShellPane::people);
        deliverChanges();
        const qint64 leftAt = w.time.nowUs();
        w.settings.setLifecycle(platform::LifecycleState::inactive);
        // Jumps: a window away does not run the shell's timers meanwhile here.
        w.time.setNowUs(leftAt + 60'000'000);
        w.settings.setLifecycle(platform::LifecycleState::hidden); // the first time away stays
        QCOMPARE(shell->landingState()->unfocusedAt, Timestamp::fromUs(leftAt));
        // Counted from the first loss of focus. In the 120-minute row only 119 minutes have passed
        // since the hidden state, so restarting the count there would fail the row. The cast is
        // needed because 120 × 60,000,000 does not fit in a 32-bit int.
        w.time.setNowUs(leftAt + qint64(awayMinutes) * 60'000'000);
        w.settings.setLifecycle(platform::LifecycleState::resumed);
        deliverChanges();
        QCOMPARE(shell->shell()->pane(), inbox ? ShellPane::inbox : ShellPane::people);
        // Coming back clears the stored time in both rows, whether or not the pane changed.
        QCOMPARE(shell->landingState()->unfocusedAt, std::nullopt);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestLanding)
#include "tst_landing.moc"
