/*
 * Wraps Qt's calendar and time field as pickers and offers each in a dialog as an awaitable
 * question. The calendar itself holds the date and range, and the time field the time, so the
 * pickers keep no copies that could drift. Each dialog function builds a picker, mirrors its
 * changes into a shared value, opens the route and suspends until the route answers. Accepting in
 * the picker itself closes the route with true, and the shared value is then returned.
 */
#include "kit/ui/date_time_pickers.h"

#include "kit/theme/ui/ruvo_theme.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/modal.h"

#include <QCalendarWidget>
#include <QFontMetrics>
#include <algorithm>
#include <QKeyEvent>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <memory>

namespace ruvo {

DatePicker::DatePicker(QWidget *parent) : QWidget(parent), m_calendar(new QCalendarWidget(this))
{
    setObjectName(QStringLiteral("date-picker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_calendar);
    // A locale of its own: one inherited (the window's is US English) would turn the first day
    // back to Sunday whenever the picker is placed, leaving the marked day on another date.
    m_calendar->setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(false);
    m_calendar->setFocusPolicy(Qt::StrongFocus);
    setFocusProxy(m_calendar);
    connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] { emit dateChanged(date()); });
    connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate d) { emit activated(d); });
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this] { markUnavailable(); });
}

bool DatePicker::event(QEvent *event)
{
    // The faint colour is stored in the calendar's formats rather than looked up while painting,
    // so the days are marked again whenever the theme, or the parent it may come from, changes.
    if (event->type() == RuvoThemeChangeEvent::eventType() || event->type() == QEvent::ParentChange
        || event->type() == QEvent::Show)
        markUnavailable();
    return QWidget::event(event);
}

void DatePicker::markUnavailable()
{
    // A null date clears every format set before, so days from an earlier page or range do not
    // stay faint.
    m_calendar->setDateTextFormat(QDate(), QTextCharFormat());
    QTextCharFormat faint;
    faint.setForeground(RuvoContext::of(this).ruvo().inkFaint);
    // The grid shows six weeks around the month: up to a week before it and two after.
    const QDate month(m_calendar->yearShown(), m_calendar->monthShown(), 1);
    // For June 2025 this runs from 25 May to 15 July.
    for (QDate d = month.addDays(-7); d <= month.addMonths(1).addDays(14); d = d.addDays(1))
        if (d < first() || d > last())
            m_calendar->setDateTextFormat(d, faint);
}

QSize DatePicker::sizeHint() const
{
    // Wide enough for the short day names over the columns, which are cut to "…" otherwise.
    const QFontMetrics fm(m_calendar->font());
    int name = 0;
    for (int day = Qt::Monday; day <= Qt::Sunday; ++day)
        name = std::max(name, fm.horizontalAdvance(m_calendar->locale().dayName(day, QLocale::ShortFormat)));
    const QSize base = QWidget::sizeHint();
    // Seven equal columns, each with 20 px around the widest day name: a name 28 wide asks for at
    // least 7 * 48 = 336.
    return {std::max(base.width(), 7 * (name + 20)), base.height()};
}

void DatePicker::setRange(const QDate &first, const QDate &last)
{
    m_calendar->setDateRange(first, last);
    markUnavailable();
}
QDate DatePicker::first() const { return m_calendar->minimumDate(); }
QDate DatePicker::last() const { return m_calendar->maximumDate(); }
// The clamp uses the range in force now, so a caller that sets both must call setRange() first. It
// also needs first() to be no later than last().
void DatePicker::setDate(const QDate &date) { m_calendar->setSelectedDate(std::clamp(date, first(), last())); }
QDate DatePicker::date() const { return m_calendar->selectedDate(); }

TimePicker::TimePicker(QWidget *parent) : QWidget(parent), m_edit(new QTimeEdit(this))
{
    setObjectName(QStringLiteral("time-picker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    m_edit->setDisplayFormat(QStringLiteral("HH:mm"));
    // Stepping up from the highest hour or minute goes round to 00 instead of stopping.
    m_edit->setWrapping(true);
    m_edit->setAccessibleName(QStringLiteral("Time"));
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    connect(m_edit, &QTimeEdit::timeChanged, this, [this] { emit timeChanged(time()); });
}

// Seconds are dropped on the way in and again in time(), so 14:05:37 reads back as 14:05.
void TimePicker::setTime(const QTime &time) { m_edit->setTime(QTime(time.hour(), time.minute())); }

QTime TimePicker::time() const
{
    const QTime t = m_edit->time();
    return QTime(t.hour(), t.minute());
}

bool TimePicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            emit activated(time());
            // Enter is consumed here, so it acts once, as acceptance, and the field does not
            // handle it as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

namespace {

DialogPanel *pickerPanel(const QString &title, QWidget *body)
{
    auto *panel = new DialogPanel(title);
    panel->setBody(body);
    panel->addAction(QStringLiteral("Cancel"), false, ActionLook::text, QStringLiteral("picker-cancel"));
    panel->addAction(QStringLiteral("OK"), true, ActionLook::filled, QStringLiteral("picker-ok"));
    return panel;
}

} // namespace

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last)
{
    auto *picker = new DatePicker;
    picker->setRange(first, last);
    picker->setDate(initial);
    // The panel goes with its route; the choice outlives it.
    auto chosen = std::make_shared<QDate>(picker->date());
    // The shared value starts from the picker's date, not from initial: confirming without a
    // change emits no signal, and the date may have been clamped. An initial 1 March with a range
    // of 10 to 20 March answers 10 March.
    QObject::connect(picker, &DatePicker::dateChanged, picker, [chosen](const QDate &d) { *chosen = d; });
    Route *route = openDialog(context, pickerPanel(QStringLiteral("Select date"), picker),
                              {.name = QStringLiteral("date-picker-dialog")});
    route->setInitialFocus(picker->calendar());
    // With route as the context object, the connection ends when the route is destroyed, so the
    // lambda cannot use a dead pointer.
    QObject::connect(picker, &DatePicker::activated, route, [route] { route->close(true); });
    QCoro::Task<std::optional<bool>> answering = routeResult<bool>(route);
    const std::optional<bool> ok = co_await std::move(answering);
    // No answer and an answer of false are treated alike: both give none, whatever day was marked
    // in the meantime.
    if (!ok || !*ok || !chosen->isValid())
        co_return std::nullopt;
    co_return *chosen;
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial)
{
    // Not a coroutine itself: it hands the caller the task of the titled version.
    return pickTimeTitled(context, initial, QStringLiteral("Select time"));
}

QCoro::Task<std::optional<QTime>> pickTimeTitled(QWidget *context, QTime initial, QString title)
{
    auto *picker = new TimePicker;
    picker->setTime(initial);
    // Read back from the picker so the answer has no seconds even if the field is never touched:
    // 09:30:45 becomes 09:30.
    auto chosen = std::make_shared<QTime>(picker->time());
    QObject::connect(picker, &TimePicker::timeChanged, picker, [chosen](const QTime &t) { *chosen = t; });
    Route *route = openDialog(context, pickerPanel(title, picker), {.name = QStringLiteral("time-picker-dialog")});
    route->setInitialFocus(picker->field());
    QObject::connect(picker, &TimePicker::activated, route, [route] { route->close(true); });
    QCoro::Task<std::optional<bool>> answering = routeResult<bool>(route);
    const std::optional<bool> ok = co_await std::move(answering);
    if (!ok || !*ok)
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace ruvo
