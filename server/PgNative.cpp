// SELECTs through libpq on the connection the Qt driver holds: one round trip, text
// results read in place.
#include "server/NativeQuery.h"

#include "host/util/Errors.h"
#include "server/ServerLog.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>

namespace server {

namespace {

class PgRows : public NativeRows {
public:
    // The row count is read once; m_row starts before the first row, so the first next() moves to
    // row 0.
    explicit PgRows(PGresult* result) : m_result(result), m_count(PQntuples(result)) {}
    // The result is owned and cleared here; copying is deleted so it is never cleared twice.
    ~PgRows() override { PQclear(m_result); }
    PgRows(const PgRows&) = delete;
    PgRows& operator=(const PgRows&) = delete;

    // Example: with two rows next() returns true, true, then false, and m_row stays past the end.
    bool next() override { return ++m_row < m_count; }
    bool isNull(int column) const override { return PQgetisnull(m_result, m_row, column) != 0; }
    QString text(int column) const override { return QString::fromUtf8(utf8(column)); }
    QByteArrayView utf8(int column) const override
    {
        // The null check is needed because libpq gives an empty text for NULL too; only data() ==
        // nullptr tells NULL from an empty text.
        if (PQgetisnull(m_result, m_row, column))
            return {};
        return QByteArrayView(PQgetvalue(m_result, m_row, column), PQgetlength(m_result, m_row, column));
    }
    // Parsed from the text result; a NULL, whose text is empty, reads as 0.
    double number(int column) const override { return std::strtod(PQgetvalue(m_result, m_row, column), nullptr); }
    bool isNumber(int column) const override
    {
        // int2, int4, int8, float4, float8, numeric
        static constexpr Oid numeric[] = {21, 23, 20, 700, 701, 1700};
        // The type comes from the column's metadata and is the same for every row; nullness is
        // checked per row.
        const Oid type = PQftype(m_result, column);
        return !PQgetisnull(m_result, m_row, column) && std::find(std::begin(numeric), std::end(numeric), type) != std::end(numeric);
    }

private:
    PGresult* m_result;
    int m_count;
    int m_row = -1;
};

// "?" placeholders become "$1", "$2", ...; the statements given have none inside quotes.
QByteArray numbered(const QByteArray& sql)
{
    // Example: "a = ? AND b = ?" becomes "a = $1 AND b = $2"; a ? inside a quoted literal would be
    // renumbered too.
    QByteArray out;
    out.reserve(sql.size() + 16);
    int n = 0;
    for (const char c : sql) {
        if (c == '?')
            out += '$' + QByteArray::number(++n);
        else
            out += c;
    }
    return out;
}

} // namespace

PGconn* pgConnection(QSqlDatabase& db)
{
    // Qt names the handle's type after the structure libpq's PGconn stands for.
    const QVariant handle = db.driver()->handle();
    // A handle of any other type, such as another driver's, gives nullptr so the caller reads
    // through Qt SQL.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        return nullptr;
    // The QVariant stores the pointer itself; its data is read as a PGconn* and dereferenced.
    return *static_cast<PGconn* const*>(handle.constData());
}

std::unique_ptr<NativeRows> pgSelect(QSqlDatabase& db, const QByteArray& sql, const QList<QByteArray>& params,
                                     const QString& what)
{
    PGconn* conn = pgConnection(db);
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK)
        return nullptr; // Qt SQL reports a broken connection in its own words

    QList<const char*> values;
    for (const QByteArray& p : params)
        values << p.constData();
    // Every parameter is sent as a text of inferred type and results come back as text, which
    // PgRows reads in place.
    PGresult* result = PQexecParams(conn, numbered(sql).constData(), int(params.size()), nullptr, values.constData(),
                                    nullptr, nullptr, 0);
    // Only TUPLES_OK is accepted, so a statement that returns no rows counts as a failure here.
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        const QString reason = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
        PQclear(result);
        // The client gets the message naming `what`; the database's reason goes along as the
        // incident's detail.
        throw host::Error(reportIncident(QStringLiteral("Erro ao ler %1: o banco de dados recusou a consulta.").arg(what),
                                         reason));
    }
    return std::make_unique<PgRows>(result);
}

} // namespace server
