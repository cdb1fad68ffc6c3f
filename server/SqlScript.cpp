/*
 * Splits an SQL script into statements in a single character-by-character scan that tracks quoted
 * text and line comments. The statements are then run one by one on a connection, stopping at the
 * first that fails.
 */
#include "server/SqlScript.h"

#include "host/util/Errors.h"

#include <QSqlError>
#include <QSqlQuery>

namespace server {

QStringList splitSqlScript(const QString& script)
{
    QStringList statements;
    QString current;
    QChar quote; // '\'' or '"' while inside quoted text
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        if (!quote.isNull()) {
            current += c;
            if (c == quote)
                quote = QChar(); // a doubled quote re-opens at the next character
            continue;
        }
        // The comment is skipped up to its line break, which the loop's increment then steps over;
        // a newline is put in its place so that "SELECT 1 -- x" followed by "FROM t" stays two
        // words apart.
        if (c == QLatin1Char('-') && i + 1 < script.size() && script[i + 1] == QLatin1Char('-')) {
            while (i < script.size() && script[i] != QLatin1Char('\n'))
                ++i;
            current += QLatin1Char('\n');
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"'))
            quote = c;
        if (c == QLatin1Char(';')) {
            // Blank pieces, as between ";;" or after a final ';', add no statement.
            if (!current.trimmed().isEmpty())
                statements << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

void runSqlScript(QSqlDatabase& db, const QString& script)
{
    for (const QString& statement : splitSqlScript(script)) {
        QSqlQuery q(db);
        if (!q.exec(statement))
            throw host::Error(QStringLiteral("Falha no comando SQL \"%1\": %2")
                                  .arg(statement.left(200), q.lastError().text()));
    }
}

} // namespace server
