#pragma once
// The demo database: schema and demo data from db/ (embedded as resources), with the
// configured months placed around a given day so the demo always shows a blocked month
// and open ones.
#include <QDate>
#include <QSqlDatabase>
#include <QString>

namespace server {

// The demo data script with its date marks replaced for `today`.
QString demoScript(const QDate& today);

// Drops the screen's tables if present, creates them and fills them, in one transaction.
// Throws host::Error.
void createDemoDatabase(QSqlDatabase& db, const QDate& today);

// For a PostgreSQL URL: creates the database when the server does not have it yet
// (connecting to the maintenance database "postgres" with the same credentials).
// Does nothing for SQLite. Throws host::Error.
void ensurePostgresDatabase(const QString& url);

} // namespace server
