#pragma once
// A read-only query on a named Qt SQL connection that holds one SQL text per database
// engine and runs the one matching the connection's driver (SQLite and PostgreSQL take the
// generic text). Its rows are a read-only record set, so data sources, grids and the
// search dialog can show them. Parameters are strings, bound by name (":P_CDFILIAL").
#include "host/data/RecordSet.h"

#include <QHash>
#include <QStringList>

namespace host {

enum class SqlEngine { Generic, Oracle, MsSql, InterBase };

class Query : public RecordSet {
    Q_OBJECT
public:
    explicit Query(QObject* parent = nullptr);

    QString connectionName() const { return m_connectionName; }
    void setConnectionName(const QString& name) { m_connectionName = name; }

    void setSql(SqlEngine engine, const QStringList& lines);
    QStringList sql(SqlEngine engine) const;
    // The engine whose text runs on the connection (from its driver name); throws
    // host::Error when no connection of that name exists.
    SqlEngine engineForConnection() const;
    // QSQLITE, QPSQL and unknown drivers: generic; QOCI: Oracle; QODBC, QTDS: MS SQL Server;
    // QIBASE: InterBase.
    static SqlEngine engineForDriver(const QString& driverName);
    // The statement that runs on the connection: the engine's lines joined by newlines (the
    // generic text when the engine has none of its own).
    QString statement() const;
    // Parameter names (":NAME" placeholders) of all the texts, upper-case, in order of appearance.
    QStringList paramNames() const;

    // ParamByName(...).AsString. Names match case-insensitively; a name that no text uses
    // throws host::Error. A parameter never set is an error when the query opens.
    void setParamValue(const QString& name, const QString& value);
    QString paramValue(const QString& name) const;

    // Runs the statement and loads its rows. Declared fields (setFieldDefs before opening)
    // give names, sizes and labels; without them the fields come from the result. A
    // database error throws host::Error with the driver's message; the query stays closed.
    // Opening an open query reads it afresh.
    void open();

    int cacheSize() const { return m_cacheSize; }
    void setCacheSize(int size) { m_cacheSize = size; }

private:
    QString m_connectionName;
    QHash<SqlEngine, QStringList> m_sql;
    QHash<QString, QString> m_params;
    int m_cacheSize = 1;
    // The definitions the last open derived from its result; declared definitions differ.
    FieldDefs m_derivedDefs;
};

} // namespace host
