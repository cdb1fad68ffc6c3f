// Sixteen users editing at once, each on its own thread with its own connection, split
// over two server processes on one database: random confirmed edits (flags, complements,
// reorders, inserts, deletes) built from the rows each user last read, some to a month
// they all share and some to a month of their own.
//
// Every write carries a marker of its own in the complement ("C07-E012": user 7, write
// 12), so the final state tells which write put each row there. Afterwards: a month only
// one user wrote equals that user's own record of it exactly; in the shared month every
// row comes from an accepted write (or is an untouched original), every row an accepted
// write inserted is there unless an accepted write deleted it, no marker of a refused
// write appears anywhere, and order and sequence numbers are unique per month. The only
// refusal allowed is the conflict message.
#include "ConfigTestKit.h"

#include "server/ConfigWriter.h"

#include <QRandomGenerator>
#include <QtTest>

#include <thread>

using namespace kit;
using host::ChangeKind;
using host::Packet;
using host::PacketRow;

namespace {

constexpr int kClients = 16;
constexpr int kWritesPerClient = 30;
const QDate kShared = kApril;

// June 2025 onwards: months the demo leaves empty, one per user.
QDate ownMonth(int client)
{
    return kMay.addMonths(1 + client);
}

QString marker(int client, int write)
{
    return QStringLiteral("C%1-E%2").arg(client, 2, 10, QLatin1Char('0')).arg(write, 3, 10, QLatin1Char('0'));
}

const QStringList kStoredColumns = {
    QStringLiteral("CDFILIAL"),     QStringLiteral("CDSERVFILI"),   QStringLiteral("DTREFECNFMES"),
    QStringLiteral("NRSEQCNFMES"),  QStringLiteral("NRORDCNFMES"),  QStringLiteral("CDTIPOPRAT"),
    QStringLiteral("IDOPCCNFMES"),  QStringLiteral("IDIMPCNFMES"),  QStringLiteral("DSCOMPLTPMES"),
    QStringLiteral("IDCONCNFMES"),  QStringLiteral("IDTPPRATSEGM"), QStringLiteral("IDTPPRATTERM"),
    QStringLiteral("IDTPPRATQUAM"), QStringLiteral("IDTPPRATQUIM"), QStringLiteral("IDTPPRATSEXM"),
    QStringLiteral("IDTPPRATSABM"), QStringLiteral("IDTPPRATDOMM"), QStringLiteral("IDTPPRATFERM"),
    QStringLiteral("CDCONTAINER"),  QStringLiteral("NRGRUPOEMB"),   QStringLiteral("IDPROPOSITO"),
};

// The values the server keeps of a row, in a form that compares a sent row with a read one.
QString stored(const QVariantList& values)
{
    QStringList parts;
    for (const QString& name : kStoredColumns) {
        const QVariant v = values.value(column(name));
        if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()))
            parts << QStringLiteral("<null>");
        else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            parts << QString::number(v.toDouble(), 'g', 17);
        else
            parts << v.toString().trimmed();
    }
    return parts.join(QLatin1Char('|'));
}

int seqOf(const QVariantList& values)
{
    return values.value(column(QStringLiteral("NRSEQCNFMES"))).toInt();
}

int orderOf(const QVariantList& values)
{
    return values.value(column(QStringLiteral("NRORDCNFMES"))).toInt();
}

QString complementOf(const QVariantList& values)
{
    return values.value(column(QStringLiteral("DSCOMPLTPMES"))).toString();
}

QStringList storedInMenuOrder(QList<PacketRow> rows)
{
    std::sort(rows.begin(), rows.end(), [](const PacketRow& a, const PacketRow& b) {
        return std::pair(orderOf(a.values), seqOf(a.values)) < std::pair(orderOf(b.values), seqOf(b.values));
    });
    QStringList out;
    for (const PacketRow& r : rows)
        out << stored(r.values);
    return out;
}

QString flag(QRandomGenerator& rng)
{
    return rng.bounded(2) ? QStringLiteral("S") : QStringLiteral("N");
}

// One confirmed edit as the screen would send it, built from the rows last seen.
QList<PacketRow> randomEdit(QRandomGenerator& rng, const QList<PacketRow>& seen, const QDate& month, const QString& mark)
{
    const QString complement = QStringLiteral("DSCOMPLTPMES");
    const int choice = seen.size() < 3 ? 6 : int(rng.bounded(10));
    if (choice < 4) { // flags and complement of one row
        const PacketRow& row = seen[int(rng.bounded(seen.size()))];
        return {modified(row, {{complement, mark},
                               {QStringLiteral("IDOPCCNFMES"), flag(rng)},
                               {QStringLiteral("IDIMPCNFMES"), flag(rng)},
                               {QStringLiteral("IDCONCNFMES"), flag(rng)}})};
    }
    if (choice < 6) { // two rows swap places
        const int a = int(rng.bounded(seen.size()));
        const int b = (a + 1 + int(rng.bounded(seen.size() - 1))) % seen.size();
        const QVariant orderA = seen[a].values.value(column(QStringLiteral("NRORDCNFMES")));
        const QVariant orderB = seen[b].values.value(column(QStringLiteral("NRORDCNFMES")));
        return {modified(seen[a], {{complement, mark}, {QStringLiteral("NRORDCNFMES"), orderB}}),
                modified(seen[b], {{complement, mark}, {QStringLiteral("NRORDCNFMES"), orderA}})};
    }
    if (choice < 8) { // a new row after the last one
        int maxSeq = 0, maxOrder = 0;
        const PacketRow* last = nullptr;
        for (const PacketRow& r : seen) {
            maxSeq = qMax(maxSeq, seqOf(r.values));
            if (orderOf(r.values) > maxOrder) {
                maxOrder = orderOf(r.values);
                last = &r;
            }
        }
        const QString dishType = QStringLiteral("%1").arg(rng.bounded(1, 16), 2, 10, QLatin1Char('0'));
        QList<PacketRow> rows{inserted(month, maxSeq + 1, maxOrder + 1, dishType,
                                       {{complement, mark}, {QStringLiteral("IDOPCCNFMES"), flag(rng)}})};
        // Touching the row it follows makes a stale insert a conflict: another user's insert
        // or reorder since the read has changed that row, so no two rows end on one order.
        if (last)
            rows.prepend(modified(*last, {{complement, mark}}));
        return rows;
    }
    return {deleted(seen[int(rng.bounded(seen.size()))])};
}

// The month as the writer expects it after an accepted write.
void applyTo(QList<PacketRow>& model, const QList<PacketRow>& change)
{
    for (const PacketRow& c : change) {
        const int seq = seqOf(c.change == ChangeKind::Inserted ? c.values : c.oldValues);
        const auto at = std::find_if(model.begin(), model.end(), [seq](const PacketRow& r) { return seqOf(r.values) == seq; });
        switch (c.change) {
        case ChangeKind::Inserted:
            model.append({ChangeKind::Unmodified, {}, c.values});
            break;
        case ChangeKind::Modified:
            if (at != model.end())
                at->values = c.values;
            break;
        case ChangeKind::Deleted:
            if (at != model.end())
                model.erase(at);
            break;
        case ChangeKind::Unmodified:
            break;
        }
    }
}

struct Write {
    QDate month;
    QString mark;
    QList<PacketRow> rows;
    QString result; // "" when stored
};

struct ClientRun {
    int id = 0;
    QList<Write> writes;
    QList<PacketRow> ownModel;
    QStringList problems; // QTest cannot be used off the test thread
};

void runClient(ClientRun& run, const QString& hostName, quint16 port)
{
    try {
        host::NetConnection connection;
        connection.setServerName(server::kServerObjectName);
        connection.setHost(hostName);
        connection.setPort(port);
        QRandomGenerator rng(quint32(8119 + run.id));
        const QDate own = ownMonth(run.id);
        Packet shared = readMonth(connection, kShared);

        for (int n = 1; n <= kWritesPerClient; ++n) {
            const bool toShared = rng.bounded(2) == 0;
            if (toShared && rng.bounded(2) == 0)
                shared = readMonth(connection, kShared);
            if (!toShared && rng.bounded(4) == 0) {
                // Nobody else writes this month: what the server holds is exactly our record.
                if (storedInMenuOrder(readMonth(connection, own).rows) != storedInMenuOrder(run.ownModel))
                    run.problems << QStringLiteral("own month differs from the user's record before write %1").arg(n);
            }
            Write w{toShared ? kShared : own, marker(run.id, n), {}, {}};
            w.rows = randomEdit(rng, toShared ? shared.rows : run.ownModel, w.month, w.mark);
            w.result = gravaConfig(connection, delta(w.rows));
            if (!w.result.isEmpty() && (w.result != server::kConflictMessage || !toShared))
                run.problems << QStringLiteral("write %1 to %2 refused: %3").arg(w.mark, w.month.toString(Qt::ISODate), w.result);
            if (!toShared && w.result.isEmpty())
                applyTo(run.ownModel, w.rows);
            run.writes << w;
        }
    } catch (const host::Error& e) {
        run.problems << QStringLiteral("user %1: %2").arg(run.id).arg(e.message());
    } catch (const std::exception& e) {
        run.problems << QStringLiteral("user %1: %2").arg(run.id).arg(QString::fromLocal8Bit(e.what()));
    }
}

void requireUniqueNumbers(const Packet& month, const QString& what)
{
    QSet<int> seqs, orders;
    for (const PacketRow& r : month.rows) {
        seqs.insert(seqOf(r.values));
        orders.insert(orderOf(r.values));
    }
    QVERIFY2(seqs.size() == month.rows.size(), qPrintable(what + QStringLiteral(": repeated sequence number")));
    QVERIFY2(orders.size() == month.rows.size(), qPrintable(what + QStringLiteral(": repeated order number")));
}

// Each row (sequence number) has a history of versions, a version being named by the
// complement it carries: the original or an inserted row starts one, every accepted change
// leads from the version it was based on to its own, and an accepted deletion ends it.
// The server kept no lost update when no version was the base of two accepted writes,
// every base is a version that really existed, as it was, and the month holds exactly the
// last version of each history that was not deleted.
QString historyProblem(const Packet& original, const QList<const Write*>& accepted, const Packet& final)
{
    const QString deletedMark = QStringLiteral("<deleted>");
    QHash<int, QStringList> starts;
    QHash<int, QHash<QString, QString>> contents; // seq -> version -> stored values
    QHash<int, QHash<QString, QString>> next;     // seq -> version -> the version after it
    for (const PacketRow& row : original.rows) {
        starts[seqOf(row.values)] << complementOf(row.values);
        contents[seqOf(row.values)][complementOf(row.values)] = stored(row.values);
    }
    for (const Write* w : accepted)
        for (const PacketRow& row : w->rows)
            if (row.change != ChangeKind::Deleted) {
                const int seq = seqOf(row.values);
                contents[seq][w->mark] = stored(row.values);
                if (row.change == ChangeKind::Inserted)
                    starts[seq] << w->mark;
            }
    for (const Write* w : accepted)
        for (const PacketRow& row : w->rows) {
            if (row.change == ChangeKind::Inserted)
                continue;
            const int seq = seqOf(row.oldValues);
            const QString base = complementOf(row.oldValues);
            if (contents[seq].value(base) != stored(row.oldValues))
                return QStringLiteral("%1 was based on row %2 as no accepted write left it: %3")
                    .arg(w->mark).arg(seq).arg(stored(row.oldValues));
            if (next[seq].contains(base))
                return QStringLiteral("lost update: %1 and %2 both changed version %3 of row %4")
                    .arg(next[seq].value(base), w->mark, base).arg(seq);
            next[seq][base] = row.change == ChangeKind::Deleted ? deletedMark : w->mark;
        }
    QHash<int, QString> finalRows;
    for (const PacketRow& row : final.rows)
        finalRows.insert(seqOf(row.values), stored(row.values));
    QSet<int> seqs(starts.keyBegin(), starts.keyEnd());
    for (auto it = finalRows.cbegin(); it != finalRows.cend(); ++it)
        if (!seqs.contains(it.key()))
            return QStringLiteral("row %1 was put there by no accepted write: %2").arg(it.key()).arg(it.value());
    for (int seq : seqs) {
        QStringList alive;
        for (QString version : starts.value(seq)) {
            for (int steps = 0; next[seq].contains(version) && steps < 100000; ++steps)
                version = next[seq].value(version);
            if (version != deletedMark)
                alive << version;
        }
        if (alive.size() > 1)
            return QStringLiteral("row %1 should exist more than once: versions %2").arg(seq).arg(alive.join(QLatin1Char(' ')));
        const QString expected = alive.isEmpty() ? QString() : contents[seq].value(alive.first());
        if (finalRows.value(seq) != expected)
            return QStringLiteral("row %1 is \"%2\", expected \"%3\"").arg(seq).arg(finalRows.value(seq), expected);
    }
    return QString();
}

} // namespace

class TestManyClients : public QObject {
    Q_OBJECT

private slots:
    void randomEditsFromManyUsers_data();
    void randomEditsFromManyUsers();
};

void TestManyClients::randomEditsFromManyUsers_data()
{
    engineColumn();
    for (Engine e : kEngines)
        QTest::newRow(qPrintable(testsupport::DemoDatabase::engineName(e))) << e;
}

void TestManyClients::randomEditsFromManyUsers()
{
    QFETCH(Engine, engine);
    if (engine == Engine::Postgres)
        PLA_REQUIRE_POSTGRES();
    Running r;
    QVERIFY(r.start(engine));
    testsupport::ServerProcess second;
    QVERIFY2(second.start(r.db->url()), qPrintable(second.errorString()));
    const Packet original = readMonth(r.connection, kShared);

    std::vector<ClientRun> runs(kClients);
    std::vector<std::thread> threads;
    for (int i = 0; i < kClients; ++i) {
        runs[i].id = i;
        testsupport::ServerProcess& via = i % 2 ? second : r.server;
        threads.emplace_back(runClient, std::ref(runs[i]), via.host(), via.port());
    }
    for (std::thread& t : threads)
        t.join();
    for (const ClientRun& run : runs)
        QVERIFY2(run.problems.isEmpty(), qPrintable(run.problems.join(QLatin1Char('\n'))));
    QVERIFY(r.server.isRunning());
    QVERIFY(second.isRunning());

    // Months with a single writer hold exactly what that writer sent.
    for (const ClientRun& run : runs) {
        const Packet own = readMonth(r.connection, ownMonth(run.id));
        QCOMPARE(storedInMenuOrder(own.rows), storedInMenuOrder(run.ownModel));
        requireUniqueNumbers(own, ownMonth(run.id).toString(Qt::ISODate));
    }

    // The shared month: every accepted write must be part of one history per row.
    QSet<QString> refused;
    QList<const Write*> acceptedShared;
    for (const ClientRun& run : runs)
        for (const Write& w : run.writes) {
            if (!w.result.isEmpty())
                refused.insert(w.mark);
            else if (w.month == kShared)
                acceptedShared << &w;
        }
    QVERIFY(!acceptedShared.isEmpty());
    qInfo("shared month: %d writes stored, %d refused as conflicts", int(acceptedShared.size()), int(refused.size()));
    const Packet final = readMonth(r.connection, kShared);
    requireUniqueNumbers(final, QStringLiteral("shared month"));
    const QString problem = historyProblem(original, acceptedShared, final);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));

    // No refused write left anything anywhere.
    QSqlQuery all(r.db->connection());
    QVERIFY(all.exec(QStringLiteral("SELECT DSCOMPLTPMES FROM CNFCAMES WHERE DSCOMPLTPMES IS NOT NULL")));
    while (all.next())
        QVERIFY2(!refused.contains(all.value(0).toString()), qPrintable(all.value(0).toString()));
}

QTEST_GUILESS_MAIN(TestManyClients)
#include "tst_manyclients.moc"
