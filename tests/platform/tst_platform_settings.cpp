// Following the system: the application counts as in front only while a window of ours is on
// screen with the focus, so a window closed to the tray or minimised lets alerts through even
// where the platform still reports the application active.
#include "platform/platform_settings.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo::platform;

class TestPlatformSettings : public QObject {
    Q_OBJECT
private slots:
    void inFrontOnlyWhileTheFocusedWindowShows_data()
    {
        QTest::addColumn<QString>("leave");
        QTest::newRow("hidden") << QStringLiteral("hide");
        QTest::newRow("minimised") << QStringLiteral("minimise");
    }

    void inFrontOnlyWhileTheFocusedWindowShows()
    {
        QFETCH(QString, leave);
        std::unique_ptr<PlatformSettings> settings(PlatformSettings::followingSystem());
        QWindow window;
        window.resize(200, 100);
        window.show();
        window.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_COMPARE(settings->lifecycle(), LifecycleState::resumed);

        if (leave == QLatin1String("hide"))
            window.hide();
        else
            window.setWindowStates(Qt::WindowMinimized);
        QTRY_COMPARE(settings->lifecycle(), LifecycleState::inactive);

        window.setWindowStates(Qt::WindowNoState);
        window.show();
        window.requestActivate();
        QTRY_COMPARE(settings->lifecycle(), LifecycleState::resumed);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestPlatformSettings)
#include "tst_platform_settings.moc"
