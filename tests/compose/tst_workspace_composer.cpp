// The composer offscreen: Enter sends and Shift+Enter breaks the line, nothing while an input
// method composes, formatting, the link dialog's checks, the emoji sheet, the send control's
// states and options; from the composer through the outbox to the workspace and back, shown
// once; the edit and delete dialogs of the message actions; pictures in light and dark.

#include "compose/attachment_drafts.h"
#include "compose/composer_text.h"
#include "compose/conversation_drafts.h"
#include "compose/outbox.h"
#include "compose/ui/workspace_composer.h"
#include "conversation/chat_send.h"
#include "conversation/conversation_world.h"
#include "conversation/ui/message_actions.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/ui/modal.h"
#include "kit/ui/popup_menu.h"
#include "kit/ui/post_frame.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QAccessible>
#include <QDir>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QVBoxLayout>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Three rounds, because handling one change can queue another change, callback or event. Deferred
// deletes are sent explicitly, since processEvents() alone does not deliver them here, and closed
// dialogs would otherwise still be found by name.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        test::deliverChanges();
        flushFrameCallbacks();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A composer alone in a window, counting its sends.
struct Bench {
    OverlayWindow window;
    ComposerText text;
    int sends = 0;
    // Every text reported through onChanged, in order, so a test can compare the last report with
    // the field's text.
    QStringList changes;
    WorkspaceComposer *composer = nullptr;

    // The attachment controller is borrowed, not owned: a test that passes one declares it before
    // the bench, so that it is destroyed after it.
    explicit Bench(AttachmentDraftController *attachments = nullptr, RuvoThemePtr theme = fallbackTheme())
        : window(std::move(theme), QSize(720, 480))
    {
        auto *page = window.nav->findChild<QWidget *>(QStringLiteral("home"));
        WorkspaceComposer::Options options;
        options.hint = QStringLiteral("Message #general");
        options.onSend = [this] { ++sends; };
        options.onChanged = [this](const QString &t) { changes << t; };
        options.attachments = attachments;
        // The page becomes the composer's parent, so the window destroys it.
        composer = new WorkspaceComposer(&text, options, page);
        qobject_cast<QVBoxLayout *>(page->layout())->addWidget(composer);
        window.show();
        window.activateWindow();
        // Being exposed is not enough here: a widget reports hasFocus() only in the active window,
        // and many checks below depend on the field's focus.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        settle();
        field()->setFocus();
    }
    QTextEdit *field() { return composer->field(); }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(field(), k, mods); }
    // Sends text that an input method is still building. It carries no commit string, so the
    // composition is open until commit() ends it.
    void preedit(const QString &s)
    {
        QInputMethodEvent e(s, {});
        QCoreApplication::sendEvent(field(), &e);
    }
    // Ends a composition: the event's preedit string is empty and its commit string is inserted as
    // real text.
    void commit(const QString &s)
    {
        QInputMethodEvent e;
        e.setCommitString(s);
        QCoreApplication::sendEvent(field(), &e);
    }
    // mid() takes a length, hence end minus start. For "**text**" with the selection from 2 to 6
    // it returns the four characters "text".
    QString selected() { return text.text().mid(text.selectionStart(), text.selectionEnd() - text.selectionStart()); }
    Route *top() { return window.nav->top(); }
};

} // namespace

class TestWorkspaceComposer : public QObject {
    Q_OBJECT
private slots:
    // The window's style: Enter on a focused button (an emoji) presses it as the application does.
    void initTestCase() { installRuvoStyle(); }

    void enterSendsShiftEnterBreaksTheLineAndComposingHoldsBoth()
    {
        Bench b;
        // On an empty field Enter neither sends nor leaves a line break behind.
        b.key(Qt::Key_Return);
        QCOMPARE(b.sends, 0);
        QCOMPARE(b.text.text(), QString());

        QTest::keyClicks(b.field(), QStringLiteral("hi"));
        QCOMPARE(b.text.text(), QStringLiteral("hi"));
        b.key(Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(b.text.text(), QStringLiteral("hi\n"));
        QCOMPARE(b.sends, 0);
        QCOMPARE(b.changes.last(), QStringLiteral("hi\n"));
        b.key(Qt::Key_Return);
        QCOMPARE(b.sends, 1);
        // Sending does not clear the field by itself. The bench's onSend only counts, so the text
        // stays; emptying it is up to whoever handles the send.
        QCOMPARE(b.text.text(), QStringLiteral("hi\n"));

        // An input method building a character keeps Enter and Ctrl+B and the send control.
        b.preedit(QStringLiteral("ni"));
        QVERIFY(b.composer->composing());
        QVERIFY(!b.composer->canSend());
        QCOMPARE(b.composer->sendTooltip(), QStringLiteral("Finish composing to send"));
        // Three ways are tried while composing: the Enter key, the formatting shortcut and
        // submit() called directly. The count stays at 1, so the guard covers the method as well
        // as the key.
        b.key(Qt::Key_Return);
        b.key(Qt::Key_B, Qt::ControlModifier);
        b.composer->submit();
        QCOMPARE(b.sends, 1);
        QVERIFY(!b.text.text().contains(QLatin1String("**")));
        b.commit(QStringLiteral("你"));
        QVERIFY(!b.composer->composing());
        QVERIFY(b.text.text().endsWith(QStringLiteral("你")));
        QCOMPARE(b.composer->sendTooltip(), QStringLiteral("Send message"));
        // The key that was held back above sends again once the composition has ended.
        b.key(Qt::Key_Return);
        QCOMPARE(b.sends, 2);
    }

    void formattingWrapsTheSelectionOrAPlaceholder()
    {
        Bench b;
        // With nothing selected the word "text" is put between the markers and selected, so the
        // next typing replaces it.
        b.key(Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(b.text.text(), QStringLiteral("**text**"));
        QCOMPARE(b.selected(), QStringLiteral("text"));

        // The two numbers are the start and end of the selection: 4 to 9 covers "hello".
        b.text.setValue(QStringLiteral("say hello now"), 4, 9);
        b.key(Qt::Key_I, Qt::ControlModifier);
        QCOMPARE(b.text.text(), QStringLiteral("say _hello_ now"));
        QCOMPARE(b.selected(), QStringLiteral("hello"));
        b.composer->format(QStringLiteral("`"));
        QCOMPARE(b.text.text(), QStringLiteral("say _`hello`_ now"));
        QCOMPARE(b.changes.last(), b.text.text());

        // While sending the formatting tools and the add menu rest; the field stays editable.
        b.composer->setSending(true);
        // format() is called directly here, so the refusal while sending does not depend on a
        // disabled button.
        b.composer->format(QStringLiteral("**"));
        QCOMPARE(b.text.text(), QStringLiteral("say _`hello`_ now"));
        QVERIFY(!b.composer->findChild<QWidget *>(QStringLiteral("addMenu"))->isEnabled());
        QCOMPARE(b.composer->sendTooltip(), QStringLiteral("Sending message"));
        QVERIFY(!b.composer->canSend());
        QVERIFY(!b.field()->isReadOnly());
        QVERIFY(!b.composer->openSendOptions());
    }

    void linksThatAreInserted_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("ok");
        QTest::newRow("https") << "https://example.com/a?b=c" << true;
        QTest::newRow("http with port") << "http://intranet:8080" << true;
        QTest::newRow("upper-case scheme") << "HTTPS://example.com" << true;
        QTest::newRow("scheme alone") << "https://" << false;
        QTest::newRow("a space") << "https://exa mple.com" << false;
        QTest::newRow("another scheme") << "ftp://example.com" << false;
        QTest::newRow("mailto") << "mailto:a@example.com" << false;
        QTest::newRow("no scheme") << "example.com" << false;
        // It has the two slashes and a host like a web link, so only a check of the scheme itself
        // turns it away.
        QTest::newRow("javascript") << "javascript://example.com/%0Aalert(1)" << false;
    }
    void linksThatAreInserted()
    {
        QFETCH(QString, link);
        QFETCH(bool, ok);
        QCOMPARE(isInsertableLink(link), ok);
    }

    void theLinkDialogReplacesTheSelectedWordOrSaysWhatIsMissing()
    {
        Bench b;
        // Selects "docs", characters 4 to 8, which the inserted link has to replace.
        b.text.setValue(QStringLiteral("see docs here"), 4, 8);
        Route *dialog = b.composer->openLinkDialog();
        QVERIFY(dialog);
        settle();
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("linkField"));
        auto *error = dialog->findChild<QLabel *>(QStringLiteral("linkError"));
        // A selected word that is no link is not offered as the starting value.
        QCOMPARE(field->text(), QString());
        QVERIFY(field->hasFocus());
        // One address without a host and one with a space in it: both keep the dialog open with
        // the error showing, so the user can correct the entry.
        for (const QString &bad : {QStringLiteral("https://"), QStringLiteral("https://a b.com")}) {
            field->setText(bad);
            QTest::keyClick(field, Qt::Key_Return);
            settle();
            QCOMPARE(b.top(), dialog);
            QVERIFY(error->isVisible());
            QCOMPARE(error->text(), QStringLiteral("Enter a complete https:// or http:// link."));
        }
        // The surrounding spaces are dropped before the check and the insertion; otherwise the
        // space rule would refuse this link.
        field->setText(QStringLiteral("  https://docs.example.com  "));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("linkInsert")), Qt::LeftButton);
        settle();
        QVERIFY(b.top() != dialog);
        QCOMPARE(b.text.text(), QStringLiteral("see https://docs.example.com here"));
        QVERIFY(b.field()->hasFocus());

        // A selected link is the starting value; a change meanwhile inserts nothing.
        b.text.setValue(QStringLiteral("x https://a.io y"), 2, 14);
        dialog = b.composer->openLinkDialog();
        settle();
        QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("linkField"))->text(), QStringLiteral("https://a.io"));
        // The dialog was opened for a selection from 2 to 14, but the text now has seven
        // characters. Replacing by the old positions would hit the wrong place, so the insertion
        // is dropped.
        b.text.setText(QStringLiteral("changed"));
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("linkInsert")), Qt::LeftButton);
        settle();
        QCOMPARE(b.text.text(), QStringLiteral("changed"));
    }

    // A one-line draft restored before the window is shown opens one line high, as an empty
    // composer does.
    void aRestoredOneLineDraftIsOneLineHigh()
    {
        // The bench is not used because it shows its window with an empty text; here the draft has
        // to be in place before the composer is built.
        OverlayWindow window(fallbackTheme(), QSize(720, 480));
        ComposerText text;
        text.setText(QStringLiteral("A restored draft that fits on one line"));
        auto *page = window.nav->findChild<QWidget *>(QStringLiteral("home"));
        auto *composer = new WorkspaceComposer(&text, {}, page);
        qobject_cast<QVBoxLayout *>(page->layout())->addWidget(composer);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();
        // The same field emptied serves as the measure, so no pixel height that depends on the
        // font has to be written down.
        const int restored = composer->field()->height();
        text.setText(QString());
        settle();
        QCOMPARE(restored, composer->field()->height());
    }

    void anEmojiGoesWhereTheSelectionWasUnlessTheTextChanged()
    {
        Bench b;
        // A caret without a selection, between "good" and the space.
        b.text.setValue(QStringLiteral("good job"), 4, 4);
        Route *sheet = b.composer->openEmojiPanel();
        settle();
        const QList<QPushButton *> buttons = sheet->findChildren<QPushButton *>(QStringLiteral("emoji"));
        QCOMPARE(buttons.size(), 6);
        // The second code point asks for the coloured emoji form of the heart; without it the
        // tooltip would hold a different string.
        QCOMPARE(buttons[1]->toolTip(), QStringLiteral("Insert \u2764\uFE0F"));
        // The fourth button holds the party popper. It goes in at position 4, which gives "good🎉
        // job" with the space kept after it.
        QTest::mouseClick(buttons[3], Qt::LeftButton);
        settle();
        QCOMPARE(b.text.text(), QStringLiteral("good🎉 job"));

        // The keyboard picks with Return as with Space.
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
            // Text and sheet are set up anew for each key, and the button is looked up in the new
            // sheet, since the earlier one has closed.
            b.text.setValue(QStringLiteral("ok"), 2, 2);
            sheet = b.composer->openEmojiPanel();
            settle();
            QPushButton *first = sheet->findChildren<QPushButton *>(QStringLiteral("emoji"))[0];
            first->setFocus();
            QTest::keyClick(first, key);
            // The comparison is retried because the key press need not take effect within the same
            // call.
            QTRY_COMPARE(b.text.text(), QStringLiteral("ok👍"));
        }

        sheet = b.composer->openEmojiPanel();
        settle();
        // A changed text makes the remembered position meaningless, so the click inserts nothing,
        // as with the link dialog.
        b.text.setText(QStringLiteral("other"));
        QTest::mouseClick(sheet->findChildren<QPushButton *>(QStringLiteral("emoji"))[0], Qt::LeftButton);
        settle();
        QCOMPARE(b.text.text(), QStringLiteral("other"));
    }

    void aRightClickOnTheSendControlOffersTheOptions()
    {
        Bench b;
        auto *send = b.composer->findChild<QWidget *>(QStringLiteral("sendControl"));
        QTest::mouseClick(send, Qt::RightButton);
        settle();
        auto *menu = qobject_cast<PopupMenu *>(b.top());
        QVERIFY(menu);
        // The field is empty, so sending is shown but cannot be chosen.
        QVERIFY(!menu->findChild<QWidget *>(QStringLiteral("sendOption"))->isEnabled());
        // The new-line option works on an empty field too, where the Enter key would do nothing.
        QTest::mouseClick(menu->findChild<QWidget *>(QStringLiteral("newLineOption")), Qt::LeftButton);
        settle();
        QCOMPARE(b.text.text(), QStringLiteral("\n"));
        QCOMPARE(b.sends, 0);
    }

    // Assistive technology presses the send control or opens its options, as a long press does.
    void theSendControlOffersItsOptionsToAssistiveTechnology()
    {
        Bench b;
        auto *send = b.composer->findChild<QWidget *>(QStringLiteral("sendControl"));
        // Qt keeps and owns the accessible interface, so the test must not delete it.
        QAccessibleInterface *control = QAccessible::queryAccessibleInterface(send);
        QVERIFY(control && control->actionInterface());
        QCOMPARE(control->role(), QAccessible::Button);
        QCOMPARE(control->text(QAccessible::Name), QStringLiteral("Send message"));
        // The names are compared in order. The first is Qt's standard press action; the second is
        // the composer's own, and its text is also the key that doAction() takes below.
        QCOMPARE(control->actionInterface()->actionNames(),
                 (QStringList{QAccessibleActionInterface::pressAction(), QStringLiteral("Send options")}));

        control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(b.sends, 0); // nothing to send
        QTest::keyClicks(b.field(), QStringLiteral("hello"));
        control->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(b.sends, 1);

        control->actionInterface()->doAction(QStringLiteral("Send options"));
        settle();
        auto *menu = qobject_cast<PopupMenu *>(b.top());
        QVERIFY(menu);
        // Choosing the menu's send entry reaches the same onSend as the press action: the count
        // goes from 1 to 2.
        QTest::mouseClick(menu->findChild<QWidget *>(QStringLiteral("sendOption")), Qt::LeftButton);
        settle();
        QCOMPARE(b.sends, 2);

        // Not while sending, as for the pointer.
        b.composer->setSending(true);
        control->actionInterface()->doAction(QStringLiteral("Send options"));
        settle();
        QVERIFY(!qobject_cast<PopupMenu *>(b.top()));
    }

    // The box's focus glow, border and warning colour ease in over 120 ms, and change at once
    // under reduced motion.
    void theBoxEasesIntoFocusAndWarning()
    {
        Bench b;
        // Motion has to be on, or the levels would jump to their end values and the checks for
        // less than 1 would fail.
        b.window.settings.setReducedMotion(false);
        // The bench has already focused the field, so the focus is taken away and the level
        // awaited at 0 before the easing is measured.
        b.field()->clearFocus();
        QTRY_COMPARE(b.composer->focusLevel(), 0.0);
        b.field()->setFocus();
        QVERIFY(b.field()->hasFocus());
        // Read straight after the focus change, before the easing can have finished; a level that
        // jumped would already be 1.
        QVERIFY(b.composer->focusLevel() < 1);
        QTRY_COMPARE(b.composer->focusLevel(), 1.0);

        b.composer->setErrorText(QStringLiteral("Couldn’t save to outbox."));
        QVERIFY(b.composer->warningLevel() < 1);
        QTRY_COMPARE(b.composer->warningLevel(), 1.0);

        // From here on the comparisons do not wait: with reduced motion the level has to be at 0
        // when the call returns.
        b.window.settings.setReducedMotion(true);
        b.composer->setErrorText(std::nullopt);
        QCOMPARE(b.composer->warningLevel(), 0.0);
        b.field()->clearFocus();
        QCOMPARE(b.composer->focusLevel(), 0.0);
    }

    // From the keyboard to the workspace and back: the message shows once, the field is empty.
    void aTypedMessageReachesTheWorkspaceAndShowsOnce()
    {
        ConversationWorld world;
        // Drafts and outbox finish taking over before the engine starts, and the engine is given
        // the outbox. ChatSend refers to all of them, so it is declared last and destroyed first.
        ConversationDrafts drafts(*world.w.api, world.services());
        runSync(drafts.takeOver());
        MessageOutbox outbox(*world.w.api, world.services());
        runSync(outbox.takeOver());
        outbox.connectionChanged(true);
        auto engine = world.started({}, &outbox);
        ChatSend send(*world.w.api, drafts, outbox, *engine, {}, world.time);

        OverlayWindow window(fallbackTheme(), QSize(720, 480));
        auto *page = window.nav->findChild<QWidget *>(QStringLiteral("home"));
        WorkspaceComposer::Options options;
        options.hint = QStringLiteral("Message #general");
        // The send is a coroutine and the handler cannot wait for it, so it is detached and its
        // progress comes back through the listener below.
        options.onSend = [&] { ruvo::detach(send.send()); };
        auto *composer = new WorkspaceComposer(&send.composer(), options, page);
        // The composer does not watch ChatSend itself. This callback copies the sending state and
        // the error into it after a change.
        auto listening = send.listen(composer, [&] {
            composer->setSending(send.sending());
            composer->setErrorText(send.sendError());
        });
        qobject_cast<QVBoxLayout *>(page->layout())->addWidget(composer);
        window.show();
        settle();
        composer->field()->setFocus();
        QTest::keyClicks(composer->field(), QStringLiteral("from the keyboard"));
        // Typing alone already stores the draft, before anything is sent.
        QCOMPARE(drafts.read(world.general), QStringLiteral("from the keyboard"));
        QTest::keyClick(composer->field(), Qt::Key_Return);
        QVERIFY(
            waitUntil([&] { return bodiesOf(engine->messages()).count(QStringLiteral("from the keyboard")) == 1; }));
        // A single copy in the list may still be the one waiting in the outbox, so the test also
        // waits until the send has ended and the outbox is empty.
        QVERIFY(waitUntil([&] { return !send.sending() && outbox.items().isEmpty(); }));
        world.syncSocket(*engine); // the socket's copy came and was not shown again
        QCOMPARE(bodiesOf(engine->messages()).count(QStringLiteral("from the keyboard")), 1);
        // Here ChatSend handles the send, so the field is emptied, unlike in the bench, and it
        // keeps the focus for the next message.
        QCOMPARE(composer->field()->toPlainText(), QString());
        QVERIFY(composer->field()->hasFocus());
        QVERIFY(world.typingSent() >= 1);
    }

    void theEditAndDeleteDialogs()
    {
        ConversationWorld world;
        ConversationDrafts drafts(*world.w.api, world.services());
        runSync(drafts.takeOver());
        MessageOutbox outbox(*world.w.api, world.services());
        runSync(outbox.takeOver());
        auto engine = world.started({}, &outbox);
        ChatSend send(*world.w.api, drafts, outbox, *engine, {}, world.time);
        // The message is posted on the server, so the engine has to receive it before there is
        // anything to edit.
        const QString id = world.ws().postMessage(world.general, world.w.aliceId, QStringLiteral("first words"));
        QVERIFY(waitUntil([&] { return !engine->messages().isEmpty(); }));
        const Message m = engine->messages().last();

        OverlayWindow window(fallbackTheme(), QSize(720, 480));
        window.show();
        auto *actions = new MessageActions(send, window.nav->top());
        // The callbacks are called directly, which runs the dialogs without a message list or a
        // menu on screen.
        const MessageActionHandlers handlers = actions->handlers();

        // Edit: the field starts with the body; "Save" with the new text edits it.
        handlers.edit(m);
        settle();
        auto *edit = window.nav->top()->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField"));
        QVERIFY(edit);
        QCOMPARE(edit->toPlainText(), QStringLiteral("first words"));
        QVERIFY(edit->hasFocus());
        // The space at the end is there to be trimmed: the saved body is "better words".
        edit->setPlainText(QStringLiteral("better words "));
        QTest::mouseClick(window.nav->top()->findChild<QPushButton *>(QStringLiteral("editSave")), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return engine->messages().last().body() == QStringLiteral("better words"); }));
        // The server's copy is checked as well, so a change made only in the engine's list would
        // not pass.
        QCOMPARE(world.conv().findMessage(id)->body, QStringLiteral("better words"));

        // From the keyboard: Shift+Return starts a line, Return (or Ctrl+Return) saves. The field
        // is as tall as its text, up to three lines, and the dialog has no empty space under it.
        handlers.edit(engine->messages().last());
        settle();
        edit = window.nav->top()->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField"));
        auto *panel = window.nav->top()->findChild<QWidget *>(QStringLiteral("dialogPanel"));
        // The one-line heights of field and panel are the base for the measurements below, so they
        // are taken before any line is added.
        const int oneLine = edit->height();
        const int panelOneLine = panel->height();
        // Less than two line spacings, margins included, so the field is really one line high.
        QVERIFY(oneLine < 2 * edit->fontMetrics().lineSpacing());
        QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(edit, QStringLiteral("more"));
        QTRY_VERIFY(edit->height() > oneLine);
        const int twoLines = edit->height();
        // The panel has to grow by exactly as much as the field; a larger difference would be
        // empty space, a smaller one a cut-off field.
        QTRY_COMPARE(panel->height() - panelOneLine, twoLines - oneLine);
        QTRY_VERIFY(!edit->verticalScrollBar()->isVisible());
        QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(edit, QStringLiteral("x"));
        QTRY_VERIFY(edit->height() > twoLines);
        const int threeLines = edit->height();
        QTRY_VERIFY(!edit->verticalScrollBar()->isVisible());
        // Two breaks and "end" make five lines with the empty one: "better words", "more", "x", ""
        // and "end". That is over the limit of three, so the scroll bar appears and the height
        // stays.
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(edit, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(edit, QStringLiteral("end"));
        QTRY_VERIFY(edit->verticalScrollBar()->isVisible());
        QCOMPARE(edit->height(), threeLines);
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(waitUntil(
            [&] { return engine->messages().last().body() == QStringLiteral("better words\nmore\nx\n\nend"); }));

        handlers.edit(engine->messages().last());
        settle();
        edit = window.nav->top()->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField"));
        // Typing over the selected text replaces all five lines, and the field has to shrink back
        // to the height measured at the start.
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("short"));
        QTRY_COMPARE(edit->height(), oneLine);
        QTest::keyClick(edit, Qt::Key_Return, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return engine->messages().last().body() == QStringLiteral("short"); }));
        QVERIFY(!window.nav->top()->findChild<QWidget *>(QStringLiteral("editMessageField")));

        // A save the server refuses says why and opens the dialog again with what was typed; the
        // message keeps its body until a save goes through.
        world.w.server.script(QStringLiteral("PATCH"), QStringLiteral("/api/messages/*"),
                              testing::Reply::error(503, QStringLiteral("Editing is resting.")));
        // The scripted 503 answers one request: the second Return below sends the same words and
        // they are saved.
        handlers.edit(engine->messages().last());
        settle();
        edit = window.nav->top()->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField"));
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("typed with care"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return window.bars->text() == QStringLiteral("Editing is resting."); }));
        // The old pointer belongs to the dialog that closed on saving, so each try looks the field
        // up again until the reopened one is there.
        QTRY_VERIFY((edit = window.nav->top()->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField"))));
        QCOMPARE(edit->toPlainText(), QStringLiteral("typed with care"));
        QVERIFY(edit->hasFocus());
        QCOMPARE(engine->messages().last().body(), QStringLiteral("short"));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return engine->messages().last().body() == QStringLiteral("typed with care"); }));
        QTRY_VERIFY(!window.nav->top()->findChild<QWidget *>(QStringLiteral("editMessageField")));

        // Deleted while its dialog is open: the save says so once and nothing opens again, as
        // there is no message left to edit; the words wait in the composer.
        const QString gone = world.ws().postMessage(world.general, world.w.aliceId, QStringLiteral("soon gone"));
        // Later steps take the last message, so the test waits until the new one has arrived;
        // otherwise it would edit the previous message.
        QVERIFY(waitUntil([&] { return engine->messages().last().id() == gone; }));
        handlers.edit(engine->messages().last());
        settle();
        edit = window.nav->top()->findChild<QPlainTextEdit *>(QStringLiteral("editMessageField"));
        QTest::keyClicks(edit, QStringLiteral(" and changed"));
        world.ws().get<testing::ConversationsDomain>().deleteMessage(world.w.aliceId, gone);
        // The engine has to know of the deletion before Return is pressed, so the save meets a
        // message that is already gone.
        QVERIFY(waitUntil([&] { return engine->messages().last().id() != gone; }));
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return window.bars->text() == QStringLiteral("Message not found."); }));
        settle();
        // After the 503 the dialog came back; with the message gone it must stay closed.
        QVERIFY(!window.nav->top()->findChild<QWidget *>(QStringLiteral("editMessageField")));

        // Delete: "Keep message" keeps it; "Delete message" removes it.
        for (const char *button : {"keepMessage", "deleteMessage"}) {
            handlers.remove(engine->messages().last());
            settle();
            QVERIFY(window.nav->top()->findChild<QWidget *>(QStringLiteral("deletedBody")));
            QTest::mouseClick(window.nav->top()->findChild<QPushButton *>(QLatin1String(button)), Qt::LeftButton);
            settle();
        }
        QVERIFY(waitUntil([&] { return engine->messages().isEmpty(); }));

        // Save tells so; a failure says what failed.
        const QString other = world.ws().postMessage(world.general, world.bobId, QStringLiteral("keep this"));
        QVERIFY(waitUntil([&] { return !engine->messages().isEmpty(); }));
        handlers.save(engine->messages().last());
        QVERIFY(waitUntil([&] { return window.bars->text() == QStringLiteral("Saved for later"); }));
        QCOMPARE(window.bars->currentDuration(), std::chrono::milliseconds(4000));
        world.w.server.script(QStringLiteral("POST"), QStringLiteral("/api/saved/*"),
                              testing::Reply::error(500, QStringLiteral("Saving is resting.")));
        // The same message is saved a second time; the scripted refusal puts the server's sentence
        // after the bar's own words.
        handlers.save(engine->messages().last());
        QVERIFY(waitUntil(
            [&] { return window.bars->text() == QStringLiteral("Couldn’t save message: Saving is resting."); }));
        // The message is reached through the engine's list, so its id is not needed.
        Q_UNUSED(other);
    }

    // A refusal under the chips stands on its line beside its icon: the strip is as high as the
    // sentence at the composer's width (it took the label's own guess, two lines, and the one line
    // hung below the icon).
    void theStripsSentenceStandsBesideItsIcon()
    {
        test::SignedIn w;
        const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
        // A chooser that picks no files. The controller asks for one, but the error below is
        // reported directly and no files are chosen.
        AttachmentDraftController::Chooser none = []() -> QCoro::Task<AttachableFiles> { co_return AttachableFiles(); };
        AttachmentDraftController attachments(*w.api, channel, none, {}, Clock::system());
        Bench b(&attachments);
        attachments.reportDropError(QStringLiteral("toobig.bin: choose a file between 1 byte and 100 MB."));
        settle();
        auto *text = b.composer->findChild<QLabel *>(QStringLiteral("attachmentErrorText"));
        QVERIFY(text && text->isVisible());
        // The first check ties the height to the label's real width, the second to one line of its
        // font. Together they exclude a strip that is two lines high around a sentence that fits
        // on one.
        QCOMPARE(text->height(), text->heightForWidth(text->width()));
        QCOMPARE(text->height(), text->fontMetrics().height());
    }

    // Writes six pictures, three states in two themes, into the "composer" folder of the temporary
    // directory. They are for looking at: the test checks that they could be saved, not what they
    // show.
    void pictures()
    {
        test::SignedIn w;
        const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
        AttachmentDraftController::Chooser none = []() -> QCoro::Task<AttachableFiles> { co_return AttachableFiles(); };
        // The sizes are round in binary units: 245'760 is 240 × 1024 and 1'572'864 is 1.5 × 1024 ×
        // 1024.
        const QList<Attachment> files{Attachment({.id = QStringLiteral("f1"),
                                                  .name = QStringLiteral("Quarterly plan.pdf"),
                                                  .contentType = QStringLiteral("application/pdf"),
                                                  .size = 245'760}),
                                      Attachment({.id = QStringLiteral("f2"),
                                                  .name = QStringLiteral("photo.png"),
                                                  .contentType = QStringLiteral("image/png"),
                                                  .size = 1'572'864,
                                                  .isImage = true})};
        const QString dir = QDir::tempPath() + QStringLiteral("/composer");
        QDir().mkpath(dir);
        for (const bool dark : {false, true}) {
            const RuvoThemePtr theme = ruvoTheme(dark ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight());
            const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
            {
                // Each bench has its own block, so its window is gone before the next one opens
                // and asks to be active.
                Bench b(nullptr, theme);
                QVERIFY(b.window.grab().save(dir + QStringLiteral("/empty") + suffix));
            }
            {
                AttachmentDraftController attachments(*w.api, channel, none, files, Clock::system());
                Bench b(&attachments, theme);
                b.composer->toggleFormatting();
                b.text.setText(QStringLiteral("Here is the plan for next quarter.\nThe photo is from the offsite."));
                b.composer->setStatus(ConversationDrafts::kSaveFailed, true);
                settle();
                // A failed draft save is shown as an error but does not keep the message from
                // being sent.
                QVERIFY(b.composer->canSend());
                QVERIFY(b.window.grab().save(dir + QStringLiteral("/text-and-files") + suffix));
                // With motion on, the warning eases in, so the grab below waits for stillness;
                // otherwise the picture could catch a half-way colour.
                b.window.settings.setReducedMotion(false);
                b.composer->setSending(true);
                b.composer->setErrorText(QStringLiteral(
                    "Couldn’t save to outbox: Your outbox is full. Reconnect or remove a queued message first."));
                settle();
                QVERIFY(waitForStillness());
                QVERIFY(b.window.grab().save(dir + QStringLiteral("/busy") + suffix));
            }
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkspaceComposer)
#include "tst_workspace_composer.moc"
