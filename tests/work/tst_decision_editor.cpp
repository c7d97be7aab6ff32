// The decision editor over a real test workspace: a message older than the newest page is
// offered on top and checked, the link sets keep the order things were checked in and are sent
// in it, the limits stop a save before anything is sent, an edit sends its version and a refused
// write keeps the dialog with what was typed, and a channel that cannot be loaded gives a notice
// and no dialog.

#include "server/api.h"
#include "kit/ui/grapheme_fields.h"
#include "work/ui/decision_editor.h"
#include "work/ui/work_editor_frame.h"
#include "work/ui/work_editor_rows.h"
#include "work/work_editor_support.h"
#include "workspace/domains/attachments.h"
#include "workspace/domains/work_items.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using testing::Reply;

namespace {

// Picks a person as a user would. setCurrentIndex alone changes the selection but does not emit
// activated, which Qt keeps for a user's choice, so the signal is emitted by hand afterwards.
void choose(WorkMemberField *field, const QString &userId)
{
    QComboBox *combo = field->combo();
    const int index = combo->findData(userId);
    // Refuses both -1, when the user is not offered, and 0, the entry that stands for no choice. A
    // failure here returns from the helper but not from the calling test, which goes on with the
    // old selection.
    QVERIFY(index > 0);
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

// Collects the check rows in layout order, which is the order on screen, so tests may index into
// the result. Spacers and widgets of other types fail the cast and are skipped.
QList<WorkCheckRow *> rowsOf(WorkSelectionSection *section)
{
    QList<WorkCheckRow *> out;
    for (int i = 0; i < section->rows()->count(); ++i) {
        if (auto *row = qobject_cast<WorkCheckRow *>(section->rows()->itemAt(i)->widget()))
            out << row;
    }
    return out;
}

// Waits for the editor to appear and then for its loading to end, because the rows are not
// complete before that. Gives null when no editor came, so callers check the result before using
// it.
DecisionEditor *openEditor(OverlayWindow &win)
{
    DecisionEditor *editor = nullptr;
    // QTRY_VERIFY expands to a bare return on failure, which does not compile in a function that
    // returns a pointer. The lambda, called at once, gives it a void function to return from. The
    // same holds for the next line, which tests the pointer again because a failure here does not
    // leave openEditor.
    [&] { QTRY_VERIFY((editor = win.findChild<DecisionEditor *>()) != nullptr); }();
    [&] { QTRY_VERIFY(editor && !editor->loading()); }();
    return editor;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests that need a server build their own WorkWorld, so requests
// recorded in one cannot be counted in another.
class TestDecisionEditor : public QObject {
    Q_OBJECT
private slots:
    void proposingFromAnOlderMessage()
    {
        WorkWorld w;
        const QString old = w.ws().postMessage(w.general, w.carol, QStringLiteral("We should freeze on Tuesday."));
        // These 55 newer messages push the first one off the newest page, so it has to reach the
        // list through the seed passed to the editor below.
        for (int i = 0; i < 55; ++i)
            w.ws().postMessage(w.general, w.bob, QStringLiteral("chatter %1").arg(i));
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        OverlayWindow win;
        win.show();
        // The seed is read from the workspace's own record, so its id is the one the server knows
        // and the source link can be compared with it at the end.
        const Message seed = Message::fromJson(w.ws().message(old));
        auto outcome = track(openDecisionEditor(win.button, *data, std::nullopt, seed));
        DecisionEditor *editor = openEditor(win);
        QVERIFY(editor);

        // On top of the list, checked, and its body is the proposal.
        const QList<WorkCheckRow *> rows = rowsOf(editor->sourcesSection());
        QVERIFY(!rows.isEmpty());
        QCOMPARE(rows.first()->title(), QStringLiteral("We should freeze on Tuesday."));
        QVERIFY(rows.first()->isChecked());
        QCOMPARE(editor->bodyField()->toPlainText(), QStringLiteral("We should freeze on Tuesday."));
        // Exactly one source is linked: the seed is checked for the user, while the other listed
        // messages stay unchecked.
        QCOMPARE(editor->sourcesSection()->count(), 1);
        QCOMPARE(editor->ownerField()->shownValue(), w.alice);
        QVERIFY(editor->titleField()->hasFocus());

        // Nothing goes out while the form is incomplete.
        editor->frame()->saveButton()->click();
        QCOMPARE(editor->findChild<QLabel *>(QStringLiteral("decision-title-message"))->text(),
                 QStringLiteral("Add a clear title."));
        QCOMPARE(editor->approverField()->message()->text(), QStringLiteral("Choose a approver."));
        QVERIFY(w.server.requests("POST", "/api/channels/*/decisions").isEmpty());

        // The spaces around the title are there to be trimmed: "Ship it" is what must arrive in
        // the request.
        editor->titleField()->setText(QStringLiteral("  Ship it  "));
        choose(editor->approverField(), w.bob);
        // The real reply is held back for 300 ms, which keeps the first save under way while the
        // second click arrives.
        w.server.script("POST", "/api/channels/*/decisions", Reply::real().after(300));
        editor->frame()->saveButton()->click();
        // A double click on Save. The first click has to disable the button before it returns,
        // otherwise this one would send a second POST and the count of 1 below would fail.
        editor->frame()->saveButton()->click();
        QVERIFY(!editor->frame()->saveButton()->isEnabled());
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->saved);
        const auto sent = w.server.requests("POST", "/api/channels/*/decisions");
        QCOMPARE(sent.size(), 1);
        const json::Object body = bodyOf(sent.first());
        // A new decision has no version to compare against, so the key must be absent from the
        // body, not null or zero.
        QVERIFY(!body.contains("version"));
        QCOMPARE(json::stringOr(body, "title"), QStringLiteral("Ship it"));
        QCOMPARE(json::stringOr(body, "owner_id"), w.alice);
        QCOMPARE(json::stringOr(body, "approver_id"), w.bob);
        // The seed's id goes out although the test did not click its row: being checked on opening
        // is enough to link it.
        QCOMPARE(idsOf(body, "source_message_ids"), QStringList{old});
    }

    void linksKeepTheirOrderAndTheirLimit()
    {
        WorkWorld w;
        auto &files = w.ws().get<testing::AttachmentsDomain>();
        QStringList fileIds;
        // 51 files is one more than a save accepts: the first save below fails with 51 links and
        // the second passes with 50.
        for (int i = 0; i < 51; ++i) {
            const QString id = files.upload(w.alice, w.general, QStringLiteral("sheet-%1.csv").arg(i), "a,b\n");
            testing::PostOptions with;
            with.attachmentIds = {id};
            // Each file is attached to a message of its own without text. The ids are kept in
            // upload order, which the expected order is later built from.
            w.ws().postMessage(w.general, w.alice, QString(), with);
            fileIds << id;
        }
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        // Guards the rest of the test: with fewer files loaded, the limit would not be reached and
        // the first save would go out.
        QCOMPARE(data->files().size(), 51);
        OverlayWindow win;
        win.show();
        auto outcome = track(openDecisionEditor(win.button, *data, std::nullopt, std::nullopt));
        DecisionEditor *editor = openEditor(win);
        QVERIFY(editor);
        editor->titleField()->setText(QStringLiteral("Pick the sheets"));
        choose(editor->approverField(), w.bob);

        // Checked from the last file to the first: that is the order they go out in.
        QList<WorkCheckRow *> rows = rowsOf(editor->evidenceSection());
        QCOMPARE(rows.size(), 51);
        // Clicking from the last row to the first makes the order of checking the reverse of the
        // order on screen, so a body built by walking the rows from top to bottom would fail the
        // comparison at the end.
        for (auto it = rows.crbegin(); it != rows.crend(); ++it)
            (*it)->box()->click();
        // The section itself accepts the 51st check and counts it. The limit is applied when
        // saving, so the user can see the full selection and decide what to drop.
        QCOMPARE(editor->evidenceSection()->count(), 51);
        editor->frame()->saveButton()->click();
        QCOMPARE(editor->frame()->errorLabel()->text(), DecisionEditor::kTooManyLinks);
        QVERIFY(w.server.requests("POST", "/api/channels/*/decisions").isEmpty());

        // Unchecks a row from the middle of the selection. That brings the count to 50, and the
        // links before and after it must keep their order.
        rows[2]->box()->click();
        editor->frame()->saveButton()->click();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->saved);
        QStringList expected = fileIds;
        // The expected list is the upload order turned round, without the third file: indexes 50,
        // 49 and so on down to 3, then 1 and 0, which makes 50 ids.
        std::reverse(expected.begin(), expected.end());
        expected.removeAll(fileIds[2]);
        const json::Object body = bodyOf(w.server.requests("POST", "/api/channels/*/decisions").first());
        QCOMPARE(idsOf(body, "evidence_attachment_ids"), expected);
    }

    // A field at its limit: what an edit adds past it is cut from the addition, never from the
    // text already there (typing in the middle of a full proposal dropped its last character, each
    // time), and the limit counts what a person sees as characters, not UTF-16 units.
    void aLimitCutsWhatIsAddedNotWhatWasThere_data()
    {
        QTest::addColumn<bool>("multiLine");
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("at");
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("cursor");
        // Each of these three is one character to a reader but takes more than one UTF-16 unit:
        // the accented e is two code points in 2 units, the thumb with its skin tone two code
        // points in 4 units, and the grin one code point in 2 units.
        const QString accent = QStringLiteral("e\u0301");
        const QString thumb = QString::fromUtf8("\U0001F44D\U0001F3FD");
        const QString grin = QString::fromUtf8("\U0001F600");
        for (const bool multi : {true, false}) {
            const char *kind = multi ? "multi-line: " : "one line: ";
            // Starts a row and fills its first column. It returns the row by reference, so the
            // caller streams the other five values in the order the columns were added above. The
            // prefix keeps the names of the two passes apart.
            auto row = [&](const char *name) -> QTestData & {
                return QTest::newRow((QByteArray(kind) + name).constData()) << multi;
            };
            // Ten characters are already at the limit of 10, so the X is dropped and the cursor
            // stays at 3. Cutting the end of the result instead would give "abcXdefghi".
            row("typed in the middle of a full text") << "abcdefghij" << 3 << "X"
                                                      << "abcdefghij" << 3;
            row("typed at the end of a full text") << "abcdefghij" << 10 << "X"
                                                   << "abcdefghij" << 10;
            // Five characters leave room for five more, so "01234" goes in at position 2 and the
            // cursor ends behind it, at 2 + 5 = 7.
            row("a paste keeps its first part") << "abcde" << 2 << "0123456789"
                                                << "ab01234cde" << 7;
            row("a paste that fits") << "abc" << 1 << "12"
                                     << "a12bc" << 3;
            // Nine letters and one emoji make ten characters and fit. Cursor positions count
            // UTF-16 units, hence 9 + 2 = 11.
            row("an emoji counts once") << "abcdefghi" << 9 << grin << QStringLiteral("abcdefghi") + grin << 11;
            // Eight letters leave room for two characters. The accent and the thumb take it and
            // the x is dropped, so the cursor lands at 8 + 2 + 4 = 14. A limit counted in units
            // would cut the thumb apart.
            row("a character of several code points is never split")
                << "abcdefgh" << 8 << accent + thumb + QStringLiteral("x")
                << QStringLiteral("abcdefgh") + accent + thumb << 14;
        }
    }

    // Runs each row against one of the two kinds of field. Both are limited to 10 characters and
    // must agree on the resulting text and on the cursor position.
    void aLimitCutsWhatIsAddedNotWhatWasThere()
    {
        QFETCH(bool, multiLine);
        QFETCH(QString, before);
        QFETCH(int, at);
        QFETCH(QString, added);
        QFETCH(QString, after);
        QFETCH(int, cursor);
        if (multiLine) {
            QPlainTextEdit edit;
            // The limit is attached before the text is set, so setPlainText passes through it too.
            // The starting texts hold at most ten characters and are therefore not changed by it.
            limitGraphemes(&edit, 10);
            edit.setPlainText(before);
            QTextCursor c = edit.textCursor();
            c.setPosition(at);
            edit.setTextCursor(c);
            // A single unit is typed through key events and anything longer is inserted in one
            // step, as a paste would be, so both ways into the field are covered.
            if (added.size() == 1)
                QTest::keyClicks(&edit, added);
            else
                edit.insertPlainText(added);
            QCOMPARE(edit.toPlainText(), after);
            QCOMPARE(edit.textCursor().position(), cursor);
        } else {
            QLineEdit edit;
            limitGraphemes(&edit, 10);
            edit.setText(before);
            edit.setCursorPosition(at);
            // The same split for the one-line field, where insert puts the text at the cursor in
            // one step.
            if (added.size() == 1)
                QTest::keyClicks(&edit, added);
            else
                edit.insert(added);
            QCOMPARE(edit.text(), after);
            QCOMPARE(edit.cursorPosition(), cursor);
        }
    }

    void aFullProposalKeepsItsEnd()
    {
        WorkWorld w;
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        OverlayWindow win(fallbackTheme(), {900, 900});
        win.show();
        auto outcome = track(openDecisionEditor(win.button, *data, std::nullopt, std::nullopt));
        DecisionEditor *editor = openEditor(win);
        QVERIFY(editor);
        auto *body = editor->findChild<QPlainTextEdit *>(QStringLiteral("decision-body"));
        QVERIFY(body);
        // 6 characters, 7989 letters and 5 more make exactly 8000, the size at which the proposal
        // is full. The distinct ending makes a lost last character visible in the comparison.
        const QString full = QStringLiteral("Start ") + QString(7989, u'a') + QStringLiteral(" end.");
        QCOMPARE(full.size(), 8000);
        body->setPlainText(full);
        QTextCursor c = body->textCursor();
        // Position 6 lies just behind "Start ", so the typing happens far from the end that must
        // survive.
        c.setPosition(6);
        body->setTextCursor(c);
        // Four separate key presses, each refused. If a key pushed out the last character instead,
        // " end." would be shortened by four.
        QTest::keyClicks(body, QStringLiteral("more"));
        QCOMPARE(body->toPlainText(), full);
    }

    // A proposal already past the limit (written elsewhere) opens whole and goes back whole.
    void aLongerProposalStaysWhole()
    {
        WorkWorld w;
        const QString proposal = QString(9000, u'p') + QStringLiteral(" The end.");
        // Stored directly in the test workspace, so the 9009 characters (9000 letters and 9 for
        // the ending) do not pass through the editor's limit on their way in.
        w.items().addDecision({.channelId = w.general,
                               .title = QStringLiteral("Keep it all"),
                               .body = proposal,
                               .ownerId = w.alice,
                               .approverId = w.bob,
                               .createdBy = w.alice});
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        OverlayWindow win(fallbackTheme(), {900, 900});
        win.show();
        auto outcome = track(openDecisionEditor(win.button, *data, data->decisions().first(), std::nullopt));
        DecisionEditor *editor = openEditor(win);
        QVERIFY(editor);
        auto *body = editor->findChild<QPlainTextEdit *>(QStringLiteral("decision-body"));
        QCOMPARE(body->toPlainText(), proposal);
        body->moveCursor(QTextCursor::Start);
        // The text is already over the limit, so this key adds nothing. It must not trigger a cut
        // of the existing text down to the limit either.
        QTest::keyClicks(body, QStringLiteral("x"));
        QCOMPARE(body->toPlainText(), proposal);
        // Being too long does not block the save: the request must carry the 9009 characters
        // unchanged.
        editor->frame()->saveButton()->click();
        QTRY_VERIFY(outcome->done);
        const json::Object sent = bodyOf(w.server.requests("PATCH", "/api/channels/*/decisions/*").first());
        QCOMPARE(json::stringOr(sent, "body"), proposal);
    }

    void anEditSendsItsVersionAndKeepsWhatWasTypedWhenRefused()
    {
        WorkWorld w;
        const QString m1 = w.ws().postMessage(w.general, w.bob, QStringLiteral("Thursday works."));
        const QString task = w.items().addTask(
            {.channelId = w.general, .title = QStringLiteral("Write notes"), .ownerId = w.alice, .createdBy = w.alice});
        // One message id and one task id here do not exist in the workspace. The two kinds are
        // treated differently: a missing source is shown as a row that can be unchecked, while an
        // unknown task is kept without a row.
        const QString id = w.items().addDecision({.channelId = w.general,
                                                  .title = QStringLiteral("Ship on Thursday"),
                                                  .ownerId = w.alice,
                                                  .approverId = w.bob,
                                                  .createdBy = w.alice,
                                                  .sourceMessageIds = {m1, QStringLiteral("msg-gone")},
                                                  .taskIds = {QStringLiteral("task-nowhere"), task}});
        RuvoApi &api = w.signIn(w.alice);
        auto data = loadedWork(api, w.general);
        OverlayWindow win(fallbackTheme(), {900, 900});
        win.show();
        auto outcome = track(openDecisionEditor(win.button, *data, data->decisions().first(), std::nullopt));
        DecisionEditor *editor = openEditor(win);
        QVERIFY(editor);
        QCOMPARE(editor->frame()->findChild<QLabel *>(QStringLiteral("work-editor-title"))->text(),
                 QStringLiteral("Edit decision"));

        // The removed source shows as such; unchecking it drops the row and the count.
        editor->sourcesSection()->setExpanded(true);
        editor->tasksSection()->setExpanded(true);
        QCOMPARE(editor->sourcesSection()->count(), 2);
        WorkCheckRow *removed = nullptr;
        for (WorkCheckRow *row : rowsOf(editor->sourcesSection())) {
            if (row->title() == QStringLiteral("Removed source message"))
                removed = row;
        }
        QVERIFY(removed);
        // Writes a picture to the temp directory for looking at. The check covers the writing of
        // the file, not what the picture shows.
        QVERIFY(win.grab().save(QDir::temp().filePath(QStringLiteral("ruvo-decision-editor.png"))));
        removed->box()->click();
        // Waits, since the row may go away only after control is back in the event loop. The count
        // no longer includes it either.
        QTRY_COMPARE(rowsOf(editor->sourcesSection()).size(), 1);
        QCOMPARE(editor->sourcesSection()->count(), 1);
        // The unknown task has no row but is still linked and counted.
        QCOMPARE(rowsOf(editor->tasksSection()).size(), 1);
        // One known and one unknown task count as two. Leaving the unknown one out of the count
        // would hide a link that is still sent on save.
        QCOMPARE(editor->tasksSection()->count(), 2);

        // Someone else changes the decision first: the server's word, the input kept.
        w.server.script(
            "PATCH", "/api/channels/*/decisions/*",
            Reply::error(409, QStringLiteral("Someone else changed this decision. Reopen it to see the latest.")));
        editor->titleField()->setText(QStringLiteral("Ship on Friday"));
        editor->frame()->saveButton()->click();
        QTRY_COMPARE(editor->frame()->errorLabel()->text(),
                     QStringLiteral("Someone else changed this decision. Reopen it to see the latest."));
        // After the refusal the editor is still open and its button works again, so the user can
        // retry without typing the title a second time.
        QVERIFY(!outcome->done);
        QVERIFY(editor->frame()->saveButton()->isEnabled());
        QCOMPARE(editor->titleField()->text(), QStringLiteral("Ship on Friday"));

        editor->frame()->saveButton()->click();
        QTRY_VERIFY(outcome->done);
        QVERIFY(outcome->saved);
        const auto sent = w.server.requests("PATCH", "/api/channels/*/decisions/*");
        QCOMPARE(sent.size(), 2);
        const json::Object body = bodyOf(sent.last());
        // The version is still the one the decision was opened with. The refusal was scripted, so
        // the stored decision had not changed and version 1 is still current.
        QCOMPARE(body.at("version").to_number<qint64>(), 1);
        // The missing message was unchecked and is gone from the body. The unknown task was not
        // touched, so it goes back in its old place ahead of the known one.
        QCOMPARE(idsOf(body, "source_message_ids"), QStringList{m1});
        QCOMPARE(idsOf(body, "task_ids"), (QStringList{QStringLiteral("task-nowhere"), task}));
        // Checks the stored record as well, which proves that the retry was applied and not merely
        // sent.
        QCOMPARE(w.items().decision(id)->title, QStringLiteral("Ship on Friday"));
    }

    void anUnavailableChannelGivesANoticeAndNoDialog()
    {
        WorkWorld w;
        // The message is in a channel whose work carol cannot load, and the editor is opened in
        // her name below.
        const QString m = w.ws().postMessage(w.secret, w.alice, QStringLiteral("secret plans"));
        RuvoApi &api = w.signIn(w.carol);
        OverlayWindow win;
        win.show();
        // The channel record is built by hand with an id and a name, because the test needs no
        // more than that to name the channel.
        json::Object record;
        record["id"] = json::value(w.secret);
        record["name"] = "private";
        const Channel channel = Channel::fromJson(record);
        // Unlike openDecisionEditor, this call gets the api and a channel instead of loaded data,
        // so it does the loading itself and has to deal with its failure.
        auto outcome = track(showDecisionEditor(win.button, api, Services{.clock = &Clock::system()}, channel,
                                                Message::fromJson(w.ws().message(m))));
        // The outcome must complete even though no dialog came up, and must count as not saved, or
        // a caller waiting for it would hang.
        QTRY_VERIFY(outcome->done);
        QVERIFY(!outcome->saved);
        QVERIFY(win.bars->isShowing());
        QVERIFY(!win.bars->text().isEmpty());
        QVERIFY(!win.findChild<DecisionEditor *>());
        QVERIFY(w.server.requests("POST", "/api/channels/*/decisions").isEmpty());
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestDecisionEditor)
#include "tst_decision_editor.moc"
