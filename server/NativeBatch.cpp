/*
 * Collects the parameters of many rows for one statement shape (a BatchPlan) into a flat list of
 * slots with a shared byte buffer, then runs them through a backend. Parameters are added in
 * column order, row after row: for Insert and Update the value columns come first, then the key
 * columns, and add() takes each slot's type from its position in the row. run() hands all complete
 * rows to the backend's execute and clears both buffers afterwards, also when execute throws.
 * rowStatement builds the one-row SQL with ? placeholders, and arrayStatement builds a statement
 * that unnests one array parameter per column. makeBatch returns a PostgreSQL or SQLite backend
 * when one is available, otherwise QtBatch, which runs the prepared one-row statement once per
 * row.
 */
#include "server/NativeBatch.h"

#include "host/util/AsciiLetters.h"
#include "server/SqlEngine.h"
#include "server/StorageErrors.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

namespace server {

NativeBatch::NativeBatch(const BatchPlan& plan) : m_plan(plan)
{
    // Types in slot order. Value columns are parameters only for Insert and Update. For Select
    // they are the columns read, and Delete has none, so those two bind keys alone.
    if (plan.kind == BatchPlan::Kind::Insert || plan.kind == BatchPlan::Kind::Update)
        for (const BatchColumn& c : plan.values)
            m_types.push_back(c.type);
    for (const BatchColumn& c : plan.keys)
        m_types.push_back(c.type);
    m_width = int(m_types.size());
}

int NativeBatch::rowCount() const
{
    // Counts whole rows only: with width 3 and 7 slots it gives 2, and the seventh slot, a partial
    // row, is not run. A plan with no parameters counts 0, which also avoids dividing by zero.
    return m_width == 0 ? 0 : int(m_slots.size() / std::size_t(m_width));
}

void NativeBatch::addNull()
{
    // The default slot is the one add() uses for an invalid or null value.
    m_slots.push_back(Slot{});
}

void NativeBatch::addInteger(qint64 value)
{
    Slot s;
    s.null = false;
    s.integer = value;
    m_slots.push_back(s);
}

void NativeBatch::addDate(const QDate& date)
{
    // yyyy-MM-dd written by hand: a key of every row carries one.
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    // Invalid dates and years outside 1000..9999 fall back to QDate's own ISO text, because the
    // hand-written form has exactly four year digits.
    if (!date.isValid() || y < 1000 || y > 9999) {
        addUtf8(date.toString(Qt::ISODate).toLatin1());
        return;
    }
    // Each digit comes from division and remainder, so month 7 gives '0' then '7'.
    const char iso[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10), char('0' + y % 10),
                          '-', char('0' + m / 10), char('0' + m % 10), '-', char('0' + d / 10), char('0' + d % 10)};
    addUtf8(QByteArrayView(iso, sizeof iso));
}

void NativeBatch::addUtf8(QByteArrayView text)
{
    Slot s;
    s.null = false;
    // The slot keeps an offset and a length into m_bytes, not a pointer, so later appends that
    // grow the buffer leave earlier slots valid.
    s.offset = m_bytes.size();
    s.length = std::size_t(text.size());
    m_bytes.append(text.constData(), std::size_t(text.size()));
    m_slots.push_back(s);
}

void NativeBatch::add(const QVariant& value)
{
    // A null of any column becomes a null slot without looking at the column's type.
    if (!value.isValid() || value.isNull()) {
        addNull();
        return;
    }
    // The slot's position within its row picks the type. With width 4 and 9 slots already added,
    // this value is column 1 of the third row.
    const BatchType type = m_types[m_slots.size() % std::size_t(m_width)];
    switch (type) {
    case BatchType::Integer:
        addInteger(value.toLongLong());
        return;
    case BatchType::Date:
        addDate(value.toDate());
        return;
    case BatchType::Text: {
        // Most texts of a month are plain ASCII: copied straight, without a UTF-8 pass.
        const QString text = value.typeId() == QMetaType::QString ? *static_cast<const QString*>(value.constData())
                                                                  : value.toString();
        const char16_t* p = QStringView(text).utf16();
        const qsizetype n = text.size();
        qsizetype i = 0;
        // Finds the first non-ASCII unit; if there is one, the whole text goes through toUtf8
        // instead.
        while (i < n && p[i] < 0x80)
            ++i;
        if (i < n) {
            addUtf8(text.toUtf8());
            return;
        }
        Slot s;
        s.null = false;
        s.offset = m_bytes.size();
        s.length = std::size_t(n);
        // Pure ASCII, so each UTF-16 unit is stored as one byte.
        for (qsizetype k = 0; k < n; ++k)
            m_bytes.push_back(char(p[k]));
        m_slots.push_back(s);
        return;
    }
    }
}

void NativeBatch::run(const std::function<void(int row, const BatchRow& values)>& found)
{
    const int rows = rowCount();
    if (rows > 0) {
        try {
            execute(rows, found);
        } catch (...) {
            // Clearing on both paths means a failed batch keeps none of its rows for the next run.
            m_slots.clear();
            m_bytes.clear();
            throw;
        }
    }
    // Also drops the slots of an incomplete last row, which execute never saw.
    m_slots.clear();
    m_bytes.clear();
}

// Classifies a column for a backend that binds by kind. Dates become ISO text, strings and other
// kinds their UTF-8 text, and a null of any kind becomes Null. Only the out-parameter that matches
// the returned kind is set.
BatchRow::Cell BatchRow::cell(int column, qint64& integer, double& real, QByteArray& text) const
{
    const QVariant v = value(column);
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return Cell::Null;
    case QMetaType::Int:
    case QMetaType::LongLong:
        integer = v.toLongLong();
        return Cell::Integer;
    case QMetaType::Double:
        real = v.toDouble();
        return Cell::Real;
    case QMetaType::QDate:
        text = v.toDate().toString(Qt::ISODate).toUtf8();
        return Cell::Text;
    default:
        // A typed null, such as a null QString, counts as Null rather than as empty text.
        if (v.isNull())
            return Cell::Null;
        text = v.toString().toUtf8();
        return Cell::Text;
    }
}

QVariant textValue(const char* utf8, int length)
{
    // A one-byte ASCII text goes through host::asciiLetter. Any other length, 0 included, is
    // decoded by QString::fromUtf8.
    if (length == 1 && static_cast<unsigned char>(utf8[0]) < 0x80)
        return host::asciiLetter(utf8[0]);
    return QString::fromUtf8(utf8, length);
}

// Placeholders follow slot order. For example, Delete with keys A and B on table T gives DELETE
// FROM T WHERE A = ? AND B = ?, and Update puts its SET values before the WHERE keys.
QByteArray rowStatement(const BatchPlan& plan)
{
    QByteArray sql;
    const auto where = [&] {
        sql += " WHERE ";
        for (int i = 0; i < plan.keys.size(); ++i)
            sql += (i ? " AND " : "") + plan.keys[i].name + " = ?";
    };
    switch (plan.kind) {
    case BatchPlan::Kind::Insert:
        sql = "INSERT INTO " + plan.table + " (";
        for (int i = 0; i < plan.values.size(); ++i)
            sql += (i ? ", " : "") + plan.values[i].name;
        sql += ") VALUES (";
        for (int i = 0; i < plan.values.size(); ++i)
            sql += i ? ", ?" : "?";
        sql += ')';
        break;
    case BatchPlan::Kind::Update:
        sql = "UPDATE " + plan.table + " SET ";
        for (int i = 0; i < plan.values.size(); ++i)
            sql += (i ? ", " : "") + plan.values[i].name + " = ?";
        where();
        break;
    case BatchPlan::Kind::Delete:
        sql = "DELETE FROM " + plan.table;
        where();
        break;
    case BatchPlan::Kind::Select:
        sql = "SELECT ";
        for (int i = 0; i < plan.values.size(); ++i)
            sql += (i ? ", " : "") + plan.values[i].name;
        sql += " FROM " + plan.table;
        where();
        break;
    }
    return sql;
}

namespace {

const char* arrayType(BatchType type)
{
    switch (type) {
    case BatchType::Text: return "text[]";
    case BatchType::Integer: return "int8[]";
    case BatchType::Date: return "date[]";
    }
    // Reached only by a value outside the three enumerators.
    return "text[]";
}

} // namespace

// Example: Update of text column X keyed by integer column K on T gives UPDATE T AS T_ SET X =
// B_.P1 FROM unnest($1::text[], $2::int8[]) AS B_(P1, P2) WHERE T_.K = B_.P2.
QByteArray arrayStatement(const BatchPlan& plan)
{
    // The parameter arrays unnested side by side into the columns P1, P2, ... of B_.
    QList<BatchType> types;
    if (plan.kind == BatchPlan::Kind::Insert || plan.kind == BatchPlan::Kind::Update)
        for (const BatchColumn& c : plan.values)
            types << c.type;
    for (const BatchColumn& c : plan.keys)
        types << c.type;
    QByteArray arrays = "unnest(";
    QByteArray names;
    for (int i = 0; i < types.size(); ++i) {
        arrays += (i ? ", $" : "$") + QByteArray::number(i + 1) + "::" + arrayType(types[i]);
        names += (i ? ", P" : "P") + QByteArray::number(i + 1);
    }
    arrays += ')';
    // Key parameters follow the value parameters, so key i is P(firstKey+i+1). For Delete and
    // Select firstKey is 0.
    const int firstKey = int(types.size() - plan.keys.size());
    const auto match = [&] {
        QByteArray on;
        for (int i = 0; i < plan.keys.size(); ++i)
            on += (i ? " AND T_." : "T_.") + plan.keys[i].name + " = B_.P" + QByteArray::number(firstKey + i + 1);
        return on;
    };

    QByteArray sql;
    switch (plan.kind) {
    case BatchPlan::Kind::Insert:
        sql = "INSERT INTO " + plan.table + " (";
        for (int i = 0; i < plan.values.size(); ++i)
            sql += (i ? ", " : "") + plan.values[i].name;
        // unnest yields one row per array index, with its columns in value order, so each index
        // inserts one row.
        sql += ") SELECT * FROM " + arrays;
        break;
    case BatchPlan::Kind::Update:
        sql = "UPDATE " + plan.table + " AS T_ SET ";
        for (int i = 0; i < plan.values.size(); ++i)
            sql += (i ? ", " : "") + plan.values[i].name + " = B_.P" + QByteArray::number(i + 1);
        sql += " FROM " + arrays + " AS B_(" + names + ") WHERE " + match();
        break;
    case BatchPlan::Kind::Delete:
        sql = "DELETE FROM " + plan.table + " AS T_ USING " + arrays + " AS B_(" + names + ") WHERE " + match();
        break;
    case BatchPlan::Kind::Select:
        // The parameter row's number first, so that every row read names its look-up.
        sql = "SELECT B_.N_";
        for (const BatchColumn& c : plan.values)
            sql += ", T_." + c.name;
        // WITH ORDINALITY numbers the unnested rows from 1 into N_. A look-up with no matching row
        // yields nothing, and one matching several rows yields each of them.
        sql += " FROM " + arrays + " WITH ORDINALITY AS B_(" + names + ", N_) JOIN " + plan.table + " AS T_ ON "
            + match() + " ORDER BY B_.N_";
        break;
    }
    return sql;
}

namespace {

// Qt SQL, one prepared query run per row: for drivers whose library we do not speak.
class QtBatch : public NativeBatch {
public:
    // The one-row statement is prepared once. A prepare failure throws from the constructor, so
    // qtBatch and makeBatch pass it on.
    QtBatch(QSqlDatabase& db, const BatchPlan& plan) : NativeBatch(plan), m_db(db), m_query(db)
    {
        m_query.setForwardOnly(true);
        if (!m_query.prepare(QString::fromUtf8(rowStatement(plan))))
            throw databaseFailure(m_query.lastError());
    }
    ~QtBatch() override { m_query.finish(); }

private:
    class Row : public BatchRow {
    public:
        // Reads from the live query at its current row, so a Row is valid only inside the found
        // callback.
        explicit Row(const QSqlQuery& q) : m_q(q) {}
        QVariant value(int column) const override
        {
            const QVariant v = m_q.value(column);
            // Typed nulls from the driver become invalid QVariants, so readers have one kind of
            // null to test.
            return v.isNull() ? QVariant() : v;
        }

    private:
        const QSqlQuery& m_q;
    };

    void execute(int rows, const std::function<void(int, const BatchRow&)>& found) override
    {
        for (int r = 0; r < rows; ++r) {
            // Binds by position in slot order, which matches the placeholder order of
            // rowStatement.
            for (int p = 0; p < width(); ++p) {
                const Slot& s = slot(r, p);
                if (s.null) {
                    m_query.addBindValue(QVariant());
                    continue;
                }
                // Text is decoded only for Text and Date slots; Integer slots carry their number.
                const QString text = paramType(p) == BatchType::Integer
                    ? QString()
                    : QString::fromUtf8(bytes(s), qsizetype(s.length));
                switch (paramType(p)) {
                case BatchType::Integer: m_query.addBindValue(qlonglong(s.integer)); break;
                case BatchType::Text: m_query.addBindValue(text); break;
                // A date slot holds ISO text. It is parsed back and passed to sqlDate together
                // with the connection before binding.
                case BatchType::Date: m_query.addBindValue(sqlDate(m_db, QDate::fromString(text, Qt::ISODate))); break;
                }
            }
            if (!m_query.exec())
                throw databaseFailure(m_query.lastError());
            if (plan().kind == BatchPlan::Kind::Select) {
                const Row row(m_query);
                while (m_query.next())
                    if (found)
                        found(r, row);
                // next() also stops on an error, so lastError tells a failed read from the end of
                // the rows.
                if (m_query.lastError().isValid())
                    throw databaseFailure(m_query.lastError());
                // Releases this row's result before the next row binds and executes.
                m_query.finish();
            }
        }
    }

    QSqlDatabase& m_db;
    QSqlQuery m_query;
};

} // namespace

std::unique_ptr<NativeBatch> qtBatch(QSqlDatabase& db, const BatchPlan& plan)
{
    return std::make_unique<QtBatch>(db, plan);
}

std::unique_ptr<NativeBatch> makeBatch(QSqlDatabase& db, const BatchPlan& plan, BatchBackend backend)
{
    // Native only on an open connection. Another driver, or a null answer from pgBatch or
    // sqliteBatch, falls back to Qt SQL.
    if (backend == BatchBackend::Native && db.isOpen()) {
        std::unique_ptr<NativeBatch> native;
        if (isPostgres(db))
            native = pgBatch(db, plan);
        else if (db.driverName() == QLatin1String("QSQLITE"))
            native = sqliteBatch(db, plan);
        if (native)
            return native;
    }
    return qtBatch(db, plan);
}

} // namespace server
