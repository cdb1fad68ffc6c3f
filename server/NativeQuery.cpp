/*
 * Picks the native reader for an open connection: PostgreSQL through libpq, the QSQLITE driver
 * through sqlite3; any other driver, or a closed connection, yields nullptr.
 */
#include "server/NativeQuery.h"

#include "server/SqlEngine.h"

namespace server {

std::unique_ptr<NativeRows> nativeSelect(QSqlDatabase& db, const QByteArray& sql, const QList<QByteArray>& params,
                                         const QString& what)
{
    if (!db.isOpen())
        return nullptr;
    if (isPostgres(db))
        return pgSelect(db, sql, params, what);
    if (db.driverName() == QLatin1String("QSQLITE"))
        return sqliteSelect(db, sql, params, what);
    return nullptr;
}

} // namespace server
