// The calendar page and the meeting editor against the test workspace, on virtual time.
#include "meeting_views_world.h"

#include "meetings/meeting_clock.h"
#include "meetings/meeting_words.h"
#include "meetings/ui/calendar_page.h"
#include "meetings/ui/meeting_marks.h"
#include "meetings/ui/meeting_editor.h"
#include "kit/ui/modal.h"
#include "kit/ui/navigator.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include "support/late_answers.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

CalendarPage *calendarIn(MeetingViewsWorld &w)
{
    auto *page = new CalendarPage({w.store, {w.generalChannel()}, w.services()});
    w.window->nav->findChild<QWidget *>(QStringLiteral("home"))->layout()->addWidget(page);
    page->show();
    QCoreApplication::processEvents();
    return page;
}

// Counts the paints of the widgets it watches.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QHash<QObject *, int> &paints) : m_paints(paints) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_paints[watched];
        return false;
    }

private:
    QHash<QObject *, int> &m_paints;
};

MeetingEditor *openEditor(MeetingViewsWorld &w, MeetingEditorArgs args, std::shared_ptr<MeetingPtr> answer = {},
                          std::shared_ptr<bool> done = {})
{
    // The editor closed before is gone first.
    if (!waitUntil([&] { return !w.window->findChild<MeetingEditor *>(); }))
        return nullptr;
    args.store = w.store;
    args.services = w.services();
    if (args.channels.isEmpty())
        args.channels = {w.generalChannel()};
    [](QWidget *context, MeetingEditorArgs a, std::shared_ptr<MeetingPtr> out,
       std::shared_ptr<bool> finished) -> QCoro::Task<> {
        QCoro::Task<MeetingPtr> t = showMeetingEditor(context, std::move(a));
        MeetingPtr m = co_await std::move(t);
        if (out)
            *out = m;
        if (finished)
            *finished = true;
    }(w.window->nav, std::move(args), answer, done);
    MeetingEditor *editor = nullptr;
    waitUntil([&] { return (editor = w.window->findChild<MeetingEditor *>()) != nullptr; });
    return editor;
}

QString textOf(QWidget *root, const QString &name)
{
    const QLabel *l = named<QLabel>(root, name);
    return l ? l->text() : QString();
}

json::Object lastBody(MeetingViewsWorld &w, const QString &method)
{
    const auto requests = w.s.server.requests();
    for (auto it = requests.crbegin(); it != requests.crend(); ++it)
        if (it->method == method && it->path.contains(QStringLiteral("meetings")))
            return it->json();
    return {};
}

} // namespace

class TestMeetingScreens : public QObject {
    Q_OBJECT
private slots:
    // Just after midnight and just before it, the now line stays inside the day's grid.
    void theNowLineStaysInsideTheDay_data()
    {
        QTest::addColumn<QString>("now");
        QTest::newRow("00:00") << QStringLiteral("2025-03-04T00:00:10");
        QTest::newRow("23:59") << QStringLiteral("2025-03-04T23:59:50");
    }
    void theNowLineStaysInsideTheDay()
    {
        QFETCH(QString, now);
        MeetingViewsWorld w(true, now.toLatin1().constData());
        CalendarPage *page = calendarIn(w);
        QTRY_VERIFY(!page->loading());
        auto *line = named(page, QStringLiteral("calendar-now-line"));
        QVERIFY(line);
        QVERIFY(line->geometry().top() >= 0);
        QVERIFY(line->geometry().bottom() < line->parentWidget()->height());
    }

    void weekGridMarksOnlyThisWeekAndLoadsItsRange()
    {
        MeetingViewsWorld w;
        w.schedule(QStringLiteral("Design review"), 60, 30);
        CalendarPage *page = calendarIn(w);
        QSignalSpy loads(page, &CalendarPage::loadStarted);
        QTRY_VERIFY(!page->loading());
        QCOMPARE(page->week(), localTime("2025-03-03T00:00:00"));
        QVERIFY(named(page, QStringLiteral("calendar-now-line")));
        QTRY_VERIFY(named(page, QString(QStringLiteral("calendar-block-"))
                                    + w.store->inRange(page->window().first, page->window().second).first()->id()));
        QCOMPARE(textOf(page, QStringLiteral("calendar-range")), QStringLiteral("3 – 9 March 2025"));
        named<QPushButton>(page, QStringLiteral("calendar-next"))->click();
        QCOMPARE(page->week(), localTime("2025-03-10T00:00:00"));
        QVERIFY(!named(page, QStringLiteral("calendar-now-line")));
        QCOMPARE(loads.size(), 1);
        QCOMPARE(loads.last().at(0).value<Timestamp>(), localTime("2025-03-10T00:00:00"));

        // New meeting from a future week opens on its Monday at 10:00.
        named<QPushButton>(page, QStringLiteral("calendar-new"))->click();
        QTRY_VERIFY(w.window->findChild<MeetingEditor *>());
        MeetingEditor *editor = w.window->findChild<MeetingEditor *>();
        QCOMPARE(editor->date(), QDate(2025, 3, 10));
        QCOMPARE(editor->start(), QTime(10, 0));
        w.window->nav->pop();
        QTRY_VERIFY(!w.window->findChild<MeetingEditor *>());
        named<QPushButton>(page, QStringLiteral("calendar-today"))->click();
        named<QPushButton>(page, QStringLiteral("calendar-new"))->click();
        QTRY_VERIFY(w.window->findChild<MeetingEditor *>());
        QCOMPARE(w.window->findChild<MeetingEditor *>()->start(), QTime(10, 30));
    }

    // A beat within the day paints what the time changed: a meeting that goes live and the now
    // line, not the other blocks, and keeps every block; a new day builds the week again.
    void aBeatRedrawsOnlyWhatTheTimeChanged()
    {
        MeetingViewsWorld w;
        const MeetingPtr soon = w.schedule(QStringLiteral("Stand-up"), 1, 15);
        const MeetingPtr later = w.schedule(QStringLiteral("Planning"), 60, 30);
        CalendarPage *page = calendarIn(w);
        QTRY_VERIFY(!page->loading());
        auto *soonBlock = named<CalendarEntry>(page, QStringLiteral("calendar-block-") + soon->id());
        auto *laterBlock = named<CalendarEntry>(page, QStringLiteral("calendar-block-") + later->id());
        QWidget *line = named(page, QStringLiteral("calendar-now-line"));
        QVERIFY(soonBlock && laterBlock && line);
        // Both on screen, the grid scrolled to 09:50.
        auto *grid = qobject_cast<QScrollArea *>(soonBlock->parentWidget()->parentWidget()->parentWidget());
        QVERIFY(grid);
        grid->verticalScrollBar()->setValue(9 * 48 + 40);
        QVERIFY(!soonBlock->visibleRegion().isEmpty() && !laterBlock->visibleRegion().isEmpty());
        QVERIFY(soonBlock->status() == MeetingStatus::startingSoon);

        QHash<QObject *, int> paints;
        PaintCounter counter(paints);
        for (QWidget *w : {static_cast<QWidget *>(soonBlock), static_cast<QWidget *>(laterBlock)})
            w->installEventFilter(&counter);
        const auto frame = [&] {
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(page->QWidget::window(), &request);
        };
        frame();
        paints.clear();
        const QRect lineAt = line->geometry();

        // Two minutes of beats: the stand-up starts, the now line moves down.
        for (int beat = 0; beat < 8; ++beat) {
            w.advance(MeetingClock::kBeatMs);
            frame();
        }
        QCOMPARE(named<CalendarEntry>(page, QStringLiteral("calendar-block-") + soon->id()), soonBlock);
        QCOMPARE(named<CalendarEntry>(page, QStringLiteral("calendar-block-") + later->id()), laterBlock);
        QVERIFY(soonBlock->status() == MeetingStatus::live);
        QVERIFY(paints.value(soonBlock) >= 1);
        QCOMPARE(paints.value(laterBlock), 0);
        QVERIFY(line->geometry().top() > lineAt.top());

        // Past midnight today is the next column: the week is built again.
        const int column = line->geometry().left();
        w.advance(15LL * 60 * 60 * 1000);
        QVERIFY(line->geometry().left() > column);
        QVERIFY(laterBlock->status() == MeetingStatus::ended);
    }

    void onlyTheNewestLoadSetsTheState()
    {
        MeetingViewsWorld w;
        CalendarPage *page = calendarIn(w);
        QTRY_VERIFY(!page->loading());
        // The older load fails late; the newer one answers first.
        w.s.server.script(QStringLiteral("GET"), QStringLiteral("/api/meetings"),
                          testing::Reply::error(500, QStringLiteral("slow")).after(300));
        page->reload();
        page->reload();
        QTRY_VERIFY(!page->loading());
        QVERIFY(lateAnswersLanded(w.s.server));
        QVERIFY(!page->loadFailed());
        QVERIFY(!named(page, QStringLiteral("calendar-error")));
        w.s.server.script(QStringLiteral("GET"), QStringLiteral("/api/meetings"),
                          testing::Reply::error(500, QStringLiteral("no")));
        page->reload();
        QTRY_VERIFY(page->loadFailed());
        QVERIFY(named(page, QStringLiteral("calendar-error")));
        named<QPushButton>(page, QStringLiteral("calendar-retry"))->click();
        QTRY_VERIFY(!page->loadFailed() && !page->loading());
    }

    // Retry pressed from the keyboard: while it hides for the load the focus waits on Today, not
    // nowhere; a load that fails again gives it back to Retry, one that succeeds leaves it on Today.
    void retryByKeyboardKeepsTheFocus()
    {
        MeetingViewsWorld w;
        CalendarPage *page = calendarIn(w);
        QTRY_VERIFY(!page->loading());
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        w.s.server.script(QStringLiteral("GET"), QStringLiteral("/api/meetings"),
                          testing::Reply::error(500, QStringLiteral("no")), testing::WorkspaceServer::kAlways);
        page->reload();
        QTRY_VERIFY(page->loadFailed());
        auto *retry = named<QPushButton>(page, QStringLiteral("calendar-retry"));
        auto *today = named<QPushButton>(page, QStringLiteral("calendar-today"));
        retry->setFocus(Qt::TabFocusReason);
        QTest::keyClick(retry, Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), today);
        QTRY_VERIFY(page->loadFailed() && !page->loading());
        QCOMPARE(QApplication::focusWidget(), retry);
        w.s.server.clearScripts();
        QTest::keyClick(retry, Qt::Key_Space);
        QTRY_VERIFY(!page->loadFailed() && !page->loading());
        QCOMPARE(QApplication::focusWidget(), today);
    }

    // F5 reloads a page that was clicked into; the page itself, which draws no ring, is no Tab stop,
    // nor is the grid's scrolling pane (its meetings are).
    void f5ReloadsAndThePageIsNoTabStop()
    {
        MeetingViewsWorld w;
        CalendarPage *page = calendarIn(w);
        QVERIFY(!tabStopsInReadingOrder(Route::of(page)).contains(page));
        const auto noPane = [&] {
            for (QWidget *stop : tabStopsInReadingOrder(Route::of(page)))
                if (qobject_cast<QAbstractScrollArea *>(stop))
                    return false;
            return true;
        };
        QVERIFY(noPane());
        // The phone's agenda alike, with a meeting listed.
        w.schedule(QStringLiteral("Sync"), 60, 30);
        w.window->setFixed(ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet()));
        QTRY_VERIFY(named(page, QStringLiteral("calendar-agenda")));
        QVERIFY(noPane());
        w.window->setFixed(ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::desktopSet()));
        QSignalSpy loads(page, &CalendarPage::loadStarted);
        page->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(page, Qt::Key_F5);
        QCOMPARE(loads.size(), 1);
    }

    void agendaStatesAndDays()
    {
        MeetingViewsWorld w;
        w.window->setFixed(ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::phoneSet()));
        w.s.server.script(QStringLiteral("GET"), QStringLiteral("/api/meetings"), testing::Reply::hanging());
        CalendarPage *page = calendarIn(w);
        QVERIFY(page->phone());
        // The hanging answer must go to the first load, not to the reload below.
        QTRY_COMPARE(w.s.server.pendingScripts(), 0);
        // The first load runs: only a ring.
        QVERIFY(!named(page, QStringLiteral("calendar-empty")));
        w.s.server.clearScripts();
        w.s.server.script(QStringLiteral("GET"), QStringLiteral("/api/meetings"),
                          testing::Reply::error(500, QStringLiteral("no")));
        page->reload();
        QTRY_COMPARE(textOf(page, QStringLiteral("calendar-empty")), QStringLiteral("Couldn’t load meetings."));
        QVERIFY(named(page, QStringLiteral("calendar-retry")));
        page->reload();
        QTRY_COMPARE(textOf(page, QStringLiteral("calendar-empty")), QStringLiteral("Nothing scheduled"));
        // Started yesterday and still running: under Today.
        w.put(QStringLiteral("long"), -20 * 60, 24 * 60, QStringLiteral("Offsite"));
        w.put(QStringLiteral("soon"), 24 * 60, 30, QStringLiteral("Tomorrow's sync"));
        QVERIFY(named(page, QStringLiteral("agenda-day-3-4")));
        QCOMPARE(textOf(page, QStringLiteral("agenda-day-3-4")), QStringLiteral("Today"));
        QCOMPARE(textOf(page, QStringLiteral("agenda-day-3-5")), QStringLiteral("Tomorrow"));
        QVERIFY(named(page, QStringLiteral("agenda-row-long")));
        // Back above 760: the week last shown loads again.
        QSignalSpy loads(page, &CalendarPage::loadStarted);
        w.window->setFixed(ruvoTheme(RuvoTokens::clearDeskLight(), RuvoType::desktopSet()));
        QCOMPARE(loads.size(), 1);
        QCOMPARE(loads.last().at(0).value<Timestamp>(), localTime("2025-03-03T00:00:00"));
    }

    void editorStartsAndSendsOnlyWhatChanged()
    {
        MeetingViewsWorld w(true, "2025-03-04T14:05:00");
        auto answer = std::make_shared<MeetingPtr>();
        auto done = std::make_shared<bool>(false);
        MeetingEditorArgs newArgs;
        newArgs.locked = w.generalChannel();
        MeetingEditor *editor = openEditor(w, newArgs, answer, done);
        QCOMPARE(editor->date(), QDate(2025, 3, 4));
        QCOMPARE(editor->start(), QTime(14, 30));
        editor->titleField()->setText(QStringLiteral("   "));
        editor->save();
        QCOMPARE(editor->error(), QStringLiteral("Add a title."));
        // 100 emoji fit the field's 120 characters but not the 120 UTF-16 units.
        editor->titleField()->setText(QString(QStringLiteral("😀")).repeated(130));
        QCOMPARE(editor->titleField()->text(), QString(QStringLiteral("😀")).repeated(120));
        editor->titleField()->setText(QString(QStringLiteral("😀")).repeated(100));
        editor->save();
        QCOMPARE(editor->error(), QStringLiteral("Keep the title under 120 characters."));
        editor->titleField()->setText(QStringLiteral("Weekly sync"));
        editor->save();
        QTRY_VERIFY(*done);
        QVERIFY(*answer && (*answer)->title() == QStringLiteral("Weekly sync"));
        QCOMPARE(w.store->find((*answer)->id()), *answer);

        // A 25-minute meeting: its length is listed last, nothing selected, and left out of an edit.
        const MeetingPtr existing = w.schedule(QStringLiteral("Review"), 60, 25, QStringLiteral("Agenda"));
        MeetingEditorArgs edit;
        edit.existing = existing;
        *done = false;
        editor = openEditor(w, edit, answer, done);
        QCOMPARE(editor->durationBox()->itemText(editor->durationBox()->count() - 1), QStringLiteral("25 min"));
        QCOMPARE(editor->durationBox()->currentIndex(), -1);
        const qsizetype before = w.s.server.requests().size();
        editor->save();
        QTRY_VERIFY(*done);
        QCOMPARE(*answer, existing);
        QCOMPARE(w.s.server.requests().size(), before);
        *done = false;
        editor = openEditor(w, edit, answer, done);
        editor->notesField()->setPlainText(QString());
        editor->save();
        QTRY_VERIFY(*done);
        QCOMPARE(json::serialize(lastBody(w, QStringLiteral("PATCH"))), std::string(R"({"notes":""})"));

        // Under way for ten and a half minutes, so its start has seconds the form does not show:
        // a new title alone is saved, and the start is neither refused as past nor moved.
        MeetingEditorArgs running;
        running.existing = w.schedule(QStringLiteral("Handover"), -10.5, 45);
        *done = false;
        editor = openEditor(w, running, answer, done);
        editor->titleField()->setText(QStringLiteral("Handover 2"));
        editor->save();
        QCOMPARE(editor->error(), std::nullopt);
        QTRY_VERIFY(*done);
        QCOMPARE(json::serialize(lastBody(w, QStringLiteral("PATCH"))), std::string(R"({"title":"Handover 2"})"));
        // Moved to another minute in the past, it is refused.
        *done = false;
        editor = openEditor(w, running, answer, done);
        editor->setStart(editor->start().addSecs(-60));
        editor->save();
        QCOMPARE(editor->error(), QStringLiteral("Pick a start time that is not in the past."));
    }

    // By keyboard: the title takes the focus, Tab walks the fields and the buttons as they read
    // (the pane around them is no stop), and an error line grows the dialog instead of pushing
    // the buttons out of sight.
    void editorByKeyboard()
    {
        MeetingViewsWorld w;
        QVERIFY(QTest::qWaitForWindowActive(w.window.get()));
        MeetingEditor *editor = openEditor(w, {});
        QTRY_COMPARE(QApplication::focusWidget(), editor->titleField());
        QStringList stops;
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(stops, QStringList({"meeting-date", "meeting-start", "meeting-duration", "meeting-notes",
                                     "meeting-editor-cancel", "meeting-schedule", "meeting-where", "meeting-title"}));
        auto *modal = qobject_cast<ModalRoute *>(Route::of(editor));
        QVERIFY(modal);
        const int before = modal->panelRect().height();
        QTest::keyClick(editor->titleField(), Qt::Key_Return, Qt::ControlModifier);
        QCOMPARE(editor->error(), QStringLiteral("Choose where the meeting is."));
        QTRY_VERIFY(modal->panelRect().height() > before);
        const QRect button(editor->saveButton()->mapTo(modal, QPoint(0, 0)), editor->saveButton()->size());
        QVERIFY(modal->panelRect().contains(button));
    }

    void editorRefusalsKeepTheFormOpen()
    {
        MeetingViewsWorld w;
        w.s.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/meetings"),
                          testing::Reply::error(403, QStringLiteral("no"), QStringLiteral("meeting_not_allowed")));
        MeetingEditorArgs args;
        args.locked = w.generalChannel();
        MeetingEditor *editor = openEditor(w, args);
        editor->titleField()->setText(QStringLiteral("Sync"));
        editor->save();
        QTRY_VERIFY(!editor->saving());
        QCOMPARE(editor->error(), QStringLiteral("You can’t schedule a meeting here."));
        QVERIFY(editor->saveButton()->isEnabled() && editor->titleField()->isEnabled());
        QVERIFY(w.window->findChild<MeetingEditor *>());
    }

    // A Schedule the workspace never answered may have been carried out there all the same: the
    // next Schedule finds that meeting in the place's list instead of making a second one; one
    // that never arrived is sent again.
    void aScheduleLeftUnansweredIsNotMadeTwice_data()
    {
        QTest::addColumn<bool>("carriedOut");
        QTest::newRow("carried out") << true;
        QTest::newRow("never arrived") << false;
    }
    void aScheduleLeftUnansweredIsNotMadeTwice()
    {
        QFETCH(bool, carriedOut);
        MeetingViewsWorld w;
        // Long enough for a loaded machine to carry the request to the workspace before it is given up.
        w.s.api->setRequestTimeout(Millis(1500));
        testing::Reply unanswered = carriedOut ? testing::Reply::real() : testing::Reply::hanging();
        unanswered.hang = true;
        w.s.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/meetings"), unanswered);
        auto answer = std::make_shared<MeetingPtr>();
        auto done = std::make_shared<bool>(false);
        MeetingEditorArgs args;
        args.locked = w.generalChannel();
        MeetingEditor *editor = openEditor(w, args, answer, done);
        editor->titleField()->setText(QStringLiteral("Sync"));
        editor->save();
        QTRY_VERIFY(!editor->saving());
        QCOMPARE(editor->error(), QStringLiteral("Your workspace took too long to respond. Please try again."));
        const auto titled = [&] {
            int n = 0;
            for (const json::Value &m : w.ws().get<testing::MeetingsDomain>().forChannel(w.s.aliceId, w.general))
                n += m.get_object().at("title") == "Sync";
            return n;
        };
        QCOMPARE(titled(), carriedOut ? 1 : 0);

        w.s.api->setRequestTimeout(RuvoApi::kRequestTimeout);
        editor->save();
        QTRY_VERIFY(*done);
        QVERIFY(*answer && (*answer)->title() == QStringLiteral("Sync"));
        QCOMPARE(titled(), 1);
        QCOMPARE(w.store->find((*answer)->id()), *answer);
    }

    void editorOffersOnlyAllowedPlaces()
    {
        MeetingViewsWorld w;
        const auto dm = [&](const QString &peerId, const QString &id) {
            json::Object o;
            o["id"] = json::value(id);
            o["name"] = "";
            o["is_dm"] = true;
            if (!peerId.isEmpty())
                o["peer"] = w.ws().user(peerId);
            return Channel::fromJson(o);
        };
        json::Object nameless;
        nameless["id"] = "nameless";
        nameless["name"] = "";
        MeetingEditorArgs args;
        args.channels = {w.generalChannel(), dm(w.bob, QStringLiteral("dm-bob")), dm(w.gil, QStringLiteral("dm-gil")),
                         dm(QString(), QStringLiteral("dm-unknown")), Channel::fromJson(nameless)};
        MeetingEditor *editor = openEditor(w, args);
        auto *where = w.window->findChild<QComboBox *>(QStringLiteral("meeting-where"));
        QCOMPARE(where->count(), 2);
        QCOMPARE(where->itemData(0).toString(), w.general);
        QCOMPARE(where->itemData(1).toString(), QStringLiteral("dm-bob"));
        editor->titleField()->setText(QStringLiteral("Sync"));
        editor->save();
        QCOMPARE(editor->error(), QStringLiteral("Choose where the meeting is."));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestMeetingScreens)
#include "tst_meeting_screens.moc"
