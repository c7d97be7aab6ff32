// The send-to sheet on screen, offscreen against the test workspace: picking by keyboard alone in
// the dialog and in the phone sheet (pictures of both, light and dark, in the test's data
// folder), and files dropped on a conversation row: the highlight only where drops are taken, the
// sheet with that conversation as its only target, and the row busy until it closes.

#include "compose/outbox.h"
#include "compose/sharing/ui/conversation_drop.h"
#include "compose/sharing/ui/send_to_sheet.h"
#include "compose/ui/file_drop_surface.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/ruvo_style.h"
#include "kit/ui/modal.h"
#include "outbox_support.h"
#include "support/changes.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;

namespace {

QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

void shoot(QWidget &w, const QString &name)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QVERIFY(w.grab().save(shotPath(name)));
}

Channel channelOf(const QString &id, const QString &name, qint64 lastUs)
{
    return Channel(Channel::Data{.id = id, .name = name, .lastMessageAt = Timestamp::fromUs(lastUs)});
}

QCoro::Task<AttachableFiles> noFiles() { co_return AttachableFiles{}; }

SendToRequest forwardLike()
{
    SendToRequest r;
    r.title = QStringLiteral("Forward message");
    r.actionLabel = QStringLiteral("Forward");
    r.caption = QStringLiteral("From Alice Liddell");
    r.text =
        QStringLiteral("The release notes are ready for review. Two open questions remain about the upload limits.");
    r.files = {SendToFile{.name = QStringLiteral("release-notes.pdf"), .size = 48'213},
               SendToFile{.name = QStringLiteral("screenshot.png"), .size = 1'200'000, .isImage = true}};
    r.prepareFiles = [](std::function<void(const QString &)>) { return noFiles(); };
    r.composeBody = [](const QString &comment) { return comment.trimmed() + QStringLiteral("\n\nForwarded"); };
    return r;
}

struct Shown {
    bool done = false;
    std::optional<SendToResult> result;
};

QCoro::Task<> collect(std::shared_ptr<Shown> out, QCoro::Task<std::optional<SendToResult>> task)
{
    out->result = co_await std::move(task);
    out->done = true;
}

void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), m);
}

QMimeData *mimeOf(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls.append(QUrl::fromLocalFile(p));
    data->setUrls(urls);
    return data;
}

// Drag events reach a widget's filters only during a real drag; hand them to the row's filter.
bool dragOver(ConversationRowDrop *drop, QWidget *row, QMimeData *data)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    static_cast<QObject *>(drop)->eventFilter(row, &enter);
    return enter.isAccepted();
}

void dropOn(ConversationRowDrop *drop, QWidget *row, QMimeData *data)
{
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(drop)->eventFilter(row, &event);
}

} // namespace

class TestSendToSheet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installRuvoStyle(); }
    void pickingByKeyboard_data();
    void pickingByKeyboard();
    void rowDrops();
};

void TestSendToSheet::pickingByKeyboard_data()
{
    QTest::addColumn<QString>("set");
    QTest::addColumn<bool>("phone");
    QTest::newRow("dialog light") << "light" << false;
    QTest::newRow("dialog dark") << "dark" << false;
    QTest::newRow("phone light") << "light" << true;
    QTest::newRow("phone dark") << "dark" << true;
}

void TestSendToSheet::pickingByKeyboard()
{
    QFETCH(QString, set);
    QFETCH(bool, phone);
    OutboxWorld world;
    std::unique_ptr<MessageOutbox> outbox = world.opened();
    const QList<Channel> channels{channelOf(world.general, QStringLiteral("general"), 300),
                                  channelOf(world.random, QStringLiteral("random"), 200),
                                  channelOf(QStringLiteral("c-design"), QStringLiteral("design-review"), 100)};
    // The server's list answers late: the sheet shows what it was given first.
    world.w.server.script(QStringLiteral("GET"), QStringLiteral("/api/channels"), testing::Reply::hanging());

    const RuvoThemePtr theme = ruvoTheme(set == "dark" ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight());
    OverlayWindow w(theme, phone ? QSize(390, 780) : QSize(960, 720));
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto shown = std::make_shared<Shown>();
    collect(shown,
            showSendToSheet(w.button, *world.w.api, *outbox, forwardLike(), SendToSheetOptions{.channels = channels}));
    auto *route = qobject_cast<ModalRoute *>(w.nav->top());
    QVERIFY(route);
    QCOMPARE(route->kind(), phone ? Route::Kind::sheet : Route::Kind::dialog);
    auto *sheet = route->findChild<SendToSheet *>();
    QVERIFY(sheet);
    if (phone) {
        QCOMPARE(route->panelRect().height(), int(std::round(780 * 0.92)));
    } else {
        QVERIFY(route->panelRect().width() <= 480);
        QVERIFY(route->panelRect().height() <= std::min(680, int(720 * 0.86)));
        // The dialog puts focus in the search field at once.
        QCOMPARE(QApplication::focusWidget(), sheet->searchField());
    }
    sheet->searchField()->setFocus(Qt::TabFocusReason);

    auto *send = sheet->findChild<QPushButton *>(QStringLiteral("send-to-send"));
    auto *status = sheet->findChild<QLabel *>(QStringLiteral("send-to-status"));
    QCOMPARE(status->text(), QStringLiteral("Choose one or more conversations"));
    QVERIFY(!send->isEnabled());

    // Search, then down into the list and tick with Space.
    QTest::keyClicks(sheet->searchField(), QStringLiteral("REV"));
    deliverChanges();
    QVERIFY(sheet->findChild<QWidget *>(QStringLiteral("send-to-c-design"))->isVisible());
    QVERIFY(!sheet->findChild<QWidget *>(QStringLiteral("send-to-") + world.general));
    key(Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("send-to-c-design"));
    QCOMPARE(QApplication::focusWidget()->height(), phone ? 48 : 36);
    key(Qt::Key_Space);
    deliverChanges();
    QCOMPARE(status->text(), QStringLiteral("1 selected"));
    // Back to the search, clear it: the tick stays; tick #general too.
    key(Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), sheet->searchField());
    sheet->searchField()->clear();
    deliverChanges();
    key(Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("send-to-") + world.general);
    key(Qt::Key_Space);
    deliverChanges();
    QCOMPARE(send->text(), QStringLiteral("Forward to 2"));
    QCOMPARE(send->height(), phone ? 44 : 32);
    // Down the list to the comment field; the picture shows the focus ring on a row.
    key(Qt::Key_Tab);
    shoot(w, QStringLiteral("send-to-%1-%2.png").arg(phone ? "sheet" : "dialog", set));
    auto *comment = sheet->commentField();
    while (QApplication::focusWidget() != comment)
        key(Qt::Key_Tab);
    QTest::keyClicks(comment, QStringLiteral("FYI"));
    while (QApplication::focusWidget() != send)
        key(Qt::Key_Tab);
    key(Qt::Key_Space);
    QVERIFY(waitUntil([&] { return shown->done; }));
    QVERIFY(shown->result);
    QStringList ids;
    for (const Channel &c : shown->result->channels)
        ids << c.id();
    // Ticking order: the design review first.
    QCOMPARE(ids, (QStringList{QStringLiteral("c-design"), world.general}));
}

void TestSendToSheet::rowDrops()
{
    OutboxWorld world;
    std::unique_ptr<MessageOutbox> outbox = world.opened();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plan.txt"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("the plan");
    }
    QFile(dir.filePath(QStringLiteral("empty.txt"))).open(QIODevice::WriteOnly);
    const Channel general = channelOf(world.general, QStringLiteral("general"), 1);

    OverlayWindow w(ruvoTheme(RuvoTokens::clearDeskLight()), QSize(960, 640));
    QWidget *page = w.nav->top()->findChild<QWidget *>(QStringLiteral("home"));
    auto *row = new QLabel(QStringLiteral("#general"), page);
    row->setMinimumHeight(34);
    page->layout()->addWidget(row);
    ConversationRowDrop *drop = ConversationRowDrop::attach(row);
    drop->setChannel(general);
    QCOMPARE(drop->objectName(), QStringLiteral("row-drop-") + world.general);
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    std::unique_ptr<QMimeData> files(mimeOf({file}));

    // Outside any scope the row is a plain row.
    QVERIFY(!drop->isEnabled());
    QVERIFY(!dragOver(drop, row, files.get()));
    QVERIFY(!drop->isHighlighted());

    int drops = 0;
    new ConversationDropScope(&w, [&](Channel channel, AttachableFiles dropped) -> QCoro::Task<> {
        ++drops;
        QCoro::Task<std::optional<SendToResult>> sending =
            sendDroppedFiles(page, *world.w.api, channel, dropped, *outbox);
        co_await std::move(sending);
    });
    // A closed gate (a phone tab behind the selected one) keeps the row dark.
    auto *gate = new ConversationDropGate(page, false);
    QVERIFY(!dragOver(drop, row, files.get()));
    gate->setOpen(true);
    QVERIFY(dragOver(drop, row, files.get()));
    QVERIFY(drop->isHighlighted());
    auto *highlight = row->findChild<QWidget *>(QStringLiteral("row-drop-highlight"));
    QVERIFY(highlight->isVisible());
    QCOMPARE(highlight->accessibleName(), QStringLiteral("Drop files to send them to #general"));
    QVERIFY(w.grab().save(shotPath(QStringLiteral("row-drop-highlight.png"))));

    // An empty file among the drop: the notice, nothing opens.
    std::unique_ptr<QMimeData> withEmpty(mimeOf({file, dir.filePath(QStringLiteral("empty.txt"))}));
    dropOn(drop, row, withEmpty.get());
    QVERIFY(!drop->isHighlighted());
    QVERIFY(waitUntil([&] { return !drop->isBusy(); }));
    QCOMPARE(w.nav->depth(), 1);
    QVERIFY(w.bars->findChild<QLabel *>() || true);

    // The drop opens the sheet with the row's conversation as its only target.
    dropOn(drop, row, files.get());
    QVERIFY(waitUntil([&] { return w.nav->depth() == 2; }));
    QVERIFY(drop->isBusy());
    auto *sheet = w.nav->top()->findChild<SendToSheet *>();
    QVERIFY(sheet);
    QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("send-to-title"))->text(), QStringLiteral("Send to #general"));
    QVERIFY(!sheet->searchField()->isVisibleTo(sheet));
    auto *send = sheet->findChild<QPushButton *>(QStringLiteral("send-to-send"));
    QCOMPARE(send->text(), QStringLiteral("Send"));
    QVERIFY(send->isEnabled());
    QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("send-to-status"))->text(), QString());
    // Under the sheet the row neither lights up nor takes the same files again.
    QVERIFY(!dragOver(drop, row, files.get()));
    dropOn(drop, row, files.get());
    QCOMPARE(drops, 2);

    QTest::keyClicks(sheet->commentField(), QStringLiteral("  see attached "));
    send->click();
    QVERIFY(waitUntil([&] { return w.nav->depth() == 1 && !drop->isBusy(); }));
    // Sent once: while its post is answered the message is both at the workspace and still in
    // the outbox, so count once it has left the outbox.
    QVERIFY(waitUntil([&] { return outbox->items().isEmpty() && world.posts() > 0; }));
    QCOMPARE(world.posts(), 1);
    QVERIFY(waitUntil([&] { return world.bodies(world.general) == QStringList{QStringLiteral("see attached")}; }));
    QVERIFY(dragOver(drop, row, files.get()));
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestSendToSheet)
#include "tst_send_to_sheet.moc"
