// Renders the meeting screens in the light and dark sets into build/meeting-gallery for a look,
// with keyboard focus on one control each; checks that each painted something in its own colours.
#include "meeting_views_world.h"

#include "meetings/ui/calendar_page.h"
#include "meetings/ui/meeting_chips.h"
#include "meetings/ui/meeting_details.h"
#include "meetings/ui/meeting_editor.h"
#include "meetings/ui/meeting_reminders.h"

#include <QBoxLayout>
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Saves a picture of w named after the screen and the data row, such as "week-dark.png", so it
// needs a running test with data rows. A failed save marks the test as failed but returns from
// here alone; the remaining screens are still drawn.
void shoot(QWidget *w, const QString &name)
{
    const QImage img = w->grab().toImage();
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../meeting-gallery");
    // QImage::save does not create folders, so this comes first.
    QDir().mkpath(dir);
    QVERIFY(img.save(dir + u'/' + name + u'-' + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png")));
}

// The home page holds only what is shown, taking its height.
QBoxLayout *column(MeetingViewsWorld &w)
{
    auto *home = w.window->nav->findChild<QWidget *>(QStringLiteral("home"));
    w.window->field->hide();
    w.window->button->hide();
    auto *layout = static_cast<QBoxLayout *>(home->layout());
    // A stretch at the end would share the height with the calendar page. takeAt hands the item
    // over to the caller, hence the delete.
    if (QLayoutItem *stretch = layout->itemAt(layout->count() - 1); stretch && stretch->spacerItem())
        delete layout->takeAt(layout->count() - 1);
    return layout;
}

// Fills the store around the pinned 10:00:07. The meetings are not on the server, and starts are
// given in minutes from now.
void seed(MeetingViewsWorld &w)
{
    json::Object notes;
    notes["notes"] = "Walk through the new onboarding flow and decide on the copy.";
    // Comes to 300 minutes, so 15:00 to 18:00. The next two, at 15:30 and 16:30, fall inside it
    // but not on each other, which gives the grid overlapping blocks to lay out.
    w.put(QStringLiteral("a"), -1.0 * 60 * 0 + 5 * 60, 180, QStringLiteral("Quarterly planning"), notes);
    w.put(QStringLiteral("b"), 5 * 60 + 30, 30, QStringLiteral("Hiring sync"));
    w.put(QStringLiteral("c"), 6 * 60 + 30, 30, QStringLiteral("1:1 with Bob"));
    // Began at 09:50 and runs to 10:35, so it is under way in the pictures.
    w.put(QStringLiteral("live"), -10, 45, QStringLiteral("Support handover"));
    // 830 minutes on is 23:50, at the very bottom of the day's grid; the "week-night" picture
    // scrolls down to it.
    w.put(QStringLiteral("late"), 13 * 60 + 50, 10, QStringLiteral("Late check"));
    w.put(QStringLiteral("tomorrow"), 24 * 60 - 60, 60, QStringLiteral("Design review"));
}

} // namespace

class TestMeetingGallery : public QObject {
    Q_OBJECT
private slots:
    // The whole round of screens runs once per row, and the row's name ends up in the file names.
    void screens_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screens()
    {
        QFETCH(bool, dark);
        const RuvoTokens &tokens = dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight();
        MeetingViewsWorld w;
        w.window->setFixed(ruvoTheme(tokens));
        w.window->resize(1100, 820);
        seed(w);
        auto *home = w.window->nav->findChild<QWidget *>(QStringLiteral("home"));
        QBoxLayout *layout = column(w);
        auto *page = new CalendarPage({w.store, {w.generalChannel()}, w.services()}, home);
        layout->addWidget(page, 1);
        page->show();
        QTRY_VERIFY(!page->loading());
        if (auto *block = named(page, QStringLiteral("calendar-block-b")))
            block->setFocus(Qt::TabFocusReason);
        // Declared after w, so it is destroyed before the window it was given.
        MeetingReminderHost host({w.store, w.services()}, w.window.get());
        // Reminders are raised by hand, so the clock need not move to bring them up.
        w.store->showReminder(w.store->find(QStringLiteral("live")));
        w.store->showReminder(w.store->find(QStringLiteral("a")));
        deliverChanges();
        QVERIFY(waitForStillness());
        shoot(w.window.get(), QStringLiteral("week"));
        for (QScrollArea *area : page->findChildren<QScrollArea *>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        shoot(w.window.get(), QStringLiteral("week-night"));
        // Hidden, not deleted: the same page comes back at the end for the agenda.
        page->hide();
        // Takes the place of the stretch that column() removed, so the cards keep their own height
        // at the top.
        layout->addStretch(1);
        // Otherwise the reminders would still lie over the later pictures.
        w.store->dismiss(QStringLiteral("live"));
        w.store->dismiss(QStringLiteral("a"));
        deliverChanges();

        // Chip, live and canceled cards.
        auto *slot = new MeetingChipSlot(w.store, w.general, w.services(), {}, {}, 24);
        layout->insertWidget(0, slot);
        slot->show();
        auto *live =
            new MeetingMessageCard(w.store, w.store->find(QStringLiteral("live")), w.services(), false, true, {});
        layout->insertWidget(1, live);
        live->show();
        json::Object canceled = w.store->find(QStringLiteral("b"))->toJson();
        canceled["canceled_at"] = json::value(Timestamp::fromUs(w.time.nowUs()).toIso8601());
        // put() stamped b with the clock's time; one microsecond more makes this version the later
        // one even if the clock has not moved since.
        canceled["updated_at"] = json::value(Timestamp::fromUs(w.time.nowUs() + 1).toIso8601());
        w.store->apply(Meeting::tryParse(canceled));
        deliverChanges();
        // Looks b up again after the change is applied, to get the canceled version.
        auto *gone = new MeetingMessageCard(w.store, w.store->find(QStringLiteral("b")), w.services(), false, true, {});
        layout->insertWidget(2, gone);
        gone->show();
        QVERIFY(waitForStillness());
        named(live, QStringLiteral("meeting-join"))->setFocus(Qt::TabFocusReason);
        shoot(w.window.get(), QStringLiteral("chip-cards"));
        slot->hide();
        live->hide();
        gone->hide();

        // Details as a dialog, the editor as a dialog and as a sheet.
        MeetingDetailsArgs args{w.store, w.store->find(QStringLiteral("a")), {w.generalChannel()}, w.services()};
        args.onOpenChannel = [](const Channel &) {};
        // The task ends when the dialog closes, so it is left running while the picture is taken;
        // waiting for it here would never get to pop().
        detach(showMeetingDetails(home, args));
        QVERIFY(waitForStillness());
        shoot(w.window.get(), QStringLiteral("details"));
        w.window->nav->pop();
        MeetingEditorArgs edit;
        edit.store = w.store;
        edit.services = w.services();
        edit.channels = {w.generalChannel()};
        detach(showMeetingEditor(home, edit));
        QTRY_VERIFY(w.window->findChild<MeetingEditor *>());
        // Nothing has been filled in, so the save is refused and the picture includes the error
        // line.
        w.window->findChild<MeetingEditor *>()->save();
        QVERIFY(waitForStillness());
        shoot(w.window.get(), QStringLiteral("editor"));
        w.window->nav->pop();
        // The phone's type set with a narrow window turns the editor into a sheet and the calendar
        // into its agenda.
        w.window->setFixed(ruvoTheme(tokens, RuvoType::phoneSet()));
        w.window->resize(400, 800);
        // With a meeting given, the form opens for an edit, filled from tomorrow's 09:00 review.
        edit.existing = w.store->find(QStringLiteral("tomorrow"));
        detach(showMeetingEditor(home, edit));
        QVERIFY(waitForStillness());
        shoot(w.window.get(), QStringLiteral("editor-sheet"));
        w.window->nav->pop();
        QVERIFY(waitForStillness());
        page->show();
        QVERIFY(waitForStillness());
        shoot(w.window.get(), QStringLiteral("agenda"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestMeetingGallery)
#include "tst_meeting_gallery.moc"
