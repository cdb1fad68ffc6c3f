// The history dialog and the notice of another user's change, end to end against the real
// server on both engines: every confirm and confirmed delete leaves one entry with the
// host's user; the dialog lists them newest first and shows each entry's changes with the
// columns' labels; the notice appears for another user's write (on the timer and on
// window activation), never for the screen's own, and never touches the rows.
#include "host/forms/ExceptionBoundary.h"
#include "host/net/NetConnection.h"
#include "host/util/Corvane.h"
#include "screen/HistoryDialog.h"
#include "server/ConfigFields.h"
#include "support/ScreenFixture.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <functional>

using testsupport::RowSpec;
using testsupport::ScreenFixture;
using Engine = ScreenFixture::Engine;

namespace {

// Every test here reads and writes this month of branch 0001 and service 00001, and
// writeAsOtherUser reads the same month, so the other user's write lands on data the screen has
// loaded.
const QDate kApril(2025, 4, 1); // open; 0001 lunch holds 9 rows in the demo data

// Data for the engine-parameterised tests: one row per engine, tagged with
// ScreenFixture::engineName, so each such test runs once on SQLite and once on PostgreSQL.
void engineRows()
{
    QTest::addColumn<Engine>("engine");
    for (Engine engine : {Engine::SQLite, Engine::PostgreSQL})
        QTest::newRow(qPrintable(ScreenFixture::engineName(engine))) << engine;
}

// Calls a form handler such as sbtConfirmarClick with the control as sender, wrapped in
// host::guarded, instead of clicking the control itself.
void click(TfrmConfigMes* form, void (TfrmConfigMes::*handler)(QObject*), QObject* sender)
{
    host::guarded([&] { (form->*handler)(sender); });
}

// recNo is 1-based, as setRecNo takes it. The post only records the change in cdsConfig; nothing
// goes to the server until confirm, which is why noticeForAnotherUsersWrite still sees
// changeCount() of 1 after it.
void editComplement(TfrmConfigMes* form, int recNo, const QString& text)
{
    form->cdsConfig->setRecNo(recNo);
    form->cdsConfig->edit();
    form->cdsConfigDSCOMPLTPMES->setValue(text);
    form->cdsConfig->post();
}

// The scripted dialogs answer in queue order, so the mrYes must be queued before the click: the
// handler asks its question while it runs.
void confirm(ScreenFixture& fx, TfrmConfigMes* form)
{
    fx.dialogs().answers.enqueue(host::mrYes);
    click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);
}

// Reads a table's texts row by row; a cell with no item reads as an empty string, so every row
// keeps one entry per column and indexes such as [0][4] stay aligned.
QList<QStringList> cells(const QTableWidget* table)
{
    QList<QStringList> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table->columnCount(); ++c)
            row << (table->item(r, c) ? table->item(r, c)->text() : QString());
        rows << row;
    }
    return rows;
}

// Opens the history from the menu and hands the dialog to `look` while it is shown.
void withHistory(TfrmConfigMes* form, const std::function<void(HistoryDialog*)>& look)
{
    // This relies on the menu handler not returning until the dialog closes: the 10 ms timer fires
    // inside that wait, finds the visible HistoryDialog among the top-level widgets, runs look and
    // closes it, and only then does the click return.
    bool seen = false;
    auto* poll = new QTimer(form);
    QObject::connect(poll, &QTimer::timeout, form, [&, poll] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<HistoryDialog*>(w);
            // seen keeps look to a single call even if the timer fires again or more than one
            // dialog is open.
            if (!dialog || !dialog->isVisible() || seen)
                continue;
            seen = true;
            poll->stop();
            look(dialog);
            // Closing through Fechar ends the dialog's wait, so the menu click below can return.
            dialog->btnFechar->click();
        }
    });
    poll->start(10);
    click(form, &TfrmConfigMes::mnuHistoricoClick, form->mnuHistorico);
    // The timer is stopped and released here as well for the case where no dialog appeared; seen
    // then stays false and the check fails.
    poll->stop();
    poll->deleteLater();
    QVERIFY2(seen, "the history was not shown");
}

// Another user's program: its own connection to the server, writing one complement.
void writeAsOtherUser(ScreenFixture& fx, const QString& user, const QString& complement)
{
    // A separate NetConnection with its own user name, pointed at the fixture's server, so the
    // server sees a second program rather than the screen's connection.
    host::NetConnection other;
    other.setServerName(server::kServerObjectName);
    other.setHost(fx.server().host());
    other.setPort(fx.server().port());
    other.setUser(user);
    QVariantList read{QStringLiteral("0001"), QStringLiteral("00001"), QDateTime(kApril, QTime(0, 0))};
    // GetConfig takes branch, service and the month at midnight and returns a list whose first
    // element is the month's packet; the write below changes only that packet's first row.
    const host::Packet month = host::Packet::fromVariant(other.call(QStringLiteral("GetConfig"), read).toList().at(0));
    const int complementColumn = month.fieldIndex(QStringLiteral("DSCOMPLTPMES"));
    host::PacketRow row = month.rows.first();
    host::Packet delta;
    // The delta carries the packet's fields and one Modified row holding the values as read and
    // the same values with the complement replaced, e.g. DSCOMPLTPMES from its stored text to
    // DELA.
    delta.isDelta = true;
    delta.fields = month.fields;
    QVariantList changed = row.values;
    changed[complementColumn] = complement;
    delta.rows = {{host::ChangeKind::Modified, row.values, changed}};
    // GravaConfig takes the delta and an empty string and answers with an empty string when it
    // wrote; any other answer fails the comparison.
    QVariantList write{delta.toVariant(), QString()};
    QCOMPARE(other.call(QStringLiteral("GravaConfig"), write).toString(), QString());
}

} // namespace

class TestHistoryScreen : public QObject {
    Q_OBJECT

private slots:
    // The host user is what the entries and the notice go by: entries written by the screen carry
    // ana, and a write by ana from another connection counts as the screen's own.
    void init() { host::hostSettings().user = QStringLiteral("ana"); }
    // Cleared after each test so the user does not carry into another test in the same process.
    void cleanup() { host::hostSettings().user.clear(); }

    void confirmAndDeleteEachLeaveAnEntry_data() { engineRows(); }
    void confirmAndDeleteEachLeaveAnEntry();
    void refusedWriteLeavesNoEntry();
    void readableChanges();
    void historyPages();
    void noticeForAnotherUsersWrite_data() { engineRows(); }
    void noticeForAnotherUsersWrite();
    void noNoticeForOwnWriteOrNothing_data() { engineRows(); }
    void noNoticeForOwnWriteOrNothing();
};

void TestHistoryScreen::confirmAndDeleteEachLeaveAnEntry()
{
    QFETCH(Engine, engine);
    PLA_REQUIRE_ENGINE(engine);
    ScreenFixture fx(engine);
    TfrmConfigMes* form = fx.open("0001", "00001", kApril);
    // Read before the edit, since the change entry later shows it as the old value.
    const QString oldComplement = form->cdsConfigDSCOMPLTPMES->asString();

    // Before any write the month has no entries, and the dialog shows its empty label instead.
    withHistory(form, [](HistoryDialog* dialog) {
        QCOMPARE(dialog->tblEntradas->rowCount(), 0);
        QVERIFY(!dialog->lblVazio->isHidden());
    });

    editComplement(form, 1, "INTEGRAL");
    confirm(fx, form);
    // Row 2 becomes current so its dish type can be compared with the delete entry, which names
    // the row by that type.
    form->cdsConfig->setRecNo(2);
    const QString deletedType = form->cdsConfigCDTIPOPRAT->asString();
    // This mrYes answers the delete question; the count of 2 right after shows that a confirmed
    // delete reaches the server at once, with no confirm.
    fx.dialogs().answers.enqueue(host::mrYes);
    click(form, &TfrmConfigMes::sbtExcluirClick, form->sbtExcluir);
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList());
    QCOMPARE(fx.scalar("SELECT COUNT(*) FROM CNFCAMESHIST").toInt(), 2);

    // The history is offered while a row is being edited, and leaves the edit alone.
    form->cdsConfig->edit();
    form->cdsConfigDSCOMPLTPMES->setValue("PENDENTE");
    QVERIFY(form->mnuHistorico->isEnabled());
    withHistory(form, [&](HistoryDialog* dialog) {
        // The first cell of each entry is its time; mid(1) skips it so the user and the three
        // counts can be compared, the 1 sitting last for the delete and in the middle for the
        // change.
        const QList<QStringList> entries = cells(dialog->tblEntradas);
        QCOMPARE(entries.size(), 2);
        // Newest first: the delete, then the change.
        QCOMPARE(entries[0].mid(1), (QStringList{"ana", "0", "0", "1"}));
        QCOMPARE(entries[1].mid(1), (QStringList{"ana", "0", "1", "0"}));
        QVERIFY(QDateTime::fromString(entries[0][0], "dd/MM/yyyy HH:mm:ss").isValid());
        // Two entries fit on one page, so there is nothing older to load.
        QVERIFY(!dialog->btnMaisAntigas->isEnabled());

        // With no row picked yet, the detail table already holds the newest entry's changes, which
        // is the delete.
        const QList<QStringList> deleted = cells(dialog->tblAlteracoes);
        QVERIFY(!deleted.isEmpty());
        QVERIFY2(deleted[0][0].startsWith(deletedType + " - "), qPrintable(deleted[0][0]));
        QCOMPARE(deleted[0][1], QStringLiteral("Exclusão"));
        // A deleted row has no value after the change, so the last column is empty.
        QCOMPARE(deleted[0][4], QString());

        // Selecting the older entry refills the detail table with the one field the confirm
        // changed.
        dialog->tblEntradas->selectRow(1);
        const QList<QStringList> changed = cells(dialog->tblAlteracoes);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed[0].mid(1), (QStringList{"Alteração", "Complemento", oldComplement, "INTEGRAL"}));
    });
    QCOMPARE(form->cdsConfig->state(), host::DataSetState::Edit);
    QCOMPARE(form->cdsConfigDSCOMPLTPMES->asString(), QStringLiteral("PENDENTE"));
}

// Runs on the fixture's default engine only. maria's write lands after the screen loaded, so the
// screen's confirm of row 1 is refused with one error and writes no entry; the table's only entry
// is maria's.
void TestHistoryScreen::refusedWriteLeavesNoEntry()
{
    ScreenFixture fx;
    TfrmConfigMes* form = fx.open("0001", "00001", kApril);
    writeAsOtherUser(fx, "maria", "DELA");
    editComplement(form, 1, "MINHA");
    confirm(fx, form);
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error).size(), 1);
    QCOMPARE(fx.scalar("SELECT COUNT(*) FROM CNFCAMESHIST").toInt(), 1);
    QCOMPARE(fx.scalar("SELECT NMUSUARIO FROM CNFCAMESHIST").toString(), QStringLiteral("maria"));
}

void TestHistoryScreen::readableChanges()
{
    // A pure function, no server: Columns pairs field names with labels, and its order decides the
    // order of the rows produced for each change.
    const HistoryDialog::Columns columns = {{"NRORDCNFMES", "Ordem"}, {"CDTIPOPRAT", "Tipo de Prato"},
                                            {"IDOPCCNFMES", "Opção"}, {"DSCOMPLTPMES", "Complemento"},
                                            {"NRGRUPOEMB", "Agrupamento"}};
    const QVariantMap before{{"NRORDCNFMES", 3.0}, {"CDTIPOPRAT", "04"}, {"IDOPCCNFMES", "N"}, {"DSCOMPLTPMES", QVariant()}};
    QVariantMap after = before;
    after["IDOPCCNFMES"] = "S";
    after["NRORDCNFMES"] = 1.0;
    // A change (A) gives one row per listed field whose value differs: Ordem 3 to 1 and Opção N to
    // S, shown as Não and Sim; equal CDTIPOPRAT and the null complement give nothing. An insert
    // (I) gives one row per listed field with a non-null value after, and an empty before; the
    // null complement and the absent NRGRUPOEMB are left out, and the empty dishTypeName leaves 07
    // without a name. Doubles print without decimals, 3.0 as 3.
    const QVariantList changes{
        QVariantMap{{"kind", "A"}, {"dishType", "04"}, {"dishTypeName", "PRATO PRINCIPAL"}, {"before", before}, {"after", after}},
        QVariantMap{{"kind", "I"}, {"dishType", "07"}, {"dishTypeName", ""}, {"before", QVariantMap()}, {"after", before}},
    };
    const QList<QStringList> rows = HistoryDialog::readableChanges(changes, columns);
    QCOMPARE(rows, (QList<QStringList>{
                       {"04 - PRATO PRINCIPAL", "Alteração", "Ordem", "3", "1"},
                       {"04 - PRATO PRINCIPAL", "Alteração", "Opção", "Não", "Sim"},
                       {"07", "Inclusão", "Ordem", "", "3"},
                       {"07", "Inclusão", "Tipo de Prato", "", "04"},
                       {"07", "Inclusão", "Opção", "", "Não"},
                   }));
}

void TestHistoryScreen::historyPages()
{
    ScreenFixture fx;
    TfrmConfigMes* form = fx.open("0001", "00001", kApril);
    // Three writes more than a page, so the first page is full and three entries wait behind Mais
    // antigas.
    const int writes = HistoryDialog::kPageSize + 3;
    for (int i = 0; i < writes; ++i) {
        editComplement(form, 1, QStringLiteral("V%1").arg(i));
        confirm(fx, form);
    }
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList());
    withHistory(form, [&](HistoryDialog* dialog) {
        QCOMPARE(dialog->tblEntradas->rowCount(), HistoryDialog::kPageSize);
        QVERIFY(dialog->btnMaisAntigas->isEnabled());
        // The newest entry's changes are shown first, so its new complement is that of the last
        // write, V(writes - 1); value() gives an empty string where a row or cell is missing,
        // failing the compare instead of asserting.
        QCOMPARE(cells(dialog->tblAlteracoes).value(0).value(4), QStringLiteral("V%1").arg(writes - 1));
        dialog->btnMaisAntigas->click();
        // Loading older entries appends them, giving all the writes in one table with nothing more
        // to load; the last row is the oldest write, V0.
        QCOMPARE(dialog->tblEntradas->rowCount(), writes);
        QVERIFY(!dialog->btnMaisAntigas->isEnabled());
        dialog->tblEntradas->selectRow(writes - 1);
        QCOMPARE(cells(dialog->tblAlteracoes).value(0).value(4), QStringLiteral("V0"));
    });
}

void TestHistoryScreen::noticeForAnotherUsersWrite()
{
    QFETCH(Engine, engine);
    PLA_REQUIRE_ENGINE(engine);
    ScreenFixture fx(engine);
    TfrmConfigMes* form = fx.open("0001", "00001", kApril);
    // The timer runs from opening and fires at least every 30 seconds, with the notice hidden
    // until something is found.
    QVERIFY(form->tmrAvisoAlteracao->isActive());
    QVERIFY(form->tmrAvisoAlteracao->interval() <= 30000);
    QVERIFY(form->lblAvisoAlteracao->isHidden());

    // A pending change of our own, which the notice must leave alone.
    editComplement(form, 2, "MEU");
    const QStringList shownBefore = fx.dialogs().texts();

    // maria writes through her own connection while the screen holds its unconfirmed change.
    writeAsOtherUser(fx, "maria", "DELA");
    // Taken right after the write, so the time in the notice can be checked against it.
    const QTime now = QTime::currentTime();
    form->checkOtherUsersChange(); // what the timer does
    QVERIFY(!form->lblAvisoAlteracao->isHidden());
    const QString text = form->lblAvisoAlteracao->text();
    QVERIFY2(text.startsWith("Configuração alterada por maria às "), qPrintable(text));
    QVERIFY2(text.endsWith(" — use Verificar para ver os dados atuais."), qPrintable(text));
    // For maria the prefix "Configuração alterada por maria às " is 35 characters long, so HH:mm
    // starts at index 35; 120 seconds allows for the notice showing minutes only and for a minute
    // boundary between the write and now.
    const QTime at = QTime::fromString(text.mid(35, 5), "HH:mm");
    QVERIFY2(at.isValid() && qAbs(at.secsTo(now)) <= 120, qPrintable(text));
    // Nothing reloaded, nothing asked, the pending change kept.
    QCOMPARE(form->cdsConfig->changeCount(), 1);
    QCOMPARE(form->cdsConfigDSCOMPLTPMES->asString(), QStringLiteral("MEU"));
    QCOMPARE(fx.dialogs().texts(), shownBefore);

    // Verificar shows the current data and takes the notice away.
    click(form, &TfrmConfigMes::sbtVerificarClick, form->sbtVerificar);
    QVERIFY(form->lblAvisoAlteracao->isHidden());
    // A check right after finds nothing newer than what Verificar loaded, maria's write included.
    form->checkOtherUsersChange();
    QVERIFY(form->lblAvisoAlteracao->isHidden());

    // Window activation asks at once.
    writeAsOtherUser(fx, "joao", "DELE");
    // sendEvent delivers the activation synchronously; QTRY_VERIFY then keeps processing events
    // until the notice shows or its timeout passes, so the check may finish after the event
    // returns.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(form, &activate);
    QTRY_VERIFY(!form->lblAvisoAlteracao->isHidden());
    QVERIFY2(form->lblAvisoAlteracao->text().startsWith("Configuração alterada por joao às "),
             qPrintable(form->lblAvisoAlteracao->text()));
}

void TestHistoryScreen::noNoticeForOwnWriteOrNothing()
{
    QFETCH(Engine, engine);
    PLA_REQUIRE_ENGINE(engine);
    ScreenFixture fx(engine);
    TfrmConfigMes* form = fx.open("0001", "00001", kApril);
    // A screen just opened on unchanged data shows no notice.
    form->checkOtherUsersChange();
    QVERIFY(form->lblAvisoAlteracao->isHidden()); // nothing changed

    editComplement(form, 1, "NOSSA");
    confirm(fx, form);
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList());
    form->checkOtherUsersChange();
    QVERIFY(form->lblAvisoAlteracao->isHidden()); // our own write

    // The same user in another program is still "us"; another user's older write, made
    // before the screen was opened, is part of what it loaded.
    writeAsOtherUser(fx, "ana", "NOSSA 2");
    form->checkOtherUsersChange();
    QVERIFY(form->lblAvisoAlteracao->isHidden());
    writeAsOtherUser(fx, "maria", "DELA");
    // later opens after maria's write, so that write is part of what it loaded and raises no
    // notice.
    TfrmConfigMes* later = fx.open("0001", "00001", kApril);
    later->checkOtherUsersChange();
    QVERIFY(later->lblAvisoAlteracao->isHidden());
}

QTEST_MAIN(TestHistoryScreen)
#include "tst_historyscreen.moc"
