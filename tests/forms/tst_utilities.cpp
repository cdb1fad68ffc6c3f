// The utility routines forms call: fitting codes, emptiness, first day of the month,
// server results, error messages, message tables, grid column look-up and host settings.
#include "forms/FormsFixture.h"

#include "host/forms/ConsisteForms.h"
#include "host/forms/DBGrid.h"
#include "host/forms/Messages.h"
#include "host/net/ServerResult.h"
#include "host/util/Corvane.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "host/util/Modules.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

using namespace formstest;

// Each group pairs a `_data` slot with its test slot. Tests that show messages run inside a
// `ScriptedScope`, so dialogs are recorded instead of displayed.
class UtilitiesTest : public QObject {
    Q_OBJECT
private slots:
    void ajusta_data();
    void ajusta();
    void emptyString_data();
    void emptyString();
    void priDiaMes_data();
    void priDiaMes();

    void checkResultServ_passesUsableResults_data();
    void checkResultServ_passesUsableResults();
    void checkResultServ_reportsErrors_data();
    void checkResultServ_reportsErrors();

    void mensErro_data();
    void mensErro();

    void messages_msg_data();
    void messages_msg();
    void messages_showMsg();

    void indiceCol_data();
    void indiceCol();
    void indiceCol_refusesUnknownFieldAndMissingGrid();

    void corvane_settings();
    void dataProc_readsBranchFromDatabase_data();
    void dataProc_readsBranchFromDatabase();
    void dataProc_unknownBranchIsToday();
    void dataProc_failures_data();
    void dataProc_failures();

    void layering_data();
    void layering();
    void modules_registry();
};

// --- Ajusta ------------------------------------------------------------------------------

void UtilitiesTest::ajusta_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expected");
    // Ajusta trims blanks first. It then pads with leading zeros up to `length`, or keeps only the
    // last `length` characters. Text that is empty after trimming stays empty instead of becoming
    // zeros, and a length of 0 gives empty text.
    QTest::newRow("short code filled with zeros") << "5" << 2 << "05";
    QTest::newRow("exact length kept") << "12" << 2 << "12";
    QTest::newRow("blanks around dropped first") << " 7 " << 2 << "07";
    QTest::newRow("longer code keeps its last characters") << "123" << 2 << "23";
    QTest::newRow("letters filled too") << "A" << 3 << "00A";
    QTest::newRow("empty stays empty") << "" << 2 << "";
    QTest::newRow("blanks only stay empty") << "   " << 2 << "";
    QTest::newRow("no length gives nothing") << "12" << 0 << "";
}

void UtilitiesTest::ajusta()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QFETCH(QString, expected);
    QCOMPARE(Consiste::Ajusta(text, length), expected);
}

// --- EmptyString -------------------------------------------------------------------------

void UtilitiesTest::emptyString_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("empty");
    // Only blanks, tabs and newlines count as empty. "0" is text, not emptiness.
    QTest::newRow("null") << QString() << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks") << "   " << true;
    QTest::newRow("tabs and newline") << "\t\n" << true;
    QTest::newRow("a letter") << "a" << false;
    QTest::newRow("letter between blanks") << " a " << false;
    QTest::newRow("zero") << "0" << false;
}

void UtilitiesTest::emptyString()
{
    QFETCH(QString, text);
    QFETCH(bool, empty);
    QCOMPARE(Consiste::EmptyString(text), empty);
}

// --- PriDiaMes ---------------------------------------------------------------------------

void UtilitiesTest::priDiaMes_data()
{
    QTest::addColumn<double>("date");
    QTest::addColumn<QDate>("expected");
    // Dates are passed as day counts. In the "time of day dropped" row, 0.75 is a fraction of a
    // day and is dropped. Day zero lies in December 1899, so its month starts on 1899-12-01.
    QTest::newRow("mid month") << host::dateToDays(QDate(2024, 4, 15)) << QDate(2024, 4, 1);
    QTest::newRow("first day stays") << host::dateToDays(QDate(2024, 4, 1)) << QDate(2024, 4, 1);
    QTest::newRow("leap day") << host::dateToDays(QDate(2024, 2, 29)) << QDate(2024, 2, 1);
    QTest::newRow("new year's eve") << host::dateToDays(QDate(2023, 12, 31)) << QDate(2023, 12, 1);
    QTest::newRow("time of day dropped") << host::dateToDays(QDate(2024, 3, 20)) + 0.75 << QDate(2024, 3, 1);
    QTest::newRow("day zero") << 0.0 << QDate(1899, 12, 1);
}

void UtilitiesTest::priDiaMes()
{
    QFETCH(double, date);
    QFETCH(QDate, expected);
    // The result is compared as a day count, so it must be a whole day with no leftover fraction.
    QCOMPARE(Consiste::PriDiaMes(date), host::dateToDays(expected));
}

// --- CheckResultServ ---------------------------------------------------------------------

void UtilitiesTest::checkResultServ_passesUsableResults_data()
{
    QTest::addColumn<QVariant>("result");
    // A variant list, a byte array, empty text and a map without an error all count as usable
    // results.
    QTest::newRow("variant array") << QVariant(QVariantList{QByteArray("a"), QByteArray("b")});
    QTest::newRow("data packet") << QVariant(QByteArray("packet"));
    QTest::newRow("empty text") << QVariant(QString(""));
    QTest::newRow("map without an error") << QVariant(QVariantMap{{"other", 1}});
}

void UtilitiesTest::checkResultServ_passesUsableResults()
{
    QFETCH(QVariant, result);
    ScriptedScope scripted;
    // A usable result is returned unchanged and shows nothing.
    QCOMPARE(Consiste::CheckResultServ(result, true, 0), result);
    QVERIFY(scripted.dialogs->shown.isEmpty());
}

void UtilitiesTest::checkResultServ_reportsErrors_data()
{
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<bool>("show");
    QTest::addColumn<QString>("message");
    // A null result and a server error with blank or missing text each get a fixed message instead
    // of an empty one.
    QTest::newRow("server error shown") << host::makeServerError("Filial inexistente.") << true << "Filial inexistente.";
    QTest::newRow("server error not shown") << host::makeServerError("Falha X.") << false << "Falha X.";
    QTest::newRow("null result shown") << QVariant() << true << "O servidor não retornou resultado.";
    QTest::newRow("blank server error") << host::makeServerError("  ") << true
                                        << "O servidor informou um erro sem descrição.";
    QTest::newRow("server error without text") << host::makeServerError(QString()) << true
                                               << "O servidor informou um erro sem descrição.";
    QTest::newRow("null result not shown") << QVariant() << false << "O servidor não retornou resultado.";
}

void UtilitiesTest::checkResultServ_reportsErrors()
{
    QFETCH(QVariant, result);
    QFETCH(bool, show);
    QFETCH(QString, message);
    ScriptedScope scripted;
    // When showing is on, the error is shown once with type Error and then a silent host::Abort is
    // thrown. When showing is off, a host::Error carrying the same text is thrown and nothing is
    // shown.
    if (show) {
        // Shown, then the silent abort: the caller's handler ends without a second message.
        QVERIFY_THROWS_EXCEPTION(host::Abort, Consiste::CheckResultServ(result, true, 0));
        QCOMPARE(scripted.dialogs->shown.size(), 1);
        QCOMPARE(scripted.dialogs->shown[0].text, message);
        QCOMPARE(scripted.dialogs->shown[0].type, host::MsgDlgType::Error);
    } else {
        try {
            Consiste::CheckResultServ(result, false, 0);
            QFAIL("no error raised");
        } catch (const host::Error& e) {
            QCOMPARE(e.message(), message);
        }
        QVERIFY(scripted.dialogs->shown.isEmpty());
    }
}

// --- MensErro ----------------------------------------------------------------------------

void UtilitiesTest::mensErro_data()
{
    QTest::addColumn<bool>("stop");
    QTest::newRow("stop") << true;
    QTest::newRow("go on") << false;
}

void UtilitiesTest::mensErro()
{
    QFETCH(bool, stop);
    ScriptedScope scripted;
    bool returned = false;
    try {
        Consiste::MensErro(QStringLiteral("Tipo de Prato não cadastrado."), stop);
        returned = true;
    } catch (const host::Abort&) {
    }
    // MensErro always shows the message with one OK button. It throws host::Abort only when `stop`
    // is true.
    QCOMPARE(returned, !stop);
    QCOMPARE(scripted.dialogs->shown.size(), 1);
    QCOMPARE(scripted.dialogs->shown[0].text, QStringLiteral("Tipo de Prato não cadastrado."));
    QCOMPARE(scripted.dialogs->shown[0].type, host::MsgDlgType::Error);
    QCOMPARE(scripted.dialogs->shown[0].buttons, host::MsgDlgButtons(host::mbOK));
}

// --- TMessages ---------------------------------------------------------------------------

void UtilitiesTest::messages_msg_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // Each table entry is "key|text", split at the first bar, so later bars stay in the text.
    // "TIPOPRAT" must not pick up "TIPOPRATDEVINF", because keys are matched exactly and
    // case-sensitively. An unknown key comes back as the key itself.
    QTest::newRow("first entry") << "Excl" << "Confirma exclusão?";
    QTest::newRow("key that another key starts with") << "TIPOPRAT" << "Tipo de Prato";
    QTest::newRow("longer key") << "TIPOPRATDEVINF" << "Tipo de Prato deve ser informado.";
    QTest::newRow("text with a bar keeps it") << "BAR" << "Embalagem|Não há";
    QTest::newRow("keys are case-sensitive") << "excl" << "excl";
    QTest::newRow("unknown key gives the key") << "NADA" << "NADA";
    QTest::newRow("empty text") << "VAZIO" << "";
}

void UtilitiesTest::messages_msg()
{
    QFETCH(QString, key);
    QFETCH(QString, expected);
    host::TMessages messages;
    messages.setItems({"Excl|Confirma exclusão?", "TIPOPRAT|Tipo de Prato",
                       "TIPOPRATDEVINF|Tipo de Prato deve ser informado.", "BAR|Embalagem|Não há", "VAZIO|",
                       "SEMBARRA"});
    QCOMPARE(messages.Msg(key), expected);
    // Because Msg returns the key when it is missing, a text that differs from the key shows the
    // key exists. So "excl" and "NADA" must both report false.
    QCOMPARE(messages.hasKey(key), expected != key || key == "VAZIO");
}

void UtilitiesTest::messages_showMsg()
{
    ScriptedScope scripted;
    // The queued No overrides the default answer for the first question only.
    scripted.dialogs->answers.enqueue(host::mrNo);
    host::TMessages messages;
    messages.addItem("Conf", "Confirma operação?");
    const int answer = messages.ShowMsg("Conf", host::MsgDlgType::Confirmation, host::mbYes | host::mbNo, 0);
    QCOMPARE(answer, int(host::mrNo));
    QCOMPARE(scripted.dialogs->shown.size(), 1);
    QCOMPARE(scripted.dialogs->shown[0].text, QStringLiteral("Confirma operação?"));
    QCOMPARE(scripted.dialogs->shown[0].type, host::MsgDlgType::Confirmation);
    QCOMPARE(scripted.dialogs->shown[0].buttons, host::MsgDlgButtons(host::mbYes | host::mbNo));
    QCOMPARE(scripted.dialogs->shown[0].helpContext, 0);
    // With no answer queued, a Yes/No question is answered Yes.
    QCOMPARE(messages.ShowMsg("Conf", host::MsgDlgType::Confirmation, host::mbYes | host::mbNo, 0), int(host::mrYes));
}

// --- IndiceCol ---------------------------------------------------------------------------

void UtilitiesTest::indiceCol_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("index");
    // The index counts every grid column, hidden ones included. An exact name match is tried
    // first, then a case-insensitive one.
    QTest::newRow("first") << "CODE" << 0;
    QTest::newRow("hidden column counts") << "NOTE" << 2;
    QTest::newRow("last") << "QTY" << 3;
    QTest::newRow("case-insensitive when no exact match") << "qty" << 3;
}

void UtilitiesTest::indiceCol()
{
    QFETCH(QString, field);
    QFETCH(int, index);
    host::RecordSet set;
    load(&set, 2);
    host::DataSource source;
    source.setDataSet(&set);
    host::DBGrid grid;
    grid.setDataSource(&source);
    for (const char* name : {"CODE", "NAME", "NOTE", "QTY"})
        grid.addColumn(QString::fromLatin1(name));
    // Column 2 (NOTE) is hidden to show that hiding does not shift the indexes.
    grid.column(2)->setVisible(false);
    QCOMPARE(Consiste::IndiceCol(&grid, field), index);
}

void UtilitiesTest::indiceCol_refusesUnknownFieldAndMissingGrid()
{
    host::DBGrid grid;
    grid.setObjectName("dbgPadrao");
    grid.addColumn("CODE");
    try {
        Consiste::IndiceCol(&grid, "NRGRUPOEMB");
        QFAIL("no error for a field without a column");
    } catch (const host::Error& e) {
        QVERIFY(e.message().contains("NRGRUPOEMB"));
    }
    // A missing grid is refused with host::Error, the same as an unknown field.
    QVERIFY_THROWS_EXCEPTION(host::Error, Consiste::IndiceCol(nullptr, "CODE"));
}

// --- host settings -----------------------------------------------------------------------

void UtilitiesTest::corvane_settings()
{
    // hostSettings() is shared state that later tests read, so a copy is taken here and restored
    // at the end.
    host::HostSettings saved = host::hostSettings();
    host::hostSettings().webUrl = "servidor.local";
    host::hostSettings().webPort = 9001;
    QCOMPARE(Corvane::WebURL(), QStringLiteral("servidor.local"));
    QCOMPARE(Corvane::WebPort(), 9001);
    // A processingDate callback answers DataProc directly: 45000 for branch "0001" and 1 for any
    // other branch.
    host::hostSettings().processingDate = [](const QString& branch) { return branch == "0001" ? 45000.0 : 1.0; };
    QCOMPARE(Corvane::DataProc("0001"), 45000.0);
    host::hostSettings() = saved;
}

namespace {

// An in-memory SQLite database as the host connection, with FILIAL rows.
struct BranchDatabase {
    // The guard builds the FILIAL table and points the host settings at it for the length of one
    // test. The destructor restores the settings, then closes and removes the connection.
    explicit BranchDatabase(const QString& name)
        : connection(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(":memory:");
        db.open();
        QSqlQuery q(db);
        // The four rows cover a plain date, a date with a midnight time, a NULL date, and text
        // that is not a date.
        q.exec("CREATE TABLE FILIAL (CDFILIAL VARCHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(30), DTPROCFILI DATE)");
        q.exec("INSERT INTO FILIAL VALUES ('0001', 'Matriz', '2024-03-20')");
        q.exec("INSERT INTO FILIAL VALUES ('0002', 'Filial', '2024-12-31 00:00:00')");
        q.exec("INSERT INTO FILIAL VALUES ('0003', 'Sem data', NULL)");
        q.exec("INSERT INTO FILIAL VALUES ('0004', 'Data ruim', 'ontem')");
        // The settings are saved before being changed, so the destructor can put back exactly what
        // the test found.
        saved = host::hostSettings();
        host::hostSettings().connectionName = connection;
        // Clearing the callback makes DataProc read DTPROCFILI from the connection instead.
        host::hostSettings().processingDate = nullptr;
    }
    ~BranchDatabase()
    {
        host::hostSettings() = saved;
        QSqlDatabase::database(connection, false).close();
        QSqlDatabase::removeDatabase(connection);
    }
    QString connection;
    host::HostSettings saved;
};

} // namespace

void UtilitiesTest::dataProc_readsBranchFromDatabase_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<QDate>("expected");
    QTest::newRow("date") << "0001" << QDate(2024, 3, 20);
    // Branch 0002 stores "2024-12-31 00:00:00". The time part must not move the day.
    QTest::newRow("date with midnight") << "0002" << QDate(2024, 12, 31);
}

void UtilitiesTest::dataProc_readsBranchFromDatabase()
{
    QFETCH(QString, branch);
    QFETCH(QDate, expected);
    // Each test uses its own connection name, so a connection left from another test cannot clash.
    BranchDatabase db("tstDataProc");
    QCOMPARE(Corvane::DataProc(branch), host::dateToDays(expected));
}

// A branch that is not registered has no processing date: today's stands in for it, so
// the screen still opens for it.
void UtilitiesTest::dataProc_unknownBranchIsToday()
{
    BranchDatabase db("tstDataProcUnknown");
    // Today is read before and after the call, so a run that crosses midnight still passes.
    const double before = host::dateToDays(QDate::currentDate());
    const double date = Corvane::DataProc("9999");
    const double after = host::dateToDays(QDate::currentDate());
    QVERIFY2(date == before || date == after, qPrintable(host::daysToDate(date).toString(Qt::ISODate)));
}

void UtilitiesTest::dataProc_failures_data()
{
    QTest::addColumn<QString>("branch");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("messagePart");
    // A NULL date gives an error naming the branch, and an unreadable date gives one quoting the
    // stored text. A connection name that was never added gives a "not open" error.
    QTest::newRow("no processing date") << "0003" << true << "0003";
    QTest::newRow("unreadable date") << "0004" << true << "ontem";
    QTest::newRow("no connection") << "0001" << false << "não está aberta";
}

void UtilitiesTest::dataProc_failures()
{
    QFETCH(QString, branch);
    QFETCH(bool, connected);
    QFETCH(QString, messagePart);
    BranchDatabase db("tstDataProcFail");
    // This replaces the connection name the guard just set, with one that was never added.
    if (!connected)
        host::hostSettings().connectionName = "semConexao";
    try {
        Corvane::DataProc(branch);
        QFAIL("no error raised");
    } catch (const host::Error& e) {
        QVERIFY2(e.message().contains(messagePart), qPrintable(e.message()));
    }
}

// The floors of the host layer: util stands on nothing above it, data and the connection
// stand on util only, and nothing below the forms includes them.
void UtilitiesTest::layering_data()
{
    QTest::addColumn<QString>("floor");
    QTest::addColumn<QStringList>("above");
    QTest::newRow("util") << "util" << QStringList({"data", "net", "forms"});
    QTest::newRow("data") << "data" << QStringList({"net", "forms"});
    QTest::newRow("net") << "net" << QStringList({"data", "forms"});
}

void UtilitiesTest::layering()
{
    QFETCH(QString, floor);
    QFETCH(QStringList, above);
    const QDir dir(QStringLiteral(PLA_SOURCE_DIR "/host/") + floor);
    const QStringList files = dir.entryList({"*.h", "*.cpp"}, QDir::Files);
    // An empty folder would let the check pass without reading anything, so at least one file is
    // required.
    QVERIFY(!files.isEmpty());
    // The pattern captures the floor named in any quoted include of "host/<floor>/". Includes in
    // angle brackets are not matched.
    const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"host/(\\w+)/"));
    for (const QString& name : files) {
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        int lineNo = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++lineNo;
            const QRegularExpressionMatch match = include.match(line);
            // On failure, the message gives floor/file:line and the offending include line.
            QVERIFY2(!match.hasMatch() || !above.contains(match.captured(1)),
                     qPrintable(QStringLiteral("%1/%2:%3 %4").arg(floor, name).arg(lineNo).arg(line.trimmed())));
        }
    }
}

void UtilitiesTest::modules_registry()
{
    QVERIFY(!host::isModuleLoaded("PKG_TESTE"));
    host::registerModule("PKG_TESTE", "/lib/a.so");
    host::registerModule("PKG_OUTRO", "/lib/b.so");
    // Registering again replaces the path, keeps a single entry, and keeps the module's first
    // position in the list, as the next checks show.
    host::registerModule("PKG_TESTE", "/lib/c.so"); // loaded again from elsewhere
    QVERIFY(host::isModuleLoaded("PKG_TESTE"));
    QCOMPARE(host::moduleFilePath("PKG_TESTE"), QStringLiteral("/lib/c.so"));
    QCOMPARE(host::loadedModules().count("PKG_TESTE"), 1);
    QVERIFY(host::loadedModules().indexOf("PKG_TESTE") < host::loadedModules().indexOf("PKG_OUTRO"));
    host::unregisterModule("PKG_TESTE");
    QVERIFY(!host::isModuleLoaded("PKG_TESTE"));
    // After unregistering, the path look-up gives a null string.
    QCOMPARE(host::moduleFilePath("PKG_TESTE"), QString());
    QVERIFY(host::isModuleLoaded("PKG_OUTRO"));
    // Removing the second module leaves the shared registry as the test found it.
    host::unregisterModule("PKG_OUTRO");
}

QTEST_MAIN(UtilitiesTest)
#include "tst_utilities.moc"
