#pragma once
// Reading through the database's own client library (sqlite3, libpq) on the very
// connection Qt SQL opened: same session, same transaction, no second login. Values come
// straight from the library's buffers instead of passing through a QVariant each, which
// is most of the cost of reading a month of a thousand rows.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <memory>

struct pg_conn;
typedef struct pg_conn PGconn;
struct sqlite3;

namespace server {

class NativeRows {
public:
    virtual ~NativeRows() = default;
    // Steps to the next row; false after the last. Throws host::Error with the database's
    // reason when reading fails.
    virtual bool next() = 0;
    virtual bool isNull(int column) const = 0;
    virtual QString text(int column) const = 0;
    // The column's text as the library holds it (UTF-8), valid until the next step; a null
    // view (data() == nullptr) for NULL, so that a text needs one call into the library.
    virtual QByteArrayView utf8(int column) const = 0;
    virtual double number(int column) const = 0;
    // Whether the column holds a number (not NULL, not a text), as the database sorts it.
    virtual bool isNumber(int column) const = 0;
};

// Runs a SELECT with "?" placeholders bound to the texts given; nullptr when the
// connection's driver is not one whose library we speak (the caller reads through Qt
// SQL then). Throws host::Error, prefixed with `what`, when the statement fails.
std::unique_ptr<NativeRows> nativeSelect(QSqlDatabase& db, const QByteArray& sql, const QList<QByteArray>& params,
                                         const QString& what);

// One per engine (SqliteNative.cpp, PgNative.cpp); nullptr when the handle is not theirs.
std::unique_ptr<NativeRows> sqliteSelect(QSqlDatabase& db, const QByteArray& sql, const QList<QByteArray>& params,
                                         const QString& what);
std::unique_ptr<NativeRows> pgSelect(QSqlDatabase& db, const QByteArray& sql, const QList<QByteArray>& params,
                                     const QString& what);

// The libpq connection under a Qt PostgreSQL connection, or nullptr.
PGconn* pgConnection(QSqlDatabase& db);
// The sqlite3 connection under a Qt SQLite connection, or nullptr.
sqlite3* sqliteConnection(QSqlDatabase& db);

} // namespace server
