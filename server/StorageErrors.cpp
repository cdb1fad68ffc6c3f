/*
 * Turns a driver error into a DatabaseFailure holding three parts. The detail is the driver's text
 * with its native code, for the log. The reason is a Portuguese sentence chosen from the code or
 * the text. The transient flag is set only for PostgreSQL deadlocks and serialization failures.
 * reportFailure logs the detail and returns the prefixed reason with an incident number.
 */
#include "server/StorageErrors.h"

#include "server/ServerLog.h"

namespace server {

namespace {

// SQLSTATE classes of PostgreSQL that the driver reports as the native code.
bool isPostgresTransient(const QString& code)
{
    return code == QLatin1String("40P01")  // deadlock_detected
        || code == QLatin1String("40001"); // serialization_failure
}

} // namespace

DatabaseFailure databaseFailure(const QSqlError& error)
{
    return databaseFailure(error.text(), error.nativeErrorCode());
}

DatabaseFailure databaseFailure(const QString& text, const QString& code)
{
    DatabaseFailure f;
    f.detail = text.trimmed();
    // For example, text "deadlock detected" with code 40P01 gives the detail "deadlock detected
    // [40P01]" and a transient failure; an empty code adds nothing.
    if (!code.isEmpty())
        f.detail += QStringLiteral(" [%1]").arg(code);
    // The first matching case decides, so a deadlock is never reported as a lock or permission
    // problem.
    if (isPostgresTransient(code)) {
        f.transient = true;
        f.reason = QStringLiteral("outros usuários gravavam a mesma configuração ao mesmo tempo. Tente novamente.");
    } else if (code == QLatin1String("5") || code == QLatin1String("6") || text.contains(QLatin1String("database is locked"))) {
        // SQLite's write lock held by another program for longer than the server waits.
        f.reason = QStringLiteral("o banco de dados está bloqueado por outro programa. Tente novamente em instantes.");
    } else if (code == QLatin1String("42501") || text.contains(QLatin1String("permission denied"))
               || text.contains(QLatin1String("readonly database"))) {
        f.reason = QStringLiteral("o servidor de aplicação não tem permissão para gravar no banco de dados.");
    } else {
        f.reason = QStringLiteral("o banco de dados recusou a operação.");
    }
    return f;
}

QString reportFailure(const QString& prefix, const DatabaseFailure& failure)
{
    return reportIncident(prefix + failure.reason, failure.detail);
}

} // namespace server
