// The outbox on screen: the strip's texts in both modes, which pending messages a conversation,
// a thread and the outbox page show, each row's state and actions, and the remove confirmation.

#include "compose/outbox_support.h"
#include "conversation/ui/outbox_views.h"
#include "kit/overlay_window.h"
#include "kit/ui/post_frame.h"
#include "kit/ui/page_chrome.h"
#include "support/changes.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

// Builds a message straight from its Data, with no outbox or storage behind it, for the tests that
// call plain functions. retryable and signIn come after parent, so a call that sets them has to
// spell out the channel and a std::nullopt parent first.
PendingMessage item(const QString &id, PendingState state, QString channel = QStringLiteral("c1"),
                    std::optional<QString> parent = std::nullopt, bool retryable = false, bool signIn = false)
{
    PendingMessage::Data d;
    d.clientId = id;
    d.channelId = std::move(channel);
    d.parentId = std::move(parent);
    d.state = state;
    d.retryable = retryable;
    d.requiresSignIn = signIn;
    return PendingMessage(d);
}

// Brings the widgets up to date with the outbox before a check. One round may not be enough: a
// delivered change can ask for a frame callback, and that callback can post events or delete rows,
// so the sequence runs three times.
void settle()
{
    for (int i = 0; i < 3; ++i) {
        test::deliverChanges();
        flushFrameCallbacks();
        QCoreApplication::processEvents();
        // processEvents() called by hand may leave objects given to deleteLater() alive, so their
        // deletion is forced here. A row check through a QPointer depends on it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

// The first three tests call plain functions on made-up messages. The others put real widgets over
// a MessageOutbox from OutboxWorld, whose answers to sends are scripted beforehand. The class has
// no fields and each test builds its own world, so a test can run alone or in another order.
class TestOutboxViews : public QObject {
    Q_OBJECT
private slots:
    // Together the rows fix which text wins: a notice over everything else, the sign-in text over
    // the interruption and the count, a failure over the count. The alertsOnly mode keeps just the
    // notice and the sign-in text.
    void statusTexts_data()
    {
        QTest::addColumn<QList<PendingMessage>>("items");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<QString>("full");   // "-": hidden
        QTest::addColumn<QString>("alerts"); // "-": hidden
        QTest::addColumn<bool>("alert");
        const PendingMessage q = item(QStringLiteral("a"), PendingState::queued);
        const PendingMessage f = item(QStringLiteral("b"), PendingState::failed);
        QTest::newRow("empty") << QList<PendingMessage>{} << "" << false << false << "-"
                               << "-" << false;
        QTest::newRow("one queued") << QList<PendingMessage>{q} << "" << false << false << "1 message in your outbox"
                                    << "-" << false;
        // The same message stands in the list twice and counts as two: the number comes from the
        // list's entries, not from distinct ids.
        QTest::newRow("two queued") << QList<PendingMessage>{q, q} << "" << false << false
                                    << "2 messages in your outbox"
                                    << "-" << false;
        // One failed message among others is enough to replace the count and set the alert flag,
        // yet alertsOnly stays hidden.
        QTest::newRow("a failure") << QList<PendingMessage>{q, f} << "" << false << false
                                   << "A message needs your attention"
                                   << "-" << true;
        // With an interrupted connection the full strip shows even though nothing is waiting,
        // unlike the first row.
        QTest::newRow("interrupted, empty") << QList<PendingMessage>{} << "" << false << true
                                            << "Connection interrupted · Messages stay on this device until sent"
                                            << "-" << false;
        // Both flags are set, and the sign-in text wins over the interruption. It shows in
        // alertsOnly too, although its alert flag stays false: being shown there and having alert
        // colours are separate matters.
        QTest::newRow("sign-in needed") << QList<PendingMessage>{q} << "" << true << true
                                        << "Account changed · Reopen Ruvo and sign in to resume your outbox"
                                        << "Account changed · Reopen Ruvo and sign in to resume your outbox" << false;
        // Everything is set at once here, a failed message included, and only the notice is shown,
        // word for word, in both modes.
        QTest::newRow("a notice wins") << QList<PendingMessage>{f} << "Locked elsewhere." << true << true
                                       << "Locked elsewhere."
                                       << "Locked elsewhere." << true;
    }
    void statusTexts()
    {
        QFETCH(QList<PendingMessage>, items);
        QFETCH(QString, notice);
        QFETCH(bool, signIn);
        QFETCH(bool, interrupted);
        QFETCH(QString, full);
        QFETCH(QString, alerts);
        QFETCH(bool, alert);
        // The table column is a plain QString, so an empty one stands for having no notice at all.
        const std::optional<QString> n = notice.isEmpty() ? std::nullopt : std::optional<QString>(notice);
        // Both modes get the same input, so each row also shows how the two differ.
        const auto f = outboxStatusView(items, n, signIn, interrupted, OutboxStatusMode::full);
        const auto a = outboxStatusView(items, n, signIn, interrupted, OutboxStatusMode::alertsOnly);
        // A hidden strip comes back as an empty optional. Turning that into "-" lets one compare
        // check both whether it shows and what it says.
        QCOMPARE(f ? f->text : QStringLiteral("-"), full);
        QCOMPARE(a ? a->text : QStringLiteral("-"), alerts);
        // A hidden strip has no alert flag to compare, so the "alert" column means nothing in a
        // row whose full text is "-".
        if (f)
            QCOMPARE(f->alert, alert);
    }

    // A failed message promises another try only when it is retryable and needs no sign-in. The
    // three failed cases are retryable, retryable but waiting for a sign-in, and not retryable;
    // the last two both read "Not sent".
    void stateTexts()
    {
        QCOMPARE(pendingStateText(item("a", PendingState::sending)), QStringLiteral("Sending…"));
        QCOMPARE(pendingStateText(item("a", PendingState::queued)), QStringLiteral("Queued · saved on this device"));
        QCOMPARE(pendingStateText(item("a", PendingState::failed, "c1", std::nullopt, true)),
                 QStringLiteral("Not sent. Ruvo tries again when you are back online."));
        QCOMPARE(pendingStateText(item("a", PendingState::failed, "c1", std::nullopt, true, true)),
                 QStringLiteral("Not sent"));
        QCOMPARE(pendingStateText(item("a", PendingState::failed)), QStringLiteral("Not sent"));
    }

    void whichItemsShow()
    {
        // Two plain messages and one thread reply in c1, and one message in c2, so that each
        // filter below has something to leave out.
        const QList<PendingMessage> all{item("m1", PendingState::queued), item("m2", PendingState::queued),
                                        item("t1", PendingState::queued, "c1", QStringLiteral("root")),
                                        item("o1", PendingState::queued, "c2")};
        // Joining the ids into one string checks which messages are left and their order in a
        // single compare.
        auto ids = [](const QList<PendingMessage> &list) {
            QStringList out;
            for (const PendingMessage &m : list)
                out << m.clientId();
            return out.join(QLatin1Char(' '));
        };
        // With no parentId the filter means the conversation itself, so the reply t1 is left out
        // although its channel is c1 too.
        QCOMPARE(ids(pendingItems(all, {.conversationId = "c1"})), QStringLiteral("m1 m2"));
        QCOMPARE(ids(pendingItems(all, {.conversationId = "c1", .hiddenIds = {"m1"}})), QStringLiteral("m2"));
        QCOMPARE(ids(pendingItems(all, {.conversationId = "c1", .parentId = QStringLiteral("root")})),
                 QStringLiteral("t1"));
        // allConversations takes in other channels and thread replies alike, so no conversationId
        // is needed, and the order of the input stays.
        QCOMPARE(ids(pendingItems(all, {.allConversations = true})), QStringLiteral("m1 m2 t1 o1"));
    }

    // A row being sent shows the turning arrows; the strip eases into its alert colours.
    void sendingRowAndTheStripsAlertColours()
    {
        OutboxWorld world;
        OverlayWindow window;
        window.show();
        // The delay holds the message in its sending state long enough to be looked at; the 400
        // then makes it fail.
        world.answerSends(testing::Reply::error(400, QStringLiteral("Not here.")).after(300));
        std::unique_ptr<MessageOutbox> outbox = world.opened();
        auto *home = window.findChild<QWidget *>(QStringLiteral("home"));
        // The cast is unchecked, so the test relies on "home" having a QVBoxLayout.
        auto *column = static_cast<QVBoxLayout *>(home->layout());
        auto *strip = new OutboxStatus(outbox.get(), OutboxStatusMode::full);
        auto *pending = new PendingMessages(outbox.get(), {.filter = {.conversationId = world.general}});
        column->insertWidget(0, strip);
        column->insertWidget(1, pending);
        settle();
        // What the strip shows at each change of the outbox, after it took the change.
        QList<std::pair<bool, qreal>> seen;
        // Recording every change lets the test look back at the moment the alert began. A polling
        // wait could first look when the colours had already finished changing.
        const auto listening = outbox->listen(strip, [&] { seen.append({strip->isAlert(), strip->alertness()}); });

        world.enqueue(*outbox, QStringLiteral("first"), world.general);
        // Sending starts asynchronously, so the icon is waited for with the event loop running.
        QTRY_VERIFY(pending->findChild<QWidget *>(QStringLiteral("pending-sending-icon")));
        QCOMPARE(pending->findChild<QLabel *>(QStringLiteral("pending-state"))->text(), QStringLiteral("Sending…"));
        QVERIFY(strip->isVisible());
        // A message on its way is no alert: the flag is off and the colours have not begun to
        // move.
        QVERIFY(!strip->isAlert());
        QCOMPARE(strip->alertness(), 0.0);
        // A picture for people to look at; no check depends on it being saved.
        window.grab().save(QDir::tempPath() + QStringLiteral("/message-list/outbox-sending.png"));

        // Once the delayed error arrives the message fails, the strip turns to its alert and the
        // arrows go.
        QTRY_VERIFY(strip->isAlert());
        QVERIFY(!pending->findChild<QWidget *>(QStringLiteral("pending-sending-icon")));
        // At the first change that found the strip in alert, alertness must still be below 1.0, as
        // the flag flips at once while the colours follow. The last check then waits for them to
        // arrive at 1.0.
        const auto firstAlert = std::find_if(seen.cbegin(), seen.cend(), [](const auto &s) { return s.first; });
        QVERIFY(firstAlert != seen.cend());
        QVERIFY2(firstAlert->second < 1.0, "the alert colours came at once");
        QTRY_COMPARE(strip->alertness(), 1.0);
    }

    // Against the test workspace: failed sends stay, rows show them, and removing asks first.
    void rowsAndRemoval()
    {
        OutboxWorld world;
        OverlayWindow window;
        window.show();
        world.answerSends(testing::Reply::error(400, QStringLiteral("Not here.")));
        std::unique_ptr<MessageOutbox> outbox = world.opened();
        world.enqueue(*outbox, QStringLiteral("first"), world.general);
        // The parentId makes this a thread reply in the same conversation, so the two lists below
        // have one message each.
        world.enqueue(*outbox, QStringLiteral("a reply"), world.general, {.parentId = QStringLiteral("root")});
        // The wait covers both messages being stored, but only the first having failed. The reply
        // may still be on its way, which is why the last strip check waits as well.
        QTRY_VERIFY(outbox->items().size() == 2 && outbox->items().first().state() == PendingState::failed);

        auto *home = window.findChild<QWidget *>(QStringLiteral("home"));
        auto *column = static_cast<QVBoxLayout *>(home->layout());
        auto *strip = new OutboxStatus(outbox.get(), OutboxStatusMode::full);
        auto *alertsOnly = new OutboxStatus(outbox.get(), OutboxStatusMode::alertsOnly);
        // The username given here becomes the row's title in a conversation. The outbox page
        // titles its rows by conversation instead.
        auto *pending = new PendingMessages(outbox.get(), {.filter = {.conversationId = world.general}},
                                            {.myUsername = QStringLiteral("alice")});
        auto *threadPending = new PendingMessages(
            outbox.get(), {.filter = {.conversationId = world.general, .parentId = QStringLiteral("root")}});
        column->insertWidget(0, strip);
        column->insertWidget(1, alertsOnly);
        column->insertWidget(2, pending);
        column->insertWidget(3, threadPending);
        settle();
        QCOMPARE(strip->text(), QStringLiteral("A message needs your attention"));
        QVERIFY(strip->isAlert());
        // A failed message alone is no matter for alertsOnly, the same as the "a failure" row of
        // statusTexts.
        QVERIFY(!alertsOnly->isVisible());
        // An owner that does not place the strip hides it; placed again, it shows what it has.
        strip->setPlaced(false);
        QVERIFY(!strip->isVisible());
        strip->setPlaced(true);
        QVERIFY(strip->isVisible());
        // Placing a strip only allows it to show: with nothing to say it stays hidden.
        alertsOnly->setPlaced(true);
        QVERIFY(!alertsOnly->isVisible());
        QCOMPARE(pending->shownIds().size(), 1);
        QCOMPARE(threadPending->shownIds().size(), 1);
        // A row's object name is "pending-" followed by the message's client id, so a row can be
        // found from shownIds().
        QWidget *row = pending->findChild<QWidget *>(QStringLiteral("pending-") + pending->shownIds().first());
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("pending-state"))->text(), QStringLiteral("Not sent"));
        // The server's own error text stands in a label apart from the state, which says only "Not
        // sent".
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("pending-error"))->text(), QStringLiteral("Not here."));
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("pending-title"))->text(), QStringLiteral("alice"));

        // The outbox page labels each item with its conversation, the thread reply as such.
        QTest::mouseClick(strip->outboxButton(), Qt::LeftButton);
        settle();
        auto *page = window.findChild<QWidget *>(QStringLiteral("outbox-page"));
        QVERIFY(page);
        QStringList titles;
        // findChildren() follows the object tree, not the order on screen, so the titles are
        // sorted before they are compared.
        for (QLabel *l : page->findChildren<QLabel *>(QStringLiteral("pending-title")))
            titles << l->text();
        titles.sort();
        QCOMPARE(titles, (QStringList{"general", "general · Thread reply"}));
        // The page has its "empty" widget even while there are messages, so what counts is whether
        // it is visible, not whether it exists.
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("outbox-empty"))->isVisible());
        const QString dir = QDir::tempPath() + QStringLiteral("/message-list");
        // QPixmap::save() does not create missing folders, so the folder has to be made first.
        QDir().mkpath(dir);
        window.grab().save(dir + QStringLiteral("/outbox-page.png"));
        // Goes back to the conversation, where the rows to be removed are.
        window.nav->pop();
        settle();

        // Remove asks first: "Keep" keeps it, "Remove" removes it.
        for (const char *answer : {"keep", "remove"}) {
            // The row is looked up anew in each round, as a pointer from before may be to a row
            // that has since been remade. After "keep" the first id is still the same message.
            row = pending->findChild<QWidget *>(QStringLiteral("pending-") + pending->shownIds().first());
            QTest::mouseClick(row->findChild<QToolButton *>(QStringLiteral("pending-remove")), Qt::LeftButton);
            settle();
            // The confirmation's buttons are found by object name, and the answer doubles as that
            // name.
            QPushButton *button = window.findChild<QPushButton *>(QString::fromLatin1(answer));
            QVERIFY2(button, answer);
            QTest::mouseClick(button, Qt::LeftButton);
            // "keep" leaves both messages, "remove" leaves the thread reply alone. The wait is for
            // "remove", whose effect may come later than the click.
            QTRY_COMPARE(outbox->items().size(), qstrcmp(answer, "keep") == 0 ? 2 : 1);
            settle();
        }
        QVERIFY(pending->shownIds().isEmpty());
        // A list with no rows hides itself, so it takes no room in the conversation.
        QVERIFY(!pending->isVisible());
        QCOMPARE(threadPending->shownIds().size(), 1);
        // The strip now speaks for the reply alone, and says this only once the reply has failed
        // too.
        QTRY_COMPARE(strip->text(), QStringLiteral("A message needs your attention"));
    }

    // A narrow place (a thread pane, a phone) wraps a row's state line: its actions stay inside
    // the row, above the error, instead of being pushed out past the row's right edge.
    void aNarrowRowWrapsItsStateLine()
    {
        OutboxWorld world;
        world.answerSends(testing::Reply::error(400, QStringLiteral("Not here.")));
        std::unique_ptr<MessageOutbox> outbox = world.opened();
        world.enqueue(*outbox, QStringLiteral("a reply"), world.general, {.parentId = QStringLiteral("root")});
        QTRY_VERIFY(outbox->items().size() == 1 && outbox->items().first().state() == PendingState::failed);

        // At 520 px the state and the actions share one line, so their centres have the same y; at
        // 200 px the actions move to another line. The last check of the loop expects exactly
        // that.
        for (const int width : {520, 200}) {
            // The host lives for one round and takes its PendingMessages with it, before the
            // outbox they point to goes.
            QWidget host;
            auto *column = new QVBoxLayout(&host);
            // With no margins the list gets the host's full width, so the widths in the loop are
            // the row's own.
            column->setContentsMargins(0, 0, 0, 0);
            auto *pending = new PendingMessages(
                outbox.get(), {.filter = {.conversationId = world.general, .parentId = QStringLiteral("root")}});
            column->addWidget(pending);
            // The stretch takes the spare height, which would otherwise pull the row's lines
            // apart.
            column->addStretch(1);
            host.resize(width, 400);
            host.show();
            settle();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            // The width given, not what the row might have widened the window to.
            const QRect inside(0, 0, width, host.height());
            const auto placed = [&](const char *name) {
                auto *w = pending->findChild<QWidget *>(QString::fromLatin1(name));
                // Mapping to the host puts widgets with different parents into one coordinate
                // system. A missing widget gives a null QRect, which contains() refuses, so it
                // fails the check below instead of slipping through.
                return w ? QRect(w->mapTo(&host, QPoint(0, 0)), w->size()) : QRect();
            };
            const QRect state = placed("pending-state"), retry = placed("pending-retry"),
                        remove = placed("pending-remove"), error = placed("pending-error");
            for (const QRect &r : {state, retry, remove, error})
                QVERIFY2(inside.contains(r), qPrintable(QStringLiteral("%1 px: %2,%3 %4x%5 outside")
                                                            .arg(width)
                                                            .arg(r.x())
                                                            .arg(r.y())
                                                            .arg(r.width())
                                                            .arg(r.height())));
            // Being inside the host is not enough: the parts could still lie over one another.
            QVERIFY(!remove.intersects(retry) && !remove.intersects(error) && !retry.intersects(error));
            QVERIFY(!retry.intersects(state));
            // The state's few words keep to one line while a line of their own has room for them.
            auto *stateLabel = pending->findChild<QLabel *>(QStringLiteral("pending-state"));
            // The label must be at least as wide as its whole text set on one line, at both
            // widths.
            QVERIFY(stateLabel->width() >= stateLabel->fontMetrics().horizontalAdvance(stateLabel->text()));
            // Wide, the line is one line; narrow, it takes more.
            QCOMPARE(remove.center().y() == state.center().y(), width == 520);
        }
    }

    // Wider than its text's 720 px (the outbox page, a wide conversation), a row keeps its text 12 px
    // after its glyph or avatar: it stood in the middle of what was left, far from them.
    void aWideRowKeepsItsTextBesideItsMark()
    {
        OutboxWorld world;
        world.answerSends(testing::Reply::error(400, QStringLiteral("Not here.")));
        std::unique_ptr<MessageOutbox> outbox = world.opened();
        world.enqueue(*outbox, QStringLiteral("wide"), world.general);
        QTRY_VERIFY(outbox->items().size() == 1 && outbox->items().first().state() == PendingState::failed);

        // The first value chooses the outbox page or a conversation. At 1400 px there is 1400 - 24
        // - 32 - 12 - 24 = 1308 px for the text, more than its limit, so it gets 720. At 700 px
        // only 608 are left, and it takes them all.
        for (const auto &[page, width] : {std::pair{true, 1400}, {false, 1400}, {false, 700}}) {
            QWidget host;
            auto *column = new QVBoxLayout(&host);
            column->setContentsMargins(0, 0, 0, 0);
            auto *pending = new PendingMessages(
                outbox.get(), {.filter = {.conversationId = world.general, .allConversations = page}, .gutter = 24});
            column->addWidget(pending);
            column->addStretch(1);
            host.resize(width, 400);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            settle();
            auto *title = pending->findChild<QLabel *>(QStringLiteral("pending-title"));
            // The text starts at x = 68: the 24 px gutter, 32 for the mark and the 12 px gap.
            QCOMPARE(title->mapTo(&host, QPoint(0, 0)).x(), 24 + 32 + 12);
            // Narrower, the text still takes the whole width there is.
            QCOMPARE(title->parentWidget()->width(), std::min(720, width - 24 - 32 - 12 - 24));
        }
    }

    // By keys alone the outbox page goes from its back button to the row's actions: its scrolling
    // frame was a stop of its own, drawn with no ring.
    void thePagesKeysGoFromBackToTheRowsActions()
    {
        OutboxWorld world;
        OverlayWindow window;
        window.show();
        world.answerSends(testing::Reply::error(400, QStringLiteral("Not here.")));
        std::unique_ptr<MessageOutbox> outbox = world.opened();
        world.enqueue(*outbox, QStringLiteral("first"), world.general);
        QTRY_VERIFY(outbox->items().size() == 1 && outbox->items().first().state() == PendingState::failed);
        auto *strip = new OutboxStatus(outbox.get(), OutboxStatusMode::full);
        static_cast<QVBoxLayout *>(window.findChild<QWidget *>(QStringLiteral("home"))->layout())
            ->insertWidget(0, strip);
        settle();
        QTest::mouseClick(strip->outboxButton(), Qt::LeftButton);
        settle();
        // Focus belongs to the active window. Without one QApplication::focusWidget() is null, and
        // there would be nothing to send the keys to.
        QApplication::setActiveWindow(&window);
        auto *page = window.findChild<QWidget *>(QStringLiteral("outbox-page"));
        page->findChild<QWidget *>(QStringLiteral("pageBack"))->setFocus(Qt::TabFocusReason);
        QStringList stops;
        // Two stops and then the back button again: the third Tab closes the circle, which shows
        // that nothing else on the page takes the focus.
        for (int i = 0; i < 3; ++i) {
            // Each Tab moves the focus, so the next key has to go to whichever widget holds it
            // now.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(stops, (QStringList{"pending-retry", "pending-remove", "pageBack"}));
    }

    // A row stays as it is while its message does: the other rows' changes and the list's shown
    // messages remade every row, a third of a second each time with a full outbox.
    void aRowIsKeptWhileItsMessageIsUnchanged()
    {
        OutboxWorld world;
        // An answer that never comes keeps the first message sending, so no change of its state
        // can be the reason for a remade row.
        world.answerSends(testing::Reply::hanging());
        std::unique_ptr<MessageOutbox> outbox = world.opened();
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto *pending = new PendingMessages(outbox.get(), {.filter = {.conversationId = world.general}});
        column->addWidget(pending);
        host.show();
        world.enqueue(*outbox, QStringLiteral("one"), world.general);
        const QString second = world.enqueue(*outbox, QStringLiteral("two"), world.general).clientId();
        QTRY_VERIFY(outbox->items().first().state() == PendingState::sending);
        settle();
        const auto row = [&](int i) {
            return pending->findChild<QWidget *>(QStringLiteral("pending-") + pending->shownIds().at(i));
        };
        // A QPointer turns null when its widget is deleted. A plain pointer would dangle, and
        // could even equal a new row made at the same address.
        const QPointer<QWidget> first = row(0);
        const QPointer<QWidget> waiting = row(1);

        const QString third = world.enqueue(*outbox, QStringLiteral("three"), world.general).clientId();
        settle();
        QCOMPARE(pending->shownIds().size(), 3);
        // The same widgets, not merely equal ones: a new message must add its row and leave the
        // others alone.
        QCOMPARE(row(0), first.data());
        QCOMPARE(row(1), waiting.data());

        // Hiding a message takes its row away for good: the QPointer must be null afterwards,
        // while the first row stays the same widget and the third moves up to index 1.
        pending->setHiddenIds({second});
        settle();
        QCOMPARE(pending->shownIds().size(), 2);
        QVERIFY(!waiting);
        QCOMPARE(row(0), first.data());
        QCOMPARE(pending->shownIds().at(1), third);
    }

    void anUnreadableOutboxIsSetAsideFromThePage()
    {
        OutboxWorld world;
        OverlayWindow window;
        window.show();
        // An outbox is made just to learn its storage key. The key has to be marked before
        // opened(), so that the opening itself meets the unreadable data.
        world.storage.unreadable.insert(world.make()->storageKey());
        std::unique_ptr<MessageOutbox> outbox = world.opened();
        auto *home = window.findChild<QWidget *>(QStringLiteral("home"));
        auto *strip = new OutboxStatus(outbox.get(), OutboxStatusMode::alertsOnly);
        static_cast<QVBoxLayout *>(home->layout())->insertWidget(0, strip);
        settle();
        // An unreadable outbox shows even in the alertsOnly mode, as notices do.
        QCOMPARE(strip->text(), QString(MessageOutbox::kUnreadable));
        QTest::mouseClick(strip->outboxButton(), Qt::LeftButton);
        settle();
        auto *page = window.findChild<QWidget *>(QStringLiteral("outbox-page"));
        QVERIFY(page);
        auto *setAside = page->findChild<QPushButton *>(QStringLiteral("outbox-set-aside"));
        QVERIFY(setAside && setAside->isVisible());
        // While the stored messages cannot be read, the page must not claim that there are none.
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("outbox-empty"))->isVisible());
        // By keyboard: focus the button and press space.
        setAside->setFocus(Qt::TabFocusReason);
        QTest::keyClick(setAside, Qt::Key_Space);
        QTRY_VERIFY(outbox->isLoaded());
        settle();
        // The page stays open and changes in place: the button goes and the "empty" widget takes
        // over.
        QVERIFY(!setAside->isVisible());
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("outbox-empty"))->isVisible());
        // Exactly one key was set aside, the outbox's own.
        QCOMPARE(world.storage.asideKeys, QStringList{outbox->storageKey()});
        QVERIFY(!strip->isVisible());
    }
};

} // namespace RUVO_TEST_FILE

// The .moc include below is needed because a class with Q_OBJECT is defined in a .cpp file.
RUVO_TEST_MAIN(TestOutboxViews)
#include "tst_outbox_views.moc"
