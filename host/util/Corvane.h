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
    // Overrides how the processing date is found (tests); empty: read FILIAL on the connection.
    std::function<double(const QString& branch)> processingDate;
};

HostSettings& hostSettings();

} // namespace host

namespace Corvane {

QString WebURL();
int WebPort();
// The branch's processing date (days since 1899-12-30); throws host::Error when the
// branch is unknown or the database cannot be read.
double DataProc(const QString& branch);

} // namespace Corvane
