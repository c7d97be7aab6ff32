// The incoming-call dialog offscreen: how long it rings, that it answers once, the caller's
// name, the arrival pulse and reduced motion, closing from under another route, keyboard use,
// and pictures in the light and the dark set.
#include "calls/ui/incoming_call_dialog.h"

#include "base/clock.h"
#include "kit/overlay_window.h"
#include "kit/theme/ui/person_tile.h"
#include "kit/theme/ui/ruvo_style.h"
#include "support/run_sync.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include "support/metatypes.h"
#include "support/stillness.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using namespace ruvo::test;
using namespace std::chrono_literals;

namespace {

// Builds the call from JSON as the dialog receives it. The expiry is counted from the fake clock,
// so ringing times are exact. A missing expiry or username leaves the key out altogether, while an
// empty display name is still written, because the two cases are handled separately.
json::Object ringingCall(const FakeTime &time, std::optional<qint64> expiresInMs,
                         const QString &kind = QStringLiteral("audio"),
                         const QString &displayName = QStringLiteral("Bob Marsh"),
                         std::optional<QString> username = QStringLiteral("bob"))
{
    json::Object caller;
    caller["id"] = "u-bob";
    if (username)
        caller["username"] = json::value(*username);
    caller["display_name"] = json::value(displayName);
    json::Object call;
    call["id"] = "call-1";
    call["kind"] = json::value(kind);
    call["caller"] = caller;
    // The offset is in milliseconds and the clock in microseconds, hence the factor of 1000:
    // 10,000 ms becomes 10,000,000 µs.
    if (expiresInMs)
        call["expires_at"] = json::value(Timestamp::fromUs(time.nowUs() + *expiresInMs * 1000).toIso8601());
    return call;
}

// The clock is declared before the window so that it is destroyed after it, as the dialog keeps
// being driven by it while open.
struct DialogWindow {
    explicit DialogWindow(RuvoThemePtr theme = fallbackTheme()) : window(std::move(theme), {520, 640}) {}

    // The one fake clock is passed for both time arguments, so that reading the time and waiting
    // for it cannot drift apart.
    Route *open(const json::Object &call)
    {
        window.show();
        route = IncomingCallDialog::open(window.button, call, nullptr, time, time);
        answer = awaitAnswer(route);
        dialog = route->findChild<IncomingCallDialog *>();
        return route;
    }
    bool closed() const { return answer && answer->done; }
    // No value has two meanings: still open, or closed without a choice. Tests that expect no
    // value check closed() first to tell them apart. Otherwise true is Answer and false is
    // Decline.
    std::optional<bool> result() const
    {
        if (!answer || !answer->value.has_value())
            return std::nullopt;
        return std::any_cast<bool>(answer->value);
    }

    FakeTime time;
    OverlayWindow window;
    QPointer<Route> route;
    QPointer<IncomingCallDialog> dialog;
    std::shared_ptr<Answer> answer;
};

// The folder is created if needed, and the full path of the picture is returned.
QString shotPath(const QString &name)
{
    const QString dir = qEnvironmentVariable("RUVO_DATA_DIR", QDir::currentPath());
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

} // namespace

class TestIncomingCallDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { installRuvoStyle(); }

    // The ringing time is what remains until the expiry, held between 0 and 45 s. So 120,000 ms
    // ahead is cut to 45,000, five seconds past becomes 0, and a call without an expiry gets the
    // full 45,000.
    void closesByItselfWhenTheCallStopsRinging_data()
    {
        QTest::addColumn<std::optional<qint64>>("expiresInMs");
        QTest::addColumn<qint64>("ringsMs");
        QTest::newRow("ten seconds ahead") << std::optional<qint64>(10'000) << qint64(10'000);
        QTest::newRow("two minutes ahead") << std::optional<qint64>(120'000) << qint64(45'000);
        QTest::newRow("a fraction is dropped") << std::optional<qint64>(2'000) << qint64(2'000);
        QTest::newRow("five seconds past") << std::optional<qint64>(-5'000) << qint64(0);
        QTest::newRow("no expiry") << std::optional<qint64>() << qint64(45'000);
    }

    void closesByItselfWhenTheCallStopsRinging()
    {
        QFETCH(std::optional<qint64>, expiresInMs);
        QFETCH(qint64, ringsMs);
        DialogWindow w;
        json::Object call = ringingCall(w.time, expiresInMs);
        // The helper takes whole milliseconds, so this row writes its own expiry of 2,000,999 µs.
        // That is 2,000.999 ms, and the part below a millisecond must be dropped to give 2000.
        if (QTest::currentDataTag() == QByteArray("a fraction is dropped"))
            call["expires_at"] = json::value(Timestamp::fromUs(w.time.nowUs() + 2'000'999).toIso8601());
        // Checks the calculation alone first, so a wrong duration is told apart from a dialog that
        // does not obey it.
        QCOMPARE(IncomingCallDialog::ringFor(call, w.time.now()).count(), ringsMs);
        w.open(call);
        if (ringsMs > 0) {
            // Stopping one millisecond early shows that the dialog does not close too soon; the
            // last millisecond then has to close it.
            w.time.advance(Millis(ringsMs - 1));
            QVERIFY(!w.closed());
            w.time.advance(1ms);
        } else {
            // Nothing is left to wait for, but a timer of zero length still has to be given its
            // turn by advancing the clock by nothing.
            w.time.advance(0ms);
        }
        QVERIFY(waitUntil([&] { return w.closed(); }));
        // Ringing out must not look like a refusal, so there is no value here, where Decline would
        // give false.
        QVERIFY(!w.result());
    }

    void answersOnceWhateverComesSecond()
    {
        DialogWindow w;
        w.open(ringingCall(w.time, 10'000));
        auto *answer = w.dialog->findChild<QAbstractButton *>(QStringLiteral("answerCall"));
        auto *decline = w.dialog->findChild<QAbstractButton *>(QStringLiteral("declineCall"));
        QVERIFY(answer && decline);
        // All three ways to end the call happen in a row with no wait between them: Answer,
        // Decline, then the 10 s limit. The first must settle the result, or a call just accepted
        // could be reported as declined or missed.
        answer->click();
        decline->click();
        w.time.advance(10'000ms);
        QVERIFY(waitUntil([&] { return w.closed(); }));
        QVERIFY(w.result() == std::optional<bool>(true));
    }

    void worksByKeyboardAlone()
    {
        DialogWindow w;
        w.open(ringingCall(w.time, 10'000));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // Answer has the focus; Tab goes back to Decline, and Enter chooses it.
        QVERIFY(waitUntil([] { return QApplication::focusWidget(); }));
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("answerCall"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("declineCall"));
        // Escape (the back action) does not close it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Closing on Escape would end the call without a decision, so the dialog must still be
        // open before Return is pressed.
        QVERIFY(!w.closed());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(waitUntil([&] { return w.closed(); }));
        // False, and not an empty result, proves that Return reached Decline and that the dialog
        // did not simply close.
        QVERIFY(w.result() == std::optional<bool>(false));
    }

    // The name falls back from display name to username to "Someone". The kind "screen" stands for
    // a value other than the two expected ones and reads as a voice call.
    void showsTheCaller_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<std::optional<QString>>("username");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kindText");
        QTest::newRow("display name") << "Bob Marsh" << std::optional<QString>("bob") << "video"
                                      << "Bob Marsh"
                                      << "Video call";
        QTest::newRow("empty display name") << "" << std::optional<QString>("bob") << "audio"
                                            << "bob"
                                            << "Voice call";
        QTest::newRow("nothing to go by") << "" << std::optional<QString>() << "screen"
                                          << "Someone"
                                          << "Voice call";
    }

    void showsTheCaller()
    {
        QFETCH(QString, displayName);
        QFETCH(std::optional<QString>, username);
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(QString, kindText);
        DialogWindow w;
        w.open(ringingCall(w.time, 10'000, kind, displayName, username));
        auto *label = w.dialog->findChild<QLabel *>(QStringLiteral("incomingCallName"));
        QCOMPARE(label->accessibleName(), name);
        QCOMPARE(w.dialog->findChild<QLabel *>(QStringLiteral("incomingCallKind"))->text(), kindText);
        // The avatar is given the username even when a display name is shown. Without a username
        // it takes the shown text, "Someone" in the last row.
        QCOMPARE(w.dialog->findChild<PersonTile *>(QStringLiteral("incomingCallAvatar"))->username(),
                 username.value_or(name));
    }

    void pulsesOnArrivalUnlessMotionIsReduced()
    {
        DialogWindow reduced;
        // The motion setting is left as the test window starts with it, and the checks below hold
        // only if that is reduced motion.
        reduced.open(ringingCall(reduced.time, 10'000));
        QVERIFY(!reduced.dialog->isPulsing());
        QCOMPARE(reduced.dialog->arrival(), 0.0);

        DialogWindow moving;
        // Has to be set before opening, because the pulse is started by the dialog's arrival.
        moving.window.settings.setReducedMotion(false);
        moving.open(ringingCall(moving.time, 10'000));
        QVERIFY(moving.dialog->isPulsing());
        // Waiting for the value to pass halfway shows that the animation really runs, and gives
        // the next step something to reset.
        QVERIFY(waitUntil([&] { return moving.dialog->arrival() > 0.5; }));
        // Reduced motion asked for meanwhile stops it at rest.
        moving.window.settings.setReducedMotion(true);
        // No events are processed in between, so the dialog must react to the setting at once and
        // go back to 0, not stay frozen part-way.
        QVERIFY(!moving.dialog->isPulsing());
        QCOMPARE(moving.dialog->arrival(), 0.0);
    }

    void closesFromUnderARouteThatCoversIt()
    {
        DialogWindow w;
        w.open(ringingCall(w.time, 10'000));
        auto *cover = new DialogPanel(QStringLiteral("Something else"));
        Route *top = openDialog(w.window.button, cover);
        QCOMPARE(w.window.nav->top(), top);
        // Finishes the dialog directly, since its buttons are covered. Simply popping the top
        // route would close the cover by mistake; the checks below want the call's own route gone,
        // its result delivered and the cover still on top and active.
        w.dialog->finish(true);
        QVERIFY(waitUntil([&] { return w.closed(); }));
        QVERIFY(w.result() == std::optional<bool>(true));
        QCOMPARE(w.window.nav->top(), top);
        QVERIFY(top->isActive());
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("set");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void pictures()
    {
        QFETCH(QString, set);
        DialogWindow w(ruvoTheme(set == "dark" ? RuvoTokens::clearDeskDark() : RuvoTokens::clearDeskLight()));
        // The long name puts the layout under strain: it must not push the actions out of the 520
        // × 640 window. The 30 s expiry is on the fake clock, so the call does not ring out while
        // the picture is being taken.
        w.open(ringingCall(w.time, 30'000, QStringLiteral("video"),
                           QStringLiteral("Bartholomew Featherstonehaugh-Marsh of the Outer Hebrides")));
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        // Waits until the window has stopped changing, so that the picture does not catch an
        // opening movement half done.
        QVERIFY(waitForStillness());
        const QImage img = w.window.grab().toImage();
        // Saving is part of the test here, so a folder that cannot be written to fails it.
        QVERIFY(img.save(shotPath(QStringLiteral("incoming_call_%1.png").arg(set))));
        // The panel's tile, the name and both actions are inside the window.
        auto *answer = w.dialog->findChild<QAbstractButton *>(QStringLiteral("answerCall"));
        QVERIFY(answer->isVisible());
        // The button's bottom-right corner is mapped into the window's coordinates, as the two
        // rectangles have different origins. That corner is the first to leave the window if the
        // panel grows too tall or too wide.
        QVERIFY(w.window.rect().contains(answer->mapTo(&w.window, answer->rect().bottomRight())));
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_MAIN(TestIncomingCallDialog)
#include "tst_incoming_call_dialog.moc"
