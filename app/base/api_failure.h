#pragma once
// The text a screen shows for a failed call: the server's own message, or the screen's fixed
// sentence for any other failure (and for a blank message).

#include "base/api_exception.h"

#include <QString>
#include <exception>

namespace ruvo {

inline QString apiMessageOr(const std::exception_ptr &error, const QString &fallback)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message().isEmpty() ? fallback : e.message();
    } catch (...) {
        return fallback;
    }
}

} // namespace ruvo
