#pragma once
// Statements run over many rows at once, on the connection Qt SQL opened. The rows of one
// statement are gathered first and run together:
//   SQLite      the statement prepared once through the sqlite3 C API, then bound, stepped
//               and reset for each row (no QVariant per value, no positional binding);
//   PostgreSQL  ONE statement for all the rows, each parameter column sent as an array
//               (INSERT ... SELECT FROM unnest, UPDATE ... FROM unnest, DELETE ... USING
//               unnest, SELECT ... JOIN unnest WITH ORDINALITY): one round trip;
//   otherwise   Qt SQL, one prepared query executed per row.
// Failures are thrown as DatabaseFailure (server/StorageErrors.h), classified the same way
// whichever way the statement ran.
#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

enum class BatchType { Text, Integer, Date };

struct BatchColumn {
    QByteArray name;
    BatchType type = BatchType::Text;
};

struct BatchPlan {
    enum class Kind { Insert, Update, Delete, Select };
    Kind kind = Kind::Insert;
    QByteArray table;
    // Insert: the inserted columns; Update: the columns set; Select: the columns read.
    QList<BatchColumn> values;
    // Update, Delete, Select: the row matches when each of these equals its parameter.
    QList<BatchColumn> keys;
};

enum class BatchBackend {
    Native, // the database's own library when the driver is one we speak, else Qt SQL
    QtSql,  // always Qt SQL
};

// One row read by a Select, its columns in the order of BatchPlan::values: null, a
// number (qlonglong or double) or a text, as Qt SQL would hand them over.
class BatchRow {
public:
    virtual ~BatchRow() = default;
    virtual QVariant value(int column) const = 0;

    // The same value without building a QVariant: its kind, and the number or the
    // text's UTF-8 bytes (valid until the next row). A value of another kind comes as
    // its text (a date as yyyy-MM-dd).
    enum class Cell { Null, Integer, Real, Text };
    virtual Cell cell(int column, qint64& integer, double& real, QByteArray& text) const;
};

class NativeBatch {
public:
    virtual ~NativeBatch() = default;
    NativeBatch(const NativeBatch&) = delete;
    NativeBatch& operator=(const NativeBatch&) = delete;

    // The parameters of the next row: the values' columns, then the keys' (Update: the
    // columns set, then the keys). A QVariant as a stored row holds it: QString,
    // qlonglong, QDate or null.
    void add(const QVariant& value);
    // A text already in UTF-8.
    void addUtf8(QByteArrayView text);
    void addInteger(qint64 value);
    void addDate(const QDate& date);
    void addNull();

    int rowCount() const;

    // Runs the statement over the rows added since the last run and forgets them. For a
    // Select, `found` is called for every row read with the index (from 0) of the
    // parameter row it matched. Throws DatabaseFailure.
    void run(const std::function<void(int row, const BatchRow& values)>& found = {});

protected:
    explicit NativeBatch(const BatchPlan& plan);

    struct Slot {
        bool null = true;
        qint64 integer = 0;
        std::size_t offset = 0; // text, date (ISO) in m_bytes
        std::size_t length = 0;
    };
    const Slot& slot(int row, int param) const { return m_slots[std::size_t(row * m_width + param)]; }
    const char* bytes(const Slot& s) const { return m_bytes.data() + s.offset; }
    BatchType paramType(int param) const { return m_types[std::size_t(param)]; }
    int width() const { return m_width; }
    const BatchPlan& plan() const { return m_plan; }

    virtual void execute(int rows, const std::function<void(int, const BatchRow&)>& found) = 0;

private:
    BatchPlan m_plan;
    std::vector<BatchType> m_types; // per parameter
    int m_width = 0;
    std::vector<Slot> m_slots;
    std::string m_bytes;
};

// A text read from a database library as a QVariant. The one-character texts of a row
// (its flags) share one string each instead of allocating their own.
QVariant textValue(const char* utf8, int length);

// A batch for the statement `plan` on `db`. Throws DatabaseFailure when it cannot be prepared.
std::unique_ptr<NativeBatch> makeBatch(QSqlDatabase& db, const BatchPlan& plan,
                                       BatchBackend backend = BatchBackend::Native);

// The statement text with "?" parameters, one row per execution (SQLite, Qt SQL).
QByteArray rowStatement(const BatchPlan& plan);
// The set-based statement over parameter arrays "$1", "$2", ... (PostgreSQL).
QByteArray arrayStatement(const BatchPlan& plan);
// The elements given as a PostgreSQL array literal: every text quoted and escaped,
// nulls as NULL, so that any text (quotes, backslashes, commas, braces, blanks, the word
// NULL) comes back exactly as given.
QByteArray arrayLiteral(const QList<std::optional<QByteArray>>& texts);

// Per engine (SqliteBatch.cpp, PgBatch.cpp); nullptr when the handle is not theirs.
std::unique_ptr<NativeBatch> sqliteBatch(QSqlDatabase& db, const BatchPlan& plan);
std::unique_ptr<NativeBatch> pgBatch(QSqlDatabase& db, const BatchPlan& plan);
std::unique_ptr<NativeBatch> qtBatch(QSqlDatabase& db, const BatchPlan& plan);

} // namespace server
