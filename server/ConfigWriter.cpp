#include "server/ConfigWriter.h"

#include "host/data/Packet.h"
#include "host/data/PacketCells.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "server/ConfigHistory.h"
#include "server/ConfigValidation.h"
#include "server/NativeBatch.h"
#include "server/Packaging.h"
#include "server/ServerLog.h"
#include "server/SqlEngine.h"
#include "server/StorageErrors.h"
#include "server/StoredRow.h"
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

// Keys for look-ups inside one write, never shown: the texts' UTF-8 and the month as its
// day number, which is much cheaper to write than a date text, built once per row.
QByteArray monthId(const StoredValues& row)
{
    QByteArray id;
    id.reserve(row[kBranch].text.size() + row[kService].text.size() + 12);
    id.append(row[kBranch].text).append('|').append(row[kService].text).append('|');
    id.append(QByteArray::number(row[kMonth].integer));
    return id;
}

QByteArray keyText(const QByteArray& month, qint64 seq)
{
    return month + '|' + QByteArray::number(seq);
}

// The same for a stored row in the stored form.
QByteArray keyText(const Row& row)
{
    const QByteArray month = row[kBranch].toString().toUtf8() + '|' + row[kService].toString().toUtf8() + '|'
        + QByteArray::number(row[kMonth].toDate().toJulianDay());
    return keyText(month, row[kSeq].toLongLong());
}

// From this many changes in one month on, its stored rows are read at once.
constexpr int kPreloadThreshold = 16;

QString rowPlace(const StoredValues& row)
{
    return QStringLiteral("Filial %1, serviço %2, mês %3, sequência %4")
        .arg(row[kBranch].toString(), row[kService].toString(), monthText(row[kMonth].date()))
        .arg(row[kSeq].integer);
}

// The write carried an identifier that is already stored with the same changes.
struct AlreadyStored {};

// A deadlock or serialization failure rolls the transaction back; the whole write is
// then tried again this many times in all before the failure is reported.
constexpr int kWriteAttempts = 4;

struct Change {
    host::ChangeKind kind;
    StoredValues original; // modify, delete
    StoredValues wanted;   // insert, modify
    QByteArray month; // monthId(key()), made once
    QByteArray id;    // keyText(key()), made once
    const StoredValues& key() const { return kind == host::ChangeKind::Inserted ? wanted : original; }
};

// What a write stores, read from the delta: the changes, and the delta's bytes and the few
// converted texts their values point into.
struct Changes {
    host::PacketCells delta;
    TextStore texts;
    QList<Change> list;
};

void addValue(NativeBatch& b, const StoredValue& v)
{
    switch (v.kind) {
    case StoredValue::Kind::Null: b.addNull(); return;
    case StoredValue::Kind::Integer: b.addInteger(v.integer); return;
    case StoredValue::Kind::Text: b.addUtf8(v.text); return;
    case StoredValue::Kind::Date: b.addDate(v.date()); return;
    case StoredValue::Kind::Real: b.add(v.toVariant()); return;
    }
}

// How a stored column travels as a statement's parameter.
BatchType batchType(const host::configmes::Column& column)
{
    switch (column.rule) {
    case host::configmes::Rule::Whole: return BatchType::Integer;
    case host::configmes::Rule::Month: return BatchType::Date;
    case host::configmes::Rule::Text:
    case host::configmes::Rule::Codes: break;
    }
    return BatchType::Text;
}

QList<BatchColumn> batchColumns(int from, int to)
{
    QList<BatchColumn> list;
    for (int i = from; i < to; ++i)
        list.append({columns()[i].field.name.toLatin1(), batchType(columns()[i])});
    return list;
}

QList<BatchColumn> keyColumns() { return batchColumns(0, kKeyColumns); }
QList<BatchColumn> allColumns() { return batchColumns(0, int(columns().size())); }

class Writer {
public:
    Writer(QSqlDatabase& db, const WriteOptions& options, const QString& writeId, const QString& digest)
        : m_db(db), m_options(options), m_writeId(writeId), m_digest(digest),
          m_backend(options.qtSqlOnly ? BatchBackend::QtSql : BatchBackend::Native) {}

    void run(const QList<Change>& changes)
    {
        begin();
        try {
            lockAndCheckServices(changes);
            checkWriteId();
            checkReferences(changes);
            readStoredRows(changes);
            applyChanges(changes);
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
    // The few statements run once per service or month, prepared once per write.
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

    std::unique_ptr<NativeBatch> batch(BatchPlan::Kind kind, const QByteArray& table, const QList<BatchColumn>& values,
                                       const QList<BatchColumn>& keys)
    {
        BatchPlan plan;
        plan.kind = kind;
        plan.table = table;
        plan.values = values;
        plan.keys = keys;
        return makeBatch(m_db, plan, m_backend);
    }

    void addValues(NativeBatch& b, const StoredValues& row, int from, int to)
    {
        for (int i = from; i < to; ++i)
            addValue(b, row[std::size_t(i)]);
    }

    void begin()
    {
        // SQLite: take the write lock now, so two writers never both read and then write.
        execText(isPostgres(m_db) ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
        m_open = true;
    }

    // A prepared SELECT that was not read to its end still holds its cursor; the
    // statements run through the database's library need the connection idle.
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
        QSet<QByteArray> seen;
        for (const Change& c : changes) {
            const StoredValues& key = c.key();
            const QByteArray pair = key[kBranch].text.toByteArray() + '\0' + key[kService].text.toByteArray();
            if (seen.contains(pair))
                continue;
            seen.insert(pair);
            services.emplace_back(key[kBranch].toString(), key[kService].toString());
        }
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

    // Every code looked up at once; the first unknown one, in the order the delta names
    // them, refuses the write.
    void requireKnown(const QList<QString>& codes, const QByteArray& table, const QByteArray& column,
                      const QString& refusal)
    {
        if (codes.isEmpty())
            return;
        const auto lookUp = batch(BatchPlan::Kind::Select, table, {{column, BatchType::Text}}, {{column, BatchType::Text}});
        for (const QString& code : codes)
            lookUp->add(code);
        std::vector<bool> known(std::size_t(codes.size()), false);
        lookUp->run([&](int row, const BatchRow&) { known[std::size_t(row)] = true; });
        for (qsizetype i = 0; i < codes.size(); ++i)
            if (!known[std::size_t(i)])
                throw Refusal{refusal.arg(codes[i])};
    }

    void checkReferences(const QList<Change>& changes)
    {
        QList<QString> dishTypes, containers;
        QSet<QByteArrayView> seenDishTypes, seenContainers;
        for (const Change& c : changes) {
            if (c.kind == host::ChangeKind::Deleted)
                continue;
            const QByteArrayView dishType = c.wanted[kDishType].text;
            if (!seenDishTypes.contains(dishType)) {
                seenDishTypes.insert(dishType);
                dishTypes.append(c.wanted[kDishType].toString());
            }
            const StoredValue& packaging = c.wanted[kContainer];
            if (packaging.kind == StoredValue::Kind::Null || seenContainers.contains(packaging.text))
                continue;
            seenContainers.insert(packaging.text);
            const QString container = packaging.toString();
            if (!isAutoDistributionCode(container))
                containers.append(container);
        }
        requireKnown(dishTypes, "TIPOPRAT", "CDTIPOPRAT", QStringLiteral("Tipo de Prato \"%1\" não cadastrado."));
        requireKnown(containers, "CNFDISTEMBSERV", "CDCNFDISTEMBSERV", QStringLiteral("Embalagem \"%1\" não cadastrada."));
    }

    // The stored rows the checks compare with, read before anything is changed: the
    // write holds the services' locks and names every row once, so each check sees
    // exactly what a look-up just before its own change would see. A month this write
    // changes many rows of is read whole, in one statement; the other rows by their keys,
    // all in one batch.
    void readStoredRows(const QList<Change>& changes)
    {
        QHash<QByteArray, int> counts;
        for (const Change& c : changes)
            ++counts[c.month];
        const auto months = batch(BatchPlan::Kind::Select, "CNFCAMES", allColumns(), batchColumns(0, kKeyColumns - 1));
        const auto rows = batch(BatchPlan::Kind::Select, "CNFCAMES", allColumns(), keyColumns());
        QSet<QByteArray> wholeMonths;
        QList<const Change*> monthOf, rowOf; // the change behind each look-up
        for (const Change& c : changes) {
            const StoredValues& key = c.key();
            if (counts.value(c.month) < kPreloadThreshold) {
                addValues(*rows, key, 0, kKeyColumns);
                rowOf.append(&c);
            } else if (!wholeMonths.contains(c.month)) {
                wholeMonths.insert(c.month);
                addValues(*months, key, 0, kKeyColumns - 1);
                monthOf.append(&c);
            }
        }
        // A row found matches its look-up's key exactly (texts and dates compared as
        // stored), so its key is the look-up's, with the stored sequence number.
        months->run([&](int lookUp, const BatchRow& values) {
            StoredRow stored(values);
            const qint64 seq = stored.sequence();
            const QByteArray id = seq >= 0 ? keyText(monthOf[lookUp]->month, seq) : keyText(stored.normalised());
            m_stored.insert(id, std::move(stored));
        });
        rows->run([&](int lookUp, const BatchRow& values) { m_stored.insert(rowOf[lookUp]->id, StoredRow(values)); });
    }

    bool isStored(const Change& c) const { return m_stored.contains(c.id); }

    void requireUnchanged(const Change& c) const
    {
        const auto found = m_stored.constFind(c.id);
        if (found == m_stored.constEnd() || !found->matches(c.original))
            throw Refusal{kConflictMessage};
    }

    // Deletions, then modifications, then insertions, each kind as one batch.
    void applyChanges(const QList<Change>& changes)
    {
        const int total = int(changes.size());
        // Pausing after each change (fault injection) runs every change on its own.
        const bool oneByOne = m_options.pauseAfterChangeMs > 0;
        int applied = 0;
        for (host::ChangeKind kind : {host::ChangeKind::Deleted, host::ChangeKind::Modified, host::ChangeKind::Inserted}) {
            std::unique_ptr<NativeBatch> statement;
            for (const Change& c : changes) {
                if (c.kind != kind)
                    continue;
                if (!statement)
                    statement = batchFor(kind);
                switch (kind) {
                case host::ChangeKind::Deleted:
                    requireUnchanged(c);
                    addValues(*statement, c.original, 0, kKeyColumns);
                    break;
                case host::ChangeKind::Modified:
                    requireUnchanged(c);
                    addValues(*statement, c.wanted, kKeyColumns, int(columns().size()));
                    addValues(*statement, c.original, 0, kKeyColumns);
                    break;
                case host::ChangeKind::Inserted:
                    if (isStored(c))
                        throw Refusal{kConflictMessage};
                    addValues(*statement, c.wanted, 0, int(columns().size()));
                    break;
                case host::ChangeKind::Unmodified:
                    break;
                }
                if (oneByOne) {
                    statement->run();
                    afterChange(++applied, total);
                }
            }
            if (statement)
                statement->run();
        }
    }

    std::unique_ptr<NativeBatch> batchFor(host::ChangeKind kind)
    {
        switch (kind) {
        case host::ChangeKind::Deleted:
            return batch(BatchPlan::Kind::Delete, "CNFCAMES", {}, keyColumns());
        case host::ChangeKind::Modified:
            return batch(BatchPlan::Kind::Update, "CNFCAMES", batchColumns(kKeyColumns, int(columns().size())),
                         keyColumns());
        default:
            return batch(BatchPlan::Kind::Insert, "CNFCAMES", allColumns(), {});
        }
    }

    void afterChange(int applied, int total)
    {
        if (m_options.progress)
            m_options.progress(applied, total);
        QThread::msleep(ulong(m_options.pauseAfterChangeMs));
    }

    // The dishes of a deleted row's dish type go unless another row of the month still
    // carries that dish type (looked up once all changes are in).
    void removeDishesOfDeletedTypes(const QList<Change>& changes)
    {
        const QList<BatchColumn> keys = {{"CDFILIAL", BatchType::Text}, {"CDSERVFILI", BatchType::Text},
                                         {"DTREFECNFMES", BatchType::Date}, {"CDTIPOPRAT", BatchType::Text}};
        QList<const StoredValues*> candidates;
        QSet<QByteArray> done;
        for (const Change& c : changes) {
            if (c.kind != host::ChangeKind::Deleted)
                continue;
            const StoredValue& dishType = c.original[kDishType];
            // A null dish type and an empty one are the same key, as their texts were.
            const QByteArray id = c.month + '|' + (dishType.kind == StoredValue::Kind::Text ? dishType.text.toByteArray()
                                                                                              : dishType.toVariant().toString().toUtf8());
            if (done.contains(id))
                continue;
            done.insert(id);
            candidates.append(&c.original);
        }
        if (candidates.isEmpty())
            return;
        const auto still = batch(BatchPlan::Kind::Select, "CNFCAMES", {{"CDTIPOPRAT", BatchType::Text}}, keys);
        for (const StoredValues* row : candidates) {
            addValues(*still, *row, 0, kKeyColumns - 1);
            addValue(*still, (*row)[kDishType]);
        }
        std::vector<bool> carried(std::size_t(candidates.size()), false);
        still->run([&](int row, const BatchRow&) { carried[std::size_t(row)] = true; });
        const auto dishes = batch(BatchPlan::Kind::Delete, "CARDAPIOPRATO", {}, keys);
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            if (carried[std::size_t(i)])
                continue;
            addValues(*dishes, *candidates[i], 0, kKeyColumns - 1);
            addValue(*dishes, (*candidates[i])[kDishType]);
        }
        dishes->run();
    }

    // In the write's own transaction: the write and its history entry stand or fall together.
    void recordHistory(const QList<Change>& changes)
    {
        QList<RecordedChange> recorded;
        recorded.reserve(changes.size());
        for (host::ChangeKind kind : {host::ChangeKind::Deleted, host::ChangeKind::Modified, host::ChangeKind::Inserted})
            for (const Change& c : changes)
                if (c.kind == kind)
                    recorded.append({c.kind, c.kind == host::ChangeKind::Inserted ? nullptr : &c.original,
                                     c.kind == host::ChangeKind::Deleted ? nullptr : &c.wanted});
        static const QStringList names = columnList().split(QLatin1String(", "));
        recordHistoryEntry(m_db, m_options.user, names, recorded, m_backend);
    }

    void checkFinalOrder(const QList<Change>& changes)
    {
        QSet<QByteArray> done;
        for (const Change& c : changes) {
            const StoredValues& row = c.key();
            if (done.contains(c.month))
                continue;
            done.insert(c.month);
            QSqlQuery& q = query(QStringLiteral("SELECT NRORDCNFMES FROM CNFCAMES "
                                               "WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ? "
                                               "GROUP BY NRORDCNFMES HAVING COUNT(*) > 1 ORDER BY NRORDCNFMES"));
            q.addBindValue(row[kBranch].toVariant());
            q.addBindValue(row[kService].toVariant());
            q.addBindValue(sqlDate(m_db, row[kMonth].date()));
            exec(q);
            const bool twice = q.next();
            const qlonglong order = twice ? q.value(0).toLongLong() : 0;
            q.finish();
            if (twice)
                throw Refusal{QStringLiteral("A configuração de %1 ficaria com mais de um tipo de prato na ordem %2. "
                                             "Verifique os dados (botão Verificar) e refaça as alterações.")
                                  .arg(monthText(row[kMonth].date()))
                                  .arg(order)};
        }
    }

    QSqlDatabase& m_db;
    const WriteOptions& m_options;
    const QString m_writeId;
    const QString m_digest;
    const BatchBackend m_backend;
    bool m_open = false;
    std::unordered_map<QString, QSqlQuery> m_statements;
    QHash<QByteArray, StoredRow> m_stored; // the stored rows the checks need, by keyText
};

// The changes of the delta, each value checked and in its stored form. Refuses what may
// not be stored, naming the change.
void readChanges(Changes& out)
{
    const host::PacketCells& delta = out.delta;
    const QList<int> fieldIndex = deltaFieldIndexes(delta.fields());

    QList<Change>& changes = out.list;
    changes.reserve(delta.rowCount());
    QSet<QByteArray> keys;
    keys.reserve(delta.rowCount());
    for (qsizetype i = 0; i < delta.rowCount(); ++i) {
        const host::ChangeKind kind = delta.change(i);
        Change c{kind, {}, {}, {}, {}};
        switch (kind) {
        case host::ChangeKind::Inserted:
            c.wanted = valuesFromCells(delta, delta.values(i), fieldIndex, true, i, out.texts);
            break;
        case host::ChangeKind::Modified:
            c.original = valuesFromCells(delta, delta.oldValues(i), fieldIndex, false, i, out.texts);
            c.wanted = valuesFromCells(delta, delta.values(i), fieldIndex, true, i, out.texts);
            for (int k = 0; k < kKeyColumns; ++k)
                if (!(c.original[std::size_t(k)] == c.wanted[std::size_t(k)]))
                    throw Refusal{QStringLiteral("Alteração %1: não é permitido mudar a filial, o serviço, o mês ou a "
                                                 "sequência de uma linha da configuração.").arg(i + 1)};
            break;
        case host::ChangeKind::Deleted:
            c.original = valuesFromCells(delta, delta.oldValues(i), fieldIndex, false, i, out.texts);
            break;
        case host::ChangeKind::Unmodified:
            throw Refusal{QStringLiteral("Alteração %1: linha sem tipo de alteração.").arg(i + 1)};
        }
        c.month = monthId(c.key());
        c.id = keyText(c.month, c.key()[kSeq].integer);
        if (keys.contains(c.id))
            throw Refusal{QStringLiteral("%1 aparece mais de uma vez nas alterações enviadas.").arg(rowPlace(c.key()))};
        keys.insert(c.id);
        changes.append(std::move(c));
    }
}

} // namespace

QString writeConfig(QSqlDatabase& db, const QVariant& delta, QString& note, const WriteOptions& options,
                    const QString& writeId)
{
    static const QString failed = QStringLiteral("Não foi possível gravar a configuração: ");
    try {
        Changes read{host::PacketCells::fromVariant(delta), {}, {}};
        if (!read.delta.isDelta())
            return QStringLiteral("GravaConfig recebeu um pacote de dados, não as alterações (delta) da configuração.");
        readChanges(read);
        const QList<Change>& changes = read.list;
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
