/*
 * Reads the work answer into tasks and decisions, then sorts the tasks against a clock reading
 * given by the caller. Reading is strict about the four lists but lenient about their entries: a
 * missing list throws, a broken entry is left out. The sections and the plan are computed anew
 * from the stored lists on each call, with day limits that come from one midnight helper.
 */
#include "inbox/my_work.h"

#include <algorithm>

namespace ruvo {

namespace {

// The id, channel and trimmed title every entry needs.
struct Basics {
    QString id, channelId, title;
};

// The title is tested after trimming, so one made only of spaces rejects the entry just as a
// missing one does.
std::optional<Basics> basicsOf(const json::Object &o)
{
    const auto id = json::nonEmptyTextIf(o, "id");
    const auto channelId = json::nonEmptyTextIf(o, "channel_id");
    const json::Value *title = o.if_contains("title");
    if (!id || !channelId || !title || !title->is_string())
        return std::nullopt;
    const QString trimmed = json::str(title->get_string()).trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return Basics{*id, *channelId, trimmed};
}

std::optional<MyWorkTask> taskOf(const json::Value &value)
{
    if (!value.is_object())
        return std::nullopt;
    const json::Object &o = value.get_object();
    const auto basics = basicsOf(o);
    const auto status = json::nonEmptyTextIf(o, "status");
    // A status outside these three drops the task. Otherwise isDone() would be false for it and it
    // would count as open.
    if (!basics || !status
        || (*status != QLatin1String("todo") && *status != QLatin1String("in_progress")
            && *status != QLatin1String("done")))
        return std::nullopt;
    return MyWorkTask{basics->id, basics->channelId,         basics->title,
                      *status,    json::timeIf(o, "due_at"), json::timeIf(o, "updated_at")};
}

std::optional<MyWorkDecision> decisionOf(const json::Value &value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto basics = basicsOf(value.get_object());
    if (!basics)
        return std::nullopt;
    return MyWorkDecision{basics->id, basics->channelId, basics->title, json::timeIf(value.get_object(), "updated_at")};
}

// Calls get_array() without a test, so the value must already be known to be an array; fromJson
// checks that first. Entries keep the order of the answer.
template <typename T, typename Parse>
QList<T> listOf(const json::Value &array, Parse parse)
{
    QList<T> out;
    for (const json::Value &entry : array.get_array()) {
        if (auto parsed = parse(entry))
            out.append(std::move(*parsed));
    }
    return out;
}

// The local midnight that starts the day `days` after now's local date.
qint64 midnightUs(Timestamp now, qint64 days)
{
    // Days are added to the date before midnight is taken, so a day of 23 or 25 hours does not
    // shift the limit.
    const QDate day = now.toLocal().date().addDays(days);
    return day.startOfDay().toMSecsSinceEpoch() * 1000;
}

} // namespace

MyWork MyWork::fromJson(const json::Object &answer)
{
    const char *const keys[] = {"tasks", "awaiting_approval", "waiting_on_others", "changes_requested"};
    // All four lists are checked before one is read, so a malformed answer gives an exception and
    // not a half-filled result.
    for (const char *key : keys) {
        const json::Value *v = answer.if_contains(key);
        if (!v || !v->is_array())
            throw json::ParseError("Not a My work answer");
    }
    MyWork work;
    work.tasks = listOf<MyWorkTask>(answer.at("tasks"), taskOf);
    work.awaitingApproval = listOf<MyWorkDecision>(answer.at("awaiting_approval"), decisionOf);
    work.waitingOnOthers = listOf<MyWorkDecision>(answer.at("waiting_on_others"), decisionOf);
    work.changesRequested = listOf<MyWorkDecision>(answer.at("changes_requested"), decisionOf);
    return work;
}

bool MyWork::isOverdue(const MyWorkTask &task, Timestamp now)
{
    return !task.isDone() && task.dueAt && *task.dueAt < now;
}

qint64 MyWork::openCount() const
{
    const qint64 open = std::count_if(tasks.cbegin(), tasks.cend(), [](const MyWorkTask &t) { return !t.isDone(); });
    return open + awaitingApproval.size() + changesRequested.size() + waitingOnOthers.size();
}

QList<MyWorkTask> MyWork::todaysPlan(Timestamp now) const
{
    const qint64 tomorrow = midnightUs(now, 1);
    QList<MyWorkTask> plan;
    // There is no lower limit, so overdue tasks belong to the plan too.
    for (const MyWorkTask &t : tasks) {
        if (!t.isDone() && t.dueAt && t.dueAt->us < tomorrow)
            plan.append(t);
    }
    // Dereferencing dueAt is sound because the loop let in only tasks that have one. Tasks due at
    // the same moment keep their order from the answer.
    std::stable_sort(plan.begin(), plan.end(),
                     [](const MyWorkTask &a, const MyWorkTask &b) { return *a.dueAt < *b.dueAt; });
    if (plan.size() > 3)
        plan.resize(3);
    return plan;
}

MyWorkSections MyWork::sections(Timestamp now) const
{
    MyWorkSections s;
    s.awaitingApproval = awaitingApproval;
    s.changesRequested = changesRequested;
    s.waitingOnOthers = waitingOnOthers;
    const qint64 tomorrow = midnightUs(now, 1);
    // Day 8 is the first one past the seven days after today: on the 10th, the section holds the
    // 11th to the 17th and ends at midnight of the 18th.
    const qint64 inEightDays = midnightUs(now, 8);
    // On a Wednesday (3) this is 1 - 3 = -2 days, the Monday just past; on a Monday it is today.
    const qint64 monday = midnightUs(now, 1 - now.toLocal().date().dayOfWeek());
    for (const MyWorkTask &t : tasks) {
        // A done task leaves the chain here whatever its due date. If it was last updated before
        // Monday, or has no update time, it appears in no section.
        if (t.isDone()) {
            if (t.updatedAt && t.updatedAt->us >= monday)
                s.doneThisWeek.append(t);
        } else if (!t.dueAt) {
            // The order of the tests matters from here on: a task due at 09:00 today is overdue at
            // 10:00, although it also lies before tomorrow's midnight.
            s.noDate.append(t);
        } else if (*t.dueAt < now) {
            s.overdue.append(t);
        } else if (t.dueAt->us < tomorrow) {
            s.today.append(t);
        } else if (t.dueAt->us < inEightDays) {
            s.nextSevenDays.append(t);
        } else {
            s.laterDates.append(t);
        }
    }
    return s;
}

} // namespace ruvo
