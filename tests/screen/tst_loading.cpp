// Loading a month on the first activation: names, menu mode and day columns, the card
// parameters and the blocking date, the rows, and what a failure leaves behind.
#include "host/forms/DBGrid.h"
#include "host/data/Packet.h"
#include "host/forms/ExceptionBoundary.h"
#include "host/net/NetConnection.h"
#include "host/util/Consiste.h"
#include "host/util/Corvane.h"
#include "server/ConfigFields.h"
#include "support/ScreenFixture.h"
#include "tst_loading_cannedserver.h"

#include <QScreen>
#include <QtTest>

using testsupport::RowSpec;
using testsupport::ScreenFixture;
using Engine = ScreenFixture::Engine;

namespace {

// Drives the month-configuration form through its first activation against a server run by the
// fixture, and checks what loading leaves behind. Each test builds a ScreenFixture, either default
// or per database engine, and may seed the processing date, card parameters, month rows or menu
// setting. It then opens the form for a branch, service and month and inspects names, menu mode,
// grid columns, the blocking date, record sets, toolbar state and the busy and error dialogs the
// fixture records. Later activations are triggered by calling FormActivate directly and must not
// reload anything. Failure cases stop the server, rename tables or substitute a CannedServer
// reply.
const QDate kApril(2025, 4, 1);

// Collects the order number of every row in record-set order, reading each by row and field index;
// an empty record set gives an empty list.
QList<int> orderNumbers(TfrmConfigMes* form)
{
    QList<int> values;
    host::RecordSet* cds = form->cdsConfig;
    for (int r = 0; r < cds->recordCount(); ++r)
        values << cds->valueAt(r, form->cdsConfigNRORDCNFMES->index()).toInt();
    return values;
}

// Same walk as orderNumbers, for the dish type code of each row.
QStringList dishTypes(TfrmConfigMes* form)
{
    QStringList values;
    host::RecordSet* cds = form->cdsConfig;
    for (int r = 0; r < cds->recordCount(); ++r)
        values << cds->valueAt(r, form->cdsConfigCDTIPOPRAT->index()).toString();
    return values;
}

// Visibility of the grid columns from index 8 to the end, the day columns; callers compare against
// eight entries, so the grid is expected to have sixteen columns.
QList<bool> dayColumnsShown(TfrmConfigMes* form)
{
    QList<bool> shown;
    for (int i = 8; i < form->dbgPadrao->columnCount(); ++i)
        shown << form->dbgPadrao->column(i)->visible();
    return shown;
}

// Returns the first grid column bound to the field, or nullptr when none is; menuMode dereferences
// the result unchecked, so the field must be in the grid.
host::Column* columnOf(TfrmConfigMes* form, const QString& field)
{
    for (host::Column* column : form->dbgPadrao->columns())
        if (column->fieldName() == field)
            return column;
    return nullptr;
}

// A card-parameters packet with one row, as the server sends it.
QVariant paramPacket(double days)
{
    // Two fields, a float day count and a one-character flag, with one row holding the given days
    // and "N"; badReplies pairs it with a broken element.
    host::Packet packet;
    host::FieldDef qtd;
    qtd.name = QStringLiteral("QTDIABLOQCAR");
    qtd.type = host::FieldType::Float;
    host::FieldDef soma;
    soma.name = QStringLiteral("IDSOMACOMEST");
    soma.size = 1;
    packet.fields = {qtd, soma};
    host::PacketRow row;
    row.values = {days, QStringLiteral("N")};
    packet.rows << row;
    return packet.toVariant();
}

} // namespace

// Qt Test case: each private slot is a test, and a slot ending in _data supplies the rows that its
// test reads with QFETCH.
class TestLoading : public QObject {
    Q_OBJECT

private slots:
    // One row per database engine, so the whole load runs against both.
    void loadsMonth_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::newRow("sqlite") << Engine::SQLite;
        QTest::newRow("postgresql") << Engine::PostgreSQL;
    }
    void loadsMonth()
    {
        QFETCH(Engine, engine);
        PLA_REQUIRE_ENGINE(engine);
        ScreenFixture fx(engine);
        // The fixture's default data gives this branch and service nine rows in April, a
        // processing date of 10 March and card parameters of 5 days.
        TfrmConfigMes* form = fx.open("0001", "00001", kApril);

        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        // The first-activation flag is already cleared when open returns, which is what makes
        // later activations skip loading.
        QVERIFY(!boPrimVez);
        QCOMPARE(form->edtNmFilial->text(), QStringLiteral("RESTAURANTE CENTRAL SÃO PAULO"));
        QCOMPARE(form->edtNmServico->text(), QStringLiteral("ALMOÇO"));
        QCOMPARE(form->menuMode(), QStringLiteral("N"));
        // Rows in menu order (the stored order differs from the sequence for this month).
        QCOMPARE(orderNumbers(form), QList<int>({1, 2, 3, 4, 5, 6, 7, 8, 9}));
        // Dish types follow the menu order, not code order: 06 comes before 05 and 04 appears
        // twice.
        QCOMPARE(dishTypes(form), QStringList({"01", "02", "03", "04", "06", "05", "07", "08", "04"}));
        // The cursor sits on the first row (recNo counts from 1), and loading leaves no pending
        // changes.
        QCOMPARE(form->cdsConfig->recNo(), 1);
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        // The form's own field list and the server's packet describe the same fields.
        QCOMPARE(form->cdsConfig->fieldDefs(), server::configFields());
        QCOMPARE(form->cdsParam->fieldByName("QTDIABLOQCAR")->asInteger(), 5);
        QCOMPARE(form->cdsParam->fieldByName("IDSOMACOMEST")->asString(), QStringLiteral("S"));
        // Processing date 10 March + 5 days - 1 lies in March: blocked until 1 March.
        QCOMPARE(form->blockingDate(), host::dateToDays(QDate(2025, 3, 1)));
        // April 1 is strictly later than the 1 March blocking date, so the month is open.
        QVERIFY(form->monthOpen());
        // One busy bracket of kind 6, closed.
        QCOMPARE(fx.dialogs().busy.size(), 2);
        QVERIFY(fx.dialogs().busy[0].show);
        QCOMPARE(fx.dialogs().busy[0].kind, 6);
        QVERIFY(!fx.dialogs().busy[1].show);
        QCOMPARE(fx.dialogs().busyDepth, 0);
        // Browse configuration, the cursor on the first row, the grid focused.
        QVERIFY(form->sbtIncluir->isEnabled());
        QVERIFY(form->sbtExcluir->isEnabled());
        QVERIFY(!form->sbtConfirmar->isEnabled());
        // First and up are disabled because the cursor is on the first row; down and last stay
        // enabled because later rows exist.
        QVERIFY(!form->btnPrimeiro->isEnabled());
        QVERIFY(!form->btnItemUp->isEnabled());
        QVERIFY(form->btnItemDown->isEnabled());
        QVERIFY(form->btnUltimo->isEnabled());
        QCOMPARE(form->focusWidget(), form->dbgPadrao);
        // After loading, the connection stays up on the port of the fixture's server.
        QVERIFY(form->netParamCardIndu->connected());
        QCOMPARE(form->netParamCardIndu->port(), int(fx.server().port()));
    }

    // The blocking date is the first day of the month of (processing date + days - 1); the
    // month is open only while the date in depMes is strictly later. Button 3 (delete)
    // follows it.
    void blockingDate_data()
    {
        QTest::addColumn<QDate>("processing");
        // A valid but null int stands for parameters with an empty day count; an invalid QVariant
        // means no parameter row at all.
        QTest::addColumn<QVariant>("days"); // invalid: the branch has no card parameters
        QTest::addColumn<QDate>("month");
        QTest::addColumn<QDate>("blocking");
        QTest::addColumn<bool>("open");
        const QDate p(2025, 3, 20);
        // 20 March + 15 - 1 = 3 April, so blocked until 1 April; April itself is not strictly
        // later and stays closed.
        QTest::newRow("15 days: April blocked") << p << QVariant(15) << QDate(2025, 4, 1) << QDate(2025, 4, 1) << false;
        QTest::newRow("15 days: May open") << p << QVariant(15) << QDate(2025, 5, 1) << QDate(2025, 4, 1) << true;
        // A mid-month date, 15 April, is later than the 1 April blocking date, so it counts as
        // open.
        QTest::newRow("15 days: 15 April open") << p << QVariant(15) << QDate(2025, 4, 15) << QDate(2025, 4, 1) << true;
        QTest::newRow("15 days: March blocked") << p << QVariant(15) << QDate(2025, 3, 1) << QDate(2025, 4, 1) << false;
        // 20 March + 5 - 1 = 24 March gives a 1 March blocking date, so April opens while March
        // stays closed.
        QTest::newRow("5 days: April open") << p << QVariant(5) << QDate(2025, 4, 1) << QDate(2025, 3, 1) << true;
        QTest::newRow("5 days: March blocked") << p << QVariant(5) << QDate(2025, 3, 1) << QDate(2025, 3, 1) << false;
        // A null day count acts as 0: 1 March + 0 - 1 = 28 February, so the blocking date is 1
        // February and March is open.
        QTest::newRow("null days: the day before") << QDate(2025, 3, 1) << QVariant(QMetaType::fromType<int>())
                                                   << QDate(2025, 3, 1) << QDate(2025, 2, 1) << true;
        // Without parameters the result is the same 1 February, but the month asked for is
        // February itself, so it is closed.
        QTest::newRow("no parameters: the day before") << QDate(2025, 3, 1) << QVariant() << QDate(2025, 2, 1)
                                                       << QDate(2025, 2, 1) << false;
        // 2 March + 0 - 1 = 1 March, equal to the month, so closed.
        QTest::newRow("0 days on the 2nd") << QDate(2025, 3, 2) << QVariant(0) << QDate(2025, 3, 1) << QDate(2025, 3, 1)
                                           << false;
        // 20 December + 20 - 1 = 8 January, so the blocking date rolls into the next year, 1
        // January 2026.
        QTest::newRow("across the year") << QDate(2025, 12, 20) << QVariant(20) << QDate(2026, 1, 1)
                                         << QDate(2026, 1, 1) << false;
    }
    void blockingDate()
    {
        QFETCH(QDate, processing);
        QFETCH(QVariant, days);
        QFETCH(QDate, month);
        QFETCH(QDate, blocking);
        QFETCH(bool, open);
        ScreenFixture fx;
        fx.setProcessingDate("0001", processing);
        // Any valid value, null included, seeds a parameter row with flag N; otherwise both values
        // are passed as invalid variants for the no-parameters case.
        if (days.isValid())
            fx.setCardParams("0001", days, "N");
        else
            fx.setCardParams("0001", QVariant(), QVariant());
        // Two rows in the requested month show that rows load whether or not the month is blocked.
        fx.setMonthRows("0001", "00001", month, {RowSpec{"01"}, RowSpec{"02"}});

        TfrmConfigMes* form = fx.open("0001", "00001", month);
        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        QCOMPARE(host::daysToDate(form->blockingDate()), blocking);
        QCOMPARE(form->monthOpen(), open);
        QCOMPARE(form->cdsConfig->recordCount(), 2);
        // Delete on the toolbar and in the menu is enabled exactly when the month is open.
        QCOMPARE(form->sbtExcluir->isEnabled(), open);
        QCOMPARE(form->mnuExcluir->isEnabled(), open);
    }

    // Menu mode and the grid's day columns, decided before the server is called.
    void menuMode_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("daysShown");
        QTest::addColumn<bool>("dishTypeButton");
        QTest::addColumn<int>("classicWidth");
        // Setting S shows the day columns only for the aggregated branch 0002, the one row widened
        // to 816. Branch 0003 with service 00002 yields mode D whatever the setting. An empty or
        // unknown letter shows the day columns at the classic width. The dish-type ellipsis is
        // dropped only in mode S.
        QTest::newRow("N") << "N" << "0001" << "00001" << "N" << false << true << 798;
        QTest::newRow("S, branch without central") << "S" << "0001" << "00001" << "S" << false << false << 798;
        QTest::newRow("S, aggregated branch") << "S" << "0002" << "00001" << "S" << true << false << 816;
        QTest::newRow("N, aggregated branch") << "N" << "0002" << "00001" << "N" << false << true << 798;
        QTest::newRow("decentralised, setting S") << "S" << "0003" << "00002" << "D" << false << true << 798;
        QTest::newRow("decentralised, setting empty") << "" << "0003" << "00002" << "D" << false << true << 798;
        QTest::newRow("empty setting") << "" << "0001" << "00001" << "" << true << true << 798;
        QTest::newRow("other letter") << "X" << "0002" << "00001" << "X" << true << true << 798;
        QTest::newRow("unknown service, setting S") << "S" << "0001" << "00009" << "S" << false << false << 798;
    }
    void menuMode()
    {
        QFETCH(QString, setting);
        QFETCH(QString, branch);
        QFETCH(QString, service);
        QFETCH(QString, mode);
        QFETCH(bool, daysShown);
        QFETCH(bool, dishTypeButton);
        QFETCH(int, classicWidth);
        ScreenFixture fx;
        fx.setMenuSetting(setting);
        TfrmConfigMes* form = fx.open(branch, service, kApril);

        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        QCOMPARE(form->menuMode(), mode);
        // All eight day columns share one visibility; the eight fixed columns before them are
        // always shown.
        QCOMPARE(dayColumnsShown(form), QList<bool>(8, daysShown));
        for (int i = 0; i < 8; ++i)
            QVERIFY(form->dbgPadrao->column(i)->visible());
        QCOMPARE(columnOf(form, "CDTIPOPRAT")->buttonStyle() == host::ButtonStyle::Ellipsis, dishTypeButton);
        // The form is the classic width less 16: 782 normally, 800 when widened.
        QCOMPARE(form->width(), classicWidth - 16);
        if (classicWidth != 798) {
            // Widened forms are centred on the screen, their aligned panels widened along.
            // (A window wider or taller than the screen is kept on it by the window system.)
            const QRect screen = form->screen()->availableGeometry();
            const QRect frame = form->frameGeometry();
            // Centring is checked within one pixel on each axis where the frame fits the screen,
            // and at least one axis must fit.
            if (frame.width() <= screen.width())
                QVERIFY(qAbs(frame.center().x() - screen.center().x()) <= 1);
            if (frame.height() <= screen.height())
                QVERIFY(qAbs(frame.center().y() - screen.center().y()) <= 1);
            QVERIFY(frame.width() <= screen.width() || frame.height() <= screen.height());
            QCOMPARE(form->pgcPadrao->width(), form->width());
            QCOMPARE(form->panNavigator->width(), form->width());
        } else {
            // Forms that are not widened keep the fixed position 209, 142.
            QCOMPARE(form->pos(), QPoint(209, 142));
        }
        // An unknown service loads no names and no rows, even under setting S.
        if (service == "00009") {
            QCOMPARE(form->edtNmFilial->text(), QString());
            QCOMPARE(form->edtNmServico->text(), QString());
            QCOMPARE(form->cdsConfig->recordCount(), 0);
        }
    }

    // A branch or service code that is not registered: the name edits stay empty and the
    // screen loads what the server returns; today's date stands in for the processing date
    // an unknown branch lacks. A write for it is refused with the server's clear message.
    void unknownBranchOrServiceStillLoads_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("refusal");
        // Both cases run on each engine, with the engine name prefixed to the row name.
        for (Engine engine : {Engine::SQLite, Engine::PostgreSQL}) {
            const QString e = ScreenFixture::engineName(engine);
            QTest::newRow(qPrintable(e + ": unknown branch"))
                << engine << "9999" << "00001" << "Filial 9999 não cadastrada.";
            QTest::newRow(qPrintable(e + ": unknown service"))
                << engine << "0001" << "00009" << "Serviço 00009 da filial 0001 não cadastrado.";
        }
    }
    void unknownBranchOrServiceStillLoads()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, branch);
        QFETCH(QString, service);
        QFETCH(QString, refusal);
        PLA_REQUIRE_ENGINE(engine);
        ScreenFixture fx(engine);
        // The date is read before and after opening, so a midnight rollover during the open still
        // matches one of the two candidates.
        const QDate before = QDate::currentDate();
        TfrmConfigMes* form = fx.open(branch, service, kApril);
        const QDate after = QDate::currentDate();

        // texts() with no type checks that no dialog of any kind was shown.
        QVERIFY2(fx.dialogs().texts().isEmpty(), qPrintable(fx.dialogs().texts().join('\n')));
        QCOMPARE(form->edtNmFilial->text(), QString());
        QCOMPARE(form->edtNmServico->text(), QString());
        // The record set is active but empty, unlike a failed load, which leaves it inactive.
        QVERIFY(form->cdsConfig->active());
        QCOMPARE(form->cdsConfig->recordCount(), 0);
        if (branch == QLatin1String("9999")) {
            // No card parameters for it either: 0 days, so the month of the day before today.
            QVERIFY(form->cdsParam->fieldByName("QTDIABLOQCAR")->isNull());
            // With no card parameters the day count is 0, so the candidate is the first day of the
            // month of the day before today.
            const QList<double> expected{Consiste::PriDiaMes(host::dateToDays(before) - 1),
                                         Consiste::PriDiaMes(host::dateToDays(after) - 1)};
            QVERIFY2(expected.contains(form->blockingDate()),
                     qPrintable(host::daysToDate(form->blockingDate()).toString(Qt::ISODate)));
        } else {
            // An unknown service still uses the branch's processing date and 5 days: 10 March + 5
            // - 1 = 14 March, giving 1 March.
            QCOMPARE(form->blockingDate(), host::dateToDays(QDate(2025, 3, 1)));
        }
        // The toolbar is derived: browse configuration of an empty month.
        QVERIFY(form->sbtIncluir->isEnabled());
        QVERIFY(!form->sbtAlterar->isEnabled());
        QVERIFY(!form->sbtConfirmar->isEnabled());
        QVERIFY(form->sbtSair->isEnabled());
        QCOMPARE(fx.dialogs().busyDepth, 0);

        // Appending and posting one row makes a pending change, so Confirm has something to send
        // to the server.
        form->cdsConfig->append();
        form->cdsConfigCDTIPOPRAT->setValue(QStringLiteral("01"));
        form->cdsConfig->post();
        host::guarded([form] { form->sbtConfirmarClick(form->sbtConfirmar); });
        // Exactly one error, the server's refusal text, compared in full.
        QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList({refusal}));
        // After the refusal no change is pending, the appended row is gone and nothing was stored
        // for that month.
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QCOMPARE(form->cdsConfig->recordCount(), 0);
        QCOMPARE(fx.monthRows(branch, service, kApril).size(), 0);
    }

    // A later activation (the user came back from another window) loads nothing and keeps
    // unsaved edits.
    void secondActivationLoadsNothing()
    {
        ScreenFixture fx;
        TfrmConfigMes* form = fx.open("0001", "00001", kApril);
        // The nine default rows; the edit below leaves one pending change.
        QCOMPARE(form->cdsConfig->recordCount(), 9);
        form->cdsConfig->edit();
        form->cdsConfigDSCOMPLTPMES->setValue(QStringLiteral("ALTERADO"));
        form->cdsConfig->post();
        // The server data and menu setting change after loading, so a reload would show one row
        // and mode S.
        fx.setMonthRows("0001", "00001", kApril, {RowSpec{"01"}});
        fx.setMenuSetting("S");
        const int busyEvents = fx.dialogs().busy.size();

        host::guarded([form] { form->FormActivate(form); });
        // Lets queued work started by the activation run before the checks.
        QCoreApplication::processEvents();

        QCOMPARE(fx.dialogs().busy.size(), busyEvents);
        QCOMPARE(form->cdsConfig->recordCount(), 9);
        QCOMPARE(form->cdsConfigDSCOMPLTPMES->asString(), QStringLiteral("ALTERADO"));
        QCOMPARE(form->cdsConfig->changeCount(), 1);
        QCOMPARE(form->menuMode(), QStringLiteral("N"));
    }

    // Two forms one after the other: each loads on its own first activation.
    void eachFormLoadsOnce()
    {
        ScreenFixture fx;
        TfrmConfigMes* first = fx.open("0001", "00001", kApril);
        TfrmConfigMes* second = fx.open("0001", "00002", kApril);
        QVERIFY(first != second);
        QCOMPARE(first->cdsConfig->recordCount(), 9);
        // Service 00002 has three rows and its own name, so the second form did its own load.
        QCOMPARE(second->cdsConfig->recordCount(), 3);
        QCOMPARE(second->edtNmServico->text(), QStringLiteral("JANTAR"));
        // Two busy entries per form, a show and a hide.
        QCOMPARE(fx.dialogs().busy.size(), 4);
    }

    // Failures of the server part: the busy animation is closed, what was loaded stays, the
    // error is reported once and nothing is tried again on a later activation.
    void serverFailures_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("namesShown");
        QTest::addColumn<QString>("message"); // part of the error shown
        for (Engine engine : {Engine::SQLite, Engine::PostgreSQL}) {
            const QString e = ScreenFixture::engineName(engine);
            // Down: the connection fails before the names are written into the panel.
            QTest::newRow(qPrintable(e + ": server down")) << engine << "down" << false << "";
            QTest::newRow(qPrintable(e + ": error in the result")) << engine << "result error" << true << "Erro ao ler os parâmetros do cardápio: o banco de dados recusou a consulta. (ocorrência ";
        }
    }
    void serverFailures()
    {
        QFETCH(Engine, engine);
        QFETCH(QString, failure);
        QFETCH(bool, namesShown);
        QFETCH(QString, message);
        PLA_REQUIRE_ENGINE(engine);
        ScreenFixture fx(engine);
        // A stopped server fails the connection; a renamed card-parameters table makes the
        // server's query fail instead.
        if (failure == "down")
            fx.stopServer();
        else
            fx.exec("ALTER TABLE PARAMCARD RENAME TO PARAMCARD_FORA");

        TfrmConfigMes* form = fx.open("0001", "00001", kApril);

        const QStringList errors = fx.dialogs().texts(host::MsgDlgType::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(message, Qt::CaseInsensitive), qPrintable(errors[0]));
        QCOMPARE(fx.dialogs().busyDepth, 0);
        QCOMPARE(fx.dialogs().busy.size(), 2);
        QCOMPARE(form->edtNmFilial->text(), namesShown ? QStringLiteral("RESTAURANTE CENTRAL SÃO PAULO") : QString());
        // The service look-up runs before the server call, so its result is present even when the
        // name edits were never filled.
        QCOMPARE(form->qryNomeServFili->fieldByName("NMSERVICO")->asString(), QStringLiteral("ALMOÇO"));
        QCOMPARE(form->menuMode(), QStringLiteral("N"));
        // The day columns stay hidden, as for setting N, whichever way the server failed.
        QCOMPARE(dayColumnsShown(form), QList<bool>(8, false));
        QVERIFY(!form->cdsParam->active());
        QVERIFY(!form->cdsConfig->active());
        // A failed load leaves the blocking date at 0, the form visible and both record sets
        // inactive.
        QCOMPARE(form->blockingDate(), 0.0);
        QVERIFY(form->isVisible());

        // No retry, even with the server back.
        if (failure == "down")
            fx.startServer();
        host::guarded([form] { form->FormActivate(form); });
        QCOMPARE(fx.dialogs().busy.size(), 2);
        QVERIFY(!form->cdsConfig->active());
    }

    // Replies the real server never gives.
    void badReplies_data()
    {
        // The reply is the server's whole answer; paramsLoaded says whether the parameters record
        // set should end up active.
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("paramsLoaded");
        // The parameters are read from the second element before the rows from the first, so a
        // broken first element still leaves them loaded.
        QTest::newRow("broken rows packet") << QVariant(QVariantList{QByteArray("not a packet"), paramPacket(5)})
                                            << true;
        QTest::newRow("broken parameters packet")
            << QVariant(QVariantList{paramPacket(5), QByteArray("\xa1\x01\x02", 3)}) << false;
        // A short list, a non-list or a null reply loads no parameters.
        QTest::newRow("one element") << QVariant(QVariantList{paramPacket(5)}) << false;
        QTest::newRow("not an array") << QVariant(QStringLiteral("ok")) << false;
        QTest::newRow("null") << QVariant() << false;
    }
    void badReplies()
    {
        QFETCH(QVariant, reply);
        QFETCH(bool, paramsLoaded);
        ScreenFixture fx;
        // CannedServer answers with the given reply and counts calls; the web port is pointed at
        // it so the form connects there.
        CannedServer canned(reply);
        host::hostSettings().webPort = canned.port();

        TfrmConfigMes* form = fx.open("0001", "00001", kApril);

        // One call and one error per bad reply, with the busy bracket closed.
        QCOMPARE(canned.calls(), 1);
        QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error).size(), 1);
        QCOMPARE(fx.dialogs().busyDepth, 0);
        QCOMPARE(form->edtNmServico->text(), QStringLiteral("ALMOÇO"));
        QCOMPARE(form->cdsParam->active(), paramsLoaded);
        QVERIFY(!form->cdsConfig->active());
        if (paramsLoaded) // the blocking date comes right after the parameters
            QCOMPARE(form->blockingDate(), host::dateToDays(QDate(2025, 3, 1)));

        host::guarded([form] { form->FormActivate(form); });
        // Reactivating does not call the server again.
        QCOMPARE(canned.calls(), 1);
    }

    // Database errors of the look-ups come before the busy animation.
    void lookupFailure()
    {
        ScreenFixture fx;
        // Renaming the general-parameters table breaks a look-up that runs before the server call.
        fx.exec("ALTER TABLE PARAMGERAL RENAME TO PARAMGERAL_FORA");
        TfrmConfigMes* form = fx.open("0001", "00001", kApril);
        QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error).size(), 1);
        // No busy entry and no connection: the failure stops loading before either. The
        // first-activation flag is cleared all the same.
        QVERIFY(fx.dialogs().busy.isEmpty());
        QVERIFY(!form->netParamCardIndu->connected());
        QVERIFY(!form->cdsConfig->active());
        QVERIFY(!boPrimVez);
    }

    // The connection asks the host settings for the server's address at every attempt,
    // and passes the host's access token.
    void beforeConnectTakesHostSettings()
    {
        ScreenFixture fx;
        TfrmConfigMes* form = fx.open("0001", "00001", kApril);
        // The settings change after the form has loaded, so the values checked below can only come
        // from the before-connect handler.
        host::hostSettings().webUrl = QStringLiteral("localhost");
        host::hostSettings().webPort = 1234;
        host::hostSettings().token = QStringLiteral("segredo");
        // Clearing the host first shows that the handler refills it rather than keeping a stale
        // value.
        form->netParamCardIndu->setHost(QString());
        form->netParamCardInduBeforeConnect(form->netParamCardIndu);
        QCOMPARE(form->netParamCardIndu->host(), QStringLiteral("localhost"));
        QCOMPARE(form->netParamCardIndu->port(), 1234);
        QCOMPARE(form->netParamCardIndu->token(), QStringLiteral("segredo"));
        // The handler also sets the fixed name of the remote module the form calls.
        QCOMPARE(form->netParamCardIndu->serverName(), QStringLiteral("Pla00119.rdmConfigMes"));
    }
};

// QTEST_MAIN builds main around this test object; the moc include is needed because Q_OBJECT is
// declared in a .cpp file.
QTEST_MAIN(TestLoading)
#include "tst_loading.moc"
