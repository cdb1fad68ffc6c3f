// The write's statements as the database libraries run them: PostgreSQL array literals,
// the history's JSON texts, hostile texts through a write and a read on both engines,
// and the same outcomes whether a write runs through the libraries or through Qt SQL.
#include "ConfigTestKit.h"

#include "server/ConfigHistory.h"
#include "server/ConfigReader.h"
#include "server/ConfigWriter.h"
#include "server/HistoryJson.h"
#include "server/NativeBatch.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

using namespace kit;

namespace {

const QDate kSeptember(2025, 9, 1);
const QString kNote = QStringLiteral("DSCOMPLTPMES");

// Texts a complement may hold (at most 15 characters) that a careless literal, escape or
// conversion would change.
const QList<QPair<const char*, QString>> kHostileTexts = {
    {"quote", QStringLiteral("a\"b\"")},
    {"backslash", QStringLiteral("c:\\dir\\")},
    {"backslash quote", QStringLiteral("\\\"")},
    {"comma and braces", QStringLiteral("{x,y},{}")},
    {"word NULL", QStringLiteral("NULL")},
    {"word null lower", QStringLiteral("null")},
    {"blanks around", QStringLiteral("  dois  ")},
    {"accents", QStringLiteral("FEIJÃO ç é ü")},
    {"apostrophe", QStringLiteral("d'água';--")},
    {"control", QStringLiteral("a\tb\nc\r\x01")},
    {"beyond BMP", QStringLiteral("pão 😀")},
    {"json like", QStringLiteral("{\"k\":[1]}")},
};

QVariantMap withNote(const QString& text)
{
    return {{kNote, text}};
}

// The stored row of `seq` in the month, as the server's reader gives it.
host::PacketRow storedRow(QSqlDatabase& db, int seq)
{
    return rowBySeq(server::readConfigPacket(db, kBranch, kService, kSeptember), seq);
}

QVariantMap newestItemAfter(QSqlDatabase& db, int item)
{
    const QVariantMap page = server::readHistoryPage(db, kBranch, kService, kSeptember, 0, 1);
    const qint64 id = page.value(QStringLiteral("entries")).toList().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    return server::readHistoryChanges(db, id).value(item).toMap().value(QStringLiteral("after")).toMap();
}

QString write(QSqlDatabase& db, const host::Packet& delta, bool qtSqlOnly)
{
    QString note;
    server::WriteOptions options;
    options.user = QStringLiteral("teste");
    options.qtSqlOnly = qtSqlOnly;
    return server::writeConfig(db, delta.toVariant(), note, options);
}

// What a month holds after a write, for comparing two databases: its rows and the items
// of its history, without entry numbers and times.
QVariantList monthState(QSqlDatabase& db)
{
    QVariantList state;
    for (const host::PacketRow& r : server::readConfigPacket(db, kBranch, kService, kSeptember).rows)
        state << QVariant(r.values);
    const QVariantList entries =
        server::readHistoryPage(db, kBranch, kService, kSeptember, 0, 50).value(QStringLiteral("entries")).toList();
    for (const QVariant& e : entries) {
        QVariantMap entry = e.toMap();
        state << entry.value(QStringLiteral("inserted")) << entry.value(QStringLiteral("modified"))
              << entry.value(QStringLiteral("deleted")) << entry.value(QStringLiteral("user"));
        state << QVariant(server::readHistoryChanges(db, entry.value(QStringLiteral("id")).toLongLong()));
    }
    return state;
}

} // namespace

class TestNativeWrite : public QObject {
    Q_OBJECT
private slots:
    void historyTextIsQtsCompactJson_data();
    void historyTextIsQtsCompactJson();
    void historyKeysInQtsOrder();
    void arrayLiteralQuotesEveryText();
    void arrayLiteralRoundTripsOnPostgres_data();
    void arrayLiteralRoundTripsOnPostgres();
    void hostileTextsRoundTrip_data();
    void hostileTextsRoundTrip();
    void qtSqlGivesTheSameOutcomes_data();
    void qtSqlGivesTheSameOutcomes();
    void storedRowsCompareInTheirStoredForm_data();
    void storedRowsCompareInTheirStoredForm();
};

void TestNativeWrite::historyTextIsQtsCompactJson_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("null") << QVariant();
    QTest::newRow("empty text") << QVariant(QString(""));
    QTest::newRow("plain") << QVariant(QStringLiteral("ARROZ"));
    QTest::newRow("quote and backslash") << QVariant(QStringLiteral("a\"b\\c"));
    QTest::newRow("short escapes") << QVariant(QStringLiteral("\b\f\n\r\t"));
    QTest::newRow("other controls") << QVariant(QStringLiteral("\x01\x02\x1b\x1f end"));
    QTest::newRow("nul") << QVariant(QString(QChar(0)));
    QTest::newRow("delete char and slash") << QVariant(QStringLiteral("\x7f/</"));
    QTest::newRow("latin accents") << QVariant(QStringLiteral("FEIJÃO GUARNIÇÃO"));
    QTest::newRow("three-byte") << QVariant(QStringLiteral("€ ☃ \u2028"));
    QTest::newRow("surrogate pair") << QVariant(QStringLiteral("😀𝄞"));
    QTest::newRow("lone high surrogate") << QVariant(QString(QChar(0xd83d)) + QStringLiteral("x"));
    QTest::newRow("lone low surrogate") << QVariant(QString(QChar(0xde00)));
    QTest::newRow("high surrogate at end") << QVariant(QStringLiteral("a") + QChar(0xd83d));
    QTest::newRow("zero") << QVariant(qlonglong(0));
    QTest::newRow("negative") << QVariant(qlonglong(-42));
    QTest::newRow("large") << QVariant(qlonglong(9007199254740993LL));
    QTest::newRow("int") << QVariant(int(999));
    QTest::newRow("fraction") << QVariant(3.5);
    QTest::newRow("big double") << QVariant(1e20);
    QTest::newRow("tiny double") << QVariant(1e-7);
    QTest::newRow("negative zero") << QVariant(-0.0);
    QTest::newRow("date") << QVariant(QDate(2025, 5, 1));
    QTest::newRow("bool") << QVariant(true);
}

// The lean text equals QJsonDocument's for the same object, byte for byte, with the value
// among others of a stored row.
void TestNativeWrite::historyTextIsQtsCompactJson()
{
    QFETCH(QVariant, value);
    const QStringList columns = {QStringLiteral("CDFILIAL"), QStringLiteral("CDSERVFILI"), QStringLiteral("DTREFECNFMES"),
                                 QStringLiteral("NRSEQCNFMES"), QStringLiteral("NRORDCNFMES"), QStringLiteral("DSCOMPLTPMES"),
                                 QStringLiteral("CDCONTAINER"), QStringLiteral("IDOPCCNFMES")};
    const QVariantList row = {kBranch, kService, QDate(2025, 5, 1), qlonglong(7), qlonglong(3), value, QVariant(),
                              QStringLiteral("S")};
    QJsonObject object;
    for (int i = 4; i < columns.size(); ++i)
        object.insert(columns[i], QJsonValue::fromVariant(row[i]));
    const QByteArray expected = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QCOMPARE(server::HistoryJson(columns, 4).values(row), expected);
}

void TestNativeWrite::historyKeysInQtsOrder()
{
    // Names out of order, with lower case and an underscore: sorted as QJsonObject sorts.
    const QStringList columns = {QStringLiteral("K"), QStringLiteral("Z"), QStringLiteral("a"), QStringLiteral("B"),
                                 QStringLiteral("_x"), QStringLiteral("A1"), QStringLiteral("A")};
    const QVariantList row = {QStringLiteral("key"), qlonglong(1), QStringLiteral("two"), QVariant(),
                              QStringLiteral("\"q\""), qlonglong(-5), QStringLiteral("ã")};
    QJsonObject object;
    for (int i = 1; i < columns.size(); ++i)
        object.insert(columns[i], QJsonValue::fromVariant(row[i]));
    QCOMPARE(server::HistoryJson(columns, 1).values(row), QJsonDocument(object).toJson(QJsonDocument::Compact));
    // Several values of rare kinds in one row, with long texts between them.
    const QVariantList rare = {QStringLiteral("key"), 2.5, QDate(2025, 5, 1), QString(40, QChar(0x1)), 1e300,
                               QString(30, QChar(0x20ac)), true};
    QJsonObject rareObject;
    for (int i = 1; i < columns.size(); ++i)
        rareObject.insert(columns[i], QJsonValue::fromVariant(rare[i]));
    QCOMPARE(server::HistoryJson(columns, 1).values(rare), QJsonDocument(rareObject).toJson(QJsonDocument::Compact));
    // A row shorter than the columns keeps only the values it has.
    QJsonObject shorter;
    for (int i = 1; i < 3; ++i)
        shorter.insert(columns[i], QJsonValue::fromVariant(row[i]));
    QCOMPARE(server::HistoryJson(columns, 1).values(row.mid(0, 3)), QJsonDocument(shorter).toJson(QJsonDocument::Compact));
}

void TestNativeWrite::arrayLiteralQuotesEveryText()
{
    const QByteArray literal = server::arrayLiteral(
        {QByteArray("a\"b"), QByteArray("c\\d"), std::nullopt, QByteArray(""), QByteArray("NULL"), QByteArray("{x, y}")});
    QCOMPARE(literal, QByteArray(R"({"a\"b","c\\d",NULL,"","NULL","{x, y}"})"));
    QCOMPARE(server::arrayLiteral({}), QByteArray("{}"));
}

void TestNativeWrite::arrayLiteralRoundTripsOnPostgres_data()
{
    QTest::addColumn<QString>("text");
    for (const auto& [name, text] : kHostileTexts)
        QTest::newRow(name) << text;
    QTest::newRow("empty") << QString("");
    QTest::newRow("only blanks") << QStringLiteral("   ");
    QTest::newRow("long") << QString(300, QLatin1Char('\\')) + QStringLiteral("\"}");
}

// Each text comes back from the server exactly, next to a null and an empty text.
void TestNativeWrite::arrayLiteralRoundTripsOnPostgres()
{
    PLA_REQUIRE_POSTGRES();
    QFETCH(QString, text);
    auto db = testsupport::DemoDatabase::createEmpty(Engine::Postgres);
    QSqlDatabase conn = db->connection();
    const QByteArray literal = server::arrayLiteral({text.toUtf8(), std::nullopt, QByteArray(""), text.toUtf8()});
    QSqlQuery q(conn);
    QVERIFY(q.prepare(QStringLiteral("SELECT x, x IS NULL FROM unnest(CAST(? AS text[])) WITH ORDINALITY AS u(x, n) "
                                     "ORDER BY n")));
    q.addBindValue(QString::fromUtf8(literal));
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    QList<std::optional<QString>> back;
    while (q.next())
        back << (q.value(1).toBool() ? std::nullopt : std::optional<QString>(q.value(0).toString()));
    QCOMPARE(back.size(), 4);
    QCOMPARE(back[0], std::optional<QString>(text));
    QVERIFY(!back[1].has_value());
    QCOMPARE(back[2], std::optional<QString>(QString("")));
    QCOMPARE(back[3], std::optional<QString>(text));
}

void TestNativeWrite::hostileTextsRoundTrip_data()
{
    engineColumn();
    QTest::addColumn<bool>("qtSqlOnly");
    for (Engine e : kEngines)
        for (bool qt : {false, true})
            QTest::newRow(qPrintable(tag(e, qt ? "Qt SQL" : "native"))) << e << qt;
}

// Hostile complements written by inserts and then by updates (several rows in one batch)
// are read back exactly, in the rows and in the history's texts.
void TestNativeWrite::hostileTextsRoundTrip()
{
    QFETCH(Engine, engine);
    QFETCH(bool, qtSqlOnly);
    if (engine == Engine::Postgres)
        PLA_REQUIRE_POSTGRES();
    auto demo = testsupport::DemoDatabase::create(engine, kToday);
    QSqlDatabase db = demo->connection();

    QList<host::PacketRow> inserts;
    for (int i = 0; i < kHostileTexts.size(); ++i)
        inserts << inserted(kSeptember, i + 1, i + 1, QStringLiteral("01"), withNote(kHostileTexts[i].second));
    QCOMPARE(write(db, delta(inserts), qtSqlOnly), QString());
    for (int i = 0; i < kHostileTexts.size(); ++i) {
        QCOMPARE(value(storedRow(db, i + 1), kNote).toString(), kHostileTexts[i].second);
        QCOMPARE(newestItemAfter(db, i).value(kNote).toString(), kHostileTexts[i].second);
    }

    // Every row takes the next row's text.
    QList<host::PacketRow> updates;
    for (int i = 0; i < kHostileTexts.size(); ++i)
        updates << modified(storedRow(db, i + 1), withNote(kHostileTexts[(i + 1) % kHostileTexts.size()].second));
    QCOMPARE(write(db, delta(updates), qtSqlOnly), QString());
    for (int i = 0; i < kHostileTexts.size(); ++i) {
        const QString wanted = kHostileTexts[(i + 1) % kHostileTexts.size()].second;
        QCOMPARE(value(storedRow(db, i + 1), kNote).toString(), wanted);
        QCOMPARE(newestItemAfter(db, i).value(kNote).toString(), wanted);
    }
}

void TestNativeWrite::qtSqlGivesTheSameOutcomes_data()
{
    engineRows();
}

// The same writes on two fresh databases, one through the libraries and one through Qt
// SQL: the same answers (stored, refused as a conflict, refused for an unknown dish
// type, refused for a duplicated order) and the same rows and history afterwards.
void TestNativeWrite::qtSqlGivesTheSameOutcomes()
{
    QFETCH(Engine, engine);
    if (engine == Engine::Postgres)
        PLA_REQUIRE_POSTGRES();
    auto nativeDemo = testsupport::DemoDatabase::create(engine, kToday);
    auto qtDemo = testsupport::DemoDatabase::create(engine, kToday);
    QSqlDatabase native = nativeDemo->connection();
    QSqlDatabase qt = qtDemo->connection();

    // Each step builds its delta from what the database then holds.
    const QList<std::function<host::Packet(QSqlDatabase&)>> steps = {
        [](QSqlDatabase&) {
            QList<host::PacketRow> rows;
            for (int seq = 1; seq <= 20; ++seq)
                rows << inserted(kSeptember, seq, seq, QStringLiteral("%1").arg(seq % 5 + 1, 2, 10, QLatin1Char('0')),
                                 seq % 3 ? withNote(QStringLiteral("linha %1").arg(seq)) : QVariantMap{});
            return delta(rows);
        },
        [](QSqlDatabase& db) { // a full reorder, one deletion, one insertion
            QList<host::PacketRow> rows;
            rows << deleted(storedRow(db, 20));
            for (int seq = 1; seq < 20; ++seq)
                rows << modified(storedRow(db, seq), {{QStringLiteral("NRORDCNFMES"), double(seq % 19 + 1)}});
            rows << inserted(kSeptember, 21, 20, QStringLiteral("03"), withNote(QStringLiteral("nova")));
            return delta(rows);
        },
        [](QSqlDatabase& db) { // original values that no longer match
            host::PacketRow stale = storedRow(db, 5);
            stale.values[column(kNote)] = QStringLiteral("outra");
            return delta({modified(stale, {{kNote, QStringLiteral("minha")}})});
        },
        [](QSqlDatabase& db) { // an unknown dish type among known ones
            return delta({modified(storedRow(db, 1), {{QStringLiteral("CDTIPOPRAT"), QStringLiteral("02")}}),
                          modified(storedRow(db, 2), {{QStringLiteral("CDTIPOPRAT"), QStringLiteral("ZZ")}})});
        },
        [](QSqlDatabase& db) { // two rows left on one order number
            return delta({modified(storedRow(db, 1), {{QStringLiteral("NRORDCNFMES"), value(storedRow(db, 2),
                                                                                           QStringLiteral("NRORDCNFMES"))}})});
        },
        [](QSqlDatabase& db) { // a deletion of many rows
            QList<host::PacketRow> rows;
            for (int seq = 1; seq <= 18; ++seq)
                rows << deleted(storedRow(db, seq));
            return delta(rows);
        },
    };
    QStringList answers;
    for (const auto& step : steps) {
        const QString a = write(native, step(native), false);
        const QString b = write(qt, step(qt), true);
        QCOMPARE(a, b);
        answers << a;
    }
    QCOMPARE(answers.value(0), QString());
    QCOMPARE(answers.value(1), QString());
    QCOMPARE(answers.value(2), server::kConflictMessage);
    QCOMPARE(answers.value(3), QStringLiteral("Tipo de Prato \"ZZ\" não cadastrado."));
    QVERIFY2(answers.value(4).startsWith(QStringLiteral("A configuração de 09/2025 ficaria com mais de um tipo de prato")),
             qPrintable(answers.value(4)));
    QCOMPARE(answers.value(5), QString());
    const QVariantList nativeState = monthState(native);
    QCOMPARE(nativeState, monthState(qt));
    QVERIFY(nativeState.size() > 3);
}

void TestNativeWrite::storedRowsCompareInTheirStoredForm_data()
{
    engineColumn();
    QTest::addColumn<bool>("qtSqlOnly");
    QTest::addColumn<int>("rows");
    for (Engine e : kEngines)
        for (bool qt : {false, true})
            for (int rows : {5, 20}) // looked up by key, or the month read whole
                QTest::newRow(qPrintable(tag(e, qt ? "Qt SQL" : "native") + QStringLiteral("/%1 rows").arg(rows)))
                    << e << qt << rows;
}

// Rows written past the server in forms the server would not write (an empty complement,
// a grouping number without packaging) still match originals that equal them once in
// the stored form; a row changed meanwhile is still a conflict.
void TestNativeWrite::storedRowsCompareInTheirStoredForm()
{
    QFETCH(Engine, engine);
    QFETCH(bool, qtSqlOnly);
    QFETCH(int, rows);
    if (engine == Engine::Postgres)
        PLA_REQUIRE_POSTGRES();
    auto demo = testsupport::DemoDatabase::create(engine, kToday);
    QSqlDatabase db = demo->connection();
    QList<host::PacketRow> inserts;
    for (int seq = 1; seq <= rows; ++seq)
        inserts << inserted(kSeptember, seq, seq, QStringLiteral("01"), withNote(QStringLiteral("linha %1").arg(seq)));
    QCOMPARE(write(db, delta(inserts), qtSqlOnly), QString());

    const QString where = QStringLiteral(" WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' AND NRSEQCNFMES = %1");
    QSqlQuery q(db);
    QVERIFY2(q.exec(QStringLiteral("UPDATE CNFCAMES SET DSCOMPLTPMES = ''") + where.arg(1)), qPrintable(q.lastError().text()));
    QVERIFY2(q.exec(QStringLiteral("UPDATE CNFCAMES SET CDCONTAINER = NULL, NRGRUPOEMB = 7") + where.arg(2)),
             qPrintable(q.lastError().text()));

    // Originals as the client holds them: an empty complement and no grouping number.
    QList<host::PacketRow> reorder;
    for (int seq = 1; seq <= rows; ++seq) {
        host::PacketRow row = storedRow(db, seq);
        if (seq == 1)
            row.values[column(kNote)] = QVariant();
        if (seq == 2)
            row.values[column(QStringLiteral("NRGRUPOEMB"))] = QVariant();
        reorder << modified(row, {{QStringLiteral("NRORDCNFMES"), double(seq % rows + 1)}});
    }
    // The same with a complement that changed meanwhile.
    QList<host::PacketRow> stale = reorder;
    stale[3].oldValues[column(kNote)] = QStringLiteral("outra");
    QCOMPARE(write(db, delta(stale), qtSqlOnly), server::kConflictMessage);
    QCOMPARE(value(storedRow(db, 1), QStringLiteral("NRORDCNFMES")).toInt(), 1);

    QCOMPARE(write(db, delta(reorder), qtSqlOnly), QString());
    for (int seq = 1; seq <= rows; ++seq)
        QCOMPARE(value(storedRow(db, seq), QStringLiteral("NRORDCNFMES")).toInt(), seq % rows + 1);
    // Stored as the server stores rows: no empty text, no grouping number without packaging.
    QVERIFY(value(storedRow(db, 1), kNote).isNull());
    QVERIFY(value(storedRow(db, 2), QStringLiteral("NRGRUPOEMB")).isNull());
}

QTEST_GUILESS_MAIN(TestNativeWrite)
#include "tst_nativewrite.moc"
