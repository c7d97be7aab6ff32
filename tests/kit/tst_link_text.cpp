/*
 * Drives a LinkText and a MarkdownText in a real window and checks hover tips, menus, touch
 * sheets, keyboard use, failure notices and the piecemeal layout of long bodies. Input goes in as
 * Qt events sent to the view; results are read from the launcher's list of opened addresses, the
 * clipboard's held text and the notices the window collects. init() builds a new window for each
 * test and resets the fakes, which live as long as the suite, and cleanup() deletes the window.
 * Waits for tips and sheets run on a fake clock that the tests advance, while work that needs the
 * event loop is awaited with QTRY macros.
 */
#include "support/memory_clipboard.h"
#include "support/run_sync.h"
#include "platform/platform_settings.h"
#include "platform/ui/clipboard.h"
#include "platform/url_launcher.h"
#include "kit/ui/link_text.h"
#include "kit/ui/markdown_text.h"
#include "kit/ui/message_text_layout.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/platform_scope.h"
#include "kit/ui/scope.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include "base/async.h"
#include <QPointingDevice>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace std::chrono_literals;

namespace {

// Stands in for the application window: it offers a snack bar host to the views below it and keeps
// the text of each notice shown, so a test can compare the whole list and catch an extra notice as
// well as a missing one.
class Window : public QWidget {
public:
    QStringList notices;
    // Built by its initializer before the constructor body runs, so the host exists when it is
    // provided and connected there. The window is its parent and deletes it.
    SnackBarHost *bars = new SnackBarHost(this);
    Window()
    {
        provideScope<SnackBarHost>(this, bars);
        QObject::connect(bars, &SnackBarHost::shown, this, [this](const QString &text) {
            // A failed comparison returns from the lambda before the text is recorded, so a notice
            // with the wrong duration also goes missing from the list.
            QCOMPARE_EQ(bars->currentDuration(), 4000ms);
            notices << text;
        });
    }
};

// Records the addresses it is asked to open and answers as the test chooses. With hold set, the
// answer waits until the test emits release(), which leaves room to delete the view in between.
class FakeLauncher : public QObject, public platform::UrlLauncher {
    Q_OBJECT
public:
    QList<QUrl> opened;
    bool answer = true;
    bool hold = false;
    QCoro::Task<bool> openExternal(QUrl url) override
    {
        // Recorded before the wait, so a test can see that the request has arrived while the
        // answer is still held back.
        opened << url;
        if (hold) {
            auto released = awaitSignal(this, &FakeLauncher::release);
            co_await std::move(released);
        }
        co_return answer;
    }
signals:
    void release();
};

// Searches the top-level widgets, since the menu is a window of its own and not found among the
// children of the test window. A menu that is hidden but not yet deleted does not count. Gives
// null when none is visible.
QWidget *popup(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

// The clock, clipboard, launcher and settings are members of the suite and outlive each window
// that points to them. The clock is not set back between tests, so tests rely on the time they
// advance and not on absolute times.
class TestLinkText : public QObject {
    Q_OBJECT

    Window *window = nullptr;
    LinkText *text = nullptr;
    FakeTime time;
    test::MemoryClipboard clipboard;
    FakeLauncher launcher;
    platform::PlatformSettings settings;

    // Uses the first rectangle of the link, as a link wrapped over several lines has one for each
    // and the centre of them all could lie off the link. The link index must be 0, 1 or 2 with the
    // text that init() sets.
    QPoint linkCentre(int link) const { return text->textLayout().linkRects(link).first().center().toPoint(); }
    // Hidden tips are deleted on the next turn; only a visible one counts.
    QWidget *tip() const
    {
        for (QWidget *w : window->findChildren<QWidget *>("link-tooltip"))
            if (w->isVisible())
                return w;
        return nullptr;
    }

    // Sends a mouse event that names a touch screen as its device, which is how the view can tell
    // a finger from a mouse. On release no button remains down, so the buttons field is empty
    // there while the button field still says left.
    void sendTouch(QEvent::Type type, QPoint pos)
    {
        // Static, so one device is registered for the whole run and press and release come from
        // the same one.
        static const QPointingDevice *touch = QTest::createTouchDevice();
        QMouseEvent e(type, QPointF(pos), text->mapTo(window, QPointF(pos)), text->mapToGlobal(QPointF(pos)),
                      Qt::LeftButton, type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier, touch);
        QApplication::sendEvent(text, &e);
    }
    // Sends the context menu event itself and no button press, so what a test sees comes from the
    // menu handling alone.
    void rightClick(QPoint pos)
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, pos, text->mapToGlobal(pos));
        QApplication::sendEvent(text, &e);
    }

private slots:
    // Runs once before the first test. The settings object is shared by all windows, so setting it
    // here is enough.
    void initTestCase() { settings.setReducedMotion(true); }

    void init()
    {
        // The scopes are provided before the text view is made, so a lookup from the view finds
        // the fakes at whatever moment it is done.
        window = new Window;
        provideScope<platform::PlatformSettings>(window, &settings);
        provideScope<ServicesScope>(
            window, new ServicesScope(Services{.clipboard = &clipboard, .urlLauncher = &launcher}, window));
        window->resize(600, 300);
        text = new LinkText(
            inlineSpans("see https://example.com/a, www.example.org and mailto:a@b.com?cc=x&subject=Hi", {}), window);
        // From here the view's waits pass only when a test calls time.advance().
        text->setTimers(time);
        text->setGeometry(10, 10, 580, 60);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // The tests use link indexes 0 to 2; this stops them here if the text is no longer split
        // into three links.
        QCOMPARE(text->textLayout().linkCount(), 3);
        clipboard.held.clear();
        clipboard.refuses = false;
        launcher.opened.clear();
        launcher.answer = true;
        launcher.hold = false;
    }
    void cleanup()
    {
        // Takes the text view, the scopes and the snack bar host with it, as they are its
        // children. A menu left open is looked for separately, or popup() in the next test could
        // find it.
        delete window;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == "link-menu")
                delete w;
    }

    // The wait is 500 ms: nothing is visible after 499 and the tip is there after one more.
    // QPoint(2, 50) lies inside the view but below the links, here and in the other tests.
    void tipAfterHalfASecond()
    {
        QTest::mouseMove(text, linkCentre(0));
        QCOMPARE(text->cursor().shape(), Qt::PointingHandCursor);
        time.advance(499ms);
        QVERIFY(!tip());
        time.advance(1ms);
        QVERIFY(tip() && tip()->isVisible());
        QCOMPARE(tip()->property("text").toString(), QString("https://example.com/a"));
        // Placed 20 px below the pointer, at its x, inside the window.
        const QPoint anchor = text->mapTo(window, linkCentre(0));
        const QRect box = tip()->property("box").toRect();
        QCOMPARE(box.topLeft(), QPoint(anchor.x(), anchor.y() + 20));
        QVERIFY(box.width() <= 480);
        // Leaving the link hides it.
        QTest::mouseMove(text, QPoint(2, 50));
        QVERIFY(!tip());
        QCOMPARE(text->cursor().shape(), Qt::ArrowCursor);
    }

    void tipShowsTheFullAddress()
    {
        QTest::mouseMove(text, linkCentre(1));
        time.advance(500ms);
        QVERIFY(tip());
        QCOMPARE(tip()->property("text").toString(), QString("https://www.example.org"));
    }

    // The view starts at y 260 in a window 300 px high. With the link centre at 270, a tip placed
    // 20 px lower would have just 10 px left, so it goes above the pointer instead.
    void tipFlipsAboveNearTheBottom()
    {
        text->move(10, 260);
        QTest::mouseMove(text, linkCentre(0));
        time.advance(500ms);
        QVERIFY(tip());
        const QPoint anchor = text->mapTo(window, linkCentre(0));
        const QRect box = tip()->property("box").toRect();
        // QRect::bottom() is the last row inside the box, hence the + 1 to get its edge. With the
        // pointer at 270 that edge is expected at 262.
        QCOMPARE(box.bottom() + 1, anchor.y() - 8);
    }

    void movingOnRestartsTheWait()
    {
        QTest::mouseMove(text, linkCentre(0));
        time.advance(300ms);
        QTest::mouseMove(text, linkCentre(2));
        time.advance(300ms);
        QVERIFY(!tip()); // 600 ms after the first link, 300 after the second
        time.advance(200ms);
        QVERIFY(tip());
        // The text has cc=x in its address, but the tip shows the address with the subject alone,
        // the same one that is opened.
        QCOMPARE(tip()->property("text").toString(), QString("mailto:a@b.com?subject=Hi"));
        // Leaving before the wait ends shows nothing.
        QTest::mouseMove(text, QPoint(2, 50));
        QTest::mouseMove(text, linkCentre(0));
        time.advance(100ms);
        QTest::mouseMove(text, QPoint(2, 50));
        time.advance(1000ms);
        QVERIFY(!tip());
    }

    void clickOpensTheLink()
    {
        QTest::mouseClick(text, Qt::LeftButton, {}, linkCentre(1));
        // The launcher runs as a coroutine, so the opening is awaited and not compared at once.
        QTRY_COMPARE(launcher.opened, QList<QUrl>{QUrl("https://www.example.org")});
        QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(2, 50));
        // Gives a wrongly started opening a turn of the event loop to show up before the count is
        // checked.
        test::oneTurn();
        QCOMPARE(launcher.opened.size(), 1);
        QVERIFY(window->notices.isEmpty());
    }

    void failedOpenSaysSo()
    {
        launcher.answer = false;
        QTest::mouseClick(text, Qt::LeftButton, {}, linkCentre(0));
        QTRY_COMPARE(window->notices, QStringList{"Could not open this link."});
    }

    void rightClickMenuCopies()
    {
        rightClick(linkCentre(0));
        QWidget *menu = popup("link-menu");
        QVERIFY(menu);
        QCOMPARE(menu->accessibleName(), QString("Link actions"));
        auto *open = menu->findChild<QAbstractButton *>("link-menu-open");
        auto *copy = menu->findChild<QAbstractButton *>("link-menu-copy");
        QCOMPARE(open->text(), QString("Open link"));
        QCOMPARE(copy->text(), QString("Copy link"));
        QCOMPARE(open->height(), 36);
        copy->click();
        QCOMPARE(clipboard.held, QString("https://example.com/a"));
        QCOMPARE(window->notices, QStringList{"Link copied"});
        // The copy and its notice are there as soon as click() returns; the menu may take some
        // turns of the event loop to go.
        QTRY_VERIFY(!popup("link-menu"));
    }

    // For a mail link, copying gives the bare address without scheme or subject, while opening
    // passes on the whole mailto address less its cc part.
    void mailtoMenuWritesEmailAndCopiesTheAddress()
    {
        rightClick(linkCentre(2));
        QWidget *menu = popup("link-menu");
        QVERIFY(menu);
        QCOMPARE(menu->findChild<QAbstractButton *>("link-menu-open")->text(), QString("Write email"));
        menu->findChild<QAbstractButton *>("link-menu-copy")->click();
        QCOMPARE(clipboard.held, QString("a@b.com"));
        rightClick(linkCentre(2));
        popup("link-menu")->findChild<QAbstractButton *>("link-menu-open")->click();
        QTRY_COMPARE(launcher.opened, QList<QUrl>{QUrl("mailto:a@b.com?subject=Hi")});
    }

    void menuByKeyboardAndDismissal()
    {
        rightClick(linkCentre(1));
        QWidget *menu = popup("link-menu");
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!popup("link-menu"));
        QVERIFY(launcher.opened.isEmpty());
        QVERIFY(clipboard.held.isEmpty());
        // Arrow down to "Copy link", Return.
        rightClick(linkCentre(1));
        menu = popup("link-menu");
        // Keys go to the widget that has the focus inside the menu. It is asked for again after
        // the arrow key, because the focus has moved to another entry by then.
        QTest::keyClick(menu->focusWidget(), Qt::Key_Down);
        QCOMPARE(menu->focusWidget()->objectName(), QString("link-menu-copy"));
        QTest::keyClick(menu->focusWidget(), Qt::Key_Return);
        QCOMPARE(clipboard.held, QString("https://www.example.org"));
    }

    void rightClickOffALinkIsLeftToTheRow()
    {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 50), text->mapToGlobal(QPoint(2, 50)));
        QApplication::sendEvent(text, &e);
        // An event starts out accepted, so finding it unaccepted shows that the view and the
        // window above it both passed it on. A row around the text can then show its own menu.
        QVERIFY(!e.isAccepted());
        QVERIFY(!popup("link-menu"));
    }

    void clipboardFailure()
    {
        clipboard.refuses = true;
        rightClick(linkCentre(0));
        popup("link-menu")->findChild<QAbstractButton *>("link-menu-copy")->click();
        // The list is compared whole, so a "Link copied" beside the failure would fail too.
        QCOMPARE(window->notices, QStringList{"Could not copy this link."});
    }

    // A hold of 400 ms opens the sheet, which is a child of the window and so is found with
    // findChild() and not with popup().
    void touchHoldShowsTheSheet()
    {
        sendTouch(QEvent::MouseButtonPress, linkCentre(2));
        time.advance(399ms);
        QVERIFY(!window->findChild<QWidget *>("link-sheet"));
        time.advance(1ms);
        QWidget *sheet = window->findChild<QWidget *>("link-sheet");
        QVERIFY(sheet && sheet->isVisible());
        QCOMPARE(sheet->findChild<QAbstractButton *>("link-sheet-open")->text(), QString("Write email"));
        sendTouch(QEvent::MouseButtonRelease, linkCentre(2));
        test::oneTurn();
        QVERIFY(launcher.opened.isEmpty()); // lifting the finger opens nothing
        sheet->findChild<QAbstractButton *>("link-sheet-copy")->click();
        QCOMPARE(clipboard.held, QString("a@b.com"));
        QTRY_VERIFY(!window->findChild<QWidget *>("link-sheet"));
        // A touch never shows the hover tip.
        time.advance(1000ms);
        QVERIFY(!tip());
    }

    void quickTouchOpens()
    {
        sendTouch(QEvent::MouseButtonPress, linkCentre(0));
        time.advance(200ms);
        sendTouch(QEvent::MouseButtonRelease, linkCentre(0));
        QTRY_COMPARE(launcher.opened, QList<QUrl>{QUrl("https://example.com/a")});
        // The finger was down for 200 ms, half of the hold. Going well past 400 ms shows that
        // lifting it ended the wait and no sheet comes late.
        time.advance(1000ms);
        QVERIFY(!window->findChild<QWidget *>("link-sheet"));
    }

    void sheetDismissedByEscape()
    {
        sendTouch(QEvent::MouseButtonPress, linkCentre(0));
        time.advance(400ms);
        sendTouch(QEvent::MouseButtonRelease, linkCentre(0));
        QWidget *sheet = window->findChild<QWidget *>("link-sheet");
        QVERIFY(sheet);
        QTest::keyClick(sheet->focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!window->findChild<QWidget *>("link-sheet"));
        QVERIFY(launcher.opened.isEmpty());
    }

    // Tab from the widget before enters the view at link 0, and a second Tab moves to link 1
    // without leaving the view. Return opens the focused link.
    void keyboardWalksTheLinks()
    {
        auto *before = new QWidget(window);
        before->setFocusPolicy(Qt::StrongFocus);
        QWidget::setTabOrder(before, text);
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        QVERIFY(text->hasFocus());
        QCOMPARE(text->focusedLink(), 0);
        QTest::keyClick(text, Qt::Key_Tab);
        QCOMPARE(text->focusedLink(), 1);
        QTest::keyClick(text, Qt::Key_Return);
        QTRY_COMPARE(launcher.opened, QList<QUrl>{QUrl("https://www.example.org")});
        // The keyboard event carries a position at the corner of the view, yet the menu must open:
        // for this reason of event the focused link counts, not the point.
        QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(0, 0), text->mapToGlobal(QPoint(0, 0)));
        QApplication::sendEvent(text, &e);
        QVERIFY(popup("link-menu"));
    }

    // The answer is a failure, which would bring a notice if the view were alive. It arrives after
    // the view is deleted, so the resumed coroutine must not touch it.
    void aViewGoneBeforeTheAnswerShowsNothing()
    {
        launcher.hold = true;
        launcher.answer = false;
        QTest::mouseClick(text, Qt::LeftButton, {}, linkCentre(0));
        QTRY_COMPARE(launcher.opened.size(), 1);
        QStringList *notices = &window->notices;
        delete text;
        text = nullptr;
        emit launcher.release();
        test::oneTurn();
        QVERIFY(notices->isEmpty());
    }

    void hiddenViewHidesItsTip()
    {
        QTest::mouseMove(text, linkCentre(0));
        time.advance(500ms);
        QVERIFY(tip());
        text->hide();
        QVERIFY(!tip());
    }

    // The expected height is the layout's rounded up, since heightForWidth() gives whole pixels
    // and rounding down would cut the last row. A body with a link takes Tab focus, one without
    // takes none.
    void markdownTextSizesForItsWidth()
    {
        MarkdownText md("**Build** is green, see https://ci.example.com/1\n```\nmake\n```\n@alice thanks",
                        QString("alice"), window);
        QCOMPARE(md.heightForWidth(400),
                 int(std::ceil(md.textLayout().isNull() ? 0
                                                        : MessageTextLayout::forBody(md.messageBody(), QString("alice"),
                                                                                     MessageTextStyle::standard(), 400)
                                                              .height())));
        QVERIFY(md.heightForWidth(120) > md.heightForWidth(400));
        QVERIFY(md.focusPolicy() == Qt::TabFocus);
        MarkdownText plain("no links here", std::nullopt, window);
        QVERIFY(plain.focusPolicy() == Qt::NoFocus);
    }

    // A long body is not parsed: it takes Tab focus when a link may start in it, in any case and
    // anywhere (its very start and end too), and keeps that when it moves to another parent.
    void longBodyTakesFocusWhenALinkMayStart_data()
    {
        QTest::addColumn<QString>("head");
        QTest::addColumn<QString>("tail");
        QTest::addColumn<bool>("focus");
        QTest::newRow("none") << ""
                              << "" << false;
        QTest::newRow("scheme") << "see https://ci.example.com "
                                << "" << true;
        QTest::newRow("scheme at the end") << ""
                                           << " ftp://" << true;
        QTest::newRow("www at the start") << "www.example.com "
                                          << "" << true;
        QTest::newRow("www in capitals") << ""
                                         << " WwW." << true;
        QTest::newRow("mail in capitals") << "MAILTO:alice "
                                          << "" << true;
        // Each piece lacks one character of a real start, such as the colon after mailto or the
        // third w, and the last one ends the body just where the colon would come.
        QTest::newRow("near misses") << "mailto www : // ww. ailto: :/ "
                                     << " mailto" << false;
    }
    void longBodyTakesFocusWhenALinkMayStart()
    {
        QFETCH(QString, head);
        QFETCH(QString, tail);
        QFETCH(bool, focus);
        // The filler is 23 characters long and is repeated once for every 20 of the limit, so the
        // body passes it: a limit of 2,000 would give 2,300. Its own colon must not count as a
        // link start.
        const QString body =
            head + QStringLiteral("words, and more words: ").repeated(MarkdownText::kLongBody / 20) + tail;
        // Declared before the text view, so it is destroyed after it. The other way round it
        // would, as its new parent, delete an object that lives on the stack.
        QWidget other;
        MarkdownText md(body, std::nullopt, window);
        QCOMPARE(md.focusPolicy() == Qt::TabFocus, focus);
        md.setParent(&other);
        QCOMPARE(md.focusPolicy() == Qt::TabFocus, focus);
    }

    // A long body is laid out a slice at a time after the frames: at first only its start, its
    // height counting the rest by estimate; in the end what a layout of the whole body gives,
    // links included.
    void longBodyIsLaidOutInSlices()
    {
        const QString line = QStringLiteral("the build is **green** again, see https://ci.example.com/42 @alice ");
        // 400 lines of 4 × 67 + 1 = 269 characters and one word of 24,000 make 131,600 characters,
        // the last part without a single space to wrap at.
        const QString body = (line.repeated(4) + "\n").repeated(400) + QStringLiteral("unbroken").repeated(3000);
        QVERIFY(body.size() >= MarkdownText::kLongBody);
        auto *md = new MarkdownText(body, QString("alice"), window);
        md->setGeometry(0, 0, 400, 100);
        const MessageTextLayout whole =
            MessageTextLayout::forBody(body, QString("alice"), MessageTextStyle::standard(), 400);
        const int first = md->heightForWidth(400);
        QVERIFY(!md->textLayout().isComplete());
        QVERIFY(md->textLayout().lineCount() < whole.lineCount() / 4);
        // Fewer than a quarter of the lines are laid out, yet the height is already above a
        // quarter of the whole: the estimate for the rest must be in it.
        QVERIFY(first > whole.height() / 4);
        QVERIFY(md->focusPolicy() == Qt::TabFocus);
        // The comma runs the frame callbacks on each retry and then asks whether the layout is
        // complete, so the slices go on without waiting for real frames.
        QTRY_VERIFY((flushFrameCallbacks(), md->textLayout().isComplete()));
        QCOMPARE(md->heightForWidth(400), int(std::ceil(whole.height())));
        QCOMPARE(md->textLayout().lineCount(), whole.lineCount());
        QCOMPARE(md->textLayout().linkCount(), whole.linkCount());
        QCOMPARE(md->textLayout().chipRects(), whole.chipRects());
    }

    // A long body's first layout is heavy work, one a turn and none in the turn after: another
    // long body laid out then starts with a few lines, its height counting the rest by estimate,
    // and comes to the same layout after the frames; the turn after that starts one whole again.
    void longBodiesStartWholeOneATurn()
    {
        // The number makes the bodies differ. It is a single digit in each of them, so their line
        // counts can be compared with one another.
        const auto body = [](int n) {
            return QStringLiteral("text %1 of the build, green again and ready for review\n").arg(n).repeated(400);
        };
        QList<MarkdownText *> texts;
        for (int i = 0; i < 4; ++i) {
            texts << new MarkdownText(body(i), std::nullopt, window);
            texts.last()->setGeometry(0, 0, 400, 100);
        }
        const MessageTextLayout whole =
            MessageTextLayout::forBody(body(1), std::nullopt, MessageTextStyle::standard(), 400);
        for (int i = 0; i < 3; ++i) // turns enough for earlier heavy work to be over
            QCoreApplication::sendPostedEvents();
        // The counter is shared by all views and keeps its value across tests, so the steps are
        // checked against this starting value.
        const int starts = LinkText::longStarts();
        texts[0]->heightForWidth(400);
        const int later = texts[1]->heightForWidth(400);
        // Both bodies were asked for their height in the same turn, and one of them was laid out
        // whole.
        QCOMPARE(LinkText::longStarts(), starts + 1);
        const int lines = texts[0]->textLayout().lineCount();
        QVERIFY2(texts[1]->textLayout().lineCount() < lines / 4, qPrintable(QString::number(lines)));
        QVERIFY(later > whole.height() / 2);

        QCoreApplication::sendPostedEvents(); // the turn after
        texts[2]->heightForWidth(400);
        QCOMPARE(LinkText::longStarts(), starts + 1);
        QCoreApplication::sendPostedEvents(); // and the one after that
        texts[3]->heightForWidth(400);
        QCOMPARE(LinkText::longStarts(), starts + 2);
        QCOMPARE(texts[3]->textLayout().lineCount(), lines);

        QTRY_VERIFY((flushFrameCallbacks(), texts[1]->textLayout().isComplete()));
        QCOMPARE(texts[1]->heightForWidth(400), int(std::ceil(whole.height())));
        QCOMPARE(texts[1]->textLayout().lineCount(), whole.lineCount());
    }
};

} // namespace RUVO_TEST_FILE

// The moc output is included below because the classes with Q_OBJECT are declared in this .cpp and
// not in a header.
RUVO_TEST_MAIN(TestLinkText)
#include "tst_link_text.moc"
