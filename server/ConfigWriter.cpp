#include "server/ConfigWriter.h"

#include "host/data/Packet.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "server/ConfigHistory.h"
#include "server/ConfigValidation.h"
#include "server/Packaging.h"
#include "server/ServerLog.h"
#include "server/SqlEngine.h"
#include "server/StorageErrors.h"
#include "server/WriteIds.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <optional>
#include <unordered_map>
#include <vector>

namespace server {

namespace {

// Keys for look-ups inside one write, never shown: the month goes in as its day number,
// which is much cheaper to write than a date text and is built once or twice per row.
QString monthId(const Row& row)
{
    return row[kBranch].toString() + QLatin1Char('|') + row[kService].toString() + QLatin1Char('|')
        + QString::number(row[kMonth].toDate().toJulianDay());
}

QString keyText(const Row& row)
{
    return monthId(row) + QLatin1Char('|') + QString::number(row[kSeq].toLongLong());
}

// From this many changes in one month on, its stored rows are read at once.
constexpr int kPreloadThreshold = 16;

QString rowPlace(const Row& row)
{
    return QStringLiteral("Filial %1, serviço %2, mês %3, sequência %4")
        .arg(row[kBranch].toString(), row[kService].toString(), monthText(row[kMonth].toDate()))
        .arg(row[kSeq].toLongLong());
}

// The write carried an identifier that is already stored with the same changes.
struct AlreadyStored {};

// A deadlock or serialization failure rolls the transaction back; the whole write is
// then tried again this many times in all before the failure is reported.
constexpr int kWriteAttempts = 4;

struct Change {
    host::ChangeKind kind;
    Row original; // modify, delete
    Row wanted;   // insert, modify
    const Row& key() const { return kind == host::ChangeKind::Inserted ? wanted : original; }
};

class Writer {
public:
    Writer(QSqlDatabase& db, const WriteOptions& options, const QString& writeId, const QString& digest)
        : m_db(db), m_options(options), m_writeId(writeId), m_digest(digest) {}

    void run(const QList<Change>& changes)
    {
        begin();
        try {
            lockAndCheckServices(changes);
            checkWriteId();
            checkReferences(changes);
            preloadBusyMonths(changes);
            int applied = 0;
            for (host::ChangeKind kind : {host::ChangeKind::Deleted, host::ChangeKind::Modified, host::ChangeKind::Inserted}) {
                for (const Change& c : changes) {
                    if (c.kind != kind)
                        continue;
                    apply(c);
                    afterChange(++applied, int(changes.size()));
                }
            }
            removeDishesOfDeletedTypes(changes);
            checkFinalOrder(changes);
            recordHistory(changes);
            if (!m_writeId.isEmpty())
                recordWrite(m_db, m_writeId, m_digest);
            commit();
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    // Statements are prepared once per write and run again for every row they serve: a
    // full reorder runs the same few statements a thousand times.
    QSqlQuery& query(const QString& sql)
    {
        auto found = m_statements.find(sql);
        if (found != m_statements.end())
            return found->second;
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw databaseFailure(q.lastError());
        return m_statements.emplace(sql, std::move(q)).first->second;
    }

    void exec(QSqlQuery& q)
    {
        if (!q.exec())
            throw databaseFailure(q.lastError());
    }

    void execText(const QString& sql)
    {
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            throw databaseFailure(q.lastError());
    }

    void bindKey(QSqlQuery& q, const Row& row)
    {
        q.addBindValue(row[kBranch]);
        q.addBindValue(row[kService]);
        q.addBindValue(sqlDate(m_db, row[kMonth].toDate()));
        q.addBindValue(row[kSeq]);
    }

    void bindValue(QSqlQuery& q, const Row& row, int i)
    {
        q.addBindValue(i == kMonth ? sqlDate(m_db, row[i].toDate()) : row[i]);
    }

    void begin()
    {
        // SQLite: take the write lock now, so two writers never both read and then write.
        execText(isPostgres(m_db) ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
        m_open = true;
    }

    // A prepared SELECT that was not read to its end still holds its cursor.
    void finishStatements()
    {
        for (auto& [sql, q] : m_statements)
            q.finish();
    }

    void commit()
    {
        finishStatements();
        execText(QStringLiteral("COMMIT"));
        m_open = false;
    }

    void rollback()
    {
        if (!m_open)
            return;
        m_open = false;
        finishStatements();
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("ROLLBACK"));
    }

    // Writers of one service are serialised through its row (PostgreSQL; SQLite has a
    // single writer anyway), so the checks below see what the next writer will see. The
    // services are locked in key order, whatever order the delta lists them in: two
    // writes over the same services then never wait for each other in a circle.
    void lockAndCheckServices(const QList<Change>& changes)
    {
        std::vector<std::pair<QString, QString>> services;
        for (const Change& c : changes)
            services.emplace_back(c.key()[kBranch].toString(), c.key()[kService].toString());
        std::sort(services.begin(), services.end());
        services.erase(std::unique(services.begin(), services.end()), services.end());
        for (const auto& [branch, service] : services) {
            QSqlQuery& q = query(QStringLiteral("SELECT 1 FROM SERVICO WHERE CDFILIAL = ? AND CDSERVFILI = ?%1")
                                    .arg(isPostgres(m_db) ? QStringLiteral(" FOR UPDATE") : QString()));
            q.addBindValue(branch);
            q.addBindValue(service);
            exec(q);
            const bool found = q.next();
            q.finish();
            if (!found)
                throw Refusal{branchExists(branch)
                                  ? QStringLiteral("Serviço %1 da filial %2 não cadastrado.").arg(service, branch)
                                  : QStringLiteral("Filial %1 não cadastrada.").arg(branch)};
        }
    }

    bool branchExists(const QString& branch)
    {
        QSqlQuery& q = query(QStringLiteral("SELECT 1 FROM FILIAL WHERE CDFILIAL = ?"));
        q.addBindValue(branch);
        exec(q);
        const bool found = q.next();
        q.finish();
        return found;
    }

    // Under the services' locks: a write that carries an identifier already stored was
    // applied before (its answer never reached the client) and is not applied again.
    void checkWriteId()
    {
        if (m_writeId.isEmpty())
            return;
        const std::optional<QString> stored = storedWrite(m_db, m_writeId);
        if (!stored)
            return;
        if (*stored != m_digest)
            throw Refusal{QStringLiteral("O identificador desta gravação já foi usado para outras alterações. "
                                         "Verifique os dados (botão Verificar) e refaça as alterações.")};
        throw AlreadyStored{};
    }

    void checkReferences(const QList<Change>& changes)
    {
        QSet<QString> dishTypes, containers;
        for (const Change& c : changes) {
            if (c.kind == host::ChangeKind::Deleted)
                continue;
            dishTypes.insert(c.wanted[kDishType].toString());
            if (!c.wanted[kContainer].isNull() && !isAutoDistributionCode(c.wanted[kContainer].toString()))
                containers.insert(c.wanted[kContainer].toString());
        }
        for (const QString& code : dishTypes) {
            QSqlQuery& q = query(QStringLiteral("SELECT 1 FROM TIPOPRAT WHERE CDTIPOPRAT = ?"));
            q.addBindValue(code);
            exec(q);
            if (!q.next())
                throw Refusal{QStringLiteral("Tipo de Prato \"%1\" não cadastrado.").arg(code)};
        }
        for (const QString& code : containers) {
            QSqlQuery& q = query(QStringLiteral("SELECT 1 FROM CNFDISTEMBSERV WHERE CDCNFDISTEMBSERV = ?"));
            q.addBindValue(code);
            exec(q);
            if (!q.next())
                throw Refusal{QStringLiteral("Embalagem \"%1\" não cadastrada.").arg(code)};
        }
    }

    // The stored rows of every month this write changes many rows of, read at once: a
    // full reorder checks a thousand rows, one look-up each would cost a thousand round
    // trips. The write holds the service's lock, and every row appears once in a write,
    // so each check sees exactly what its own look-up would have seen.
    void preloadBusyMonths(const QList<Change>& changes)
    {
        QHash<QString, int> counts;
        for (const Change& c : changes)
            ++counts[monthId(c.key())];
        QSet<QString> loading;
        for (const Change& c : changes) {
            const Row& key = c.key();
            const QString id = monthId(key);
            if (counts.value(id) < kPreloadThreshold || loading.contains(id))
                continue;
            loading.insert(id);
            QSqlQuery& q = query(QStringLiteral("SELECT %1 FROM CNFCAMES "
                                                "WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ?")
                                     .arg(columnList()));
            q.addBindValue(key[kBranch]);
            q.addBindValue(key[kService]);
            q.addBindValue(sqlDate(m_db, key[kMonth].toDate()));
            exec(q);
            while (q.next()) {
                Row stored = rowFromQuery(q);
                m_stored.insert(keyText(stored), std::move(stored));
            }
            q.finish();
            m_preloaded.insert(id);
        }
    }

    std::optional<Row> storedRow(const Row& key)
    {
        if (m_preloaded.contains(monthId(key))) {
            const auto found = m_stored.constFind(keyText(key));
            if (found == m_stored.constEnd())
                return std::nullopt;
            return *found;
        }
        QSqlQuery& q = query(QStringLiteral("SELECT %1 FROM CNFCAMES "
                                           "WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ? AND NRSEQCNFMES = ?")
                                .arg(columnList()));
        bindKey(q, key);
        exec(q);
        if (!q.next())
            return std::nullopt;
        Row stored = rowFromQuery(q);
        q.finish();
        return stored;
    }

    void requireUnchanged(const Row& original)
    {
        const std::optional<Row> stored = storedRow(original);
        if (!stored || *stored != original)
            throw Refusal{kConflictMessage};
    }

    void apply(const Change& c)
    {
        switch (c.kind) {
        case host::ChangeKind::Deleted: {
            requireUnchanged(c.original);
            QSqlQuery& q = query(QStringLiteral("DELETE FROM CNFCAMES "
                                               "WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ? AND NRSEQCNFMES = ?"));
            bindKey(q, c.original);
            exec(q);
            break;
        }
        case host::ChangeKind::Modified: {
            requireUnchanged(c.original);
            QStringList sets;
            for (int i = kKeyColumns; i < columns().size(); ++i)
                sets << columns()[i].field.name + QLatin1String(" = ?");
            QSqlQuery& q = query(QStringLiteral("UPDATE CNFCAMES SET %1 "
                                               "WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ? AND NRSEQCNFMES = ?")
                                    .arg(sets.join(QLatin1String(", "))));
            for (int i = kKeyColumns; i < columns().size(); ++i)
                bindValue(q, c.wanted, i);
            bindKey(q, c.original);
            exec(q);
            break;
        }
        case host::ChangeKind::Inserted: {
            if (storedRow(c.wanted))
                throw Refusal{kConflictMessage};
            QStringList marks;
            for (int i = 0; i < columns().size(); ++i)
                marks << QStringLiteral("?");
            QSqlQuery& q = query(QStringLiteral("INSERT INTO CNFCAMES (%1) VALUES (%2)")
                                    .arg(columnList(), marks.join(QLatin1String(", "))));
            for (int i = 0; i < columns().size(); ++i)
                bindValue(q, c.wanted, i);
            exec(q);
            break;
        }
        case host::ChangeKind::Unmodified:
            break;
        }
    }

    void afterChange(int applied, int total)
    {
        if (m_options.pauseAfterChangeMs <= 0)
            return;
        if (m_options.progress)
            m_options.progress(applied, total);
        QThread::msleep(ulong(m_options.pauseAfterChangeMs));
    }

    void removeDishesOfDeletedTypes(const QList<Change>& changes)
    {
        QSet<QString> done;
        for (const Change& c : changes) {
            if (c.kind != host::ChangeKind::Deleted)
                continue;
            const Row& row = c.original;
            const QString id = keyText(row) + QLatin1Char('|') + row[kDishType].toString();
            if (done.contains(id))
                continue;
            done.insert(id);
            QSqlQuery& still = query(QStringLiteral("SELECT 1 FROM CNFCAMES WHERE CDFILIAL = ? AND CDSERVFILI = ? "
                                                   "AND DTREFECNFMES = ? AND CDTIPOPRAT = ?"));
            still.addBindValue(row[kBranch]);
            still.addBindValue(row[kService]);
            still.addBindValue(sqlDate(m_db, row[kMonth].toDate()));
            still.addBindValue(row[kDishType]);
            exec(still);
            if (still.next())
                continue;
            QSqlQuery& q = query(QStringLiteral("DELETE FROM CARDAPIOPRATO WHERE CDFILIAL = ? AND CDSERVFILI = ? "
                                               "AND DTREFECNFMES = ? AND CDTIPOPRAT = ?"));
            q.addBindValue(row[kBranch]);
            q.addBindValue(row[kService]);
            q.addBindValue(sqlDate(m_db, row[kMonth].toDate()));
            q.addBindValue(row[kDishType]);
            exec(q);
        }
    }

    // In the write's own transaction: the write and its history entry stand or fall together.
    void recordHistory(const QList<Change>& changes)
    {
        QList<RecordedChange> recorded;
        for (host::ChangeKind kind : {host::ChangeKind::Deleted, host::ChangeKind::Modified, host::ChangeKind::Inserted})
            for (const Change& c : changes)
                if (c.kind == kind)
                    recorded.append({c.kind, c.original, c.wanted});
        recordHistoryEntry(m_db, m_options.user, columnList().split(QLatin1String(", ")), recorded);
    }

    void checkFinalOrder(const QList<Change>& changes)
    {
        QSet<QString> done;
        for (const Change& c : changes) {
            const Row& row = c.key();
            const QString month = monthId(row);
            if (done.contains(month))
                continue;
            done.insert(month);
            QSqlQuery& q = query(QStringLiteral("SELECT NRORDCNFMES FROM CNFCAMES "
                                               "WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ? "
                                               "GROUP BY NRORDCNFMES HAVING COUNT(*) > 1 ORDER BY NRORDCNFMES"));
            q.addBindValue(row[kBranch]);
            q.addBindValue(row[kService]);
            q.addBindValue(sqlDate(m_db, row[kMonth].toDate()));
            exec(q);
            if (q.next())
                throw Refusal{QStringLiteral("A configuração de %1 ficaria com mais de um tipo de prato na ordem %2. "
                                             "Verifique os dados (botão Verificar) e refaça as alterações.")
                                  .arg(monthText(row[kMonth].toDate()))
                                  .arg(q.value(0).toLongLong())};
        }
    }

    QSqlDatabase& m_db;
    const WriteOptions& m_options;
    const QString m_writeId;
    const QString m_digest;
    bool m_open = false;
    std::unordered_map<QString, QSqlQuery> m_statements;
    QSet<QString> m_preloaded;   // months whose stored rows are in m_stored
    QHash<QString, Row> m_stored; // by keyText
};

QList<Change> readChanges(const host::Packet& delta)
{
    const QList<int> fieldIndex = deltaFieldIndexes(delta);

    QList<Change> changes;
    QSet<QString> keys;
    for (qsizetype i = 0; i < delta.rows.size(); ++i) {
        const host::PacketRow& r = delta.rows[i];
        const QString where = QStringLiteral("Alteração %1").arg(i + 1);
        Change c{r.change, {}, {}};
        switch (r.change) {
        case host::ChangeKind::Inserted:
            c.wanted = rowFromValues(r.values, fieldIndex, true, where);
            break;
        case host::ChangeKind::Modified:
            c.original = rowFromValues(r.oldValues, fieldIndex, false, where);
            c.wanted = rowFromValues(r.values, fieldIndex, true, where);
            for (int k = 0; k < kKeyColumns; ++k)
                if (c.original[k] != c.wanted[k])
                    throw Refusal{QStringLiteral("%1: não é permitido mudar a filial, o serviço, o mês ou a "
                                                 "sequência de uma linha da configuração.").arg(where)};
            break;
        case host::ChangeKind::Deleted:
            c.original = rowFromValues(r.oldValues, fieldIndex, false, where);
            break;
        case host::ChangeKind::Unmodified:
            throw Refusal{QStringLiteral("%1: linha sem tipo de alteração.").arg(where)};
        }
        const QString key = keyText(c.key());
        if (keys.contains(key))
            throw Refusal{QStringLiteral("%1 aparece mais de uma vez nas alterações enviadas.").arg(rowPlace(c.key()))};
        keys.insert(key);
        changes.append(c);
    }
    return changes;
}

} // namespace

QString writeConfig(QSqlDatabase& db, const QVariant& delta, QString& note, const WriteOptions& options,
                    const QString& writeId)
{
    static const QString failed = QStringLiteral("Não foi possível gravar a configuração: ");
    try {
        const host::Packet packet = host::Packet::fromVariant(delta);
        if (!packet.isDelta)
            return QStringLiteral("GravaConfig recebeu um pacote de dados, não as alterações (delta) da configuração.");
        const QList<Change> changes = readChanges(packet);
        const QString digest = writeId.isEmpty() ? QString() : changesDigest(delta.toByteArray());
        for (int attempt = 1; !changes.isEmpty(); ++attempt) {
            try {
                Writer writer(db, options, writeId, digest);
                writer.run(changes);
                break;
            } catch (const DatabaseFailure& f) {
                if (!f.transient || attempt == kWriteAttempts)
                    throw;
                logLine(QStringLiteral("write attempt %1 of %2 rolled back (%3); trying again")
                            .arg(attempt)
                            .arg(kWriteAttempts)
                            .arg(clipped(f.detail)));
                QThread::msleep(ulong(10 * attempt));
            }
        }
        note.clear();
        return QString();
    } catch (const AlreadyStored&) {
        logLine(QStringLiteral("write %1 already stored; answered with its first outcome").arg(writeId));
        note.clear();
        return QString();
    } catch (const Refusal& r) {
        return r.message;
    } catch (const DatabaseFailure& f) {
        return reportFailure(failed, f);
    } catch (const host::Error& e) {
        return failed + e.message();
    }
}

} // namespace server
