/*
 * Turns a failed call step into a support code and a message telling the person what to do.
 * factsOf() flattens the exception into flags, statuses and lowercased text, and classify() tests
 * these in a fixed order where the first match returns, so moving a test changes which code people
 * see. The step narrows the answer first, then typed facts and text patterns. callStartError() is
 * a separate, shorter path for API errors, and openWindowsCallSettings() covers the two device
 * steps.
 */
#include "calls/call_problem.h"

#include "base/json.h"
#include "notify/ruvo_notify_native.h"
#include "platform/media_room.h"

#include <QRegularExpression>

namespace ruvo {

namespace {

using platform::ConnectError;

// What the rules read of a failure: its kind and its text.
struct Facts {
    // Lowercased because the patterns below are written in lower case and matched as they stand.
    QString lowered;
    bool trackPublish = false;
    bool negotiation = false;
    bool connect = false;
    // Means something only while connect is true; otherwise it keeps its default.
    ConnectError::Reason connectReason = ConnectError::Reason::other;
    std::optional<int> connectStatus;
    bool timeout = false;
    bool missingPlugin = false;
    bool format = false;
    std::optional<int> apiStatus;
};

Facts factsOf(std::exception_ptr error)
{
    Facts f;
    QString text;
    // Rethrowing a null exception_ptr is undefined, so no error gives empty facts, which end in
    // the step's general code, such as SHARE-CAPTURE for a screen share.
    if (!error)
        return f;
    try {
        // Rethrowing is how the stored exception's real type is reached. The first handler that
        // fits wins, so the broad RuvoError and std::exception handlers stay last.
        std::rethrow_exception(error);
    } catch (const platform::TrackPublishError &e) {
        f.trackPublish = true;
        text = e.message();
    } catch (const platform::NegotiationError &e) {
        f.negotiation = true;
        text = e.message();
    } catch (const ConnectError &e) {
        f.connect = true;
        f.connectReason = e.reason();
        f.connectStatus = e.status();
        text = e.message();
    } catch (const platform::MediaTimeoutError &e) {
        f.timeout = true;
        text = e.message();
    } catch (const platform::MissingPluginError &e) {
        f.missingPlugin = true;
        text = e.message();
    } catch (const ApiException &e) {
        f.apiStatus = e.status();
        text = e.message();
    } catch (const json::ParseError &e) {
        f.format = true;
        text = QString::fromUtf8(e.what());
    } catch (const RuvoError &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
    }
    // An unknown exception type leaves the text empty, and no pattern below matches empty text.
    f.lowered = text.toLower();
    return f;
}

// Searches anywhere in the text. A dot stands for any one character, so "access.denied" fits both
// "access denied" and "access_denied".
bool matches(const QString &lowered, const char *pattern)
{
    const QRegularExpression re(QString::fromLatin1(pattern));
    return re.match(lowered).hasMatch();
}

const char *const kSourcePattern = "source.not.found|source.*(missing|unavailable)|no.*source|source.*required";
// The same as kPermissionPattern with "declined" added, used for screen sharing only.
const char *const kSharePermissionPattern = "notallowed|permission|access.denied|not permitted|e_accessdenied|declined";
const char *const kSecurePattern = "certificate|handshakeexception|tls handshake";
const char *const kTimeoutPattern = "timeout|timed out|ice.*(failed|timeout)";
const char *const kPermissionPattern = "notallowed|permission|access.denied|not permitted|e_accessdenied";
// Covers error names as well as sentences: "NotFoundError" is lowercased to "notfounderror" and
// fits "notfound".
const char *const kDevicePattern =
    "notfound|not.found|devices? unavailable|no (audio|video|input|recording|capture|microphone|camera) device|"
    "no microphone|no camera";
const char *const kBusyPattern = "notreadable|device.*busy|in use|could not start|failed to start";

// enabling is false only for the codes about turning something off.
CallProblem problem(CallStep step, const QString &code, const QString &message, bool enabling = true)
{
    return CallProblem{step, code, message, enabling};
}

// Expects the facts of one failure and always returns a problem, since each step ends in a general
// code when nothing more exact fits.
CallProblem classify(const Facts &f, CallStep step, bool enabling)
{
    const bool media = step == CallStep::microphone || step == CallStep::camera;
    // device and prefix are read only where media is true, so their values for other steps do not
    // matter.
    const QString device = step == CallStep::camera ? QStringLiteral("camera") : QStringLiteral("microphone");
    const QString prefix = step == CallStep::microphone ? QStringLiteral("MIC") : QStringLiteral("CAM");

    // Failing to turn a device off is answered before the facts are read: whatever the cause, the
    // advice is to try again or leave. A microphone gives MIC-STOP.
    if (media && !enabling)
        return problem(step, prefix + QStringLiteral("-STOP"),
                       QStringLiteral("Your ") + device
                           + QStringLiteral(" could not be turned off. Try again, or choose Leave to stop the call."),
                       false);
    if (step == CallStep::screenShare) {
        if (!enabling)
            return problem(
                step, QStringLiteral("SHARE-STOP"),
                QStringLiteral("Screen sharing could not be stopped. Try again, or choose Leave to stop the call."),
                false);
        // The typed fact is tested before any text, so the wording of a publish error cannot steer
        // it to another code.
        if (f.trackPublish)
            return problem(
                step, QStringLiteral("SHARE-PUBLISH"),
                QStringLiteral("Your screen could not be shared with this call. Try again; if it continues, ask "
                               "your administrator to check call access. Your call stays connected."));
        // Tested before permission, so a text that fits both lists gets SHARE-SOURCE.
        if (matches(f.lowered, kSourcePattern))
            return problem(
                step, QStringLiteral("SHARE-SOURCE"),
                QStringLiteral("That screen or window is no longer available. Try again and choose a screen or "
                               "an open window. Your call stays connected."));
        if (matches(f.lowered, kSharePermissionPattern))
            return problem(
                step, QStringLiteral("SHARE-PERMISSION"),
                QStringLiteral("Screen sharing was not allowed. Choose a screen or window and allow sharing "
                               "when asked. If your computer is managed, ask your administrator whether screen "
                               "capture is restricted. Your call stays connected."));
        return problem(
            step, QStringLiteral("SHARE-CAPTURE"),
            QStringLiteral("Screen sharing could not start. Try again and choose another screen or window. If "
                           "it continues, share this support code. Your call stays connected."));
    }
    // The text is searched too, for a failure that names the exception but arrives as another
    // type. Screen sharing has returned by now and never gets this code.
    if (f.missingPlugin || f.lowered.contains(QLatin1String("missingpluginexception")))
        return problem(
            step, QStringLiteral("CALL-PLUGIN"),
            QStringLiteral("Ruvo’s calling component could not start. Quit Ruvo completely, then download and "
                           "install the latest app. If it happens again, share this support code."));
    if (step == CallStep::credentials) {
        // Only these two statuses mean refused access; a 500, for example, goes on to
        // CALL-REQUEST.
        if (f.apiStatus && (*f.apiStatus == 401 || *f.apiStatus == 403))
            return problem(
                step, QStringLiteral("CALL-ACCESS"),
                QStringLiteral("Your account could not enter this call. Return to the conversation and check "
                               "that you still have access. Sign in again if your session has expired."));
        // Set when the reply could not be parsed as JSON.
        if (f.format)
            return problem(step, QStringLiteral("CALL-CONFIG"),
                           QStringLiteral("The workspace did not provide valid call connection details. Ask your "
                                          "workspace administrator to check calling setup."));
        return problem(
            step, QStringLiteral("CALL-REQUEST"),
            QStringLiteral("The workspace could not start this call. Return to the conversation and try again. "
                           "If it continues, share this support code."));
    }
    if (media) {
        if (f.trackPublish)
            return problem(step, prefix + QStringLiteral("-PUBLISH"),
                           QStringLiteral("Your ") + device
                               + QStringLiteral(" could not be shared with this call. Try again; if it continues, ask "
                                                "your administrator to check call access and the connection."));
        QString kind;
        QString fix;
        // The order decides mixed texts: "permission denied, device in use" fits both permission
        // and busy, and becomes PERMISSION.
        if (matches(f.lowered, kPermissionPattern))
            kind = QStringLiteral("PERMISSION");
        else if (matches(f.lowered, kDevicePattern))
            kind = QStringLiteral("DEVICE");
        else if (matches(f.lowered, kBusyPattern))
            kind = QStringLiteral("BUSY");
        else
            kind = QStringLiteral("CAPTURE");
        // PERMISSION and CAPTURE share the last advice, the Windows privacy settings, so an
        // unrecognised cause also sends people there.
        if (kind == QLatin1String("DEVICE"))
            fix = step == CallStep::microphone ? QStringLiteral(
                      "Connect or enable your microphone. In Windows Settings → System → Sound → Input, choose "
                      "the device you want to use.")
                                               : QStringLiteral("Connect or enable a camera, then try again.");
        else if (kind == QLatin1String("BUSY"))
            fix = QStringLiteral("Close another app that may be using your ") + device
                  + QStringLiteral(", check the device connection, then try again.");
        else
            fix = QStringLiteral("In Windows Settings → Privacy & security → ") + device + QStringLiteral(", turn on ")
                  + device + QStringLiteral(" access and “Let desktop apps access your ") + device
                  + QStringLiteral("”. Ruvo may not have its own toggle.");
        // For example, a camera failing with "NotReadableError" fits only the busy pattern and
        // gives CAM-BUSY.
        return problem(step, prefix + u'-' + kind,
                       QStringLiteral("Your ") + device + QStringLiteral(" could not start. ") + fix
                           + QStringLiteral(" Your call stays connected."));
    }
    // The server can refuse by reason or by status, and either is enough. The status is optional,
    // so its presence is tested before it is read.
    if (f.connect
        && (f.connectReason == ConnectError::Reason::notAllowed
            || (f.connectStatus && (*f.connectStatus == 401 || *f.connectStatus == 403))))
        return problem(step, QStringLiteral("CALL-ACCESS"),
                       QStringLiteral("The call server did not accept this session. Return to the conversation and try "
                                      "joining again. Ask your administrator if it continues."));
    if (f.negotiation)
        return problem(step, QStringLiteral("CALL-NEGOTIATION"),
                       QStringLiteral("The app and call server could not agree on a connection. Quit and reopen Ruvo, "
                                      "then try again. Share this support code if it continues."));
    // Tested before the timeout, so "TLS handshake timed out" gives CALL-TLS and its advice about
    // date and time.
    if (matches(f.lowered, kSecurePattern))
        return problem(step, QStringLiteral("CALL-TLS"),
                       QStringLiteral("A secure connection to the call server could not be established. Check your "
                                      "computer’s date and time, then contact your administrator if it continues."));
    // A timeout can show as its own type, as a connect reason or only in the text. "ICE connection
    // failed" counts as one too, through the last part of the pattern.
    if (f.timeout || (f.connect && f.connectReason == ConnectError::Reason::timedOut)
        || matches(f.lowered, kTimeoutPattern))
        return problem(step, QStringLiteral("CALL-TIMEOUT"),
                       QStringLiteral("The call connection timed out. Try another network. If chat works but calls do "
                                      "not, ask your administrator to check the network’s call traffic and relay "
                                      "connection."));
    return problem(step, QStringLiteral("CALL-CONNECT"),
                   QStringLiteral("The call could not connect. Return to the conversation and try again. If it "
                                  "continues, share this support code so we can check the connection."));
}

} // namespace

// The code goes on its own line under the message, as in "Support code: MIC-BUSY".
QString CallProblem::text() const { return message + QStringLiteral("\nSupport code: ") + code; }

CallProblem CallProblem::from(std::exception_ptr error, CallStep step, bool enabling)
{
    return classify(factsOf(std::move(error)), step, enabling);
}

// Chooses by status and error code and never shows the server's own text. A 503 and disabled calls
// read the same to the person.
QString callStartError(const ApiException &error)
{
    const QString unavailable = QStringLiteral("Calls aren't available right now.");
    if (error.status() == 503)
        return unavailable;
    // The code is optional, so it is tested before use; the message text serves as a second sign
    // when the code is absent or different.
    if ((error.code() && *error.code() == QLatin1String("calls_disabled"))
        || error.message().toLower().contains(QLatin1String("not enabled")))
        return unavailable;
    if (error.status() == 429)
        return QStringLiteral("Too many calls. Try again in a few minutes.");
    return QStringLiteral("The call couldn't start.");
}

QCoro::Task<bool> openWindowsCallSettings(NotifyNative &notify, CallStep step)
{
    // Only the microphone and camera have a settings page to open here; other steps return false
    // without calling notify.
    if (step != CallStep::microphone && step != CallStep::camera)
        co_return false;
    auto openCallSettingsTask =
        notify.openCallSettings(step == CallStep::camera ? QStringLiteral("camera") : QStringLiteral("microphone"));
    co_return co_await std::move(openCallSettingsTask);
}

} // namespace ruvo
