// The month through the real application server (build/bin/appserver on loopback):
//   load     GetConfig of the 999-row month into a record set with the form's field
//            definitions, against reading the same rows straight with Qt SQL;
//   save     GravaConfig of a full reorder (every order number changes), against the same
//            UPDATEs straight in one transaction;
//   load/N   GetConfig with 1, 8 and 32 concurrent clients: requests per second and the
//            99th-percentile latency, against as many clients reading straight with their
//            own Qt SQL connections.
#include "BenchData.h"
#include "BenchKit.h"

#include "host/data/RecordSet.h"
#include "host/forms/Application.h"
#include "host/forms/CreateForm.h"
#include "host/util/DatabaseUrl.h"
#include "screen/TfrmConfigMes.h"
#include "server/ConfigTestKit.h"

#include <QApplication>
#include <QThread>

#include <atomic>
#include <latch>
#include <memory>

namespace {

using bench::Engine;

constexpr int kLoadRepetitions = 25;
constexpr int kSaveRepetitions = 12;
constexpr int kRequestsPerLevel = 160;

const QString kOrderField = QStringLiteral("NRORDCNFMES");

// The definitions cdsConfig takes when the form is created, with its two indexes.
host::FieldDefs formConfigFields()
{
    TfrmConfigMes* form = host::createForm<TfrmConfigMes>();
    const host::FieldDefs defs = form->cdsConfig->fieldDefs();
    host::HostApplication::instance().freeForms();
    return defs;
}

void prepareConfigRecordSet(host::RecordSet& set, const host::FieldDefs& defs)
{
    set.setFieldDefs(defs);
    set.addIndexDef(QStringLiteral("CONFIG"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"),
                                                QStringLiteral("DTREFECNFMES"), QStringLiteral("NRORDCNFMES")});
    set.addIndexDef(QStringLiteral("MAX"), {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"),
                                             QStringLiteral("DTREFECNFMES"), QStringLiteral("NRSEQCNFMES")});
    set.setIndexName(QStringLiteral("CONFIG"));
}

QVariantList getConfig(host::NetConnection& connection)
{
    QVariantList args{bench::kBranch, bench::kService, QDateTime(bench::kFullMonth, QTime(0, 0))};
    const QVariant reply = connection.call(QStringLiteral("GetConfig"), args);
    if (reply.typeId() != QMetaType::QVariantList || reply.toList().size() != 2)
        throw host::Error(QStringLiteral("GetConfig did not return two packets"));
    return reply.toList();
}

void loadFigure(Engine engine, kit::Running& running, const host::FieldDefs& defs)
{
    host::RecordSet cdsConfig;
    prepareConfigRecordSet(cdsConfig, defs);
    const double ours = bench::medianMs(kLoadRepetitions, [&] {
        cdsConfig.setData(getConfig(running.connection).at(0));
    });
    if (cdsConfig.recordCount() != bench::kMonthRows)
        throw host::Error(QStringLiteral("the record set holds %1 rows").arg(cdsConfig.recordCount()));

    QSqlDatabase db = running.db->connection();
    const double baseline = bench::medianMs(kLoadRepetitions, [&] {
        if (bench::readMonthDirect(db, bench::kFullMonth).size() != size_t(bench::kMonthRows))
            throw host::Error(QStringLiteral("the direct read lost rows"));
    });
    bench::report(QStringLiteral("load 999 rows (GetConfig into cdsConfig)"), engine, ours, baseline,
                  QStringLiteral("ms"), QStringLiteral("Qt SQL SELECT of the same columns, values copied"));
}

// Order numbers of the stored month, by sequence number.
std::vector<int> storedOrders(QSqlDatabase db)
{
    std::vector<int> orders(bench::kMonthRows + 1, 0);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT NRSEQCNFMES, NRORDCNFMES FROM CNFCAMES "
                                 "WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ?"));
    query.addBindValue(bench::kBranch);
    query.addBindValue(bench::kService);
    query.addBindValue(server::sqlDate(db, bench::kFullMonth));
    bench::detail::execOrThrow(query, QStringLiteral("reading the order numbers"));
    while (query.next())
        orders[size_t(query.value(0).toInt())] = query.value(1).toInt();
    return orders;
}

void saveFigure(Engine engine, kit::Running& running)
{
    // Each repetition moves every row a place down, the last row to the top.
    host::Packet delta;
    const auto prepareReorder = [&] {
        const host::Packet month = kit::readMonth(running.connection, bench::kFullMonth);
        QList<host::PacketRow> changes;
        changes.reserve(month.rows.size());
        for (const host::PacketRow& row : month.rows) {
            const int order = kit::value(row, kOrderField).toInt();
            changes << kit::modified(row, {{kOrderField, double(order % bench::kMonthRows + 1)}});
        }
        delta = kit::delta(changes);
    };
    const double ours = bench::medianMs(kSaveRepetitions, [&] {
        const QString outcome = kit::gravaConfig(running.connection, delta);
        if (!outcome.isEmpty())
            throw host::Error(QStringLiteral("GravaConfig refused the reorder: ") + outcome);
    }, prepareReorder);

    QSqlDatabase db = running.db->connection();
    std::vector<int> orders;
    const double baseline = bench::medianMs(kSaveRepetitions, [&] {
        if (!db.transaction())
            throw host::Error(QStringLiteral("no transaction: ") + db.lastError().text());
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE CNFCAMES SET NRORDCNFMES = ? WHERE CDFILIAL = ? AND CDSERVFILI = ? "
                                      "AND DTREFECNFMES = ? AND NRSEQCNFMES = ?"));
        const QVariant month = server::sqlDate(db, bench::kFullMonth);
        for (int seq = 1; seq <= bench::kMonthRows; ++seq) {
            update.addBindValue(orders[size_t(seq)] % bench::kMonthRows + 1);
            update.addBindValue(bench::kBranch);
            update.addBindValue(bench::kService);
            update.addBindValue(month);
            update.addBindValue(seq);
            bench::detail::execOrThrow(update, QStringLiteral("updating an order number"));
        }
        if (!db.commit())
            throw host::Error(QStringLiteral("commit failed: ") + db.lastError().text());
    }, [&] { orders = storedOrders(db); });
    bench::report(QStringLiteral("save full reorder of 999 rows (GravaConfig)"), engine, ours, baseline,
                  QStringLiteral("ms"), QStringLiteral("the same 999 UPDATEs with Qt SQL in one transaction"));
}

// A client's own Qt SQL connection, closed and removed in the thread that opened it.
struct DirectClient {
    DirectClient(const QString& url, const QString& connectionName)
        : name(connectionName), db(host::openDatabase(url, connectionName)) {}
    ~DirectClient()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    DirectClient(const DirectClient&) = delete;
    DirectClient& operator=(const DirectClient&) = delete;

    QString name;
    QSqlDatabase db;
};

struct Throughput {
    double requestsPerSecond = 0;
    double p99Ms = 0;
};

// Runs `clients` threads; each sets itself up with `connect`, then makes its share of the
// requests with `request`. The clock runs from the moment every client is ready.
Throughput runClients(int clients, const std::function<std::function<void()>(int)>& connect)
{
    const int perClient = (kRequestsPerLevel + clients - 1) / clients;
    std::latch ready(clients);
    std::latch go(1);
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<QString> failures(static_cast<size_t>(clients));
    std::vector<std::unique_ptr<QThread>> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back(QThread::create([&, c] {
            std::function<void()> request;
            try {
                request = connect(c);
                request(); // warm: connection open, statement prepared
            } catch (const std::exception& error) {
                failures[size_t(c)] = QString::fromUtf8(error.what());
            }
            ready.count_down();
            go.wait();
            if (!failures[size_t(c)].isEmpty())
                return;
            try {
                for (int i = 0; i < perClient; ++i)
                    latencies[size_t(c)].push_back(bench::timeMs(request));
            } catch (const std::exception& error) {
                failures[size_t(c)] = QString::fromUtf8(error.what());
            }
            request = nullptr; // closes the client's connection in its own thread
        }));
        threads.back()->start();
    }
    ready.wait();
    QElapsedTimer clock;
    clock.start();
    go.count_down();
    for (auto& thread : threads)
        thread->wait();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    for (const QString& failure : failures)
        if (!failure.isEmpty())
            throw host::Error(QStringLiteral("a client failed: ") + failure);

    std::vector<double> all;
    for (const auto& samples : latencies)
        all.insert(all.end(), samples.begin(), samples.end());
    return {double(all.size()) / seconds, bench::percentile(all, 0.99)};
}

void concurrencyFigures(Engine engine, kit::Running& running)
{
    const QString url = running.db->url();
    for (int clients : {1, 8, 32}) {
        const Throughput ours = runClients(clients, [&](int) -> std::function<void()> {
            auto connection = std::make_shared<host::NetConnection>();
            running.aim(*connection);
            return [connection] { getConfig(*connection); };
        });
        const Throughput baseline = runClients(clients, [&](int c) -> std::function<void()> {
            auto client = std::make_shared<DirectClient>(url, QStringLiteral("bench-client-%1").arg(c));
            return [client] {
                if (bench::readMonthDirect(client->db, bench::kFullMonth).size() != size_t(bench::kMonthRows))
                    throw host::Error(QStringLiteral("the direct read lost rows"));
            };
        });
        const QString level = QStringLiteral("%1 client%2").arg(clients).arg(clients > 1 ? "s" : "");
        bench::report(QStringLiteral("GetConfig throughput, %1").arg(level), engine, ours.requestsPerSecond,
                      baseline.requestsPerSecond, QStringLiteral("req/s"),
                      QStringLiteral("as many threads reading straight with their own Qt SQL connection"));
        bench::report(QStringLiteral("GetConfig p99 latency, %1").arg(level), engine, ours.p99Ms, baseline.p99Ms,
                      QStringLiteral("ms"), QStringLiteral("the same direct reads"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runOnEngine<QApplication>(argc, argv, QStringLiteral("server figures"), [](Engine engine) {
        kit::Running running;
        running.db = testsupport::DemoDatabase::create(engine, bench::kToday);
        bench::fillMonth(running.db->connection(), bench::kFullMonth);
        if (!running.server.start(running.db->url()))
            throw host::Error(QStringLiteral("the application server did not start: ") +
                              running.server.errorString());
        running.aim(running.connection);

        loadFigure(engine, running, formConfigFields());
        saveFigure(engine, running);
        concurrencyFigures(engine, running);
        running.connection.setConnected(false);
    });
}
