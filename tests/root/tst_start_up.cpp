// Start-up as the engine runs it: the window's title and icon, then the root view with the
// session gate once the appearance is read, all over the services start-up makes itself.
#include "ruvo_app.h"

#include <QDir>
#include <QIcon>
#include <QTest>
#include <QWidget>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

class TestStartUp : public QObject {
    Q_OBJECT
private slots:
    void windowTitleIconAndRoot()
    {
        QWidget view;
        startApplication(&view, nullptr, {.useKeyring = false, .ownDataFolder = false});
        QCOMPARE(view.windowTitle(), QStringLiteral("Ruvo"));
        const QList<QSize> sizes = view.windowIcon().availableSizes();
        for (const int size : {16, 24, 32, 48, 256})
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        const QImage small = view.windowIcon().pixmap(16, 16).toImage();
        QVERIFY(small.pixelColor(8, 8).alpha() > 0); // drawn, not empty

        QTRY_VERIFY(view.findChild<RuvoApp *>());
        QTRY_VERIFY(view.findChild<QWidget *>(QStringLiteral("sessionGate")));

        if (const QString dir = qEnvironmentVariable("RUVO_SNAPSHOT_DIR"); !dir.isEmpty())
            for (const int size : {16, 32, 256})
                view.windowIcon()
                    .pixmap(size, size)
                    .save(QDir(dir).filePath(QStringLiteral("window-icon-%1.png").arg(size)));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestStartUp)
#include "tst_start_up.moc"
