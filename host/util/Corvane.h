#pragma once
// Host settings the screen asks for: the application server's address and the branch's
// processing date. The host program fills them from its command line or environment.
#include <QString>

#include <functional>

namespace host {

struct HostSettings {
    QString webUrl = QStringLiteral("127.0.0.1");
    int webPort = 8119;
    QString databaseUrl;                  // sqlite:PATH or postgresql://...
    QString connectionName = QStringLiteral("dtmDBGeral"); // the shared database connection
    QString token;                         // the application server's access token, if any
    QString user;                          // the user name sent with every request
    bool tls = false;                      // reach the application server over TLS
    QString tlsCaFile;                     // PEM file of a private authority to trust, if any
    int callTimeoutSeconds = 30;           // how long a server call waits for its answer
    // Overrides how the processing date is found (tests); empty: read FILIAL on the connection.
    std::function<double(const QString& branch)> processingDate;
};

HostSettings& hostSettings();

} // namespace host

namespace Corvane {

QString WebURL();
int WebPort();
// The branch's processing date (days since 1899-12-30). A branch missing from FILIAL gets
// today's date, so months are blocked for it as for a branch working today; the screen
// still loads and the server refuses writes for it. Throws host::Error when the database cannot be
// read or a registered branch has no valid processing date.
double DataProc(const QString& branch);

} // namespace Corvane
