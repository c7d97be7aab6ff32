#pragma once

#include "base/errors.h"

#include <QString>
#include <optional>

namespace ruvo {

// The error of every failed server call. status is 0 when no HTTP answer came.
class ApiException : public RuvoError {
public:
    ApiException(int status, QString message, std::optional<QString> code = std::nullopt)
        : RuvoError(std::move(message)), m_status(status), m_code(std::move(code))
    {}
    int status() const noexcept { return m_status; }
    const std::optional<QString> &code() const noexcept { return m_code; }

private:
    int m_status;
    std::optional<QString> m_code;
};

} // namespace ruvo
