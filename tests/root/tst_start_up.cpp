// Start-up as the engine runs it: the window's title, its icon after the first frame, then the root view with the
// session gate once the appearance is read, all over the services start-up makes itself.
#include "ruvo_app.h"

#include <QDir>
#include <QIcon>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;

// What the window held when it first painted.
struct FirstFrame : QObject {
    explicit FirstFrame(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && !painted && widget && widget->window() == m_window) {
            painted = true;
            hadRoot = m_window->findChild<RuvoApp *>() != nullptr;
            iconBefore = m_window->windowIcon();
        }
        return false;
    }
    QWidget *m_window;
    bool painted = false, hadRoot = false;
    QIcon iconBefore;
};

class TestStartUp : public QObject {
    Q_OBJECT
private slots:
    void windowTitleIconAndRoot()
    {
        QWidget view;
        // The window's first frame has the root view in it, and the icon follows that frame.
        FirstFrame first(&view);
        startApplication(&view, nullptr, {.useKeyring = false, .ownDataFolder = false});
        view.show(); // as the engine does
        QCOMPARE(view.windowTitle(), QStringLiteral("Ruvo"));
        QTRY_VERIFY(first.painted);
        QVERIFY(first.hadRoot);
        QVERIFY(first.iconBefore.isNull());
        QTRY_VERIFY(!view.windowIcon().isNull());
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
