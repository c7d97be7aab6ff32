#pragma once
// Picking a date in a range and a time of day on the 24-hour clock. The widgets stand on their own
// (a page may hold them); pickDate and pickTime show one in a dialog over the window of context
// and answer when it closes, none when it is dismissed; they never run a nested loop.

#include <QCoro/QCoroTask>
#include <QDate>
#include <QTime>
#include <QWidget>
#include <optional>

class QCalendarWidget;
class QTimeEdit;

namespace ruvo {

// A month grid, weeks starting on Monday; dates outside the range cannot be chosen.
class DatePicker : public QWidget {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);

    QSize sizeHint() const override;

    void setRange(const QDate &first, const QDate &last);
    QDate first() const;
    QDate last() const;
    // Kept inside the range.
    void setDate(const QDate &date);
    QDate date() const;
    QCalendarWidget *calendar() const { return m_calendar; }

signals:
    void dateChanged(const QDate &date);
    // Enter or a double click on a date: take it.
    void activated(const QDate &date);

protected:
    bool event(QEvent *event) override;

private:
    // Days of the shown page outside the range are drawn faint: the grid alone draws them as
    // every other day of the month.
    void markUnavailable();

    QCalendarWidget *m_calendar;
};

// Hours 00 to 23 and minutes, whatever the system's clock format.
class TimePicker : public QWidget {
    Q_OBJECT
public:
    explicit TimePicker(QWidget *parent = nullptr);

    void setTime(const QTime &time);
    // Hour and minute (seconds are never shown nor kept).
    QTime time() const;
    QTimeEdit *field() const { return m_edit; }

signals:
    void timeChanged(const QTime &time);
    // Enter in the field: take it.
    void activated(const QTime &time);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTimeEdit *m_edit;
};

QCoro::Task<std::optional<QDate>> pickDate(QWidget *context, QDate initial, QDate first, QDate last);
QCoro::Task<std::optional<QTime>> pickTime(QWidget *context, QTime initial);
// The same under a title of the caller's ("Select time" above).
QCoro::Task<std::optional<QTime>> pickTimeTitled(QWidget *context, QTime initial, QString title);

} // namespace ruvo
