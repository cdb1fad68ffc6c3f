#include "host/data/Query.h"

#include "host/util/DateTime.h"
#include "host/util/Errors.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

#include <algorithm>

namespace host {

namespace {

constexpr int kDefaultStringSize = 255;

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// The ":NAME" placeholders of a statement as written, in order, each once. Quoted
// literals and identifiers, comments and PostgreSQL casts ("::") are not placeholders.
QStringList placeholders(const QString& sql)
{
    QStringList names;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = sql.indexOf(c, i + 1);
            i = close < 0 ? n : close + 1; // a doubled quote just re-enters the literal
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const qsizetype eol = sql.indexOf(QLatin1Char('\n'), i);
            i = eol < 0 ? n : eol + 1;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && sql.at(i + 1) == QLatin1Char(':')) {
            i += 2;
        } else if (c == QLatin1Char(':') && i + 1 < n && isNameChar(sql.at(i + 1))) {
            qsizetype end = i + 1;
            while (end < n && isNameChar(sql.at(end)))
                ++end;
            const QString name = sql.mid(i + 1, end - i - 1);
            if (!names.contains(name))
                names << name;
            i = end;
        } else {
            ++i;
        }
    }
    return names;
}

QString engineName(SqlEngine engine)
{
    switch (engine) {
    case SqlEngine::Generic: return QStringLiteral("genérico");
    case SqlEngine::Oracle: return QStringLiteral("Oracle");
    case SqlEngine::MsSql: return QStringLiteral("MS SQL Server");
    case SqlEngine::InterBase: return QStringLiteral("InterBase");
    }
    return QString();
}

QString queryLabel(const QObject* query)
{
    return query->objectName().isEmpty() ? QStringLiteral("consulta") : query->objectName();
}

// Database dates become day numbers. SQLite keeps dates as text, so ISO texts are read
// as dates too; anything else is left to the field's own conversion (which names the field).
QVariant asDayNumber(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return dateToDays(value.toDate());
    case QMetaType::QDateTime:
        return dateTimeToDays(value.toDateTime());
    case QMetaType::QString: {
        // "YYYY-MM-DD", optionally followed by "T" or a blank and the time of day.
        const QString text = value.toString().trimmed();
        qsizetype separator = text.indexOf(QLatin1Char('T'));
        if (separator < 0)
            separator = text.indexOf(QLatin1Char(' '));
        const QDate date = QDate::fromString(separator < 0 ? text : text.left(separator), Qt::ISODate);
        if (!date.isValid())
            return value;
        if (separator < 0)
            return dateToDays(date);
        const QTime time = QTime::fromString(text.mid(separator + 1).trimmed(), Qt::ISODateWithMs);
        if (!time.isValid())
            return value;
        // Wall-clock values: read as UTC so no daylight-saving rule can move them.
        return dateTimeToDays(QDateTime(date, time, Qt::UTC));
    }
    default:
        return value;
    }
}

QVariant normalised(const FieldDef& def, const QVariant& value)
{
    if (value.isNull())
        return QVariant();
    return def.normalise(def.type == FieldType::DateTime ? asDayNumber(value) : value);
}

FieldType derivedType(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return FieldType::Float;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return FieldType::DateTime;
    default:
        return FieldType::String;
    }
}

// Field definitions taken from the result itself. PostgreSQL folds unquoted names to
// lower case; they are given back in upper case so a statement yields the same field
// names on every engine. Repeated names get a suffix, as the columns of a join can.
FieldDefs derivedDefs(const QSqlRecord& record, const QString& driverName)
{
    const bool foldsToLower = driverName.compare(QLatin1String("QPSQL"), Qt::CaseInsensitive) == 0;
    FieldDefs defs;
    QSet<QString> used;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField column = record.field(i);
        FieldDef def;
        def.name = column.name();
        if (foldsToLower && def.name == def.name.toLower())
            def.name = def.name.toUpper();
        if (def.name.isEmpty())
            def.name = QStringLiteral("COLUMN%1").arg(i + 1);
        const QString base = def.name;
        for (int suffix = 1; used.contains(def.name.toUpper()); ++suffix)
            def.name = QStringLiteral("%1_%2").arg(base).arg(suffix);
        used.insert(def.name.toUpper());
        def.type = derivedType(column.metaType());
        if (def.type == FieldType::String)
            def.size = column.length() > 0 ? column.length() : kDefaultStringSize;
        def.origin = column.tableName().isEmpty() ? QString() : column.tableName() + QLatin1Char('.') + column.name();
        defs << def;
    }
    return defs;
}

int columnOf(const QSqlRecord& record, const QString& name)
{
    for (int i = 0; i < record.count(); ++i) {
        if (record.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

Query::Query(QObject* parent)
    : RecordSet(parent)
{
    setReadOnly(true);
}

void Query::setSql(SqlEngine engine, const QStringList& lines)
{
    m_sql.insert(engine, lines);
}

QStringList Query::sql(SqlEngine engine) const
{
    return m_sql.value(engine);
}

SqlEngine Query::engineForDriver(const QString& driverName)
{
    const QString driver = driverName.trimmed().toUpper();
    if (driver == QLatin1String("QOCI"))
        return SqlEngine::Oracle;
    if (driver == QLatin1String("QODBC") || driver == QLatin1String("QTDS"))
        return SqlEngine::MsSql;
    if (driver == QLatin1String("QIBASE"))
        return SqlEngine::InterBase;
    return SqlEngine::Generic;
}

SqlEngine Query::engineForConnection() const
{
    if (!QSqlDatabase::contains(m_connectionName))
        throw Error(QStringLiteral("A conexão com o banco de dados \"%1\" não existe (%2).")
                        .arg(m_connectionName, queryLabel(this)));
    return engineForDriver(QSqlDatabase::database(m_connectionName, false).driverName());
}

QString Query::statement() const
{
    const SqlEngine engine = engineForConnection();
    QStringList lines = m_sql.value(engine);
    if (lines.isEmpty())
        lines = m_sql.value(SqlEngine::Generic);
    if (lines.join(QString()).trimmed().isEmpty())
        throw Error(QStringLiteral("A %1 não tem texto SQL para o banco %2.")
                        .arg(queryLabel(this), engineName(engine)));
    return lines.join(QLatin1Char('\n'));
}

QStringList Query::paramNames() const
{
    QStringList names;
    for (SqlEngine engine : {SqlEngine::Generic, SqlEngine::Oracle, SqlEngine::MsSql, SqlEngine::InterBase}) {
        for (const QString& name : placeholders(m_sql.value(engine).join(QLatin1Char('\n')))) {
            if (!names.contains(name.toUpper()))
                names << name.toUpper();
        }
    }
    return names;
}

void Query::setParamValue(const QString& name, const QString& value)
{
    const QString key = name.trimmed().toUpper();
    if (!paramNames().contains(key))
        throw Error(QStringLiteral("A %1 não tem o parâmetro %2.").arg(queryLabel(this), name));
    // An empty text is still a text: it must not be bound as a database null.
    m_params.insert(key, value.isNull() ? QStringLiteral("") : value);
}

QString Query::paramValue(const QString& name) const
{
    const QString key = name.trimmed().toUpper();
    if (!paramNames().contains(key))
        throw Error(QStringLiteral("A %1 não tem o parâmetro %2.").arg(queryLabel(this), name));
    return m_params.value(key);
}

void Query::open()
{
    // Close first so that a failure leaves the query closed rather than showing old rows.
    if (active())
        close();

    const QString text = statement();
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (!db.isOpen())
        throw Error(QStringLiteral("A conexão com o banco de dados \"%1\" não está aberta (%2).")
                        .arg(m_connectionName, queryLabel(this)));

    const QStringList names = placeholders(text);
    for (const QString& name : names) {
        if (!m_params.contains(name.toUpper()))
            throw Error(QStringLiteral("O parâmetro %1 da %2 não tem valor.").arg(name, queryLabel(this)));
    }

    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.setNumericalPrecisionPolicy(QSql::LowPrecisionDouble);
    const auto fail = [&](const QSqlError& error) {
        throw Error(QStringLiteral("Erro ao abrir a %1: %2").arg(queryLabel(this), error.text()));
    };
    if (names.isEmpty()) {
        // Nothing to bind: one trip to the server instead of a prepare and an execute.
        // The dish-type query is read afresh at every check of a row, so this counts.
        if (!q.exec(text))
            fail(q.lastError());
    } else {
        if (!q.prepare(text))
            fail(q.lastError());
        for (const QString& name : names)
            q.bindValue(QLatin1Char(':') + name, m_params.value(name.toUpper()));
        if (!q.exec())
            fail(q.lastError());
    }
    if (!q.isSelect())
        throw Error(QStringLiteral("A %1 não retornou registros.").arg(queryLabel(this)));

    const QSqlRecord record = q.record();
    const FieldDefs current = fieldDefs();
    const bool declared = !current.isEmpty() && current != m_derivedDefs;

    Packet packet;
    QList<int> columns; // result column of each field
    if (declared) {
        packet.fields = current;
        for (const FieldDef& def : current) {
            const int column = columnOf(record, def.name);
            if (column < 0)
                throw Error(QStringLiteral("O campo %1 não existe no resultado da %2.")
                                .arg(def.name, queryLabel(this)));
            columns << column;
        }
    } else {
        packet.fields = derivedDefs(record, db.driverName());
        for (int i = 0; i < record.count(); ++i)
            columns << i;
    }

    while (q.next()) {
        PacketRow row;
        row.values.reserve(columns.size());
        for (qsizetype f = 0; f < columns.size(); ++f) {
            const QVariant value = q.isNull(columns[f]) ? QVariant() : q.value(columns[f]);
            if (declared) {
                row.values << normalised(packet.fields[f], value);
            } else {
                FieldDef& def = packet.fields[f];
                const QVariant stored = def.type == FieldType::String || value.isNull()
                    ? (value.isNull() ? QVariant() : QVariant(value.toString()))
                    : normalised(def, value);
                // The size of a column of unknown width grows to its longest value: a
                // read-only view must not cut what the database holds.
                if (def.type == FieldType::String && !stored.isNull())
                    def.size = std::max<int>(def.size, stored.toString().size());
                row.values << stored;
            }
        }
        packet.rows << row;
    }
    if (q.lastError().isValid())
        fail(q.lastError());

    if (!declared)
        m_derivedDefs = packet.fields;
    setData(packet);
}

} // namespace host
