// The search screen offscreen: the empty states, choosing by keyboard (arrows with repeat,
// Enter, Escape), the reveal that scrolls viewport by viewport to a row not yet built, chips
// resetting the selection, and the dialog answering the picked result (with pictures).

#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/navigator.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/virtual_column.h"
#include "search/ui/workspace_search_view.h"
#include "kit/ui/eased_value.h"
#include "search_world.h"
#include "support/run_sync.h"

#include <QAccessible>
#include <QDir>
#include <QVariantAnimation>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

class DarkHost : public RuvoThemeHost {
protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return ruvoTheme(RuvoTokens::clearDeskDark()); }
};

void frames(int n = 1)
{
    for (int i = 0; i < n; ++i) {
        QCoreApplication::processEvents();
        flushFrameCallbacks();
    }
}

// Many channels so the list is far longer than its viewport.
struct LongWorld : SearchWorld {
    QList<Channel> many()
    {
        QList<Channel> out = channels();
        for (int i = 0; i < 60; ++i) {
            Channel::Data d;
            d.id = QStringLiteral("x%1").arg(i);
            d.name = QStringLiteral("room-%1").arg(i, 2, 10, QLatin1Char('0'));
            d.members = 4;
            out << Channel(d);
        }
        return out;
    }
};

struct Answer {
    bool done = false;
    std::optional<WorkspaceSearchPick> pick;
};

QCoro::Task<> collect(std::shared_ptr<Answer> a, QCoro::Task<std::optional<WorkspaceSearchPick>> task)
{
    a->pick = co_await std::move(task);
    a->done = true;
}

// The dialog opened over a screen in host, its answer collected into running; null when it did
// not show or its people never loaded.
WorkspaceSearchView *openDialog(SearchWorld &world, QWidget &host, const std::shared_ptr<Answer> &running)
{
    host.resize(1000, 720);
    auto *nav = new Navigator(&host);
    nav->resize(host.size());
    nav->push([](QWidget *parent) { return new QWidget(parent); }); // the screen below
    host.show();
    collect(running, WorkspaceSearchDialog::open(nav, world.w.api.get(), world.channels(),
                                                 WorkspaceSearchScope::everything, &world.time, &Clock::system()));
    auto *view = host.findChild<WorkspaceSearchView *>();
    if (!view || !waitUntil([&] { return !view->search()->peopleLoading(); }))
        return nullptr;
    return view;
}

} // namespace

class TestWorkspaceSearchView : public QObject {
    Q_OBJECT
private slots:
    void emptyStates();
    void keyboardChoosesAndReveals();
    void theListTakesTheKeysWhenFocused();
    void retryGivesTheFieldTheKeys();
    void aQueryTooLongToSendOffersRetry();
    void dialogAnswersThePick();
};

void TestWorkspaceSearchView::emptyStates()
{
    SearchWorld world;
    WorkspaceSearchView view({.api = world.w.api.get(),
                              .channels = {},
                              .scope = WorkspaceSearchScope::messages,
                              .timers = &world.time,
                              .clock = &Clock::system()});
    view.resize(620, 500);
    view.show();
    QCOMPARE(view.emptyTexts(), QStringLiteral("Find a moment in the conversation|Type a few words you remember."));
    view.findChild<QPushButton *>(QStringLiteral("scope-people"))->click();
    QVERIFY(waitUntil([&] { return !view.search()->peopleLoading(); }));
    QCOMPARE(view.search()->results().size(), 2); // bob and José, not alice nor the outsider
    QTest::keyClicks(view.field(), QStringLiteral("zzz"));
    QCOMPARE(view.emptyTexts(), QStringLiteral("No matches yet|Try a display name or username."));
    auto *clear = view.findChild<QAbstractButton *>(QStringLiteral("search-clear"));
    QVERIFY(clear->isVisible());
    // It sits inside the field, at its end, and gives the field back empty and focused.
    QCOMPARE(clear->parentWidget(), view.field());
    QVERIFY(view.field()->rect().contains(clear->geometry()));
    QVERIFY(clear->geometry().left() > view.field()->width() / 2);
    QTest::mouseClick(clear, Qt::LeftButton);
    QCOMPARE(view.field()->text(), QString());
    QVERIFY(!clear->isVisible());
    QTRY_VERIFY(view.field()->hasFocus());
}

void TestWorkspaceSearchView::keyboardChoosesAndReveals()
{
    LongWorld world;
    QList<WorkspaceSearchPick> picked;
    int closed = 0;
    WorkspaceSearchView view({.api = world.w.api.get(),
                              .channels = world.many(),
                              .onPick = [&](const WorkspaceSearchPick &p) { picked << p; },
                              .scope = WorkspaceSearchScope::channels,
                              .onClose = [&] { ++closed; },
                              .timers = &world.time,
                              .clock = &Clock::system()});
    view.resize(620, 400);
    view.show();
    frames(3);
    const int count = int(view.search()->results().size());
    QCOMPARE(count, 62);
    QCOMPARE(view.search()->selected(), 0);
    // Up at the top stays; held Down (repeats) moves one per event.
    QTest::keyClick(view.field(), Qt::Key_Up);
    QCOMPARE(view.search()->selected(), 0);
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(view.field(), &repeat);
    }
    QCOMPARE(view.search()->selected(), 3);
    // The newly selected row eases onto the selection colour over 120 ms; assistive technology
    // reads it, and it alone, as selected.
    frames();
    EasedValue *selection = nullptr;
    int selectedRows = 0;
    for (QWidget *row : view.findChildren<QWidget *>(QStringLiteral("search-result"))) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(row);
        QVERIFY(node);
        if (row->isVisible() && node->state().selected) {
            ++selectedRows;
            QVERIFY(node->text(QAccessible::Name).startsWith(QStringLiteral("room-01, ")));
            selection = row->findChild<EasedValue *>();
        }
    }
    QCOMPARE(selectedRows, 1);
    QVERIFY(selection);
    QCOMPARE(selection->findChild<QVariantAnimation *>()->duration(), 120);
    QTRY_COMPARE(selection->value(), 1.0);

    // Far below: the reveal walks viewport by viewport until the row is built, then aligns it
    // to the bottom edge.
    for (int i = 3; i < 50; ++i)
        QTest::keyClick(view.field(), Qt::Key_Down);
    QVERIFY(view.revealQueued());
    for (int i = 0; i < 40 && view.revealQueued(); ++i)
        frames();
    VirtualColumn *list = view.list();
    const std::optional<QRect> box = list->entryRect(50);
    QVERIFY(box);
    QCOMPARE(box->bottom() + 1, list->viewportHeight());

    // Back up past the top of the view: aligned to the top edge.
    for (int i = 0; i < 45; ++i)
        QTest::keyClick(view.field(), Qt::Key_Up);
    for (int i = 0; i < 40 && view.revealQueued(); ++i)
        frames();
    QCOMPARE(list->entryRect(5)->top(), 0);

    QTest::keyClick(view.field(), Qt::Key_Return);
    QCOMPARE(picked.size(), 1);
    QCOMPARE(std::get<WorkspaceSearchResult>(picked.first()).channel.name(), QStringLiteral("room-03"));

    // Typing resets the selection; Enter with no results does nothing; Escape closes.
    QTest::keyClicks(view.field(), QStringLiteral("zzz"));
    QCOMPARE(view.search()->selected(), 0);
    QTest::keyClick(view.field(), Qt::Key_Return);
    QCOMPARE(picked.size(), 1);
    QTest::keyClick(view.field(), Qt::Key_Escape);
    QCOMPARE(closed, 1);
}

// Tab reaches the result list with its ring: there too the arrows choose and Enter opens.
void TestWorkspaceSearchView::theListTakesTheKeysWhenFocused()
{
    LongWorld world;
    QList<WorkspaceSearchPick> picked;
    WorkspaceSearchView view({.api = world.w.api.get(),
                              .channels = world.many(),
                              .onPick = [&](const WorkspaceSearchPick &p) { picked << p; },
                              .scope = WorkspaceSearchScope::channels,
                              .onClose = [] {},
                              .timers = &world.time,
                              .clock = &Clock::system()});
    view.resize(620, 400);
    view.show();
    frames(3);
    VirtualColumn *list = view.list();
    QVERIFY(list->focusPolicy() & Qt::TabFocus);
    list->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    QCOMPARE(view.search()->selected(), 29);
    for (int i = 0; i < 40 && view.revealQueued(); ++i)
        frames();
    const std::optional<QRect> box = list->entryRect(29);
    QVERIFY(box);
    QVERIFY(box->top() >= 0 && box->bottom() < list->viewportHeight());
    QTest::keyClick(list, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(picked.size(), 1);
    QCOMPARE(std::get<WorkspaceSearchResult>(picked.first()).channel.name(), QStringLiteral("room-27"));
    // Paging still scrolls the list.
    const double before = list->offset();
    QTest::keyClick(list, Qt::Key_PageDown);
    QVERIFY(list->offset() > before);
}

// "Retry" goes away with the search it starts; the dialog's field takes the keys again, whether
// the notice led the results or stood in the empty state.
void TestWorkspaceSearchView::retryGivesTheFieldTheKeys()
{
    SearchWorld world;
    RuvoThemeHost host;
    auto running = std::make_shared<Answer>();
    WorkspaceSearchView *view = openDialog(world, host, running);
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowActive(&host));
    QVERIFY(waitForStillness()); // the dialog's entrance
    for (const QString &query : {QStringLiteral("bob"), QStringLiteral("zzz")}) {
        world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/search"),
                              testing::Reply::error(500, QStringLiteral("Down")));
        view->field()->selectAll();
        QTest::keyClicks(view->field(), query);
        world.time.advance(Millis(250));
        QVERIFY(waitUntil([&] { return !view->search()->searching(); }));
        QVERIFY(view->search()->error());
        frames(2);
        QAbstractButton *retry = nullptr;
        for (auto *b : view->findChildren<QAbstractButton *>(QStringLiteral("search-retry")))
            if (b->isVisible())
                retry = b;
        QVERIFY(retry);
        retry->setFocus(Qt::TabFocusReason);
        QTest::keyClick(retry, Qt::Key_Space);
        QVERIFY(!view->search()->error());
        frames(2);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view->field()));
        world.time.advance(Millis(250));
        QVERIFY(waitUntil([&] { return !view->search()->searching(); }));
    }
}

// A pasted query too long for the server to take fails as any search does: the failure's text,
// word for word, and a "Retry" that asks again.
void TestWorkspaceSearchView::aQueryTooLongToSendOffersRetry()
{
    SearchWorld world;
    RuvoThemeHost host;
    auto running = std::make_shared<Answer>();
    WorkspaceSearchView *view = openDialog(world, host, running);
    QVERIFY(view);
    QVERIFY(QTest::qWaitForWindowActive(&host));
    view->field()->insert(QString(20000, QChar(0x00E9)));
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !view->search()->searching(); }));
    frames(2);
    bool told = false;
    for (auto *label : view->findChildren<QLabel *>())
        told = told
               || (label->isVisible()
                   && label->text() == QStringLiteral("Message search is unavailable. Try again in a moment."));
    QVERIFY(told);
    QAbstractButton *retry = nullptr;
    for (auto *b : view->findChildren<QAbstractButton *>(QStringLiteral("search-retry")))
        if (b->isVisible())
            retry = b;
    QVERIFY(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    QVERIFY(view->search()->searching()); // the same query, asked again
    world.time.advance(Millis(250));
    QVERIFY(waitUntil([&] { return !view->search()->searching(); }));
    QCOMPARE(view->search()->error(),
             std::optional(QStringLiteral("Message search is unavailable. Try again in a moment.")));
}

void TestWorkspaceSearchView::dialogAnswersThePick()
{
    SearchWorld world;
    world.ws().postMessage(world.general, world.bobId, QStringLiteral("The José plan is ready for review"));
    world.ws().postMessage(world.dmBob, world.bobId, QStringLiteral("plan: lunch first"));
    for (bool dark : {false, true}) {
        std::unique_ptr<QWidget> host(dark ? new DarkHost : new RuvoThemeHost);
        auto running = std::make_shared<Answer>();
        WorkspaceSearchView *view = openDialog(world, *host, running);
        QVERIFY(view);
        QTest::keyClicks(view->field(), QStringLiteral("plan"));
        world.time.advance(Millis(250));
        QVERIFY(waitUntil([&] { return !view->search()->searching(); }));
        QVERIFY(waitForStillness()); // the dialog's entrance
        frames(2);
        QCOMPARE(view->search()->results().size(), 2);
        const QString dir = QDir::tempPath() + QStringLiteral("/search-screens");
        QDir().mkpath(dir);
        QVERIFY(
            host->grab().save(dir + (dark ? QStringLiteral("/search-dark.png") : QStringLiteral("/search-light.png"))));
        QTest::keyClick(view->field(), Qt::Key_Down);
        QCOMPARE(view->search()->selected(), 1);
        QTest::keyClick(view->field(), Qt::Key_Return);
        QVERIFY(Route::of(view)->isFinished());
        QVERIFY(waitUntil([&] { return running->done; }));
        QVERIFY(running->pick);
        QCOMPARE(std::get<WorkspaceSearchResult>(*running->pick).message->body(),
                 QStringLiteral("The José plan is ready for review"));
    }
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestWorkspaceSearchView)
#include "tst_workspace_search_view.moc"
