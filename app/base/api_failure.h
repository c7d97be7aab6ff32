#pragma once
// The sentence a screen shows for a failure: the one the failure carries, or the caller's fixed
// sentence. A caller that words particular failures its own way (a status, a code) does so first.

#include "base/api_exception.h"

#include <QString>
#include <exception>
#include <optional>

namespace ruvo {

// Which failures carry a sentence shown as it is: a server call's only, any of ours (RuvoError:
// also storage, state and argument failures), or any standard exception.
enum class FailureReach { server, ours, any };

// The failure's sentence as it came (possibly blank); none for a failure outside the reach.
inline std::optional<QString> failureMessageOf(const std::exception_ptr &error,
                                               FailureReach reach = FailureReach::server)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.message();
    } catch (const RuvoError &e) {
        if (reach != FailureReach::server)
            return e.message();
    } catch (const std::exception &e) {
        if (reach == FailureReach::any)
            return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return std::nullopt;
}

// The failure's sentence, or the fallback when it carries none or a blank one.
inline QString failureMessageOr(const std::exception_ptr &error, const QString &fallback,
                                FailureReach reach = FailureReach::server)
{
    const std::optional<QString> message = failureMessageOf(error, reach);
    return message && !message->isEmpty() ? *message : fallback;
}

} // namespace ruvo
