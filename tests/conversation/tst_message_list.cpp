// The message list offscreen: rows made only near the view, grouping as drawn, the end pin while
// messages arrive, the hover toolbar and the row's menus by keyboard and pointer, the reaction
// and action menu in both window sizes, bubbles, and pictures of the demo workspace.

#include "support/memory_clipboard.h"
#include "conversation/ui/hover_toolbar.h"
#include "conversation/ui/message_list.h"
#include "conversation/ui/message_menu.h"
#include "conversation/ui/thread_pane.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_theme.h"
#include "kit/ui/link_text.h"
#include "kit/ui/markdown_text.h"
#include "kit/ui/modal.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/profile_photo_decode.h"
#include "kit/ui/workspace_motion_effects.h"
#include "platform/ui/clipboard.h"
#include "server/api.h"
#include "support/run_sync.h"
#include "workspace/demo_seed.h"
#include "workspace/workspace_server.h"

#include "base/async.h"

#include <QAbstractButton>
#include <QCoroTimer>
#include <QRegularExpression>
#include <QContextMenuEvent>
#include <QEnterEvent>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include "support/animations.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

class Names : public ProfilePhotoSource {
public:
    QHash<QString, QString> names;
    QString photoKey(const QString &) const override { return {}; }
    QCoro::Task<QByteArray> photoBytes(QString) override
    {
        throw std::runtime_error("no photo");
        co_return {};
    }
    QString nameOf(const QString &username) const override { return names.value(username, username); }
};

void settle()
{
    for (int i = 0; i < 3; ++i) {
        flushFrameCallbacks();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

Message msg(const QString &id, const QString &user, qint64 us, const QString &body = QString())
{
    Message::Data d;
    d.id = id;
    d.userId = QStringLiteral("id-") + user;
    d.username = user;
    d.body = body.isNull() ? QStringLiteral("Message number ") + id : body;
    d.createdAt = Timestamp::fromUs(us);
    return Message(d);
}

constexpr qint64 kNoon = 1'781'179'200'000'000; // 2026-06-11T12:00:00Z
constexpr qint64 kMinute = 60'000'000;

// A list in a window set up as the root view sets one up, on virtual time.
struct ListWorld {
    FakeTime time{kNoon + 3 * 60 * kMinute};
    Names names;
    ConversationEndPin pin;
    OverlayWindow window;
    MessageList *list = nullptr;
    QStringList calls;
    // The profile directory the rows read their authors' tags from.
    QHash<QString, User> people;
    // Messages whose rows arrive now (each claimed once).
    QSet<QString> arriving;
    // A menu task stays open until this is set.
    std::shared_ptr<bool> menuDone = std::make_shared<bool>(false);

    explicit ListWorld(QSize size = {900, 640}, RuvoThemePtr theme = fallbackTheme()) : window(std::move(theme), size)
    {
        names.names = {{QStringLiteral("ann"), QStringLiteral("Ann Lee")},
                       {QStringLiteral("bob"), QStringLiteral("Bob Stone")}};
        MessageList::Hooks hooks;
        hooks.row.onActions = [this](Message m) -> QCoro::Task<> { return wait(QStringLiteral("actions ") + m.id()); };
        hooks.row.onActionsAt = [this](Message m, QPoint) -> QCoro::Task<> {
            return wait(QStringLiteral("actionsAt ") + m.id());
        };
        hooks.row.onReactAt = [this](Message m, QPoint) -> QCoro::Task<> {
            return wait(QStringLiteral("reactAt ") + m.id());
        };
        hooks.row.onToggleReaction = [this](const Message &m, const QString &e) {
            calls << QStringLiteral("toggle ") + m.id() + QLatin1Char(' ') + e;
        };
        hooks.row.onOpenThread = [this](const Message &m) { calls << QStringLiteral("thread ") + m.id(); };
        hooks.row.onSave = [this](const Message &m) { calls << QStringLiteral("save ") + m.id(); };
        hooks.row.person = [this](const QString &username) -> std::optional<User> {
            const auto found = people.constFind(username);
            return found == people.constEnd() ? std::nullopt : std::optional<User>(*found);
        };
        hooks.claimArrival = [this](const QString &id) { return arriving.remove(id); };
        list = new MessageList(&names, &pin, std::move(hooks), time);
        auto *home = window.findChild<QWidget *>(QStringLiteral("home"));
        auto *column = static_cast<QVBoxLayout *>(home->layout());
        column->insertWidget(2, list, 1);
        column->setStretch(3, 0);
        column->setContentsMargins(0, 0, 0, 0);
        window.field->hide();
        window.button->hide();
        window.show();
    }

    QCoro::Task<> wait(QString what)
    {
        calls << what;
        std::shared_ptr<bool> done = menuDone;
        while (!*done) {
            QCoro::Task<> nap = QCoro::sleepFor(std::chrono::milliseconds(5));
            co_await std::move(nap);
        }
    }

    void set(QList<Message> messages, bool dm = false)
    {
        MessageListInput in;
        in.messages = std::move(messages);
        in.label = dm ? QStringLiteral("Bob Stone") : QStringLiteral("general");
        in.isDm = dm;
        in.myUsername = QStringLiteral("ann");
        in.meId = QStringLiteral("id-ann");
        list->setInput(std::move(in));
        settle();
    }
    MessageRow *row(const QString &id) { return list->rowFor(id); }
};

QList<Message> conversation(int n, qint64 from = kNoon)
{
    QList<Message> out;
    for (int i = 0; i < n; ++i)
        out << msg(QString::number(1000 + i), i % 3 == 2 ? QStringLiteral("bob") : QStringLiteral("ann"),
                   from + i * kMinute);
    return out;
}

// The tallest part of a message row (or of what it holds) asked to paint at once, and whether the
// window painted the row itself.
class RowPaints : public QObject {
public:
    int tallest = 0;
    QPointer<QWidget> row;
    bool rowPainted = false;
    void reset()
    {
        tallest = 0;
        rowPainted = false;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !row || !watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (w != row && !row->isAncestorOf(w))
            return false;
        tallest = std::max(tallest, static_cast<QPaintEvent *>(event)->region().boundingRect().height());
        rowPainted = rowPainted || w == row;
        return false;
    }
};

void savePng(QWidget *w, const QString &name)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/message-list");
    QDir().mkpath(dir);
    QVERIFY(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace

class TestMessageList : public QObject {
    Q_OBJECT
private slots:
    void rowsOnlyNearTheViewAndPinnedAtTheEnd()
    {
        ListWorld w;
        w.set(conversation(300));
        VirtualColumn *col = w.list->column();
        QCOMPARE(col->count(), 300 + 3); // beginning, one day divider, trailing
        QVERIFY(col->builtCount() < 60);
        QVERIFY(w.pin.pinned());
        QCOMPARE(col->offset(), col->maxExtent());
        QVERIFY(w.row(QStringLiteral("1299")));
        QVERIFY(!w.row(QStringLiteral("1000")));

        // A continued row has no avatar, and its text lines up with the group's first row.
        MessageRow *next = w.row(QStringLiteral("1297")); // ann after bob: a new group
        MessageRow *cont = w.row(QStringLiteral("1298")); // ann again, a minute later
        QVERIFY(next && cont);
        QVERIFY(!next->spec().continued && cont->spec().continued);
        QCOMPARE(cont->findChild<PersonTile *>() ? cont->findChild<PersonTile *>()->isVisible() : false, false);
        QCOMPARE(cont->bodyText()->x(), next->bodyText()->x());

        // At the end, an arrival keeps the end in view.
        QList<Message> more = conversation(301);
        w.set(more);
        QCOMPARE(col->offset(), col->maxExtent());
        QVERIFY(w.row(QStringLiteral("1300")));
    }

    // Live changes splice the column: it holds the entries a full build makes, the changed rows
    // show the change, and the rows of untouched messages stay the same widgets.
    void liveChangesKeepTheColumnInStep()
    {
        ListWorld w;
        QList<Message> messages = conversation(300);
        w.set(messages);
        VirtualColumn *col = w.list->column();
        MessageRow *kept = w.row(QStringLiteral("1290"));
        QVERIFY(kept);
        const auto inStep = [&] {
            QStringList shown, built;
            for (const VirtualEntry &e : col->entries())
                shown << e.key;
            for (const MessageEntry &e : w.list->entries().entries)
                built << e.key;
            MessageEntryInput in;
            in.messages = messages;
            in.now = w.time.nowLocal();
            QStringList full;
            for (const MessageEntry &e : buildMessageEntries(in).entries)
                full << e.key;
            return shown == built && built == full;
        };

        messages << msg(QStringLiteral("1300"), QStringLiteral("ann"), kNoon + 300 * kMinute);
        w.set(messages);
        QVERIFY(inStep());
        QCOMPARE(col->offset(), col->maxExtent());
        QVERIFY(w.row(QStringLiteral("1300")));

        messages.removeAt(295);
        messages[296] = messages[296].copyWith({.body = QStringLiteral("Edited just now")});
        w.set(messages);
        QVERIFY(inStep());
        QVERIFY(!w.row(QStringLiteral("1295")));
        QCOMPARE(w.row(messages[296].id())->bodyText()->messageBody(), QStringLiteral("Edited just now"));
        QCOMPARE(w.row(QStringLiteral("1290")), kept);
        QCOMPARE(col->offset(), col->maxExtent());
    }

    void awayFromTheEndArrivalsDoNotMoveTheView()
    {
        ListWorld w;
        w.set(conversation(100));
        VirtualColumn *col = w.list->column();
        // The user scrolls up with the wheel: the pin lets go.
        for (int i = 0; i < 3; ++i) {
            QWheelEvent up(QPointF(100, 100), col->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(col, &up);
        }
        settle();
        QVERIFY(!w.pin.pinned());
        QVERIFY(!w.list->nearEnd());
        const double offset = col->offset();
        // A message that has a row where the user stopped.
        QString shown;
        for (int i = 0; i < 100 && shown.isEmpty(); ++i)
            if (col->rowFor(QString::number(1000 + i)))
                shown = QString::number(1000 + i);
        QVERIFY(!shown.isEmpty());
        const std::optional<QRect> before = col->entryRect(col->indexOf(shown));
        QVERIFY(before);
        w.set(conversation(101));
        QCOMPARE(col->offset(), offset);
        QCOMPARE(col->entryRect(col->indexOf(shown)), before);

        // The scroll to the end (reduced motion: a jump) holds the pin again.
        QCoro::Task<> going = w.list->scrollToEnd();
        runSync(std::move(going));
        QVERIFY(w.pin.pinned());
        QCOMPARE(col->offset(), col->maxExtent());
        QVERIFY(w.list->nearEnd());
    }

    // A scroll to the end asked for (a reload, an arrival) waits for the next frame; the person
    // scrolling up before then, by key or wheel, keeps their place instead of being taken back.
    void thePersonsScrollWinsOverAnEndAskedForBefore_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::newRow("Home") << true;
        QTest::newRow("wheel") << false;
    }
    void thePersonsScrollWinsOverAnEndAskedForBefore()
    {
        QFETCH(bool, byKey);
        ListWorld w;
        w.set(conversation(100));
        VirtualColumn *col = w.list->column();
        settle();
        QVERIFY(w.list->nearEnd());
        w.list->scrollToEndAfterLayout(false);
        if (byKey) {
            QTest::keyClick(col, Qt::Key_Home);
        } else {
            QWheelEvent up(QPointF(100, 100), col->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 360),
                           Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(col, &up);
        }
        QTRY_VERIFY(!col->isScrolling());
        const double offset = col->offset();
        QVERIFY(offset < col->maxExtent());
        settle();
        QCOMPARE(col->offset(), offset);
        QVERIFY(!w.list->nearEnd());
    }

    // Messages taken in while the view glides to the end are part of the end it goes for: a
    // flood must not leave the view short of its newest messages, let go of the end.
    void aGlideToTheEndTakesWhatArrivesOnTheWay()
    {
        ListWorld w;
        w.window.settings.setReducedMotion(false);
        w.set(conversation(100));
        VirtualColumn *col = w.list->column();
        settle();
        // From a screen above the end (at the end there is nothing to glide), where the wheel
        // took the view.
        QWheelEvent up(QPointF(100, 100), col->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 1200), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(col, &up);
        QVERIFY(col->offset() < col->maxExtent() - 100);
        w.list->scrollToEndAfterLayout(true, true);
        flushFrameCallbacks();
        QVERIFY(col->isScrolling());
        w.set(conversation(130));
        QVERIFY(col->isScrolling());
        QTRY_VERIFY(!col->isScrolling());
        settle();
        QCOMPARE(col->offset(), col->maxExtent());
        QVERIFY(w.pin.pinned() && w.list->nearEnd());
        QVERIFY(w.row(QStringLiteral("1129")));
    }

    void anchoredGroupIsHighlightedAndFitted()
    {
        ListWorld w;
        QList<Message> ms = conversation(80);
        MessageListInput in;
        in.messages = ms;
        in.label = QStringLiteral("general");
        in.myUsername = QStringLiteral("ann");
        in.anchorId = QStringLiteral("1040");
        in.centerMessage = ms[40];
        in.anchorFraction = 0.3;
        w.pin.anchor();
        w.list->setInput(in);
        settle();
        VirtualColumn *col = w.list->column();
        MessageRow *anchor = w.row(QStringLiteral("1040"));
        QVERIFY(anchor);
        QCOMPARE(anchor->highlight(), 1.0);
        const QRect box = *col->entryRect(col->indexOf(QStringLiteral("anchor-1040")));
        // The group stands inside the viewport, its bottom at least 8 px above the bottom.
        QVERIFY(box.top() >= 0);
        QVERIFY(box.bottom() + 1 <= col->viewportHeight() - 8);
        // A press lets go of the anchor: later content no longer re-fits it.
        QTest::mouseClick(col->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!w.pin.anchored());
    }

    void hoverToolbarByKeyboard()
    {
        ListWorld w;
        w.set(conversation(5));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // Tab from the list reaches a row's controls.
        w.list->column()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(w.list->column(), Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY(focus && qobject_cast<MessageHoverToolbar *>(focus->parentWidget()));

        MessageRow *row = w.row(QStringLiteral("1004"));
        QAbstractButton *more = row->toolbar()->button(QStringLiteral("more"));
        QVERIFY(!row->isActive());
        QVERIFY(more->isVisible()); // transparent, yet there
        QVERIFY(!row->toolbar()->button(QStringLiteral("react"))->isVisible());
        more->setFocus(Qt::TabFocusReason);
        QVERIFY(row->isActive());
        for (const char *key : {"react", "reply", "save"})
            QVERIFY2(row->toolbar()->button(QString::fromLatin1(key))->isVisible(), key);
        QTest::keyClick(more, Qt::Key_Space);
        QCOMPARE(w.calls.last(), QStringLiteral("actionsAt 1004"));
        QVERIFY(row->menuOpen());
        more->clearFocus();
        QVERIFY(row->isActive()); // the menu keeps it active
        *w.menuDone = true;
        QTRY_VERIFY(!row->menuOpen());
        QVERIFY(!row->isActive());

        // Back from "Message actions" to save and reply; the menu key opens the menu without a
        // position, a right click at the pointer.
        w.menuDone = std::make_shared<bool>(true);
        more->setFocus(Qt::TabFocusReason);
        QTest::keyClick(more, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), row->toolbar()->button(QStringLiteral("save")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), row->toolbar()->button(QStringLiteral("reply")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(10, 10), row->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(row, &key);
        QContextMenuEvent mouse(QContextMenuEvent::Mouse, QPoint(10, 10), row->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(row, &mouse);
        QCOMPARE(w.calls.mid(w.calls.size() - 4),
                 (QStringList{"save 1004", "thread 1004", "actions 1004", "actionsAt 1004"}));
    }

    // A row makes its toolbar only once it is needed: Tab still walks every row's "Message
    // actions" in order, and the pointer brings up the toolbar of a row never reached.
    void toolbarMadeWhenFirstReached()
    {
        ListWorld w;
        w.set(conversation(5));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        auto toolbarsMade = [&w] { return w.window.findChildren<MessageHoverToolbar *>().size(); };
        QCOMPARE(toolbarsMade(), 0);
        // Tab onto the list passes the focus on to the first row.
        w.list->column()->setFocus(Qt::TabFocusReason);
        for (const char *id : {"1000", "1001", "1002"}) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY2(focus, id);
            QCOMPARE(focus->accessibleName(), QStringLiteral("Message actions"));
            MessageRow *row = w.row(QString::fromLatin1(id));
            QCOMPARE(focus->parentWidget(), row->toolbar());
            QVERIFY(focus->isVisible());
            QVERIFY(row->isActive());
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        QCOMPARE(toolbarsMade(), 4); // the three passed and the one the focus is on
        QCOMPARE(QApplication::focusWidget()->parentWidget(), w.row(QStringLiteral("1003"))->toolbar());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), w.row(QStringLiteral("1003"))->toolbar()->button(QStringLiteral("save")));

        MessageRow *last = w.row(QStringLiteral("1004"));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(last, &enter);
        QCOMPARE(toolbarsMade(), 5);
        QVERIFY(last->toolbar()->isVisible());
        QVERIFY(last->toolbar()->isActive());
        QVERIFY(last->toolbar()->button(QStringLiteral("react"))->isVisible());
        QCOMPARE(last->toolbar()->geometry().top(), last->geometry().top() - 4); // a continued row's
    }

    // A very long message arriving at the end rises into place drawn only where it shows: no
    // frame of its rise asks it, or what it holds, to paint more than the view and the rise.
    void anArrivingRowDrawsOnlyWhatShows()
    {
        // The rise moves only as the test sets it, so each step below is a frame of it however
        // slow the machine.
        HeldAnimations held;
        ListWorld w;
        w.window.settings.setReducedMotion(false);
        QList<Message> messages = conversation(20);
        w.set(messages);
        QString body;
        for (int i = 0; i < 400; ++i)
            body += QStringLiteral("line %1 of a very long message\n").arg(i);
        messages << msg(QStringLiteral("tall"), QStringLiteral("bob"), kNoon + 20 * kMinute, body);
        w.arriving.insert(QStringLiteral("tall"));
        RowPaints paints;
        qApp->installEventFilter(&paints);
        w.set(messages);
        MessageRow *row = w.row(QStringLiteral("tall"));
        QVERIFY(row);
        QVERIFY(w.list->arriving(QStringLiteral("tall")));
        QCOMPARE(w.list->arrivalsPlayed(), 1);
        const int view = w.list->column()->viewportHeight();
        QVERIFY(row->height() > 4 * view);

        auto *arrival = w.list->findChild<WorkspaceArrival *>();
        QVERIFY(arrival);
        QVariantAnimation *anim = animationUnderWay(arrival);
        QVERIFY(anim);
        // The list's glide to the end is over; the rise is not.
        finishAnimations(w.list->column());
        settle();
        paints.row = row;
        for (const int t : {anim->duration() / 4, anim->duration() / 2}) {
            paints.reset();
            anim->setCurrentTime(t);
            QTRY_VERIFY(paints.rowPainted);
            // What was painted is a frame of the rise.
            QCOMPARE(anim->state(), QAbstractAnimation::Running);
            QVERIFY(w.list->arriving(QStringLiteral("tall")));
            QVERIFY2(paints.tallest <= view + 6, qPrintable(QString::number(paints.tallest)));
        }
        finishAnimations(arrival);
        QTRY_VERIFY(!w.list->arriving(QStringLiteral("tall")));
        QCOMPARE(w.list->arrivalsPlayed(), 1);
    }

    // A row's height follows what it holds at the same width, whether the message changes or a
    // component under it grows later.
    void rowHeightFollowsItsContent()
    {
        ListWorld w;
        QList<Message> ms = conversation(3);
        w.set(ms);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const QString id = QStringLiteral("1001");
        Message::Data d = ms[1].data();
        auto grows = [&](const char *what, const std::function<void()> &change) {
            const int before = w.row(id)->height();
            change();
            QTRY_VERIFY2(w.row(id)->height() > before, what);
        };
        auto rebind = [&] {
            ms[1] = Message(d);
            w.set(ms);
        };
        grows("longer text", [&] {
            d.body = QStringLiteral("a longer note on the plan ").repeated(40);
            rebind();
        });
        grows("reactions", [&] {
            d.reactions = Reactions({{QStringLiteral("👍"), {QStringLiteral("bob")}}});
            rebind();
        });
        grows("thread link", [&] {
            d.replyCount = 2;
            rebind();
        });
        auto *under = new QLabel(QStringLiteral("one line"));
        grows("component under it", [&] { w.row(id)->setAfter(under); });
        grows("component grown", [&] { under->setText(QStringLiteral("one\ntwo\nthree")); });
    }

    // A click on a toolbar button does not keep the row active once the pointer moves to
    // another row: one toolbar at a time.
    void oneHoverToolbarAtATime()
    {
        ListWorld w;
        w.set(conversation(5));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        MessageRow *first = w.row(QStringLiteral("1004"));
        MessageRow *second = w.row(QStringLiteral("1003"));
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(first, &enter);
        QVERIFY(first->isActive());
        QTest::mouseClick(first->toolbar()->button(QStringLiteral("save")), Qt::LeftButton);
        QCOMPARE(w.calls.last(), QStringLiteral("save 1004"));
        QApplication::sendEvent(first, &leave);
        QApplication::sendEvent(second, &enter);
        QVERIFY(second->isActive());
        QVERIFY(!first->isActive());
    }

    void replyOfferedOnlyForTopLevelAndThreadLinkCounts()
    {
        ListWorld w;
        QList<Message> ms = conversation(3);
        Message::Data one = ms[0].data();
        one.replyCount = 1;
        Message::Data reply = ms[1].data();
        reply.parentId = QStringLiteral("p");
        Message::Data reacted = ms[2].data();
        reacted.replyCount = 3;
        reacted.reactions = Reactions({{QStringLiteral("👍"), {QStringLiteral("bob"), QStringLiteral("ann")}},
                                       {QStringLiteral("🎉"), {QStringLiteral("bob")}}});
        w.set({Message(one), Message(reply), Message(reacted)});
        QCOMPARE(w.row(QStringLiteral("1000"))->threadLink()->text(), QStringLiteral("1 reply"));
        QVERIFY(w.row(QStringLiteral("1000"))->threadLink()->isVisible());
        QVERIFY(!w.row(QStringLiteral("1001"))->threadLink()->isVisible());
        QCOMPARE(w.row(QStringLiteral("1002"))->threadLink()->text(), QStringLiteral("3 replies"));

        MessageRow *r = w.row(QStringLiteral("1001"));
        r->toolbar()->button(QStringLiteral("more"))->setFocus(Qt::TabFocusReason);
        QVERIFY(!r->toolbar()->button(QStringLiteral("reply"))->isVisible());

        // Chips in the server's order; the user's own is marked and named with everyone.
        const QList<QAbstractButton *> chips = w.row(QStringLiteral("1002"))->reactionChips();
        QCOMPARE(chips.size(), 2);
        QCOMPARE(chips[0]->accessibleName(), QStringLiteral("👍, 2 reactions"));
        QVERIFY(chips[0]->isChecked());
        QVERIFY(!chips[1]->isChecked());
        QCOMPARE(chips[0]->toolTip(), QStringLiteral("Bob Stone, Ann Lee"));
        QTest::mouseClick(chips[0], Qt::LeftButton);
        QVERIFY(chips[0]->isChecked()); // the mark follows the message, not the press
        QCOMPARE(w.calls.last(), QStringLiteral("toggle 1002 👍"));
    }

    // A message with thousands of distinct reactions: its row makes chip widgets only for the
    // chips near the screen, keeps them when it is bound again unchanged, and still has a place
    // for every chip, each reached by scrolling there.
    void manyReactionsCostWhatShows()
    {
        ListWorld w;
        QList<Message> ms = conversation(5);
        QList<Reactions::Entry> many;
        for (int i = 0; i < 3000; ++i) {
            const char32_t c = U'\U0001F300' + char32_t(i % 1000);
            many.append({QString::fromUcs4(&c, 1) + QString::number(i / 1000), {QStringLiteral("bob")}});
        }
        Message::Data d = ms[4].data();
        d.reactions = Reactions(many);
        ms[4] = Message(d);
        w.set(ms);
        VirtualColumn *col = w.list->column();
        MessageRow *row = w.row(QStringLiteral("1004"));
        QVERIFY(row);
        // Every chip has its place inside the row.
        const QRect last = row->reactionChipRect(2999);
        QVERIFY(!last.isEmpty() && row->rect().contains(last));
        const int made = row->chipWidgetsMade();
        QVERIFY2(made > 0 && made < 600, qPrintable(QString::number(made)));
        for (QAbstractButton *chip : row->reactionChips()) {
            const QRect inView(chip->mapTo(col->viewport(), QPoint(0, 0)), chip->size());
            QVERIFY(inView.bottom() >= -ReactionChips::kNear
                    && inView.top() < col->viewportHeight() + ReactionChips::kNear);
        }

        // Bound again with the same message (the screen refreshed): nothing is made again.
        w.set(ms);
        col->refresh();
        settle();
        QCOMPARE(row->chipWidgetsMade(), made);

        // Scrolled through the message: the chips that come into view get widgets in order,
        // made from those that left.
        for (double at = col->offset(); at >= col->minExtent(); at -= col->viewportHeight() / 2.0) {
            col->jumpTo(at);
            settle();
            MessageRow *r = w.row(QStringLiteral("1004"));
            if (!r)
                continue;
            QSet<QString> shown;
            for (QAbstractButton *chip : r->reactionChips())
                shown << chip->accessibleName();
            for (int i = 0; i < many.size(); ++i) {
                const QRect box = r->reactionChipRect(i).translated(r->pos());
                if (box.bottom() >= 0 && box.top() < col->viewportHeight())
                    QVERIFY2(shown.contains(many[i].first + QStringLiteral(", 1 reactions")),
                             qPrintable(QString::number(i)));
            }
        }
        col->jumpTo(col->maxExtent());
        settle();
        row = w.row(QStringLiteral("1004"));
        QVERIFY(row);
        QVERIFY2(row->chipWidgetsMade() < 1200, qPrintable(QString::number(row->chipWidgetsMade())));
        const QList<QAbstractButton *> shown = row->reactionChips();
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.last()->accessibleName(), many.last().first + QStringLiteral(", 1 reactions"));
        QCOMPARE(shown.last()->geometry(), row->reactionChipRect(2999));
        QTest::mouseClick(shown.last(), Qt::LeftButton);
        QCOMPARE(w.calls.last(), QStringLiteral("toggle 1004 ") + many.last().first);
    }

    void menuInBothWindowSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("760: popup") << 760;
        QTest::newRow("759: sheet") << 759;
    }
    void menuInBothWindowSizes()
    {
        QFETCH(int, width);
        ListWorld w(QSize(width, 640));
        MemoryClipboard clip;
        const Message own = msg(QStringLiteral("m1"), QStringLiteral("ann"), kNoon, QStringLiteral("ship it"));
        QStringList ran;
        MessageActionHandlers handlers;
        handlers.clipboard = &clip;
        handlers.toggleReaction = [&](const Message &m, const QString &e) { ran << m.id() + QLatin1Char(' ') + e; };
        handlers.remove = [&](const Message &m) { ran << QStringLiteral("delete ") + m.id(); };
        MessageMenuContext ctx{.meId = QStringLiteral("id-ann")};

        auto open = [&](bool reactionsOnly) -> QWidget * {
            detach(pickReaction(w.list, own, ctx, handlers, std::nullopt, reactionsOnly));
            settle();
            QWidget *menu = w.window.findChild<QWidget *>(QStringLiteral("message-menu"));
            return menu;
        };
        QWidget *menu = open(false);
        QVERIFY(menu);
        QCOMPARE(bool(qobject_cast<PopupMenu *>(menu)), width >= 760);
        QStringList rows;
        for (MenuRow *r : menu->findChildren<MenuRow *>())
            rows << r->objectName();
        QCOMPARE(rows, (QStringList{"action-copy", "action-forward", "action-save", "action-decision", "action-reply",
                                    "action-edit", "action-delete"}));
        QCOMPARE(menu->findChildren<QAbstractButton *>(QRegularExpression(QStringLiteral("^react-"))).size(), 6);
        QTest::mouseClick(menu->findChild<QAbstractButton *>(QStringLiteral("react-🎉")), Qt::LeftButton);
        settle();
        QCOMPARE(ran, QStringList{"m1 🎉"});
        // Return picks the focused reaction as Space does.
        menu = open(true);
        auto *eyes = menu->findChild<QAbstractButton *>(QStringLiteral("react-👀"));
        eyes->setFocus();
        QTest::keyClick(eyes, Qt::Key_Return);
        QTRY_COMPARE(ran, (QStringList{"m1 🎉", "m1 👀"}));

        // Copy puts the body on the clipboard and says so; a failing clipboard says what to do.
        for (const bool works : {true, false}) {
            clip.refuses = !works;
            menu = open(false);
            QTest::mouseClick(menu->findChild<MenuRow *>(QStringLiteral("action-copy")), Qt::LeftButton);
            settle();
            QCOMPARE(w.window.bars->text(), works ? kMessageCopied : kCopyFailed);
        }
        QCOMPARE(clip.held, QStringLiteral("ship it"));

        menu = open(false);
        QTest::mouseClick(menu->findChild<MenuRow *>(QStringLiteral("action-delete")), Qt::LeftButton);
        settle();
        QCOMPARE(ran.last(), QStringLiteral("delete m1"));

        // Reactions only: the strip and nothing else.
        menu = open(true);
        QVERIFY(menu->findChildren<MenuRow *>().isEmpty());
        QVERIFY(menu->accessibleName() == QStringLiteral("Add reaction")
                || menu->findChild<QWidget *>()->accessibleName() == QStringLiteral("Add reaction"));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : menu, Qt::Key_Escape);
        settle();
    }

    void bubbles()
    {
        ListWorld w(QSize(900, 640));
        const QString code = QStringLiteral("Try this:\n```\nmake test\n```");
        QList<Message> ms{msg(QStringLiteral("1"), QStringLiteral("bob"), kNoon, QStringLiteral("Lunch?")),
                          msg(QStringLiteral("2"), QStringLiteral("bob"), kNoon + kMinute, QStringLiteral("Or later")),
                          msg(QStringLiteral("3"), QStringLiteral("ann"), kNoon + 2 * kMinute, QStringLiteral("Sure")),
                          msg(QStringLiteral("4"), QStringLiteral("ann"), kNoon + 3 * kMinute, code)};
        w.set(ms, true);
        const int W = w.row(QStringLiteral("1"))->width();
        const double gutter = 24;
        MessageRow *theirs = w.row(QStringLiteral("1"));
        MessageRow *mine = w.row(QStringLiteral("3"));
        MessageRow *wide = w.row(QStringLiteral("4"));
        QCOMPARE(theirs->bubbleRect().left(), int(gutter));
        QCOMPARE(mine->bubbleRect().right() + 1, W - int(gutter));
        QCOMPARE(mine->accessibleName(), QStringLiteral("Your message"));
        QCOMPARE(theirs->accessibleName(), QStringLiteral("Message from Bob Stone"));
        QVERIFY(mine->bubbleRect().width() < 120); // as wide as its text
        QCOMPARE(wide->bubbleRect().width(), int(std::floor(bubbleWidthLimit(W, gutter, true, true))));
        QVERIFY(w.row(QStringLiteral("2"))->spec().continued);
        // The toolbar stands beside the bubble, on the side away from the author's edge.
        QCOMPARE(mine->toolbar()->geometry().right() + 1 + 8, mine->bubbleRect().left());
        QCOMPARE(theirs->toolbar()->geometry().left(), theirs->bubbleRect().right() + 1 + 8);
    }

    // A new row lays out its body once it is given its width, not at the size a new widget starts
    // with: a very long body's first layout is made once, at the row's own width.
    void newRowLaysOutItsBodyAtItsWidth()
    {
        OverlayWindow window;
        Names names;
        MessageRowCallbacks callbacks;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *row = new MessageRow(&names, &callbacks, window.findChild<QWidget *>(QStringLiteral("home")));
        for (int i = 0; i < 3; ++i) // turns enough for earlier heavy work to be over
            QCoreApplication::sendPostedEvents();
        const int starts = LinkText::longStarts();
        const QString body = QStringLiteral("a very long note about the build\n").repeated(2000);
        QVERIFY(body.size() >= MarkdownText::kLongBody);
        row->setSpec({.message = msg(QStringLiteral("m1"), QStringLiteral("ann"), kNoon, body)});
        QCOMPARE(LinkText::longStarts(), starts);
        row->setGeometry(0, 0, 800, row->heightForWidth(800));
        row->show();
        QCOMPARE(LinkText::longStarts(), starts + 1);
        const MarkdownText *text = row->bodyText();
        QVERIFY(text->width() > 400);
        QCOMPARE(text->textLayout().width(), double(text->width()));
        QVERIFY(text->textLayout().lineCount() > 20);
    }

    // A bubble whose message changes (its text edited, its place in a group) glides to its new size
    // and corners over 160 ms with an ease-out curve, keeping its author's edge; another message in
    // the row, or reduced motion, shows the new bubble at once.
    void bubbleChangesGlide_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("reduced");
        QTest::addColumn<bool>("glides");
        QTest::newRow("edited") << QStringLiteral("edited") << false << true;
        QTest::newRow("continued") << QStringLiteral("continued") << false << true;
        QTest::newRow("another message") << QStringLiteral("another") << false << false;
        QTest::newRow("edited, reduced motion") << QStringLiteral("edited") << true << false;
    }
    void bubbleChangesGlide()
    {
        QFETCH(QString, change);
        QFETCH(bool, reduced);
        QFETCH(bool, glides);
        OverlayWindow window;
        window.settings.setReducedMotion(reduced);
        Names names;
        MessageRowCallbacks callbacks;
        auto *home = window.findChild<QWidget *>(QStringLiteral("home"));
        auto *row = new MessageRow(&names, &callbacks, home);
        static_cast<QVBoxLayout *>(home->layout())->insertWidget(0, row);
        MessageRowSpec spec{.message = msg(QStringLiteral("m1"), QStringLiteral("ann"), kNoon, QStringLiteral("Sure")),
                            .isDm = true,
                            .myUsername = QStringLiteral("ann"),
                            .meId = QStringLiteral("id-ann")};
        row->setSpec(spec);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        settle();
        const BubbleLook before = row->bubbleLook();
        QCOMPARE(before.box, QRectF(row->bubbleRect()));
        QCOMPARE(before.colour, RuvoContext::of(row).ruvo().fillStrong);

        const QString longer = QStringLiteral("Sure, and a much longer answer than that");
        if (change == QLatin1String("edited"))
            spec.message = msg(QStringLiteral("m1"), QStringLiteral("ann"), kNoon, longer);
        else if (change == QLatin1String("continued"))
            spec.continued = true;
        else
            spec.message = msg(QStringLiteral("m2"), QStringLiteral("ann"), kNoon, longer);
        row->setSpec(spec);
        const QRectF target(row->bubbleRect());
        const BubbleCorners corners = bubbleCorners(true, spec.continued);
        QVERIFY(target != before.box);
        QVariantAnimation *glide = animationUnderWay(row);
        QCOMPARE(glide != nullptr, glides);
        if (!glides) {
            QCOMPARE(row->bubbleLook().box, target);
            QCOMPARE(row->bubbleLook().corners, corners);
            return;
        }
        QCOMPARE(glide->duration(), 160);
        QCOMPARE(glide->easingCurve().type(), QEasingCurve::OutCubic);
        glide->setCurrentTime(0);
        BubbleLook look = row->bubbleLook();
        QCOMPARE(look.box.size(), before.box.size());
        QCOMPARE(look.corners, before.corners);
        // Mine: the right edge and the top stay where the new bubble has them.
        QCOMPARE(look.box.right(), target.right());
        QCOMPARE(look.box.top(), target.top());
        glide->setCurrentTime(80);
        look = row->bubbleLook();
        const double e = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(0.5);
        QVERIFY(qAbs(look.box.width() - (before.box.width() + (target.width() - before.box.width()) * e)) < 0.01);
        // The text, already where the new bubble has it, shows only inside the bubble drawn so far.
        QCOMPARE(row->mask().boundingRect(), look.box.toAlignedRect());
        glide->setCurrentTime(160);
        QCOMPARE(row->bubbleLook().box, target);
        QCOMPARE(row->bubbleLook().corners, corners);
        QVERIFY(row->mask().isEmpty());
    }

    void authorTags()
    {
        ListWorld w(QSize(900, 640));
        const auto person = [](const QString &name, const QString &kind, bool external, const QString &company,
                               bool removed) {
            User::Data d;
            d.id = QStringLiteral("id-") + name;
            d.username = name;
            d.kind = kind;
            d.external = external;
            d.company = company;
            d.removed = removed;
            return User(d);
        };
        w.people = {{QStringLiteral("ann"), person(QStringLiteral("ann"), QStringLiteral("agent"), false, {}, false)},
                    {QStringLiteral("bob"),
                     person(QStringLiteral("bob"), QStringLiteral("human"), true, QStringLiteral("  Acme "), false)},
                    {QStringLiteral("cy"), person(QStringLiteral("cy"), QStringLiteral("human"), true, {}, true)},
                    {QStringLiteral("dee"), person(QStringLiteral("dee"), QStringLiteral("human"), false, {}, false)}};
        w.set({msg(QStringLiteral("1"), QStringLiteral("ann"), kNoon),
               msg(QStringLiteral("2"), QStringLiteral("bob"), kNoon + kMinute),
               msg(QStringLiteral("3"), QStringLiteral("cy"), kNoon + 2 * kMinute),
               msg(QStringLiteral("4"), QStringLiteral("dee"), kNoon + 3 * kMinute),
               msg(QStringLiteral("5"), QStringLiteral("eve"), kNoon + 4 * kMinute)});
        QCOMPARE(w.row(QStringLiteral("1"))->authorTag(), QStringLiteral("Agent"));
        QCOMPARE(w.row(QStringLiteral("2"))->authorTag(), QStringLiteral("External · Acme"));
        QCOMPARE(w.row(QStringLiteral("3"))->authorTag(), QStringLiteral("External · Removed"));
        QCOMPARE(w.row(QStringLiteral("4"))->authorTag(), QString());
        QCOMPARE(w.row(QStringLiteral("5"))->authorTag(), QString()); // unknown to the directory
        savePng(w.list, QStringLiteral("author-tags"));

        // The directory changes: the tag follows it, and a person it forgets keeps the tag the row was built with.
        w.people[QStringLiteral("dee")] = person(QStringLiteral("dee"), QStringLiteral("agent"), false, {}, false);
        w.people.remove(QStringLiteral("bob"));
        QCOMPARE(w.row(QStringLiteral("4"))->authorTag(), QStringLiteral("Agent"));
        QCOMPARE(w.row(QStringLiteral("2"))->authorTag(), QStringLiteral("External · Acme"));
    }

    void threadPane()
    {
        ListWorld w;
        Message::Data parent =
            msg(QStringLiteral("p1"), QStringLiteral("bob"), kNoon, QStringLiteral("Who owns the pricing page?"))
                .data();
        parent.replyCount = 7; // the stored count; the pane counts what it loaded
        MessageRowCallbacks callbacks;
        QStringList calls;
        callbacks.onOpenThread = [&](const Message &m) { calls << m.id(); };
        auto *pane = new ThreadPane(&w.names, callbacks, nullptr, nullptr, nullptr);
        bool closed = false;
        connect(pane, &ThreadPane::closeRequested, pane, [&] { closed = true; });
        auto *home = w.window.findChild<QWidget *>(QStringLiteral("home"));
        static_cast<QVBoxLayout *>(home->layout())->insertWidget(2, pane, 1);
        w.list->hide();
        pane->setInput({.parent = Message(parent), .label = QStringLiteral("#general")});
        settle();
        QCOMPARE(pane->replyCount()->text(), QStringLiteral("0 replies"));
        QVERIFY(pane->emptyLine()->isVisible());
        QVERIFY(!pane->parentRow()->threadLink()->isVisible());
        QVERIFY(!pane->findChild<QWidget *>(QStringLiteral("thread-back"))->isVisible());

        QList<Message> replies;
        for (int i = 0; i < 3; ++i) {
            Message::Data r =
                msg(QStringLiteral("r%1").arg(i), QStringLiteral("ann"), kNoon + (i + 1) * kMinute).data();
            r.parentId = QStringLiteral("p1");
            replies << Message(r);
        }
        pane->setInput(
            {.parent = Message(parent), .replies = replies, .label = QStringLiteral("#general"), .replacing = true});
        settle();
        QCOMPARE(pane->replyCount()->text(), QStringLiteral("3 replies"));
        QVERIFY(!pane->emptyLine()->isVisible());
        QCOMPARE(pane->replyRows().size(), 3);
        for (MessageRow *r : pane->replyRows()) {
            QVERIFY(!r->spec().continued); // each reply has its own header
            QVERIFY(!r->toolbar()->button(QStringLiteral("reply"))->isVisible());
        }
        QAbstractButton *back = pane->findChild<QAbstractButton *>(QStringLiteral("thread-back"));
        QVERIFY(back->isVisible());
        QCOMPARE(back->toolTip(), QStringLiteral("Close thread"));
        QTest::mouseClick(back, Qt::LeftButton);
        QVERIFY(closed);
        QVERIFY(calls.isEmpty());
        savePng(&w.window, QStringLiteral("thread-pane"));
    }

    // Pictures of the demo workspace, light and dark, to look at.
    void demoWorkspacePictures()
    {
        testing::WorkspaceServer server;
        QVERIFY(server.listen());
        testing::seedDemo(server.workspace());
        const testing::DemoAccount who = testing::demoAccounts().first();
        RuvoApi api(server.origin(), Timers::system());
        QCoro::Task<std::optional<QString>> signingIn = api.login(who.username, who.password);
        runSync(std::move(signingIn));
        QVERIFY(api.me());
        QCoro::Task<QList<Channel>> listing = api.channels();
        const QList<Channel> channels = runSync(std::move(listing));
        std::optional<Channel> channel, dm;
        for (const Channel &c : channels) {
            if (!c.isDm() && !channel)
                channel = c;
            if (c.isDm() && !dm)
                dm = c;
        }
        QVERIFY(channel && dm);
        for (const auto &[c, name] :
             {std::pair{*channel, QStringLiteral("channel")}, std::pair{*dm, QStringLiteral("dm")}}) {
            QCoro::Task<QList<Message>> loading = api.messages(c.id());
            const QList<Message> ms = runSync(std::move(loading));
            QVERIFY(!ms.isEmpty());
            QHash<QString, QString> names;
            for (const Message &m : ms)
                names.insert(m.username(), api.nameOf(m.username()));
            for (const bool dark : {false, true}) {
                ListWorld w(QSize(900, 700),
                            dark ? ruvoTheme(RuvoTokens::clearDeskDark()) : ruvoTheme(RuvoTokens::clearDeskLight()));
                w.time.setNowUs(Clock::system().nowUs());
                w.names.names = names;
                MessageListInput in;
                in.messages = ms;
                in.label = c.label();
                in.isDm = c.isDm();
                in.myUsername = api.me()->username();
                in.meId = api.me()->id();
                in.newIndex = int(ms.size()) - 2;
                w.list->setInput(in);
                settle();
                if (MessageRow *last = w.list->rowFor(ms.last().id()))
                    last->toolbar()->button(QStringLiteral("more"))->setFocus(Qt::TabFocusReason);
                settle();
                savePng(&w.window, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")));
            }
        }
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestMessageList)
#include "tst_message_list.moc"
