// SELECTs through the sqlite3 C API on the connection the Qt driver holds.
#include "server/NativeQuery.h"

#include "host/util/Errors.h"
#include "server/ServerLog.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace server {

namespace {

// The library's text (SQL, table names, paths) goes to the log under an incident number.
[[noreturn]] void readFailed(sqlite3* db, const QString& what)
{
    // The thrown message carries only what was being read and the incident number; the library's
    // text goes to the log.
    throw host::Error(reportIncident(QStringLiteral("Erro ao ler %1: o banco de dados recusou a consulta.").arg(what),
                                     QString::fromUtf8(sqlite3_errmsg(db))));
}

class SqliteRows : public NativeRows {
public:
    // Owns the prepared statement: the destructor finalizes it, and copying is deleted so no two
    // objects finalize the same statement.
    SqliteRows(sqlite3* db, sqlite3_stmt* statement, QString what) : m_db(db), m_stmt(statement), m_what(std::move(what)) {}
    ~SqliteRows() override { sqlite3_finalize(m_stmt); }
    SqliteRows(const SqliteRows&) = delete;
    SqliteRows& operator=(const SqliteRows&) = delete;

    // Any step result other than a row or the end throws, so a caller never mistakes a failure for
    // the end of the rows.
    bool next() override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        readFailed(m_db, m_what);
    }
    bool isNull(int column) const override { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    QString text(int column) const override { return QString::fromUtf8(utf8(column)); }
    QByteArrayView utf8(int column) const override
    {
        // The text first, then its length: the order the library asks for.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        if (bytes == nullptr) {
            // No text is a NULL, or the library ran out of memory converting the value.
            if (sqlite3_column_type(m_stmt, column) == SQLITE_NULL)
                return {};
            readFailed(m_db, m_what);
        }
        // The view points into the statement and is valid only until the next step.
        return QByteArrayView(bytes, sqlite3_column_bytes(m_stmt, column));
    }
    double number(int column) const override { return sqlite3_column_double(m_stmt, column); }
    bool isNumber(int column) const override
    {
        const int type = sqlite3_column_type(m_stmt, column);
        return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    }

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt;
    QString m_what;
};

} // namespace

// The Qt SQLite driver hands out its connection as a QVariant holding a sqlite3*; any other
// driver, or a handle that is not valid, gives nullptr.
sqlite3* sqliteConnection(QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

std::unique_ptr<NativeRows> sqliteSelect(QSqlDatabase& db, const QByteArray& sql, const QList<QByteArray>& params,
                                         const QString& what)
{
    sqlite3* conn = sqliteConnection(db);
    if (conn == nullptr)
        return nullptr;

    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(conn, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        readFailed(conn, what);
    // The rows take ownership before binding, so a bind failure that throws still finalizes the
    // statement.
    auto rows = std::make_unique<SqliteRows>(conn, statement, what);
    for (int i = 0; i < params.size(); ++i)
        if (sqlite3_bind_text(statement, i + 1, params[i].constData(), int(params[i].size()), SQLITE_TRANSIENT) !=
            SQLITE_OK)
            readFailed(conn, what);
    return rows;
}

} // namespace server
