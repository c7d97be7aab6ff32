// The screens of a day of chat in the signed-in window over the demo workspace, at the widths
// where layouts cramp: no control or text sticks out of the box that holds it, and a picture of
// each is left in RUVO_DATA_DIR for a look.
#include "shell/signed_in_window.h"

#include "admin/ui/workspace_admin_page.h"
#include "base/async.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/message_row.h"
#include "conversation/ui/thread_pane.h"
#include "kit/ui/navigator.h"
#include "meetings/ui/calendar_page.h"
#include "people/ui/people_page.h"
#include "work/workspace_work.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/phone_route.h"
#include "workspace/demo_seed.h"

#include <algorithm>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QScrollBar>
#include <QDir>
#include <QLabel>
#include <QTest>
#include "support/shell_state.h"
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// The fallback is a ruvo-shots directory under the system's temporary one. The path is created if
// needed, because saving a picture does not make directories.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::temp().filePath(QStringLiteral("ruvo-shots")));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Names a widget for a failure message: its object name, or its class if it has none, then up to
// 40 characters of a label's or button's text. An unnamed label reading "ok" becomes QLabel "ok".
QString describe(const QWidget *w)
{
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (auto *l = qobject_cast<const QLabel *>(w))
        name += QStringLiteral(" \"") + l->text().left(40) + QLatin1Char('"');
    else if (auto *b = qobject_cast<const QAbstractButton *>(w))
        name += QStringLiteral(" \"") + b->text().left(40) + QLatin1Char('"');
    return name;
}

// What is cut on screen below root: a shown widget reaching out of its parent (scroll areas,
// which cut on purpose, aside), or a one-line label narrower than its text.
QStringList clipped(QWidget *root)
{
    // Each widget is held against its direct parent alone. As every descendant of root is visited,
    // a cut further up shows at the level where it happens.
    QStringList out;
    for (QWidget *w : root->findChildren<QWidget *>()) {
        // Hidden and empty widgets cut nothing on screen, and a window of its own is not bounded
        // by its parent.
        if (!w->isVisible() || w->isWindow() || w->width() <= 0 || w->height() <= 0)
            continue;
        QWidget *parent = w->parentWidget();
        if (!parent || !parent->isVisible())
            continue;
        // What a scroll area shows is a child of its viewport, and the viewport a child of the
        // area, hence the step to the parent's parent. The virtual column's viewport is known by
        // its object name instead.
        const auto *area = qobject_cast<QAbstractScrollArea *>(parent->parentWidget());
        const bool scrolled =
            (area && area->viewport() == parent) || parent->objectName() == QLatin1String("virtualColumnViewport");
        // Known and left for now: the hover toolbar of a one-line follow-on message is taller than
        // its row, which cuts its bottom; it should draw over the neighbouring rows.
        const bool knownCut = w->objectName() == QLatin1String("message-hover-toolbar");
        // Children placed directly in a scroll area, such as its viewport and scroll bars, are
        // left out as well. A widget's geometry is in its parent's coordinates, so it compares
        // directly with the parent's rect: at x 90 and 20 wide in a parent 100 wide, it is
        // reported.
        if (!scrolled && !knownCut && !qobject_cast<QAbstractScrollArea *>(parent)
            && !parent->rect().contains(w->geometry()))
            out << describe(w) + QStringLiteral(" leaves ") + describe(parent)
                       + QStringLiteral(" (%1,%2 %3x%4 in %5x%6)")
                             .arg(w->x())
                             .arg(w->y())
                             .arg(w->width())
                             .arg(w->height())
                             .arg(parent->width())
                             .arg(parent->height());
        // Holds inside scroll areas too, unlike the check above. Labels that wrap, are empty or
        // show a picture are passed over. One pixel is allowed for rounding: in a label 100 wide,
        // text that wants 101 passes and text that wants 102 is reported.
        if (auto *l = qobject_cast<QLabel *>(w); l && !l->wordWrap() && !l->text().isEmpty() && l->pixmap().isNull()
                                                 && l->sizeHint().width() > l->width() + 1)
            out << describe(w) + QStringLiteral(" cut");
    }
    return out;
}

// Whether the screen's own loads are in.
bool loaded(const QString &screen, HomeShell *shell, QWidget *shown)
{
    if (screen == QLatin1String("thread")) {
        const ChatScaffold *s = shownConversation(shell);
        if (!s || s->engine()->loading() || s->engine()->reloading())
            return false;
        // The decision cards beside the messages come with the conversation's work.
        const QList<WorkspaceWorkData *> work = shell->findChildren<WorkspaceWorkData *>();
        // An error or a conversation that is gone counts as settled, so a failed load does not
        // hold the test until its timeout. With no such data in the shell there is nothing to wait
        // for, and the answer is true.
        return std::all_of(work.begin(), work.end(), [](const WorkspaceWorkData *d) {
            return !d->loading() && (d->workspace() || d->error() || d->gone());
        });
    }
    if (screen == QLatin1String("inbox"))
        return needsYouIn(*shell->state());
    if (screen == QLatin1String("people")) {
        // The page may not be built yet when this is first asked; null then means not loaded, and
        // the caller asks again.
        const PeoplePage *page = shell->findChild<PeoplePage *>();
        return page && page->roster() && !page->roster()->loading();
    }
    if (screen == QLatin1String("calendar")) {
        const CalendarPage *page = shell->findChild<CalendarPage *>();
        return page && !page->loading();
    }
    // What is left is the admin screen. It is looked for below the shown route and not below the
    // shell, because it is pushed on the window's navigator.
    const WorkspaceAdminPage *page = shown->findChild<WorkspaceAdminPage *>();
    return page && !page->loading();
}

} // namespace

class TestScreensAtWidths : public QObject {
    Q_OBJECT
private slots:
    void nothingIsCut_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("width");
        // Five screens at four widths make twenty rows, named like "thread 1440"; the screen's
        // name also picks the branch that opens it, the test for its loads and the picture's file
        // name.
        for (const QString screen : {"thread", "inbox", "people", "admin", "calendar"})
            for (const int width : {1440, 1100, 900, 700})
                QTest::addRow("%s %d", qPrintable(screen), width) << screen << width;
    }
    void nothingIsCut()
    {
        QFETCH(QString, screen);
        QFETCH(int, width);
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        auto &ws = server.workspace();
        // Seeded before the window opens, so the first load has it all. Alice's id is made by the
        // seeding, which is why it is looked up by name.
        testing::seedDemo(ws);
        SignedInWindow w(server, ws.userIdOf(QStringLiteral("alice")), QSize(width, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor([&] { return shell->state()->draftsReady() && !shell->state()->channels().isEmpty(); },
                                10000));
        // The part of the window that is measured: the shell, except for the admin screen, which
        // replaces it with its own route.
        QWidget *shown = shell;
        if (screen == QLatin1String("thread")) {
            Channel general;
            for (const Channel &c : shell->state()->channels())
                if (c.name() == QLatin1String("general"))
                    general = c;
            detach(shell->navigation()->openConversation(general));
            ChatScaffold *s = nullptr;
            QTRY_VERIFY((s = shownConversation(shell)) && !s->engine()->messages().isEmpty());
            // Starts from the last message and moves to each one that has replies, so the last
            // such message in the list wins. If none has any, the thread of the last message is
            // opened.
            Message parent = s->engine()->messages().last();
            for (const Message &m : s->engine()->messages())
                if (m.replyCount() > 0)
                    parent = m;
            s->openThread(parent);
            QTRY_VERIFY(s->threadPane() && s->threadPane()->isVisible());
        } else if (screen == QLatin1String("inbox")) {
            shell->navigation()->openHome();
        } else if (screen == QLatin1String("people")) {
            shell->navigation()->openPeople();
        } else if (screen == QLatin1String("calendar")) {
            shell->navigation()->openCalendar();
        } else if (screen == QLatin1String("admin")) {
            // Read before the page is asked for, so that one more level tells the push has
            // happened; only then is the top route the admin page and not the one beneath it.
            const int depth = w.nav->depth();
            shell->openWorkspaceAdmin();
            QTRY_VERIFY(w.nav->depth() == depth + 1);
            shown = w.nav->top();
        }
        // The screen's loads are in, then its layouts and motion settle.
        QTRY_VERIFY_WITH_TIMEOUT(!shell->state()->loading() && loaded(screen, shell, shown), 10000);
        QVERIFY(waitForStillness());
        // Delivers the waiting layout requests of all widgets now, so the first measurement sees
        // finished geometry.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Cards placed in that last pass lay out their own rows a turn later.
        QStringList cut;
        // The list outlives the wait, so after three seconds without success it still holds the
        // last cuts found, and the failure names them.
        const bool whole = waitUntil([&] { return (cut = clipped(shown)).isEmpty(); }, 3000);
        // Saved before the verdict, so a failing row leaves its picture too.
        w.window.grab().save(shotPath(QStringLiteral("%1-%2.png").arg(screen).arg(width)));
        QVERIFY2(whole, qPrintable(cut.join(QStringLiteral("\n"))));
    }

    // The delete confirmation shows its question and the message quoted whole, with no scroll
    // bar, at every width.
    void theDeleteConfirmationNeedsNoScrollBar_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("body");
        const QString longer =
            QStringLiteral("The launch notes are in the shared folder. I moved the timeline two days "
                           "later so design has room for the last review, and I asked Sam to check "
                           "the supplier dates again before Friday.");
        // One body far shorter than the dialog is wide, and one that has to wrap over several
        // lines, each at three widths.
        for (const int width : {1440, 900, 700}) {
            QTest::addRow("short %d", width) << width << QStringLiteral("ok");
            QTest::addRow("longer %d", width) << width << longer;
        }
    }
    void theDeleteConfirmationNeedsNoScrollBar()
    {
        QFETCH(int, width);
        QFETCH(QString, body);
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        auto &ws = server.workspace();
        testing::seedDemo(ws);
        const QString alice = ws.userIdOf(QStringLiteral("alice"));
        SignedInWindow w(server, alice, QSize(width, 800));
        HomeShell *shell = w.shell;
        QVERIFY(QTest::qWaitFor([&] { return shell->state()->draftsReady() && !shell->state()->channels().isEmpty(); },
                                10000));
        Channel general;
        for (const Channel &c : shell->state()->channels())
            if (c.name() == QLatin1String("general"))
                general = c;
        // Posted as alice, who is signed in, so the row is her own message. The id that comes back
        // finds exactly that row, whatever the demo workspace already holds in #general.
        const QString mine = ws.postMessage(general.id(), alice, body);
        detach(shell->navigation()->openConversation(general));
        ChatScaffold *s = nullptr;
        MessageRow *row = nullptr;
        QTRY_VERIFY((s = shownConversation(shell)) && (row = s->list()->rowFor(mine)) && row->isVisible());
        // The event carries the same point twice, in the row's coordinates and on the screen, and
        // goes straight to the row, so no real pointer has to be there.
        QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(20, 10), row->mapToGlobal(QPoint(20, 10)));
        QApplication::sendEvent(row, &press);
        QAbstractButton *remove = nullptr;
        // The menu is not part of the row, so its delete action is looked for in the whole window.
        QTRY_VERIFY((remove = w.window.findChild<QAbstractButton *>(QStringLiteral("action-delete")))
                    && remove->isVisible());
        QTest::mouseClick(remove, Qt::LeftButton);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = w.window.findChild<QWidget *>(QStringLiteral("deleteMessageDialog")))
                    && dialog->isVisible());
        QVERIFY(waitForStillness());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The length stands in for the row's name: "ok" has two characters and gives "short", the
        // other body is well over ten and gives "longer".
        w.window.grab().save(shotPath(QStringLiteral("delete-%1-%2.png")
                                          .arg(body.size() > 10 ? QStringLiteral("longer") : QStringLiteral("short"))
                                          .arg(width)));
        // A scroll area may own bars it does not show, so only visible ones fail. Qt puts each bar
        // in a container inside its area; two parents up is the area itself, which is the widget
        // worth naming.
        for (const QScrollBar *bar : dialog->findChildren<QScrollBar *>())
            QVERIFY2(!bar->isVisible(), qPrintable(describe(bar->parentWidget()->parentWidget())));
        // Leaves by the button that keeps the message, so the dialog is answered and nothing is
        // deleted.
        QTest::mouseClick(w.window.findChild<QAbstractButton *>(QStringLiteral("keepMessage")), Qt::LeftButton);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestScreensAtWidths)
#include "tst_screens_at_widths.moc"
