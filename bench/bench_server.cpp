// The month through the real application server (build/bin/appserver on loopback):
//   load     GetConfig of the 999-row month into a record set with the form's field
//            definitions, against the floor: the same SELECT through the database's C API
//            plus the leanest CBOR encoding and decoding of the rows;
//   save     GravaConfig of a full reorder (every order number changes), against the
//            floor: the same statements the write needs, the leanest way, in one
//            transaction: the read of the month's stored rows, the whole-row UPDATEs and the
//            history entry with its 999 items (same texts); on SQLite prepared once through
//            the sqlite3 C API, on PostgreSQL one unnest UPDATE and one unnest INSERT of the
//            items through libpq;
//   load/N   GetConfig with 1, 8 and 32 concurrent clients: requests per second and the
//            99th-percentile latency, against as many threads doing the load floor with
//            their own C API connection;
//   against  with PLA_BENCH_REFERENCE_SERVER naming another build's appserver (scripts/bench
//            builds one from PLA_BENCH_REFERENCE), one client's GetConfig rate through ours
//            against that server on the same database, measured in turns: how much faster
//            than an earlier version, on this machine at this hour.
#include "BenchData.h"
#include "BenchKit.h"
#include "NativeFloor.h"

#include "host/data/RecordSet.h"
#include "host/forms/Application.h"
#include "host/forms/CreateForm.h"
#include "host/util/DatabaseUrl.h"
#include "screen/TfrmConfigMes.h"
#include "server/ConfigTestKit.h"
#include "server/ConfigValidation.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <atomic>
#include <latch>
#include <memory>

namespace {

using bench::Engine;

constexpr int kLoadRepetitions = 25;
constexpr int kSaveRepetitions = 12;
constexpr int kRequestsPerLevel = 160;
constexpr int kReferenceTurns = 5;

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

// The load floor on its own connection: read the month through the C API, encode the
// rows as bare CBOR arrays and decode them again.
std::function<void()> floorReader(Engine engine, const QString& url)
{
    const auto check = [](const bench::floor::Rows& rows) {
        if (rows.size() != size_t(bench::kMonthRows))
            throw host::Error(QStringLiteral("the direct read lost rows"));
        if (bench::floor::decodeRows(bench::floor::encodeRows(rows)).size() != rows.size())
            throw host::Error(QStringLiteral("the lean encoding lost rows"));
    };
    if (engine == Engine::Sqlite) {
        auto db = std::make_shared<bench::floor::Sqlite>(url);
        return [db, check] { check(db->readMonth(bench::kFullMonth)); };
    }
    auto db = std::make_shared<bench::floor::Postgres>(url);
    return [db, check] { check(db->readMonth(bench::kFullMonth)); };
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

    const auto floor = floorReader(engine, running.db->url());
    const double baseline = bench::medianMs(kLoadRepetitions, [&] { floor(); });
    bench::report(QStringLiteral("load 999 rows (GetConfig into cdsConfig)"), engine, ours, baseline,
                  QStringLiteral("ms"), QStringLiteral("SELECT through the C API + lean CBOR encode and decode"));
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

// The floor's work for the next repetition: the stored rows with every order number moved
// one place (the last to the top), and the history texts of each row before and after,
// made the way the history keeps them. Built before the clock runs.
bench::floor::SaveWork reorderWork(QSqlDatabase db)
{
    bench::floor::SaveWork work;
    QStringList names;
    for (const host::configmes::Column& c : server::columns()) {
        names << c.field.name;
        work.columns.push_back(c.field.name.toStdString());
        work.numeric.push_back(c.rule == host::configmes::Rule::Whole);
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM CNFCAMES WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ?")
                      .arg(server::columnList()));
    query.addBindValue(bench::kBranch);
    query.addBindValue(bench::kService);
    query.addBindValue(server::sqlDate(db, bench::kFullMonth));
    bench::detail::execOrThrow(query, QStringLiteral("reading the stored rows"));
    const auto json = [&](const QVariantList& values) {
        QJsonObject object;
        for (int i = bench::floor::kKeyColumns; i < values.size(); ++i)
            object.insert(names[i], values[i].isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue::fromVariant(values[i]));
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    };
    constexpr int kOrder = 4;
    while (query.next()) {
        QVariantList values;
        for (int i = 0; i < names.size(); ++i)
            values << query.value(i);
        work.before.push_back(json(values));
        values[kOrder] = values[kOrder].toInt() % bench::kMonthRows + 1;
        work.after.push_back(json(values));
        work.dishTypes.push_back(values[5].toString().toStdString());
        bench::floor::Row row(values.size());
        for (int i = 0; i < values.size(); ++i) {
            const QVariant& v = values[i];
            if (v.isNull())
                continue;
            if (work.numeric[size_t(i)]) {
                row[size_t(i)].kind = bench::floor::Value::Number;
                row[size_t(i)].number = v.toDouble();
            } else {
                row[size_t(i)].kind = bench::floor::Value::Text;
                row[size_t(i)].text = v.toString().toStdString();
            }
        }
        work.rows.push_back(std::move(row));
    }
    work.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    work.user = "bench";
    return work;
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
    bench::floor::SaveWork work;
    const auto rotate = [&] {
        orders = storedOrders(db);
        for (size_t seq = 1; seq < orders.size(); ++seq)
            orders[seq] = orders[seq] % bench::kMonthRows + 1;
        work = reorderWork(db);
    };
    double baseline = 0;
    if (engine == Engine::Sqlite) {
        bench::floor::Sqlite native(running.db->url());
        baseline = bench::medianMs(kSaveRepetitions, [&] { native.save(bench::kFullMonth, work); }, rotate);
    } else {
        bench::floor::Postgres native(running.db->url());
        baseline = bench::medianMs(kSaveRepetitions, [&] { native.save(bench::kFullMonth, work); }, rotate);
    }
    if (storedOrders(db) != orders)
        throw host::Error(QStringLiteral("the floor's UPDATEs did not store the reorder"));
    bench::report(QStringLiteral("save full reorder of 999 rows (GravaConfig)"), engine, ours, baseline,
                  QStringLiteral("ms"),
                  engine == Engine::Sqlite
                      ? QStringLiteral("read of the month + 999 whole-row UPDATEs + history entry and 999 items, "
                                       "prepared once, one transaction, sqlite3 C API")
                      : QStringLiteral("read of the month + one unnest UPDATE + history entry + one unnest INSERT "
                                       "of the items, one transaction, libpq"));
}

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

// One client against our server and against the reference server, in turns, so that both
// meet the machine in the same state.
void referenceFigure(Engine engine, kit::Running& running, const QString& program)
{
    testsupport::ServerProcess reference;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PLA_TOKEN"));
    if (!reference.startProgram(program, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                          QStringLiteral("--db"), running.db->url()},
                                env))
        throw host::Error(QStringLiteral("the reference server did not start: ") + reference.errorString());
    const auto clientOf = [](const testsupport::ServerProcess& server) {
        return [&server](int) -> std::function<void()> {
            auto connection = std::make_shared<host::NetConnection>();
            connection->setServerName(server::kServerObjectName);
            connection->setHost(server.host());
            connection->setPort(server.port());
            return [connection] { getConfig(*connection); };
        };
    };
    std::vector<double> ours, theirs;
    for (int turn = 0; turn < kReferenceTurns; ++turn) {
        ours.push_back(runClients(1, clientOf(running.server)).requestsPerSecond);
        theirs.push_back(runClients(1, clientOf(reference)).requestsPerSecond);
    }
    bench::report(QStringLiteral("GetConfig throughput, 1 client, against an earlier build"), engine,
                  bench::median(ours), bench::median(theirs), QStringLiteral("req/s"),
                  QStringLiteral("the appserver of PLA_BENCH_REFERENCE on the same database, in turns"));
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
        const Throughput baseline =
            runClients(clients, [&](int) -> std::function<void()> { return floorReader(engine, url); });
        const QString level = QStringLiteral("%1 client%2").arg(clients).arg(clients > 1 ? "s" : "");
        bench::report(QStringLiteral("GetConfig throughput, %1").arg(level), engine, ours.requestsPerSecond,
                      baseline.requestsPerSecond, QStringLiteral("req/s"),
                      QStringLiteral("as many threads doing the load floor, each its own C API connection"));
        bench::report(QStringLiteral("GetConfig p99 latency, %1").arg(level), engine, ours.p99Ms, baseline.p99Ms,
                      QStringLiteral("ms"), QStringLiteral("the same load floors"));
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
        if (const QString reference = qEnvironmentVariable("PLA_BENCH_REFERENCE_SERVER"); !reference.isEmpty())
            referenceFigure(engine, running, reference);
        running.connection.setConnected(false);
    });
}
