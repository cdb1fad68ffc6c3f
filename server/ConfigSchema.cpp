/*
 * Builds the CREATE TABLE text of CNFCAMES from the shared column definitions. Each column's rule
 * picks its SQL type through sqlType() and its CHECK condition through check(), and the condition
 * differs by engine where SQLite and PostgreSQL disagree. configTableSql() walks the columns in
 * their defined order and appends NOT NULL, REFERENCES and CHECK as each column asks. It gathers
 * the columns with a key part into the primary key and ends with the two fixed foreign keys.
 */
#include "server/ConfigSchema.h"

#include "host/data/ConfigMesFields.h"

#include <QStringList>

namespace server {

namespace {

using host::configmes::Column;
using host::configmes::Rule;

// Text and Codes both store as VARCHAR of the column's stored size, and both get their limits from
// check(). A rule outside the four cases gives an empty type.
QString sqlType(const Column& c)
{
    switch (c.rule) {
    case Rule::Text:
    case Rule::Codes:
        return QStringLiteral("VARCHAR(%1)").arg(c.storedSize);
    case Rule::Whole:
        return QStringLiteral("INTEGER");
    case Rule::Month:
        return QStringLiteral("DATE");
    }
    return QString();
}

QString check(const Column& c, SchemaEngine engine)
{
    const QString& n = c.field.name;
    switch (c.rule) {
    case Rule::Text:
        // SQLite does not hold a text to its declared size; PostgreSQL does.
        return engine == SchemaEngine::Sqlite ? QStringLiteral("length(%1) <= %2").arg(n).arg(c.storedSize) : QString();
    case Rule::Codes: {
        QStringList quoted;
        for (const QString& a : c.allowed)
            quoted << QStringLiteral("'%1'").arg(a);
        return QStringLiteral("%1 IN (%2)").arg(n, quoted.join(QLatin1String(", ")));
    }
    case Rule::Whole:
        return QStringLiteral("%1 BETWEEN %2 AND %3").arg(n).arg(c.min).arg(c.max);
    case Rule::Month: {
        const QString firstDay = engine == SchemaEngine::Sqlite ? QStringLiteral("strftime('%d', %1) = '01'").arg(n)
                                                                : QStringLiteral("EXTRACT(DAY FROM %1) = 1").arg(n);
        // The column must hold the first day of a month, from January of the first allowed year to
        // December of the last. With years 2020 and 2030, for example, the range reads
        // '2020-01-01' AND '2030-12-01'.
        return QStringLiteral("%1 AND %2 BETWEEN '%3-01-01' AND '%4-12-01'")
            .arg(firstDay, n)
            .arg(host::configmes::kFirstYear)
            .arg(host::configmes::kLastYear);
    }
    }
    return QString();
}

} // namespace

QString configTableSql(SchemaEngine engine)
{
    QStringList lines;
    QStringList key;
    for (const Column& c : host::configmes::storedConfigColumns()) {
        // The name is padded to 12 characters and the type to 11 so that the columns line up.
        // trimmed() later drops that padding when no clause follows, and the four-space indent is
        // then put back.
        QString line = QStringLiteral("    %1 %2").arg(c.field.name.leftJustified(12), sqlType(c).leftJustified(11));
        if (c.required)
            line += QStringLiteral(" NOT NULL");
        if (!c.references.isEmpty())
            line += QStringLiteral(" REFERENCES ") + c.references;
        const QString condition = check(c, engine);
        if (!condition.isEmpty())
            line += QStringLiteral(" CHECK (%1)").arg(condition);
        lines << line.trimmed().prepend(QStringLiteral("    "));
        // Key columns join the primary key in column order, not in the order of their keyPart
        // values.
        if (c.keyPart > 0)
            key << c.field.name;
    }
    lines << QStringLiteral("    PRIMARY KEY (%1)").arg(key.join(QLatin1String(", ")))
          << QStringLiteral("    FOREIGN KEY (CDFILIAL) REFERENCES FILIAL (CDFILIAL)")
          << QStringLiteral("    FOREIGN KEY (CDFILIAL, CDSERVFILI) REFERENCES SERVICO (CDFILIAL, CDSERVFILI)");
    return QStringLiteral("CREATE TABLE CNFCAMES (\n%1\n);").arg(lines.join(QLatin1String(",\n")));
}

} // namespace server
