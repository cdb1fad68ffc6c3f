#pragma once
// What the host program is told on its command line, with the environment as defaults:
//   host [--db URL] [--server HOST:PORT] [--token TEXT] [--tls] [--tls-ca FILE] [--timeout SECONDS]
//        [--package PATH] [--screenshot FILE] [BRANCH SERVICE YYYY-MM-DD]
// PLA_DB, PLA_SERVER, PLA_TOKEN, PLA_TLS (1 or 0), PLA_TLS_CA, PLA_TIMEOUT and PLA_PACKAGE stand in
// for the options left out; --tls-ca implies --tls.
#include <QDate>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace hostapp {

constexpr int kDefaultServerPort = 8119;
constexpr int kDefaultTimeoutSeconds = 30;
constexpr int kMaxTimeoutSeconds = 3600;

struct HostOptions {
    QString databaseUrl;
    QString serverHost = QStringLiteral("127.0.0.1");
    int serverPort = kDefaultServerPort;
    QString token;
    QString user; // --user / PLA_USER, else the operating-system login: named in the server's history
    bool tls = false;
    QString tlsCaFile;
    int timeoutSeconds = kDefaultTimeoutSeconds; // how long a server call may wait for its answer
    QString packageLocation; // a library file or a folder; empty: beside the program, then the library path
    QString screenshotFile;  // save a picture of the screen once it is shown, then close it
    // The screen to open at once (all three or none).
    QString branch;
    QString service;
    QDate month;
    bool helpRequested = false;

    bool opensAtOnce() const { return month.isValid(); }
};

// A command line that cannot be followed; the text says what is wrong.
struct UsageError {
    QString message;
};

// Parses the arguments (the first is the program). Throws UsageError. `defaultDatabase`
// is used when neither --db nor PLA_DB gives one. `--help` is answered by the caller.
HostOptions parseHostOptions(const QStringList& arguments, const QProcessEnvironment& environment,
                             const QString& defaultDatabase);

// Whole seconds from 1 to kMaxTimeoutSeconds. Throws UsageError.
int parseTimeout(const QString& text);

// "HOST:PORT", "HOST" (default port) or "[IPv6]:PORT". Throws UsageError.
void parseServerAddress(const QString& text, QString& host, int& port);

QString usageText();

} // namespace hostapp
