// The work editors' frame and fields: a busy frame cannot be left by any way, a required person
// field that holds someone outside its members asks for a choice, and a cancelled time keeps the
// old date.

#include "kit/overlay_window.h"
#include "support/run_sync.h"
#include "work/ui/work_editor_frame.h"

#include <QDir>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

// These tests drive the frame and the fields directly, with local data and callbacks that record
// what they are told, so no server is involved.
class TestWorkEditorFrame : public QObject {
    Q_OBJECT
private slots:
    void aBusyFrameCannotBeLeft()
    {
        OverlayWindow w;
        w.show();
        int saves = 0;
        auto *frame = new WorkEditorFrame(QStringLiteral("Edit task"), new QLabel(QStringLiteral("fields")),
                                          [&saves] { ++saves; });
        Route *route = WorkEditorFrame::open(w.button, frame);
        // Counts the attempts to leave that were turned down. A route that merely ignored them
        // would stay open too, but would not emit this signal.
        QSignalSpy refused(route, &Route::popRefused);
        QCOMPARE(frame->cancelButton()->text(), QStringLiteral("Cancel"));
        QCOMPARE(frame->saveButton()->text(), QStringLiteral("Save"));
        // Tab goes from field to field: the frame that scrolls them is no stop (nor ring) of its own.
        for (QScrollArea *scroll : frame->findChildren<QScrollArea *>())
            QVERIFY(!(scroll->focusPolicy() & Qt::TabFocus));
        // While the frame is not busy, one click calls the save callback once. The frame does not
        // make itself busy: the test does that in the next step.
        frame->saveButton()->click();
        QCOMPARE(saves, 1);

        frame->setBusy(true);
        QVERIFY(!frame->closeButton()->isEnabled());
        QVERIFY(!frame->cancelButton()->isEnabled());
        QVERIFY(!frame->saveButton()->isEnabled());
        QCOMPARE(frame->saveButton()->text(), QStringLiteral("Saving…"));
        QVERIFY(w.grab().save(QDir::temp().filePath(QStringLiteral("ruvo-work-editor-busy.png"))));
        // Three ways out are tried: Escape, a click near the corner of the route, outside the
        // dialog, and a pop through the navigator. Each must be refused and reported, which gives
        // the count of 3.
        QTest::keyClick(route, Qt::Key_Escape);
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
        w.nav->maybePop();
        QVERIFY(!route->isFinished());
        QCOMPARE(refused.count(), 3);

        // The error is set while the frame is still busy, the order in which a failed save ends.
        // Ending the busy state must not clear it.
        frame->setError(QStringLiteral("Someone else changed this task. Reopen it to see the latest."));
        frame->setBusy(false);
        QVERIFY(frame->errorLabel()->isVisible());
        // Shows that the refusal was tied to the busy state: the same key now finishes the route.
        QTest::keyClick(route, Qt::Key_Escape);
        QVERIFY(route->isFinished());
    }

    // Passing a null callback is how a frame is made read-only: the save button is hidden, and the
    // remaining button reads "Close" because there is nothing to cancel.
    void withoutASaveOnlyClose()
    {
        OverlayWindow w;
        w.show();
        auto *frame = new WorkEditorFrame(QStringLiteral("Versions"), new QLabel(QStringLiteral("list")), nullptr);
        WorkEditorFrame::open(w.button, frame);
        QCOMPARE(frame->cancelButton()->text(), QStringLiteral("Close"));
        QVERIFY(!frame->saveButton()->isVisible());
    }

    void aRequiredPersonOutsideTheMembers()
    {
        // The first member has a display name and the second has only a username, so the list must
        // fall back to "bo". The value "u9" used below belongs to neither.
        const QList<User> members{
            User::fromJson(json::parseObject(QByteArray(R"({"id":"u1","username":"ann","display_name":"Ann Lee"})"))),
            User::fromJson(json::parseObject(QByteArray(R"({"id":"u2","username":"bo"})")))};
        QStringList chosen;
        WorkMemberField owner(
            QStringLiteral("Owner"), QStringLiteral("u9"), members, [&chosen](const QString &id) { chosen << id; },
            true, true);
        QCOMPARE(owner.combo()->currentText(), QStringLiteral("Choose a person"));
        QCOMPARE(owner.combo()->itemText(1), QStringLiteral("Ann Lee"));
        QCOMPARE(owner.combo()->itemText(2), QStringLiteral("bo"));
        // An owner outside the members counts as no choice, so the required field fails. The
        // message is built from the field's label in lower case.
        QCOMPARE(owner.validate(), std::optional<QString>(QStringLiteral("Choose a owner.")));

        // New members start the field again from the shown value.
        owner.setMembers(members.mid(1), QStringLiteral("u2"));
        QCOMPARE(owner.shownValue(), QStringLiteral("u2"));
        QCOMPARE(owner.validate(), std::nullopt);

        // The last argument is false here and was true for the owner: with it off, an empty value
        // is valid.
        WorkMemberField approver(QStringLiteral("Approver"), QString(), members, nullptr, true, false);
        QCOMPARE(approver.validate(), std::nullopt);
    }

    // A person with a very long name does not widen the editor past its width: the choice shows
    // the name cut, and the form scrolls only down.
    void aLongNameFitsTheEditorsWidth()
    {
        OverlayWindow w;
        w.resize(900, 700);
        w.show();
        // 6 + 70 = 76 characters, with the wide letter w, so the name cannot fit the editor at its
        // normal width.
        const QString longName = QStringLiteral("Alice ") + QString(70, QLatin1Char('w'));
        const QList<User> members{User::fromJson(json::parseObject(
            QStringLiteral(R"({"id":"u1","username":"alice","display_name":"%1"})").arg(longName).toUtf8()))};
        auto *owner = new WorkMemberField(QStringLiteral("Owner"), QStringLiteral("u1"), members, nullptr, true, true);
        auto *frame = new WorkEditorFrame(QStringLiteral("Task details"), owner, [] {});
        WorkEditorFrame::open(w.button, frame);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The combo still holds the full name. The cut concerns how it is drawn, not the value.
        QCOMPARE(owner->combo()->currentText(), longName);
        auto *scroll = frame->findChild<QScrollArea *>();
        QVERIFY(scroll);
        QTRY_VERIFY(scroll->viewport()->width() > 0);
        // Delivers pending layout requests now, so the widths read below are the final ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // A maximum of 0 means that there is nothing to scroll to sideways. The width check after
        // it rules out a combo that is clipped by the viewport.
        QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
        QVERIFY(owner->combo()->width() <= scroll->viewport()->width());
    }

    void aCancelledTimeKeepsTheOldDate()
    {
        const QDateTime old(QDate(2026, 3, 7), QTime(9, 5));
        // Records each reported change, so the test sees how often the field reported as well as
        // what.
        QList<std::optional<QDateTime>> changes;
        WorkDateField due(
            QStringLiteral("Due"), old, [&changes](std::optional<QDateTime> v) { changes << v; }, true, true);
        QCOMPARE(due.button()->text(), QStringLiteral("Due: 7 Mar 2026 · 09:05"));
        std::optional<QTime> time;
        due.setPickers(
            [](QWidget *, QDate, QDate, QDate) -> QCoro::Task<std::optional<QDate>> { co_return QDate(2026, 4, 1); },
            [&time](QWidget *, QTime) -> QCoro::Task<std::optional<QTime>> { co_return time; });
        runSync(due.pick());
        // The date was picked but the time was cancelled, so nothing is reported. Reporting after
        // the first step would leave the new date with a time nobody chose.
        QVERIFY(changes.isEmpty());
        time = QTime(14, 30);
        runSync(due.pick());
        // Date and time arrive together as one change: a single entry, with nothing left over from
        // the cancelled attempt.
        QCOMPARE(changes, (QList<std::optional<QDateTime>>{QDateTime(QDate(2026, 4, 1), QTime(14, 30))}));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkEditorFrame)
#include "tst_work_editor_frame.moc"
