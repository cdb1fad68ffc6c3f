#pragma once
// Failures in the host layer are exceptions. Two kinds matter to forms:
//  - host::Abort stops an operation silently (nothing is shown to the user);
//  - host::Error carries a message meant for the user (shown by the exception boundary).
#include <QString>
#include <stdexcept>

namespace host {

class Abort : public std::exception {
public:
    const char* what() const noexcept override { return "operation aborted"; }
};

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

// The server could not be reached, the connection broke or no answer came in time: the
// server may or may not have carried out the request, so a caller must not take it as
// a refusal (a write's changes are kept for a retry).
class NetError : public Error {
public:
    using Error::Error;
};

// The text to show for any exception caught at a boundary.
QString describeException(const std::exception& e);

} // namespace host
