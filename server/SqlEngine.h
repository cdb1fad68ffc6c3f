#pragma once
// The few places where SQLite and PostgreSQL differ for the server's own statements.
#include <QDate>
#include <QSqlDatabase>
#include <QVariant>

namespace server {

inline bool isPostgres(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// A date as a bound parameter: SQLite keeps dates as ISO text, so compare text with text.
inline QVariant sqlDate(const QSqlDatabase& db, const QDate& date)
{
    return isPostgres(db) ? QVariant(date) : QVariant(date.toString(Qt::ISODate));
}

inline QDate firstOfMonth(const QDate& date)
{
    return QDate(date.year(), date.month(), 1);
}

} // namespace server
