// The message list's rules without widgets: day labels, what stands between messages and which
// messages share a header, the end pin and the offset after a size change, the anchor's fit,
// the bubble's width, and which actions a message offers.

#include "conversation/ui/end_pin.h"
#include "conversation/ui/message_entries.h"
#include "conversation/ui/message_menu.h"
#include "conversation/ui/message_row.h"
#include "conversation/ui/thread_pane.h"

#include <QTest>
#include <ctime>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Local wall-clock time; the test runs in a zone with daylight saving.
QDateTime local(const char *iso) { return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate); }
// Turns local time into an instant, so it depends on the zone set in initTestCase(): in Berlin
// summer time, 09:00 on 10 June is 07:00 UTC.
Timestamp at(const char *iso) { return Timestamp::fromMs(local(iso).toMSecsSinceEpoch()); }

// The author's name doubles as id and username. The parent is an optional here: a given value
// makes a reply, which the "joined" row below relies on.
Message msg(const QString &id, const QString &user, const char *iso, QString kind = {},
            std::optional<QString> parent = std::nullopt)
{
    Message::Data d;
    d.id = id;
    d.userId = user;
    d.username = user;
    d.body = QStringLiteral("text ") + id;
    d.createdAt = at(iso);
    d.kind = std::move(kind);
    d.parentId = std::move(parent);
    return Message(d);
}

// Entries as short words: "begin", "new", "day:<label>", "join:<id>", "<id>" or "<id>+" for a
// continued row, "anchor:<id>", "after:<id>", "end"; "|" marks the split.
QString describe(const MessageEntries &es, const QList<Message> &ms)
{
    QStringList out;
    for (int i = 0; i < es.entries.size(); ++i) {
        // split is the index of the first entry below the centre, so the mark goes in before that
        // entry. An index that matches no entry prints no mark, which is how a plain list shows.
        if (i == es.split)
            out << QStringLiteral("|");
        const MessageEntry &e = es.entries[i];
        const QString id = e.message >= 0 ? ms[e.message].id() : QString();
        switch (e.kind) {
        case EntryKind::beginning:
            out << QStringLiteral("begin");
            break;
        case EntryKind::leading:
            out << QStringLiteral("lead");
            break;
        case EntryKind::newDivider:
            out << QStringLiteral("new");
            break;
        case EntryKind::dayDivider:
            out << QStringLiteral("day:") + e.day;
            break;
        case EntryKind::joinLine:
            out << QStringLiteral("join:") + id;
            break;
        case EntryKind::after:
            out << QStringLiteral("after:") + id;
            break;
        case EntryKind::trailing:
            out << QStringLiteral("end");
            break;
        case EntryKind::message:
            // An anchored row is printed without "+", so the words do not tell whether it is
            // continued; the update test compares the entries themselves.
            out << (e.anchored ? QStringLiteral("anchor:") + id : id + (e.continued ? QStringLiteral("+") : QString()))
                       + (e.hideBody ? QStringLiteral("(nobody)") : QString());
            break;
        }
    }
    return out.join(QLatin1Char(' '));
}

} // namespace

class TestMessageEntries : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // QTest calls this before the other slots, so the data functions already build their times
        // in this zone. tzset() makes the C library read TZ again. The zone must be one whose
        // clocks change on 29 March 2026, or the daylight saving rows would test nothing special.
        qputenv("TZ", "Europe/Berlin");
        tzset();
    }

    void dayLabels_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("now");
        QTest::addColumn<QString>("label");
        QTest::newRow("earlier today") << "2026-06-10T00:01:00"
                                       << "2026-06-10T23:59:00"
                                       << "Today";
        QTest::newRow("later today") << "2026-06-10T22:00:00"
                                     << "2026-06-10T08:00:00"
                                     << "Today";
        QTest::newRow("one minute before midnight") << "2026-06-09T23:59:00"
                                                    << "2026-06-10T00:00:30"
                                                    << "Yesterday";
        // Three days back the weekday applies even though the year differs; the year does not show
        // yet at this distance.
        QTest::newRow("weekday across new year") << "2025-12-29T10:00:00"
                                                 << "2026-01-01T09:00:00"
                                                 << "Monday";
        // Six dates back is the last distance with a weekday name. At seven days, in the next row,
        // the name would be today's own: 3 and 10 June 2026 are both Wednesdays.
        QTest::newRow("six days") << "2026-06-04T10:00:00"
                                  << "2026-06-10T09:00:00"
                                  << "Thursday";
        QTest::newRow("seven days") << "2026-06-03T10:00:00"
                                    << "2026-06-10T09:00:00"
                                    << "June 3";
        QTest::newRow("another year") << "2025-12-30T10:00:00"
                                      << "2026-06-10T09:00:00"
                                      << "December 30, 2025";
        // A date after today gets month and day even when it is one day ahead; there is no word
        // for tomorrow.
        QTest::newRow("tomorrow (clock skew)") << "2026-06-11T08:00:00"
                                               << "2026-06-10T09:00:00"
                                               << "June 11";
        // 28 March 23:30 to 30 March 00:15 is under 24 hours across the short day, yet two dates.
        QTest::newRow("daylight saving") << "2026-03-28T23:30:00"
                                         << "2026-03-30T00:15:00"
                                         << "Saturday";
    }
    void dayLabels()
    {
        QFETCH(QString, time);
        QFETCH(QString, now);
        QFETCH(QString, label);
        // The temporaries from toLatin1() live until the whole expression ends, so the pointers
        // stay valid inside at() and local().
        QCOMPARE(dayLabel(at(time.toLatin1().constData()), local(now.toLatin1().constData())), label);
    }

    void entries_data()
    {
        QTest::addColumn<QList<Message>>("messages");
        QTest::addColumn<int>("newIndex"); // -1: none
        QTest::addColumn<QString>("center");
        QTest::addColumn<QString>("anchor");
        QTest::addColumn<QString>("withAfter");
        QTest::addColumn<QString>("expected");
        const QString a = QStringLiteral("ann"), b = QStringLiteral("bob");
        // newIndex is 0 here, but with no message to stand above, no "new" appears, nor a day
        // divider.
        QTest::newRow("empty") << QList<Message>{} << 0 << ""
                               << ""
                               << ""
                               << "begin end";
        // Message 2 comes 299 s after 1 and shares its header; 3 comes 300 s after 2 and gets its
        // own, so five minutes exactly is already too far apart.
        QTest::newRow("4:59 apart grouped, 5:00 not")
            << QList<Message>{msg("1", a, "2026-06-10T09:00:00"), msg("2", a, "2026-06-10T09:04:59"),
                              msg("3", a, "2026-06-10T09:09:59")}
            << -1 << ""
            << ""
            << ""
            << "begin day:Today 1 2+ 3 end";
        // Message 3 is within five minutes of ann's first one, but the message directly before it
        // is bob's, so it starts anew.
        QTest::newRow("another author breaks")
            << QList<Message>{msg("1", a, "2026-06-10T09:00:00"), msg("2", b, "2026-06-10T09:01:00"),
                              msg("3", a, "2026-06-10T09:02:00")}
            << -1 << ""
            << ""
            << ""
            << "begin day:Today 1 2 3 end";
        QTest::newRow("a minute apart across midnight")
            << QList<Message>{msg("1", a, "2026-06-09T23:59:30"), msg("2", a, "2026-06-10T00:00:30")} << -1 << ""
            << ""
            << ""
            << "begin day:Yesterday 1 day:Today 2 end";
        // The short day of the clock change has 23 hours: a minute past its midnight is the next day.
        QTest::newRow("days across the clock change")
            << QList<Message>{msg("1", a, "2026-03-28T23:59:00"), msg("2", a, "2026-03-29T00:01:00"),
                              msg("3", a, "2026-03-29T23:59:30"), msg("4", a, "2026-03-30T00:00:10")}
            << -1 << ""
            << ""
            << ""
            << "begin day:March 28 1 day:March 29 2 3 day:March 30 4 end";
        QTest::newRow("new before the day divider, and it breaks the group")
            << QList<Message>{msg("1", a, "2026-06-10T09:00:00"), msg("2", a, "2026-06-10T09:01:00")} << 0 << ""
            << ""
            << ""
            << "begin new day:Today 1 2+ end";
        // One minute apart, 2 would be "2+"; the divider above it makes it show its header again.
        QTest::newRow("new inside a group")
            << QList<Message>{msg("1", a, "2026-06-10T09:00:00"), msg("2", a, "2026-06-10T09:01:00")} << 1 << ""
            << ""
            << ""
            << "begin day:Today 1 new 2 end";
        QTest::newRow("new at the count shows none") << QList<Message>{msg("1", a, "2026-06-10T09:00:00")} << 1 << ""
                                                     << ""
                                                     << ""
                                                     << "begin day:Today 1 end";
        // A "joined" message without a parent becomes a line, not a row, so 3 needs a header
        // again. Message 4 has the parent "3", so it is an ordinary row and continues the group.
        QTest::newRow("join line breaks the group; a joined reply is a row")
            << QList<Message>{msg("1", a, "2026-06-10T09:00:00"), msg("2", a, "2026-06-10T09:00:10", "joined"),
                              msg("3", a, "2026-06-10T09:00:20"), msg("4", a, "2026-06-10T09:00:30", "joined", "3")}
            << -1 << ""
            << ""
            << ""
            << "begin day:Today 1 join:2 3 4+ end";
        // Message 1 has a component after it, which hides the meeting's body and cuts 2 off from
        // the group. Message 3 is a meeting too but has none, so it keeps its body and continues.
        QTest::newRow("after-component breaks; a meeting with one hides its body")
            << QList<Message>{msg("1", a, "2026-06-10T09:00:00", "meeting"), msg("2", a, "2026-06-10T09:00:10"),
                              msg("3", a, "2026-06-10T09:00:20", "meeting")}
            << -1 << ""
            << ""
            << "1"
            << "begin day:Today 1(nobody) after:1 2 3+ end";
        QTest::newRow("anchor starts a group and breaks the next")
            << QList<Message>{msg("1", a, "2026-06-10T09:00:00"), msg("2", a, "2026-06-10T09:00:10"),
                              msg("3", a, "2026-06-10T09:00:20")}
            << -1 << ""
            << "2"
            << ""
            << "begin day:Today 1 anchor:2 3 end";
        // The split falls between the day divider and message 2, so the divider stays with the
        // part above. Message 3 still follows 2 in one group.
        QTest::newRow("centre splits after its dividers and starts a group")
            << QList<Message>{msg("1", a, "2026-06-09T09:00:00"), msg("2", a, "2026-06-10T09:00:00"),
                              msg("3", a, "2026-06-10T09:00:10")}
            << -1 << "2"
            << ""
            << ""
            << "begin day:Yesterday 1 day:Today | 2 3+ end";
        QTest::newRow("centre after every message: a plain list")
            << QList<Message>{msg("1", a, "2026-06-10T09:00:00")} << -1 << "9"
            << ""
            << ""
            << "begin day:Today 1 end";
    }
    void entries()
    {
        QFETCH(QList<Message>, messages);
        QFETCH(int, newIndex);
        QFETCH(QString, center);
        QFETCH(QString, anchor);
        QFETCH(QString, withAfter);
        QFETCH(QString, expected);
        MessageEntryInput in;
        in.messages = messages;
        if (newIndex >= 0)
            in.newIndex = newIndex;
        // "9" is in no row's list, so it is made here, dated later than that row's message. The
        // centre then lies behind the whole list and no split is expected.
        if (center == QLatin1String("9"))
            in.centerMessage = msg(QStringLiteral("9"), QStringLiteral("ann"), "2026-06-10T12:00:00");
        for (const Message &m : messages)
            if (m.id() == center)
                in.centerMessage = m;
        if (!anchor.isEmpty())
            in.anchorId = anchor;
        // An empty withAfter splits into one empty string, which equals no id in the rows, so
        // nothing has a component.
        in.hasAfter = [withAfter](const Message &m) { return withAfter.split(QLatin1Char(',')).contains(m.id()); };
        in.now = local("2026-06-10T18:00:00");
        QCOMPARE(describe(buildMessageEntries(in), messages), expected);
    }

    // A live change remakes only what it touches, and what it makes is what a full build makes:
    // each case changes a history, updates the entries made from it and compares both builds.
    void updatedEntriesEqualAFullBuild()
    {
        const QString a = QStringLiteral("ann"), b = QStringLiteral("bob");
        // With the component after "5" this builds to: begin day:Yesterday 1 2+ 3 join:4 day:Today
        // 5(nobody) after:5 6 7 end. A change can thus hit a group, a join line, a day border, a
        // hidden body or the last row.
        const QList<Message> base{msg("1", a, "2026-06-09T09:00:00"),
                                  msg("2", a, "2026-06-09T09:01:00"),
                                  msg("3", b, "2026-06-09T09:02:00"),
                                  msg("4", a, "2026-06-09T09:03:00", "joined"),
                                  msg("5", a, "2026-06-10T09:04:00", "meeting"),
                                  msg("6", a, "2026-06-10T09:05:00"),
                                  msg("7", b, "2026-06-10T09:06:00")};
        // The list comes in by value, so a change works on a copy and base stays the state before
        // it in each case.
        const auto with = [](QList<Message> list, auto change) {
            change(list);
            return list;
        };
        const auto edited = [](const Message &m, Message::Changes c) { return m.copyWith(std::move(c)); };
        // Filled by position: the order of the fields must match the initialisers below, and
        // trailing ones left out take these defaults.
        struct Case {
            const char *name;
            QList<Message> after;
            int newIndex = -1;
            QString center, anchor;
            int maxInserted = -1; // the update must be a splice of at most this many entries; -1: either way
            // An older page shifts the index: "New" at 5 means message "6" of base, and with two
            // messages in front the same one is at 7. With the two oldest let go it is at 3. -1
            // could not serve as the default, since it already means no divider.
            int newAfter = -2;    // the "New" index after the change; -2: newIndex
            bool leadBefore = false, leadAfter = false;
        };
        const QList<Message> page{msg("0a", b, "2026-06-08T10:00:00"), msg("0b", b, "2026-06-08T10:01:00")};
        // The limits count entries put in again. An append on the next day allows 2, its day
        // divider and its row; deleting "5" allows 2, the day divider and the row of "6"; deleting
        // the last message allows 0.
        const QList<Case> cases{
            {"append, same author in the group",
             with(base, [&](auto &l) { l << msg("8", b, "2026-06-10T09:07:00"); }),
             -1,
             {},
             {},
             1},
            {"append, another author",
             with(base, [&](auto &l) { l << msg("8", a, "2026-06-10T09:07:00"); }),
             -1,
             {},
             {},
             1},
            {"append on the next day",
             with(base, [&](auto &l) { l << msg("8", b, "2026-06-11T00:00:01"); }),
             -1,
             {},
             {},
             2},
            {"append after an anchored message",
             with(base, [&](auto &l) { l << msg("8", b, "2026-06-10T09:07:00"); }),
             -1,
             {},
             "7",
             1},
            {"append with a split and a New divider above",
             with(base, [&](auto &l) { l << msg("8", b, "2026-06-10T09:07:00"); }),
             2,
             "3",
             {},
             1},
            {"the last one deleted", with(base, [&](auto &l) { l.removeLast(); }), -1, {}, {}, 0},
            {"one in the middle deleted: the next regroups",
             with(base, [&](auto &l) { l.removeAt(2); }),
             -1,
             {},
             {},
             1},
            {"the first of a day deleted: the divider moves",
             with(base, [&](auto &l) { l.removeAt(4); }),
             -1,
             {},
             {},
             2},
            {"edited",
             with(base, [&](auto &l) { l[1] = edited(l[1], {.body = QStringLiteral("new text")}); }),
             -1,
             {},
             {},
             2},
            {"a reply counted", with(base, [&](auto &l) { l[5] = edited(l[5], {.replyCount = 3}); }), -1, {}, {}, 2},
            {"one inserted in the middle",
             with(base, [&](auto &l) { l.insert(2, msg("2b", a, "2026-06-09T09:01:30")); }),
             -1,
             {},
             {},
             3},
            {"an older page in front",
             with(base, [&](auto &l) { l.prepend(msg("0", b, "2026-06-08T10:00:00")); }),
             -1,
             {},
             {},
             -1},
            {"fresh copies of everything",
             with(base,
                  [&](auto &l) {
                      for (Message &m : l)
                          m = Message(Message::Data(m.data()));
                  }),
             -1,
             {},
             {},
             -1},
            {"an older page in front of the centre", page + base, -1, "1", {}, 5},
            {"an older page in front, a New divider below", page + base, 5, "1", {}, 5, 7},
            {"the last older page: the beginning comes back", page + base, -1, "1", {}, 6, -2, true, false},
            {"the oldest let go: the leading control comes", base.mid(2), 5, "1", {}, 3, 3, false, true},
            {"the centre itself let go, no page left before it", base.mid(1), -1, "1", {}, 3, -2, true, true},
            {"older history runs out, nothing else changes", base, -1, "3", {}, 1, -2, true, false},
            {"the New divider's message remade", with(base, [&](auto &l) { l.removeAt(5); }), 5, {}, {}, -1},
            {"a message at the New index arrives",
             with(base, [&](auto &l) { l << msg("8", b, "2026-06-10T09:07:00"); }),
             7,
             {},
             {},
             -1},
            {"everything gone", QList<Message>{}, -1, {}, {}, -1},
        };
        for (const Case &c : cases) {
            // Both inputs share centre, anchor, components and clock. What can differ is the
            // message list, the New index and the leading control, so these are the changes the
            // update has to notice.
            const auto input = [&](const QList<Message> &messages, bool after) {
                MessageEntryInput in;
                in.messages = messages;
                const int newIndex = after && c.newAfter != -2 ? c.newAfter : c.newIndex;
                if (newIndex >= 0)
                    in.newIndex = newIndex;
                in.hasLeading = after ? c.leadAfter : c.leadBefore;
                // The centre stays while the message goes (history let go in front of it).
                for (const Message &m : base)
                    if (m.id() == c.center)
                        in.centerMessage = m;
                if (!c.anchor.isEmpty())
                    in.anchorId = c.anchor;
                in.hasAfter = [](const Message &m) { return m.id() == QLatin1String("5"); };
                in.now = local("2026-06-10T18:00:00");
                return in;
            };
            const MessageEntryInput before = input(base, false), now = input(c.after, true);
            MessageEntries entries = buildMessageEntries(before);
            // entries must hold the build of before when it goes in. On success it is changed in
            // place and a splice comes back; without one it must be built anew, as done below.
            const std::optional<EntrySplice> splice = updateMessageEntries(entries, before, now);
            if (c.maxInserted >= 0) {
                // The macro returns from the function on failure, so the next line can read
                // through splice. That also ends the loop, and the name tells which case it was.
                QVERIFY2(splice, c.name);
                QVERIFY2(splice->inserted <= c.maxInserted, c.name);
            }
            if (!splice)
                entries = buildMessageEntries(now);
            const MessageEntries full = buildMessageEntries(now);
            // The words are made with c.after because the entries' message indices now refer to
            // the new list.
            QVERIFY2(entries.entries == full.entries,
                     qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + describe(entries, c.after)
                                + QStringLiteral(" vs ") + describe(full, c.after)));
            // split and firstEntry lie outside the entry list, and entries added above the centre
            // shift the split, so equal entries would not prove these two.
            QVERIFY2(entries.split == full.split, c.name);
            QVERIFY2(entries.firstEntry == full.firstEntry, c.name);
        }
    }

    void pinTransitions()
    {
        // The steps build on each other: each check depends on the state the calls before it left.
        // A new pin starts pinned.
        ConversationEndPin pin;
        QVERIFY(pin.pinned() && !pin.anchored());
        // Stopping 0.5 from the end still counts as being there, while 2 lets go; the tolerance
        // lies between the two.
        pin.scrollEnded(0.5);
        QVERIFY(pin.pinned());
        pin.scrollEnded(2);
        QVERIFY(!pin.pinned());
        pin.anchor();
        pin.scrollEnded(0); // an anchor holds: a scroll end does not re-pin
        QVERIFY(!pin.pinned() && pin.anchored());
        // A user's scroll drops the anchor but does not pin; letGo() below ends in the same state.
        pin.userScrolled();
        QVERIFY(!pin.pinned() && !pin.anchored());
        pin.anchor();
        pin.letGo();
        QVERIFY(!pin.pinned() && !pin.anchored());
    }

    void newDimensions_data()
    {
        QTest::addColumn<QString>("pin"); // pinned, anchored, free
        QTest::addColumn<double>("oldOffset");
        QTest::addColumn<double>("oldMax");
        QTest::addColumn<int>("oldViewport");
        QTest::addColumn<double>("newOffset");
        QTest::addColumn<double>("newMax");
        QTest::addColumn<int>("newViewport");
        QTest::addColumn<bool>("scrolling");
        QTest::addColumn<double>("expected"); // -1: the standard adjustment
        // The offset equals the old maximum, 1000, and the new message adds 60, so the offset must
        // go to 1060 to stay at the end.
        QTest::newRow("pinned: a new message keeps the end")
            << "pinned" << 1000.0 << 1000.0 << 600 << 1000.0 << 1060.0 << 600 << false << 1060.0;
        QTest::newRow("pinned: a taller composer keeps the end")
            << "pinned" << 1000.0 << 1000.0 << 600 << 1000.0 << 1080.0 << 520 << false << 1080.0;
        QTest::newRow("while scrolling: standard")
            << "pinned" << 1000.0 << 1000.0 << 600 << 1000.0 << 1060.0 << 600 << true << -1.0;
        // 1010 lies past the old maximum of 1000, so the standard adjustment runs although the pin
        // holds.
        QTest::newRow("overscrolled: standard")
            << "pinned" << 1010.0 << 1000.0 << 600 << 1000.0 << 1060.0 << 600 << false << -1.0;
        QTest::newRow("anchored: the offset stays")
            << "anchored" << 400.0 << 1000.0 << 600 << 400.0 << 1300.0 << 600 << false << 400.0;
        // Not pinned, but 1000 - 950 = 50 px from the end when the viewport changes size, which is
        // near enough to follow to 1100. The next row, at 150 px, is not.
        QTest::newRow("resize 50 px from the end keeps the end")
            << "free" << 950.0 << 1000.0 << 600 << 950.0 << 1100.0 << 500 << false << 1100.0;
        QTest::newRow("resize 150 px away keeps the offset")
            << "free" << 850.0 << 1000.0 << 600 << 850.0 << 1100.0 << 500 << false << -1.0;
        QTest::newRow("150 px away, a new message changes nothing")
            << "free" << 850.0 << 1000.0 << 600 << 850.0 << 1060.0 << 600 << false << -1.0;
        // Offset and maximum are both 0, which looks like standing at the end; the old viewport of
        // 0 tells that there was no layout yet, so there is no jump to 1000.
        QTest::newRow("first layout: no old viewport")
            << "free" << 0.0 << 0.0 << 0 << 0.0 << 1000.0 << 600 << false << -1.0;
    }
    void newDimensions()
    {
        QFETCH(QString, pin);
        QFETCH(double, oldOffset);
        QFETCH(double, oldMax);
        QFETCH(int, oldViewport);
        QFETCH(double, newOffset);
        QFETCH(double, newMax);
        QFETCH(int, newViewport);
        QFETCH(bool, scrolling);
        QFETCH(double, expected);
        ConversationEndPin p;
        if (pin == QLatin1String("anchored"))
            p.anchor();
        else if (pin == QLatin1String("free"))
            p.userScrolled();
        const std::optional<double> got = adjustForNewDimensions(&p, {oldOffset, 0, oldMax, oldViewport},
                                                                 {newOffset, 0, newMax, newViewport}, scrolling);
        // -1 stands for an empty optional; it cannot be mistaken for a target, as the offsets in
        // the rows start at 0.
        QCOMPARE(got.value_or(-1.0), expected);
    }

    void anchorFit_data()
    {
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("height");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("expected"); // -1: no jump
        // The item's bottom is at 500 + 300 = 800 and should be at 600 - 8 = 592, so the offset
        // grows by 208 to 1208.
        QTest::newRow("bottom 8 px above the viewport's bottom") << 500.0 << 300.0 << "mention" << 1000.0 << 1208.0;
        // 700 does not fit into 600, so the top counts: from 100 to 8 is 92, giving 1092.
        QTest::newRow("taller than the viewport: top at 8 px") << 100.0 << 700.0 << "mention" << 1000.0 << 1092.0;
        // The same box as above, but for this kind and the next the bottom wins: 800 - 592 = 208
        // again, although the top leaves the view.
        QTest::newRow("approval request: its bottom in view")
            << 100.0 << 700.0 << "approval_request" << 1000.0 << 1208.0;
        QTest::newRow("changes requested: its bottom in view")
            << 100.0 << 700.0 << "changes_requested" << 1000.0 << 1208.0;
        QTest::newRow("already in view") << 100.0 << 200.0 << "mention" << 1000.0 << -1.0;
        // The top is 300 px above the viewport and would need a smaller offset; none is returned.
        QTest::newRow("never backward") << -300.0 << 200.0 << "mention" << 1000.0 << -1.0;
        // 1900 + 208 = 2108 is cut to maxExtent, 1900, which is where the offset already is, so no
        // jump remains.
        QTest::newRow("clamped to the end") << 500.0 << 300.0 << "mention" << 1900.0 << -1.0;
    }
    void anchorFit()
    {
        QFETCH(double, top);
        QFETCH(double, height);
        QFETCH(QString, kind);
        QFETCH(double, offset);
        QFETCH(double, expected);
        const std::optional<double> target = anchorFitTarget({.top = top,
                                                              .height = height,
                                                              .viewport = 600,
                                                              .offset = offset,
                                                              .minExtent = -500,
                                                              .maxExtent = 1900,
                                                              .itemKind = kind});
        QCOMPARE(target.value_or(-1.0), expected);
    }

    void highlightTiming()
    {
        QCOMPARE(anchorHighlightOpacity(0, false), 1.0);
        QCOMPARE(anchorHighlightOpacity(400, false), 1.0);
        // A straight fade from 400 to 2000 ms would still be at 0.625 here.
        QVERIFY(anchorHighlightOpacity(1000, false) < 0.5); // the ease-out fades fast first
        QCOMPARE(anchorHighlightOpacity(2000, false), 0.0);
        QCOMPARE(anchorHighlightOpacity(2000, true), 1.0); // reduced motion holds 2 s
        QVERIFY(anchorHighlightOpacity(2060, true) < 0.5);
        QCOMPARE(anchorHighlightOpacity(2120, true), 0.0);
    }

    void bubbleWidth_data()
    {
        QTest::addColumn<double>("line");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("slot");
        QTest::addColumn<double>("limit");
        QTest::newRow("500 px with a slot") << 500.0 << false << true << 328.0;
        QTest::newRow("500 px without") << 500.0 << false << false << 361.6;
        QTest::newRow("wide capped at 448") << 1200.0 << true << true << 448.0;
        QTest::newRow("narrow capped at 600") << 1200.0 << false << true << 600.0;
        QTest::newRow("too narrow for the slot") << 150.0 << false << true << 0.0;
    }
    void bubbleWidth()
    {
        QFETCH(double, line);
        QFETCH(bool, wide);
        QFETCH(bool, slot);
        QFETCH(double, limit);
        // qFuzzyCompare() compares relative to the size of the values and does not work against 0;
        // adding 1 to both sides makes the row with limit 0 usable.
        QVERIFY(qFuzzyCompare(1 + bubbleWidthLimit(line, 24, wide, slot), 1 + limit));
    }

    void bubbleShape()
    {
        Message::Data code;
        // A fenced code block makes the bubble wide, as does an attachment further down; plain
        // text does not.
        code.body = QStringLiteral("look:\n```\nmake\n```");
        QVERIFY(isWideBubble(Message(code)));
        Message::Data file;
        file.attachments = {Attachment(Attachment::Data{.id = QStringLiteral("f"), .name = QStringLiteral("a.pdf")})};
        QVERIFY(isWideBubble(Message(file)));
        QVERIFY(!isWideBubble(msg(QStringLiteral("1"), QStringLiteral("ann"), "2026-06-10T09:00:00")));

        // The first flag moves the 4 from the fourth corner to the third. The second flag lowers
        // one of the first two to 6: the second corner when the first flag is set, the first
        // corner when it is not.
        QCOMPARE(bubbleCorners(true, false), (BubbleCorners{12, 12, 4, 12}));
        QCOMPARE(bubbleCorners(false, false), (BubbleCorners{12, 12, 12, 4}));
        QCOMPARE(bubbleCorners(true, true), (BubbleCorners{12, 6, 4, 12}));
        QCOMPARE(bubbleCorners(false, true), (BubbleCorners{6, 12, 12, 4}));

        const Message m = msg(QStringLiteral("1"), QStringLiteral("u1"), "2026-06-10T09:00:00");
        QVERIFY(isMine(m, QStringLiteral("u1"), QStringLiteral("someone-else")));
        // The username "u1" would match, but a known id that differs settles it. An empty id, in
        // the next line, counts as unknown.
        QVERIFY(!isMine(m, QStringLiteral("u2"), QStringLiteral("u1"))); // the id decides when known
        QVERIFY(isMine(m, QString(), QStringLiteral("u1")));             // else the username
        QVERIFY(!isMine(m, std::nullopt, std::nullopt));
    }

    void threadSplit()
    {
        QCOMPARE(threadParentCap(100), 96.0);
        QCOMPARE(pinnedSplitParentHeight(239, 500, 400), 0); // under 240 px: only the replies
        // A 400 px split: at most min(max(0.45 × H, 96), 280), and never more than the parent asks.
        QCOMPARE(pinnedSplitParentHeight(400, threadParentCap(500), 1000), 225);
        // 0.45 × 800 = 360 is cut to 280, where the call above gets 0.45 × 500 = 225. In the next
        // line the parent asks for 90, less than its cap, and gets just that.
        QCOMPARE(pinnedSplitParentHeight(400, threadParentCap(800), 1000), 280);
        QCOMPARE(pinnedSplitParentHeight(400, threadParentCap(800), 90), 90);
    }

    void menuActions_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("reply");
        QTest::addColumn<bool>("dm");
        QTest::addColumn<bool>("shareable");
        QTest::addColumn<QString>("expected");
        // The expected words are joined in menu order, so a row fails on a changed order as well
        // as on a missing action.
        QTest::newRow("someone else's, in a channel")
            << "bob"
            << "hi" << false << false << true << "copy forward share save decision reply";
        QTest::newRow("own, in a channel, not shareable")
            << "me"
            << "hi" << false << false << false << "copy forward save decision reply edit delete";
        // With no text there is nothing to copy or edit, so both go, while delete stays.
        QTest::newRow("own, attachments only") << "me"
                                               << "" << false << false << false << "forward save decision reply delete";
        // parentId is set, so "reply" goes; edit and delete are absent because the message is
        // bob's.
        QTest::newRow("a reply offers no thread") << "bob"
                                                  << "hi" << true << false << false << "copy forward save decision";
        QTest::newRow("direct message: no decision")
            << "me"
            << "hi" << false << true << false << "copy forward save reply edit delete";
    }
    void menuActions()
    {
        QFETCH(QString, user);
        QFETCH(QString, body);
        QFETCH(bool, reply);
        QFETCH(bool, dm);
        QFETCH(bool, shareable);
        QFETCH(QString, expected);
        Message::Data d;
        d.id = QStringLiteral("m1");
        d.userId = user;
        d.body = body;
        if (reply)
            d.parentId = QStringLiteral("p");
        MessageMenuContext ctx{
            .meId = QStringLiteral("me"), .isDm = dm, .canShare = [shareable](const Message &) { return shareable; }};
        QStringList values;
        for (const MessageAction &a : messageActions(Message(d), ctx))
            values << a.value;
        QCOMPARE(values.join(QLatin1Char(' ')), expected);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestMessageEntries)
#include "tst_message_entries.moc"
