// A conversation in the signed-in window as a person uses it: sending while the workspace is
// away, widths changing under an open thread, opening at a message, and where focus goes.
#include "shell/signed_in_window.h"
#include "support/run_sync.h"

#include "attachments/ui/message_attachments.h"
#include "base/async.h"
#include "calls/ui/call_page.h"
#include "calls/ui/call_tray.h"
#include "conversation/ui/outbox_views.h"
#include "compose/ui/attachment_drop_zone.h"
#include "compose/ui/workspace_composer.h"
#include "conversation/ui/chat_scaffold.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/hover_toolbar.h"
#include "conversation/ui/message_row.h"
#include "conversation/ui/flat_controls.h"
#include "conversation/ui/slot_bar.h"
#include "inbox/ui/needs_you_row_view.h"
#include "kit/ui/markdown_text.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/virtual_column.h"
#include "meetings/ui/meeting_chips.h"
#include "platform/platform_settings.h"
#include "conversation/ui/thread_pane.h"
#include "shell/shell_controller.h"
#include "shell/shell_navigation.h"
#include "shell/ui/conversation_host.h"
#include "shell/ui/shell_conversation_panes.h"
#include "shell/ui/phone_route.h"
#include "work/ui/work_segments.h"
#include "work/ui/workspace_workbench.h"
#include "workspace/domains/work_items.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include "support/run_sync.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

struct World : AliceAndBob {
    World() : AliceAndBob(40) {}
};

// Opens #general and waits for its history.
ChatScaffold *openGeneral(SignedInWindow &w, const World &world)
{
    HomeShell *shell = w.shell;
    if (!QTest::qWaitFor([&] { return shell->state()->draftsReady() && shell->state()->channelById(world.general); },
                         10000))
        return nullptr;
    detach(shell->navigation()->openConversation(*shell->state()->channelById(world.general)));
    ChatScaffold *s = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (s = shownConversation(shell)) && s->engine()->messages().size() == world.posted.size(); },
            10000))
        return nullptr;
    return s;
}

// Opens the conversation from the Inbox's needs-you row and waits for it to stand at the message.
ChatScaffold *openFromInbox(SignedInWindow &w, const QString &mention)
{
    HomeShell *shell = w.shell;
    NeedsYouRowView *row = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                for (NeedsYouRowView *r : shell->findChildren<NeedsYouRowView *>())
                    if (r->isVisible())
                        row = r;
                return row != nullptr;
            },
            10000))
        return nullptr;
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(40, row->height() / 2));
    ChatScaffold *s = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (s = shownConversation(shell)) && s->engine()->inboxAnchor() == std::optional(mention); }))
        return nullptr;
    return s;
}

// Whether the widget shows inside the list's viewport, whole.
bool onScreen(QWidget *w, ChatScaffold *s)
{
    // The rows run under the scroll bar at the column's right edge, beside the viewport.
    VirtualColumn *column = s->list()->column();
    if (!w || !w->isVisible() || !column->viewport()->isAncestorOf(w) || w->height() == 0)
        return false;
    return column->rect().contains(QRect(w->mapTo(column, QPoint(0, 0)), w->size()));
}

QWidget *composerField(ChatScaffold *s) { return s->composer()->findChild<QWidget *>(QStringLiteral("composerField")); }

QStringList idsOf(const QList<Message> &messages)
{
    QStringList ids;
    for (const Message &m : messages)
        ids << m.id();
    return ids;
}

void send(ChatScaffold *s, const QString &text)
{
    QWidget *field = composerField(s);
    QVERIFY(field);
    field->setFocus();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// The row of a sent text: the message once it is in the history, else its pending row.
QWidget *sentRow(ChatScaffold *s, const QString &text)
{
    for (const Message &m : s->engine()->messages())
        if (m.body() == text)
            return s->list()->rowFor(m.id());
    auto *pending = s->findChild<PendingMessages *>();
    for (MarkdownText *body :
         pending ? pending->findChildren<MarkdownText *>(QStringLiteral("pending-body")) : QList<MarkdownText *>())
        if (body->messageBody().contains(text) && body->isVisible())
            return body;
    return nullptr;
}

// The list begins with the channel's beginning (what is shown when scrolled to the top).
bool showsBeginning(ChatScaffold *s)
{
    const MessageEntries &e = s->list()->entries();
    return !e.entries.isEmpty() && e.entries.first().kind == EntryKind::beginning;
}

// Watches every paint of a list's rows while a channel's decision footer changes under it: the view
// must stand at the end in each frame, and the footer's cards must be laid out whole, one below
// the other, in each frame that draws them. As on a screen where something moves, the list is
// painted in every turn of the event loop, so each turn's state is a frame. What went wrong is
// kept per step the test names.
class EndFrames : public QObject {
public:
    EndFrames(ChatScaffold *screen, QWidget *footer) : m_screen(screen), m_footer(footer)
    {
        qApp->installEventFilter(this);
        connect(&m_everyTurn, &QTimer::timeout, this, [this] { m_screen->list()->column()->viewport()->update(); });
        m_everyTurn.start(0);
    }
    ~EndFrames() override { qApp->removeEventFilter(this); }

    int paints = 0;
    QString step;

    // Each step with a fault: how far above the end the view stood at most, and the footer's first
    // fault. Empty when every frame was right.
    QString faults() const
    {
        QStringList out;
        for (const auto &[name, fault] : m_faults)
            out << name + QStringLiteral(":")
                       + (fault.behind > 0 ? QStringLiteral(" the view up to %1 px above the end").arg(fault.behind)
                                           : QString())
                       + (fault.footer.isEmpty() ? QString() : QStringLiteral(" ") + fault.footer);
        return out.join(QStringLiteral("; "));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        VirtualColumn *column = m_screen->list()->column();
        if (event->type() != QEvent::Paint || !widget || !column->viewport()->isAncestorOf(widget))
            return false;
        ++paints;
        const double behind = column->maxExtent() - column->offset();
        if (behind > 0.5)
            faultOf().behind = std::max(faultOf().behind, behind);
        if (!m_footer || !m_footer->isVisible())
            return false;
        // The footer measures its cards at the width inside its margins.
        const QMargins margins = m_footer->layout()->contentsMargins();
        const int inside = m_footer->width() - margins.left() - margins.right();
        int bottom = -1;
        QString footer;
        for (int i = 0; QLayoutItem *item = m_footer->layout()->itemAt(i); ++i) {
            QWidget *card = item->widget();
            if (!card || card->isHidden())
                continue;
            const int wants = card->hasHeightForWidth() ? card->heightForWidth(inside) : card->sizeHint().height();
            if (card->height() < wants && footer.isEmpty())
                footer = QStringLiteral("a footer card %1 px tall of %2").arg(card->height()).arg(wants);
            if (card->y() < bottom && footer.isEmpty())
                footer = QStringLiteral("a footer card over the one above it");
            bottom = card->geometry().bottom() + 1;
        }
        if (bottom > m_footer->height() && footer.isEmpty())
            footer = QStringLiteral("the footer's cards %1 px past its end").arg(bottom - m_footer->height());
        if (!footer.isEmpty() && faultOf().footer.isEmpty())
            faultOf().footer = footer;
        return false;
    }

private:
    struct Fault {
        double behind = 0;
        QString footer;
    };
    Fault &faultOf()
    {
        if (m_faults.isEmpty() || m_faults.last().first != step)
            m_faults.append({step, Fault{}});
        return m_faults.last().second;
    }

    ChatScaffold *m_screen;
    QPointer<QWidget> m_footer;
    QTimer m_everyTurn;
    QList<std::pair<QString, Fault>> m_faults;
};

class PickedPlace : public SaveFileDialog {
public:
    QString place;
    int asked = 0;
    QCoro::Task<std::optional<QString>> choosePlace(QString, QString) override
    {
        ++asked;
        std::optional<QString> answer = place;
        co_return answer;
    }
};

} // namespace

class TestConversationInWindow : public QObject {
    Q_OBJECT
private slots:
    // A live message from someone else rises into place once: its row asks the conversation's
    // arrival queue when it first shows. The history there when the conversation opened shows
    // settled, and a reload of the history or the row shown again (scrolled away and back) never
    // plays the arrival again. Under reduced motion the arrival shows settled.
    void aLiveMessageRisesIntoPlaceOnce_data()
    {
        QTest::addColumn<bool>("reduced");
        QTest::newRow("motion") << false;
        QTest::newRow("reduced motion") << true;
    }
    void aLiveMessageRisesIntoPlaceOnce()
    {
        QFETCH(bool, reduced);
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1100, 800));
        platform::PlatformSettings settings;
        settings.setReducedMotion(reduced);
        provideScope<platform::PlatformSettings>(&w.window, &settings);
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        // A message posted before the subscription's catch-up read comes by that read, settled.
        QTRY_VERIFY(s->engine()->caughtUpLive());
        MessageList *list = s->list();
        QTRY_VERIFY(onScreen(list->rowFor(world.posted.last()), s));
        QCOMPARE(list->arrivalsPlayed(), 0);

        const QString live = world.server.workspace().postMessage(world.general, world.bob, QStringLiteral("fresh"));
        QTRY_VERIFY(onScreen(list->rowFor(live), s));
        QCOMPARE(list->arrivalsPlayed(), reduced ? 0 : 1);
        QTRY_VERIFY(!list->arriving(live));
        QCOMPARE(list->rowFor(live)->graphicsEffect(), nullptr); // drawn as it stands once settled

        // Reloaded, then scrolled away (the row let go) and back: shown settled each time.
        detach(s->engine()->reloadHistory(true));
        QTRY_VERIFY(!s->engine()->reloading());
        list->column()->jumpTo(0);
        QTRY_VERIFY(!list->rowFor(live));
        list->column()->jumpTo(list->column()->maxExtent());
        QTRY_VERIFY(onScreen(list->rowFor(live), s));
        QVERIFY(!list->arriving(live));
        QCOMPARE(list->arrivalsPlayed(), reduced ? 0 : 1);

        // The next live message rises in turn.
        const QString next = world.server.workspace().postMessage(world.general, world.bob, QStringLiteral("again"));
        QTRY_VERIFY(onScreen(list->rowFor(next), s));
        QCOMPARE(list->arrivalsPlayed(), reduced ? 0 : 2);
    }

    // In a channel the conversation's body (the slot bar, the history and the composer) is the
    // work's Messages tab: the slot bar stands under the tab strip, files dropped on another tab
    // are not the conversation's, and the meeting chips stay under the header.
    void theBodyIsTheMessagesTab()
    {
        World world;
        const QString mention = world.server.workspace().postMessage(
            world.general, world.bob, QStringLiteral("@alice can you look at the plan?"));
        world.posted << mention;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openFromInbox(w, mention);
        QVERIFY(s);
        QTRY_VERIFY(s->slotBar()->isVisible());

        auto *bench = qobject_cast<WorkspaceWorkbench *>(s->workbench());
        QVERIFY(bench && s->dropZone());
        QCOMPARE(bench->messagesBody(), s->dropZone());
        QVERIFY(s->dropZone()->isAncestorOf(s->slotBar()));
        QVERIFY(s->dropZone()->isAncestorOf(s->composer()));
        const QWidget *strip = bench->tabs();
        QVERIFY(strip && strip->isVisible());
        QVERIFY(s->slotBar()->mapTo(&w.window, QPoint(0, 0)).y()
                >= strip->mapTo(&w.window, QPoint(0, strip->height())).y());
        QVERIFY(s->dropZone()->isVisible());

        bench->selectSection(WorkSection::tasks);
        QTRY_VERIFY(!s->dropZone()->isVisible());
        QVERIFY(!s->slotBar()->isVisible());
        bench->selectSection(WorkSection::messages);
        QTRY_VERIFY(s->dropZone()->isVisible());

        // The meeting chips: right under the header, above the work.
        auto *chips = s->findChild<MeetingChipSlot *>();
        QVERIFY(chips);
        QVERIFY(!bench->isAncestorOf(chips));
        QLayout *column = s->conversationColumn()->layout();
        QCOMPARE(column->indexOf(chips), column->indexOf(s->header()) + 1);
    }

    // With a thread open on the desk, a message sent while the workspace is away shows at once
    // as pending at the end of the conversation. The conversation's outbox strip stands only
    // beside a back control, and there only while it has something to say.
    void offlineSendShowsPendingWithAThreadOpen()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(900, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        auto *strip = s->findChild<OutboxStatus *>();
        QVERIFY(strip);
        frames();
        QVERIFY2(!strip->isVisible(), "an empty outbox strip");

        w.window.resize(1280, 800);
        QTRY_VERIFY(shownConversation(w.shell) == s);
        // A thread opened on an early message, the end of the list out of view.
        s->list()->column()->jumpTo(s->list()->column()->minExtent());
        s->openThread(s->engine()->messages().first());
        QTRY_VERIFY(s->threadPane() && s->threadPane()->isVisible());

        world.server.stop();
        // The outage noticed first, as a person sending a minute later finds it.
        QTRY_VERIFY(s->engine()->socketStatus() != ConversationEngine::kOnline);
        QWidget *field = composerField(s);
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("sent while away"));
        QTest::keyClick(field, Qt::Key_Return);

        auto *pending = s->findChild<PendingMessages *>();
        QVERIFY(pending);
        QTRY_COMPARE(pending->shownIds().size(), 1);
        QTRY_VERIFY(onScreen(pending, s));
        QVERIFY(!strip->isVisible());
        QCOMPARE(shownConversation(w.shell), s);
        QVERIFY(s->threadPane() && s->threadPane()->isVisible());

        // Narrower, the thread takes the column; closed, the conversation under it has a back
        // control, and the strip beside it tells of the outage.
        w.window.resize(900, 800);
        QTRY_VERIFY(shownConversation(w.shell) == s);
        QTRY_VERIFY(s->paneReplacing() && s->threadPane() && s->threadPane()->isVisible());
        s->closePane();
        QTRY_VERIFY(strip->isVisible());
        QCOMPARE(strip->text(), QStringLiteral("Connection interrupted · Messages stay on this device until sent"));
        QTRY_VERIFY(onScreen(pending, s));
    }

    // A reply sent while the workspace is away shows at once under the thread's replies, and not
    // in the conversation; back online it is in the thread once, and no longer pending. The
    // thread showed nothing of it until then, as if it had not been sent.
    void anOfflineReplyShowsInItsThread()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        s->openThread(s->engine()->messages().last());
        QTRY_VERIFY(s->threadPane() && s->threadPane()->isVisible());
        ThreadPane *pane = s->threadPane();
        PendingMessages *inConversation = nullptr;
        for (auto *p : s->findChildren<PendingMessages *>())
            if (!pane->isAncestorOf(p))
                inConversation = p;
        auto *inThread = pane->findChild<PendingMessages *>();
        QVERIFY(inConversation && inThread);
        // The thread takes files of its own: its composer shows them and the pane takes drops.
        QVERIFY(pane->composer()->findChild<QWidget *>(QStringLiteral("composerStripArea")));
        QVERIFY(pane->findChild<AttachmentDropZone *>());

        const quint16 port = world.server.port();
        world.server.stop();
        QTRY_VERIFY(s->engine()->socketStatus() != ConversationEngine::kOnline);
        auto *field = pane->composer()->findChild<QTextEdit *>(QStringLiteral("composerField"));
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("a reply from afar"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(inThread->shownIds().size(), 1);
        QTRY_VERIFY(inThread->isVisible() && inThread->height() > 0);
        const QRect shown(inThread->mapTo(pane->replyPart(), QPoint(0, 0)), inThread->size());
        QVERIFY(pane->replyPart()->rect().intersects(shown));
        QVERIFY(inConversation->shownIds().isEmpty());

        QVERIFY(world.server.listen(port));
        const auto replies = [s] {
            int n = 0;
            for (const Message &m : s->engine()->threadReplies())
                n += m.body() == QLatin1String("a reply from afar");
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(replies() == 1, 20000);
        QTRY_COMPARE(inThread->shownIds().size(), 0);
        QCOMPARE(replies(), 1);
    }

    // Tab reaches every message of an open thread as it reads, from the close button: the
    // parent's "Message actions", then each reply's, and Space opens a reply's menu. A row made
    // its toolbar only under the pointer, so the keyboard could not edit, delete or react to a reply.
    void tabReachesEachMessageOfAThread()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        const Message parent = s->engine()->messages().last();
        for (const char *body : {"first reply", "second reply"})
            world.server.workspace().postMessage(world.general, world.bob, QString::fromLatin1(body),
                                                 {.parentId = parent.id()});
        s->openThread(parent);
        QTRY_VERIFY(s->threadPane() && s->threadPane()->isVisible());
        ThreadPane *pane = s->threadPane();
        QTRY_COMPARE(pane->replyRows().size(), 2);
        QVERIFY(QTest::qWaitForWindowActive(&w.window));

        // A click on a reply leaves the focus where the person writes, as a click on the
        // conversation's messages does: it went to the pane's scrolling part, and what was typed
        // next went nowhere.
        auto *field = pane->composer()->findChild<QTextEdit *>(QStringLiteral("composerField"));
        QVERIFY(field);
        field->setFocus(Qt::OtherFocusReason);
        QTest::mouseClick(pane->replyRows()[0], Qt::LeftButton, {}, QPoint(80, 12));
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed on"));
        QCOMPARE(field->toPlainText(), QStringLiteral("typed on"));

        QWidget *close = pane->findChild<QWidget *>(QStringLiteral("thread-close"));
        QVERIFY(close && close->isVisible());
        close->setFocus(Qt::TabFocusReason);
        QList<MessageRow *> reached;
        for (int i = 0; i < 12 && reached.size() < 3; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus && pane->isAncestorOf(focus));
            if (focus->accessibleName() != QLatin1String("Message actions"))
                continue;
            // The row the toolbar stands on (it is made beside the row, over its top).
            QWidget *bar = focus->parentWidget();
            for (MessageRow *row : QList<MessageRow *>{pane->parentRow()} + pane->replyRows())
                if (row->parentWidget() == bar->parentWidget() && row->geometry().contains(bar->geometry().center())
                    && !reached.contains(row))
                    reached.append(row);
        }
        QCOMPARE(reached, QList<MessageRow *>({pane->parentRow(), pane->replyRows()[0], pane->replyRows()[1]}));
        QVERIFY(reached.last()->isActive());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_VERIFY(w.window.findChild<QWidget *>(QStringLiteral("message-menu")));
    }

    // The thread's composer grows with the lines typed and shrinks once they are gone, beside the
    // conversation and in its place: the lines typed last were cut off under its lower edge, and
    // a composer opened while the pane was still narrow kept the height it had there.
    void threadComposerFollowsItsLines_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("beside") << 1280;
        QTest::newRow("in its place") << 900;
    }
    void threadComposerFollowsItsLines()
    {
        QFETCH(int, width);
        World world;
        SignedInWindow w(world.server, world.alice, QSize(width, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        s->openThread(s->engine()->messages().last());
        QTRY_VERIFY(s->threadPane() && s->threadPane()->isVisible());
        QWidget *composer = s->threadPane()->composer();
        auto *field = composer->findChild<QTextEdit *>(QStringLiteral("composerField"));
        QVERIFY(field);
        const auto wanted = [composer] {
            return composer->hasHeightForWidth() ? composer->heightForWidth(composer->width())
                                                 : composer->sizeHint().height();
        };
        const auto whole = [composer, field] {
            return composer->rect().contains(QRect(field->mapTo(composer, QPoint(0, 0)), field->size()));
        };
        QTRY_COMPARE(composer->height(), wanted());
        QVERIFY(whole());
        const int oneLine = composer->height();

        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("first"));
        for (const char *line : {"second", "third", "fourth"}) {
            QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
            QTest::keyClicks(field, QString::fromLatin1(line));
        }
        QTRY_VERIFY(composer->height() > oneLine);
        QTRY_COMPARE(composer->height(), wanted());
        QVERIFY(whole());

        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        QTRY_COMPARE(composer->height(), oneLine);
        QVERIFY(whole());
    }

    // A channel's composer and typing line belong to its messages: the Decisions, Tasks and Files
    // tabs have the column to themselves, and the draft is there again on Messages.
    void theComposerIsPartOfTheMessagesTab()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        WorkspaceWorkbench *bench = workbenchOf(s);
        QVERIFY(bench);
        QWidget *field = composerField(s);
        QWidget *typing = s->findChild<QWidget *>(QStringLiteral("typing-line"));
        QVERIFY(field && typing);
        QVERIFY(bench->messagesBody()->isAncestorOf(field) && bench->messagesBody()->isAncestorOf(typing));
        QTest::keyClicks(field, QStringLiteral("half a thought"));
        for (const int tab : {1, 2, 3}) {
            QTest::mouseClick(bench->tabs()->segment(tab), Qt::LeftButton);
            QTRY_VERIFY(!field->isVisible());
            QVERIFY(!typing->isVisible());
            // The tab's content reaches the bottom of the conversation: no strip is left under it.
            QWidget *content = bench->messagesBody()->parentWidget();
            QCOMPARE(content->mapTo(s, QPoint(0, content->height())).y(), s->height());
            if (tab == 1)
                saveShot(&w.window, QStringLiteral("decisions-tab"));
        }
        QTest::mouseClick(bench->tabs()->segment(0), Qt::LeftButton);
        QTRY_VERIFY(field->isVisible());
        QCOMPARE(qobject_cast<QTextEdit *>(field)->toPlainText(), QStringLiteral("half a thought"));
    }

    // Offline, what a conversation read stays through a change of layout: at 700 px it shows
    // the history it showed at 1440 with the messages queued meanwhile, not the beginning of an
    // empty channel; a channel whose history could not be read shows no beginning either.
    void loadedHistoryStaysAcrossLayoutsOffline()
    {
        World world;
        const QString random = world.server.workspace().addChannel(QStringLiteral("random"), {world.alice, world.bob});
        world.server.workspace().postMessage(random, world.bob, QStringLiteral("over here"));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QTRY_VERIFY(showsBeginning(s));
        world.server.stop();
        QTRY_VERIFY(s->engine()->socketStatus() != ConversationEngine::kOnline);
        for (int i = 0; i < 3; ++i)
            send(s, QStringLiteral("queued %1").arg(i));
        auto *pending = s->findChild<PendingMessages *>();
        QVERIFY(pending);
        QTRY_COMPARE(pending->shownIds().size(), 3);

        for (const int width : {700, 1440, 700}) {
            const QPointer<ChatScaffold> before = s;
            w.window.resize(width, 800);
            QTRY_VERIFY(!before && (s = shownConversation(w.shell)) && !s->engine()->loading());
            QStringList ids;
            for (const Message &m : s->engine()->messages())
                ids << m.id();
            QCOMPARE(ids, world.posted);
            QTRY_VERIFY(s->list()->rowFor(world.posted.last()) && s->list()->rowFor(world.posted.last())->isVisible());
            QVERIFY(!s->engine()->loadError());
            QTRY_COMPARE(s->findChild<PendingMessages *>()->shownIds().size(), 3);
            QTRY_VERIFY(onScreen(sentRow(s, QStringLiteral("queued 2")), s));
        }

        // Never read: the load fails, and the channel is not shown as empty.
        detach(w.shell->navigation()->openConversation(*w.shell->state()->channelById(random)));
        QTRY_VERIFY((s = shownConversation(w.shell)) && s->args().channel.id() == random && s->engine()->loadError());
        QVERIFY(s->engine()->messages().isEmpty());
        QTRY_VERIFY(!s->list()->input().beginning);
        QVERIFY(!showsBeginning(s));
    }

    // What is sent shows in view, online or offline, with a thread open beside a channel whose
    // decisions wait in its footer; a footer taller than the room under the sent message does not
    // push it, or a reply after it, out of view once delivered; and a list at its end stays at its
    // end through a resize.
    void aSentMessageIsInView_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("height");
        QTest::newRow("online") << true << 800;
        QTest::newRow("offline") << false << 800;
        QTest::newRow("online, short window") << true << 560;
    }
    void aSentMessageIsInView()
    {
        QFETCH(bool, online);
        QFETCH(int, height);
        World world;
        auto &items = world.server.workspace().get<testing::WorkItemsDomain>();
        for (int i = 0; i < 3; ++i)
            items.addDecision({.channelId = world.general,
                               .title = QStringLiteral("Decision number %1: we move the release train to Thursdays "
                                                       "and keep Friday for fixes, reviews and the notes")
                                            .arg(i + 1),
                               .ownerId = world.alice,
                               .createdBy = world.alice});
        SignedInWindow w(world.server, world.alice, QSize(1280, height));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        s->openThread(s->engine()->messages().last());
        QTRY_VERIFY(s->threadPane() && s->threadPane()->isVisible());
        // The decisions wait in the footer, after the newest messages.
        QWidget *footer = nullptr;
        QTRY_VERIFY((footer = s->list()->findChild<QWidget *>(QStringLiteral("work-footer")))
                    && footer->height() > 100);
        QTRY_VERIFY(s->list()->nearEnd() && s->list()->endPin()->pinned());
        if (!online) {
            world.server.stop();
            QTRY_VERIFY(s->engine()->socketStatus() != ConversationEngine::kOnline);
        }
        send(s, QStringLiteral("just sent"));
        QTRY_VERIFY(onScreen(sentRow(s, QStringLiteral("just sent")), s));
        const bool tight = footer->height() + 80 > s->list()->column()->viewportHeight();
        QString newest = QStringLiteral("just sent");
        if (online) {
            // Delivered, and the view at rest: the message, not only the cards under it.
            const auto delivered = [&] {
                return std::any_of(s->engine()->messages().cbegin(), s->engine()->messages().cend(),
                                   [](const Message &m) { return m.body() == QStringLiteral("just sent"); });
            };
            auto *pending = s->findChild<PendingMessages *>();
            QTRY_VERIFY(delivered() && pending->shownIds().isEmpty() && !s->list()->column()->isScrolling());
            flushFrameCallbacks();
            QTRY_VERIFY(!s->list()->column()->isScrolling() && onScreen(sentRow(s, QStringLiteral("just sent")), s));
            QCOMPARE(tight, height < 800);
            // A reply that comes in then is followed as at the end: in view, not counted unseen.
            const QString reply =
                world.server.workspace().postMessage(world.general, world.bob, QStringLiteral("a reply"));
            QTRY_VERIFY(s->list()->rowFor(reply) && !s->list()->column()->isScrolling());
            flushFrameCallbacks();
            QTRY_VERIFY(!s->list()->column()->isScrolling() && onScreen(s->list()->rowFor(reply), s));
            QCOMPARE(s->engine()->unseen(), 0);
            // Read further up, a message counts unseen; its button brings it into view.
            s->list()->column()->jumpTo(s->list()->column()->minExtent());
            QTRY_VERIFY(!s->list()->nearEnd());
            const QString later =
                world.server.workspace().postMessage(world.general, world.bob, QStringLiteral("a later one"));
            QTRY_COMPARE(s->engine()->unseen(), 1);
            auto *newMessages = s->findChild<QAbstractButton *>(QStringLiteral("new-messages"));
            QTRY_VERIFY(newMessages->isVisible());
            newMessages->click();
            QTRY_VERIFY(s->list()->rowFor(later) && !s->list()->column()->isScrolling());
            flushFrameCallbacks();
            QTRY_VERIFY(!s->list()->column()->isScrolling() && onScreen(s->list()->rowFor(later), s));
            QTRY_COMPARE(s->engine()->unseen(), 0);
            newest = QStringLiteral("a later one");
        }

        for (const int width : {1440, 1280}) {
            w.window.resize(width, height);
            QTRY_COMPARE(w.shell->width(), width);
            QTRY_VERIFY(onScreen(sentRow(s, newest), s));
            if (!tight)
                QTRY_VERIFY(s->list()->column()->offset() == s->list()->column()->maxExtent());
        }
    }

    // A live message that pushes a decision's source row out of the rows made near the view moves
    // the decision into the footer: the footer's new height and the view's end take effect in one
    // frame, so no frame shows the view above the end or the footer's cards half laid out. Each
    // round places two decisions on the newest message (shown after it), then messages come until
    // they move into the footer: an empty one, or one where a decision already waits.
    void aDecisionMovingIntoTheFooterKeepsTheEnd_data()
    {
        QTest::addColumn<bool>("waiting");
        QTest::newRow("into an empty footer") << false;
        QTest::newRow("beside a decision waiting there") << true;
    }
    void aDecisionMovingIntoTheFooterKeepsTheEnd()
    {
        QFETCH(bool, waiting);
        World world;
        auto &items = world.server.workspace().get<testing::WorkItemsDomain>();
        const auto place = [&](const QString &source) {
            for (const QString &id : {QStringLiteral("dec-release"), QStringLiteral("dec-notes")})
                items.addDecision({.id = id,
                                   .channelId = world.general,
                                   .title = QStringLiteral("We move the release train to Thursdays and keep Friday "
                                                           "for fixes, reviews and the notes"),
                                   .ownerId = world.alice,
                                   .createdBy = world.alice,
                                   .sourceMessageIds = {source}});
        };
        place(world.posted.last());
        if (waiting) // on the first note, far from the view
            items.addDecision({.channelId = world.general,
                               .title = QStringLiteral("Keep the notes"),
                               .ownerId = world.alice,
                               .createdBy = world.alice,
                               .sourceMessageIds = {world.posted.first()}});
        SignedInWindow w(world.server, world.alice, QSize(1280, 1000));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        auto *bench = s->findChild<WorkspaceWorkbench *>();
        QVERIFY(bench);
        QTRY_VERIFY(s->engine()->caughtUpLive());
        MessageList *list = s->list();
        VirtualColumn *column = list->column();
        const auto settled = [&] { return !column->isScrolling() && pendingFrameCallbacks() == 0; };
        QTRY_VERIFY(bench->inlineDecisions().size() == 2 && list->endPin()->pinned() && settled());

        EndFrames watch(s, bench->footer());
        QStringList lines;
        for (int i = 0; i < 6; ++i)
            lines << QStringLiteral("line %1 of an update").arg(i);
        int arrivals = 0;
        for (int round = 0; round < 3; ++round) {
            // Messages come until the decisions' message is no longer near the view.
            QString id;
            while (!bench->inlineDecisions().isEmpty()) {
                QVERIFY(++arrivals < 100);
                watch.step = QStringLiteral("arrival %1").arg(arrivals);
                id = world.server.workspace().postMessage(world.general, world.bob, lines.join(u'\n'));
                QTRY_VERIFY(list->rowFor(id) && !list->arriving(id) && settled());
            }
            QVERIFY(bench->footer()->height() > 100);
            // Both decisions after the newest message again, for the next round.
            place(id);
            watch.step = QStringLiteral("decisions placed again %1").arg(round);
            detach(bench->refresh());
            QTRY_VERIFY(bench->inlineDecisions().size() == 2 && settled());
        }
        QVERIFY(watch.paints > 30);
        QVERIFY2(watch.faults().isEmpty(), qPrintable(watch.faults()));
    }

    // A live message the view follows is marked read, and the mark waits for the frame that
    // paints its row; a burst of them before that frame waits with one mark.
    void aFollowedMessageIsMarkedReadAfterItsRowPaints()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 800));
        // The rows show as they stand: an arriving row's first frame draws nothing of it.
        platform::PlatformSettings settings;
        settings.setReducedMotion(true);
        provideScope<platform::PlatformSettings>(&w.window, &settings);
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QTRY_VERIFY(s->list()->nearEnd());
        const auto marks = [&] {
            return world.server.requestCount(QStringLiteral("POST"), QStringLiteral("/api/channels/*/read"));
        };
        QTRY_VERIFY(marks() > 0); // the opening's
        QTRY_VERIFY(!s->engine()->readMarkInFlight());
        const int before = marks();

        struct RowPaint : QObject {
            ChatScaffold *screen = nullptr;
            QString id;
            std::function<int()> marks;
            int marksAtPaint = -1;
            bool eventFilter(QObject *watched, QEvent *event) override
            {
                if (event->type() == QEvent::Paint && marksAtPaint < 0 && !id.isEmpty()
                    && watched == screen->list()->rowFor(id))
                    marksAtPaint = marks();
                return false;
            }
        } paint;
        paint.screen = s;
        paint.marks = marks;
        qApp->installEventFilter(&paint);
        QStringList burst;
        for (int i = 0; i < 3; ++i)
            burst << world.server.workspace().postMessage(world.general, world.bob, QStringLiteral("live %1").arg(i));
        paint.id = burst.last();
        QTRY_VERIFY(paint.marksAtPaint >= 0);
        QCOMPARE(paint.marksAtPaint, before);
        QTRY_VERIFY(marks() > before);
        QTRY_VERIFY(!s->engine()->readMarkInFlight());
        QVERIFY2(marks() - before <= 2, qPrintable(QString::number(marks() - before)));
        qApp->removeEventFilter(&paint);
    }

    // Writing in a conversation, the focus stays in its composer as the window crosses into the
    // phone layout and back, not on the first control of the screen that shows it.
    void theComposerKeepsTheFocusAcrossLayouts()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        composerField(s)->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), composerField(s));
        for (const int width : {700, 1440, 700}) {
            w.window.resize(width, 800);
            ChatScaffold *shown = nullptr;
            QTRY_VERIFY((shown = shownConversation(w.shell))
                        && (width < 760) == (w.shell->phoneRoute()->scaffold() == shown));
            QTRY_COMPARE(QApplication::focusWidget(), composerField(shown));
        }
    }

    // The conversation the window landed on, worked in at the desk (a thread opened), stays in
    // front with its thread when the window narrows to the mid layout.
    void aConversationWorkedInStaysThroughTheMidLayout()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 800));
        HomeShell *shell = w.shell;
        ChatScaffold *s = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] { return (s = shownConversation(shell)) && s->engine()->messages().size() == world.posted.size(); },
            10000));
        QCOMPARE(s->args().channel.id(), world.general);
        s->openThread(s->engine()->messages().last());
        QTRY_VERIFY(s->threadPane() && s->threadPane()->isVisible());

        for (const int width : {900, 1280, 900}) {
            w.window.resize(width, 800);
            QTRY_COMPARE(shell->width(), width);
            oneTurn(); // the layout the navigator's resize asks for
            QTRY_COMPARE(shownConversation(shell), s);
            QVERIFY2(s->threadPane() && s->threadPane()->isVisible(), qPrintable(QString::number(width)));
        }
        // The back control still leads to the list.
        s->closePane();
        auto *back = s->header()->findChild<QAbstractButton *>(QStringLiteral("header-back"));
        QVERIFY(back);
        back->click();
        QTRY_VERIFY(!shownConversation(shell));
    }

    // A mention opened from the Inbox opens its conversation at the mention, far from the end:
    // the message in view and marked. Answered there, the From Inbox bar says so in one word.
    void aMentionFromTheInboxOpensAtIt_data()
    {
        QTest::addColumn<int>("later");
        QTest::newRow("far from the end") << 60;
        QTest::newRow("near the end") << 1;
    }
    void aMentionFromTheInboxOpensAtIt()
    {
        QFETCH(int, later);
        World world;
        auto &ws = world.server.workspace();
        const QString mention =
            ws.postMessage(world.general, world.bob, QStringLiteral("@alice can you look at the plan?"));
        for (int i = 0; i < later; ++i)
            ws.postMessage(world.general, world.bob, QStringLiteral("later note %1").arg(i));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openFromInbox(w, mention);
        QVERIFY(s);
        MessageRow *marked = nullptr;
        QTRY_VERIFY((marked = s->list()->rowFor(mention)) && onScreen(marked, s));
        QTRY_VERIFY(marked->highlight() > 0);

        QWidget *field = composerField(s);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("on it"));
        QTest::keyClick(field, Qt::Key_Return);
        ElidedText *exit = nullptr;
        QTRY_VERIFY((exit = s->slotBar()->findChild<ElidedText *>(QStringLiteral("slot-exit"))) && exit->isVisible());
        QCOMPARE(exit->text(), QStringLiteral("Answered"));
    }

    // A flood that arrives while the person reads further up: past the bound it is let go and the
    // new-messages button counts all of it; at the end of what is loaded the next messages are
    // read below the view (which stays where it is, the count kept), and the button goes to the
    // latest. Nothing is lost, repeated or out of order.
    void aFloodReadFurtherUpIsLetGoAndReadAgain()
    {
        World world;
        for (int i = world.posted.size(); i < ConversationEngine::kPageSize; ++i)
            world.posted << world.server.workspace().postMessage(world.general, world.bob,
                                                                 QStringLiteral("note %1").arg(i));
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        ConversationEngine *e = s->engine();
        VirtualColumn *column = s->list()->column();
        QTRY_VERIFY(column->hasDimensions() && column->isVisible());
        QTRY_VERIFY(e->caughtUpLive());
        QTest::keyClick(column, Qt::Key_Home);
        QTRY_VERIFY(!s->list()->nearEnd());

        const int kept = ConversationEngine::kKeptAway, flood = kept + 150;
        QStringList all = world.posted;
        for (int i = 0; i < flood; ++i)
            all << world.server.workspace().postMessage(world.general, world.bob, QStringLiteral("flood %1").arg(i));
        auto *button = s->findChild<QPushButton *>(QStringLiteral("new-messages"));
        QVERIFY(button);
        const QString counted = QStringLiteral("%1 new messages").arg(flood);
        // 650 frames through a sanitized build on a loaded machine take a while.
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), counted, 30000);
        QVERIFY(button->isVisible());
        QVERIFY(e->hasNewer());
        QCOMPARE(idsOf(e->messages()), all.mid(0, world.posted.size() + kept));
        const auto inOrder = [&] {
            const QStringList shown = idsOf(e->messages());
            return !shown.isEmpty() && all.mid(all.indexOf(shown.first()), shown.size()) == shown;
        };

        // Right to the end (rows measured on the way move it): the view rests there, pinned.
        for (int i = 0; i < 20 && column->offset() < column->maxExtent(); ++i)
            QTest::keyClick(column, Qt::Key_End);
        QVERIFY(s->list()->endPin()->pinned());
        QTRY_VERIFY(e->messages().size() > world.posted.size() + kept && e->historyReadsInFlight() == 0
                    && !e->reloading());
        // One read: the view stays above what it brought and does not ride on to the latest.
        const qsizetype afterRead = e->messages().size();
        quietPeriod();
        QCOMPARE(e->messages().size(), afterRead);
        QVERIFY(e->hasNewer() && !e->reloading());
        QVERIFY(!s->list()->nearEnd());
        QVERIFY(inOrder());
        QCOMPARE(button->text(), counted);
        QVERIFY(button->isVisible());

        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY(!e->hasNewer() && !e->messages().isEmpty() && e->messages().last().id() == all.last());
        QTRY_VERIFY(!button->isVisible());
        QTRY_VERIFY(s->list()->nearEnd());
        QVERIFY(inOrder());
    }

    // Focus goes where the person acts next: into the thread they opened, to the composer once
    // the message they acted on is being deleted, back to the control they came from when they
    // change their mind.
    void focusGoesWhereThePersonWritesNext_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("lands");
        QTest::newRow("reply") << QStringLiteral("reply") << QString() << QStringLiteral("thread");
        QTest::newRow("delete done") << QStringLiteral("action-delete") << QStringLiteral("deleteMessage")
                                     << QStringLiteral("composer");
        QTest::newRow("delete kept") << QStringLiteral("action-delete") << QStringLiteral("keepMessage")
                                     << QStringLiteral("control");
        QTest::newRow("edit cancelled") << QStringLiteral("action-edit") << QStringLiteral("editCancel")
                                        << QStringLiteral("control");
    }
    void focusGoesWhereThePersonWritesNext()
    {
        QFETCH(QString, action);
        QFETCH(QString, answer);
        QFETCH(QString, lands);
        World world;
        const QString mine = world.server.workspace().postMessage(world.general, world.alice, QStringLiteral("mine"));
        world.posted << mine;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        QTRY_VERIFY(onScreen(s->list()->rowFor(mine), s));
        MessageRow *row = s->list()->rowFor(mine);
        // The pointer over the row brings its toolbar.
        QEnterEvent enter(QPointF(20, 10), QPointF(20, 10), row->mapToGlobal(QPointF(20, 10)));
        QApplication::sendEvent(row, &enter);
        QTRY_VERIFY(row->toolbar() && row->toolbar()->isVisible());
        QAbstractButton *button =
            row->toolbar()->button(action == QLatin1String("reply") ? action : QStringLiteral("more"));
        QVERIFY(button);
        button->setFocus();
        QTest::mouseClick(button, Qt::LeftButton);
        if (action != QLatin1String("reply")) {
            QAbstractButton *item = nullptr;
            QTRY_VERIFY((item = w.window.findChild<QAbstractButton *>(action)) && item->isVisible());
            // The pointer leaves the row for the menu: its toolbar goes.
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(row, &leave);
            QTest::mouseClick(item, Qt::LeftButton);
            QAbstractButton *close = nullptr;
            QTRY_VERIFY((close = w.window.findChild<QAbstractButton *>(answer)) && close->isVisible());
            QTest::mouseClick(close, Qt::LeftButton);
        }
        QWidget *expected = button;
        if (lands == QLatin1String("thread")) {
            QTRY_VERIFY(s->threadPane() && s->threadPane()->isVisible());
            expected = s->threadPane()->composer()->findChild<QWidget *>(QStringLiteral("composerField"));
        } else if (lands == QLatin1String("composer")) {
            expected = composerField(s);
        }
        QVERIFY(expected);
        QTRY_COMPARE(QApplication::focusWidget(), expected);
        if (auto *field = qobject_cast<QTextEdit *>(expected)) {
            // Typing goes on where the focus is.
            QTest::keyClicks(field, QStringLiteral("next"));
            QCOMPARE(field->toPlainText(), QStringLiteral("next"));
        }
    }

    // The pointer on a one-line continued message brings its toolbar 4 px above the row, whole,
    // over the message before it; the pointer may go on onto the toolbar (there too) without the
    // row losing it, and the toolbar's buttons work where it stands over the neighbour.
    void theHoverToolbarStandsOverTheNeighbouringRows()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QWidget *viewport = s->list()->column()->viewport();
        // bob's notes, a moment apart: the last one continues the group of the one before it.
        MessageRow *row = nullptr, *above = nullptr;
        QTRY_VERIFY((row = s->list()->rowFor(world.posted.last())) && onScreen(row, s)
                    && (above = s->list()->rowFor(world.posted[world.posted.size() - 2])) && onScreen(above, s));
        QVERIFY(row->spec().continued);
        QVERIFY(row->height() < MessageHoverToolbar::kButton + 2 * MessageHoverToolbar::kFrame);

        QTest::mouseMove(viewport, row->geometry().center());
        QTRY_VERIFY(row->isActive());
        MessageHoverToolbar *bar = row->toolbar();
        QTRY_VERIFY(bar->isVisible() && bar->isActive());
        QCOMPARE(bar->parentWidget(), viewport);
        QCOMPARE(bar->geometry().top(), row->geometry().top() - 4);
        QCOMPARE(bar->geometry().right() + 1, s->list()->column()->width() - 16);
        QCOMPARE(bar->height(), MessageHoverToolbar::kButton + 2 * MessageHoverToolbar::kFrame);
        // Nothing covers it: not the row's edge, not the row above.
        QCOMPARE(bar->visibleRegion().boundingRect(), bar->rect());
        const QPoint overNeighbour(bar->button(QStringLiteral("more"))->geometry().center().x() + bar->x(),
                                   bar->y() + 2);
        QVERIFY(above->geometry().contains(overNeighbour));
        QCOMPARE(viewport->childAt(overNeighbour), bar->button(QStringLiteral("more")));
        const QString shot = QDir::tempPath() + QStringLiteral("/hover-toolbar-continued.png");
        QVERIFY(w.window.grab().save(shot));

        // Onto the toolbar where it stands over the row above: still this row's.
        QTest::mouseMove(viewport, overNeighbour);
        QTRY_VERIFY(bar->button(QStringLiteral("more"))->underMouse());
        QTRY_VERIFY(bar->isVisible() && bar->isActive());
        QVERIFY(row->isActive());
        QVERIFY(!above->isActive());
        QTest::mouseClick(bar->button(QStringLiteral("more")), Qt::LeftButton);
        QAbstractButton *copy = nullptr;
        QTRY_VERIFY((copy = w.window.findChild<QAbstractButton *>(QStringLiteral("action-copy"))) && copy->isVisible());
        QTest::mouseClick(copy, Qt::LeftButton);
        QTRY_VERIFY(!row->menuOpen());
        QCOMPARE(w.services.clipboard.text(), QStringLiteral("note 39"));

        // Away on the row above: its own toolbar, this one goes.
        QTest::mouseMove(viewport, above->geometry().center() - QPoint(200, 0));
        QTRY_VERIFY(above->isActive());
        QTRY_VERIFY(!row->isActive() && !bar->isActive());
        QVERIFY(above->toolbar()->isActive());
    }

    // While a long message is on its way, its pending row shows the whole text, wrapped at the
    // conversation's width, as it will show once sent.
    void aSendingMessageShowsItsWholeText()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1280, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        world.server.stop();
        QTRY_VERIFY(s->engine()->socketStatus() != ConversationEngine::kOnline);
        const QString text = QStringLiteral("Sent while server was away: the figures for the third quarter are in "
                                            "the shared folder, the summary is on the first page, and the two open "
                                            "questions are at the end, where Dana and Émile left notes for us.");
        QWidget *field = composerField(s);
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        auto *pending = s->findChild<PendingMessages *>();
        QVERIFY(pending);
        QTRY_COMPARE(pending->shownIds().size(), 1);
        QTRY_VERIFY(onScreen(pending, s));
        // The text takes the content column's width and its full height, inside what shows, once
        // the window has laid itself out (the pending list builds its rows again as it changes).
        auto unsettled = [&]() -> QString {
            auto *body = pending->findChild<QWidget *>(QStringLiteral("pending-body"));
            if (!body || !body->isVisible() || !s->isAncestorOf(body))
                return QStringLiteral("not shown");
            if (body->width() <= 600)
                return QStringLiteral("%1 px wide").arg(body->width());
            if (body->height() < body->heightForWidth(body->width()))
                return QStringLiteral("cut short");
            for (QWidget *a = body->parentWidget(); a != s; a = a->parentWidget())
                if (!a->rect().contains(QRect(body->mapTo(a, QPoint(0, 0)), body->size())))
                    return QStringLiteral("clipped by ") + a->metaObject()->className();
            return {};
        };
        QTRY_VERIFY2(unsettled().isEmpty(), qPrintable(unsettled()));
        auto *body = pending->findChild<QWidget *>(QStringLiteral("pending-body"));
        QVERIFY(body->heightForWidth(body->width()) > QFontMetrics(body->font()).height());
        QVERIFY(w.window.grab().save(QDir::tempPath() + QStringLiteral("/pending-long.png")));
    }

    // Leaving a call from its page brings the person back to the conversation with the focus in its
    // composer, not on the window's first control nor on the call button.
    void leavingACallGivesTheFocusToTheComposer()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        auto *call = s->header()->findChild<QAbstractButton *>(QStringLiteral("header-call"));
        QVERIFY(call);
        call->setFocus(Qt::TabFocusReason);
        QTest::keyClick(call, Qt::Key_Space);
        CallPage *page = nullptr;
        QTRY_VERIFY((page = w.window.findChild<CallPage *>()) && page->isVisible());
        CallTrayControl *leave = nullptr;
        QTRY_VERIFY((leave = page->tray()->control(QStringLiteral("call-leave"))) && leave->isEnabled()
                    && leave->isVisible());
        QTest::mouseClick(leave, Qt::LeftButton);
        QTRY_VERIFY(!w.window.findChild<CallPage *>());
        QTRY_COMPARE(QApplication::focusWidget(), composerField(s));
    }

    // A message that failed for a channel that was deleted shows in the Inbox as not sent; its row
    // asks to open a conversation the shell no longer lists, which does nothing: no conversation,
    // no page, the message kept as it was.
    void aNotSentRowOfADeletedChannelDoesNothing()
    {
        World world;
        auto &conversations = world.server.workspace().get<testing::ConversationsDomain>();
        const QString gone =
            world.server.workspace().addChannel(QStringLiteral("gone"), {world.alice, world.bob}, false, world.bob);
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        QVERIFY(openGeneral(w, world));
        HomeShell *shell = w.shell;
        QTRY_VERIFY(shell->state()->channelById(gone));
        conversations.deleteChannel(gone, world.bob);
        QTRY_VERIFY(!shell->state()->channelById(gone));
        MessageOutbox *outbox = shell->state()->outbox();
        detach(outbox->enqueue({}, QStringLiteral("for a channel that went"), gone, QStringLiteral("gone")));
        QTRY_VERIFY(!outbox->items().isEmpty() && outbox->items().first().state() == PendingState::failed);
        const QString id = outbox->items().first().clientId();
        const std::optional<QString> open = shell->state()->shell()->conversationId();

        QAbstractButton *row = nullptr;
        QTRY_VERIFY((row = w.window.findChild<QAbstractButton *>(QStringLiteral("row:not-sent:") + gone))
                    && row->isVisible());
        row->setFocus(Qt::TabFocusReason);
        QTest::keyClick(row, Qt::Key_Return);
        QTest::mouseClick(row, Qt::LeftButton);
        quietPeriod();
        QCOMPARE(w.nav->routes().size(), 1);
        QVERIFY(!w.window.findChild<QWidget *>(QStringLiteral("pending-") + id));
        QCOMPARE(shell->state()->shell()->conversationId(), open);
        QCOMPARE(outbox->items().size(), 1);
        QCOMPARE(outbox->items().first().clientId(), id);
    }

    // A reply that could not be sent, whose thread's first message was then deleted: it stays
    // out of the conversation's own pending list (it is a thread's) and waits on the outbox
    // page, marked as a reply, where it can be removed.
    void aFailedReplyOfADeletedThreadWaitsOnTheOutboxPage_data()
    {
        QTest::addColumn<bool>("away");
        QTest::newRow("refused, then the thread's message deleted") << false;
        QTest::newRow("the thread's message deleted while away") << true;
    }
    void aFailedReplyOfADeletedThreadWaitsOnTheOutboxPage()
    {
        QFETCH(bool, away);
        World world;
        auto &conversations = world.server.workspace().get<testing::ConversationsDomain>();
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        const QString root = world.posted.last();
        s->openThread(s->engine()->messages().last());
        QTRY_VERIFY(s->threadPane() && s->threadPane()->isVisible());
        QCOMPARE(s->engine()->threadParent()->id(), root);
        MessageOutbox *outbox = w.shell->state()->outbox();

        const quint16 port = world.server.port();
        if (away) {
            world.server.stop();
            QTRY_VERIFY(s->engine()->socketStatus() != ConversationEngine::kOnline);
        } else {
            world.server.script("POST", "/api/channels/*/messages",
                                testing::Reply::error(403, QStringLiteral("You can’t post here right now.")), 1);
        }
        auto *field = s->threadPane()->composer()->findChild<QTextEdit *>(QStringLiteral("composerField"));
        QVERIFY(field);
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("a reply worth keeping"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(outbox->items().size(), 1);
        const QString id = outbox->items().first().clientId();
        if (away) {
            conversations.deleteMessage(world.bob, root);
            QVERIFY(world.server.listen(port));
            QTRY_VERIFY_WITH_TIMEOUT(outbox->items().first().state() == PendingState::failed, 20000);
            // The reload took the message out; the pane open on it goes when closed.
            QTRY_VERIFY(std::none_of(s->engine()->messages().cbegin(), s->engine()->messages().cend(),
                                     [&](const Message &m) { return m.id() == root; }));
            s->closePane();
        } else {
            QTRY_COMPARE(outbox->items().first().state(), PendingState::failed);
            conversations.deleteMessage(world.bob, root);
        }
        QTRY_VERIFY(!s->engine()->threadParent());

        // Not in the conversation's own list.
        PendingMessages *inConversation = nullptr;
        for (auto *p : s->findChildren<PendingMessages *>())
            if (s->list()->isAncestorOf(p))
                inConversation = p;
        QVERIFY(inConversation);
        frames();
        QCOMPARE(inConversation->shownIds(), QStringList());
        QVERIFY(!s->findChild<QWidget *>(QStringLiteral("pending-") + id));
        QCOMPARE(outbox->items().size(), 1);

        // On the outbox page, marked as a thread reply, and removed from there.
        openOutboxPage(s, outbox, {});
        QWidget *page = nullptr;
        QTRY_VERIFY((page = w.window.findChild<QWidget *>(QStringLiteral("outbox-page"))) && page->isVisible());
        QWidget *pending = page->findChild<QWidget *>(QStringLiteral("pending-") + id);
        QVERIFY(pending);
        QCOMPARE(pending->findChild<QLabel *>(QStringLiteral("pending-title"))->text(),
                 QStringLiteral("general · Thread reply"));
        QTest::mouseClick(pending->findChild<QToolButton *>(QStringLiteral("pending-remove")), Qt::LeftButton);
        QPushButton *remove = nullptr;
        QTRY_VERIFY((remove = w.window.findChild<QPushButton *>(QStringLiteral("remove"))) && remove->isVisible());
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_VERIFY(outbox->items().isEmpty());
    }

    // The conversation's composer in the window: assistive technology opens the send control's
    // options (as a long press or a secondary click does), and the box eases into its focused
    // look instead of changing at once.
    void theComposerServesAssistiveTechnologyAndEasesItsBox()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        auto *composer = s->composer()->findChild<WorkspaceComposer *>();
        if (!composer)
            composer = qobject_cast<WorkspaceComposer *>(s->composer());
        QVERIFY(composer);
        QTextEdit *field = composer->field();
        // The keys go to the send control beside it, then back to the field.
        composer->findChild<QWidget *>(QStringLiteral("sendControl"))->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(composer->focusLevel(), 0.0);
        field->setFocus();
        QVERIFY(field->hasFocus());
        QVERIFY(composer->focusLevel() < 1);
        QTRY_COMPARE(composer->focusLevel(), 1.0);

        QTest::keyClicks(field, QStringLiteral("options, please"));
        QAccessibleInterface *control =
            QAccessible::queryAccessibleInterface(composer->findChild<QWidget *>(QStringLiteral("sendControl")));
        QVERIFY(control && control->actionInterface());
        QVERIFY(control->actionInterface()->actionNames().contains(QStringLiteral("Send options")));
        control->actionInterface()->doAction(QStringLiteral("Send options"));
        QWidget *option = nullptr;
        QTRY_VERIFY((option = w.window.findChild<QWidget *>(QStringLiteral("sendOption"))) && option->isVisible());
        QTest::mouseClick(option, Qt::LeftButton);
        QTRY_VERIFY(std::any_of(s->engine()->messages().cbegin(), s->engine()->messages().cend(),
                                [](const Message &m) { return m.body() == QLatin1String("options, please"); }));
    }

    // The voice message dialog takes the keys while it is open (what is typed never lands in the
    // composer under it), and gives the focus to the composer when it closes.
    void theVoiceMessageDialogTakesTheKeys()
    {
        World world;
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        auto *voice = s->composer()->findChild<QAbstractButton *>(QStringLiteral("voiceTool"));
        QTRY_VERIFY(voice && voice->isEnabled());
        QTest::mouseClick(voice, Qt::LeftButton);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = w.window.findChild<QWidget *>(QStringLiteral("voice-note-route")))
                    && dialog->isVisible());
        QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        QCOMPARE(qobject_cast<QTextEdit *>(composerField(s))->toPlainText(), QString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!w.window.findChild<QWidget *>(QStringLiteral("voice-note-route")));
        QTRY_COMPARE(QApplication::focusWidget(), composerField(s));
    }

    // Saving a file from a message (its save button, or the chip of a file only saved) leaves
    // the focus in the composer, not on the control the busy card handed it to.
    void focusGoesToTheComposerAfterSavingAFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("control");
        QTest::newRow("save button") << QStringLiteral("plan.pdf") << QStringLiteral("attachment-save");
        QTest::newRow("chip") << QStringLiteral("plan.zip") << QStringLiteral("attachment-chip");
    }
    void focusGoesToTheComposerAfterSavingAFile()
    {
        QFETCH(QString, name);
        QFETCH(QString, control);
        World world;
        auto &ws = world.server.workspace();
        const QString file =
            ws.get<testing::AttachmentsDomain>().upload(world.bob, world.general, name, "PK\x03\x04 body");
        world.posted << ws.postMessage(world.general, world.bob, QStringLiteral("the plan"), {.attachmentIds = {file}});
        QTemporaryDir dir;
        PickedPlace picker;
        picker.place = dir.filePath(name);
        SignedInWindow w(world.server, world.alice, QSize(1440, 800));
        auto *env = new AttachmentEnvironment(&w.window);
        env->saveDialog = &picker;
        provideScope<AttachmentEnvironment>(&w.window, env);
        ChatScaffold *s = openGeneral(w, world);
        QVERIFY(s);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        w.window.activateWindow();
        MessageRow *row = nullptr;
        QTRY_VERIFY((row = s->list()->rowFor(world.posted.last())) && onScreen(row, s));
        QAbstractButton *button = nullptr;
        QTRY_VERIFY((button = row->findChild<QAbstractButton *>(control)) && button->isVisible());
        button->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Space);
        QTRY_COMPARE(picker.asked, 1);
        AttachmentCard *card = row->findChild<AttachmentCard *>();
        QTRY_VERIFY2(QFile::exists(picker.place), qPrintable(card->error().value_or(QStringLiteral("no error"))));
        QTRY_COMPARE(QApplication::focusWidget(), composerField(s));
        QTest::keyClicks(composerField(s), QStringLiteral("saved"));
        QCOMPARE(qobject_cast<QTextEdit *>(composerField(s))->toPlainText(), QStringLiteral("saved"));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestConversationInWindow)
#include "tst_conversation_in_window.moc"
