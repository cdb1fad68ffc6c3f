#pragma once
// Runs the SQL files of db/ (schema and demo data): statements end with ';', comments
// start with "--"; both are recognised only outside quoted text.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace server {

QStringList splitSqlScript(const QString& script);

// Runs every statement in order; throws host::Error naming the failing statement.
void runSqlScript(QSqlDatabase& db, const QString& script);

} // namespace server
