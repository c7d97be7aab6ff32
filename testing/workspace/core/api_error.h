#pragma once
// A refusal of the test workspace: the HTTP status, the sentence for the user and an optional
// machine code. Every domain throws it; the router turns it into the JSON error answer.

#include <QString>
#include <stdexcept>

namespace ruvo::testing {

class ApiError : public std::runtime_error {
public:
    ApiError(int status, QString message, QString code = {})
        : std::runtime_error(message.toStdString()), m_status(status), m_message(std::move(message)),
          m_code(std::move(code))
    {}
    int status() const { return m_status; }
    const QString &message() const { return m_message; }
    const QString &code() const { return m_code; }

private:
    int m_status;
    QString m_message;
    QString m_code;
};

} // namespace ruvo::testing
