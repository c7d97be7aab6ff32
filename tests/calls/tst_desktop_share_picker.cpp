// The share picker on virtual time over a scripted source list: the 10 s limit, blank ids and
// empty names, Refresh, a source gone when the choice is checked, what is inert while checking,
// and Cancel.
#include "calls/ui/desktop_share_picker.h"

#include "kit/overlay_window.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include "kit/theme/ui/ruvo_style.h"

#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using platform::CaptureSource;
using platform::ScriptedCaptureSources;
using Kind = CaptureSource::Kind;

namespace {

// The screen has no name of its own and the window has one, so both ways of naming a row are
// present.
const QList<CaptureSource> kTwo{{"screen:0", "", Kind::screen}, {"window:7", "Notes — draft", Kind::window}};

// Member order matters. The scripted sources are built on the clock, so the clock comes first, and
// as members are destroyed in reverse, the window goes before the sources and the clock that the
// dialog was given.
struct Picker {
    explicit Picker(RuvoThemePtr theme = fallbackTheme()) : window(std::move(theme), {900, 640}) {}
    // Push the scripted lists before calling this, because opening already starts the first read.
    // The loader captures this object, which must outlive the dialog. The final event pass lets a
    // list without a delay arrive, so such tests find their rows at once.
    void open()
    {
        window.show();
        route = DesktopSharePicker::open(
            window.button, [this] { return loadDesktopShareSources(sources); }, time);
        answer = awaitAnswer(route);
        picker = route->findChild<DesktopSharePicker *>();
        QCoreApplication::processEvents();
    }
    // Gives null when no row has that id, which the tests also use to show that a source is not
    // listed.
    QAbstractButton *row(const QString &id) const
    {
        return picker->findChild<QAbstractButton *>(QStringLiteral("share-source-") + id);
    }
    QPushButton *button(const char *name) const { return picker->findChild<QPushButton *>(name); }
    QString errorText() const
    {
        auto *label = picker->findChild<QLabel *>("share-error");
        return label ? label->text() : QString();
    }
    // Handles the events that are pending now. It does not move the virtual clock, so a delayed
    // list still needs time.advance().
    void settle() { QCoreApplication::processEvents(); }

    FakeTime time;
    ScriptedCaptureSources sources{time};
    OverlayWindow window;
    // These pointers turn null when the dialog is destroyed, so a test can ask whether it is still
    // there.
    QPointer<Route> route;
    QPointer<DesktopSharePicker> picker;
    std::shared_ptr<Answer> answer;
};

// Makes the folder first, because saving an image does not create missing folders. Without the
// environment variable the pictures land in the current directory.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

} // namespace

class TestDesktopSharePicker : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { installRuvoStyle(); }

    void slowListFailsWithNoRows()
    {
        Picker p;
        // The list would arrive one millisecond after the 10,000 ms limit. Advancing by exactly
        // the limit therefore reaches the timeout and not the reply.
        p.sources.push({kTwo, Millis{10'001}});
        p.open();
        QVERIFY(p.picker->loading());
        // Refresh is off while a read is under way and must come back after the failure, since it
        // is the way to try again.
        QVERIFY(!p.button("share-refresh")->isEnabled());
        p.time.advance(Millis{10'000});
        p.settle();
        QVERIFY(!p.picker->loading());
        QCOMPARE(p.picker->error(), std::optional<QString>(DesktopSharePicker::kListFailed));
        QVERIFY(p.picker->sources().isEmpty());
        QVERIFY(!p.row("screen:0"));
        QVERIFY(p.button("share-refresh")->isEnabled());
        p.picker->grab().save(shotPath("picker-failed.png"));
    }

    void blankIdsHiddenAndEmptyNamesNamed()
    {
        Picker p;
        // Three sources go in and two come out: an id of spaces could not identify a choice, so
        // "Ghost" is dropped in spite of its name.
        p.sources.push(
            {{{"  ", "Ghost", Kind::window}, {"screen:0", "", Kind::screen}, {"window:9", "", Kind::window}}});
        p.open();
        QCOMPARE(p.picker->sources().size(), 2);
        QVERIFY(p.row("screen:0"));
        QCOMPARE(p.row("screen:0")->accessibleName(), "Screen, Entire screen");
        // The accessible name is the kind followed by the name. An unnamed window borrows the word
        // "Window" for its name, hence the repetition.
        QCOMPARE(p.row("window:9")->accessibleName(), "Window, Window");
        p.picker->grab().save(shotPath("picker-listed.png"));
    }

    void refreshDropsTheSelection()
    {
        Picker p;
        p.sources.push({kTwo});
        p.open();
        p.row("window:7")->click();
        p.settle();
        QCOMPARE(p.picker->selected(), std::optional<QString>("window:7"));
        QVERIFY(p.button("confirm-screen-share")->isEnabled());
        p.picker->grab().save(shotPath("picker-selected.png"));
        p.button("share-refresh")->click();
        p.settle();
        // The selection goes even though it was valid a moment ago, and the confirm button has to
        // follow it, or it could confirm a row that is no longer chosen.
        QCOMPARE(p.picker->selected(), std::nullopt);
        QVERIFY(!p.button("confirm-screen-share")->isEnabled());
        // One read for opening, one for Refresh.
        QCOMPARE(p.sources.reads(), 2);
    }

    // The window closed since the list was read: a fresh list, no selection, the text; the
    // dialog stays. While checking, rows and Refresh do nothing.
    void goneAtTheCheck()
    {
        Picker p;
        p.sources.push({kTwo});
        // Confirming reads the sources again before answering. This second list lacks window:7,
        // and its 500 ms delay holds the dialog in the checking state long enough to try the
        // controls.
        p.sources.push({{kTwo.first()}, Millis{500}});
        p.open();
        p.row("window:7")->click();
        p.settle();
        p.button("confirm-screen-share")->click();
        p.settle();
        QVERIFY(p.picker->checking());
        QCOMPARE(p.button("confirm-screen-share")->text(), "Checking…");
        QVERIFY(!p.button("confirm-screen-share")->isEnabled());
        p.picker->grab().save(shotPath("picker-checking.png"));
        // The first two attempts go through the widgets and the next two straight to the picker's
        // methods, so disabling the buttons alone would not be enough to pass.
        p.row("screen:0")->click();
        p.button("share-refresh")->click();
        p.picker->refresh();
        p.picker->select("screen:0");
        p.settle();
        QCOMPARE(p.picker->selected(), std::optional<QString>("window:7"));
        // The two reads are the opening and the check. A Refresh that got through would have made
        // it three.
        QCOMPARE(p.sources.reads(), 2);

        p.time.advance(Millis{500});
        p.settle();
        QVERIFY(!p.picker->checking());
        QCOMPARE(p.picker->error(), std::optional<QString>(DesktopSharePicker::kGone));
        QCOMPARE(p.picker->selected(), std::nullopt);
        // The list from the check replaces the old one, leaving just the screen, so no further
        // read is needed to show what can still be shared.
        QCOMPARE(p.picker->sources().size(), 1);
        QVERIFY(!p.answer->done);
        QVERIFY(p.route && p.route->isActive());
    }

    void confirmAnswersTheId()
    {
        Picker p;
        p.sources.push({kTwo});
        p.open();
        p.row("screen:0")->click();
        p.settle();
        p.button("confirm-screen-share")->click();
        // The answer comes after the check and the closing of the dialog, so the test waits for it
        // and does not expect it straight after the click.
        QVERIFY(waitUntil([&] { return p.answer->done; }));
        QCOMPARE(std::any_cast<QString>(p.answer->value), "screen:0");
    }

    // Listed after the dialog first measured itself (with the progress ring), the rows still fit
    // whole where the window has room: the dialog grows to them instead of scrolling a row.
    void theDialogGrowsToItsRows()
    {
        Picker p;
        // The delay makes the dialog open and take its size with no rows in it. With an immediate
        // list the growth would not be tested.
        p.sources.push({kTwo, Millis{200}});
        p.open();
        p.time.advance(Millis{200});
        QTRY_VERIFY(p.row("window:7") && p.row("window:7")->isVisible());
        auto *scroll = p.picker->findChild<QScrollArea *>();
        for (int i = 0; i < 4; ++i)
            p.settle(); // the dialog's placing after the list's layout
        // A scroll bar whose maximum is 0 has nothing to scroll, so the content fits the pane's
        // height.
        QCOMPARE(scroll->verticalScrollBar()->maximum(), 0);
        for (const char *id : {"screen:0", "window:7"}) {
            QAbstractButton *row = p.row(id);
            // The row's corner is mapped into the viewport's coordinates so that both rectangles
            // can be compared. contains() asks for the whole row, so one cut off at an edge fails,
            // and the id in the message tells which.
            const QRect inView(row->mapTo(scroll->viewport(), QPoint(0, 0)), row->size());
            QVERIFY2(scroll->viewport()->rect().contains(inView), id);
        }
    }

    // Offscreen there is one screen and no X11 session: screens in order, no windows.
    void thisMachineListsItsScreens()
    {
        // Uses the real platform source in place of the script, so the expected count is taken
        // from Qt's own screen list and not written as a number.
        platform::SystemCaptureSources sources;
        QVERIFY(!platform::SystemCaptureSources::listsWindows());
        const QList<DesktopShareSource> listed = runSync(loadDesktopShareSources(sources));
        QCOMPARE(listed.size(), QGuiApplication::screens().size());
        QCOMPARE(listed.first().id, "screen:0");
        QVERIFY(!listed.first().isWindow);
    }

    // By keyboard: Tab reads the rows first, then the buttons (the list's pane is no stop), and
    // Enter on a row chooses it.
    void theKeyboardReadsTheRowsFirst()
    {
        Picker p(ruvoTheme(RuvoTokens::clearDeskLight()));
        p.sources.push({kTwo});
        p.open();
        // Key events follow the focus widget, which is not dependable until the window is active.
        QVERIFY(QTest::qWaitForWindowActive(&p.window));
        p.row("screen:0")->setFocus(Qt::TabFocusReason);
        QStringList stops;
        // Starting on the first row, four Tabs visit the other row, Cancel and Refresh, then wrap
        // round to the first row. The disabled Share button is passed over.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName();
        }
        // Share is still off: nothing is chosen yet.
        QCOMPARE(stops,
                 QStringList({"share-source-window:7", "share-cancel", "share-refresh", "share-source-screen:0"}));
        // After the wrap the focus is on screen:0, so Return lands on a row and the confirm button
        // comes on.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        p.settle();
        QVERIFY(p.button("confirm-screen-share")->isEnabled());
    }

    void cancelAnswersNothing()
    {
        Picker p;
        p.sources.push({kTwo});
        p.open();
        // A row is chosen first to prove that Cancel discards it: the answer arrives with an empty
        // value, not with the selected id.
        p.row("screen:0")->click();
        p.button("share-cancel")->click();
        QVERIFY(waitUntil([&] { return p.answer->done; }));
        QVERIFY(!p.answer->value.has_value());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestDesktopSharePicker)
#include "tst_desktop_share_picker.moc"
