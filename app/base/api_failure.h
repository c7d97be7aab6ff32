#pragma once
// The text a screen shows for a failed call: the server's own message, or the screen's fixed
// sentence for any other failure (and, in apiMessageOr, for a blank message).

#include "base/api_exception.h"

#include <QString>
#include <exception>
#include <optional>

namespace ruvo {

// The message of a failed server call as it came (possibly blank); none for any other failure.
inline std::optional<QString> apiMessageOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (...) {
        return std::nullopt;
    }
}

inline QString apiMessageOr(const std::exception_ptr &error, const QString &fallback)
{
    const std::optional<QString> message = apiMessageOf(error);
    return message && !message->isEmpty() ? *message : fallback;
}

} // namespace ruvo
