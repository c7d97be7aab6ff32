/*
 * Shows meetings as a week grid of seven day columns or, on a phone, as an agenda of two weeks.
 * load asks the store for the visible window, and what arrives comes back through the store's
 * notification, which leads to refresh; that reads the store again and rebuilds the active view. A
 * clock beat within the same day updates only statuses and the now line. A generation number lets
 * the newest load alone settle the loading and error state. Theme changes reach the page through
 * event, which redraws the glyphs and switches between the two views.
 */
#include "meetings/ui/calendar_page.h"

#include "base/async.h"
#include "base/guard.h"
#include "base/time_format.h"
#include "kit/theme/ui/box_decoration.h"
#include "kit/theme/ui/glyph.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/theme/ui/widget_look.h"
#include "kit/ui/busy_ring.h"
#include "kit/ui/text_label.h"
#include "meetings/meeting_places.h"
#include "meetings/meeting_words.h"
#include "meetings/ui/meeting_marks.h"
#include "meetings/ui/meeting_editor.h"

#include <algorithm>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMap>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace ruvo {

namespace {

constexpr int kInitialScroll = 324; // 06:45 at the top
// Pointer travel in pixels, measured from where the press began.
constexpr int kPullDistance = 64;

// 60 % of the way from the surface to the muted fill.
QColor todayTint(const RuvoTokens &t) { return lerpColor(t.surface, t.fillSubtle, 0.6); }

// Month and day without the year, as in 3-9 for 9 March; that is enough to tell apart the days of
// one week or of the agenda's two weeks.
QString dayKey(const QDate &d) { return QString::number(d.month()) + u'-' + QString::number(d.day()); }

// The glyph is only noted as a property here. CalendarPage::event turns it into an icon in the
// theme's colours, and does so again when the theme changes.
QPushButton *iconButton(RuvoGlyph glyph, const QString &tip, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    setButtonKind(b, ButtonKind::icon);
    b->setProperty("calendarGlyph", int(glyph));
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(36, 36);
    return b;
}

// A weight of 0 keeps the role's own weight.
QFont roleFont(const QWidget *w, TextRole role, int weight = 0)
{
    QFont f = RuvoContext::of(w).type().role(role).font();
    if (weight)
        f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

// Serves as the entry's accessible name, and setMeeting also compares it to tell whether an entry
// has to be painted again.
QString calendarEntryLabel(const Meeting &m, const QList<Channel> &channels)
{
    return m.title() + QStringLiteral(", ") + meetingWhen(m) + QStringLiteral(", ") + meetingPlaceFor(m, channels);
}

// ---- Entries ----

CalendarEntry::CalendarEntry(Form form, QWidget *parent) : QAbstractButton(parent), m_form(form)
{
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

// The pointer stands for the content: MeetingStore puts another object in place for a newer copy,
// so an equal pointer with equal place and label means the same text on screen.
void CalendarEntry::setMeeting(const MeetingPtr &m, MeetingStatus status, const QString &place, const QString &label)
{
    // A rebuild hands most entries what they show already: those are not painted again.
    if (m == m_meeting && place == m_place && label == accessibleName()) {
        // The status depends on the time and can change while the meeting stays the same, so it
        // has its own test and repaint.
        setStatus(status);
        return;
    }
    m_meeting = m;
    m_status = status;
    m_place = place;
    setAccessibleName(label);
    // refreshAgenda finds the row that gets the focus back by this name, so it has to stay the
    // same for a meeting across rebuilds.
    setObjectName((m_form == Form::block ? QStringLiteral("calendar-block-") : QStringLiteral("agenda-row-"))
                  + m->id());
    update();
}

// Repaints only on a real change, so a clock beat costs no painting for entries whose status
// holds.
void CalendarEntry::setStatus(MeetingStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    update();
}

QSize CalendarEntry::sizeHint() const { return {240, 56}; }

void CalendarEntry::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_status == MeetingStatus::ended)
        p.setOpacity(0.6);
    if (m_form == Form::block)
        paintBlock(p);
    else
        paintRow(p);
    // The focus ring is drawn at full strength even where an ended meeting's content is faded.
    p.setOpacity(1);
    paintMeetingFocus(this, p, 4);
}

// The height decides what fits: below 40 px title and time share one line, from 40 the title has a
// line of its own, from 56 the place is added, and from 72 the title may take two lines. A
// one-hour meeting is 48 - 2 = 46 px high, so it shows title and time but no place.
void CalendarEntry::paintBlock(QPainter &p)
{
    if (!m_meeting)
        return;
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    QColor edge = t.accent;
    if (m_status == MeetingStatus::live)
        edge = t.positive;
    else
        edge.setAlphaF(0.28);
    paintOutlinedBox(p, QRectF(rect()), edge, t.fillStrong, 4);
    // Keeps text off the 1 px outline, as a line of text can be taller than a very short block.
    p.setClipRect(rect().adjusted(1, 1, -1, -1));
    const QRect box = rect().adjusted(6, 2, -4, -2);
    const QFont title = roleFont(this, TextRole::meta, 600);
    const QFont meta = roleFont(this, TextRole::meta);
    const QFontMetricsF ft(title), fm(meta);
    const int h = height();
    if (h < 40) {
        const QString head = m_meeting->title();
        const QString tail = QStringLiteral(" · ") + meetingTimeRange(*m_meeting);
        // The time range is measured first and the title gets what remains, so it is the title
        // that is shortened. The muted range then follows directly after the part of the title
        // that is shown.
        QString shownHead =
            ft.elidedText(head, Qt::ElideRight, std::max(0.0, box.width() - fm.horizontalAdvance(tail)));
        if (shownHead.size() <= 1 && !head.isEmpty()) {
            // Too narrow for both: the title goes first.
            p.setFont(title);
            p.setPen(t.ink);
            p.drawText(QPointF(box.left(), box.top() + ft.ascent()), ft.elidedText(head, Qt::ElideRight, box.width()));
            return;
        }
        p.setFont(title);
        p.setPen(t.ink);
        p.drawText(QPointF(box.left(), box.top() + ft.ascent()), shownHead);
        p.setFont(meta);
        p.setPen(t.inkMuted);
        const QString rest =
            fm.elidedText(tail, Qt::ElideRight, std::max(0.0, box.width() - ft.horizontalAdvance(shownHead)));
        p.drawText(QPointF(box.left() + ft.horizontalAdvance(shownHead), box.top() + ft.ascent()), rest);
        return;
    }
    qreal y = box.top();
    p.setFont(title);
    p.setPen(t.ink);
    const int lines = h >= 72 ? 2 : 1;
    QString rest = m_meeting->title();
    // Wraps the title by hand: a line before the last is cut where the width ends, and the last
    // one takes all that remains, with an ellipsis if need be.
    for (int i = 0; i < lines && !rest.isEmpty(); ++i) {
        QString line = rest;
        // Either the rest fits or no further line is allowed; clearing rest ends the loop, so a
        // short title in a tall block uses one line and the time moves up.
        if (i == lines - 1 || ft.horizontalAdvance(rest) <= box.width()) {
            line = ft.elidedText(rest, Qt::ElideRight, box.width());
            rest.clear();
        } else {
            int cut = int(rest.size());
            // Takes off one character at a time until the line fits, but keeps at least one, so a
            // box narrower than a single character still uses up some of the title.
            while (cut > 1 && ft.horizontalAdvance(rest.left(cut)) > box.width())
                --cut;
            // Goes back to the last space so that words stay whole. With no space, or with one
            // only at position 0, the word itself is split, as cutting at 0 would give an empty
            // line.
            const int space = int(rest.left(cut).lastIndexOf(u' '));
            if (space > 0)
                cut = space;
            line = rest.left(cut);
            rest = rest.mid(cut).trimmed();
        }
        p.drawText(QPointF(box.left(), y + ft.ascent()), line);
        y += ft.height();
    }
    p.setFont(meta);
    p.setPen(t.inkMuted);
    p.drawText(QPointF(box.left(), y + fm.ascent()), meetingTimeRange(*m_meeting));
    y += fm.height();
    if (h >= 56)
        p.drawText(QPointF(box.left(), y + fm.ascent()), fm.elidedText(m_place, Qt::ElideRight, box.width()));
}

// Works from the vertical middle: upper texts have their baseline 2 px above it and lower texts
// hang from it, so the start and end times line up with the title and the place at any row height.
void CalendarEntry::paintRow(QPainter &p)
{
    if (!m_meeting)
        return;
    const RuvoTokens &t = RuvoContext::of(this).ruvo();
    if (underMouse() || isDown())
        p.fillRect(rect(), t.fillSubtle);
    const QFont start = roleFont(this, TextRole::preview, 500);
    const QFont meta = roleFont(this, TextRole::meta);
    const QFont title = roleFont(this, TextRole::rowTitle);
    const QFontMetricsF fs(start), fm(meta), ft(title);
    const qreal mid = height() / 2.0;
    const int left = 16;
    p.setFont(start);
    p.setPen(t.ink);
    p.drawText(QPointF(left, mid - 2), clockTime(m_meeting->start()));
    p.setFont(meta);
    p.setPen(t.inkMuted);
    p.drawText(QPointF(left, mid + fm.ascent()), clockTime(m_meeting->end()));
    p.setPen(Qt::NoPen);
    p.setBrush(m_status == MeetingStatus::live ? t.positive : t.accent);
    p.drawRoundedRect(QRectF(left + 52, mid - 16, 2, 32), 1, 1);
    // The right edge left for title and place. A live or soon starting meeting has a status mark
    // there, and the edge moves left by the mark's width and another 8 px, so the texts are elided
    // before they reach it.
    qreal right = width() - 16;
    if (m_status == MeetingStatus::live || m_status == MeetingStatus::startingSoon) {
        const QFont mark = roleFont(this, TextRole::meta, 500);
        const QString label = meetingStatusLabel(m_status);
        const qreal w = QFontMetricsF(mark).horizontalAdvance(label) + 12;
        right -= w;
        p.setBrush(m_status == MeetingStatus::live ? t.positive : t.accent);
        p.drawEllipse(QRectF(right, mid - 3, 6, 6));
        p.setFont(mark);
        p.setPen(m_status == MeetingStatus::live ? t.ink : t.accent);
        p.drawText(QPointF(right + 12, mid + QFontMetricsF(mark).ascent() / 2 - 1), label);
        right -= 8;
    }
    // The texts start at 82: 16 of margin, 52 for the times, 2 for the coloured bar and a gap of
    // 12.
    const qreal x = left + 52 + 2 + 12;
    const qreal w = std::max(0.0, right - x);
    p.setFont(title);
    p.setPen(t.ink);
    p.drawText(QPointF(x, mid - 2), ft.elidedText(m_meeting->title(), Qt::ElideRight, w));
    p.setFont(meta);
    p.setPen(t.inkMuted);
    p.drawText(QPointF(x, mid + fm.ascent()), fm.elidedText(m_place, Qt::ElideRight, w));
}

// ---- The week grid ----

class CalendarDayHeader : public QWidget {
public:
    explicit CalendarDayHeader(QWidget *parent) : QWidget(parent) { setFixedHeight(int(kCalendarHeaderHeight)); }
    void setDays(const QDate &monday, int today)
    {
        if (monday == m_monday && today == m_today && !m_cells.isEmpty())
            return;
        m_monday = monday;
        m_today = today;
        for (int i = 0; i < 7; ++i) {
            if (m_cells.size() <= i) {
                // A cell draws nothing. It carries the day's object name and accessible name at
                // the spot where the header paints that day, and it is reused when the week
                // changes.
                auto *cell = new QWidget(this);
                cell->setAttribute(Qt::WA_TransparentForMouseEvents);
                m_cells << cell;
            }
            const QDate d = monday.addDays(i);
            m_cells[i]->setObjectName(QStringLiteral("calendar-day-") + dayKey(d));
            m_cells[i]->setAccessibleName(weekdayName(d) + u' ' + QString::number(d.day()));
        }
        placeCells();
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override { placeCells(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        // Must match CalendarWeekGrid::dayWidth. The header also spans the scroll bar, so that
        // width comes off here: a header of 770 with a bar of 14 gives (770 - 56 - 14) / 7 = 100,
        // as does the grid of 756 below it.
        const double d = (width() - kCalendarGutter - trailing) / 7.0;
        const QFont day = roleFont(this, TextRole::meta);
        const QFont num = roleFont(this, TextRole::label, 600);
        for (int i = 0; i < 7; ++i) {
            const QRectF cell(kCalendarGutter + i * d, 0, d, height() - 1);
            if (i == m_today)
                p.fillRect(cell, todayTint(t));
            p.fillRect(QRectF(cell.left(), 0, 1, height()), t.line);
            const QDate date = m_monday.addDays(i);
            p.setFont(day);
            p.setPen(t.inkMuted);
            const QString name = weekdayName(date, true);
            const QFontMetricsF fm(day);
            const QFontMetricsF fn(num);
            const QString n = QString::number(date.day());
            const qreal pill = std::max(24.0, fn.horizontalAdvance(n) + 10);
            // Name, gap and number pill are centred as one group. The pill's room is kept on the
            // other days too, so the text does not shift when today moves to another column.
            const qreal total = fm.horizontalAdvance(name) + 6 + pill;
            qreal x = cell.center().x() - total / 2;
            p.drawText(QPointF(x, cell.center().y() + fm.ascent() / 2 - 1), name);
            x += fm.horizontalAdvance(name) + 6;
            const QRectF pillBox(x, cell.center().y() - 12, pill, 24);
            if (i == m_today) {
                p.setPen(Qt::NoPen);
                p.setBrush(t.accent);
                p.drawRoundedRect(pillBox, 6, 6);
                p.setPen(t.onAccent);
            } else {
                p.setPen(t.ink);
            }
            p.setFont(num);
            p.drawText(pillBox, Qt::AlignCenter, n);
        }
        p.fillRect(QRectF(0, height() - 1, width(), 1), t.line);
    }

private:
    void placeCells()
    {
        const double d = (width() - kCalendarGutter - trailing) / 7.0;
        for (int i = 0; i < m_cells.size(); ++i)
            m_cells[i]->setGeometry(QRectF(kCalendarGutter + i * d, 0, d, height()).toRect());
    }

public:
    // The grid's scroll bar beside the columns below: the cells keep to the same columns.
    void setTrailing(int width)
    {
        if (width == trailing)
            return;
        trailing = width;
        placeCells();
        update();
    }

private:
    int trailing = 0;
    QDate m_monday;
    int m_today = -1;
    QList<QWidget *> m_cells;
};

// One painter for the hour labels, the today tint and the hairlines; the blocks and the now line
// are children above it.
class CalendarWeekGrid : public QWidget {
public:
    explicit CalendarWeekGrid(QWidget *parent) : QWidget(parent), m_now(new QWidget(this))
    {
        setFixedHeight(int(kCalendarDayHeight));
        m_now->setObjectName(QStringLiteral("calendar-now-line"));
        // Clicks on the line go through to the block beneath it.
        m_now->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Lets eventFilter paint the line as a widget of its own, because whatever the grid paints
        // itself lies underneath its child blocks.
        m_now->installEventFilter(this);
        m_now->hide();
    }

    double dayWidth() const { return (width() - kCalendarGutter) / 7.0; }

    // Matches the new week against the blocks at hand by meeting and day, so a meeting that stays
    // keeps its widget and its focus. take removes each match from m_blocks, and whatever is left
    // there afterwards is no longer wanted.
    void setWeek(const QList<QList<PlacedMeeting>> &days, int today, const Timestamp &now,
                 const QList<Channel> &channels, const std::function<void(const MeetingPtr &)> &open)
    {
        m_days = days;
        m_channels = channels;
        if (today != m_today) {
            m_today = today;
            update(); // the painter's today column changed
        }
        m_nowAt = now;
        QHash<QString, CalendarEntry *> kept;
        QWidget *focused = nullptr;
        for (int i = 0; i < days.size(); ++i) {
            for (const PlacedMeeting &p : days[i]) {
                // The column is part of the key because a meeting that runs past midnight has a
                // block in each day it touches, for example one under id@0 and one under id@1.
                const QString key = p.meeting->id() + u'@' + QString::number(i);
                CalendarEntry *block = m_blocks.take(key);
                if (!block) {
                    block = new CalendarEntry(CalendarEntry::Form::block, this);
                    // The meeting is read at the time of the click, since a later setWeek may have
                    // put a newer copy into the same widget. open stays the one from the call that
                    // made the block.
                    connect(block, &QAbstractButton::clicked, this, [block, open] {
                        if (block->meeting())
                            open(block->meeting());
                    });
                }
                block->setMeeting(p.meeting, p.meeting->statusAt(now), meetingPlaceFor(*p.meeting, channels),
                                  calendarEntryLabel(*p.meeting, channels));
                block->setProperty("calendarDay", i);
                kept.insert(key, block);
            }
        }
        for (CalendarEntry *gone : std::as_const(m_blocks)) {
            // Noted before hide, because hiding a focused widget takes the focus from it. The grid
            // then takes the focus itself, so the keyboard stays within the calendar.
            if (gone->hasFocus())
                focused = gone;
            gone->deleteLater();
            // Deletion waits for the event loop, so the block has to leave the screen now.
            gone->hide();
        }
        m_blocks = kept;
        if (focused)
            setFocus();
        placeChildren();
    }

    QList<CalendarEntry *> blocks() const { return m_blocks.values(); }

    // The time moved within the same day: the statuses and the now line follow it.
    void setNow(const Timestamp &now)
    {
        m_nowAt = now;
        // Each block in the table got its meeting from setWeek, and layoutDay leaves out null
        // ones, so meeting() is set here.
        for (CalendarEntry *b : std::as_const(m_blocks))
            b->setStatus(b->meeting()->statusAt(now));
        placeNowLine();
    }

protected:
    void resizeEvent(QResizeEvent *) override { placeChildren(); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_now && event->type() == QEvent::Paint) {
            QPainter p(m_now);
            p.setRenderHint(QPainter::Antialiasing);
            const QColor accent = RuvoContext::of(this).ruvo().accent;
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            // The dot's centre at (3, 3) falls on the column's left edge, because placeNowLine
            // puts the widget 3 px further left and 3 px higher than the point it marks.
            p.drawEllipse(QRectF(0, 0, 6, 6));
            p.fillRect(QRectF(3, 2.5, m_now->width() - 3, 1), accent);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        const double d = dayWidth();
        const double x0 = kCalendarGutter;
        if (m_today >= 0)
            p.fillRect(QRectF(x0 + m_today * d, 0, d, height()), todayTint(t));
        // Hours 1 to 23 only: the top and bottom edge of the day get neither a line nor a label.
        for (int h = 1; h < 24; ++h)
            p.fillRect(QRectF(x0, h * kCalendarHourHeight, width() - x0, 1), t.line);
        for (int i = 0; i < 7; ++i)
            p.fillRect(QRectF(x0 + i * d, 0, 1, height()), t.line);
        const QFont f = roleFont(this, TextRole::meta);
        const QFontMetricsF fm(f);
        p.setFont(f);
        p.setPen(t.inkMuted);
        for (int h = 1; h < 24; ++h) {
            const QString label = QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0'));
            const qreal top = h * kCalendarHourHeight - 8;
            p.drawText(QPointF(x0 - 8 - fm.horizontalAdvance(label), top + fm.ascent()), label);
        }
    }

private:
    // Finds each block's placement again through its day property and its meeting pointer, both of
    // which setWeek took from the same lists as m_days. It also runs on every resize, since the
    // column width follows the width of the grid.
    void placeChildren()
    {
        const double d = dayWidth();
        for (CalendarEntry *b : std::as_const(m_blocks)) {
            const int day = b->property("calendarDay").toInt();
            for (const PlacedMeeting &p : m_days.value(day)) {
                if (p.meeting == b->meeting()) {
                    // calendarBlockRect counts from the first day column, so the gutter with the
                    // hour labels is added here.
                    b->setGeometry(calendarBlockRect(p, day, d).translated(kCalendarGutter, 0).toRect());
                    break;
                }
            }
            b->show();
        }
        placeNowLine();
    }

    void placeNowLine()
    {
        const double d = dayWidth();
        if (m_today >= 0) {
            // Read from the local wall clock, so the line agrees with the hour labels: 10:30 gives
            // 10.5 * 48 - 3 = 501.
            const QDateTime local = m_nowAt.toLocal();
            // Around midnight the line keeps inside the day instead of standing out of it.
            const double top =
                std::clamp((local.time().hour() * 60 + local.time().minute()) / 60.0 * kCalendarHourHeight - 3, 0.0,
                           std::max(0.0, 24.0 * kCalendarHourHeight - 6));
            m_now->setGeometry(QRectF(kCalendarGutter + m_today * d - 3, top, d + 3, 6).toRect());
            m_now->show();
            // A block made later is stacked above older children, so the line is brought to the
            // front at each placement.
            m_now->raise();
        } else {
            m_now->hide();
        }
    }

    QList<QList<PlacedMeeting>> m_days;
    QList<Channel> m_channels;
    QHash<QString, CalendarEntry *> m_blocks;
    QWidget *m_now;
    Timestamp m_nowAt;
    int m_today = -1;
};

// ---- Page ----

CalendarPage::CalendarPage(CalendarPageArgs args, QWidget *parent) : QWidget(parent), m_args(std::move(args))
{
    // Made in the body: adding a child sends the page an event, whose handler reads members that
    // are set only once the initialisers have run.
    m_clock = new MeetingClock(*m_args.services.clock, *m_args.services.timers, this);
    setObjectName(QStringLiteral("calendar-page"));
    // Taken by a click, so F5 reaches the page with nothing inside focused; no Tab stop of its own,
    // as it draws no ring.
    setFocusPolicy(Qt::ClickFocus);
    // Has to be set before setStore below, whose refresh builds the week from it.
    m_week = weekStart(m_args.services.clock->now());
    m_stack = new QStackedLayout(this);
    m_weekView = buildWeek();
    m_agendaView = buildAgenda();
    m_stack->addWidget(m_weekView);
    m_stack->addWidget(m_agendaView);
    connect(m_clock, &MeetingClock::beat, this, [this] { beat(); });
    // Comes last, because it ends in a refresh that writes into the widgets of the views built
    // above.
    setStore(m_args.store);
}

QWidget *CalendarPage::buildWeek()
{
    auto *view = new QWidget(this);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(view);
    header->setMinimumHeight(48);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(24, 6, 16, 6);
    row->setSpacing(8);
    row->addWidget(textLabel(QStringLiteral("Calendar"), TextRole::paneTitle, Token::ink, header,
                             QStringLiteral("calendar-title"), LabelKind::heading));
    row->addSpacing(8);
    auto *today = new QPushButton(QStringLiteral("Today"), header);
    today->setObjectName(QStringLiteral("calendar-today"));
    setButtonKind(today, ButtonKind::outlined);
    auto *previous =
        iconButton(RuvoGlyph::back, QStringLiteral("Previous week"), QStringLiteral("calendar-previous"), header);
    auto *next = iconButton(RuvoGlyph::forward, QStringLiteral("Next week"), QStringLiteral("calendar-next"), header);
    m_range = textLabel(QString(), TextRole::body, Token::ink, header, QStringLiteral("calendar-range"));
    m_range->setWordWrap(false);
    m_weekRing = new RuvoBusyRing(12, header);
    m_weekError = textLabel(QStringLiteral("Couldn’t load meetings."), TextRole::meta, Token::danger, header,
                            QStringLiteral("calendar-error"));
    m_weekError->setWordWrap(false);
    m_weekRetry = new QPushButton(QStringLiteral("Retry"), header);
    m_weekRetry->setObjectName(QStringLiteral("calendar-retry"));
    setButtonKind(m_weekRetry, ButtonKind::text);
    auto *add = new QPushButton(QStringLiteral("New meeting"), header);
    add->setObjectName(QStringLiteral("calendar-new"));
    setButtonKind(add, ButtonKind::filled);
    add->setProperty("calendarGlyph", int(RuvoGlyph::plus));
    // Makes event draw the plus in the colour meant for a filled button instead of the muted ink
    // of the other glyphs.
    add->setProperty("calendarGlyphOnAccent", true);
    add->setIconSize(QSize(16, 16));
    for (QWidget *w :
         std::initializer_list<QWidget *>{today, previous, next, m_range, m_weekRing, m_weekError, m_weekRetry})
        row->addWidget(w);
    row->addStretch(1);
    row->addWidget(add);
    column->addWidget(header);
    auto *rule = new QWidget(view);
    rule->setFixedHeight(1);
    rule->setObjectName(QStringLiteral("calendar-rule"));
    // The page's eventFilter paints the rule, so it takes the theme's line colour at each paint.
    rule->installEventFilter(this);
    column->addWidget(rule);

    auto *days = new CalendarDayHeader(view);
    m_dayHeader = days;
    column->addWidget(days);
    m_gridScroll = new QScrollArea(view);
    m_gridScroll->setFrameShape(QFrame::NoFrame);
    // Its meetings take Tab; the pane draws no ring, so it is no stop of its own.
    m_gridScroll->setFocusPolicy(Qt::NoFocus);
    m_gridScroll->setWidgetResizable(true);
    m_gridScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Always there, so the day header can keep to the columns below it.
    m_gridScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_grid = new CalendarWeekGrid(m_gridScroll);
    m_gridScroll->setWidget(m_grid);
    m_gridScroll->verticalScrollBar()->setValue(kInitialScroll);
    column->addWidget(m_gridScroll, 1);

    connect(today, &QPushButton::clicked, this, [this] { showWeek(0); });
    connect(previous, &QPushButton::clicked, this, [this] { showWeek(-1); });
    connect(next, &QPushButton::clicked, this, [this] { showWeek(1); });
    connect(m_weekRetry, &QPushButton::clicked, this, [this, today] { retry(m_weekRetry, today); });
    connect(add, &QPushButton::clicked, this, [this] { newMeeting(); });
    return view;
}

QWidget *CalendarPage::buildAgenda()
{
    auto *view = new QWidget(this);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(view);
    header->setFixedHeight(56);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 8, 0);
    row->addWidget(textLabel(QStringLiteral("Calendar"), TextRole::screenTitle, Token::ink, header,
                             QStringLiteral("calendar-agenda-title"), LabelKind::heading));
    row->addStretch(1);
    auto *add = iconButton(RuvoGlyph::plus, QStringLiteral("New meeting"), QStringLiteral("calendar-new"), header);
    add->setIconSize(QSize(22, 22));
    add->setFixedSize(44, 44);
    row->addWidget(add);
    column->addWidget(header);
    auto *rule = new QWidget(view);
    rule->setFixedHeight(1);
    rule->installEventFilter(this);
    column->addWidget(rule);
    connect(add, &QPushButton::clicked, this, [this] { newMeeting(); });

    // Takes the place of the list while there is nothing to list: refreshAgenda shows either this
    // or m_agenda, with the ring, the text or the text and Retry inside.
    m_agendaState = new QWidget(view);
    auto *state = new QVBoxLayout(m_agendaState);
    state->addStretch(1);
    m_agendaRing = new RuvoBusyRing(16, m_agendaState);
    state->addWidget(m_agendaRing, 0, Qt::AlignCenter);
    m_agendaEmpty =
        textLabel(QString(), TextRole::preview, Token::inkMuted, m_agendaState, QStringLiteral("calendar-empty"));
    m_agendaEmpty->setAlignment(Qt::AlignCenter);
    state->addWidget(m_agendaEmpty, 0, Qt::AlignCenter);
    m_agendaRetry = new QPushButton(QStringLiteral("Retry"), m_agendaState);
    m_agendaRetry->setObjectName(QStringLiteral("calendar-retry"));
    setButtonKind(m_agendaRetry, ButtonKind::text);
    state->addWidget(m_agendaRetry, 0, Qt::AlignCenter);
    state->addStretch(1);
    connect(m_agendaRetry, &QPushButton::clicked, this, [this, add] { retry(m_agendaRetry, add); });
    column->addWidget(m_agendaState, 1);

    m_agenda = new QScrollArea(view);
    m_agenda->setObjectName(QStringLiteral("calendar-agenda"));
    m_agenda->setFocusPolicy(Qt::NoFocus); // as the grid's: its rows take Tab
    m_agenda->setFrameShape(QFrame::NoFrame);
    m_agenda->setWidgetResizable(true);
    m_agenda->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_agendaList = new QWidget(m_agenda);
    auto *list = new QVBoxLayout(m_agendaList);
    list->setContentsMargins(0, 0, 0, 16);
    list->setSpacing(0);
    m_agenda->setWidget(m_agendaList);
    // The mouse events of a scroll area arrive at its viewport, so the pull gesture is watched
    // there.
    m_agenda->viewport()->installEventFilter(this);
    // A child of the scroll area and not of the list, so it stays in place while the rows scroll
    // and is not removed when they are rebuilt.
    m_pullRing = new RuvoBusyRing(20, m_agenda);
    m_pullRing->hide();
    column->addWidget(m_agenda, 1);
    return view;
}

void CalendarPage::setStore(MeetingStorePtr store)
{
    m_args.store = std::move(store);
    // The old listener goes before a new one is made, so changes in the replaced store no longer
    // refresh the page; with a null store there is no listener at all.
    m_listener.reset();
    if (m_args.store)
        m_listener = m_args.store->listen(this, [this] { refresh(); });
    if (m_phone)
        reload();
    refresh();
}

void CalendarPage::setChannels(QList<Channel> channels)
{
    m_args.channels = std::move(channels);
    // Channels affect only the places and labels shown, so the view is built again from the store
    // without a load.
    refresh();
}

// The half-open range that load requests: 14 days from today for the agenda, the shown week for
// the grid. addLocalDays counts calendar days, so the end stays a local midnight even when the
// clocks change in between.
std::pair<Timestamp, Timestamp> CalendarPage::window() const
{
    if (phone()) {
        const Timestamp today = localDay(m_args.services.clock->now());
        return {today, addLocalDays(today, 14)};
    }
    return {m_week, addLocalDays(m_week, 7)};
}

void CalendarPage::showWeek(int delta)
{
    // A delta of 0 goes to the week of now. Other values step from the week on show in whole weeks
    // of calendar days, so m_week stays the start of a Monday.
    m_week = delta == 0 ? weekStart(m_args.services.clock->now()) : addLocalDays(m_week, 7LL * delta);
    refresh();
    reload();
}

// Nobody waits for the load; its outcome reaches the user through m_loading, m_failed and the
// refresh that load runs itself.
void CalendarPage::reload() { detach(load()); }

void CalendarPage::retry(QPushButton *button, QWidget *park)
{
    // Retry hides while the load runs: a focus on it waits on the header's first control.
    m_retryParked = nullptr;
    if (button->hasFocus()) {
        // Moved before the reload, whose refresh hides the button and would take the focus away
        // with it.
        park->setFocus(Qt::OtherFocusReason);
        m_retryParked = park;
    }
    reload();
}

QCoro::Task<> CalendarPage::load()
{
    // Each load takes a new number, and its outcome counts only while that number is current. When
    // the answer for one week arrives after another week was asked for, its meetings still go into
    // the store, but the page goes on showing the newer load as running.
    const qint64 generation = ++m_generation;
    const std::pair<Timestamp, Timestamp> range = window();
    m_loading = true;
    m_failed = false;
    refresh();
    emit loadStarted(range.first, range.second);
    // The local shared pointer keeps this store alive until its request ends, even if setStore
    // replaces it in the meantime.
    const MeetingStorePtr store = m_args.store;
    if (!store)
        co_return;
    const Guard alive(this);
    bool failed = false;
    // A failure of any kind only sets the flag; the refresh further down turns it into the error
    // text and the Retry button.
    try {
        QCoro::Task<> loading = store->loadRange(range.first, range.second);
        co_await std::move(loading);
    } catch (...) {
        failed = true;
    }
    // A load that is not the newest changes nothing here.
    if (!alive || generation != m_generation)
        co_return;
    m_loading = false;
    m_failed = failed;
    refresh();
    // Focus returns to Retry only when the load failed again and the user has left it where retry
    // parked it. This follows the refresh, which makes the button visible, and exchange forgets
    // the parked widget whatever the outcome.
    if (QWidget *parked = std::exchange(m_retryParked, nullptr); parked && parked->hasFocus() && failed) {
        QPushButton *again = phone() ? m_agendaRetry : m_weekRetry;
        if (again && again->isVisible())
            again->setFocus(Qt::OtherFocusReason);
    }
}

void CalendarPage::newMeeting()
{
    MeetingEditorArgs args;
    args.store = m_args.store;
    args.channels = m_args.channels;
    args.services = m_args.services;
    const Timestamp today = localDay(m_args.services.clock->now());
    // A week that lies ahead suggests its Monday for the new meeting. For the current week, a past
    // week or the phone agenda no day is passed on.
    if (!phone() && today < m_week)
        args.day = m_week;
    detach(showMeetingEditor(this, std::move(args)));
}

void CalendarPage::open(const MeetingPtr &meeting)
{
    MeetingDetailsArgs args;
    args.store = m_args.store;
    args.meeting = meeting;
    args.channels = m_args.channels;
    args.services = m_args.services;
    args.onJoin = m_args.onJoin;
    args.onOpenChannel = m_args.onOpenChannel;
    detach(showMeetingDetails(this, std::move(args)));
}

void CalendarPage::noticeLayout()
{
    const bool phoneNow = RuvoContext::of(this).type().phone;
    // Acts only when the layout really changes. The switch needs a load of its own, as the
    // agenda's 14 days and the grid's week are different windows.
    if (m_phone == phoneNow)
        return;
    m_phone = phoneNow;
    m_stack->setCurrentWidget(phoneNow ? m_agendaView : m_weekView);
    reload();
}

bool CalendarPage::event(QEvent *event)
{
    // A theme reaches the page while its constructor still builds the views (the first label
    // asks its route for the theme): only a built page follows it.
    const bool built = m_weekView && m_agendaView;
    if (built && (event->type() == RuvoThemeChangeEvent::eventType() || event->type() == QEvent::Polish)) {
        // Glyphs are drawn in the theme's colours: again whenever the theme changes.
        const RuvoTokens &t = RuvoContext::of(this).ruvo();
        // Reaches the buttons of both views, so the hidden one already has the right colours when
        // the layout switches to it.
        for (QPushButton *b : findChildren<QPushButton *>()) {
            const QVariant glyph = b->property("calendarGlyph");
            if (glyph.isValid())
                b->setIcon(ruvoGlyphIcon(RuvoGlyph(glyph.toInt()),
                                         b->property("calendarGlyphOnAccent").toBool() ? t.onAccent : t.inkMuted));
        }
        // The theme's type settings also carry the phone flag, so a theme change may call for the
        // other view.
        noticeLayout();
    }
    return QWidget::event(event);
}

void CalendarPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F5) {
        reload();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CalendarPage::eventFilter(QObject *watched, QEvent *event)
{
    // The agenda's viewport is watched by this filter as well; the rules are told apart from it by
    // their fixed height of 1.
    if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget *>(watched)->height() == 1) {
        auto *w = static_cast<QWidget *>(watched);
        QPainter p(w);
        p.fillRect(w->rect(), RuvoContext::of(w).ruvo().line);
        return true;
    }
    // Pull to refresh: a drag down from the agenda's top.
    if (m_agenda && watched == m_agenda->viewport()) {
        if (event->type() == QEvent::MouseButtonPress && m_agenda->verticalScrollBar()->value() == 0) {
            // Only a press while the list stands at its top starts a pull; further down, the same
            // drag leaves m_pullFrom unset. A press at y = 40 reloads once the pointer reaches
            // 104.
            m_pullFrom = int(static_cast<QMouseEvent *>(event)->position().y());
        } else if (event->type() == QEvent::MouseMove && m_pullFrom) {
            const int pulled = int(static_cast<QMouseEvent *>(event)->position().y()) - *m_pullFrom;
            if (pulled >= kPullDistance) {
                // Cleared at once, so one drag reloads a single time however far it goes on.
                m_pullFrom.reset();
                reload();
            }
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pullFrom.reset();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CalendarPage::beat()
{
    const Timestamp now = m_clock->now();
    // Within a day a beat changes only what the time shows: statuses and the now line. A new day
    // moves today and the agenda's days, so the view is built again.
    if (localDate(now) != m_builtOn) {
        refresh();
        return;
    }
    if (!phone()) {
        m_grid->setNow(now);
        return;
    }
    for (CalendarEntry *row : m_agendaList->findChildren<CalendarEntry *>())
        if (row->meeting())
            row->setStatus(row->meeting()->statusAt(now));
}

void CalendarPage::refresh()
{
    const Timestamp now = m_clock->now();
    // Kept for beat, which compares it with the current date to notice that a new day has begun.
    m_builtOn = localDate(now);
    if (phone())
        refreshAgenda(now);
    else
        refreshWeek(now);
}

void CalendarPage::refreshWeek(const Timestamp &now)
{
    const QDate monday = localDate(m_week);
    m_range->setText(weekRangeLabel(monday));
    m_weekRing->setVisible(m_loading);
    // While a load runs the ring stands alone; the error and Retry appear only once it has ended
    // in failure.
    m_weekError->setVisible(!m_loading && m_failed);
    m_weekRetry->setVisible(!m_loading && m_failed);
    const QDate today = localDate(now);
    const qint64 todayIndex = monday.daysTo(today);
    // -1 stands for a week without today: header and grid then draw no tint, and the grid hides
    // its now line.
    const int todayColumn = todayIndex >= 0 && todayIndex < 7 ? int(todayIndex) : -1;
    auto *header = static_cast<CalendarDayHeader *>(m_dayHeader);
    // The grid's scroll bar is always on, so its preferred width is the room the header has to
    // leave free.
    header->setTrailing(m_gridScroll->verticalScrollBar()->sizeHint().width());
    header->setDays(monday, todayColumn);
    const MeetingList meetings =
        m_args.store
            ? m_args.store->inRange(m_week, Timestamp::fromUs(localMidnight(monday.addDays(6)).us + 86'400'000'000LL))
            : MeetingList{};
    QList<QList<PlacedMeeting>> days;
    // layoutDay gets the whole list for each day and picks out that day's part, so a meeting from
    // 23:00 to 01:00 gives a block at minutes 1380 to 1440 and another at 0 to 60. The next day's
    // midnight as the end gives a 23- or 25-hour day its real length.
    for (int i = 0; i < 7; ++i)
        days << layoutDay(meetings, localMidnight(monday.addDays(i)), localMidnight(monday.addDays(i + 1)));
    m_grid->setWeek(days, todayColumn, now, m_args.channels, [this](const MeetingPtr &m) { open(m); });
}

void CalendarPage::refreshAgenda(const Timestamp &now)
{
    const auto [from, to] = window();
    const MeetingList meetings = m_args.store ? m_args.store->inRange(from, to) : MeetingList{};
    // This ring marks a load running over a filled list; an empty agenda uses the ring inside
    // m_agendaState.
    m_pullRing->setVisible(m_loading && !meetings.isEmpty());
    if (m_pullRing->isVisible()) {
        // Centred by hand, as no layout holds the ring; it is raised so that the rows do not cover
        // it.
        m_pullRing->move((m_agenda->width() - m_pullRing->width()) / 2, 8);
        m_pullRing->raise();
    }
    if (meetings.isEmpty()) {
        m_agenda->hide();
        m_agendaState->show();
        m_agendaRing->setVisible(m_loading);
        m_agendaEmpty->setVisible(!m_loading);
        m_agendaEmpty->setText(m_failed ? QStringLiteral("Couldn’t load meetings.")
                                        : QStringLiteral("Nothing scheduled"));
        m_agendaRetry->setVisible(!m_loading && m_failed);
        return;
    }
    m_agendaState->hide();
    m_agenda->show();
    const QDate today = localDate(now);
    // QMap walks its keys in ascending order, so the days come out by date, and each day's list
    // keeps the order by start that inRange gave it.
    QMap<QDate, MeetingList> byDay;
    for (const MeetingPtr &m : meetings) {
        // A meeting that began before today and is still in the window goes under today, as the
        // agenda has no earlier heading.
        const QDate day = std::max(localDate(m->start()), today);
        byDay[day] << m;
    }
    // Rebuilt whole: the agenda holds at most two weeks. Focus stays on the same meeting.
    QString focusedName;
    // Read before the old rows are hidden, since hiding a focused row takes the focus from it.
    if (QWidget *f = m_agendaList->focusWidget(); f && m_agendaList->isAncestorOf(f))
        focusedName = f->objectName();
    auto *list = static_cast<QVBoxLayout *>(m_agendaList->layout());
    // takeAt hands over the layout item, which is deleted here. Its widget still belongs to
    // m_agendaList, so it is hidden now and deleted on a later turn; the closing stretch has no
    // widget.
    while (QLayoutItem *item = list->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QWidget *refocus = nullptr;
    for (auto it = byDay.cbegin(); it != byDay.cend(); ++it) {
        const QDate day = it.key();
        const QString text = day == today              ? QStringLiteral("Today")
                             : day == today.addDays(1) ? QStringLiteral("Tomorrow")
                                                       : meetingDayLabel(localMidnight(day));
        QLabel *heading = textLabel(text, TextRole::label, day == today ? Token::accent : Token::inkMuted, m_agendaList,
                                    QStringLiteral("agenda-day-") + dayKey(day), LabelKind::heading);
        heading->setContentsMargins(16, 16, 16, 6);
        list->addWidget(heading);
        heading->show();
        for (const MeetingPtr &m : it.value()) {
            auto *row = new CalendarEntry(CalendarEntry::Form::row, m_agendaList);
            row->setMeeting(m, m->statusAt(now), meetingPlaceFor(*m, m_args.channels),
                            calendarEntryLabel(*m, m_args.channels));
            row->setMinimumHeight(56);
            // The row can hold on to this copy, because it is given no other meeting: the next
            // refresh replaces it, whereas the grid's blocks are reused.
            connect(row, &QAbstractButton::clicked, this, [this, m] { open(m); });
            list->addWidget(row);
            row->show();
            if (row->objectName() == focusedName)
                refocus = row;
        }
    }
    // Pushes a short agenda to the top; the next rebuild takes this stretch out along with the
    // rows.
    list->addStretch(1);
    if (refocus)
        refocus->setFocus();
}

} // namespace ruvo
