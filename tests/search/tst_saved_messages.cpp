// Saved messages against the test workspace: loading, removing (a 404 counts as removed, other
// failures keep the message and tell the page), a removal that wins over a load on its way, and
// the page offscreen: open-in only for known conversations, the empty state, a pushed page closing
// before it opens a message, and pictures in both themes.

#include "attachments/ui/message_attachments.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/theme_builder.h"
#include "kit/theme/ui/theme_host.h"
#include "kit/ui/navigator.h"
#include "kit/ui/page_chrome.h"
#include "kit/ui/scope.h"
#include "kit/ui/snack_bar.h"
#include "search/saved_messages.h"
#include "search/ui/saved_messages_page.h"
#include "search_world.h"
#include "support/late_answers.h"
#include "support/run_sync.h"
#include "workspace/domains/saved.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

struct SavedWorld : SearchWorld {
    QStringList ids;
    SavedWorld()
    {
        for (const char *body : {"first saved", "second saved", "third saved"}) {
            const QString id = ws().postMessage(general, bobId, QString::fromUtf8(body));
            ids << id;
        }
        // Newest first on the server: third, second, first.
        for (const QString &id : ids)
            saved().saveMessage(w.aliceId, id);
    }
    testing::SavedDomain &saved() { return ws().get<testing::SavedDomain>(); }
};

QStringList bodies(const SavedMessages &s)
{
    QStringList out;
    for (const Message &m : s.messages())
        out << m.body();
    return out;
}

class DarkHost : public RuvoThemeHost {
protected:
    RuvoThemePtr deriveTheme(const RuvoThemePtr &) override { return ruvoTheme(RuvoTokens::clearDeskDark()); }
};

void savePng(QWidget *w, const QString &name)
{
    const QString dir = QDir::tempPath() + QStringLiteral("/search-screens");
    QDir().mkpath(dir);
    QVERIFY(w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
}

} // namespace

class TestSavedMessages : public QObject {
    Q_OBJECT
private slots:
    void loadAndRemove();
    void removalDuringALoad();
    void failedLoads();
    void tryAgainGivesTheListTheKeys();
    void itemsOutliveChangesAroundThem();
    void pageShowsAndOpens();
    void filesShowAsCards();
    void pictures();
};

void TestSavedMessages::loadAndRemove()
{
    SavedWorld world;
    SavedMessages s(world.w.api.get());
    QVERIFY(s.loading());
    s.load();
    QVERIFY(waitUntil([&] { return !s.loading(); }));
    QVERIFY(s.loaded());
    QCOMPARE(bodies(s), (QStringList{QStringLiteral("third saved"), QStringLiteral("second saved"),
                                     QStringLiteral("first saved")}));

    // Removed elsewhere already: the workspace answers 404, which counts as removed.
    world.saved().unsaveMessage(world.w.aliceId, world.ids[0]);
    QSignalSpy failed(&s, &SavedMessages::removeFailed);
    s.remove(world.ids[0]);
    QVERIFY(s.removing(world.ids[0]));
    s.remove(world.ids[0]); // once per message
    QVERIFY(waitUntil([&] { return !s.anyRemoving(); }));
    QCOMPARE(bodies(s), (QStringList{QStringLiteral("third saved"), QStringLiteral("second saved")}));
    QCOMPARE(failed.count(), 0);
    QCOMPARE(world.w.server.requestCount(QStringLiteral("DELETE"), QStringLiteral("/api/saved/*")), 1);

    // Any other failure keeps the message and tells the page.
    world.w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/saved/*"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    s.remove(world.ids[1]);
    QVERIFY(waitUntil([&] { return !s.anyRemoving(); }));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(bodies(s).size(), 2);
    s.remove(world.ids[1]);
    QVERIFY(waitUntil([&] { return !s.anyRemoving(); }));
    QCOMPARE(bodies(s), QStringList{QStringLiteral("third saved")});
}

void TestSavedMessages::removalDuringALoad()
{
    SavedWorld world;
    SavedMessages s(world.w.api.get());
    s.load();
    QVERIFY(waitUntil([&] { return !s.loading(); }));

    // A load on its way (answered from the state at its arrival, the message still saved)...
    world.hold(QStringLiteral("GET"), QStringLiteral("/api/saved"), 500);
    s.load();
    QVERIFY(waitUntil(
        [&] { return world.w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/saved")) == 2; }));
    // ...then a removal that succeeds first: the load's answer must not bring it back.
    s.remove(world.ids[2]);
    s.load(); // refused while the removal runs
    QVERIFY(waitUntil([&] { return !s.anyRemoving(); }));
    QVERIFY(!s.loading());
    QVERIFY(lateAnswersLanded(world.w.server));
    QCOMPARE(bodies(s), (QStringList{QStringLiteral("second saved"), QStringLiteral("first saved")}));
    QCOMPARE(world.w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/saved")), 2);
    // Once the earlier load ended, loading works again.
    s.load();
    QVERIFY(waitUntil([&] { return !s.loading(); }));
    QCOMPARE(world.w.server.requestCount(QStringLiteral("GET"), QStringLiteral("/api/saved")), 3);
}

void TestSavedMessages::failedLoads()
{
    SavedWorld world;
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/saved"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    SavedMessagesPage page({.api = world.w.api.get(),
                            .channels = world.channels(),
                            .embedded = true,
                            .services = {.clock = &Clock::system()}});
    page.resize(700, 500);
    QVERIFY(waitUntil([&] { return !page.saved()->loading(); }));
    QCOMPARE(page.shown(), QStringList{QStringLiteral("notice:") + SavedMessages::kLoadFailed});
    // A later failure keeps the list under its own sentence.
    page.saved()->load();
    QVERIFY(waitUntil([&] { return !page.saved()->loading(); }));
    QCOMPARE(page.shown().size(), 3);
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/saved"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    page.saved()->load();
    QVERIFY(waitUntil([&] { return !page.saved()->loading(); }));
    QCOMPARE(page.shown().first(), QStringLiteral("notice:Couldn\u2019t refresh. Your saved messages are still here."));
    QCOMPARE(page.shown().size(), 4);
}

// As in the shell: the page beside a conversation whose composer is the route's fallback for the
// keys, in an active window, with the saved messages loaded.
struct PageBesideAComposer {
    SavedWorld world;
    QWidget window;
    SavedMessagesPage *page = nullptr;
    QLineEdit *composer = nullptr;

    bool start()
    {
        window.resize(900, 640);
        auto *nav = new Navigator(&window);
        nav->resize(window.size());
        Route *route = nav->push([&](QWidget *parent) {
            auto *box = new QWidget(parent);
            auto *row = new QHBoxLayout(box);
            page = new SavedMessagesPage({.api = world.w.api.get(),
                                          .channels = world.channels(),
                                          .embedded = true,
                                          .services = {.clock = &Clock::system()}},
                                         box);
            composer = new QLineEdit(box);
            row->addWidget(page, 1);
            row->addWidget(composer, 1);
            return box;
        });
        route->addFocusFallback(composer);
        window.show();
        return QTest::qWaitForWindowActive(&window)
               && waitUntil([&] { return page->saved()->loaded() && !page->saved()->loading(); });
    }
};

// "Try again" goes with the load it starts: the list loaded before takes the keys, not the
// page's fallback (the conversation's composer beside the pane in the shell).
void TestSavedMessages::tryAgainGivesTheListTheKeys()
{
    PageBesideAComposer shown;
    QVERIFY(shown.start());
    SavedWorld &world = shown.world;
    SavedMessagesPage *page = shown.page;
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/saved"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    page->saved()->load();
    QVERIFY(waitUntil([&] { return page->saved()->error().has_value() && !page->saved()->loading(); }));
    auto *again = page->findChild<QPushButton *>(QStringLiteral("saved-try-again"));
    QTRY_VERIFY(again->isVisible());
    again->setFocus(Qt::TabFocusReason);
    QTest::keyClick(again, Qt::Key_Space);
    QVERIFY(waitUntil([&] { return !page->saved()->loading(); }));
    QVERIFY(!page->saved()->error());
    QCOMPARE(QApplication::focusWidget(), page->findChild<QWidget *>(QStringLiteral("saved-list")));
}

// The shell hands the page its conversations again whenever any of them changes (a message
// anywhere): the items stay as they are, with the keys. A removal from the keyboard hands the keys
// to the item that takes the removed one's place.
void TestSavedMessages::itemsOutliveChangesAroundThem()
{
    PageBesideAComposer shown;
    QVERIFY(shown.start());
    SavedWorld &world = shown.world;
    SavedMessagesPage *page = shown.page;
    const QList<QWidget *> items = page->items();
    QCOMPARE(items.size(), 3);
    auto *openIn = items[1]->findChild<QPushButton *>(QStringLiteral("saved-open"));
    openIn->setFocus(Qt::TabFocusReason);

    world.ws().postMessage(world.general, world.bobId, QStringLiteral("news elsewhere"));
    page->setChannels(world.channels());
    QCOMPARE(page->items(), items);
    QCOMPARE(QApplication::focusWidget(), openIn);

    // A refused removal gives the keys back to the button.
    auto *remove = items[0]->findChild<QToolButton *>(QStringLiteral("saved-remove"));
    world.w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/saved/*"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    remove->setFocus(Qt::TabFocusReason);
    QTest::keyClick(remove, Qt::Key_Space);
    QVERIFY(waitUntil([&] { return !page->saved()->anyRemoving(); }));
    QCOMPARE(page->items(), items);
    QCOMPARE(QApplication::focusWidget(), remove);

    world.hold(QStringLiteral("DELETE"), QStringLiteral("/api/saved/*"), 200);
    QTest::keyClick(remove, Qt::Key_Space);
    QVERIFY(page->saved()->anyRemoving());
    QVERIFY(page->isAncestorOf(QApplication::focusWidget()));
    QVERIFY(waitUntil([&] { return !page->saved()->anyRemoving(); }));
    QCOMPARE(page->page()->titleLine()->meta(), QStringLiteral("2 saved"));
    QCOMPARE(page->items(), (QList<QWidget *>{items[1], items[2]}));
    QCOMPARE(QApplication::focusWidget(), items[1]->findChild<QToolButton *>(QStringLiteral("saved-remove")));
}

void TestSavedMessages::pageShowsAndOpens()
{
    SavedWorld world;
    world.w.api->rememberProfileUsers({User::fromJson(world.ws().user(world.bobId))});
    const QString elsewhere = world.ws().addChannel(QStringLiteral("elsewhere"), {world.w.aliceId, world.bobId});
    const QString other = world.ws().postMessage(elsewhere, world.bobId, QStringLiteral("not in the list"));
    world.saved().saveMessage(world.w.aliceId, other);

    QWidget window;
    window.resize(900, 640);
    auto *nav = new Navigator(&window);
    nav->resize(window.size());
    nav->push([](QWidget *parent) { return new QWidget(parent); }); // the screen below
    SnackBarHost snacks(&window);
    provideScope<SnackBarHost>(&window, &snacks);
    QList<WorkspaceSearchResult> opened;
    QPointer<SavedMessagesPage> page;
    QPointer<Route> route;
    route = nav->push([&](QWidget *parent) {
        page = new SavedMessagesPage({.api = world.w.api.get(),
                                      .channels = world.channels(),
                                      .onOpen =
                                          [&](const WorkspaceSearchResult &r) {
                                              // The pushed page left before the conversation opens.
                                              QVERIFY(!route || route->isFinished());
                                              opened << r;
                                          },
                                      .embedded = false,
                                      .services = {.clock = &Clock::system()}},
                                     parent);
        return page;
    });
    window.show();
    QVERIFY(waitUntil([&] { return page && page->saved()->loaded(); }));
    QCOMPARE(page->page()->titleLine()->title(), QStringLiteral("Saved for later"));
    QCOMPARE(page->page()->titleLine()->meta(), QStringLiteral("4 saved"));
    // Pushed over another screen, the page keeps its way back once its count shows.
    QVERIFY(page->page()->backButton() && !page->page()->backButton()->isHidden());
    const QList<QWidget *> items = page->items();
    QCOMPARE(items.size(), 4);
    // The message of a conversation the shell does not list: no open-in, still removable.
    QCOMPARE(items[0]->property("messageId").toString(), other);
    QVERIFY(!items[0]->findChild<QPushButton *>(QStringLiteral("saved-open")));
    QVERIFY(items[0]->findChild<QToolButton *>(QStringLiteral("saved-remove")));
    auto *openIn = items[1]->findChild<QPushButton *>(QStringLiteral("saved-open"));
    QVERIFY(openIn);
    QCOMPARE(openIn->text(), QStringLiteral("Open in #general"));
    // The author's tile has the two initials of the author's name, as the other lists do.
    QCOMPARE(items[0]->findChild<PersonTile *>()->initials(), QStringLiteral("BS"));

    // While a removal runs the refresh button is off and the item eases to 60 %.
    world.hold(QStringLiteral("DELETE"), QStringLiteral("/api/saved/*"), 300);
    items[0]->findChild<QToolButton *>(QStringLiteral("saved-remove"))->click();
    QVERIFY(!page->refreshButton()->isEnabled());
    QVERIFY(waitUntil([&] { return page->items()[0]->graphicsEffect(); }));
    auto *dim = static_cast<QGraphicsOpacityEffect *>(page->items()[0]->graphicsEffect());
    auto *fade = dim->findChild<QPropertyAnimation *>();
    QVERIFY(fade);
    QCOMPARE(fade->duration(), 120);
    QTRY_COMPARE(dim->opacity(), 0.6);
    QVERIFY(waitUntil([&] { return !page->saved()->anyRemoving(); }));
    QVERIFY(page->refreshButton()->isEnabled());
    QCOMPARE(page->page()->titleLine()->meta(), QStringLiteral("3 saved"));

    page->items()[0]->findChild<QPushButton *>(QStringLiteral("saved-open"))->click();
    QVERIFY(waitUntil([&] { return !opened.isEmpty(); }));
    QCOMPARE(opened.first().channel.id(), world.general);
    QCOMPARE(opened.first().message->body(), QStringLiteral("third saved"));

    // Failed removal: the snack bar's sentence.
    auto *embedded = new SavedMessagesPage({.api = world.w.api.get(),
                                            .channels = world.channels(),
                                            .embedded = true,
                                            .services = {.clock = &Clock::system()}},
                                           &window);
    QVERIFY(waitUntil([&] { return embedded->saved()->loaded(); }));
    QSignalSpy shown(&snacks, &SnackBarHost::shown);
    world.w.server.script(QStringLiteral("DELETE"), QStringLiteral("/api/saved/*"),
                          testing::Reply::error(500, QStringLiteral("Down")));
    embedded->items()[0]->findChild<QToolButton *>(QStringLiteral("saved-remove"))->click();
    QVERIFY(waitUntil([&] { return shown.count() == 1; }));
    QCOMPARE(shown.first().first().toString(), SavedMessages::kRemoveFailed);

    // Removing the rest shows the empty state and drops the count.
    for (int i = 0; i < 3; ++i) {
        QVERIFY(waitUntil([&] { return !embedded->saved()->anyRemoving(); }));
        embedded->items()[0]->findChild<QToolButton *>(QStringLiteral("saved-remove"))->click();
    }
    QVERIFY(waitUntil([&] { return !embedded->saved()->anyRemoving() && embedded->saved()->messages().isEmpty(); }));
    QCOMPARE(embedded->shown(), QStringList{QStringLiteral("text:Keep the good stuff close.")});
    QCOMPARE(embedded->page()->titleLine()->meta(), QString());
}

// A saved message's files show as the message list shows them: cards that open and save.
void TestSavedMessages::filesShowAsCards()
{
    SavedWorld world;
    const QString fileId = world.conv().addAttachment(world.general, world.bobId, QStringLiteral("plan.pdf"),
                                                      QStringLiteral("application/pdf"), 2048);
    const QString withFile =
        world.conv().postMessage(world.general, world.bobId, QStringLiteral("the plan"), {.attachmentIds = {fileId}});
    world.saved().saveMessage(world.w.aliceId, withFile);

    RuvoThemeHost host;
    host.resize(720, 560);
    auto *page = new SavedMessagesPage({.api = world.w.api.get(),
                                        .channels = world.channels(),
                                        .embedded = true,
                                        .services = {.clock = &Clock::system()}},
                                       &host);
    page->resize(host.size());
    host.show();
    QVERIFY(waitUntil([&] { return page->saved()->loaded(); }));
    const QList<QWidget *> items = page->items();
    QCOMPARE(items.first()->property("messageId").toString(), withFile);
    auto *files = items.first()->findChild<MessageAttachments *>(QStringLiteral("saved-attachments"));
    QVERIFY(files);
    QCOMPARE(files->cards().size(), 1);
    AttachmentCard *card = files->cards().first();
    QCOMPARE(card->attachment().name(), QStringLiteral("plan.pdf"));
    // A widget a layout takes in while its window shows is shown on the next turn.
    QTRY_VERIFY(card->isVisible());
    // Messages without files have no cards.
    QVERIFY(!items[1]->findChild<MessageAttachments *>());
    QVERIFY(waitForStillness());
    savePng(&host, QStringLiteral("saved-with-file"));
}

void TestSavedMessages::pictures()
{
    SavedWorld world;
    for (bool dark : {false, true}) {
        std::unique_ptr<QWidget> host(dark ? new DarkHost : new RuvoThemeHost);
        host->resize(720, 520);
        auto *page = new SavedMessagesPage({.api = world.w.api.get(),
                                            .channels = world.channels(),
                                            .embedded = true,
                                            .services = {.clock = &Clock::system()}},
                                           host.get());
        page->resize(host->size());
        host->show();
        QVERIFY(waitUntil([&] { return page->saved()->loaded(); }));
        QVERIFY(waitForStillness());
        savePng(host.get(), dark ? QStringLiteral("saved-dark") : QStringLiteral("saved-light"));
    }
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestSavedMessages)
#include "tst_saved_messages.moc"
