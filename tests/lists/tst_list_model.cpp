// The conversation lists' entries: filter, groups and caps, notes, the hold that freezes the
// order, the phone list's "Recent" group, the texts read out for rows, and the pause label.
#include "list_fixtures.h"
#include "lists/list_model.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

QStringList rowIds(const QList<SidebarEntry> &entries, std::optional<ListSection> section = std::nullopt)
{
    QStringList ids;
    for (const SidebarEntry &e : entries) {
        if (e.kind == SidebarEntryKind::row && (!section || e.section == *section))
            ids.append(e.row.channel.id());
    }
    return ids;
}

QStringList chatKeys(const ChatsEntries &list)
{
    QStringList keys;
    for (const ChatsEntry &e : list.entries)
        keys.append(e.key);
    return keys;
}

const SidebarEntry *entryOf(const SidebarEntries &list, SidebarEntryKind kind,
                            ListSection section = ListSection::direct)
{
    for (const SidebarEntry &e : list.entries) {
        if (e.kind == kind && (kind != SidebarEntryKind::sectionHeader || e.section == section))
            return &e;
    }
    return nullptr;
}

QList<Channel> nineDirects()
{
    QList<Channel> all;
    for (int i = 1; i <= 9; ++i)
        all.append(makeDirect({QStringLiteral("d%1").arg(i), QStringLiteral("person%1").arg(i), {}, 1000 - i}));
    return all;
}

} // namespace

class TestListModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void directMessagesAreCappedUntilAllAreShown()
    {
        const QList<Channel> all = nineDirects();
        ListInput in{&all};
        SidebarListState state;
        SidebarEntries list = buildSidebarEntries(in, state, false);
        QCOMPARE(rowIds(list.entries).size(), 8);
        QVERIFY(entryOf(list, SidebarEntryKind::directToggle));
        QVERIFY(!entryOf(list, SidebarEntryKind::directToggle)->allShown);

        state.allDirectShown = true;
        list = buildSidebarEntries(in, state, false);
        QCOMPARE(rowIds(list.entries).size(), 9);
        QVERIFY(entryOf(list, SidebarEntryKind::directToggle)->allShown);

        state.allDirectShown = false;
        in.filterText = QStringLiteral("person");
        list = buildSidebarEntries(in, state, false);
        QCOMPARE(rowIds(list.entries).size(), 9);
        QVERIFY(!entryOf(list, SidebarEntryKind::directToggle));
    }

    void filterMatchesLabelNameAndUsernameWithoutCaseOrAccents_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("accents, case, spaces") << QStringLiteral("  EMI  ") << QStringList{"d-emile"};
        QTest::newRow("peer username") << QStringLiteral("b.r") << QStringList{"d-bob"};
        QTest::newRow("channel name") << QStringLiteral("DESIGN") << QStringList{"c-design"};
        QTest::newRow("nothing") << QStringLiteral("zzz") << QStringList{};
    }
    void filterMatchesLabelNameAndUsernameWithoutCaseOrAccents()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, found);
        const QList<Channel> all{makeDirect({"d-emile", "emile", "Émile Zola"}),
                                 makeDirect({"d-bob", "bob.ross", "Bob"}), makeChannel({"c-design", "design"})};
        ListInput in{&all, filter};
        SidebarListState state;
        const SidebarEntries list = buildSidebarEntries(in, state, false);
        QCOMPARE(rowIds(list.entries), found);
        QCOMPARE(list.note, found.isEmpty() ? ListNote::noMatches : ListNote::none);
    }

    void guestSectionRules()
    {
        const QList<Channel> all{makeDirect({"g1", "visitor", "Val", 10, 0, "guest"}), makeChannel({"c1", "general"})};
        ListInput in{&all, QStringLiteral("val")};
        in.waitingFor = [](const QString &) { return true; };
        SidebarListState state;
        // Only guests match: "No conversations found" and no guest rows.
        SidebarEntries list = buildSidebarEntries(in, state, false);
        QCOMPARE(list.note, ListNote::noMatches);
        QVERIFY(rowIds(list.entries).isEmpty());

        // No guests, links allowed: an empty "Guests" header with its add button, until a filter.
        const QList<Channel> noGuests{makeChannel({"c1", "general"})};
        ListInput plain{&noGuests};
        plain.guestLinksOffered = true;
        list = buildSidebarEntries(plain, state, false);
        const SidebarEntry *guests = entryOf(list, SidebarEntryKind::sectionHeader, ListSection::guests);
        QVERIFY(guests && guests->canAdd);
        plain.filterText = QStringLiteral("gen");
        list = buildSidebarEntries(plain, state, false);
        QVERIFY(!entryOf(list, SidebarEntryKind::sectionHeader, ListSection::guests));

        // A guest row waits for its link to be opened; other rows never ask.
        ListInput guestsShown{&all};
        guestsShown.waitingFor = in.waitingFor;
        list = buildSidebarEntries(guestsShown, state, false);
        for (const SidebarEntry &e : list.entries) {
            if (e.kind == SidebarEntryKind::row)
                QCOMPARE(e.row.waiting, e.row.guest);
        }
    }

    void holdFreezesUntilPointerAndFocusAreGone()
    {
        QList<Channel> all{makeDirect({"d1", "ann", {}, 300}), makeDirect({"d2", "ben", {}, 200}),
                           makeDirect({"d3", "cat", {}, 100}), makeChannel({"c2", "beta"}),
                           makeChannel({"c1", "alpha"})};
        ListInput in{&all};
        SidebarListState state;
        buildSidebarEntries(in, state, false);

        QVERIFY(!state.hold(true, std::nullopt));    // pointer in: frozen, nothing rebuilt
        QVERIFY(!state.hold(std::nullopt, true));    // focus in too
        all[2] = makeDirect({"d3", "cat", {}, 900}); // a new message lower down
        all.append(makeChannel({"c0", "aardvark"})); // arrives while held
        SidebarEntries list = buildSidebarEntries(in, state, false);
        QCOMPARE(rowIds(list.entries, ListSection::direct), (QStringList{"d1", "d2", "d3"}));
        QCOMPARE(rowIds(list.entries, ListSection::channels), (QStringList{"c1", "c2", "c0"}));

        QVERIFY(!state.hold(false, std::nullopt)); // focus still inside
        QVERIFY(state.hold(std::nullopt, false));  // both gone: thaw and rebuild
        list = buildSidebarEntries(in, state, false);
        QCOMPARE(rowIds(list.entries, ListSection::direct), (QStringList{"d3", "d1", "d2"}));
        QCOMPARE(rowIds(list.entries, ListSection::channels), (QStringList{"c0", "c1", "c2"}));
    }

    void collapsedSectionsLeaveTheVisibleOrder()
    {
        const QList<Channel> all{makeDirect({"d1", "ann", {}, 5}), makeDirect({"g1", "gus", {}, 4, 0, "guest"}),
                                 makeChannel({"c1", "alpha"})};
        ListInput in{&all};
        SidebarListState state;
        QCOMPARE(buildSidebarEntries(in, state, false).visibleOrder, (QStringList{"d1", "g1", "c1"}));
        state.directCollapsed = true;
        const SidebarEntries list = buildSidebarEntries(in, state, false);
        QCOMPARE(list.visibleOrder, (QStringList{"g1", "c1"}));
        QVERIFY(entryOf(list, SidebarEntryKind::sectionHeader, ListSection::direct)->collapsed);
        QCOMPARE(rowIds(list.entries, ListSection::direct), QStringList{});
    }

    void notesAndProgress()
    {
        const QList<Channel> none;
        const QList<Channel> some{makeChannel({"c1", "alpha"})};
        struct Case {
            const QList<Channel> *channels;
            bool loading;
            std::optional<QString> error;
            ListNote note;
            bool progress, refreshFailed;
        };
        const QList<Case> cases{
            {&none, true, std::nullopt, ListNote::opening, true, false},
            {&none, false, std::nullopt, ListNote::empty, false, false},
            {&none, false, QStringLiteral("offline"), ListNote::loadFailed, false, false},
            {&some, false, QStringLiteral("offline"), ListNote::none, false, true},
        };
        for (const Case &c : cases) {
            ListInput in{c.channels, {}, c.loading, c.error};
            SidebarListState state;
            const SidebarEntries list = buildSidebarEntries(in, state, false);
            QCOMPARE(list.note, c.note);
            QCOMPARE(bool(entryOf(list, SidebarEntryKind::progress)), c.progress);
            QCOMPARE(bool(entryOf(list, SidebarEntryKind::refreshFailed)), c.refreshFailed);
            QCOMPARE(list.entries.last().kind, SidebarEntryKind::browse);
        }
        QCOMPARE(listNoteText(ListNote::opening).title, QStringLiteral("Opening your conversations…"));
        QVERIFY(listNoteText(ListNote::opening).action.isEmpty());
    }

    void unreadDirectBadgeCountsEveryDirectMessage()
    {
        const QList<Channel> all{makeDirect({"d1", "ann", {}, 5, 2}), makeDirect({"d2", "ben", {}, 4, 150}),
                                 makeDirect({"g1", "gus", {}, 3, 1, "guest"}), makeChannel({"c1", "alpha", 2, 7})};
        ListInput in{&all, QStringLiteral("ann")}; // the count ignores the filter
        SidebarListState state;
        const SidebarEntries list = buildSidebarEntries(in, state, false);
        QCOMPARE(list.unreadDirect, 3);
        QCOMPARE(entryOf(list, SidebarEntryKind::sectionHeader, ListSection::direct)->badge, 3);
        QCOMPARE(sectionHeaderLabel(ListTexts::directMessages, 3),
                 QStringLiteral("Direct messages, 3 with unread messages"));
        QCOMPARE(sectionHeaderLabel(ListTexts::channels, 0), QStringLiteral("Channels"));
    }

    void rowLabels()
    {
        const Channel ops = makeChannel({"c1", "ops", 1, 2, true});
        QCOMPARE(channelRowLabel(ops, true, true),
                 QStringLiteral("Private channel ops, unread, call live, a message was not sent"));
        QCOMPARE(channelRowLabel(makeChannel({"c2", "general"}), false, false), QStringLiteral("Channel general"));
        const Channel busy = makeDirect({"d1", "ann", "Ann", 1, 150});
        QCOMPARE(directRowLabel(busy, false, false, true), QStringLiteral("Ann, connected, 150 unread"));
        QCOMPARE(directRowLabel(makeDirect({"d2", "ben"}), false, false, false), QStringLiteral("ben, direct message"));
        const Channel guest = makeDirect({"g1", "gus", "Gus", {}, 0, "guest"});
        QCOMPARE(directRowLabel(guest, true, true, true),
                 QStringLiteral("Gus, guest, waiting for them to open the link"));
        QCOMPARE(directRowLabel(guest, true, false, true), QStringLiteral("Gus, guest, connected"));
        QCOMPARE(countText(99), QStringLiteral("99"));
        QCOMPARE(countText(150), QStringLiteral("99+"));
    }

    void marksFromOutboxAndCalls()
    {
        CallStates calls;
        const auto call = [](const char *status, json::Value channel) {
            json::Object o;
            o["status"] = status;
            o["channel_id"] = std::move(channel);
            return o;
        };
        calls.insert("k1", call("active", json::value(QStringLiteral("c1"))));
        calls.insert("k2", call("ended", json::value(QStringLiteral("c2"))));
        calls.insert("k3", call("ringing", json::Value(42))); // not a text id
        QCOMPARE(liveCallConversationIds(calls), (QSet<QString>{"c1"}));
    }

    void recentGroupOnThePhone()
    {
        QList<Channel> all;
        for (int i = 1; i <= 8; ++i)
            all.append(makeChannel({QStringLiteral("c%1").arg(i), QStringLiteral("room %1").arg(i), i * 10}));
        ListInput in{&all};
        ChatsListState state;
        QVERIFY(!chatKeys(buildChatsEntries(in, state)).contains("group-recent"));

        // Nine, three of them without messages: "Recent" holds the six with messages, newest first.
        all = {};
        for (int i = 1; i <= 6; ++i)
            all.append(makeChannel({QStringLiteral("c%1").arg(i), QStringLiteral("room %1").arg(i), i * 10}));
        for (int i = 7; i <= 9; ++i)
            all.append(makeChannel({QStringLiteral("c%1").arg(i), QStringLiteral("room %1").arg(i)}));
        ChatsEntries list = buildChatsEntries(in, state);
        QStringList keys = chatKeys(list);
        QCOMPARE(keys.mid(0, 7), (QStringList{"group-recent", "recent-c6", "recent-c5", "recent-c4", "recent-c3",
                                              "recent-c2", "recent-c1"}));
        QCOMPARE(keys.at(7), QStringLiteral("saved"));
        QVERIFY(keys.contains("chat-c6")); // also in its own group

        // A filter hides "Recent" and "Saved".
        in.filterText = QStringLiteral("room");
        keys = chatKeys(buildChatsEntries(in, state));
        QVERIFY(!keys.contains("group-recent"));
        QVERIFY(!keys.contains("saved"));
    }

    void pressHoldsThePhoneListStill()
    {
        QList<Channel> all{makeDirect({"d1", "ann", {}, 300}), makeDirect({"d2", "ben", {}, 200})};
        ListInput in{&all};
        ChatsListState state;
        buildChatsEntries(in, state);
        QVERIFY(!state.press(false)); // nothing frozen: no rebuild
        state.press(true);
        all[1] = makeDirect({"d2", "ben", {}, 900});
        QCOMPARE(chatKeys(buildChatsEntries(in, state)).mid(0, 3), (QStringList{"saved", "group-direct", "chat-d1"}));
        QVERIFY(state.press(false));
        QCOMPARE(chatKeys(buildChatsEntries(in, state)).mid(0, 3), (QStringList{"saved", "group-direct", "chat-d2"}));
    }

    void chatRowTexts_data()
    {
        QTest::addColumn<Channel>("channel");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<QString>("label");
        QTest::newRow("own message") << makeChannel({"c1", "ops", 1, 0, false, 3, "ship it", "me"})
                                     << QStringLiteral("You: ship it") << QStringLiteral("Channel ops");
        QTest::newRow("author's display name")
            << makeChannel({"c1", "ops", 1, 2, true, 3, "hello", "ada"}) << QStringLiteral("Ada L.: hello")
            << QStringLiteral("Private channel ops, 2 unread");
        QTest::newRow("unknown author's username") << makeChannel({"c1", "ops", 1, 0, false, 3, "hey", "zed"})
                                                   << QStringLiteral("zed: hey") << QStringLiteral("Channel ops");
        QTest::newRow("no prefix in a direct message")
            << makeDirect({"d1", "ada", "Ada L.", 1, 120, "human", "hello", "ada"}) << QStringLiteral("hello")
            << QStringLiteral("Ada L., 120 unread");
        QTest::newRow("own in a direct message") << makeDirect({"d1", "ada", "Ada L.", 1, 0, "human", "ok", "me"})
                                                 << QStringLiteral("You: ok") << QStringLiteral("Ada L.");
        QTest::newRow("empty direct message")
            << makeDirect({"d1", "ada"}) << QStringLiteral("No messages yet") << QStringLiteral("ada");
        QTest::newRow("one member") << makeChannel({"c1", "solo", {}, 0, false, 1}) << QStringLiteral("1 member")
                                    << QStringLiteral("Channel solo");
        QTest::newRow("four members") << makeChannel({"c1", "team", {}, 0, false, 4}) << QStringLiteral("4 members")
                                      << QStringLiteral("Channel team");
    }
    void chatRowTexts()
    {
        QFETCH(Channel, channel);
        QFETCH(QString, preview);
        QFETCH(QString, label);
        const auto names = [](const QString &u) {
            return u == QLatin1String("ada") ? QStringLiteral("Ada L.") : QString();
        };
        const ChatRowText t =
            chatRowText(channel, QStringLiteral("me"), names, false, false, false, false, QDateTime::currentDateTime());
        QCOMPARE(t.preview, preview);
        QCOMPARE(t.label, label);
    }

    void pausedUntil_data()
    {
        QTest::addColumn<QDateTime>("until");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("label");
        const auto at = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); };
        QTest::newRow("today") << at(2025, 6, 10, 18, 5) << at(2025, 6, 10, 9, 0) << QStringLiteral("18:05");
        QTest::newRow("two days ahead") << at(2025, 6, 12, 9, 0) << at(2025, 6, 10, 23, 0)
                                        << QStringLiteral("Thu 09:00");
        QTest::newRow("ten days ahead") << at(2025, 3, 3, 7, 30) << at(2025, 2, 21, 8, 0)
                                        << QStringLiteral("3 Mar 07:30");
        // The night the clocks go forward is 23 hours long: tomorrow is still tomorrow.
        QTest::newRow("after spring forward")
            << at(2025, 3, 31, 8, 0) << at(2025, 3, 30, 10, 0) << QStringLiteral("Mon 08:00");
        QTest::newRow("a week over spring forward")
            << at(2025, 3, 31, 8, 0) << at(2025, 3, 24, 10, 0) << QStringLiteral("31 Mar 08:00");
        QTest::newRow("after fall back") << at(2025, 10, 27, 8, 0) << at(2025, 10, 26, 1, 0)
                                         << QStringLiteral("Mon 08:00");
    }
    void pausedUntil()
    {
        QFETCH(QDateTime, until);
        QFETCH(QDateTime, now);
        QFETCH(QString, label);
        QCOMPARE(pausedUntilLabel(until, now), label);
    }

    void alertsChip()
    {
        const QDateTime now(QDate(2025, 6, 10), QTime(9, 0));
        QCOMPARE(alertsChipText(std::nullopt, now), QStringLiteral("Alerts on"));
        const Timestamp until = Timestamp::fromMs(QDateTime(QDate(2025, 6, 10), QTime(18, 5)).toMSecsSinceEpoch());
        QCOMPARE(alertsChipText(until, now), QStringLiteral("Paused until 18:05"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestListModel)
#include "tst_list_model.moc"
