#pragma once
// Failures that carry a sentence for the user. Server failures are ApiException (api_exception.h);
// bad JSON from outside is json::ParseError.

#include <QString>
#include <stdexcept>

namespace ruvo {

class RuvoError : public std::exception {
public:
    explicit RuvoError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// An operation asked of an object in the wrong state (disposed, locked elsewhere, ...).
class StateError : public RuvoError {
public:
    using RuvoError::RuvoError;
};

// An argument the operation refuses (an empty id, a path that is not a plain segment, ...).
class ArgumentError : public RuvoError {
public:
    using RuvoError::RuvoError;
};

// The platform secure store failed (unreadable file, refused write, unavailable backend).
class StorageError : public RuvoError {
public:
    using RuvoError::RuvoError;
};

} // namespace ruvo
