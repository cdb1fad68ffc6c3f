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

// The text to show for any exception caught at a boundary.
QString describeException(const std::exception& e);

} // namespace host
