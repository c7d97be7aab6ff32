// The task, access and revision editors over a real test workspace: what a new task starts with
// and how its due day goes out in any time zone, a task a member may only look at, the access
// editor's owner and member rules, its refresh before a refused save's message and the retry that
// fails again, and the files that may become a next version.

#include "server/api.h"
#include "work/ui/access_editor.h"
#include "work/ui/decision_editor.h"
#include "work/ui/revision_editor.h"
#include "work/ui/task_editor.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_editor_rows.h"
#include "work/work_editor_support.h"
#include "work/work_words.h"
#include "workspace/domains/attachments.h"
#include "workspace/domains/work_items.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <ctime>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Waits for an editor of the given type and returns null if none came. It does not wait for
// loading, so a test of an editor that loads something adds its own wait. The lambda gives the
// macro's bare return a void function to leave.
template <typename T>
T *editorIn(OverlayWindow &win)
{
    T *editor = nullptr;
    [&] { QTRY_VERIFY((editor = win.findChild<T *>()) != nullptr); }();
    return editor;
}

// Returns the user ids in the order they are offered. It starts at 1 because entry 0 stands for no
// choice.
QStringList comboValues(QComboBox *combo)
{
    QStringList out;
    for (int i = 1; i < combo->count(); ++i)
        out << combo->itemData(i).toString();
    return out;
}

// Changes the zone of the whole process. tzset makes the C library read TZ again, so a caller has
// to put the old value back before other tests work with local times.
void setZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    tzset();
}

json::Object file(const char *text) { return json::parseObject(QByteArray(text)); }

} // namespace

// Each test that opens an editor follows the same path: sign in, load the channel's work, open the
// editor through its function, track the outcome, then compare the request the server received.
// The tracked outcome tells a finished dialog from a saved one.
class TestWorkEditors : public QObject {
    Q_OBJECT
private slots:
    void dueDaysGoOutAsTheInstantOfLocalMidnight_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("sent");
        QTest::newRow("UTC") << QByteArray("UTC") << QStringLiteral("2026-03-12T00:00:00.000Z");
        // Tokyo is nine hours ahead of UTC, so midnight on 12 March there is 15:00 UTC on the day
        // before. Sending the local date unchanged would be wrong by a day.
        QTest::newRow("east of UTC") << QByteArray("Asia/Tokyo") << QStringLiteral("2026-03-11T15:00:00.000Z");
        // New York moves its clocks on 8 March 2026, so on the 12th it is four hours behind UTC
        // and not five, which puts midnight at 04:00 UTC.
        QTest::newRow("west, after the clocks moved")
            << QByteArray("America/New_York") << QStringLiteral("2026-03-12T04:00:00.000Z");
    }
    void dueDaysGoOutAsTheInstantOfLocalMidnight()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QString, sent);
        const QByteArray before = qgetenv("TZ");
        // The zone has to be set before the date below is built, since a QDateTime without an
        // explicit zone is a local time.
        setZone(zone);
        QCOMPARE(workUtcText(QDateTime(QDate(2026, 3, 12), QTime(0, 0))), sent);
        const json::Value back = json::value(sent);
        // Reading the sent text back must give the same local midnight, so a day survives being
        // saved and opened again in the same zone.
        QCOMPARE(workLocalTime(&back), std::optional(QDateTime(QDate(2026, 3, 12), QTime(0, 0))));
        // An unset TZ reads as an empty array, and UTC is set in that case.
        setZone(before.isEmpty() ? QByteArray("UTC") : before);
    }

    void aNewTaskStartsWithTheSignedInUserAndNoDate()
    {
        WorkWorld w;
        RuvoApi &api = w.signIn(w.carol);
        auto data = loadedWork(api, w.general);
        OverlayWindow win;
        win.show();
        // No task is passed, which is what makes this a new one: the title of the dialog, the
        // default owner and the missing version all follow from it.
        auto outcome = track(openTaskEditor(win.button, *data, std::nullopt));
        auto *editor = editorIn<TaskEditor>(win);
        QVERIFY(editor);
        QCOMPARE(editor->frame()->findChild<QLabel *>(QStringLiteral("work-editor-title"))->text(),
                 QStringLiteral("Add a task"));
        QCOMPARE(editor->ownerField()->shownValue(), w.carol);
        QCOMPARE(editor->statusField()->currentText(), QStringLiteral("To do"));
        QCOMPARE(editor->dueField()->button()->text(), QStringLiteral("Due date: No date set"));
        QTRY_VERIFY(editor->titleField()->hasFocus());

        // The title is still empty, so the message appears at once and no request is recorded.
        editor->frame()->saveButton()->click();
        QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("task-title-message"))->text(),
                 QStringLiteral("Add a task title."));
        QVERIFY(w.server.requests("POST", "/api/channels/*/tasks").isEmpty());

        editor->titleField()->setText(QStringLiteral("  Write the notes "));
        editor->frame()->saveButton()->click();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->saved);
        const json::Object body = bodyOf(w.server.requests("POST", "/api/channels/*/tasks").first());
        QVERIFY(!body.contains("version"));
        QCOMPARE(json::stringOr(body, "title"), QStringLiteral("Write the notes"));
        QCOMPARE(json::stringOr(body, "owner_id"), w.carol);
        QCOMPARE(json::stringOr(body, "status"), QStringLiteral("todo"));
        // A task without a date sends the key with an explicit null. Testing just for a missing
        // value would not tell that from a key left out.
        QVERIFY(body.contains("due_at") && body.at("due_at").is_null());
    }

    void anEditedTaskSendsItsVersionAndItsDay()
    {
        WorkWorld w;
        // The due time is stored in microseconds: 1767225600 seconds is midnight UTC on 1 January
        // 2026, multiplied by a million. The qint64 keeps the product from overflowing an int.
        const QString id = w.items().addTask({.channelId = w.general,
                                              .title = QStringLiteral("Book the room"),
                                              .ownerId = w.carol,
                                              .status = QStringLiteral("in_progress"),
                                              .dueUs = qint64(1767225600) * 1000000,
                                              .createdBy = w.carol});
        RuvoApi &api = w.signIn(w.carol);
        auto data = loadedWork(api, w.general);
        OverlayWindow win;
        win.show();
        auto outcome = track(openTaskEditor(win.button, *data, data->tasks().first()));
        auto *editor = editorIn<TaskEditor>(win);
        QVERIFY(editor);
        QCOMPARE(editor->statusField()->currentText(), QStringLiteral("In progress"));
        // The time picker answers as if cancelled, yet the date below still changes: a task is due
        // on a day, so picking the day is enough here. The button text accordingly shows no time.
        editor->dueField()->setPickers(
            [](QWidget *, QDate, QDate, QDate) -> QCoro::Task<std::optional<QDate>> { co_return QDate(2026, 3, 12); },
            [](QWidget *, QTime) -> QCoro::Task<std::optional<QTime>> { co_return std::nullopt; });
        runSync(editor->dueField()->pick());
        QCOMPARE(editor->dueField()->button()->text(), QStringLiteral("Due date: 12 Mar 2026"));
        QVERIFY(win.grab().save(QDir::temp().filePath(QStringLiteral("ruvo-task-editor.png"))));
        editor->frame()->saveButton()->click();
        QTRY_VERIFY(outcome->done);
        const json::Object body = bodyOf(w.server.requests("PATCH", "/api/channels/*/tasks/*").first());
        QCOMPARE(body.at("version").to_number<qint64>(), 1);
        QCOMPARE(json::stringOr(body, "status"), QStringLiteral("in_progress"));
        // The expected text comes from the same conversion of local midnight, so the test holds in
        // whatever zone it runs.
        QCOMPARE(json::stringOr(body, "due_at"), workUtcText(QDateTime(QDate(2026, 3, 12), QTime(0, 0))));
        // The stored version moves from 1 to 2, which shows that the edit was accepted and that
        // the next one must send 2.
        QCOMPARE(w.items().task(id)->version, 2);
    }

    void theEditorsWorkByKeyboardInBothThemes()
    {
        WorkWorld w;
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        // One pass for each theme, with a new window but the same loaded data. The editors open
        // one after another, and each is waited for until it is done, so that Escape and the
        // typing reach the editor meant.
        for (const bool dark : {false, true}) {
            OverlayWindow win(ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight()), {900, 760});
            win.show();
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            auto task = track(openTaskEditor(win.button, *data, std::nullopt));
            auto *editor = editorIn<TaskEditor>(win);
            QVERIFY(editor);
            QTRY_VERIFY(editor->titleField()->hasFocus());
            // Typed into whatever has the focus, not into the title field directly, so a user who
            // starts typing at once is covered.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Call the venue"));
            // Tab walks the fields in reading order.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            // The first Tab leads from the title to the owner, the second to the status.
            QCOMPARE(QApplication::focusWidget(), editor->ownerField()->combo());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), editor->statusField());
            QVERIFY(win.grab().save(QDir::temp().filePath(QStringLiteral("ruvo-task-editor-%1.png").arg(theme))));
            // Escape closes the editor although a title was typed, and the outcome must say that
            // nothing was saved.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(task->done);
            QVERIFY(!task->saved);

            auto access = track(showChannelAccessEditor(win.button, *data));
            auto *accessEditor = editorIn<AccessEditor>(win);
            // The access editor loads the people after it opens, so the picture has to wait for
            // them.
            QTRY_VERIFY(accessEditor && !accessEditor->loadingPeople());
            // The editor has to come to rest before it is grabbed, or the picture could catch it
            // half way through a change.
            QVERIFY(waitForStillness());
            QVERIFY(win.grab().save(QDir::temp().filePath(QStringLiteral("ruvo-access-editor-%1.png").arg(theme))));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(access->done);

            auto decision = track(openDecisionEditor(win.button, *data, std::nullopt, std::nullopt));
            DecisionEditor *decisionEditor = nullptr;
            // The pointer is assigned again on each try, and loading is asked only once there is
            // an editor. Both have to hold in the same try.
            QTRY_VERIFY((decisionEditor = win.findChild<DecisionEditor *>()) && !decisionEditor->loading());
            decisionEditor->sourcesSection()->setExpanded(true);
            QVERIFY(waitForStillness());
            QVERIFY(win.grab().save(QDir::temp().filePath(QStringLiteral("ruvo-decision-editor-%1.png").arg(theme))));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(decision->done);

            // The file record is made by hand, with an id and a name, since the data loaded here
            // comes from a workspace to which the test uploaded no files.
            auto revision = track(openRevisionEditor(
                win.button, *data, json::parseObject(QByteArray(R"({"id":"f1","name":"plan.pdf"})"))));
            QTRY_VERIFY(win.findChild<RevisionEditor *>());
            QVERIFY(waitForStillness());
            QVERIFY(win.grab().save(QDir::temp().filePath(QStringLiteral("ruvo-revision-editor-%1.png").arg(theme))));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QTRY_VERIFY(revision->done);
        }
    }

    // A status this editor does not offer shows no choice and goes back as it came; the server's
    // refusal keeps the dialog open with what was typed.
    // A title longer than the field takes (160 characters of emoji are 320 UTF-16 units, or one
    // written elsewhere) stays whole: changing only the status used to send it cut in half.
    void aLongTitleGoesBackWhole()
    {
        WorkWorld w;
        QString title;
        for (int i = 0; i < 160; ++i)
            title += QString::fromUtf8("\U0001F680");
        // Stored directly in the workspace, so the title does not pass through the field on its
        // way in.
        w.items().addTask({.channelId = w.general, .title = title, .ownerId = w.alice, .createdBy = w.alice});
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        OverlayWindow win;
        win.show();
        auto outcome = track(openTaskEditor(win.button, *data, data->tasks().first()));
        auto *editor = editorIn<TaskEditor>(win);
        QVERIFY(editor);
        QCOMPARE(editor->titleField()->text(), title);
        // Its counter counts characters as a person sees them, and the full field takes no more.
        const auto *count = editor->findChild<QLabel *>(editor->titleField()->objectName() + QStringLiteral("-count"));
        QVERIFY(count);
        // 160 characters are 320 UTF-16 units here, so a counter that used the length of the
        // string would read 320.
        QCOMPARE(count->text(), QStringLiteral("160/160"));
        // Moves the cursor to the end without selecting. With the text selected, the next key
        // would replace it instead of meeting the limit.
        editor->titleField()->end(false);
        QTest::keyClicks(editor->titleField(), QStringLiteral("x"));
        QCOMPARE(editor->titleField()->text(), title);
        editor->statusField()->setCurrentIndex(2);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand to act as a
        // user's choice. Index 2 is the status sent as "done".
        emit editor->statusField()->activated(2);
        editor->frame()->saveButton()->click();
        QTRY_VERIFY(outcome->done);
        const json::Object body = bodyOf(w.server.requests("PATCH", "/api/channels/*/tasks/*").first());
        QCOMPARE(json::stringOr(body, "title"), title);
        QCOMPARE(json::stringOr(body, "status"), QStringLiteral("done"));
    }

    void anUnknownStatusGoesBackUnchanged()
    {
        WorkWorld w;
        // The status "blocked" is written straight into the workspace, because the editor has no
        // entry for it.
        w.items().addTask({.channelId = w.general,
                           .title = QStringLiteral("Book the room"),
                           .ownerId = w.alice,
                           .status = QStringLiteral("blocked"),
                           .createdBy = w.alice});
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        OverlayWindow win;
        win.show();
        auto outcome = track(openTaskEditor(win.button, *data, data->tasks().first()));
        auto *editor = editorIn<TaskEditor>(win);
        QVERIFY(editor);
        // -1 means that no entry is selected. Falling back to the first one would turn the task
        // into "to do" as soon as somebody saved another field.
        QCOMPARE(editor->statusField()->currentIndex(), -1);
        editor->titleField()->setText(QStringLiteral("Book the big room"));
        editor->frame()->saveButton()->click();
        // No reply is scripted here: the refusal comes from the test server's own check of the
        // status.
        QTRY_VERIFY(!editor->frame()->errorLabel()->text().isEmpty());
        QCOMPARE(editor->frame()->errorLabel()->text(), QStringLiteral("A task is to do, in progress or done."));
        const json::Object body = bodyOf(w.server.requests("PATCH", "/api/channels/*/tasks/*").first());
        // The status goes out as it was stored, so the server decides about it and the editor does
        // not replace it silently.
        QCOMPARE(json::stringOr(body, "status"), QStringLiteral("blocked"));
        QVERIFY(!outcome->done);
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Book the big room"));
        // The fields are usable again after the refusal, and the new title is still in place for
        // another attempt.
        QVERIFY(editor->titleField()->isEnabled());
    }

    void aMemberWhoMayNotEditOnlyLooks()
    {
        WorkWorld w;
        // Alice is both owner and creator, so carol, who is neither, may open the task but not
        // change it.
        w.items().addTask({.channelId = w.general,
                           .title = QStringLiteral("Book the room"),
                           .ownerId = w.alice,
                           .createdBy = w.alice});
        RuvoApi &api = w.signIn(w.carol);
        auto data = loadedWork(api, w.general);
        OverlayWindow win;
        win.show();
        auto outcome = track(openTaskEditor(win.button, *data, data->tasks().first()));
        auto *editor = editorIn<TaskEditor>(win);
        QVERIFY(editor);
        QVERIFY(!editor->canEdit());
        // The combo and the button are checked inside their fields, since these are the widgets a
        // user operates.
        for (QWidget *field : QList<QWidget *>{editor->titleField(), editor->ownerField()->combo(),
                                               editor->statusField(), editor->dueField()->button()})
            QVERIFY(!field->isEnabled());
        QVERIFY(editor->note()->isVisible());
        QCOMPARE(editor->note()->text(),
                 QStringLiteral("The owner, creator or a channel manager can update this task."));
        QVERIFY(!editor->frame()->saveButton()->isVisible());
        QCOMPARE(editor->frame()->cancelButton()->text(), QStringLiteral("Close"));
        // With the fields disabled, the focus goes to Close, so the dialog can be left from the
        // keyboard. The space bar below does so.
        QTRY_VERIFY(editor->frame()->cancelButton()->hasFocus());
        QTest::keyClick(editor->frame()->cancelButton(), Qt::Key_Space);
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->saved);
    }

    void privateAccessNarrowsTheOwnersAndKeepsTheOwnersRow()
    {
        WorkWorld w;
        // Three more workspace users, none of them added to the channel: an agent, an external
        // person and a guest. They show which kinds of user the editor offers.
        const QString agent = w.ws().addUser({.username = QStringLiteral("helperbot"),
                                              .password = QStringLiteral("correct horse battery"),
                                              .kind = QStringLiteral("agent")});
        const QString outsider = w.ws().addUser({.username = QStringLiteral("olga"),
                                                 .password = QStringLiteral("correct horse battery"),
                                                 .external = true});
        const QString guest = w.ws().addUser({.username = QStringLiteral("gus"),
                                              .password = QStringLiteral("correct horse battery"),
                                              .kind = QStringLiteral("guest")});
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        OverlayWindow win(fallbackTheme(), {900, 900});
        win.show();
        auto outcome = track(showChannelAccessEditor(win.button, *data));
        auto *editor = editorIn<AccessEditor>(win);
        QVERIFY(editor);
        QTRY_VERIFY(!editor->loadingPeople());
        QStringList offered;
        for (const User &u : editor->people())
            offered << u.id();
        // A guest may be chosen as a member, while agents and external people are left out of the
        // list.
        QVERIFY(offered.contains(guest));
        QVERIFY(!offered.contains(agent) && !offered.contains(outsider));
        // While the channel is public, the line counts everyone offered. After the switch it
        // counts the selected ones, and gus is then offered but not selected.
        QCOMPARE(editor->countLine()->text(), QStringLiteral("%1 workspace members").arg(offered.size()));

        editor->privateSwitch()->click();
        QTRY_COMPARE(editor->countLine()->text(), QStringLiteral("3 selected members"));
        // For a private channel the owner has to be one of the selected members, so the choice
        // narrows to those three.
        QCOMPARE(comboValues(editor->ownerField()->combo()), (QStringList{w.alice, w.bob, w.carol}));
        auto *carolRow = editor->peopleBox()->findChild<WorkCheckRow *>(QStringLiteral("person-") + w.carol);
        auto *aliceRow = editor->peopleBox()->findChild<WorkCheckRow *>(QStringLiteral("person-") + w.alice);
        QVERIFY(carolRow && aliceRow);
        // The row of the current owner is locked, so the owner cannot be unchecked and the channel
        // cannot lose its owner from its members.
        QVERIFY(!aliceRow->box()->isEnabled());
        QVERIFY(aliceRow->subtitle().endsWith(QStringLiteral(" · Channel owner")));
        // Unchecking carol must take her out of the possible owners as well, otherwise someone who
        // is no longer a member could be chosen.
        carolRow->box()->click();
        QTRY_COMPARE(comboValues(editor->ownerField()->combo()), (QStringList{w.alice, w.bob}));
        QVERIFY(waitForStillness());
        QVERIFY(win.grab().save(QDir::temp().filePath(QStringLiteral("ruvo-access-editor.png"))));

        editor->frame()->saveButton()->click();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->saved);
        const json::Object body = bodyOf(w.server.requests("PATCH", "/api/channels/*/workspace").first());
        QCOMPARE(body.at("is_private").as_bool(), true);
        // Saved as private, the body lists the selected members, the owner among them and carol no
        // longer.
        QCOMPARE(idsOf(body, "member_ids"), (QStringList{w.alice, w.bob}));

        // Now private: the switch cannot be turned back.
        runSync(data->refresh());
        auto again = track(showChannelAccessEditor(win.button, *data));
        AccessEditor *second = nullptr;
        QTRY_VERIFY((second = win.findChild<AccessEditor *>()) && second != editor);
        QVERIFY(!second->privateSwitch()->isEnabled());
        // setChecked works on a disabled switch too, so this goes past what a click could do. The
        // switch has to put itself back to checked.
        second->privateSwitch()->setChecked(false);
        QVERIFY(second->privateSwitch()->isChecked());
    }

    void aPublicSaveSendsNoMembersAndAConflictFailsUntilReopened()
    {
        WorkWorld w;
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        OverlayWindow win;
        win.show();
        auto outcome = track(showChannelAccessEditor(win.button, *data));
        auto *editor = editorIn<AccessEditor>(win);
        QVERIFY(editor);
        QTRY_VERIFY(!editor->loadingPeople());

        // bob changes the channel meanwhile.
        RuvoApi &bob = w.signIn(w.bob);
        json::Object change;
        // Bob sends the version that was loaded and is the first to write, so his change is
        // accepted and raises the version.
        change["version"] = data->channel().at("version");
        change["owner_id"] = json::value(w.alice);
        change["target_at"] = "2026-06-01T09:00:00.000Z";
        change["is_private"] = false;
        runSync(bob.requestJson(QStringLiteral("PATCH"),
                                QStringLiteral("/api/channels/") + w.general + QStringLiteral("/workspace"), change));

        editor->frame()->saveButton()->click();
        QTRY_VERIFY(!editor->frame()->errorLabel()->text().isEmpty());
        const QString error = editor->frame()->errorLabel()->text();
        // The message has two parts: the server's reason in front, checked further down, and the
        // editor's request to reopen at the end.
        QVERIFY2(error.endsWith(AccessEditor::kReopen), qPrintable(error));
        // The refresh reached the server before the message showed.
        const auto patch = w.server.lastRequest("PATCH", "/api/channels/*/workspace");
        const auto get = w.server.lastRequest("GET", "/api/channels/*/workspace");
        QVERIFY(patch && get && get->sequence > patch->sequence);
        // The loaded data now carries bob's target date, so what lies behind the dialog is up to
        // date although the save failed.
        QCOMPARE(json::stringOr(data->channel(), "target_at").left(10), QStringLiteral("2026-06-01"));
        QVERIFY2(error.startsWith(QStringLiteral("Someone else changed this channel.")), qPrintable(error));
        // The channel is public, so the body has no member list at all. An empty list could be
        // taken for a request to remove everyone.
        QVERIFY(!bodyOf(*patch).contains("member_ids"));

        editor->frame()->saveButton()->click();
        // Three in total: bob's change, alice's refused save and this retry. It must fail again,
        // because the refreshed data does not give the open editor a new version. Otherwise a
        // second click would overwrite bob's change unseen.
        QTRY_COMPARE(w.server.requests("PATCH", "/api/channels/*/workspace").size(), 3);
        // The request is recorded before its reply is handled, so the test waits for the button
        // before it reads the message.
        QTRY_VERIFY(editor->frame()->saveButton()->isEnabled());
        QVERIFY(editor->frame()->errorLabel()->text().endsWith(AccessEditor::kReopen));
        QVERIFY(!outcome->done);
    }

    void aViewerSeesPlainRowsAndOnlyClose()
    {
        WorkWorld w;
        RuvoApi &api = w.signIn(w.carol);
        auto data = loadedWork(api, w.general);
        OverlayWindow win;
        win.show();
        track(showChannelAccessEditor(win.button, *data));
        auto *editor = editorIn<AccessEditor>(win);
        QVERIFY(editor);
        // Checked without waiting: somebody who may not change the access needs no list of people
        // to choose from, so nothing is being loaded.
        QVERIFY(!editor->loadingPeople());
        QVERIFY(editor->peopleBox()->findChildren<WorkCheckRow *>().isEmpty());
        // The three people shown come from the channel's own data, as the last check confirms: no
        // request for the workspace's users was made.
        QCOMPARE(editor->people().size(), 3);
        QVERIFY(!editor->frame()->saveButton()->isVisible());
        QCOMPARE(editor->frame()->cancelButton()->text(), QStringLiteral("Close"));
        QVERIFY(editor->findChild<QLabel *>() != nullptr);
        bool noted = false;
        // The note is looked for by its text among the labels of the editor, so changing the
        // wording means changing it here too.
        for (QLabel *l : editor->findChildren<QLabel *>())
            noted = noted || l->text() == QStringLiteral("A channel manager can update membership and access.");
        QVERIFY(noted);
        QVERIFY(w.server.requests("GET", "/api/users").isEmpty());
    }

    // Checks the selection alone, without a window or a server. A file can become the next version
    // if it is not the file itself and is not linked to another one.
    void onlyFilesOutsideAnyChainAreOffered()
    {
        const json::Object self = file(R"({"id":"f1","name":"plan.pdf","version":3})");
        const QList<json::Object> files{
            self,
            file(R"({"id":"f2","name":"later.pdf","root_id":"f1"})"),
            file(R"({"id":"f3","name":"chained.pdf","root_id":"f3","revision_ids":["f3","f9"]})"),
            file(R"({"id":"f4","name":"fresh.pdf","root_id":"f4","revision_ids":["f4"]})"),
            file(R"({"id":"f5","name":"loose.pdf"})"),
        };
        QStringList ids;
        for (const json::Object &f : revisionCandidates(files, self))
            ids << json::stringOr(f, "id");
        QCOMPARE(ids, (QStringList{QStringLiteral("f4"), QStringLiteral("f5")}));
        // The file cannot follow itself, so a channel with no other file gives an empty list.
        QVERIFY(revisionCandidates({self}, self).isEmpty());
    }

    void linkingTheNextVersion()
    {
        WorkWorld w;
        auto &files = w.ws().get<testing::AttachmentsDomain>();
        QStringList ids;
        // Two files, each posted in its own message. ids[0] is the one to be replaced and ids[1]
        // the one that replaces it.
        for (const char *name : {"plan.pdf", "plan-v2.pdf"}) {
            const QString id = files.upload(w.alice, w.general, QString::fromLatin1(name), "%PDF-1.4\n");
            testing::PostOptions with;
            with.attachmentIds = {id};
            w.ws().postMessage(w.general, w.alice, QString(), with);
            ids << id;
        }
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        OverlayWindow win;
        win.show();
        auto outcome = track(openRevisionEditor(win.button, *data, data->files().first()));
        auto *editor = editorIn<RevisionEditor>(win);
        QVERIFY(editor);
        // It is gone once saved, and the next one may be made at its address: tell them apart by guard.
        const QPointer<RevisionEditor> first(editor);
        editor->frame()->saveButton()->click();
        // A save with nothing chosen is stopped in the editor, although one file is on offer: it
        // is not chosen for the user.
        QCOMPARE(editor->frame()->errorLabel()->text(), QStringLiteral("Choose a shared file first."));
        QCOMPARE(editor->choice()->count(), 1);
        editor->choose(ids[1]);
        editor->frame()->saveButton()->click();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->saved);
        const json::Object body = bodyOf(w.server.requests("POST", "/api/channels/*/files/*/revisions").first());
        QCOMPARE(json::stringOr(body, "replacement_id"), ids[1]);
        // The body carries the version of the file being replaced, which is still 1 because
        // nothing has been linked to it yet.
        QCOMPARE(body.at("version").to_number<qint64>(), 1);

        // Linked, neither file can be the next version of the other any more.
        runSync(data->refresh());
        auto none = track(openRevisionEditor(win.button, *data, data->files().first()));
        // Searches all revision editors in the window, as the saved one may still be there. Once
        // that one is deleted the guard reads as null, so whichever editor is found is the new
        // one.
        const auto another = [&]() -> RevisionEditor * {
            for (RevisionEditor *e : win.findChildren<RevisionEditor *>())
                if (e != first.data())
                    return e;
            return nullptr;
        };
        RevisionEditor *second = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((second = another()), 20000);
        // With no file left to choose, the editor shows this label instead, hides Save and leaves
        // just Close.
        QVERIFY(second->findChild<QLabel *>(QStringLiteral("revision-none")));
        QVERIFY(!second->frame()->saveButton()->isVisible());
        QCOMPARE(second->frame()->cancelButton()->text(), QStringLiteral("Close"));
    }
};

} // namespace RUVO_TEST_FILE

// The .moc include has to stay below the class: it defines the meta object through which Qt Test
// finds the slots and pairs the _data slot with its test.
RUVO_TEST_MAIN(TestWorkEditors)
#include "tst_work_editors.moc"
