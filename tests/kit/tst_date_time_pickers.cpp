// The date and 24-hour time pickers: range bounds, and the dialogs' answers by keyboard and
// buttons, none when dismissed.

#include "kit/ui/date_time_pickers.h"
#include "overlay_window.h"

#include "kit/theme/ui/ruvo_theme.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// What a picker answered. done tells a dismissed dialog, which finishes with an empty value, from
// one that is still open.
template <typename T>
struct Picked {
    bool done = false;
    std::optional<T> value;
};

// Opens the date dialog and stores its answer. A QCoro task starts running when called, so the
// dialog can be looked up as soon as this returns, and callers may drop the task. The coroutine
// holds its own reference to out, which stays valid if a failed check leaves the test early.
QCoro::Task<> collectDate(std::shared_ptr<Picked<QDate>> out, QWidget *context, QDate initial, QDate first, QDate last)
{
    QCoro::Task<std::optional<QDate>> picking = pickDate(context, initial, first, last);
    out->value = co_await std::move(picking);
    // Set last, so whoever sees done also sees the value.
    out->done = true;
}

// The same for the time dialog, which takes no range.
QCoro::Task<> collectTime(std::shared_ptr<Picked<QTime>> out, QWidget *context, QTime initial)
{
    QCoro::Task<std::optional<QTime>> picking = pickTime(context, initial);
    out->value = co_await std::move(picking);
    out->done = true;
}

// The first T inside the topmost route, or null if there is no route or it holds no T. The home
// page has neither a calendar nor a time edit, so a dialog that failed to open gives null.
template <typename T>
T *inTopRoute(OverlayWindow &w)
{
    return w.nav->top() ? w.nav->top()->findChild<T *>() : nullptr;
}

} // namespace

class TestDateTimePickers : public QObject {
    Q_OBJECT
private slots:
    void dateStaysInItsRange()
    {
        DatePicker picker;
        picker.setRange(QDate(2025, 3, 5), QDate(2025, 4, 3));
        // Dates outside the range move to its nearer end: 1 March becomes 5 March, and 1 May
        // becomes 3 April.
        picker.setDate(QDate(2025, 3, 1));
        QCOMPARE(picker.date(), QDate(2025, 3, 5));
        picker.setDate(QDate(2025, 5, 1));
        QCOMPARE(picker.date(), QDate(2025, 4, 3));
        QCOMPARE(picker.calendar()->firstDayOfWeek(), Qt::Monday);
    }

    void dateDialogAnswers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QDate>("expected");
        QTest::newRow("OK after moving a day") << "ok" << QDate(2025, 3, 6);
        QTest::newRow("Enter in the grid") << "enter" << QDate(2025, 3, 6);
        // A null date stands for no answer.
        QTest::newRow("Cancel") << "cancel" << QDate();
        QTest::newRow("Escape") << "escape" << QDate();
    }
    void dateDialogAnswers()
    {
        QFETCH(QString, how);
        QFETCH(QDate, expected);
        OverlayWindow w;
        w.show();
        // Escape is sent to the application's focus widget, which exists only while a window is
        // active.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto out = std::make_shared<Picked<QDate>>();
        collectDate(out, w.button, QDate(2025, 3, 5), QDate(2025, 3, 5), QDate(2025, 4, 3));
        auto *calendar = inTopRoute<QCalendarWidget>(w);
        QVERIFY(calendar);
        // The selection moves off the initial 5 March in each row. OK and Enter must therefore
        // return the new day, and Cancel and Escape must drop it.
        calendar->setSelectedDate(QDate(2025, 3, 6));
        if (how == QLatin1String("ok"))
            w.nav->top()->findChild<QPushButton *>(QStringLiteral("picker-ok"))->click();
        else if (how == QLatin1String("enter"))
            QTest::keyClick(calendar->focusWidget() ? calendar->focusWidget() : calendar, Qt::Key_Return);
        else if (how == QLatin1String("cancel"))
            w.nav->top()->findChild<QPushButton *>(QStringLiteral("picker-cancel"))->click();
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitUntilDone(out));
        // An empty answer is turned into a null date so that it can be compared with the row's
        // expectation.
        QCOMPARE(out->value.value_or(QDate()), expected);
    }

    // The window's locale is US English, whose weeks start on Sunday: placed in it, the grid still
    // starts on Monday, the keys move from the day shown as chosen, and the day names fit.
    void dateDialogKeepsItsWeekInAUsWindow()
    {
        OverlayWindow w;
        w.setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto out = std::make_shared<Picked<QDate>>();
        collectDate(out, w.button, QDate(2026, 12, 17), QDate(2026, 12, 16), QDate(2027, 12, 16));
        auto *calendar = inTopRoute<QCalendarWidget>(w);
        QVERIFY(calendar);
        QCOMPARE(calendar->firstDayOfWeek(), Qt::Monday);
        // Focus may arrive a little after the dialog opens, and the arrow key has to reach the
        // grid.
        QTRY_VERIFY(calendar->focusWidget() && calendar->focusWidget()->hasFocus());
        // From Thursday the 17th, one step right is Friday the 18th.
        QTest::keyClick(calendar->focusWidget(), Qt::Key_Right);
        QCOMPARE(calendar->selectedDate(), QDate(2026, 12, 18));
        const QFontMetrics fm(calendar->font());
        // Seven columns, each wide enough for a day name plus 16 pixels: if "Wed" measures 30, the
        // calendar needs at least 322.
        QVERIFY(calendar->width() >= 7 * (fm.horizontalAdvance(QStringLiteral("Wed")) + 16));
        QTest::keyClick(calendar->focusWidget(), Qt::Key_Return);
        QVERIFY(waitUntilDone(out));
        QCOMPARE(out->value, std::optional(QDate(2026, 12, 18)));
    }

    // Days before the first one that can be chosen read as unavailable (faint), the days in the
    // range as usual: the grid's own look draws both alike.
    void daysOutsideTheRangeLookUnavailable()
    {
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto out = std::make_shared<Picked<QDate>>();
        collectDate(out, w.button, QDate(2025, 3, 5), QDate(2025, 3, 5), QDate(2025, 4, 3));
        auto *calendar = inTopRoute<QCalendarWidget>(w);
        QVERIFY(calendar);
        auto *grid = calendar->findChild<QAbstractItemView *>();
        QVERIFY(grid);
        // March 2025 from Monday 24 February: rows 1 and 2 hold 24 February to 9 March.
        const auto textOf = [grid](const QString &day) {
            for (int row = 1; row <= 2; ++row)
                for (int col = 0; col < 7; ++col) {
                    const QModelIndex cell = grid->model()->index(row, col);
                    if (cell.data().toString() == day)
                        return cell.data(Qt::ForegroundRole).value<QColor>();
                }
            return QColor();
        };
        const QColor faint = RuvoContext::of(calendar).ruvo().inkFaint;
        QCOMPARE(textOf(QStringLiteral("4")), faint);
        QCOMPARE(textOf(QStringLiteral("3")), faint);
        // An invalid colour would also differ from faint, so the next check needs this one first.
        QVERIFY(textOf(QStringLiteral("5")).isValid());
        QVERIFY(textOf(QStringLiteral("5")) != faint);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(waitUntilDone(out));
    }

    void timeIsOnTheTwentyFourHourClock()
    {
        OverlayWindow w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto out = std::make_shared<Picked<QTime>>();
        collectTime(out, w.button, QTime(9, 0));
        auto *edit = inTopRoute<QTimeEdit>(w);
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("09:00"));
        // An afternoon hour tells the 24-hour clock from the 12-hour one, which 09:00 alone
        // cannot. The 30 seconds are not shown and are missing from the answer too.
        edit->setTime(QTime(17, 45, 30));
        QCOMPARE(edit->text(), QStringLiteral("17:45"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(waitUntilDone(out));
        QCOMPARE(out->value, std::optional(QTime(17, 45)));
    }

private:
    // Runs the event loop until the coroutine has finished, and returns false after 2000 ms. It is
    // private and not a slot, so Qt Test does not run it as a test.
    template <typename T>
    static bool waitUntilDone(const std::shared_ptr<Picked<T>> &out)
    {
        return QTest::qWaitFor([&] { return out->done; }, 2000);
    }
};

} // namespace RUVO_TEST_FILE

// The class uses Q_OBJECT inside a .cpp file, so the generated moc code is included after it.
RUVO_TEST_MAIN(TestDateTimePickers)
#include "tst_date_time_pickers.moc"
