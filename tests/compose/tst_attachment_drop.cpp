// File drops offscreen: what a drop surface accepts and refuses (synthetic drops of real files,
// folders and links in a temporary folder), and the conversation's drop zone: overlay, busy
// controller, a page pushed over it, and a drop that uploads.

#include "compose/attachment_drafts.h"
#include "compose/ui/attachment_drop_zone.h"
#include "compose/ui/file_drop_surface.h"
#include "kit/theme_host.h"
#include "kit/ui/navigator.h"
#include "server/tst_api_support.h"
#include "support/changes.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using ruvo::testing::AttachmentsDomain;

namespace {

// A folder holding a.txt .. f.txt, a folder "sub", and links to a file and to the folder.
struct Files {
    QTemporaryDir dir;
    Files()
    {
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"}) {
            QFile f(path(QString::fromLatin1(name)));
            f.open(QIODevice::WriteOnly);
            f.write("content of ");
            f.write(name);
        }
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        QFile::link(path(QStringLiteral("a.txt")), path(QStringLiteral("to-file")));
        QFile::link(path(QStringLiteral("sub")), path(QStringLiteral("to-folder")));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

QMimeData *mimeOf(const QList<QUrl> &urls)
{
    auto *data = new QMimeData;
    data->setUrls(urls);
    return data;
}

void dragEnter(QWidget *target, QMimeData *data)
{
    QDragEnterEvent event(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

void drop(QWidget *target, QMimeData *data)
{
    // The application delivers a drop only during a real drag; hand it to the widget itself.
    QDropEvent event(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(target)->event(&event);
}

} // namespace

class TestAttachmentDrop : public QObject {
    Q_OBJECT

private slots:
    void surfaceReceives_data();
    void surfaceReceives();
    void platformDropsBecomeItems();
    void zoneOverlayAndDrops();
};

void TestAttachmentDrop::surfaceReceives_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("dropped");

    QTest::newRow("two files") << QStringList{"a.txt", "b.txt"} << QStringList{} << QString()
                               << QStringList{"a.txt", "b.txt"};
    QTest::newRow("a link to a file") << QStringList{"to-file"} << QStringList{} << QString() << QStringList{"to-file"};
    QTest::newRow("nothing") << QStringList{} << QStringList{} << FileDropSurface::kNoFiles << QStringList{};
    QTest::newRow("six files") << QStringList{"a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"} << QStringList{}
                               << FileDropSurface::kTooMany << QStringList{};
    QTest::newRow("two files and a folder")
        << QStringList{"a.txt", "b.txt"} << QStringList{"sub"} << FileDropSurface::kFolder << QStringList{};
    QTest::newRow("a link to a folder") << QStringList{"a.txt", "to-folder"} << QStringList{}
                                        << FileDropSurface::kNotAFile << QStringList{};
    QTest::newRow("a file that is gone") << QStringList{"missing.txt"} << QStringList{} << FileDropSurface::kNotAFile
                                         << QStringList{};
}

void TestAttachmentDrop::surfaceReceives()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, error);
    QFETCH(QStringList, dropped);
    Files fs;
    FileDropSurface surface(new QLabel(QStringLiteral("pane")));
    surface.show();
    QStringList errors;
    QStringList names;
    surface.setOnError([&](const QString &text) { errors << text; });
    surface.setOnDrop([&](AttachableFiles given) -> QCoro::Task<> {
        for (const AttachableFilePtr &f : given)
            names << f->name();
        co_return;
    });
    QList<DroppedItem> items;
    for (const QString &f : files)
        items << DroppedItem{fs.path(f), false};
    for (const QString &f : folders)
        items << DroppedItem{fs.path(f), true};
    runSync(surface.receive(items));
    QCOMPARE(errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(names, dropped); // a refused drop hands on nothing, not even the good items
    QVERIFY(!surface.isReceiving());
}

void TestAttachmentDrop::platformDropsBecomeItems()
{
    Files fs;
    std::unique_ptr<QMimeData> data(mimeOf(
        {QUrl::fromLocalFile(fs.path(QStringLiteral("a.txt"))), QUrl::fromLocalFile(fs.path(QStringLiteral("sub"))),
         QUrl::fromLocalFile(fs.path(QStringLiteral("to-folder"))), QUrl(QStringLiteral("https://example.com/page"))}));
    const QList<DroppedItem> items = droppedItems(data.get());
    QCOMPARE(items.size(), 3); // the web link is not an item
    QCOMPARE(items[0].folder, false);
    QCOMPARE(items[1].folder, true);
    QCOMPARE(items[2].folder, false); // a link is a file item; its target is checked later

    // A browser link alone is refused with the links-and-text sentence.
    FileDropSurface surface(new QLabel(QStringLiteral("pane")));
    surface.show();
    QStringList errors;
    surface.setOnError([&](const QString &text) { errors << text; });
    std::unique_ptr<QMimeData> link(mimeOf({QUrl(QStringLiteral("https://example.com/page"))}));
    drop(&surface, link.get());
    QVERIFY(waitUntil([&] { return !errors.isEmpty(); }));
    QCOMPARE(errors, QStringList{FileDropSurface::kNoFiles});
}

void TestAttachmentDrop::zoneOverlayAndDrops()
{
    SignedIn w;
    Files fs;
    const QString channel = w.server.workspace().addChannel(QStringLiteral("general"), {w.aliceId});
    AttachmentDraftController::Chooser none = []() -> QCoro::Task<AttachableFiles> { co_return AttachableFiles(); };
    AttachmentDraftController controller(*w.api, channel, none, {}, Clock::system());

    FixedHost host(ruvoTheme(RuvoTokens::clearDeskLight()));
    auto *nav = new Navigator(&host);
    auto *layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(nav);
    AttachmentDropZone *zone = nullptr;
    nav->push([&](QWidget *parent) {
        zone = new AttachmentDropZone(&controller, new QLabel(QStringLiteral("messages")), QStringLiteral("#general"),
                                      parent);
        return zone;
    });
    host.resize(480, 360);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(zone->isAccepting());
    auto *overlay = zone->findChild<QWidget *>(QStringLiteral("attachmentDropOverlay"));

    // Dragging over it shows the overlay, announced with where the files go; leaving hides it.
    std::unique_ptr<QMimeData> files(mimeOf({QUrl::fromLocalFile(fs.path(QStringLiteral("a.txt")))}));
    dragEnter(zone->surface(), files.get());
    QVERIFY(zone->isDragging());
    QVERIFY(waitUntil([&] { return zone->overlayOpacity() == 1.0; }));
    QCOMPARE(overlay->accessibleName(), QStringLiteral("Drop files into #general. Files remain in your draft."));
    QVERIFY(host.grab().toImage().save(QDir::temp().filePath(QStringLiteral("ruvo-attachment-drop-overlay.png"))));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(zone->surface(), &leave);
    QVERIFY(!zone->isDragging());
    QVERIFY(overlay->accessibleName().isEmpty());
    QVERIFY(waitUntil([&] { return zone->overlayOpacity() == 0.0 && !overlay->isVisible(); }));

    // A drop uploads through the controller.
    drop(zone->surface(), files.get());
    QVERIFY(waitUntil([&] { return controller.attachments().size() == 1 && !controller.busy(); }));
    QCOMPARE(controller.attachments()[0].name(), QStringLiteral("a.txt"));
    QCOMPARE(w.server.workspace().get<AttachmentsDomain>().content(controller.attachments()[0].id()),
             QByteArray("content of a.txt"));

    // A refused drop becomes the controller's error (once the zone has heard the upload ended).
    deliverChanges();
    std::unique_ptr<QMimeData> folder(mimeOf({QUrl::fromLocalFile(fs.path(QStringLiteral("sub")))}));
    drop(zone->surface(), folder.get());
    QVERIFY(waitUntil([&] { return controller.error().has_value(); }));
    QCOMPARE(*controller.error(), FileDropSurface::kFolder);

    // While the controller is busy the zone takes nothing and shows no overlay.
    w.server.script(QStringLiteral("POST"), QStringLiteral("/api/channels/*/attachments"),
                    ruvo::testing::Reply::real().after(300));
    const auto running = inBackground(controller.attachVoiceNote("RIFF...."));
    deliverChanges();
    QVERIFY(!zone->isAccepting());
    dragEnter(zone->surface(), files.get());
    QCOMPARE(zone->overlayOpacity(), 0.0);
    QVERIFY(running->wait());
    deliverChanges();
    QVERIFY(zone->isAccepting());

    // Under another page the zone is not current: no overlay, no drop.
    nav->push([](QWidget *parent) { return new QLabel(QStringLiteral("settings"), parent); });
    QVERIFY(!zone->isActive());
    dragEnter(zone->surface(), files.get());
    QCOMPARE(zone->overlayOpacity(), 0.0);
}

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestAttachmentDrop)
#include "tst_attachment_drop.moc"
