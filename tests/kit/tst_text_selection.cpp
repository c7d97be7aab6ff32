/*
 * Checks text selection at two levels. The layout tests build a message layout without a widget
 * and look at how positions, boxes, words and copied text map to one another; a position is an
 * index into the copied text, not into the markup. The widget tests send mouse, key and
 * context-menu events to a text widget in a real window and read the result from its selection,
 * from the popup menu or from an in-memory clipboard. Each test gets a new window, while the
 * clipboard and the settings are shared and outlive it.
 */
#include "support/memory_clipboard.h"
#include "platform/platform_settings.h"
#include "platform/ui/clipboard.h"
#include "kit/ui/markdown_text.h"
#include "kit/ui/message_text_layout.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/scope.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

namespace {

// Gives null when no visible window has the name, which the tests use both to find the menu and to
// see that it has gone.
QWidget *popup(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

MessageTextLayout layoutOf(const QString &body, double width = 400)
{
    return MessageTextLayout::forBody(body, QString("alice"), MessageTextStyle::standard(), width);
}

} // namespace

class TestTextSelection : public QObject {
    Q_OBJECT

    QWidget *window = nullptr;
    // Owned by the window, so it dangles after cleanup until the next init makes a new one.
    MarkdownText *text = nullptr;
    test::MemoryClipboard clipboard;
    platform::PlatformSettings settings;

    void rightClick(QPoint pos)
    {
        // Sent directly rather than posted, so the menu can be looked for as soon as this returns.
        QContextMenuEvent e(QContextMenuEvent::Mouse, pos, text->mapToGlobal(pos));
        QApplication::sendEvent(text, &e);
    }
    // The point at the start of a position's line, a little inside it.
    QPoint pointAt(int position) const
    {
        // Needs a character after the position: the range must not be empty, or there would be no
        // first box to take.
        const QList<QRectF> rects = text->textLayout().selectionRects(position, position + 1);
        return rects.first().topLeft().toPoint() + QPoint(1, 4);
    }

private slots:

    void init()
    {
        window = new QWidget;
        provideScope<platform::PlatformSettings>(window, &settings);
        provideScope<ServicesScope>(window, new ServicesScope(Services{.clipboard = &clipboard}, window));
        window->resize(600, 300);
        // Takes the focus first, so that a test finding the focus on the text knows that its own
        // click moved it there.
        auto *before = new QWidget(window);
        before->setFocusPolicy(Qt::StrongFocus);
        text = new MarkdownText("Hello **bold** world and more", std::nullopt, window);
        text->setGeometry(10, 10, 580, 200);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        before->setFocus();
        // The clipboard lives as long as the test object; without this a copy from an earlier test
        // could pass for a new one.
        clipboard.held.clear();
    }
    void cleanup()
    {
        delete window;
        // The list is fetched after the window is gone, so it holds no pointers to what was just
        // deleted. A menu left open by a failed check is removed here, and the next test cannot
        // find it by name.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "text-menu")
                delete w;
    }

    // What is copied for a whole body: markup gone, blocks on their own lines, chips without padding.
    void copiedTextOfWholeBodies_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("copied");
        QTest::newRow("plain") << "Hello world"
                               << "Hello world";
        QTest::newRow("markup") << "Hello **bold** and _it_"
                                << "Hello bold and it";
        QTest::newRow("lines") << "one\ntwo\n\nfour"
                               << "one\ntwo\n\nfour";
        // The fence lines vanish with their line breaks, so six lines of body give four lines of
        // copied text.
        QTest::newRow("code block") << "before\n```\nlet x = 1;\nlet y = 2;\n```\nafter"
                                    << "before\nlet x = 1;\nlet y = 2;\nafter";
        QTest::newRow("own mention") << "hi @alice there"
                                     << "hi @alice there";
        QTest::newRow("complex script") << "مرحبا @alice"
                                        << "مرحبا @alice";
    }
    void copiedTextOfWholeBodies()
    {
        QFETCH(QString, body);
        QFETCH(QString, copied);
        const MessageTextLayout layout = layoutOf(body);
        QCOMPARE(layout.textBetween(0, layout.textLength()), copied);
        QCOMPARE(layout.textBetween(layout.textLength(), 0), copied); // either direction
    }

    void positionsFollowThePointer()
    {
        const MessageTextLayout layout = layoutOf("Hello world\n```\ncode here\n```\nlast line");
        // The fences are dropped, so the text reads "Hello world", "code here", "last line": the
        // code starts at 12, the last line at 22, and the length is 31.
        const QString all = layout.textBetween(0, layout.textLength());
        // Far left of the first line, far right of it, below everything.
        QCOMPARE(layout.positionAt(QPointF(-5, 5)), 0);
        // Position 11, the end of the first line and not the start of the next.
        QCOMPARE(layout.positionAt(QPointF(1000, 5)), int(QString("Hello world").size()));
        // A point below the text counts as on the last line, with x still choosing the place in
        // it: left gives 22, right gives 31.
        QCOMPARE(layout.positionAt(QPointF(-5, layout.height() + 50)), int(all.lastIndexOf("last")));
        QCOMPARE(layout.positionAt(QPointF(1000, layout.height() + 50)), layout.textLength());
        // Inside the code block, at the start of its text.
        const QList<QRectF> code = layout.selectionRects(int(all.indexOf("code")), int(all.indexOf("code")) + 4);
        QCOMPARE(code.size(), 1);
        // Half the width less one pixel, taken from the centre, lands one pixel inside the left
        // edge of the "c".
        QCOMPARE(layout.positionAt(code.first().center() - QPointF(code.first().width() / 2 - 1, 0)),
                 int(all.indexOf("code")));
        // Between two letters of a word: the nearer boundary.
        const QRectF hello = layout.selectionRects(0, 5).first();
        // Half a pixel inside the right edge of the "o" is nearer to the boundary after it, so 5
        // and not 4.
        QCOMPARE(layout.positionAt(QPointF(hello.right() - 0.5, 5)), 5);
        // Word ranges leave out their end: 0 to 5 is "Hello", and position 8, the "r", gives 6 to
        // 11.
        QCOMPARE(layout.wordAt(2), std::make_pair(0, 5));
        QCOMPARE(layout.wordAt(8), std::make_pair(6, 11));
    }

    // Each position of a line, found again at the right edge of the selection up to it: across
    // single and double spaces, spaces inside styled runs and between runs of different looks.
    void everyPositionIsFoundAtItsSelectionEdge_data()
    {
        QTest::addColumn<QString>("body");
        QTest::newRow("words") << "alpha beta  gamma   delta";
        QTest::newRow("styled runs") << "**bold words** plain ~struck out~ `code span` _it al_ end";
        QTest::newRow("link between words") << "see https://example.com/a b";
    }
    void everyPositionIsFoundAtItsSelectionEdge()
    {
        QFETCH(QString, body);
        // Wide enough to keep each body on one line, which the single-box checks below depend on.
        const MessageTextLayout layout = layoutOf(body, 2000);
        QCOMPARE(layout.lineCount(), 1);
        double last = 0;
        // Starts at 1 because an empty range has no box.
        for (int p = 1; p <= layout.textLength(); ++p) {
            const QList<QRectF> boxes = layout.selectionRects(0, p);
            QCOMPARE(boxes.size(), 1);
            const QRectF box = boxes.first();
            // Strictly further right for each character, so no space may have zero width; two
            // positions sharing an edge could not be told apart by the pointer.
            QVERIFY2(box.right() > last, qPrintable(QString::number(p)));
            last = box.right();
            // The way back: the edge drawn for p must give p again.
            QCOMPARE(layout.positionAt(QPointF(box.right(), box.center().y())), p);
        }
        // No run of spaces is collapsed: "alpha beta  gamma   delta" has 1 + 2 + 3 = 6 in the body
        // and must keep 6 when copied.
        QCOMPARE(layout.textBetween(0, layout.textLength()).count(u' '), body.count(u' '));
    }

    void aWrappedSelectionHasABoxPerLine()
    {
        const MessageTextLayout layout = layoutOf("alpha beta gamma delta epsilon zeta eta theta", 90);
        QVERIFY(layout.lineCount() >= 3);
        const QList<QRectF> rects = layout.selectionRects(0, layout.textLength());
        // Exactly one box for each line, and the loop below checks that they come from top to
        // bottom.
        QCOMPARE(rects.size(), layout.lineCount());
        for (int i = 1; i < rects.size(); ++i)
            QVERIFY(rects[i].top() > rects[i - 1].top());
        QVERIFY(layout.selectionRects(3, 3).isEmpty());
    }

    void dragSelectsAndCtrlCCopies()
    {
        const QRectF hello = text->textLayout().selectionRects(0, 5).first();
        QTest::mousePress(text, Qt::LeftButton, {}, QPoint(1, 8));
        // Cutting the edge to a whole pixel moves it left by less than one, which is still nearest
        // to the boundary after the "o".
        QTest::mouseMove(text, QPoint(int(hello.right()), 8));
        QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(int(hello.right()), 8));
        QCOMPARE(text->selectedText(), QString("Hello"));
        QVERIFY(text->hasFocus()); // so the copy keys reach it
        QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard.held, QString("Hello"));
        QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(text->selectedText(), QString("Hello bold world and more"));
        QTest::keyClick(text, Qt::Key_Escape);
        QVERIFY(!text->hasSelection());
        // A plain click selects nothing.
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(30, 8));
        QVERIFY(!text->hasSelection());
    }

    void doubleClickTakesAWord()
    {
        // Position 6 in the shown text, where the asterisks no longer count; one further is inside
        // the word, which spans 6 to 10.
        const int bold = int(QString("Hello ").size());
        QTest::mouseDClick(text, Qt::LeftButton, {}, pointAt(bold + 1));
        QCOMPARE(text->selectedText(), QString("bold"));
    }

    void rightClickInsideTheSelectionOffersCopy()
    {
        text->select(0, 5);
        // Position 2 lies within the selected 0 to 5, so the click is on the selection.
        const QPoint inside = pointAt(2);
        rightClick(inside);
        QWidget *menu = popup("text-menu");
        QVERIFY(menu);
        QCOMPARE(menu->findChild<QAbstractButton *>("text-menu-copy")->text(), QString("Copy"));
        QCOMPARE(menu->findChild<QAbstractButton *>("text-menu-select-all")->text(), QString("Select all"));
        menu->findChild<QAbstractButton *>("text-menu-copy")->click();
        QCOMPARE(clipboard.held, QString("Hello"));
        // Polled, since the menu need not be gone by the time the click returns.
        QTRY_VERIFY(!popup("text-menu"));
        QVERIFY(text->hasSelection()); // the menu kept it
        // Outside the selection the row around the text gets the click.
        QContextMenuEvent outside(QContextMenuEvent::Mouse, pointAt(20), text->mapToGlobal(pointAt(20)));
        QApplication::sendEvent(text, &outside);
        // Position 20 is the space after "and". An ignored context-menu event travels up through
        // the parents, so it stays unaccepted only if neither the text nor the window took it.
        QVERIFY(!outside.isAccepted());
        QVERIFY(!popup("text-menu"));
    }

    void focusLeavingOrNewTextEndsTheSelection()
    {
        text->select(0, 5);
        // The selection was made by code, so the text needs the focus before it can lose it.
        text->setFocus();
        window->findChildren<QWidget *>().first()->setFocus();
        QVERIFY(!text->hasSelection());
        text->select(0, 5);
        text->setMessage("Something else", std::nullopt);
        QVERIFY(!text->hasSelection());
        QCOMPARE(text->selectedText(), QString());
    }

    void linksStillOpenOnClickInSelectableText()
    {
        auto *md = new MarkdownText("see https://example.com/a now", std::nullopt, window);
        md->setGeometry(10, 100, 580, 40);
        md->show();
        QVERIFY(md->isSelectable());
        const QPoint link = md->textLayout().linkRects(0).first().center().toPoint();
        // Built by hand so that its accepted flag can be read afterwards, which the QTest mouse
        // helpers do not allow.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(link), md->mapToGlobal(QPointF(link)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(md, &press);
        QVERIFY(press.isAccepted());
        QVERIFY(!md->hasSelection());
        // A drag that starts off the link selects across it.
        QTest::mousePress(md, Qt::LeftButton, {}, QPoint(1, 8));
        // Far right of the short text but still inside the 580-pixel widget, so the drag ends at
        // the last position.
        QTest::mouseMove(md, QPoint(570, 8));
        QTest::mouseRelease(md, Qt::LeftButton, {}, QPoint(570, 8));
        QCOMPARE(md->selectedText(), QString("see https://example.com/a now"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestTextSelection)
#include "tst_text_selection.moc"
