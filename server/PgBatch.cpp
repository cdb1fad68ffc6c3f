// Batches through libpq on the connection the Qt driver holds: every parameter column
// travels as one array, and the statement runs once for all the rows.
#include "server/NativeBatch.h"

#include "server/NativeQuery.h"

#include "server/StorageErrors.h"

#include <QDate>
#include <QSqlDriver>

#include <libpq-fe.h>

#include <cstdlib>
#include <vector>

namespace server {

namespace {

// Type numbers of the results we read as numbers or dates (pg_type.oid).
constexpr Oid kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700, kFloat8 = 701, kNumeric = 1700, kDate = 1082;

// Every element quoted, so that blanks, commas, braces and the word NULL stay what they
// are; inside the quotes only the quote and the backslash need escaping.
void appendQuoted(QByteArray& out, const char* text, std::size_t length)
{
    // Example: the text a"b\c comes out as "a\"b\\c", quotes included.
    out += '"';
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

class PgBatch : public NativeBatch {
public:
    // The array statement is built once here and reused by every run of this batch.
    PgBatch(PGconn* conn, const BatchPlan& plan) : NativeBatch(plan), m_conn(conn), m_sql(arrayStatement(plan)) {}

private:
    class Row : public BatchRow {
    public:
        Row(PGresult* result, int row) : m_result(result), m_row(row) {}
        QVariant value(int column) const override
        {
            // Column 0 of every result row is the parameter row's ordinal, which execute reads, so
            // plan column 0 is result column 1.
            const int c = column + 1; // after the parameter row's number
            if (PQgetisnull(m_result, m_row, c))
                return QVariant();
            const char* text = PQgetvalue(m_result, m_row, c);
            switch (PQftype(m_result, c)) {
            case kInt2:
            case kInt4:
            case kInt8:
                // Results are requested in text format, so numbers are parsed from their decimal
                // text.
                return QVariant(qlonglong(std::strtoll(text, nullptr, 10)));
            case kFloat4:
            case kFloat8:
            case kNumeric:
                return QVariant(std::strtod(text, nullptr));
            case kDate:
                // Parsed as ISO yyyy-MM-dd; text in any other form gives an invalid QDate.
                return QDate::fromString(QString::fromLatin1(text), Qt::ISODate);
            default:
                return textValue(text, PQgetlength(m_result, m_row, c));
            }
        }

        Cell cell(int column, qint64& integer, double& real, QByteArray& text) const override
        {
            const int c = column + 1;
            if (PQgetisnull(m_result, m_row, c))
                return Cell::Null;
            const char* value = PQgetvalue(m_result, m_row, c);
            switch (PQftype(m_result, c)) {
            case kInt2:
            case kInt4:
            case kInt8:
                integer = std::strtoll(value, nullptr, 10);
                return Cell::Integer;
            case kFloat4:
            case kFloat8:
            case kNumeric:
                real = std::strtod(value, nullptr);
                return Cell::Real;
            case kDate:
                // A date goes to BatchRow::cell, which the interface documents as giving it as its
                // text.
                return BatchRow::cell(column, integer, real, text);
            default:
                // No copy: the bytes point into the PGresult, so they stay valid only while
                // execute is still inside the found callback for this row.
                text = QByteArray::fromRawData(value, PQgetlength(m_result, m_row, c));
                return Cell::Text;
            }
        }

    private:
        PGresult* m_result;
        int m_row;
    };

    void execute(int rows, const std::function<void(int, const BatchRow&)>& found) override
    {
        // One array literal per parameter column, holding that column's value for every row; each
        // literal is passed as a single text parameter.
        std::vector<QByteArray> arrays(static_cast<std::size_t>(width()));
        std::vector<const char*> params(static_cast<std::size_t>(width()));
        for (int p = 0; p < width(); ++p) {
            QByteArray& a = arrays[std::size_t(p)];
            // Rough size guess of eight bytes per element plus the two braces; the array grows
            // past it when needed.
            a.reserve(rows * 8 + 2);
            a += '{';
            for (int r = 0; r < rows; ++r) {
                if (r)
                    a += ',';
                const Slot& s = slot(r, p);
                if (s.null)
                    a += "NULL";
                else if (paramType(p) == BatchType::Integer)
                    a += QByteArray::number(s.integer);
                else
                    appendQuoted(a, bytes(s), s.length);
            }
            a += '}';
            // The pointers refer into arrays, which must stay alive until PQexecParams has
            // returned.
            params[std::size_t(p)] = a.constData();
        }
        // No parameter types are given, so the server infers them from the statement; the last
        // argument asks for text results.
        PGresult* result = PQexecParams(m_conn, m_sql.constData(), width(), nullptr, params.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        // Insert, Update and Delete finish with COMMAND_OK, Select with TUPLES_OK; anything else,
        // including a null result, is a failure.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // The SQLSTATE is read only from a real result; it lets databaseFailure classify the
            // error as the other backends do.
            const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
            const DatabaseFailure failure =
                databaseFailure(QString::fromUtf8(PQerrorMessage(m_conn)), state ? QString::fromLatin1(state) : QString());
            PQclear(result);
            throw failure;
        }
        // Without a callback, rows returned by a Select are dropped unread.
        if (status == PGRES_TUPLES_OK && found) {
            try {
                const int n = PQntuples(result);
                for (int r = 0; r < n; ++r)
                    found(int(std::strtol(PQgetvalue(result, r, 0), nullptr, 10)) - 1, Row(result, r));
            } catch (...) {
                PQclear(result);
                throw;
            }
        }
        PQclear(result);
    }

    PGconn* m_conn;
    QByteArray m_sql;
};

} // namespace

// Example: "a", null and "b,c" become {"a",NULL,"b,c"}; an empty list becomes {}.
QByteArray arrayLiteral(const QList<std::optional<QByteArray>>& texts)
{
    QByteArray out = "{";
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i)
            out += ',';
        if (texts[i])
            appendQuoted(out, texts[i]->constData(), std::size_t(texts[i]->size()));
        else
            out += "NULL";
    }
    out += '}';
    return out;
}

std::unique_ptr<NativeBatch> pgBatch(QSqlDatabase& db, const BatchPlan& plan)
{
    PGconn* conn = pgConnection(db);
    // A null result here makes the caller fall back to another backend.
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK)
        return nullptr; // Qt SQL reports a broken connection in its own words
    return std::make_unique<PgBatch>(conn, plan);
}

} // namespace server
