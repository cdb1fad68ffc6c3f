// One definition of the configuration's fields: the form's record set, the server's
// packet, the validation's positions and the CNFCAMES table of both schema files all
// follow host/data/ConfigMesFields.h. And the schema itself refuses what the server
// refuses, should anything write to the table past the server.
#include "ConfigTestKit.h"

#include "host/data/ConfigMesFields.h"
#include "server/ConfigSchema.h"
#include "server/ConfigValidation.h"

#include <QFile>
#include <QtTest>

using namespace kit;

namespace {

QString schemaFile(const char* name)
{
    QFile file(QStringLiteral(PLA_SOURCE_DIR "/db/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The CREATE TABLE CNFCAMES statement of a schema file, as written there.
QString tableStatement(const QString& schema)
{
    const qsizetype start = schema.indexOf(QLatin1String("CREATE TABLE CNFCAMES ("));
    if (start < 0)
        return QString();
    return schema.mid(start, schema.indexOf(QLatin1String(");"), start) + 2 - start);
}

} // namespace

class TestConfigSchema : public QObject {
    Q_OBJECT

private slots:
    void schemaFilesFollowTheDefinition_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << QStringLiteral("schema.sqlite.sql") << int(server::SchemaEngine::Sqlite);
        QTest::newRow("postgresql") << QStringLiteral("schema.postgresql.sql") << int(server::SchemaEngine::Postgres);
    }

    void schemaFilesFollowTheDefinition()
    {
        QFETCH(QString, file);
        QFETCH(int, engine);
        const QString written = tableStatement(schemaFile(qPrintable(file)));
        QVERIFY2(!written.isEmpty(), qPrintable(file));
        // On a difference, the generated statement is printed for the schema file.
        QCOMPARE(written, server::configTableSql(server::SchemaEngine(engine)));
    }

    void packetAndRecordSetShareTheDefinition()
    {
        const host::FieldDefs fields = host::configmes::configFields();
        QCOMPARE(server::configFields(), fields);
        QCOMPARE(fields.size(), 24);
        // Every stored column is a field of the packet, under its own name, and the
        // table's columns follow the key.
        QStringList stored;
        for (const host::configmes::Column& c : server::columns())
            stored << c.field.name;
        QCOMPARE(stored.mid(0, server::kKeyColumns),
                 (QStringList{"CDFILIAL", "CDSERVFILI", "DTREFECNFMES", "NRSEQCNFMES"}));
        QCOMPARE(stored.size(), 21);
        QCOMPARE(server::columnList(), stored.join(QLatin1String(", ")));
    }

    void validationPositions_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("name");
        QTest::newRow("branch") << server::kBranch << QStringLiteral("CDFILIAL");
        QTest::newRow("service") << server::kService << QStringLiteral("CDSERVFILI");
        QTest::newRow("month") << server::kMonth << QStringLiteral("DTREFECNFMES");
        QTest::newRow("sequence") << server::kSeq << QStringLiteral("NRSEQCNFMES");
        QTest::newRow("order") << server::kOrder << QStringLiteral("NRORDCNFMES");
        QTest::newRow("dish type") << server::kDishType << QStringLiteral("CDTIPOPRAT");
        QTest::newRow("packaging") << server::kContainer << QStringLiteral("CDCONTAINER");
        QTest::newRow("grouping") << server::kGroup << QStringLiteral("NRGRUPOEMB");
        QTest::newRow("purpose") << server::kPurpose << QStringLiteral("IDPROPOSITO");
    }

    void validationPositions()
    {
        QFETCH(int, position);
        QFETCH(QString, name);
        QCOMPARE(server::columns().value(position).field.name, name);
    }

    // Straight into the table, past the server: the schema holds the same limits.
    void schemaRefusesWhatTheServerRefuses_data()
    {
        engineColumn();
        QTest::addColumn<QString>("values"); // replaces the tail of a sound row
        const QStringList bad = {
            "'2025-06-01', 1, 1, '01', 'N', 'S', 'COMPLEMENTO LONGO DEMAIS', 'N', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', NULL, NULL, NULL",
            "'2025-06-01', 1, 1, '01', 'N', 'S', NULL, 'N', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', '00001', 1, 'Q'",
            "'1899-12-01', 1, 1, '01', 'N', 'S', NULL, 'N', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', NULL, NULL, NULL",
            "'3000-01-01', 1, 1, '01', 'N', 'S', NULL, 'N', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', NULL, NULL, NULL",
            "'2025-06-01', 1, 1, '01', 'N', 'S', NULL, 'N', 'S', 'S', 'S', 'S', 'S', 'S', 'S', 'S', '00001', 1000000, 'C'",
        };
        const char* names[] = {"complement of 24 characters", "purpose Q", "month in 1899", "month in 3000",
                               "grouping number over the range"};
        for (Engine e : kEngines)
            for (int i = 0; i < bad.size(); ++i)
                QTest::newRow(qPrintable(tag(e, names[i]))) << e << bad[i];
    }

    void schemaRefusesWhatTheServerRefuses()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, values);
        if (engine == Engine::Postgres)
            PLA_REQUIRE_POSTGRES();
        auto db = testsupport::DemoDatabase::create(engine, kToday);
        const QString insert = QStringLiteral("INSERT INTO CNFCAMES (%1) VALUES ('0001', '00001', %2)").arg(server::columnList());
        QSqlQuery q(db->connection());
        // The same row with sound values is accepted.
        QVERIFY2(q.exec(insert.arg(QStringLiteral("'2025-06-01', 1, 1, '01', 'N', 'S', NULL, 'N', 'S', 'S', 'S', 'S', 'S', 'S', "
                                                  "'S', 'S', '00001', 1, 'C'"))),
                 qPrintable(q.lastError().text()));
        QVERIFY(!q.exec(insert.arg(values.replace(QLatin1String(", 1, 1, "), QLatin1String(", 2, 2, ")))));
    }
};

QTEST_GUILESS_MAIN(TestConfigSchema)
#include "tst_configschema.moc"
