// My work: which entries of an answer are kept, and how tasks sort into the sections and today's
// plan by local calendar days.

#include "inbox/my_work.h"

#include <QTest>
#include <time.h>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Reads the text in the process's time zone, so it gives the intended instants only after
// initTestCase() has set that zone.
Timestamp local(const char *text)
{
    return Timestamp::fromMs(
        QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm")).toMSecsSinceEpoch());
}

QString isoLocal(const char *text) { return local(text).toIso8601(); }

// Builds a task as it stands in an answer. A null due or updated leaves the key out, while an
// empty but non-null string is written as "". That is how "undated" and "empty-due" differ further
// down.
json::Object task(const char *id, const char *status, const QString &due = {}, const QString &updated = {})
{
    json::Object o;
    o["id"] = id;
    o["channel_id"] = "c1";
    o["title"] = std::string("Task ") + id;
    o["status"] = status;
    if (!due.isNull())
        o["due_at"] = json::value(due);
    if (!updated.isNull())
        o["updated_at"] = json::value(updated);
    return o;
}

// Goes through MyWork::fromJson(), so the tasks pass the same checks as a real answer. The three
// decision lists have to be there even when empty, since an answer that lacks a list is refused.
MyWork workOf(std::initializer_list<json::Object> tasks)
{
    json::Object answer;
    json::Array list;
    for (const auto &t : tasks)
        list.push_back(t);
    answer["tasks"] = list;
    answer["awaiting_approval"] = json::Array();
    answer["waiting_on_others"] = json::Array();
    answer["changes_requested"] = json::Array();
    return MyWork::fromJson(answer);
}

// Keeps the order of the list, so comparing ids checks the sorting as well as the choice of tasks.
QStringList ids(const QList<MyWorkTask> &tasks)
{
    QStringList out;
    for (const auto &t : tasks)
        out << t.id;
    return out;
}

} // namespace

class TestMyWork : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A zone with daylight saving; the week below has none of its changes.
        qputenv("TZ", "Europe/Berlin");
        // Makes the C library read TZ again. It has to happen before the first conversion of a
        // local time, so it stands in initTestCase().
        tzset();
    }

    // Two kinds of bad input are told apart. A due date that cannot be used costs the task just
    // its date, but a missing channel, an empty id, a blank title or an unknown status drops the
    // entry.
    void entries_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("kept"); // "" when skipped, else "status due"
        QTest::newRow("open with due") << QByteArray(
            R"({"id":"t","channel_id":"c","title":" Ship it ","status":"todo","due_at":"2025-03-05T09:00:00Z"})")
                                       << "todo due";
        QTest::newRow("in progress") << QByteArray(R"({"id":"t","channel_id":"c","title":"x","status":"in_progress"})")
                                     << "in_progress -";
        QTest::newRow("empty due is no due")
            << QByteArray(R"({"id":"t","channel_id":"c","title":"x","status":"todo","due_at":""})") << "todo -";
        QTest::newRow("unparsable due is no due")
            << QByteArray(R"({"id":"t","channel_id":"c","title":"x","status":"todo","due_at":"friday"})") << "todo -";
        QTest::newRow("unknown status") << QByteArray(R"({"id":"t","channel_id":"c","title":"x","status":"blocked"})")
                                        << "";
        QTest::newRow("blank title") << QByteArray(R"({"id":"t","channel_id":"c","title":"   ","status":"todo"})")
                                     << "";
        QTest::newRow("no channel") << QByteArray(R"({"id":"t","title":"x","status":"todo"})") << "";
        QTest::newRow("empty id") << QByteArray(R"({"id":"","channel_id":"c","title":"x","status":"todo"})") << "";
        QTest::newRow("not an object") << QByteArray(R"("t")") << "";
    }
    void entries()
    {
        QFETCH(QByteArray, entry);
        QFETCH(QString, kept);
        json::Object answer =
            json::parseObject(R"({"awaiting_approval":[],"waiting_on_others":[],"changes_requested":[]})");
        // The answer holds this one entry, so an empty task list afterwards means that it was
        // skipped.
        answer["tasks"] = json::Array{json::parse(entry)};
        const MyWork work = MyWork::fromJson(answer);
        QString got;
        if (!work.tasks.isEmpty()) {
            const MyWorkTask &t = work.tasks.first();
            got = t.status + (t.dueAt ? QStringLiteral(" due") : QStringLiteral(" -"));
            QVERIFY(t.title == t.title.trimmed());
        }
        // For a skipped entry got is still a null string, which compares equal to the empty string
        // in the data.
        QCOMPARE(got, kept);
    }

    // A broken entry is skipped, but a list that is missing, null or of another type makes the
    // whole answer invalid. An answer in the wrong shape is thus not shown as an empty My work.
    void notAMyWorkAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("tasks missing") << QByteArray(
            R"({"awaiting_approval":[],"waiting_on_others":[],"changes_requested":[]})");
        QTest::newRow("a list that is an object")
            << QByteArray(R"({"tasks":[],"awaiting_approval":{},"waiting_on_others":[],"changes_requested":[]})");
        QTest::newRow("a list that is null")
            << QByteArray(R"({"tasks":[],"awaiting_approval":[],"waiting_on_others":[],"changes_requested":null})");
    }
    void notAMyWorkAnswer()
    {
        QFETCH(QByteArray, answer);
        try {
            MyWork::fromJson(json::parseObject(answer));
            QFAIL("accepted");
        } catch (const json::ParseError &e) {
            // The text is compared too, so a ParseError raised with another message does not pass
            // the test.
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Not a My work answer"));
        }
    }

    void sectionsOnWednesdayAfternoon()
    {
        // Wednesday 5 March 2025, 15:00; this week's Monday is the 3rd.
        const Timestamp now = local("2025-03-05 15:00");
        // The order matters: tasks[0] and tasks[6] are picked by position below, which also relies
        // on none of the entries being skipped.
        const MyWork work = workOf({
            task("overdue", "todo", isoLocal("2025-03-05 09:00")),
            task("today", "in_progress", isoLocal("2025-03-05 18:00")),
            task("eight-days", "todo", isoLocal("2025-03-13 08:00")),
            task("seven-days", "todo", isoLocal("2025-03-12 08:00")),
            task("undated", "todo"),
            task("empty-due", "todo", QStringLiteral("")),
            task("done-monday", "done", isoLocal("2025-03-01 09:00"), isoLocal("2025-03-03 00:00")),
            task("done-sunday", "done", {}, isoLocal("2025-03-02 23:59")),
            task("done-undated", "done"),
        });
        const MyWorkSections s = work.sections(now);
        QCOMPARE(ids(s.overdue), QStringList{"overdue"});
        QCOMPARE(ids(s.today), QStringList{"today"});
        // Calendar days count, not spans of 24 hours. The 13th at 08:00 is 7 days and 17 hours
        // away, which cut to whole days would be seven, yet by date it is eight days on and
        // belongs to the later dates.
        QCOMPARE(ids(s.nextSevenDays), QStringList{"seven-days"});
        QCOMPARE(ids(s.laterDates), QStringList{"eight-days"});
        QCOMPARE(ids(s.noDate), (QStringList{"undated", "empty-due"}));
        // The week starts on Monday at 00:00 local time, and that instant is included; a minute
        // earlier is not. updated_at decides, not the due date, which here lies before the week. A
        // done task without updated_at appears in no section.
        QCOMPARE(ids(s.doneThisWeek), QStringList{"done-monday"});
        QVERIFY(MyWork::isOverdue(work.tasks[0], now));
        QVERIFY(!MyWork::isOverdue(work.tasks[6], now)); // done tasks are never overdue
        QCOMPARE(ids(work.todaysPlan(now)), (QStringList{"overdue", "today"}));
    }

    // Overdue tasks and those due today compete for three places, and the earliest due date wins,
    // whatever the order in the answer.
    void todaysPlanHoldsThreeOpenDatedTasks()
    {
        const Timestamp now = local("2025-03-05 15:00");
        const MyWork work = workOf({
            task("late", "todo", isoLocal("2025-03-05 23:00")),
            task("done", "done", isoLocal("2025-03-05 08:00")),
            task("undated", "todo"),
            task("earliest", "todo", isoLocal("2025-03-01 08:00")),
            task("tomorrow", "todo", isoLocal("2025-03-06 00:00")),
            task("noon", "todo", isoLocal("2025-03-05 12:00")),
            task("evening", "todo", isoLocal("2025-03-05 20:00")),
        });
        // Four tasks qualify: the 1st, then 12:00, 20:00 and 23:00 today. "late" is the fourth and
        // falls out, though it comes first in the answer. "tomorrow" misses by its date, at
        // midnight exactly.
        QCOMPARE(ids(work.todaysPlan(now)), (QStringList{"earliest", "noon", "evening"}));
    }

    void openCount()
    {
        json::Object answer = json::parseObject(R"({
            "awaiting_approval":[{"id":"d1","channel_id":"c","title":"A"}],
            "waiting_on_others":[{"id":"d2","channel_id":"c","title":"B"},{"id":"d3","channel_id":"c","title":""}],
            "changes_requested":[{"id":"d4","channel_id":"c","title":"C","updated_at":"2025-03-05T09:00:00Z"}]})");
        answer["tasks"] = json::Array{task("a", "todo"), task("b", "done"), task("c", "in_progress")};
        const MyWork work = MyWork::fromJson(answer);
        QCOMPARE(work.waitingOnOthers.size(), 1); // the untitled decision is skipped
        // Two open tasks, as the done one does not count, plus one decision from each of the three
        // lists: 2 + 1 + 1 + 1.
        QCOMPARE(work.openCount(), qint64(5));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestMyWork)
#include "tst_my_work.moc"
