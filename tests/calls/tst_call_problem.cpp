// Call failures into sentences with support codes: the kind of the error decides first, then its
// text; and the words for a refused call start.
#include "calls/call_problem.h"

#include "base/json.h"
#include "method_channel.h"
#include "notify/ruvo_notify_native.h"
#include "platform/media_room.h"
#include "platform/method_channel.h"
#include "support/run_sync.h"

#include <QTest>
#include <functional>
#include "support/metatypes.h"
#include "support/test_main.h"

namespace RUVO_TEST_FILE {

using namespace ruvo;
using platform::ConnectError;

using ErrorMaker = std::function<std::exception_ptr()>;
} // namespace RUVO_TEST_FILE
// Qt's macro specialises a template and has to stand at global scope, so the test namespace is
// closed around it and opened again. The alias must come before it, and the fixture after it,
// because the "make" column and QFETCH carry an ErrorMaker inside a QVariant.
Q_DECLARE_METATYPE(RUVO_TEST_FILE::ErrorMaker)
namespace RUVO_TEST_FILE {

namespace {

// Only E is named by the caller; the argument types are deduced. The error keeps its own type
// inside the exception_ptr, so a row can test that the type outranks the text.
template <typename E, typename... Args>
ErrorMaker error(Args... args)
{
    // The arguments are copied into the closure because the row runs long after the data function
    // has returned. Nothing is thrown here: the error is built anew on each call.
    return [=] { return std::make_exception_ptr(E(args...)); };
}

// For rows where the words are all there is to go on: the type is the same plain StateError for
// each of them.
ErrorMaker text(const char *message) { return error<StateError>(QString::fromUtf8(message)); }

} // namespace

// QtTest runs the private slots in order and feeds each test from the slot of the same name ending
// in _data. As the class has Q_OBJECT inside a .cpp file, the .moc include at the end is what
// brings in its meta-object code.
class TestCallProblem : public QObject {
    Q_OBJECT
private slots:
    // "enabling" is an input, whether the step was being turned on; "stillEnabling" is what the
    // finished problem must report. Cells stream in column order and must match the column types,
    // with plain literals becoming QString.
    void classification_data()
    {
        QTest::addColumn<ErrorMaker>("make");
        QTest::addColumn<CallStep>("step");
        QTest::addColumn<bool>("enabling");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("stillEnabling");

        const auto mic = CallStep::microphone, cam = CallStep::camera, share = CallStep::screenShare,
                   connection = CallStep::connection, credentials = CallStep::credentials;
        // Devices: permission before device before busy; otherwise a capture failure.
        QTest::newRow("microphone held by another app")
            << text("NotReadableError: Could not start audio source") << mic << true << "MIC-BUSY" << true;
        // The text fits two rules, permission and missing device. Permission has to win, since
        // looking for another camera would not help a user who has blocked access.
        QTest::newRow("permission and not found")
            << text("Permission denied: camera not found") << cam << true << "CAM-PERMISSION" << true;
        QTest::newRow("no camera") << text("No camera device attached") << cam << true << "CAM-DEVICE" << true;
        // No rule knows these words, so the step alone decides: a device step falls back to its
        // CAPTURE code.
        QTest::newRow("nothing recognisable") << text("Something odd") << mic << true << "MIC-CAPTURE" << true;
        // "denied" reads like a permission problem, but the publish error's type is looked at
        // before its words, so the answer is not CAM-PERMISSION.
        QTest::newRow("publish refused, camera")
            << error<platform::TrackPublishError>(QStringLiteral("denied")) << cam << true << "CAM-PUBLISH" << true;
        // The same NotReadableError gives MIC-BUSY when turning on. With enabling false the cause
        // no longer matters and the code is MIC-STOP.
        QTest::newRow("turning off fails") << text("NotReadableError") << mic << false << "MIC-STOP" << false;
        // Screen share: its own rules come before everything else.
        QTest::newRow("blank source") << text("Desktop source is unavailable") << share << true << "SHARE-SOURCE"
                                      << true;
        // The same type of error on the connection step is CALL-PLUGIN, further down; for a share
        // it counts as a capture failure.
        QTest::newRow("missing plug-in while sharing")
            << error<platform::MissingPluginError>(QStringLiteral("No implementation found")) << share << true
            << "SHARE-CAPTURE" << true;
        // Here only the exception's name inside a plain text tells, and it must lead to the same
        // code as the typed error above.
        QTest::newRow("missing plug-in text while sharing")
            << text("MissingPluginException(No implementation)") << share << true << "SHARE-CAPTURE" << true;
        // The message mentions a source, which could pull it towards SHARE-SOURCE; the type has to
        // decide first.
        QTest::newRow("share publish") << error<platform::TrackPublishError>(QStringLiteral("no source here")) << share
                                       << true << "SHARE-PUBLISH" << true;
        QTest::newRow("share not allowed")
            << text("NotAllowedError: Permission denied") << share << true << "SHARE-PERMISSION" << true;
        // The text of the "blank source" row again, now while turning off: the direction is
        // weighed before the words, giving SHARE-STOP.
        QTest::newRow("share stop") << text("Desktop source is unavailable") << share << false << "SHARE-STOP" << false;
        // Joining.
        QTest::newRow("format") << error<json::ParseError>(std::string("Call credentials are incomplete"))
                                << credentials << true << "CALL-CONFIG" << true;
        // This row and the next differ in status: 401 means access was refused, while 500 is a
        // request that failed for another reason.
        QTest::newRow("session refused") << error<ApiException>(401, QStringLiteral("Sign in again.")) << credentials
                                         << true << "CALL-ACCESS" << true;
        QTest::newRow("server error") << error<ApiException>(500, QStringLiteral("HTTP 500")) << credentials << true
                                      << "CALL-REQUEST" << true;
        QTest::newRow("missing plug-in") << error<platform::MissingPluginError>(QStringLiteral("none")) << connection
                                         << true << "CALL-PLUGIN" << true;
        // The reason says nothing ("other"), so the 403 status alone has to lead to CALL-ACCESS.
        QTest::newRow("connect 403") << error<ConnectError>(QStringLiteral("could not connect"),
                                                            ConnectError::Reason::other, 403)
                                     << connection << true << "CALL-ACCESS" << true;
        // The reverse case: no status at all, and the reason alone leads to the same code.
        QTest::newRow("connect not allowed")
            << error<ConnectError>(QStringLiteral("x"), ConnectError::Reason::notAllowed, std::nullopt) << connection
            << true << "CALL-ACCESS" << true;
        // The text would match a time-out; the negotiation type must be checked before it.
        QTest::newRow("negotiation") << error<platform::NegotiationError>(QStringLiteral("timed out")) << connection
                                     << true << "CALL-NEGOTIATION" << true;
        // Both a certificate and a time-out rule fit this text, and the certificate has to be
        // tried first or the row would turn into CALL-TIMEOUT.
        QTest::newRow("certificate and time-out")
            << text("certificate verify failed; timed out") << connection << true << "CALL-TLS" << true;
        QTest::newRow("time-out text") << text("Connection timed out") << connection << true << "CALL-TIMEOUT" << true;
        QTest::newRow("ice failed") << text("ICE connection failed") << connection << true << "CALL-TIMEOUT" << true;
        // The message is empty, so this can only be recognised by type.
        QTest::newRow("client time-out") << error<platform::MediaTimeoutError>(QStringLiteral("")) << connection << true
                                         << "CALL-TIMEOUT" << true;
        // "gave up" holds no time-out wording; the reason field carries the answer.
        QTest::newRow("connect timed out")
            << error<ConnectError>(QStringLiteral("gave up"), ConnectError::Reason::timedOut, std::nullopt)
            << connection << true << "CALL-TIMEOUT" << true;
        QTest::newRow("anything else") << text("boom") << connection << true << "CALL-CONNECT" << true;
        // A null exception_ptr must not be rethrown, which would be undefined behaviour, so
        // classification has to handle it before looking inside. error() cannot make one, hence
        // the bare lambda.
        QTest::newRow("no error at all") << ErrorMaker([] { return std::exception_ptr(); }) << connection << true
                                         << "CALL-CONNECT" << true;
    }
    // The error is made here, at the moment of use. QTEST reads the expected value from the named
    // column, while the step must come back unchanged whatever code was chosen.
    void classification()
    {
        QFETCH(ErrorMaker, make);
        QFETCH(CallStep, step);
        QFETCH(bool, enabling);
        const CallProblem p = CallProblem::from(make(), step, enabling);
        QTEST(p.code, "code");
        QTEST(p.enabling, "stillEnabling");
        QCOMPARE(p.step, step);
        QCOMPARE(p.text(), p.message + QStringLiteral("\nSupport code: ") + p.code);
    }

    // The sentences users see, in full, for the cases whose wording is assembled.
    void messages()
    {
        // The second pair of parentheses runs the maker. The third argument is left at its
        // default, and the expected wording is that for turning a device on.
        QCOMPARE(
            CallProblem::from(text("NotReadableError: Could not start audio source")(), CallStep::microphone).message,
            QStringLiteral("Your microphone could not start. Close another app that may be using your microphone, "
                           "check the device connection, then try again. Your call stays connected."));
        // Two rules match this text as well, yet the sentence gives only the permission advice and
        // says nothing about connecting a camera.
        QCOMPARE(
            CallProblem::from(text("Permission denied: camera not found")(), CallStep::camera).message,
            QStringLiteral("Your camera could not start. In Windows Settings → Privacy & security → camera, turn on "
                           "camera access and “Let desktop apps access your camera”. Ruvo may not have its own "
                           "toggle. Your call stays connected."));
        QCOMPARE(
            CallProblem::from(text("no microphone")(), CallStep::microphone).message,
            QStringLiteral("Your microphone could not start. Connect or enable your microphone. In Windows Settings → "
                           "System → Sound → Input, choose the device you want to use. Your call stays connected."));
        // A failed stop has its own ending: it offers Leave instead of saying that the call stays
        // connected, because the device may still be on.
        QCOMPARE(CallProblem::from(text("x")(), CallStep::camera, false).message,
                 QStringLiteral("Your camera could not be turned off. Try again, or choose Leave to stop the call."));
        // Compares text() rather than message, so the support code line is part of what is pinned
        // here.
        QCOMPARE(CallProblem::from(error<json::ParseError>(std::string("Call credentials are incomplete"))(),
                                   CallStep::credentials)
                     .text(),
                 QStringLiteral("The workspace did not provide valid call connection details. Ask your workspace "
                                "administrator to check calling setup.\nSupport code: CALL-CONFIG"));
    }

    // An empty "code" cell stands for an answer that carried no code.
    void startErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        const QString off = QStringLiteral("Calls aren't available right now.");
        // The status is enough here: there is no code, and the message does not speak of calls.
        QTest::newRow("503") << 503 << "Service Unavailable"
                             << "" << off;
        // 429 normally means too many calls; the code has to be looked at before the status, or
        // the user would be told to wait for something that waiting won't cure.
        QTest::newRow("429 calls_disabled") << 429 << "Slow down"
                                            << "calls_disabled" << off;
        // Neither status nor code gives this one away, only the words, written here with capitals
        // in the middle of the sentence.
        QTest::newRow("not enabled") << 400 << "Calls are Not Enabled here."
                                     << "" << off;
        QTest::newRow("429") << 429 << "Slow down"
                             << ""
                             << "Too many calls. Try again in a few minutes.";
        // The fallback is a fixed sentence; the server's own "HTTP 500" must not reach the user.
        QTest::newRow("500") << 500 << "HTTP 500"
                             << ""
                             << "The call couldn't start.";
    }
    void startErrors()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, code);
        // The empty cell becomes nullopt, so the exception has no code at all rather than an empty
        // one.
        const ApiException e(status, message, code.isEmpty() ? std::nullopt : std::optional<QString>(code));
        QTEST(callStartError(e), "text");
    }

    // The host opens the privacy page of the device; without it, or on its error, the answer is
    // false; a screen-share problem has no page and asks nothing.
    void privacySettings()
    {
        FakeTime time;
        platform::LocalMessenger messenger;
        platform::MethodChannel channel(messenger.app(), QStringLiteral("ruvo/notifications"), &time);
        NotifyNative notify(channel, time, time);
        engine::MethodChannel host(messenger.host(), "ruvo/notifications");
        QStringList asked;
        bool fail = false;
        // Each question is noted before it is answered, so refused ones show up in the list too.
        // The handler holds "fail" by reference, and flipping it later changes the answers.
        host.setMethodCallHandler([&](const engine::MethodCall &call, engine::MethodResponder r) {
            const auto *args = call.arguments.map();
            asked << QString::fromStdString(call.method) + u' '
                         + QString::fromStdString(args && args->find("device") ? *args->find("device")->text() : "?");
            if (fail)
                r.error("invalid", std::string("Choose microphone or camera settings."));
            else
                r.success(true);
        });
        QCOMPARE(test::runSync(openWindowsCallSettings(notify, CallStep::camera)), true);
        QCOMPARE(test::runSync(openWindowsCallSettings(notify, CallStep::microphone)), true);
        // The host would answer true at this point, so false shows that it was never asked.
        QCOMPARE(test::runSync(openWindowsCallSettings(notify, CallStep::screenShare)), false);
        QCOMPARE(test::runSync(openWindowsCallSettings(notify, CallStep::connection)), false);
        fail = true;
        QCOMPARE(test::runSync(openWindowsCallSettings(notify, CallStep::camera)), false);
        // Five calls, three questions: the screen share and the connection left no trace, and the
        // refused camera request did.
        QCOMPARE(asked,
                 (QStringList{"openCallSettings camera", "openCallSettings microphone", "openCallSettings camera"}));
        // With the handler gone nobody answers on the channel; the result must still be a plain
        // false and not an exception.
        host.setMethodCallHandler({});
        QCOMPARE(test::runSync(openWindowsCallSettings(notify, CallStep::microphone)), false);
    }
};

} // namespace RUVO_TEST_FILE

RUVO_TEST_GUILESS_MAIN(TestCallProblem)
#include "tst_call_problem.moc"
