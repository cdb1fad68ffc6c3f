/*
 * Reads and saves one month of configuration rows for kBranch and kService through sqlite3 or
 * libpq, and keeps each value as a null, a double or UTF-8 bytes. Sqlite and Postgres offer the
 * same calls (readMonth, readAll, updateOrders, save), so a benchmark can drive either engine with
 * one connection object. Statements are prepared in the constructor or on first use and kept for
 * the object's life, and the save statements are built from the column list of the first SaveWork
 * passed. A save reads the stored rows, updates each row by its sequence number, then writes one
 * history entry and one item per row, all in one transaction. encodeRows turns Rows into CBOR
 * bytes, and decodeRows turns them back into DecodedRows with QString texts.
 */
#pragma once
// The floors our figures are measured against: the same work done the leanest way the
// machine allows. Reading goes straight through the database's C API (sqlite3, libpq),
// values are kept as bare numbers and UTF-8 bytes, and the rows travel as the leanest
// CBOR there is (an array of rows, each an array of values, written and read as a
// stream). Saving is the statements a write needs, in one transaction: the read of the
// month's stored rows (the conflict check), the whole-row UPDATEs and the history entry with
// one item per row carrying the same texts; on SQLite prepared once and run per row through
// the sqlite3 C API, on PostgreSQL one UPDATE and one INSERT from arrays through libpq.
#include "BenchData.h"
#include "LeanCbor.h"

#include "host/util/Errors.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bench::floor {

// One value as the floor keeps it.
struct Value {
    // Which field holds the value; Null leaves number at 0 and text empty, so readers check kind
    // before either field.
    enum Kind : unsigned char { Null, Number, Text } kind = Null;
    double number = 0;
    std::string text;
};
using Row = std::vector<Value>;
using Rows = std::vector<Row>;

// A value as the client keeps it after decoding: texts as QString, as a record set holds them.
struct Decoded {
    // Same kinds as Value, but texts go through QString::fromUtf8, which costs a conversion per
    // text that Value avoids.
    Value::Kind kind = Value::Null;
    double number = 0;
    QString text;
};
using DecodedRows = std::vector<std::vector<Decoded>>;

// Width of a row from bench::monthSelect, whose SELECT lists 23 columns; encodeRows uses it to
// size its buffer.
constexpr int kMonthColumns = 23;
// CDFILIAL and CDSERVFILI come first in the SELECT list, so the sequence sits at 2 and the order
// at 3; Sqlite::readMonth sorts on these.
constexpr int kSeqColumn = 2;   // NRSEQCNFMES in the month's SELECT
constexpr int kOrderColumn = 3; // NRORDCNFMES

// What a save of the month stores, prepared before the clock runs: its rows after the
// change, in the table's column order (the first four are the key: branch, service, month,
// sequence), and each row's history texts before and after.
struct SaveWork {
    // The save statements of a connection are built from the columns of the first SaveWork it
    // receives and reused after that, so later works must keep the same columns.
    std::vector<std::string> columns; // the table's columns, in order
    // Parallel to columns; Postgres types each UPDATE array as int8[] or text[] from it.
    std::vector<bool> numeric;        // which of them hold numbers
    // One value per column in table order, so row[3] is the sequence number that locates the row.
    Rows rows;
    // Indexed like rows, as is dishTypes: row r writes one history item from dishTypes[r],
    // before[r] and after[r].
    std::vector<std::string> before, after;
    std::vector<std::string> dishTypes;
    // Bound as text into the entry's DTHRHIST and NMUSUARIO.
    std::string time, user;
};
// Branch, service, month and sequence lead every row; they form the WHERE clause and are never
// SET.
constexpr int kKeyColumns = 4;

// Example: columns {CDFILIAL, CDTIPOPRAT} with prefix "C." give "C.CDFILIAL, C.CDTIPOPRAT".
inline std::string storedColumnList(const SaveWork& work, const char* prefix = "")
{
    std::string list;
    for (size_t i = 0; i < work.columns.size(); ++i)
        list += (i ? ", " : "") + std::string(prefix) + work.columns[i];
    return list;
}

inline QByteArray monthIso(const QDate& month)
{
    // Any day maps to the first of its month, e.g. 17 May 2025 gives 2025-05-01, the form both
    // classes bind for DTREFECNFMES.
    return QDate(month.year(), month.month(), 1).toString(Qt::ISODate).toUtf8();
}

// --- SQLite ------------------------------------------------------------------------------

class Sqlite {
public:
    // url: "sqlite:PATH", as the demo databases give it.
    explicit Sqlite(const QString& url)
    {
        // Everything after the first colon is the file path; a url without a colon is used whole,
        // since indexOf then gives -1.
        const QByteArray path = url.mid(url.indexOf(QLatin1Char(':')) + 1).toUtf8();
        // Opened read-write without SQLITE_OPEN_CREATE, so a missing file fails here instead of
        // creating an empty database.
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw host::Error(QStringLiteral("sqlite3_open: ") + QString::fromUtf8(sqlite3_errmsg(m_db)));
        // A locked database is retried for up to 5000 ms before a statement fails as busy.
        sqlite3_busy_timeout(m_db, 5000);
        // As the server's connections: a write checks the references it changes.
        exec("PRAGMA foreign_keys = ON");
    }
    ~Sqlite()
    {
        // Finalizing a null statement does nothing, so statements never prepared need no check;
        // every statement is finalized before the connection closes.
        for (sqlite3_stmt* s : {m_select, m_update, m_other, m_stored, m_row, m_entry, m_item})
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    // In menu order. SQLite's own sort copies whole rows into a sorter; sorting the rows
    // by their two numbers here costs less, and is what the server does.
    Rows readMonth(const QDate& month)
    {
        // Prepared once without ORDER BY (monthSelect(false)), then reset and rebound on each
        // call.
        if (!m_select)
            m_select = prepare(bench::monthSelect(false).toUtf8());
        const QByteArray iso = monthIso(month);
        sqlite3_reset(m_select);
        bindKeys(m_select, iso, 1);
        Rows rows = fetch(m_select);
        // Order number first, sequence number on ties: (order 2, seq 5), (order 2, seq 3), (order
        // 1, seq 9) come out as seq 9, 3, 5; a null number compares as 0.
        std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
            return a[kOrderColumn].number < b[kOrderColumn].number ||
                   (a[kOrderColumn].number == b[kOrderColumn].number && a[kSeqColumn].number < b[kSeqColumn].number);
        });
        return rows;
    }

    // A statement without parameters, prepared once and kept.
    Rows readAll(const QByteArray& sql)
    {
        // Only one such statement is cached, so passing another SQL finalizes it and prepares the
        // new one; alternating two queries prepares on every call.
        if (!m_other || m_otherSql != sql) {
            sqlite3_finalize(m_other);
            m_other = prepare(sql);
            m_otherSql = sql;
        }
        sqlite3_reset(m_other);
        return fetch(m_other);
    }

    // orders[seq] is the new order number of the row with that sequence number.
    void updateOrders(const QDate& month, const std::vector<int>& orders)
    {
        if (!m_update)
            m_update = prepare("UPDATE CNFCAMES SET NRORDCNFMES = ? WHERE CDFILIAL = ? AND CDSERVFILI = ? "
                               "AND DTREFECNFMES = ? AND NRSEQCNFMES = ?");
        const QByteArray iso = monthIso(month);
        // BEGIN IMMEDIATE takes the write lock at once, and every order update commits together.
        exec("BEGIN IMMEDIATE");
        // orders is indexed by sequence number from 1 and orders[0] is never read, e.g. {0, 3, 1,
        // 2} sets seq 1 to order 3, seq 2 to 1 and seq 3 to 2.
        for (size_t seq = 1; seq < orders.size(); ++seq) {
            sqlite3_reset(m_update);
            sqlite3_bind_int(m_update, 1, orders[seq]);
            bindKeys(m_update, iso, 2);
            sqlite3_bind_int(m_update, 5, int(seq));
            if (sqlite3_step(m_update) != SQLITE_DONE)
                fail("updating an order number");
        }
        exec("COMMIT");
    }

    // The save's statements, prepared on first use and kept; one transaction.
    void save(const QDate& month, const SaveWork& work)
    {
        const QByteArray iso = monthIso(month);
        // All four save statements are prepared together on the first save, from that call's
        // column list.
        if (!m_stored) {
            m_stored = prepare(QByteArray::fromStdString("SELECT " + storedColumnList(work)
                                                         + " FROM CNFCAMES WHERE CDFILIAL = ? AND CDSERVFILI = ? "
                                                           "AND DTREFECNFMES = ?"));
            std::string sets;
            // The non-key columns in order, e.g. columns A and B after the four keys give "A = ?,
            // B = ?".
            for (size_t i = kKeyColumns; i < work.columns.size(); ++i)
                sets += (i > kKeyColumns ? ", " : "") + work.columns[i] + " = ?";
            m_row = prepare(QByteArray::fromStdString("UPDATE CNFCAMES SET " + sets
                                                      + " WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ? "
                                                        "AND NRSEQCNFMES = ?"));
            m_entry = prepare("INSERT INTO CNFCAMESHIST (CDFILIAL, CDSERVFILI, DTREFECNFMES, DTHRHIST, NMUSUARIO, "
                              "QTINCLUIDAS, QTALTERADAS, QTEXCLUIDAS) VALUES (?, ?, ?, ?, ?, 0, ?, 0)");
            m_item = prepare("INSERT INTO CNFCAMESHISTITEM (NRHIST, NRITEM, IDALTERACAO, NRSEQCNFMES, CDTIPOPRAT, "
                             "DSVALORANT, DSVALORNOVO) VALUES (?, ?, 'A', ?, ?, ?, ?)");
        }
        // The conflict read, the row updates and the history share one write transaction, with the
        // lock taken before the read so nothing else writes in between.
        exec("BEGIN IMMEDIATE");
        sqlite3_reset(m_stored);
        bindKeys(m_stored, iso, 1);
        // Only the number of stored rows is compared with the rows about to be written.
        if (fetch(m_stored).size() != work.rows.size())
            fail("reading the stored rows");
        for (const Row& row : work.rows) {
            sqlite3_reset(m_row);
            int p = 1;
            // Non-key values take parameters 1 to size-4, then the three keys and the sequence
            // from row[3]; with 10 columns that is 1–6, keys 7–9 and sequence 10.
            for (size_t i = kKeyColumns; i < row.size(); ++i)
                bindValue(m_row, p++, row[i]);
            bindKeys(m_row, iso, p);
            sqlite3_bind_int64(m_row, p + 3, sqlite3_int64(row[3].number));
            if (sqlite3_step(m_row) != SQLITE_DONE)
                fail("updating a row");
        }
        sqlite3_reset(m_entry);
        bindKeys(m_entry, iso, 1);
        // SQLITE_STATIC lets SQLite read work's buffers without copying them; work stays alive
        // past the step below.
        sqlite3_bind_text(m_entry, 4, work.time.data(), int(work.time.size()), SQLITE_STATIC);
        sqlite3_bind_text(m_entry, 5, work.user.data(), int(work.user.size()), SQLITE_STATIC);
        sqlite3_bind_int(m_entry, 6, int(work.rows.size()));
        if (sqlite3_step(m_entry) != SQLITE_DONE)
            fail("inserting the history entry");
        // The rowid of the entry just inserted is bound as every item's NRHIST.
        const sqlite3_int64 entry = sqlite3_last_insert_rowid(m_db);
        for (size_t r = 0; r < work.rows.size(); ++r) {
            sqlite3_reset(m_item);
            sqlite3_bind_int64(m_item, 1, entry);
            // Items are numbered from 1 in the order of work.rows.
            sqlite3_bind_int(m_item, 2, int(r + 1));
            sqlite3_bind_int64(m_item, 3, sqlite3_int64(work.rows[r][3].number));
            sqlite3_bind_text(m_item, 4, work.dishTypes[r].data(), int(work.dishTypes[r].size()), SQLITE_STATIC);
            sqlite3_bind_text(m_item, 5, work.before[r].data(), int(work.before[r].size()), SQLITE_STATIC);
            sqlite3_bind_text(m_item, 6, work.after[r].data(), int(work.after[r].size()), SQLITE_STATIC);
            if (sqlite3_step(m_item) != SQLITE_DONE)
                fail("inserting a history item");
        }
        exec("COMMIT");
    }

private:
    // Numbers bind as 64-bit integers, dropping any fraction; texts bind without a copy, so the
    // Value must live until the step.
    void bindValue(sqlite3_stmt* s, int p, const Value& v)
    {
        switch (v.kind) {
        case Value::Null: sqlite3_bind_null(s, p); break;
        case Value::Number: sqlite3_bind_int64(s, p, sqlite3_int64(v.number)); break;
        case Value::Text: sqlite3_bind_text(s, p, v.text.data(), int(v.text.size()), SQLITE_STATIC); break;
        }
    }

    // Steps an already bound and reset statement through all its rows.
    Rows fetch(sqlite3_stmt* s)
    {
        const int columns = sqlite3_column_count(s);
        Rows rows;
        rows.reserve(kMonthRows);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            Row row(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                // Integers and floats both become doubles; any other non-null type, blobs
                // included, is kept as its bytes.
                switch (sqlite3_column_type(s, c)) {
                case SQLITE_NULL: break;
                case SQLITE_INTEGER:
                case SQLITE_FLOAT:
                    row[size_t(c)].kind = Value::Number;
                    row[size_t(c)].number = sqlite3_column_double(s, c);
                    break;
                default:
                    row[size_t(c)].kind = Value::Text;
                    row[size_t(c)].text.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, c)),
                                               size_t(sqlite3_column_bytes(s, c)));
                }
            }
            rows.push_back(std::move(row));
        }
        // Any end other than SQLITE_DONE throws, so a partly read result is never returned.
        if (rc != SQLITE_DONE)
            fail("reading rows");
        return rows;
    }

    void bindKeys(sqlite3_stmt* s, const QByteArray& iso, int first)
    {
        // Function statics live as long as the program, so SQLITE_STATIC may point at them; the
        // month is bound with SQLITE_TRANSIENT because iso belongs to the caller and the kept
        // statement stays bound after it returns.
        static const QByteArray branch = bench::kBranch.toUtf8();
        static const QByteArray service = bench::kService.toUtf8();
        sqlite3_bind_text(s, first, branch.constData(), int(branch.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, first + 1, service.constData(), int(service.size()), SQLITE_STATIC);
        sqlite3_bind_text(s, first + 2, iso.constData(), int(iso.size()), SQLITE_TRANSIENT);
    }
    sqlite3_stmt* prepare(const QByteArray& sql)
    {
        sqlite3_stmt* s = nullptr;
        // SQLITE_PREPARE_PERSISTENT marks the statement as one that is kept and reused many times.
        if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
            SQLITE_OK)
            fail("preparing a statement");
        return s;
    }
    void exec(const char* sql)
    {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }
    [[noreturn]] void fail(const char* what)
    {
        // The message pairs the name of the step with the connection's latest SQLite error.
        throw host::Error(QStringLiteral("sqlite3, %1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(m_db))));
    }

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_select = nullptr;
    sqlite3_stmt* m_update = nullptr;
    sqlite3_stmt* m_other = nullptr;
    QByteArray m_otherSql;
    sqlite3_stmt* m_stored = nullptr;
    sqlite3_stmt* m_row = nullptr;
    sqlite3_stmt* m_entry = nullptr;
    sqlite3_stmt* m_item = nullptr;
};

// --- PostgreSQL ----------------------------------------------------------------------------

class Postgres {
    // Lets each Result clear its PGresult on leaving scope, including when check throws.
    struct Clear {
        void operator()(PGresult* r) const { PQclear(r); }
    };
    using Result = std::unique_ptr<PGresult, Clear>;

public:
    explicit Postgres(const QString& url)
    {
        m_conn = PQconnectdb(url.toUtf8().constData());
        // PQconnectdb returns a connection object even on failure; its status tells whether the
        // connection came up.
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw host::Error(QStringLiteral("libpq: ") + QString::fromUtf8(PQerrorMessage(m_conn)));
        // Prepared once per connection, as a server connection would keep them.
        QByteArray select = bench::monthSelect().toUtf8();
        // Each ? of the sorted month SELECT becomes $1, $2, $3 in turn, the third cast to date, so
        // the WHERE ends with "DTREFECNFMES = $3::date" and PostgreSQL sorts the rows.
        for (int n = 1; select.contains('?'); ++n)
            select.replace(select.indexOf('?'), 1, "$" + QByteArray::number(n) + (n == 3 ? "::date" : ""));
        prepare("month", select);
        // unnest pairs the two arrays element by element into rows (SEQ, ORD), and each stored row
        // whose sequence matches gets that order.
        prepare("orders", "UPDATE CNFCAMES C SET NRORDCNFMES = N.ORD "
                          "FROM unnest($4::int[], $5::int[]) AS N(SEQ, ORD) "
                          "WHERE C.CDFILIAL = $1 AND C.CDSERVFILI = $2 AND C.DTREFECNFMES = $3::date "
                          "AND C.NRSEQCNFMES = N.SEQ");
    }
    ~Postgres() { PQfinish(m_conn); }
    Postgres(const Postgres&) = delete;
    Postgres& operator=(const Postgres&) = delete;

    Rows readMonth(const QDate& month)
    {
        const QByteArray iso = monthIso(month);
        const QByteArray branch = bench::kBranch.toUtf8();
        const QByteArray service = bench::kService.toUtf8();
        const char* params[] = {branch.constData(), service.constData(), iso.constData()};
        // The three parameters go as text and results come back as text (format 0), parsed in
        // fetch.
        Result result(PQexecPrepared(m_conn, "month", 3, params, nullptr, nullptr, 0));
        check(result.get(), PGRES_TUPLES_OK, "reading the month");
        return fetch(result.get());
    }

    Rows readAll(const QByteArray& sql)
    {
        // Sent unprepared on every call.
        Result result(PQexec(m_conn, sql.constData()));
        check(result.get(), PGRES_TUPLES_OK, "reading rows");
        return fetch(result.get());
    }

private:
    static Rows fetch(PGresult* result)
    {
        const int n = PQntuples(result);
        const int columns = PQnfields(result);
        std::vector<bool> numeric(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            const Oid type = PQftype(result, c);
            // A fixed set of type OIDs marks a column as numeric; any other type stays text.
            numeric[size_t(c)] = type == 20 || type == 21 || type == 23 || type == 700 || type == 701 || type == 1700;
        }
        Rows rows;
        rows.reserve(size_t(n));
        for (int r = 0; r < n; ++r) {
            Row row(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                // Null cells are skipped, leaving the default Null value.
                if (PQgetisnull(result, r, c))
                    continue;
                const char* text = PQgetvalue(result, r, c);
                if (numeric[size_t(c)]) {
                    row[size_t(c)].kind = Value::Number;
                    // strtod parses the text form, e.g. "42" gives 42.0.
                    row[size_t(c)].number = std::strtod(text, nullptr);
                } else {
                    row[size_t(c)].kind = Value::Text;
                    row[size_t(c)].text.assign(text, size_t(PQgetlength(result, r, c)));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

public:
    // One statement for the whole reorder: the sequence and order numbers as two arrays.
    void updateOrders(const QDate& month, const std::vector<int>& orders)
    {
        // Array literals from orders[1] onward, e.g. orders {0, 3, 1, 2} give "{1,2,3}" and
        // "{3,1,2}"; with one element or none both are "{}" and no row changes.
        QByteArray seqs = "{";
        QByteArray ords = "{";
        for (size_t seq = 1; seq < orders.size(); ++seq) {
            if (seq > 1) {
                seqs += ',';
                ords += ',';
            }
            seqs += QByteArray::number(qulonglong(seq));
            ords += QByteArray::number(orders[seq]);
        }
        seqs += '}';
        ords += '}';
        const QByteArray iso = monthIso(month);
        const QByteArray branch = bench::kBranch.toUtf8();
        const QByteArray service = bench::kService.toUtf8();
        const char* params[] = {branch.constData(), service.constData(), iso.constData(), seqs.constData(),
                                ords.constData()};
        // A single statement in autocommit, so the reorder applies whole or not at all.
        Result result(PQexecPrepared(m_conn, "orders", 5, params, nullptr, nullptr, 0));
        check(result.get(), PGRES_COMMAND_OK, "updating the order numbers");
    }

    // The same work set-based: the stored rows read, one UPDATE from arrays, the entry,
    // one INSERT of the items from arrays; one transaction.
    void save(const QDate& month, const SaveWork& work)
    {
        const size_t width = work.columns.size();
        // Prepared once per connection, from the first work's columns, and reused by later saves.
        if (!m_savePrepared) {
            std::string read = "SELECT " + storedColumnList(work)
                + " FROM CNFCAMES WHERE CDFILIAL = $1 AND CDSERVFILI = $2 AND DTREFECNFMES = $3::date";
            prepare("stored", QByteArray::fromStdString(read));
            std::string sets, arrays, names;
            for (size_t i = kKeyColumns; i < width; ++i) {
                const std::string n = std::to_string(i - kKeyColumns + 1);
                sets += (i > kKeyColumns ? ", " : "") + work.columns[i] + " = U.P" + n;
                // Each non-key column becomes an array parameter typed by numeric; with 10 columns
                // that is $1 to $6, $7 for the sequences, and $8 to $10 for branch, service and
                // month.
                arrays += (i > kKeyColumns ? ", $" : "$") + n + (work.numeric[i] ? "::int8[]" : "::text[]");
                names += (i > kKeyColumns ? ", P" : "P") + n;
            }
            const std::string seq = std::to_string(width - kKeyColumns + 1);
            prepare("rows", QByteArray::fromStdString(
                                "UPDATE CNFCAMES C SET " + sets + " FROM unnest(" + arrays + ", $" + seq + "::int8[]) AS U("
                                + names + ", SEQ) WHERE C.CDFILIAL = $" + std::to_string(width - kKeyColumns + 2)
                                + " AND C.CDSERVFILI = $" + std::to_string(width - kKeyColumns + 3)
                                + " AND C.DTREFECNFMES = $" + std::to_string(width - kKeyColumns + 4)
                                + "::date AND C.NRSEQCNFMES = U.SEQ"));
            // RETURNING NRHIST gives back the new entry's number, passed below as the items' $1.
            prepare("entry", "INSERT INTO CNFCAMESHIST (CDFILIAL, CDSERVFILI, DTREFECNFMES, DTHRHIST, NMUSUARIO, "
                             "QTINCLUIDAS, QTALTERADAS, QTEXCLUIDAS) VALUES ($1, $2, $3::date, $4, $5, 0, $6, 0) "
                             "RETURNING NRHIST");
            // WITH ORDINALITY numbers the unnested elements from 1, and that number N is stored as
            // NRITEM.
            prepare("items", "INSERT INTO CNFCAMESHISTITEM (NRHIST, NRITEM, IDALTERACAO, NRSEQCNFMES, CDTIPOPRAT, "
                             "DSVALORANT, DSVALORNOVO) SELECT $1, N, 'A', S, T, B, A FROM "
                             "unnest($2::int8[], $3::text[], $4::text[], $5::text[]) WITH ORDINALITY AS I(S, T, B, A, N)");
            m_savePrepared = true;
        }
        const QByteArray iso = monthIso(month);
        const QByteArray branch = bench::kBranch.toUtf8();
        const QByteArray service = bench::kService.toUtf8();
        // Plain BEGIN; the stored read, both inserts and the update share this transaction until
        // COMMIT.
        run("BEGIN");
        {
            const char* params[] = {branch.constData(), service.constData(), iso.constData()};
            Result stored(PQexecPrepared(m_conn, "stored", 3, params, nullptr, nullptr, 0));
            check(stored.get(), PGRES_TUPLES_OK, "reading the stored rows");
            // Only the count of stored rows is compared with work.rows.
            if (fetch(stored.get()).size() != work.rows.size())
                throw host::Error(QStringLiteral("libpq: the stored rows are not all there"));
        }
        // One array literal per non-key column, plus a last one for the sequence numbers.
        std::vector<std::string> arrays(width - kKeyColumns + 1, "{");
        for (size_t r = 0; r < work.rows.size(); ++r) {
            const Row& row = work.rows[r];
            for (size_t i = kKeyColumns; i <= width; ++i) {
                std::string& a = arrays[i - kKeyColumns];
                if (r)
                    a += ',';
                // The extra index i == width puts the row's sequence from row[3] into the last
                // array.
                const Value& v = i == width ? row[3] : row[i];
                // NULL stays unquoted so it becomes an array null; texts are always quoted, so a
                // text reading NULL stays a string.
                if (v.kind == Value::Null)
                    a += "NULL";
                else if (v.kind == Value::Number)
                    a += std::to_string(static_cast<long long>(v.number));
                else
                    quoted(a, v.text);
            }
        }
        std::vector<const char*> params;
        // The pointers are taken after each closing brace, and arrays is not changed afterwards,
        // so they stay valid for the call.
        for (std::string& a : arrays) {
            a += '}';
            params.push_back(a.c_str());
        }
        params.push_back(branch.constData());
        params.push_back(service.constData());
        params.push_back(iso.constData());
        // Parameters follow the prepared order: non-key arrays, the sequence array, then branch,
        // service and month.
        Result rows(PQexecPrepared(m_conn, "rows", int(params.size()), params.data(), nullptr, nullptr, 0));
        check(rows.get(), PGRES_COMMAND_OK, "updating the rows");

        // The number of rows written goes as text into QTALTERADAS ($6).
        const std::string count = std::to_string(work.rows.size());
        const char* entryParams[] = {branch.constData(), service.constData(), iso.constData(), work.time.c_str(),
                                     work.user.c_str(), count.c_str()};
        Result entry(PQexecPrepared(m_conn, "entry", 6, entryParams, nullptr, nullptr, 0));
        check(entry.get(), PGRES_TUPLES_OK, "inserting the history entry");
        // Four parallel arrays for the items, in the order of work.rows.
        std::string seqs = "{", types = "{", before = "{", after = "{";
        for (size_t r = 0; r < work.rows.size(); ++r) {
            const char* sep = r ? "," : "";
            seqs += sep + std::to_string(static_cast<long long>(work.rows[r][3].number));
            types += sep;
            quoted(types, work.dishTypes[r]);
            before += sep;
            quoted(before, work.before[r]);
            after += sep;
            quoted(after, work.after[r]);
        }
        seqs += '}';
        types += '}';
        before += '}';
        after += '}';
        // The entry's NRHIST goes on as text, taken straight from the RETURNING result.
        const char* itemParams[] = {PQgetvalue(entry.get(), 0, 0), seqs.c_str(), types.c_str(), before.c_str(),
                                    after.c_str()};
        Result items(PQexecPrepared(m_conn, "items", 5, itemParams, nullptr, nullptr, 0));
        check(items.get(), PGRES_COMMAND_OK, "inserting the history items");
        run("COMMIT");
    }

private:
    // Writes text as a quoted array element with a backslash before each double quote or
    // backslash, e.g. a"b becomes "a\"b".
    static void quoted(std::string& out, const std::string& text)
    {
        out += '"';
        for (const char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += '"';
    }
    void run(const char* sql)
    {
        Result result(PQexec(m_conn, sql));
        check(result.get(), PGRES_COMMAND_OK, sql);
    }
    void prepare(const char* name, const QByteArray& sql)
    {
        Result result(PQprepare(m_conn, name, sql.constData(), 0, nullptr));
        check(result.get(), PGRES_COMMAND_OK, "preparing a statement");
    }
    void check(PGresult* result, ExecStatusType wanted, const char* what)
    {
        // The error text comes from the connection's latest message.
        if (PQresultStatus(result) != wanted)
            throw host::Error(QStringLiteral("libpq, %1: %2").arg(QLatin1String(what), QString::fromUtf8(PQerrorMessage(m_conn))));
    }

    PGconn* m_conn = nullptr;
    bool m_savePrepared = false;
};

// --- the leanest CBOR ------------------------------------------------------------------------


inline QByteArray encodeRows(const Rows& rows)
{
    std::string out;
    // About 12 bytes per value as a starting size; the string grows if more are needed.
    out.reserve(rows.size() * kMonthColumns * 12);
    // Outer array head, then each row as its own array; e.g. 999 rows give the bytes 0x99 0x03
    // 0xE7, the two-byte length form.
    lean::head(out, 4, rows.size());
    for (const Row& row : rows) {
        lean::head(out, 4, row.size());
        for (const Value& v : row) {
            if (v.kind == Value::Null) {
                lean::null(out);
            } else if (v.kind == Value::Number) {
                // Every number takes nine bytes as a double, even a small integer.
                lean::number(out, v.number);
            } else {
                // The text head carries the UTF-8 byte length, e.g. "0001" gives 0x64 followed by
                // its four bytes.
                lean::head(out, 3, v.text.size());
                out += v.text;
            }
        }
    }
    // The encoded bytes are copied into the returned QByteArray.
    return QByteArray(out.data(), qsizetype(out.size()));
}

inline DecodedRows decodeRows(const QByteArray& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const unsigned char* end = p + bytes.size();
    // Throws before any read that would pass end.
    const auto need = [&](qsizetype n) {
        if (end - p < n)
            throw host::Error(QStringLiteral("lean CBOR: truncated"));
    };
    need(1);
    // The top three bits are the CBOR major type, and 4 is an array.
    if ((*p >> 5) != 4)
        throw host::Error(QStringLiteral("lean CBOR: not an array"));
    // readHead moves p past the head and its length bytes.
    const quint64 count = lean::readHead(p, end);
    DecodedRows rows;
    rows.reserve(size_t(count));
    for (quint64 r = 0; r < count; ++r) {
        need(1);
        if ((*p >> 5) != 4)
            throw host::Error(QStringLiteral("lean CBOR: a row is not an array"));
        const quint64 columns = lean::readHead(p, end);
        std::vector<Decoded> row(static_cast<size_t>(columns));
        for (Decoded& v : row) {
            need(1);
            // Only the three forms encodeRows writes are accepted (0xf6 null, 0xfb double, major
            // type 3 text); anything else throws.
            if (*p == 0xf6) {
                ++p;
            } else if (*p == 0xfb) {
                ++p;
                need(8);
                quint64 bits = 0;
                // The eight bytes are joined most significant first, then copied bitwise into the
                // double, the reverse of lean::number.
                for (int i = 0; i < 8; ++i)
                    bits = (bits << 8) | *p++;
                v.kind = Value::Number;
                std::memcpy(&v.number, &bits, sizeof bits);
            } else if ((*p >> 5) == 3) {
                const quint64 size = lean::readHead(p, end);
                need(qsizetype(size));
                v.kind = Value::Text;
                // Converted from UTF-8 into QString, as a record set holds text.
                v.text = QString::fromUtf8(reinterpret_cast<const char*>(p), qsizetype(size));
                p += size;
            } else {
                throw host::Error(QStringLiteral("lean CBOR: unexpected value"));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace bench::floor
