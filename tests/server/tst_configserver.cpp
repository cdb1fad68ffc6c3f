// The three methods of "Pla00119.rdmConfigMes" against the real server program, on
// SQLite and on PostgreSQL: what GetConfig and getEmbalagem return, what GravaConfig
// stores or refuses (always all or nothing), and a server killed in the middle of a write.
#include "ConfigTestKit.h"
#include "RawClient.h"

#include "host/net/ServerResult.h"
#include "server/ConfigReader.h"
#include "server/ConfigWriter.h"
#include "server/Packaging.h"

#include <QtTest>

#include <functional>

using namespace kit;
using host::Packet;
using host::PacketRow;

using DeltaBuilder = std::function<QVariant(const Packet& april)>;
// Registering the builder type lets QFETCH carry a std::function through the data table, so each
// refusal case can build its delta from the April packet that the test body reads only after its
// server has started.
Q_DECLARE_METATYPE(DeltaBuilder)

namespace {

// Counts the CARDAPIOPRATO dishes of branch 0001 and service 00001 for one month. %1 takes the
// month as an ISO date and is compared exactly, and %2 takes an optional extra condition, left
// empty to count the whole month.
const QString kDishesSql = QStringLiteral(
    "SELECT COUNT(*) FROM CARDAPIOPRATO WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' "
    "AND DTREFECNFMES = '%1'%2");

// Callers pass a month's first day, such as kApril, because the query compares DTREFECNFMES to
// that exact date. With a dish type the count narrows: dishes(db, kApril, "03") appends " AND
// CDTIPOPRAT = '03'" and counts only April's salads.
int dishes(QSqlDatabase db, const QDate& month, const QString& dishType = QString())
{
    return count(db, kDishesSql.arg(month.toString(Qt::ISODate),
                                    dishType.isEmpty() ? QString() : QStringLiteral(" AND CDTIPOPRAT = '%1'").arg(dishType)));
}

// Builds a one-entry map from a field name to its new value, the form in which modified and
// inserted receive the fields a change alters.
QVariantMap set(const char* field, const QVariant& v)
{
    return {{QLatin1String(field), v}};
}

} // namespace

// Slots whose _data only calls engineRows() fetch nothing but the engine, so they run the same
// steps once on SQLite and once on PostgreSQL.
class TestConfigServer : public QObject {
    Q_OBJECT

private slots:
    void getConfig_data();
    void getConfig();
    void getConfigRowValues_data() { engineRows(); }
    void getConfigRowValues();
    void configBytesMatchPacket_data() { engineRows(); }
    void configBytesMatchPacket();
    void cardParameters_data();
    void cardParameters();
    void getEmbalagem_data();
    void getEmbalagem();
    void databaseErrorInsideResult_data();
    void databaseErrorInsideResult();
    void gravaConfigStoresEverything_data() { engineRows(); }
    void gravaConfigStoresEverything();
    void groupingNumberNeedsPackaging_data() { engineRows(); }
    void groupingNumberNeedsPackaging();
    void deleteRemovesDishes_data();
    void deleteRemovesDishes();
    void gravaConfigRefuses_data();
    void gravaConfigRefuses();
    void serverKilledDuringWrite_data() { engineRows(); }
    void serverKilledDuringWrite();
};

// The expected sequences are given in reply order, not sequence order. April comes back as 1, 2,
// 5, 3, 4, ... because its order numbers differ from its sequences, and any day inside a month
// must resolve to that same month.
void TestConfigServer::getConfig_data()
{
    engineColumn();
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QString>("service");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QList<int>>("sequences"); // in the order returned
    for (Engine e : kEngines) {
        QTest::newRow(qPrintable(tag(e, "reordered month, asked with its first day")))
            << e << kBranch << kService << kApril << QList<int>{1, 2, 5, 3, 4, 6, 7, 8, 9};
        QTest::newRow(qPrintable(tag(e, "any day of the month gives the month")))
            << e << kBranch << kService << QDate(2025, 4, 30) << QList<int>{1, 2, 5, 3, 4, 6, 7, 8, 9};
        QTest::newRow(qPrintable(tag(e, "other service, other month")))
            << e << kBranch << QStringLiteral("00002") << QDate(2025, 4, 9) << QList<int>{1, 2, 3};
        // A month, service or branch with no configuration is not an error: the reply is still a
        // full packet with every field, holding no rows.
        QTest::newRow(qPrintable(tag(e, "month without configuration")))
            << e << kBranch << kService << QDate(2025, 6, 15) << QList<int>{};
        QTest::newRow(qPrintable(tag(e, "unknown branch")))
            << e << QStringLiteral("9999") << kService << kApril << QList<int>{};
    }
}

void TestConfigServer::getConfig()
{
    QFETCH(Engine, engine);
    QFETCH(QString, branch);
    QFETCH(QString, service);
    QFETCH(QDate, day);
    QFETCH(QList<int>, sequences);
    Running r;
    START(r, engine);

    // Whatever the month holds, the reply must be a full data packet rather than a delta, and it
    // must carry exactly the server's configuration fields in their order.
    const Packet config = readMonth(r.connection, day, branch, service);
    QVERIFY(!config.isDelta);
    QCOMPARE(config.fields, server::configFields());
    QCOMPARE(seqsInOrder(config), sequences);
    // Dates travel as day numbers from host::dateToDays, so asking with 2025-04-30 still expects
    // every row's DTREFECNFMES to equal dateToDays(2025-04-01).
    const double firstOfMonth = host::dateToDays(QDate(day.year(), day.month(), 1));
    for (const PacketRow& row : config.rows) {
        QCOMPARE(value(row, QStringLiteral("DTREFECNFMES")).toDouble(), firstOfMonth);
        QCOMPARE(value(row, QStringLiteral("ID")).toString(), QStringLiteral("1"));
        QCOMPARE(value(row, QStringLiteral("CDFILIAL")).toString(), branch);
        QCOMPARE(value(row, QStringLiteral("CDSERVFILI")).toString(), service);
    }
    // Menu order: order numbers rise along the rows.
    for (qsizetype i = 1; i < config.rows.size(); ++i)
        QVERIFY(value(config.rows[i - 1], QStringLiteral("NRORDCNFMES")).toDouble()
                < value(config.rows[i], QStringLiteral("NRORDCNFMES")).toDouble());
}

// Checks one April row of each kind: sequence 9 with packaging and joined names, sequence 6 with
// the code DA and a null grouping number, sequence 2 with no packaging at all, and sequence 4 with
// both option flags set.
void TestConfigServer::getConfigRowValues()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);

    const PacketRow light = rowBySeq(april, 9);
    QCOMPARE(value(light, QStringLiteral("CDTIPOPRAT")).toString(), QStringLiteral("04"));
    // NMTIPOPRAT and NMCONTAINER are not stored columns. They come from the dish type and
    // packaging entries named by the row's codes.
    QCOMPARE(value(light, QStringLiteral("NMTIPOPRAT")).toString(), QStringLiteral("PRATO PRINCIPAL"));
    QCOMPARE(value(light, QStringLiteral("DSCOMPLTPMES")).toString(), QStringLiteral("LIGHT"));
    QCOMPARE(value(light, QStringLiteral("CDCONTAINER")).toString(), QStringLiteral("00002"));
    QCOMPARE(value(light, QStringLiteral("NMCONTAINER")).toString(), QStringLiteral("BANDEJA TÉRMICA - PRATO PRINCIPAL"));
    QCOMPARE(value(light, QStringLiteral("NRGRUPOEMB")).toDouble(), 1.0);
    QCOMPARE(value(light, QStringLiteral("IDPROPOSITO")).toString(), QStringLiteral("C"));
    QCOMPARE(value(light, QStringLiteral("IDTPPRATSEXM")).toString(), QStringLiteral("S"));
    QCOMPARE(value(light, QStringLiteral("IDTPPRATSABM")).toString(), QStringLiteral("N"));
    QCOMPARE(value(light, QStringLiteral("IDTPPRATFERM")).toString(), QStringLiteral("N"));
    QCOMPARE(value(light, QStringLiteral("NRORDCNFMES")).toDouble(), 9.0);

    const PacketRow automatic = rowBySeq(april, 6);
    QCOMPARE(value(automatic, QStringLiteral("CDCONTAINER")).toString(), QStringLiteral("DA"));
    QCOMPARE(value(automatic, QStringLiteral("NMCONTAINER")).toString(), QStringLiteral("DISTRIBUIÇÃO AUTOMÁTICA"));
    QVERIFY(value(automatic, QStringLiteral("NRGRUPOEMB")).isNull());

    const PacketRow plain = rowBySeq(april, 2);
    QCOMPARE(value(plain, QStringLiteral("NMTIPOPRAT")).toString(), QStringLiteral("FEIJÃO"));
    // A row without packaging gets a null code, name and purpose. Compare a code with no packaging
    // entry below, whose name comes back as an empty text, not a null.
    QVERIFY(value(plain, QStringLiteral("CDCONTAINER")).isNull());
    QVERIFY(value(plain, QStringLiteral("NMCONTAINER")).isNull());
    QVERIFY(value(plain, QStringLiteral("IDPROPOSITO")).isNull());

    const PacketRow option = rowBySeq(april, 4);
    QCOMPARE(value(option, QStringLiteral("IDOPCCNFMES")).toString(), QStringLiteral("S"));
    QCOMPARE(value(option, QStringLiteral("IDCONCNFMES")).toString(), QStringLiteral("S"));
}

// The month written straight from the database's buffers into the reply is, byte for
// byte, the packet of the rows read value by value through Qt SQL: accents, empty texts
// and nulls too.
void TestConfigServer::configBytesMatchPacket()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    QSqlDatabase db = r.db->connection();
    const QString april = kApril.toString(Qt::ISODate);
    // Updates the April row of branch 0001 and kService that has the given sequence. A failing
    // QVERIFY2 inside the lambda returns from the lambda only, so the failure is recorded but the
    // test body carries on.
    const auto update = [&](const QString& assignment, int seq) {
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("UPDATE CNFCAMES SET %1 WHERE CDFILIAL = '0001' AND CDSERVFILI = '%2' "
                                       "AND DTREFECNFMES = '%3' AND NRSEQCNFMES = %4")
                            .arg(assignment, kService, april)
                            .arg(seq)),
                 qPrintable(q.lastError().text()));
    };
    // An empty text and a null must stay apart on both paths: sequence 1 is expected as an empty
    // string and sequence 3 as a null.
    update(QStringLiteral("DSCOMPLTPMES = ''"), 1);
    update(QStringLiteral("DSCOMPLTPMES = 'ÇÃO à moda ü €'"), 2);
    update(QStringLiteral("DSCOMPLTPMES = NULL"), 3);
    update(QStringLiteral("DSCOMPLTPMES = 'A\U0001F600 \uFEFFB'"), 4); // a character beyond two bytes, a byte-order mark
    update(QStringLiteral("CDCONTAINER = 'ZZZZZ'"), 5);    // a code without its packaging entry
    // The code DAR must receive server::kAutoDistributionRecursiveName as its name, which the
    // check on sequence 7 below expects.
    update(QStringLiteral("CDCONTAINER = 'DAR'"), 7);
    // Menu order apart from storage order, with order numbers shared (broken by sequence).
    update(QStringLiteral("NRORDCNFMES = 9"), 1);
    // After these four updates, sequence 9 holds order 1 and must come first. Sequences 2, 3 and 6
    // all hold order 4 and must come out as 2, 3, 6, tied and broken by sequence.
    update(QStringLiteral("NRORDCNFMES = 1"), 9);
    update(QStringLiteral("NRORDCNFMES = 4"), 2);
    update(QStringLiteral("NRORDCNFMES = 4"), 6);

    const QByteArray bytes = server::readConfigBytes(db, QStringLiteral("0001"), kService, kApril);
    const Packet packet = server::readConfigPacket(db, QStringLiteral("0001"), kService, kApril);
    // With no rows, both paths would yield the same empty packet and the byte comparison would
    // prove nothing, so the month must still hold several rows.
    QVERIFY(packet.rows.size() > 3);
    QCOMPARE(bytes, packet.encode());
    QCOMPARE(value(rowBySeq(packet, 1), QStringLiteral("DSCOMPLTPMES")), QVariant(QString("")));
    QCOMPARE(value(rowBySeq(packet, 2), QStringLiteral("DSCOMPLTPMES")).toString(), QStringLiteral("ÇÃO à moda ü €"));
    QVERIFY(value(rowBySeq(packet, 3), QStringLiteral("DSCOMPLTPMES")).isNull());
    QCOMPARE(value(rowBySeq(packet, 5), QStringLiteral("NMCONTAINER")), QVariant(QString("")));
    QCOMPARE(value(rowBySeq(packet, 7), QStringLiteral("NMCONTAINER")).toString(), server::kAutoDistributionRecursiveName);

    QList<double> seqs;
    for (const PacketRow& row : packet.rows)
        seqs << value(row, QStringLiteral("NRSEQCNFMES")).toDouble();
    QCOMPARE(seqs.first(), 9.0);
    QCOMPARE(seqs.indexOf(3.0), seqs.indexOf(2.0) + 1); // row 3 has order number 4 too
    QCOMPARE(seqs.indexOf(6.0), seqs.indexOf(3.0) + 1);

    // The month is asked for at midnight of its first day. The first element of the reply list
    // must be the very bytes the direct read produced, so the bytes sent over the wire are not
    // rebuilt differently.
    const QVariant reply = call(r.connection, QStringLiteral("GetConfig"), {QStringLiteral("0001"), kService,
                                                                           QDateTime(kApril, QTime(0, 0))});
    QCOMPARE(reply.toList().value(0).toByteArray(), bytes);

    if (engine != Engine::Sqlite)
        return;
    // A database written without the server's rules may hold an order number that is a
    // fraction or a text; the month still comes in the order SQLite sorts it.
    QSqlQuery pragma(db);
    QVERIFY(pragma.exec(QStringLiteral("PRAGMA ignore_check_constraints = ON")));
    // The fraction 2.5 places sequence 3 between order 1 and order 4. Both reading paths must
    // agree on that order, not only on the values.
    update(QStringLiteral("NRORDCNFMES = 2.5"), 3);
    QCOMPARE(server::readConfigBytes(db, QStringLiteral("0001"), kService, kApril),
             server::readConfigPacket(db, QStringLiteral("0001"), kService, kApril).encode());
    update(QStringLiteral("NRORDCNFMES = 'x'"), 4);
    update(QStringLiteral("NRORDCNFMES = '10'"), 5); // a number: the column converts it
    const Packet mixed = server::readConfigPacket(db, QStringLiteral("0001"), kService, kApril);
    // SQLite sorts every number before any text. Sequence 4, holding 'x', therefore comes last,
    // after sequence 5, whose '10' the column turned into the number 10.
    QCOMPARE(value(mixed.rows.last(), QStringLiteral("NRSEQCNFMES")).toDouble(), 4.0);
    QCOMPARE(server::readConfigBytes(db, QStringLiteral("0001"), kService, kApril), mixed.encode());
}

// GetConfig's second reply element holds the branch's card parameters: a day count and a sum flag.
// A branch with no parameters and an unknown branch both expect one row of nulls (invalid
// QVariants), not an empty packet. A zero day count must stay 0.0 rather than turn into a null.
void TestConfigServer::cardParameters_data()
{
    engineColumn();
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QVariant>("days");
    QTest::addColumn<QVariant>("sumFlag");
    for (Engine e : kEngines) {
        QTest::newRow(qPrintable(tag(e, "branch with parameters"))) << e << kBranch << QVariant(5.0) << QVariant(QStringLiteral("S"));
        QTest::newRow(qPrintable(tag(e, "zero days"))) << e << QStringLiteral("0004") << QVariant(0.0) << QVariant(QStringLiteral("N"));
        QTest::newRow(qPrintable(tag(e, "branch without parameters"))) << e << QStringLiteral("0003") << QVariant() << QVariant();
        QTest::newRow(qPrintable(tag(e, "unknown branch"))) << e << QStringLiteral("9999") << QVariant() << QVariant();
    }
}

void TestConfigServer::cardParameters()
{
    QFETCH(Engine, engine);
    QFETCH(QString, branch);
    QFETCH(QVariant, days);
    QFETCH(QVariant, sumFlag);
    Running r;
    START(r, engine);

    // The month asked for does not matter here. Only the reply's second element is read, and it
    // must always hold exactly one row.
    const QVariant result = call(r.connection, QStringLiteral("GetConfig"), {branch, kService, QDateTime(kMarch, QTime(0, 0))});
    const Packet params = Packet::fromVariant(result.toList().value(1));
    QCOMPARE(params.fields, server::cardParamFields());
    QCOMPARE(params.rows.size(), 1);
    QCOMPARE(params.rows[0].values.value(0), days);
    QCOMPARE(params.rows[0].values.value(1), sumFlag);
}

// The two arguments are the screen texts shown for the first two entries, DA and DAR. A text
// longer than the name field comes back cut to its first 40 characters, so the long case expects
// longText.left(40).
void TestConfigServer::getEmbalagem_data()
{
    engineColumn();
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("firstShown");
    const QString longText = QStringLiteral("DISTRIBUIÇÃO AUTOMÁTICA DE TODAS AS EMBALAGENS DO SERVIÇO");
    for (Engine e : kEngines) {
        QTest::newRow(qPrintable(tag(e, "screen texts"))) << e << kDist << kDistr << kDist;
        QTest::newRow(qPrintable(tag(e, "text longer than the name field"))) << e << longText << kDistr << longText.left(40);
    }
}

void TestConfigServer::getEmbalagem()
{
    QFETCH(Engine, engine);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, firstShown);
    Running r;
    START(r, engine);

    const Packet list = Packet::fromVariant(call(r.connection, QStringLiteral("getEmbalagem"), {first, second}));
    QCOMPARE(list.fields, server::packagingFields());
    QStringList codes, names, purposes;
    for (const PacketRow& row : list.rows) {
        // Positions follow server::packagingFields(): 0 the entry code, 1 its container, 2 the
        // name, 3 the purpose and 4 NRORDEM.
        codes << row.values[0].toString();
        names << row.values[2].toString();
        purposes << row.values[3].toString();
    }
    QCOMPARE(codes, (QStringList{"DA", "DAR", "00001", "00002", "00003", "00004", "00005", "00006"}));
    QCOMPARE(names.mid(0, 2), (QStringList{firstShown, second}));
    QCOMPARE(names.value(2), QStringLiteral("MARMITEX Nº 8 - REFEIÇÃO COMPLETA"));
    // toString() turns a null into an empty text, so the last entry's "" holds whether its purpose
    // is null or empty.
    QCOMPARE(purposes, (QStringList{"A", "A", "C", "C", "I", "I", "I", ""}));
    QCOMPARE(list.rows[2].values[1].toString(), QStringLiteral("00001")); // the container of the entry
    QCOMPARE(list.rows[7].values[4].toDouble(), 6.0);                     // NRORDEM
}

// Each case drops one table that the method reads. PARAMCARD feeds GetConfig's card parameters, so
// losing it must fail the whole call, not only that part.
void TestConfigServer::databaseErrorInsideResult_data()
{
    engineColumn();
    QTest::addColumn<QString>("dropTable");
    QTest::addColumn<QString>("method");
    for (Engine e : kEngines) {
        QTest::newRow(qPrintable(tag(e, "GetConfig without configuration table"))) << e << QStringLiteral("CNFCAMES") << QStringLiteral("GetConfig");
        QTest::newRow(qPrintable(tag(e, "GetConfig without card parameters"))) << e << QStringLiteral("PARAMCARD") << QStringLiteral("GetConfig");
        QTest::newRow(qPrintable(tag(e, "getEmbalagem without packaging"))) << e << QStringLiteral("CNFDISTEMBSERV") << QStringLiteral("getEmbalagem");
    }
}

void TestConfigServer::databaseErrorInsideResult()
{
    QFETCH(Engine, engine);
    QFETCH(QString, dropTable);
    QFETCH(QString, method);
    Running r;
    START(r, engine);
    {
        QSqlQuery q(r.db->connection());
        // PostgreSQL needs CASCADE to drop a table that other objects depend on. SQLite's DROP
        // TABLE takes no such clause, so nothing is appended there.
        QVERIFY2(q.exec(QStringLiteral("DROP TABLE %1%2").arg(dropTable, engine == Engine::Postgres ? " CASCADE" : "")),
                 qPrintable(q.lastError().text()));
    }
    const QVariantList args = method == QLatin1String("GetConfig")
        ? QVariantList{kBranch, kService, QDateTime(kApril, QTime(0, 0))}
        : QVariantList{kDist, kDistr};
    const QVariant result = call(r.connection, method, args);
    // The database failure must arrive as the call's result, recognised by host::isServerError,
    // not as a failed call. On failure, the result's type name is printed.
    QVERIFY2(host::isServerError(result), qPrintable(result.typeName()));
    // A sentence and an incident number for the user; the driver's text, which names the
    // table, only in the server's log under that number.
    const QString text = host::serverErrorText(result);
    QVERIFY2(text.startsWith(QStringLiteral("Erro ao ler ")) && !text.contains(dropTable, Qt::CaseInsensitive), qPrintable(text));
    // The reply text must end with "(ocorrência N)", where N is made of digits and dashes. That N
    // is then looked up in the server's standard error.
    const QRegularExpressionMatch incident = QRegularExpression(QStringLiteral("\\(ocorrência ([0-9-]+)\\)$")).match(text);
    QVERIFY2(incident.hasMatch(), qPrintable(text));
    const QString log = r.server.standardError();
    const qsizetype at = log.indexOf(QStringLiteral("incident %1: ").arg(incident.captured(1)));
    QVERIFY2(at >= 0, qPrintable(log));
    // Takes the log from "incident N: " to the end of that line, so the driver's text naming the
    // dropped table must sit on the same line. If that line is the last with no newline, the
    // length turns negative and mid returns the rest of the log.
    QVERIFY(log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at).contains(dropTable, Qt::CaseInsensitive));
    // The server keeps serving.
    const QVariant again = call(r.connection, QStringLiteral("getEmbalagem"), {kDist, kDistr});
    // Only getEmbalagem's own case dropped its table, so the second call fails just there. After a
    // GetConfig failure it must succeed, showing that the server kept serving.
    QCOMPARE(host::isServerError(again), method == QLatin1String("getEmbalagem"));
}

void TestConfigServer::gravaConfigStoresEverything()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);

    // One write with every kind of change: a complement, a swap of two positions (which
    // passes through a duplicate order number), a deletion, and a new row dated in the
    // middle of the month, as the month control may hold it.
    const Packet changes = delta({
        modified(rowBySeq(april, 1), set("DSCOMPLTPMES", QStringLiteral("INTEGRAL"))),
        modified(rowBySeq(april, 2), set("NRORDCNFMES", 3.0)),
        modified(rowBySeq(april, 5), set("NRORDCNFMES", 2.0)),
        deleted(rowBySeq(april, 8)),
        inserted(QDate(2025, 4, 17), 10, 10, QStringLiteral("09"),
                 {{QStringLiteral("CDCONTAINER"), QStringLiteral("00001")},
                  {QStringLiteral("NRGRUPOEMB"), 1.0},
                  {QStringLiteral("DSCOMPLTPMES"), QStringLiteral("DE LEGUMES")}}),
    });
    QString note = QStringLiteral("NRGRUPOEMB");
    // The second argument is the note passed alongside the changes. Success is an empty string
    // returned.
    QCOMPARE(gravaConfig(r.connection, changes, note), QString());
    QCOMPARE(note, QString()); // the note comes back cleared

    const Packet after = readMonth(r.connection, kApril);
    // Sequence 8 is gone, 5 now comes before 2, and the new sequence 10, with order 10, goes last.
    QCOMPARE(seqsInOrder(after), (QList<int>{1, 5, 2, 3, 4, 6, 7, 9, 10}));
    QCOMPARE(value(rowBySeq(after, 1), QStringLiteral("DSCOMPLTPMES")).toString(), QStringLiteral("INTEGRAL"));
    const PacketRow added = rowBySeq(after, 10);
    // The new row was sent dated 2025-04-17 but is read back dated the month's first day,
    // dateToDays(kApril).
    QCOMPARE(value(added, QStringLiteral("DTREFECNFMES")).toDouble(), host::dateToDays(kApril));
    // The dish type 09 and the packaging 00001 given to the new row bring their names, SOPA and
    // the MARMITEX entry, through the read.
    QCOMPARE(value(added, QStringLiteral("NMTIPOPRAT")).toString(), QStringLiteral("SOPA"));
    QCOMPARE(value(added, QStringLiteral("NMCONTAINER")).toString(), QStringLiteral("MARMITEX Nº 8 - REFEIÇÃO COMPLETA"));
    QCOMPARE(value(added, QStringLiteral("ID")).toString(), QStringLiteral("1"));
    QCOMPARE(value(added, QStringLiteral("IDTPPRATDOMM")).toString(), QStringLiteral("S"));
    // Other months are untouched.
    QCOMPARE(seqsInOrder(readMonth(r.connection, kMarch)), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

void TestConfigServer::groupingNumberNeedsPackaging()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);

    // The screen may hold a grouping number on a row without packaging: it is not stored...
    const PacketRow typed = inserted(kApril, 10, 10, QStringLiteral("10"), set("NRGRUPOEMB", 7.0));
    QString note = QStringLiteral("NRGRUPOEMB");
    QCOMPARE(gravaConfig(r.connection, delta({typed}), note), QString());
    QVERIFY(value(rowBySeq(readMonth(r.connection, kApril), 10), QStringLiteral("NRGRUPOEMB")).isNull());

    // ...and a later change made from the screen's copy (still holding the number) is not
    // mistaken for another user's change.
    PacketRow screenCopy = typed;
    // Rows read back from the server carry ID "1", so the copy is given that value as a read row
    // would have it. It still holds grouping number 7 where the table holds null, yet the change
    // must be accepted and not reported as a conflict.
    screenCopy.values[column(QStringLiteral("ID"))] = QStringLiteral("1");
    QCOMPARE(gravaConfig(r.connection, delta({modified(screenCopy, set("DSCOMPLTPMES", QStringLiteral("FATIADO")))})), QString());
    QCOMPARE(value(rowBySeq(readMonth(r.connection, kApril), 10), QStringLiteral("DSCOMPLTPMES")).toString(),
             QStringLiteral("FATIADO"));

    // Clearing the packaging of a row drops its grouping number too.
    QCOMPARE(gravaConfig(r.connection, delta({modified(rowBySeq(april, 3), set("CDCONTAINER", QVariant()))})), QString());
    QVERIFY(value(rowBySeq(readMonth(r.connection, kApril), 3), QStringLiteral("NRGRUPOEMB")).isNull());
}

// April holds 11 dishes. Deleting sequence 5, the month's only salad row, removes both salads: 0
// of type 03 and 9 in the month. Deleting sequence 3 leaves another type 04 row, so both main
// courses stay: 2 and 11.
void TestConfigServer::deleteRemovesDishes_data()
{
    engineColumn();
    QTest::addColumn<int>("sequence");
    QTest::addColumn<QString>("dishType");
    QTest::addColumn<int>("dishesOfTypeAfter");
    QTest::addColumn<int>("dishesOfMonthAfter");
    for (Engine e : kEngines) {
        // April holds 11 dishes: 2 of them salads (03), 2 main courses (04).
        QTest::newRow(qPrintable(tag(e, "last row of its dish type"))) << e << 5 << QStringLiteral("03") << 0 << 9;
        QTest::newRow(qPrintable(tag(e, "dish type still in the month"))) << e << 3 << QStringLiteral("04") << 2 << 11;
    }
}

void TestConfigServer::deleteRemovesDishes()
{
    QFETCH(Engine, engine);
    QFETCH(int, sequence);
    QFETCH(QString, dishType);
    QFETCH(int, dishesOfTypeAfter);
    QFETCH(int, dishesOfMonthAfter);
    Running r;
    START(r, engine);
    QSqlDatabase db = r.db->connection();
    // Preconditions: April starts from 11 dishes, and March holds dishes of the same type. Without
    // them, the later check that March keeps its count would prove nothing.
    QCOMPARE(dishes(db, kApril), 11);
    const int march = dishes(db, kMarch);
    QVERIFY(dishes(db, kMarch, dishType) > 0);

    const Packet april = readMonth(r.connection, kApril);
    QCOMPARE(gravaConfig(r.connection, delta({deleted(rowBySeq(april, sequence))})), QString());

    QCOMPARE(dishes(db, kApril, dishType), dishesOfTypeAfter);
    QCOMPARE(dishes(db, kApril), dishesOfMonthAfter);
    QCOMPARE(dishes(db, kMarch), march); // the same dish type in another month keeps its dishes
    QVERIFY(!seqsInOrder(readMonth(r.connection, kApril)).contains(sequence));
}

void TestConfigServer::gravaConfigRefuses_data()
{
    engineColumn();
    QTest::addColumn<DeltaBuilder>("build");
    QTest::addColumn<QString>("message");

    // Every delta starts with a sound change, so a refusal must also undo that one.
    const auto withGoodChange = [](std::function<QList<PacketRow>(const Packet&)> bad) {
        return DeltaBuilder([bad](const Packet& april) {
            QList<PacketRow> rows{modified(rowBySeq(april, 1), set("DSCOMPLTPMES", QStringLiteral("INTEGRAL")))};
            rows += bad(april);
            return delta(rows).toVariant();
        });
    };
    // Builds a case that inserts one new April row, by default sequence 10, order 10 and dish type
    // 09, as in the successful write. The map overrides single fields; for example, insert({},
    // 1000, 10) puts the sequence just past its range of 1 to 999.
    const auto insert = [withGoodChange](const QVariantMap& changes, int seq = 10, int order = 10,
                                         const QString& dishType = QStringLiteral("09")) {
        return withGoodChange([=](const Packet&) { return QList<PacketRow>{inserted(kApril, seq, order, dishType, changes)}; });
    };

    struct Case {
        const char* name;
        DeltaBuilder build;
        QString message;
    };
    // Each expected message is matched with contains, so some cases give only part of the server's
    // text.
    const QList<Case> cases = {
        {"unknown dish type", insert({}, 10, 10, QStringLiteral("99")), QStringLiteral("Tipo de Prato \"99\" não cadastrado.")},
        {"no dish type", insert(set("CDTIPOPRAT", QVariant())), QStringLiteral("Tipo de Prato deve ser informado.")},
        {"flag other than S or N", insert(set("IDIMPCNFMES", QStringLiteral("X"))),
         QStringLiteral("o campo IDIMPCNFMES deve ser \"S\" ou \"N\" (recebido \"X\")")},
        {"missing weekday flag", insert(set("IDTPPRATQUIM", QVariant())), QStringLiteral("o campo IDTPPRATQUIM deve ser informado")},
        {"sequence 1000", insert({}, 1000, 10), QStringLiteral("o campo NRSEQCNFMES deve ser um número inteiro de 1 a 999")},
        {"order 0", insert({}, 10, 0), QStringLiteral("o campo NRORDCNFMES deve ser um número inteiro de 1 a 999")},
        {"fractional order", insert(set("NRORDCNFMES", 2.5)), QStringLiteral("o campo NRORDCNFMES deve ser um número inteiro")},
        {"negative grouping number",
         insert({{QStringLiteral("CDCONTAINER"), QStringLiteral("00001")}, {QStringLiteral("NRGRUPOEMB"), -1.0}}),
         QStringLiteral("o campo NRGRUPOEMB deve ser um número inteiro de 0 a 999999")},
        {"unknown packaging", insert(set("CDCONTAINER", QStringLiteral("000"))), QStringLiteral("Embalagem \"000\" não cadastrada.")},
        {"unknown service", insert(set("CDSERVFILI", QStringLiteral("00009"))), QStringLiteral("Serviço 00009 da filial 0001 não cadastrado.")},
        {"unknown branch", insert(set("CDFILIAL", QStringLiteral("0099"))), QStringLiteral("Filial 0099 não cadastrada.")},
        {"no month", insert(set("DTREFECNFMES", QVariant())), QStringLiteral("o mês de referência deve ser informado")},
        {"order number left twice in the month", insert({}, 10, 9),
         QStringLiteral("A configuração de 04/2025 ficaria com mais de um tipo de prato na ordem 9.")},
        {"reorder that ends with a duplicate",
         withGoodChange([](const Packet& a) { return QList<PacketRow>{modified(rowBySeq(a, 2), set("NRORDCNFMES", 4.0))}; }),
         QStringLiteral("ficaria com mais de um tipo de prato na ordem 4")},
        {"same row twice",
         withGoodChange([](const Packet&) {
             // Both inserts use sequence 10, though they differ in order and dish type, so the key
             // repeats within one delta.
             return QList<PacketRow>{inserted(kApril, 10, 10, QStringLiteral("09")), inserted(kApril, 10, 11, QStringLiteral("10"))};
         }),
         QStringLiteral("Filial 0001, serviço 00001, mês 04/2025, sequência 10 aparece mais de uma vez")},
        {"row moved to another month",
         withGoodChange([](const Packet& a) {
             // Changing the month of an existing row counts as changing its key, and that is
             // refused as a whole.
             return QList<PacketRow>{modified(rowBySeq(a, 2), set("DTREFECNFMES", host::dateToDays(kMay)))};
         }),
         QStringLiteral("não é permitido mudar a filial, o serviço, o mês ou a sequência")},
        {"insert of a sequence another user took", insert({}, 9, 10), server::kConflictMessage},
        {"change of a row another user changed",
         withGoodChange([](const Packet& a) {
             PacketRow stale = modified(rowBySeq(a, 3), set("IDIMPCNFMES", QStringLiteral("N")));
             // The old value sent for DSCOMPLTPMES differs from the stored one. The row therefore
             // no longer matches what the client read, and the write must be refused as a
             // conflict.
             stale.oldValues[column(QStringLiteral("DSCOMPLTPMES"))] = QStringLiteral("ANTIGO");
             return QList<PacketRow>{stale};
         }),
         server::kConflictMessage},
        {"delete of a row another user deleted",
         withGoodChange([](const Packet& a) {
             PacketRow gone = deleted(rowBySeq(a, 3));
             // An old sequence of 50 matches no April row, just as if another user had already
             // deleted it.
             gone.oldValues[column(QStringLiteral("NRSEQCNFMES"))] = 50.0;
             return QList<PacketRow>{gone};
         }),
         server::kConflictMessage},
        {"data packet instead of changes",
         DeltaBuilder([](const Packet& a) { return a.toVariant(); }),
         QStringLiteral("GravaConfig recebeu um pacote de dados, não as alterações")},
        {"broken packet bytes", DeltaBuilder([](const Packet&) { return QVariant(QByteArray("\xa1\x63k", 3)); }),
         QStringLiteral("Não foi possível gravar a configuração: Pacote de dados inválido")},
        {"changes without a stored field",
         DeltaBuilder([](const Packet& a) {
             Packet d = delta({modified(rowBySeq(a, 1), set("DSCOMPLTPMES", QStringLiteral("X")))});
             // The field is removed from the field list and from both value lists of the row, so
             // the packet stays consistent and only the missing stored field can be at fault.
             const int i = d.fieldIndex(QStringLiteral("IDPROPOSITO"));
             d.fields.removeAt(i);
             d.rows[0].values.removeAt(i);
             d.rows[0].oldValues.removeAt(i);
             return d.toVariant();
         }),
         QStringLiteral("As alterações enviadas não têm o campo IDPROPOSITO.")},
    };
    // Every case runs on both engines, giving two data rows per case.
    for (Engine e : kEngines)
        for (const Case& c : cases)
            QTest::newRow(qPrintable(tag(e, c.name))) << e << c.build << c.message;
}

void TestConfigServer::gravaConfigRefuses()
{
    QFETCH(Engine, engine);
    QFETCH(DeltaBuilder, build);
    QFETCH(QString, message);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);
    const int dishesBefore = dishes(r.db->connection(), kApril);

    // The arguments stay in a named list because the call can write the note back into it. The
    // check below reads the note's element after the call.
    QVariantList args{build(april), QStringLiteral("NRGRUPOEMB")};
    const QString result = r.connection.call(QStringLiteral("GravaConfig"), args).toString();
    QVERIFY2(result.contains(message), qPrintable(result));
    QCOMPARE(args[1].toString(), QStringLiteral("NRGRUPOEMB")); // a refused write leaves the note alone

    // Nothing of the write is stored, not even its sound first change.
    QCOMPARE(readMonth(r.connection, kApril), april);
    QCOMPARE(dishes(r.db->connection(), kApril), dishesBefore);
}

void TestConfigServer::serverKilledDuringWrite()
{
    QFETCH(Engine, engine);
    Running r;
    // The write must still be running when the kill arrives. This option is passed to the server
    // for that, with its value in milliseconds.
    const QStringList pauseInWrites{QStringLiteral("--fault-pause-ms"), QStringLiteral("100")};
    START(r, engine, pauseInWrites);
    const Packet april = readMonth(r.connection, kApril);
    const int dishesBefore = dishes(r.db->connection(), kApril);

    // A large write: a whole new month, a deletion (with its dishes) and a change.
    QList<PacketRow> rows{deleted(rowBySeq(april, 5)),
                          modified(rowBySeq(april, 1), set("DSCOMPLTPMES", QStringLiteral("INTEGRAL")))};
    const QDate june(2025, 6, 1);
    // Sixty June rows with dish types cycling from 01 to 15: (seq - 1) % 15 + 1 turns sequence 16
    // into "01" and sequence 15 into "15". With the deletion and the change, the write holds 62
    // rows.
    for (int seq = 1; seq <= 60; ++seq)
        rows << inserted(june, seq, seq, QStringLiteral("%1").arg((seq - 1) % 15 + 1, 2, 10, QLatin1Char('0')));

    RawClient writer;
    QVERIFY(writer.connectTo(r.server.host(), r.server.port()));
    writer.sendRequest(QStringLiteral("GravaConfig"), {delta(rows).toVariant(), QString()});
    // Waits until the server reports the fifth of the 62 rows, so part of the write has been done
    // but the write has not finished.
    QVERIFY2(r.server.waitForStandardError(QStringLiteral("write in progress: 5/62")), qPrintable(r.server.standardError()));
    r.server.kill();
    // The server is gone, so no reply may arrive within 2000 ms.
    QVERIFY(!writer.reply(2000)); // no reply ever came

    // The database holds the state before the write, whatever engine.
    QSqlDatabase db = r.db->connection();
    // Neither the June rows nor the removal of sequence 5's dishes may remain, on either engine.
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM CNFCAMES WHERE DTREFECNFMES = '2025-06-01'")), 0);
    QCOMPARE(dishes(db, kApril), dishesBefore);

    testsupport::ServerProcess restarted;
    // A new server process opens the same database through its URL, and a fresh connection is
    // pointed at its host and port.
    QVERIFY2(restarted.start(r.db->url()), qPrintable(restarted.errorString()));
    host::NetConnection again;
    again.setServerName(server::kServerObjectName);
    again.setHost(restarted.host());
    again.setPort(restarted.port());
    QCOMPARE(readMonth(again, kApril), april);
    QVERIFY(readMonth(again, june).rows.isEmpty());
    // And the month can be written normally afterwards.
    QCOMPARE(gravaConfig(again, delta({deleted(rowBySeq(april, 5))})), QString());
}

// Runs the tests with a non-GUI application object, which is enough for networking and Qt SQL.
QTEST_GUILESS_MAIN(TestConfigServer)
#include "tst_configserver.moc"
