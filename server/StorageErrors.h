#pragma once
// Database failures in the storage path. The driver's text (SQL, constraint names, file
// paths, process ids) goes to the server's log under an incident number; the user gets a
// Portuguese sentence with that number.
#include <QSqlError>
#include <QString>

namespace server {

struct DatabaseFailure {
    QString detail;     // the driver's text, for the log only
    QString reason;     // for the user, in Portuguese, without internals
    bool transient = false; // a deadlock or serialization failure: the whole transaction may be tried again
};

DatabaseFailure databaseFailure(const QSqlError& error);
// The same from a database library's own message and error code (PostgreSQL's SQLSTATE,
// SQLite's primary result code as a number), as Qt SQL would have reported them.
DatabaseFailure databaseFailure(const QString& text, const QString& code);

// Logs the failure and returns "<prefix><reason> (ocorrência N)".
QString reportFailure(const QString& prefix, const DatabaseFailure& failure);

} // namespace server
