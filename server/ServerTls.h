#pragma once
// The server's TLS set-up: its certificate chain and private key, read from PEM files.
#include <QSslConfiguration>
#include <QString>

namespace server {

// Throws host::Error naming the file when the certificate or the key cannot be used
// (missing, unreadable, not PEM, or a key that needs a pass phrase).
QSslConfiguration loadServerTls(const QString& certificateFile, const QString& keyFile);

} // namespace server
