/*
 * Turns one day's meetings into side-by-side columns and then into pixel rectangles. layoutDay
 * clips the meetings to the day, sorts them and walks them in order, gathering entries that
 * overlap in a chain into a cluster whose members share one column count. calendarBlockRect then
 * maps one placed entry onto the grid and relies on the column and columnCount that layoutDay
 * filled in.
 */
#include "meetings/meeting_layout.h"

#include <algorithm>

namespace ruvo {

QList<PlacedMeeting> layoutDay(const QList<MeetingPtr> &meetings, const Timestamp &dayStart, const Timestamp &dayEnd)
{
    QList<PlacedMeeting> entries;
    for (const MeetingPtr &m : meetings) {
        if (!m || !(m->start() < dayEnd) || !(dayStart < m->end()))
            continue;
        const qint64 from = std::max(m->start(), dayStart).us - dayStart.us;
        const qint64 to = std::min(m->end(), dayEnd).us - dayStart.us;
        PlacedMeeting p;
        p.meeting = m;
        p.startMinute = double(from / 1'000'000) / 60.0;
        // The floor applies before placement, so a 5-minute meeting at 10:00 (600 to 615) sends
        // one that starts at 10:10 to a second column.
        p.endMinute = std::max(p.startMinute + 15, double(to / 1'000'000) / 60.0);
        entries << p;
    }
    std::stable_sort(entries.begin(), entries.end(), [](const PlacedMeeting &a, const PlacedMeeting &b) {
        if (a.startMinute != b.startMinute)
            return a.startMinute < b.startMinute;
        return a.endMinute > b.endMinute;
    });

    QList<PlacedMeeting> out;
    QList<PlacedMeeting> cluster;
    QList<double> columnEnds;
    double clusterEnd = -1;
    const auto flush = [&] {
        for (PlacedMeeting &p : cluster) {
            p.columnCount = int(columnEnds.size());
            out << p;
        }
        cluster.clear();
        columnEnds.clear();
    };
    for (PlacedMeeting &e : entries) {
        // clusterEnd is the latest end so far, so an entry that starts exactly then shares no time
        // with the cluster.
        if (!cluster.isEmpty() && e.startMinute >= clusterEnd)
            flush();
        int column = -1;
        // First fit: after 540-600 and 540-570, an entry 570-600 reuses column 1, and the cluster
        // stays two columns wide.
        for (int i = 0; i < columnEnds.size(); ++i) {
            if (columnEnds[i] <= e.startMinute) {
                column = i;
                break;
            }
        }
        if (column < 0) {
            column = int(columnEnds.size());
            columnEnds << e.endMinute;
        } else {
            columnEnds[column] = e.endMinute;
        }
        e.column = column;
        cluster << e;
        clusterEnd = cluster.size() == 1 ? e.endMinute : std::max(clusterEnd, e.endMinute);
    }
    if (!cluster.isEmpty())
        flush();
    return out;
}

QRectF calendarBlockRect(const PlacedMeeting &p, int day, double dayWidth)
{
    const double c = (dayWidth - 4) / std::max(1, p.columnCount);
    const double left = day * dayWidth + 2 + p.column * c;
    double top = p.startMinute / 60 * kCalendarHourHeight + 1;
    double height = std::max(kCalendarMinBlock, (p.endMinute - p.startMinute) / 60 * kCalendarHourHeight - 2);
    top = std::min(top, kCalendarDayHeight - kCalendarMinBlock);
    height = std::min(height, kCalendarDayHeight - top);
    return QRectF(left, top, c - 2, height);
}

} // namespace ruvo
