#pragma once
// "My work": the tasks assigned to the member and the decisions that wait on them or on others,
// as /api/me/work answers them, and how tasks sort into the My work sections and today's plan.
// Day limits are local midnights of the device taken from the calendar.

#include "base/json.h"
#include "base/time.h"

#include <QList>
#include <QString>
#include <optional>

namespace ruvo {

struct MyWorkTask {
    QString id;
    QString channelId;
    QString title;  // trimmed
    QString status; // "todo", "in_progress" or "done"
    std::optional<Timestamp> dueAt;
    std::optional<Timestamp> updatedAt;

    bool isDone() const { return status == QLatin1String("done"); }
    friend bool operator==(const MyWorkTask &, const MyWorkTask &) = default;
};

struct MyWorkDecision {
    QString id;
    QString channelId;
    QString title; // trimmed
    std::optional<Timestamp> updatedAt;

    friend bool operator==(const MyWorkDecision &, const MyWorkDecision &) = default;
};

// In the order the My work page shows them.
struct MyWorkSections {
    QList<MyWorkDecision> awaitingApproval;
    QList<MyWorkDecision> changesRequested;
    QList<MyWorkTask> overdue;
    QList<MyWorkTask> today;
    QList<MyWorkTask> nextSevenDays;
    QList<MyWorkTask> laterDates;
    QList<MyWorkTask> noDate;
    QList<MyWorkDecision> waitingOnOthers;
    QList<MyWorkTask> doneThisWeek;
};

struct MyWork {
    QList<MyWorkTask> tasks;
    QList<MyWorkDecision> awaitingApproval;
    QList<MyWorkDecision> waitingOnOthers;
    QList<MyWorkDecision> changesRequested;

    // Throws json::ParseError("Not a My work answer") when one of the four lists is not an array;
    // entries that break their own rules are skipped.
    static MyWork fromJson(const json::Object &answer);

    static bool isOverdue(const MyWorkTask &task, Timestamp now);
    // Open tasks plus every decision.
    qint64 openCount() const;
    // At most three open tasks due before tomorrow's local midnight, earliest first.
    QList<MyWorkTask> todaysPlan(Timestamp now) const;
    MyWorkSections sections(Timestamp now) const;

    friend bool operator==(const MyWork &, const MyWork &) = default;
};

} // namespace ruvo
