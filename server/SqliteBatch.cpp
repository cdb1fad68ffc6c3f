// Batches through the sqlite3 C API on the connection the Qt driver holds: the statement
// is prepared once and bound, stepped and reset for every row.
#include "server/NativeBatch.h"
#include "server/NativeQuery.h"

#include "server/StorageErrors.h"

#include <QSqlDriver>

#include <sqlite3.h>

namespace server {

namespace {

// The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 517 &
// 0xff = 5.
DatabaseFailure failureOf(sqlite3* db)
{
    // The primary result code, as Qt SQL reports it (5: busy, 6: locked).
    return databaseFailure(QString::fromUtf8(sqlite3_errmsg(db)), QString::number(sqlite3_extended_errcode(db) & 0xff));
}

[[noreturn]] void failed(sqlite3* db)
{
    throw failureOf(db);
}

class SqliteBatch : public NativeBatch {
public:
    // The row statement is prepared once here and reused for every row of every execute(); a
    // prepare failure throws a DatabaseFailure out of the constructor.
    SqliteBatch(sqlite3* db, const BatchPlan& plan) : NativeBatch(plan), m_db(db)
    {
        const QByteArray sql = rowStatement(plan);
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &m_stmt, nullptr) != SQLITE_OK)
            failed(db);
    }
    ~SqliteBatch() override { sqlite3_finalize(m_stmt); }

private:
    // Reads the current result row of the shared statement; it is valid only between a step that
    // returned SQLITE_ROW and the next step or reset.
    class Row : public BatchRow {
    public:
        explicit Row(sqlite3_stmt* s) : m_s(s) {}
        QVariant value(int column) const override
        {
            switch (sqlite3_column_type(m_s, column)) {
            case SQLITE_NULL:
                return QVariant();
            case SQLITE_INTEGER:
                return QVariant(qlonglong(sqlite3_column_int64(m_s, column)));
            case SQLITE_FLOAT:
                return QVariant(sqlite3_column_double(m_s, column));
            case SQLITE_BLOB:
                return QByteArray(static_cast<const char*>(sqlite3_column_blob(m_s, column)),
                                  sqlite3_column_bytes(m_s, column));
            default:
                return textValue(reinterpret_cast<const char*>(sqlite3_column_text(m_s, column)),
                                 sqlite3_column_bytes(m_s, column));
            }
        }

        Cell cell(int column, qint64& integer, double& real, QByteArray& text) const override
        {
            switch (sqlite3_column_type(m_s, column)) {
            case SQLITE_NULL:
                return Cell::Null;
            case SQLITE_INTEGER:
                integer = sqlite3_column_int64(m_s, column);
                return Cell::Integer;
            case SQLITE_FLOAT:
                real = sqlite3_column_double(m_s, column);
                return Cell::Real;
            case SQLITE_BLOB:
                // Blobs are left to the base class's own handling.
                return BatchRow::cell(column, integer, real, text);
            default:
                // The text is not copied: the bytes belong to the statement and change at its next
                // step, so a caller that keeps them must copy them first.
                text = QByteArray::fromRawData(reinterpret_cast<const char*>(sqlite3_column_text(m_s, column)),
                                               sqlite3_column_bytes(m_s, column));
                return Cell::Text;
            }
        }

    private:
        sqlite3_stmt* m_s;
    };

    void execute(int rows, const std::function<void(int, const BatchRow&)>& found) override
    {
        const Row row(m_stmt);
        for (int r = 0; r < rows; ++r) {
            // Resetting before binding lets the statement, already stepped to the end for the
            // previous row, take new parameters.
            sqlite3_reset(m_stmt);
            for (int p = 0; p < width(); ++p) {
                const Slot& s = slot(r, p);
                int rc;
                if (s.null)
                    rc = sqlite3_bind_null(m_stmt, p + 1);
                else if (paramType(p) == BatchType::Integer)
                    rc = sqlite3_bind_int64(m_stmt, p + 1, s.integer);
                else // the bytes stay in place until the run ends
                    rc = sqlite3_bind_text(m_stmt, p + 1, bytes(s), int(s.length), SQLITE_STATIC);
                if (rc != SQLITE_OK)
                    failed(m_db);
            }
            int rc;
            // Each result row of parameter row r is handed to found together with r; with no
            // callback the statement is still stepped to the end.
            while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW)
                if (found)
                    found(r, row);
            if (rc != SQLITE_DONE) {
                // The failure is taken from the connection before the reset, so the reported text
                // is the step's; the statement is then left reset and unbound.
                const DatabaseFailure failure = failureOf(m_db);
                sqlite3_reset(m_stmt);
                sqlite3_clear_bindings(m_stmt);
                throw failure;
            }
        }
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt); // no pointer into the forgotten rows stays bound
    }

    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

} // namespace

std::unique_ptr<NativeBatch> sqliteBatch(QSqlDatabase& db, const BatchPlan& plan)
{
    // Returns nullptr when the driver's handle is not a sqlite3 connection, for instance on
    // PostgreSQL.
    sqlite3* conn = sqliteConnection(db);
    if (conn == nullptr)
        return nullptr;
    return std::make_unique<SqliteBatch>(conn, plan);
}

} // namespace server
