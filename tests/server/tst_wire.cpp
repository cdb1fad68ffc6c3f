// The wire protocol's value mapping and framing (host/net/Wire), and the database
// locations accepted on command lines (host/util/DatabaseUrl).
#include "support/ErrorText.h"
#include "host/net/Wire.h"
#include "host/util/DatabaseUrl.h"
#include "host/util/Errors.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QtEndian>
#include <QtTest>

using namespace host::wire;

namespace {

using testsupport::errorOf;

QByteArray header(quint32 length)
{
    QByteArray h(4, Qt::Uninitialized);
    qToBigEndian(length, h.data());
    return h;
}

} // namespace

class TestWire : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void dateTimesAreTag1WithoutZone_data();
    void dateTimesAreTag1WithoutZone();
    void decodeRefuses_data();
    void decodeRefuses();
    void unsupportedTypeRefused();
    void frames();
    void frameLimit();
    void requestAndReplyShapes_data();
    void requestAndReplyShapes();
    void databaseUrls_data();
    void databaseUrls();
    void badDatabaseUrls_data();
    void badDatabaseUrls();
    void openDatabaseFailures_data();
    void openDatabaseFailures();
};

void TestWire::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("null") << QVariant() << QVariant();
    QTest::newRow("text with accents") << QVariant(QStringLiteral("DISTRIBUIÇÃO AUTOMÁTICA")) << QVariant(QStringLiteral("DISTRIBUIÇÃO AUTOMÁTICA"));
    QTest::newRow("empty text") << QVariant(QString(QLatin1String(""))) << QVariant(QString(QLatin1String("")));
    QTest::newRow("double") << QVariant(45736.5) << QVariant(45736.5);
    QTest::newRow("int becomes long long") << QVariant(42) << QVariant(qlonglong(42));
    QTest::newRow("negative") << QVariant(qlonglong(-7)) << QVariant(qlonglong(-7));
    QTest::newRow("bool") << QVariant(true) << QVariant(true);
    QTest::newRow("bytes (data packet)") << QVariant(QByteArray("\x00\xff", 2)) << QVariant(QByteArray("\x00\xff", 2));
    QTest::newRow("variant array") << QVariant(QVariantList{QStringLiteral("0001"), 1.5, QVariant()})
                                   << QVariant(QVariantList{QStringLiteral("0001"), 1.5, QVariant()});
    QTest::newRow("string list becomes array") << QVariant(QStringList{"a", "b"}) << QVariant(QVariantList{"a", "b"});
    QTest::newRow("map (error inside a result)") << QVariant(QVariantMap{{"serverError", "falhou"}})
                                                 << QVariant(QVariantMap{{"serverError", "falhou"}});
    QTest::newRow("nested") << QVariant(QVariantList{QVariantList{QByteArray("p")}, QVariantMap{{"k", QVariantList{}}}})
                            << QVariant(QVariantList{QVariantList{QByteArray("p")}, QVariantMap{{"k", QVariantList{}}}});
}

void TestWire::roundTrip()
{
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    const QVariant back = decodeValue(encodeValue(value));
    QCOMPARE(back.typeId(), expected.typeId());
    QCOMPARE(back, expected);
}

void TestWire::dateTimesAreTag1WithoutZone_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QDateTime>("wallClock");
    const QDateTime midnight(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("date") << QVariant(QDate(2025, 3, 1)) << midnight;
    QTest::newRow("local midnight") << QVariant(QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::LocalTime)) << midnight;
    QTest::newRow("ten hours east of UTC") << QVariant(QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::OffsetFromUTC, 36000)) << midnight;
    QTest::newRow("three hours west of UTC") << QVariant(QDateTime(QDate(2025, 3, 1), QTime(0, 0), Qt::OffsetFromUTC, -10800)) << midnight;
    QTest::newRow("with milliseconds") << QVariant(QDateTime(QDate(1899, 12, 30), QTime(12, 0, 0, 250), Qt::UTC))
                                       << QDateTime(QDate(1899, 12, 30), QTime(12, 0, 0, 250), Qt::UTC);
}

void TestWire::dateTimesAreTag1WithoutZone()
{
    QFETCH(QVariant, value);
    QFETCH(QDateTime, wallClock);
    const QByteArray bytes = encodeValue(value);
    QCOMPARE(quint8(bytes.at(0)), quint8(0xc1)); // tag 1: seconds since the epoch
    const QCborValue raw = QCborValue::fromCbor(bytes);
    QCOMPARE(raw.toDateTime().toMSecsSinceEpoch(), wallClock.toMSecsSinceEpoch());
    const QVariant back = decodeValue(bytes);
    QCOMPARE(back.typeId(), QMetaType::QDateTime);
    QCOMPARE(back.toDateTime().date(), wallClock.date());
    QCOMPARE(back.toDateTime().time(), wallClock.time());
}

void TestWire::decodeRefuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("error");
    QTest::newRow("nothing") << QByteArray() << QStringLiteral("Mensagem vazia");
    QTest::newRow("truncated") << QByteArray("\x82\x01", 2) << QStringLiteral("Mensagem CBOR corrompida");
    QTest::newRow("two values") << QByteArray("\x01\x02", 2) << QStringLiteral("bytes sobrando");
    QTest::newRow("integer key") << QCborValue(QCborMap{{1, 2}}).toCbor() << QStringLiteral("Chave de mapa CBOR que não é texto");
    QTest::newRow("unknown tag") << QCborValue(QCborTag(4242), QCborValue(1)).toCbor() << QStringLiteral("Tipo CBOR não suportado");
    QByteArray deep;
    for (int i = 0; i < 200; ++i)
        deep += '\x81';
    deep += '\x01';
    QTest::newRow("nested too deep") << deep << QStringLiteral("aninhado demais");
    // Cheap to send, costly to hold once decoded: refused before it is built.
    QByteArray ints("\x9a\x00\x10\x00\x00", 5); // array of 2^20 one-byte integers
    ints += QByteArray(1 << 20, '\x01');
    QTest::newRow("a million small integers") << ints << QStringLiteral("valores demais para o seu tamanho");
    QByteArray entries("\xbf", 1); // map of indefinite length: empty keys, null values
    for (int i = 0; i < 200000; ++i)
        entries += QByteArray("\x60\xf6", 2);
    entries += '\xff';
    QTest::newRow("a map of empty entries") << entries << QStringLiteral("valores demais para o seu tamanho");
    QTest::newRow("text longer than the input") << QByteArray("\x7a\x7f\xff\xff\xff" "abc", 8)
                                               << QStringLiteral("Mensagem CBOR corrompida");
    QTest::newRow("array longer than the input") << QByteArray("\x9b\x00\x00\x00\x10\x00\x00\x00\x00\x01", 10)
                                                << QStringLiteral("Mensagem CBOR corrompida");
}

void TestWire::decodeRefuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, error);
    const QString message = errorOf([&] { decodeValue(bytes); });
    QVERIFY2(message.contains(error), qPrintable(message));
}

void TestWire::unsupportedTypeRefused()
{
    const QString message = errorOf([] { encodeValue(QVariant(QPoint(1, 2))); });
    QVERIFY2(message.startsWith(QStringLiteral("Tipo de valor não suportado pelo protocolo")), qPrintable(message));
}

void TestWire::frames()
{
    const QByteArray a = frame(encodeValue(QStringLiteral("primeiro")));
    const QByteArray b = frame(encodeValue(QVariantList{1, 2}));
    QCOMPARE(a.left(4), header(quint32(a.size() - 4)));
    FrameReader reader;
    // Byte by byte: nothing until a frame is whole.
    const QByteArray stream = a + b;
    QList<QByteArray> got;
    for (char c : stream) {
        reader.append(QByteArray(1, c));
        while (auto payload = reader.next())
            got << *payload;
    }
    QCOMPARE(got.size(), 2);
    QCOMPARE(decodeValue(got[0]).toString(), QStringLiteral("primeiro"));
    QCOMPARE(decodeValue(got[1]).toList().size(), 2);
    QCOMPARE(reader.buffered(), 0);
    // An empty frame is a frame.
    reader.append(header(0));
    QCOMPARE(reader.next(), std::optional<QByteArray>(QByteArray()));
}

void TestWire::frameLimit()
{
    FrameReader atLimit;
    atLimit.append(header(kMaxFrameBytes));
    QVERIFY(!atLimit.next()); // allowed, just incomplete

    FrameReader overLimit;
    overLimit.append(header(kMaxFrameBytes + 1));
    QVERIFY(errorOf([&] { overLimit.next(); }).contains(QStringLiteral("excede o limite de 64 MiB")));
}

void TestWire::requestAndReplyShapes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("isRequest");
    QTest::addColumn<QString>("error");
    const auto map = [](const QVariantMap& m) { return encodeValue(m); };
    QTest::newRow("request without args") << map({{"server", "S"}, {"method", "M"}}) << true << QStringLiteral("\"args\" deve ser uma lista");
    QTest::newRow("request with numeric method") << map({{"server", "S"}, {"method", 1}, {"args", QVariantList{}}}) << true
                                                 << QStringLiteral("\"method\" deve ser texto");
    QTest::newRow("request that is text") << encodeValue(QStringLiteral("GetConfig")) << true << QStringLiteral("esperado um mapa");
    QTest::newRow("reply without result") << map({{"out", QVariantList{}}}) << false << QStringLiteral("falta \"result\"");
    QTest::newRow("reply with out not a list") << map({{"result", 1}, {"out", 1}}) << false << QStringLiteral("\"out\" deve ser uma lista");
}

void TestWire::requestAndReplyShapes()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, isRequest);
    QFETCH(QString, error);
    const QString message = errorOf([&] {
        if (isRequest)
            decodeRequest(payload);
        else
            decodeReply(payload);
    });
    QVERIFY2(message.contains(error), qPrintable(message));

    // And sound shapes decode.
    const Request request = decodeRequest(encodeRequest({"Pla00119.rdmConfigMes", "GetConfig", {1, "x"}, QStringLiteral("t")}));
    QCOMPARE(request.method, QStringLiteral("GetConfig"));
    QCOMPARE(request.args, (QVariantList{qlonglong(1), "x"}));
    QCOMPARE(request.token, std::optional<QString>(QStringLiteral("t")));
    const Reply reply = decodeReply(encodeResult(QString(), {QString()}));
    QVERIFY(!reply.isError);
    QCOMPARE(reply.out.size(), 1);
    QCOMPARE(decodeReply(encodeError(QStringLiteral("falhou"))).error, QStringLiteral("falhou"));
}

void TestWire::databaseUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("sqlite");
    QTest::addColumn<QString>("pathOrDatabase");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("display");
    QTest::newRow("relative SQLite file") << "sqlite:./demo.sqlite" << true << "./demo.sqlite" << "" << "" << "" << 5432 << "sqlite:./demo.sqlite";
    QTest::newRow("absolute SQLite file, URL style") << "sqlite:///tmp/d.sqlite" << true << "/tmp/d.sqlite" << "" << "" << "" << 5432 << "sqlite:/tmp/d.sqlite";
    QTest::newRow("PostgreSQL with port") << "postgresql://postgres@127.0.0.1:5433/pla" << false << "pla" << "postgres" << "" << "127.0.0.1" << 5433
                                          << "postgresql://postgres@127.0.0.1:5433/pla";
    QTest::newRow("PostgreSQL, password kept out of messages") << "postgres://ana:s%40nha@db.local/cardapio" << false << "cardapio" << "ana"
                                                               << "s@nha" << "db.local" << 5432 << "postgresql://ana@db.local:5432/cardapio";
}

void TestWire::databaseUrls()
{
    QFETCH(QString, url);
    QFETCH(bool, sqlite);
    QFETCH(QString, pathOrDatabase);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, display);
    const host::DatabaseUrl parsed = host::DatabaseUrl::parse(url);
    QCOMPARE(parsed.engine == host::DatabaseUrl::Engine::Sqlite, sqlite);
    QCOMPARE(sqlite ? parsed.path : parsed.database, pathOrDatabase);
    QCOMPARE(parsed.user, user);
    QCOMPARE(parsed.password, password);
    QCOMPARE(parsed.host, host);
    QCOMPARE(parsed.port, port);
    QCOMPARE(parsed.display(), display);
}

void TestWire::badDatabaseUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("why");
    QTest::newRow("empty") << "" << "endereço vazio";
    QTest::newRow("SQLite without a file") << "sqlite:" << "falta o caminho do arquivo";
    QTest::newRow("PostgreSQL without a database") << "postgresql://u@localhost:5432/" << "falta o nome do banco";
    QTest::newRow("PostgreSQL without a host") << "postgresql:///pla" << "falta o servidor";
    QTest::newRow("other engine") << "mysql://u@h/db" << "tipo de banco desconhecido";
    QTest::newRow("bare path") << "/tmp/demo.sqlite" << "tipo de banco desconhecido";
}

void TestWire::badDatabaseUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, why);
    const QString message = errorOf([&] { host::DatabaseUrl::parse(url); });
    QVERIFY2(message.startsWith(QStringLiteral("Endereço de banco de dados inválido \"%1\": %2").arg(url, why)), qPrintable(message));
}

void TestWire::openDatabaseFailures_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing SQLite file") << "sqlite:/nonexistent/dir/x.sqlite" << "O banco de dados sqlite:/nonexistent/dir/x.sqlite não existe.";
    QTest::newRow("no PostgreSQL server there") << "postgresql://pla:segredo@127.0.0.1:1/pla"
                                                << "Não foi possível abrir o banco de dados postgresql://pla@127.0.0.1:1/pla: ";
}

void TestWire::openDatabaseFailures()
{
    QFETCH(QString, url);
    QFETCH(QString, error);
    const QString message = errorOf([&] { host::openDatabase(url, QStringLiteral("tst_wire")); });
    QVERIFY2(message.startsWith(error), qPrintable(message));
    QVERIFY(!message.contains(QStringLiteral("segredo")));
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("tst_wire")));
}

QTEST_GUILESS_MAIN(TestWire)
#include "tst_wire.moc"
