/*
 * Keeps the record of completed writes in GRAVCNFMES, one row per write identifier holding a
 * SHA-256 digest of that write's changes. storedWrite looks an identifier up and returns its
 * digest. recordWrite adds a row and deletes rows older than kWriteIdKeptDays. Database errors are
 * thrown as DatabaseFailure.
 */
#include "server/WriteIds.h"

#include "server/SqlEngine.h"
#include "server/StorageErrors.h"

#include <QCryptographicHash>
#include <QSqlQuery>

namespace server {

std::optional<QString> writeIdProblem(const QString& writeId)
{
    if (writeId.isEmpty() || writeId.size() > kMaxWriteIdLength)
        return QStringLiteral("O identificador da gravação deve ter de 1 a %1 caracteres.").arg(kMaxWriteIdLength);
    // Only printable ASCII, space through '~', is accepted; a tab or a letter such as 'ç' is
    // refused.
    for (const QChar c : writeId)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return QStringLiteral("O identificador da gravação deve ter apenas letras, algarismos e sinais visíveis.");
    return std::nullopt;
}

QString changesDigest(const QByteArray& delta)
{
    // The result is always 64 lowercase hexadecimal characters, whatever the size of the delta.
    return QString::fromLatin1(QCryptographicHash::hash(delta, QCryptographicHash::Sha256).toHex());
}

std::optional<QString> storedWrite(QSqlDatabase& db, const QString& writeId)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT DSRESUMOGRAV FROM GRAVCNFMES WHERE IDGRAVCNFMES = ?")))
        throw databaseFailure(q.lastError());
    q.addBindValue(writeId);
    if (!q.exec())
        throw databaseFailure(q.lastError());
    // No row means the identifier was never recorded or has already been pruned.
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

void recordWrite(QSqlDatabase& db, const QString& writeId, const QString& digest)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("INSERT INTO GRAVCNFMES (IDGRAVCNFMES, DSRESUMOGRAV, DTHRGRAV) "
                                  "VALUES (?, ?, CURRENT_TIMESTAMP)")))
        throw databaseFailure(q.lastError());
    q.addBindValue(writeId);
    q.addBindValue(digest);
    if (!q.exec())
        throw databaseFailure(q.lastError());

    // A client sends a write again within minutes of the first; identifiers older than
    // kWriteIdKeptDays are forgotten so the table stays small.
    QSqlQuery prune(db);
    // The cutoff is built from the constant alone, in each engine's own date arithmetic.
    const QString cutoff = isPostgres(db)
        ? QStringLiteral("CURRENT_TIMESTAMP - INTERVAL '%1 days'").arg(kWriteIdKeptDays)
        : QStringLiteral("datetime('now', '-%1 days')").arg(kWriteIdKeptDays);
    if (!prune.exec(QStringLiteral("DELETE FROM GRAVCNFMES WHERE DTHRGRAV < %1").arg(cutoff)))
        throw databaseFailure(prune.lastError());
}

} // namespace server
