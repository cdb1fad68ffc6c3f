// Write identifiers: a GravaConfig sent again with the identifier of a write the server
// already stored (the client never got the answer) is answered with the first outcome,
// not applied twice nor refused as a conflict; on SQLite and PostgreSQL, across restarts
// of the server, and when the repeat arrives while the first is still being written.
#include "support/ErrorText.h"
#include "ConfigTestKit.h"
#include "RawClient.h"

#include "server/ConfigWriter.h"

#include <QtTest>

#include <functional>

using namespace kit;
using host::Packet;
using host::PacketRow;

namespace {

QVariantMap set(const char* field, const QVariant& v)
{
    return {{QLatin1String(field), v}};
}

// A write that cannot be applied twice: the insert and the delete would both be refused
// as another user's change the second time.
Packet typicalWrite(const Packet& april)
{
    return delta({modified(rowBySeq(april, 1), set("DSCOMPLTPMES", QStringLiteral("INTEGRAL"))),
                  deleted(rowBySeq(april, 8)),
                  inserted(kApril, 10, 10, QStringLiteral("09"))});
}

QString gravaWithId(host::NetConnection& c, const Packet& d, const QString& id, QString& note)
{
    c.setWriteId(id);
    const QString result = gravaConfig(c, d, note);
    c.setWriteId(QString());
    return result;
}

QString gravaWithId(host::NetConnection& c, const Packet& d, const QString& id)
{
    QString note = QStringLiteral("NRGRUPOEMB");
    return gravaWithId(c, d, id, note);
}

int storedIds(QSqlDatabase db)
{
    return count(db, QStringLiteral("SELECT COUNT(*) FROM GRAVCNFMES"));
}

using testsupport::errorOf;

} // namespace

class TestWriteIds : public QObject {
    Q_OBJECT

private slots:
    void repeatAnsweredWithFirstOutcome_data() { engineRows(); }
    void repeatAnsweredWithFirstOutcome();
    void repeatAfterServerRestart_data() { engineRows(); }
    void repeatAfterServerRestart();
    void repeatWhileFirstIsWriting_data() { engineRows(); }
    void repeatWhileFirstIsWriting();
    void sameIdentifierOtherChanges_data() { engineRows(); }
    void sameIdentifierOtherChanges();
    void refusedWriteNotRecorded_data() { engineRows(); }
    void refusedWriteNotRecorded();
    void badIdentifiers_data();
    void badIdentifiers();
    void oldIdentifiersForgotten_data() { engineRows(); }
    void oldIdentifiersForgotten();
};

void TestWriteIds::repeatAnsweredWithFirstOutcome()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);
    const Packet changes = typicalWrite(april);
    const QString id = QStringLiteral("6f1c0e52-7a43-4c1e-9d0b-3f5e2b8a9c01");

    QCOMPARE(gravaWithId(r.connection, changes, id), QString());
    const Packet written = readMonth(r.connection, kApril);
    QCOMPARE(seqsInOrder(written), (QList<int>{1, 2, 5, 3, 4, 6, 7, 9, 10}));

    // The same write again, as a client sends it when the first answer was lost: the
    // first outcome, the note cleared as after the first, nothing applied again.
    QString note = QStringLiteral("NRGRUPOEMB");
    QCOMPARE(gravaWithId(r.connection, changes, id, note), QString());
    QCOMPARE(note, QString());
    QCOMPARE(readMonth(r.connection, kApril), written);
    QCOMPARE(storedIds(r.db->connection()), 1);
    QVERIFY(r.server.standardError().contains(QStringLiteral("write %1 already stored").arg(id)));

    // Without the identifier the same changes are another user's conflict, as before.
    QCOMPARE(gravaConfig(r.connection, changes), server::kConflictMessage);
    QCOMPARE(readMonth(r.connection, kApril), written);
}

void TestWriteIds::repeatAfterServerRestart()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);
    const Packet changes = typicalWrite(april);
    QCOMPARE(gravaWithId(r.connection, changes, QStringLiteral("antes-do-reinicio")), QString());
    const Packet written = readMonth(r.connection, kApril);

    r.server.kill();
    testsupport::ServerProcess restarted;
    QVERIFY2(restarted.start(r.db->url()), qPrintable(restarted.errorString()));
    host::NetConnection again;
    again.setServerName(server::kServerObjectName);
    again.setHost(restarted.host());
    again.setPort(restarted.port());

    QCOMPARE(gravaWithId(again, changes, QStringLiteral("antes-do-reinicio")), QString());
    QCOMPARE(readMonth(again, kApril), written);
    QCOMPARE(storedIds(r.db->connection()), 1);
}

// The client gave up waiting and sent the write again on a new connection while the
// first was still being written: one application, two answers of success.
void TestWriteIds::repeatWhileFirstIsWriting()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine, QStringList{QStringLiteral("--fault-pause-ms"), QStringLiteral("300")});
    const Packet april = readMonth(r.connection, kApril);
    const Packet changes = typicalWrite(april);
    const QString id = QStringLiteral("em-andamento");

    QList<RawClient*> clients{new RawClient, new RawClient};
    const auto cleanup = qScopeGuard([&] { qDeleteAll(clients); });
    for (RawClient* c : clients)
        QVERIFY(c->connectTo(r.server.host(), r.server.port()));
    const auto send = [&](RawClient* c) {
        host::wire::Request request{server::kServerObjectName, QStringLiteral("GravaConfig"), {changes.toVariant(), QString()},
                                    std::nullopt};
        request.writeId = id;
        c->sendFrame(host::wire::encodeRequest(request));
    };
    send(clients[0]);
    QVERIFY2(r.server.waitForStandardError(QStringLiteral("write in progress: 1/")), qPrintable(r.server.standardError()));
    send(clients[1]);

    for (RawClient* c : clients) {
        const auto reply = c->reply();
        QVERIFY(reply && !reply->isError);
        QCOMPARE(reply->result.toString(), QString());
    }
    const Packet after = readMonth(r.connection, kApril);
    QCOMPARE(seqsInOrder(after), (QList<int>{1, 2, 5, 3, 4, 6, 7, 9, 10}));
    QCOMPARE(storedIds(r.db->connection()), 1);
}

void TestWriteIds::sameIdentifierOtherChanges()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);
    QCOMPARE(gravaWithId(r.connection, typicalWrite(april), QStringLiteral("reutilizado")), QString());
    const Packet written = readMonth(r.connection, kApril);

    // Other changes under an identifier already used are not taken for a repeat.
    const Packet others = delta({modified(rowBySeq(written, 2), set("DSCOMPLTPMES", QStringLiteral("OUTRA")))});
    QCOMPARE(gravaWithId(r.connection, others, QStringLiteral("reutilizado")),
             QStringLiteral("O identificador desta gravação já foi usado para outras alterações. "
                            "Verifique os dados (botão Verificar) e refaça as alterações."));
    QCOMPARE(readMonth(r.connection, kApril), written);
    // Under a new identifier they are stored.
    QCOMPARE(gravaWithId(r.connection, others, QStringLiteral("novo")), QString());
    QCOMPARE(storedIds(r.db->connection()), 2);
}

// Only a write that was stored is remembered: a refused one is judged again when it comes
// back, and stored if it has become sound.
void TestWriteIds::refusedWriteNotRecorded()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);
    const Packet duplicateOrder = delta({inserted(kApril, 10, 9, QStringLiteral("09"))});
    const QString refusal = gravaWithId(r.connection, duplicateOrder, QStringLiteral("recusada"));
    QVERIFY2(refusal.contains(QStringLiteral("mais de um tipo de prato na ordem 9")), qPrintable(refusal));
    QCOMPARE(storedIds(r.db->connection()), 0);

    // Meanwhile the row holding order 9 went away.
    QCOMPARE(gravaConfig(r.connection, delta({deleted(rowBySeq(april, 9))})), QString());
    QCOMPARE(gravaWithId(r.connection, duplicateOrder, QStringLiteral("recusada")), QString());
    QCOMPARE(storedIds(r.db->connection()), 1);
}

void TestWriteIds::badIdentifiers_data()
{
    engineColumn();
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("error");
    const QString length = QStringLiteral("GravaConfig: O identificador da gravação deve ter de 1 a 64 caracteres.");
    const QString chars = QStringLiteral("GravaConfig: O identificador da gravação deve ter apenas letras, algarismos e sinais visíveis.");
    for (Engine e : kEngines) {
        QTest::newRow(qPrintable(tag(e, "65 characters"))) << e << QString(65, QLatin1Char('a')) << length;
        QTest::newRow(qPrintable(tag(e, "line break"))) << e << QStringLiteral("a\nb") << chars;
        QTest::newRow(qPrintable(tag(e, "NUL"))) << e << QStringLiteral("a%1b").arg(QChar(0)) << chars;
        QTest::newRow(qPrintable(tag(e, "accented letter"))) << e << QStringLiteral("gravação") << chars;
    }
}

void TestWriteIds::badIdentifiers()
{
    QFETCH(Engine, engine);
    QFETCH(QString, id);
    QFETCH(QString, error);
    Running r;
    START(r, engine);
    const Packet april = readMonth(r.connection, kApril);
    QCOMPARE(errorOf([&] { gravaWithId(r.connection, typicalWrite(april), id); }), error);
    QCOMPARE(readMonth(r.connection, kApril), april);
    QCOMPARE(storedIds(r.db->connection()), 0);
    // 64 characters are enough for any identifier a client picks.
    QCOMPARE(gravaWithId(r.connection, typicalWrite(april), QString(64, QLatin1Char('z'))), QString());
}

// Identifiers are kept for 30 days: a write forgets the older ones, not the recent ones.
void TestWriteIds::oldIdentifiersForgotten()
{
    QFETCH(Engine, engine);
    Running r;
    START(r, engine);
    QSqlDatabase db = r.db->connection();
    QSqlQuery q(db);
    const QString old = QStringLiteral("INSERT INTO GRAVCNFMES (IDGRAVCNFMES, DSRESUMOGRAV, DTHRGRAV) VALUES ('%1', 'x', %2)");
    QVERIFY2(q.exec(old.arg(QStringLiteral("antigo"), QStringLiteral("'2000-01-01 00:00:00'"))), qPrintable(q.lastError().text()));
    QVERIFY2(q.exec(old.arg(QStringLiteral("recente"), QStringLiteral("CURRENT_TIMESTAMP"))), qPrintable(q.lastError().text()));

    const Packet april = readMonth(r.connection, kApril);
    QCOMPARE(gravaWithId(r.connection, typicalWrite(april), QStringLiteral("nova")), QString());
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM GRAVCNFMES WHERE IDGRAVCNFMES = 'antigo'")), 0);
    QCOMPARE(count(db, QStringLiteral("SELECT COUNT(*) FROM GRAVCNFMES WHERE IDGRAVCNFMES IN ('recente', 'nova')")), 2);
}

QTEST_GUILESS_MAIN(TestWriteIds)
#include "tst_writeids.moc"
