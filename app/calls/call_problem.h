#pragma once
// Every call failure as one sentence for the user and a support code: CallProblem.from sorts a
// failure of a call step by the error's kind first, then by its text; callStartError words a
// server refusal of starting or answering a call.

#include "base/api_exception.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>

namespace ruvo {

class NotifyNative;

enum class CallStep { credentials, connection, microphone, camera, screenShare };

struct CallProblem {
    CallStep step = CallStep::connection;
    QString code;
    QString message;
    // The failed action was a start or an enable; false only for the -STOP codes.
    bool enabling = true;

    // The message, a line break and "Support code: " with the code: what the user sees.
    QString text() const;

    // Pure: never fails. A null error reads as an error without text.
    static CallProblem from(std::exception_ptr error, CallStep step, bool enabling = true);

    friend bool operator==(const CallProblem &, const CallProblem &) = default;
};

// The user's text for a refusal of starting or answering a call.
QString callStartError(const ApiException &error);

// Asks the host to open the privacy settings of the microphone or the camera; answers whether it
// did. Other steps answer false without asking.
QCoro::Task<bool> openWindowsCallSettings(NotifyNative &notify, CallStep step);

} // namespace ruvo
