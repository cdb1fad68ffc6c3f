// Copy from another month, end to end against the real server on both engines: into an
// empty month, into a filled one (replace, add after), with a dish type and a packaging
// entry that no longer exist, across the 999-row limit; then confirm or cancel. And when
// the menu item is offered at all.
#include "host/forms/ExceptionBoundary.h"
#include "screen/CopyMonthDialog.h"
#include "support/ScreenFixture.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QDialogButtonBox>
#include <QtTest>

#include <functional>

using testsupport::RowSpec;
using testsupport::ScreenFixture;
using Engine = ScreenFixture::Engine;

namespace {

const QDate kMarch(2025, 3, 1); // blocked
const QDate kApril(2025, 4, 1); // open; 0001 lunch holds 9 rows in the demo data
const QDate kMay(2025, 5, 1);   // open, empty

QList<Engine> engines()
{
    return {Engine::SQLite, Engine::PostgreSQL};
}

void engineRows()
{
    QTest::addColumn<Engine>("engine");
    for (Engine engine : engines())
        QTest::newRow(qPrintable(ScreenFixture::engineName(engine))) << engine;
}

// Every simulated click in these tests goes through this helper, which passes the control as the
// sender and calls the member handler on the form inside host::guarded.
void click(TfrmConfigMes* form, void (TfrmConfigMes::*handler)(QObject*), QObject* sender)
{
    host::guarded([&] { (form->*handler)(sender); });
}

// Runs the copy command; `drive` acts on the copy dialog once it is shown (by default it
// accepts the month chosen for it).
void copy(TfrmConfigMes* form, const std::function<void(CopyMonthDialog*)>& drive = {})
{
    // Set when a visible copy dialog has been handed to `drive`. It is checked again on each tick,
    // so one run of the command drives only one dialog.
    bool driven = false;
    // The dialog must be handled while the click below is still running, so a 10 ms timer that is
    // owned by the form is started before the click. The timer looks for the dialog among the
    // top-level widgets.
    auto* poll = new QTimer(form);
    // The lambda captures `driven` and `drive` by reference. The timer is stopped right after the
    // click returns, before those locals go out of scope.
    QObject::connect(poll, &QTimer::timeout, form, [&, poll] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CopyMonthDialog*>(w);
            // The scan skips other widgets, a dialog that exists but is not yet shown, and every
            // tick after the first dialog has been driven.
            if (!dialog || !dialog->isVisible() || driven)
                continue;
            // Both the flag and the timer are set before driving, because `drive` may itself run
            // events (reload, a button click) during which another tick would otherwise arrive.
            driven = true;
            poll->stop();
            if (drive)
                drive(dialog);
            else
                dialog->btnOkCancelar->button(QDialogButtonBox::Ok)->click();
        }
    });
    poll->start(10);
    click(form, &TfrmConfigMes::mnuCopiarMesClick, form->mnuCopiarMes);
    poll->stop();
    poll->deleteLater();
    // A failure here only returns from this helper. QtTest still records it and marks the calling
    // test as failed.
    QVERIFY2(driven, "the copy dialog was not shown");
}

// Collects the dish-type codes of stored rows in the order the fixture returns them, so they can
// be compared position by position with the screen.
QStringList dishTypes(const QList<QVariantMap>& rows)
{
    QStringList codes;
    for (const QVariantMap& row : rows)
        codes << row.value("CDTIPOPRAT").toString();
    return codes;
}

// Reads every record by index through valueAt, without moving the current record. A value held as
// a double is written as a whole number, so a screen value of 3.0 gives "3" and compares equal to
// the stored column's text.
QStringList screenColumn(TfrmConfigMes* form, const char* field)
{
    QStringList values;
    const int index = form->cdsConfig->fieldByName(QLatin1String(field))->index();
    for (int r = 0; r < form->cdsConfig->recordCount(); ++r) {
        const QVariant v = form->cdsConfig->valueAt(r, index);
        values << (v.typeId() == QMetaType::Double ? QString::number(v.toInt()) : v.toString());
    }
    return values;
}

QStringList storedColumn(const QList<QVariantMap>& rows, const char* field)
{
    QStringList values;
    for (const QVariantMap& row : rows) {
        const QVariant v = row.value(QLatin1String(field));
        // A null stored value becomes an empty string, matching how a cleared field reads on the
        // screen; for example, a missing container compares as "".
        values << (v.isNull() ? QString() : v.toString());
    }
    return values;
}

// The Yes answer is queued before the click because the fake dialog service answers each question
// from this queue in order.
void confirm(ScreenFixture& fx, TfrmConfigMes* form)
{
    fx.dialogs().answers.enqueue(host::mrYes);
    click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);
}

// Removes a dish type although stored rows still name it, as an installation whose
// dish-type table was cleaned up behind the configuration's back.
void removeDishType(ScreenFixture& fx, const QString& code)
{
    // On SQLite the row is deleted with foreign-key enforcement switched off and then switched
    // back on.
    if (fx.engine() == Engine::SQLite) {
        fx.exec("PRAGMA foreign_keys = OFF");
        fx.exec("DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = ?", {code});
        fx.exec("PRAGMA foreign_keys = ON");
    } else {
        // On PostgreSQL, setting session_replication_role to replica keeps foreign-key triggers
        // from firing for this session. It is set back to DEFAULT straight after the delete.
        fx.exec("SET session_replication_role = replica");
        fx.exec("DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = ?", {code});
        fx.exec("SET session_replication_role = DEFAULT");
    }
}

} // namespace

class TestCopyMonth : public QObject {
    Q_OBJECT

private slots:
    // Each _data function fills one row per engine. QtTest runs the matching test once per row.
    void copyIntoEmptyMonthThenConfirm_data() { engineRows(); }
    void copyIntoEmptyMonthThenConfirm();
    void copyIntoFilledMonth_data();
    void copyIntoFilledMonth();
    void vanishedDishTypeAndPackaging_data() { engineRows(); }
    void vanishedDishTypeAndPackaging();
    void limitOf999ThenCancel_data() { engineRows(); }
    void limitOf999ThenCancel();
    void dialogOffersMonthsWithCounts();
    void cancelledDialogOrQuestionChangesNothing();
    void whenTheCommandIsOffered();
};

void TestCopyMonth::copyIntoEmptyMonthThenConfirm()
{
    QFETCH(Engine, engine);
    PLA_REQUIRE_ENGINE(engine);
    ScreenFixture fx(engine);
    // The source month is read from the database before the form opens, so every later comparison
    // is against the stored April rows.
    const QList<QVariantMap> april = fx.monthRows("0001", "00001", kApril);
    TfrmConfigMes* form = fx.open("0001", "00001", kMay);
    // Precondition: May starts with no rows, so the copy should ask no replace-or-add question.
    QCOMPARE(form->cdsConfig->recordCount(), 0);
    QVERIFY(form->mnuCopiarMes->isEnabled());

    // Only the information summary is expected. Any error dialog or extra question would change
    // the shown list checked below.
    copy(form); // the month before (April) is chosen by default
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList());
    // No question for an empty month; one summary.
    QCOMPARE(fx.dialogs().shown.size(), 1);
    QCOMPARE(fx.dialogs().shown[0].type, host::MsgDlgType::Information);
    QVERIFY2(fx.dialogs().shown[0].text.startsWith("9 tipo(s) de prato copiado(s) de 04/2025"),
             qPrintable(fx.dialogs().shown[0].text));

    // Pending, in the source's order, with the same order numbers and new sequence numbers.
    QCOMPARE(form->cdsConfig->changeCount(), 9);
    // The copied rows must appear in April's order with April's order numbers, complements,
    // options and containers unchanged.
    QCOMPARE(screenColumn(form, "CDTIPOPRAT"), dishTypes(april));
    QCOMPARE(screenColumn(form, "NRORDCNFMES"), storedColumn(april, "NRORDCNFMES"));
    QCOMPARE(screenColumn(form, "DSCOMPLTPMES"), storedColumn(april, "DSCOMPLTPMES"));
    QCOMPARE(screenColumn(form, "IDOPCCNFMES"), storedColumn(april, "IDOPCCNFMES"));
    QCOMPARE(screenColumn(form, "CDCONTAINER"), storedColumn(april, "CDCONTAINER"));
    QStringList seqs = screenColumn(form, "NRSEQCNFMES");
    // The sequence numbers are sorted numerically so the check does not depend on display order.
    // For an empty month they must be exactly 1 to 9, one per copied row.
    std::sort(seqs.begin(), seqs.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    QCOMPARE(seqs, (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    // The copy only fills the form's pending changes; the database month stays empty until
    // confirmation.
    QVERIFY(fx.monthRows("0001", "00001", kMay).isEmpty()); // nothing sent yet
    // The toolbar is in its editing configuration: only confirm and cancel.
    QVERIFY(form->sbtConfirmar->isEnabled() && form->sbtCancelar->isEnabled());
    QVERIFY(!form->sbtIncluir->isEnabled());
    // The copy command itself is disabled while changes are pending.
    QVERIFY(!form->mnuCopiarMes->isEnabled());

    // Confirming sends all nine rows. Afterwards no changes remain pending and the stored May
    // matches April column by column.
    confirm(fx, form);
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList());
    QCOMPARE(form->cdsConfig->changeCount(), 0);
    const QList<QVariantMap> may = fx.monthRows("0001", "00001", kMay);
    QCOMPARE(dishTypes(may), dishTypes(april));
    QCOMPARE(storedColumn(may, "NRORDCNFMES"), storedColumn(april, "NRORDCNFMES"));
    QCOMPARE(storedColumn(may, "IDIMPCNFMES"), storedColumn(april, "IDIMPCNFMES"));
    QCOMPARE(storedColumn(may, "IDTPPRATSABM"), storedColumn(april, "IDTPPRATSABM"));
    QCOMPARE(storedColumn(may, "NRGRUPOEMB"), storedColumn(april, "NRGRUPOEMB"));
    // One write, one history entry.
    QCOMPARE(fx.scalar("SELECT COUNT(*) FROM CNFCAMESHIST WHERE DTREFECNFMES = ?", {kMay}).toInt(), 1);
    // The single history entry records nine inclusions, one for each copied row.
    QCOMPARE(fx.scalar("SELECT QTINCLUIDAS FROM CNFCAMESHIST WHERE DTREFECNFMES = ?", {kMay}).toInt(), 9);
    // Once nothing is pending, the copy command is offered again.
    QVERIFY(form->mnuCopiarMes->isEnabled());
}

// Four rows in all: each engine once with the answer Yes (replace) and once with No (add after).
void TestCopyMonth::copyIntoFilledMonth_data()
{
    QTest::addColumn<Engine>("engine");
    QTest::addColumn<bool>("replace");
    for (Engine engine : engines()) {
        QTest::newRow(qPrintable(ScreenFixture::engineName(engine) + "/replace")) << engine << true;
        QTest::newRow(qPrintable(ScreenFixture::engineName(engine) + "/add after")) << engine << false;
    }
}

void TestCopyMonth::copyIntoFilledMonth()
{
    QFETCH(Engine, engine);
    QFETCH(bool, replace);
    PLA_REQUIRE_ENGINE(engine);
    ScreenFixture fx(engine);
    // May is seeded with two rows, dish types 13 and 14, whose sequence numbers are 4 and 7. So 7
    // is the highest sequence the copy must continue from.
    fx.setMonthRows("0001", "00001", kMay, {RowSpec("13", 1, 4).withComplement("MAIO 1"), RowSpec("14", 2, 7)});
    const QList<QVariantMap> april = fx.monthRows("0001", "00001", kApril);
    TfrmConfigMes* form = fx.open("0001", "00001", kMay);

    // The answer to the replace-or-add question is queued first, because the question is asked
    // during the copy command.
    fx.dialogs().answers.enqueue(replace ? host::mrYes : host::mrNo);
    copy(form);
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList());
    // Two dialogs are expected: the Yes/No/Cancel question naming the 2 existing rows, then the
    // summary.
    QCOMPARE(fx.dialogs().shown.size(), 2);
    QCOMPARE(fx.dialogs().shown[0].buttons, host::mbYes | host::mbNo | host::mbCancel);
    QVERIFY2(fx.dialogs().shown[0].text.contains("05/2025 já tem 2 tipo(s)"), qPrintable(fx.dialogs().shown[0].text));

    // Replacing drops 13 and 14 entirely. Adding after keeps them first, followed by April's nine
    // rows.
    QStringList expectedTypes = replace ? QStringList() : QStringList{"13", "14"};
    expectedTypes += dishTypes(april);
    QCOMPARE(screenColumn(form, "CDTIPOPRAT"), expectedTypes);
    // Replacing yields 11 pending changes (2 deletions plus 9 insertions); adding after yields
    // only the 9 insertions.
    QCOMPARE(form->cdsConfig->changeCount(), replace ? 11 : 9);
    // New sequence numbers follow the highest of the month (7), the replaced rows included.
    QStringList seqs = screenColumn(form, "NRSEQCNFMES").mid(replace ? 0 : 2);
    std::sort(seqs.begin(), seqs.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    // The copied sequences run from 7+1=8 to 7+9=16 in both cases. Even when 4 and 7 are being
    // deleted, their numbers are not reused.
    QCOMPARE(seqs.first(), QStringLiteral("8"));
    QCOMPARE(seqs.last(), QStringLiteral("16"));
    // When adding after, the copied rows continue the order numbering after the two kept rows, so
    // the column reads 1 to 11.
    if (!replace)
        QCOMPARE(screenColumn(form, "NRORDCNFMES"),
                 (QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));

    confirm(fx, form);
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList());
    const QList<QVariantMap> may = fx.monthRows("0001", "00001", kMay);
    QCOMPARE(dishTypes(may), expectedTypes);
    const QVariantMap entry = fx.rows("SELECT QTINCLUIDAS, QTEXCLUIDAS FROM CNFCAMESHIST WHERE DTREFECNFMES = ?", {kMay}).first();
    QCOMPARE(entry.value("QTINCLUIDAS").toInt(), 9);
    // The history counts 9 inclusions in both cases. Only the replace case records 2 exclusions.
    QCOMPARE(entry.value("QTEXCLUIDAS").toInt(), replace ? 2 : 0);
}

void TestCopyMonth::vanishedDishTypeAndPackaging()
{
    QFETCH(Engine, engine);
    PLA_REQUIRE_ENGINE(engine);
    ScreenFixture fx(engine);
    // April is rewritten as four rows: 01; 13 with a complement; 04 using packaging 00002; 05
    // using packaging 00003 with group 2.
    fx.setMonthRows("0001", "00001", kApril,
                    {RowSpec("01"), RowSpec("13").withComplement("SOME"), RowSpec("04").withContainer("00002", 1, "C"),
                     RowSpec("05").withContainer("00003", 2)});
    // Dish type 13 and packaging 00002 are then deleted behind the stored April rows.
    removeDishType(fx, "13");
    fx.exec("DELETE FROM CNFDISTEMBSERV WHERE CDCNFDISTEMBSERV = '00002'");
    TfrmConfigMes* form = fx.open("0001", "00001", kMay);

    copy(form);
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList());
    const QString summary = fx.dialogs().shown.last().text;
    // Three rows are copied. The row with order 2 is skipped because its dish type is gone. The
    // row with order 3 is copied, and the summary names its missing packaging.
    QVERIFY2(summary.startsWith("3 tipo(s) de prato copiado(s)"), qPrintable(summary));
    QVERIFY2(summary.contains("Ordem 2, tipo de prato 13: o tipo de prato não existe mais"), qPrintable(summary));
    QVERIFY2(summary.contains("Ordem 3, tipo de prato 04: a embalagem 00002 não existe mais"), qPrintable(summary));
    QCOMPARE(screenColumn(form, "CDTIPOPRAT"), (QStringList{"01", "04", "05"}));
    // The copied rows keep their source order numbers, so the gap left by the skipped row stays:
    // 1, 3, 4.
    QCOMPARE(screenColumn(form, "NRORDCNFMES"), (QStringList{"1", "3", "4"}));
    // Dish type 04 arrives without a container, while 05 keeps 00003.
    QCOMPARE(screenColumn(form, "CDCONTAINER"), (QStringList{"", "", "00003"}));

    confirm(fx, form);
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList());
    const QList<QVariantMap> may = fx.monthRows("0001", "00001", kMay);
    QCOMPARE(dishTypes(may), (QStringList{"01", "04", "05"}));
    QCOMPARE(storedColumn(may, "CDCONTAINER"), (QStringList{"", "", "00003"}));
    // The group number is cleared together with the container, so only 05 keeps its group 2.
    QCOMPARE(storedColumn(may, "NRGRUPOEMB"), (QStringList{"", "", "2"}));
}

void TestCopyMonth::limitOf999ThenCancel()
{
    QFETCH(Engine, engine);
    PLA_REQUIRE_ENGINE(engine);
    ScreenFixture fx(engine);
    // The month's highest sequence number is 995: four more rows fit.
    fx.setMonthRows("0001", "00001", kMay, {RowSpec("13", 1, 995)});
    TfrmConfigMes* form = fx.open("0001", "00001", kMay);
    const QList<QVariantMap> before = fx.monthRows("0001", "00001", kMay);

    fx.dialogs().answers.enqueue(host::mrNo); // add after
    copy(form);
    QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error), QStringList());
    const QString summary = fx.dialogs().shown.last().text;
    QVERIFY2(summary.startsWith("4 tipo(s) de prato copiado(s)"), qPrintable(summary));
    // The summary mentions the 999 limit once for each refused row beyond the four that fit, which
    // here is five times.
    QCOMPARE(summary.count("no máximo 999 tipos de prato"), 5);
    // The form ends with 5 rows: the existing one plus the four copied rows.
    QCOMPARE(form->cdsConfig->recordCount(), 5);
    QCOMPARE(screenColumn(form, "NRSEQCNFMES"), (QStringList{"995", "996", "997", "998", "999"}));

    // Cancelar withdraws the whole copy, and nothing was ever sent.
    fx.dialogs().answers.enqueue(host::mrYes);
    click(form, &TfrmConfigMes::sbtCancelarClick, form->sbtCancelar);
    QCOMPARE(form->cdsConfig->changeCount(), 0);
    QCOMPARE(screenColumn(form, "CDTIPOPRAT"), QStringList{"13"});
    QCOMPARE(fx.monthRows("0001", "00001", kMay), before);
    // No history entry exists at all, which shows that nothing reached the server.
    QCOMPARE(fx.scalar("SELECT COUNT(*) FROM CNFCAMESHIST").toInt(), 0);
    QVERIFY(form->mnuCopiarMes->isEnabled());
    QVERIFY(form->sbtIncluir->isEnabled());
}

void TestCopyMonth::dialogOffersMonthsWithCounts()
{
    // This test uses the fixture's default engine with no data row.
    ScreenFixture fx;
    // March of service 00002 gets two rows, so the reload after switching service has a known
    // count to find.
    fx.setMonthRows("0001", "00002", kMarch, {RowSpec("01"), RowSpec("02")});
    TfrmConfigMes* form = fx.open("0001", "00001", kMay);
    QStringList offered;
    QDate chosen;
    QStringList otherService;
    copy(form, [&](CopyMonthDialog* dialog) {
        for (int i = 0; i < dialog->lstMeses->count(); ++i)
            offered << dialog->lstMeses->item(i)->text();
        // The preselected month is read before switching service.
        chosen = dialog->month();
        // Another service of the branch: its months after Buscar.
        dialog->edtServico->setText("00002");
        // The list is reloaded for the service typed into the field.
        dialog->reload();
        for (int i = 0; i < dialog->lstMeses->count(); ++i)
            otherService << dialog->lstMeses->item(i)->text();
        // The dialog is rejected, so nothing is copied; the test checks changeCount 0 afterwards.
        dialog->reject();
    });
    QStringList expected;
    // The expected entries are built from the stored row counts of April, March and February,
    // newest first. The blocked March is still offered as a source.
    for (const QDate& month : {kApril, kMarch, QDate(2025, 2, 1)})
        expected << QStringLiteral("%1 — %2 tipos de prato")
                        .arg(month.toString("MM/yyyy"))
                        .arg(fx.monthRows("0001", "00001", month).size());
    QCOMPARE(offered, expected); // newest first; May itself is not offered
    QCOMPARE(chosen, kApril);
    QVERIFY2(otherService.contains("03/2025 — 2 tipos de prato"), qPrintable(otherService.join('|')));
    QCOMPARE(form->cdsConfig->changeCount(), 0);
}

void TestCopyMonth::cancelledDialogOrQuestionChangesNothing()
{
    ScreenFixture fx;
    // April is opened; it already has rows in the demo data.
    TfrmConfigMes* form = fx.open("0001", "00001", kApril);
    const int rows = form->cdsConfig->recordCount();
    // Rejecting the dialog ends the command silently: no question, no summary, no change.
    copy(form, [](CopyMonthDialog* dialog) { dialog->reject(); });
    QCOMPARE(form->cdsConfig->changeCount(), 0);
    QVERIFY(fx.dialogs().shown.isEmpty());

    // From March into April (which has rows): Cancelar at the question.
    fx.dialogs().answers.enqueue(host::mrCancel);
    copy(form, [](CopyMonthDialog* dialog) {
        dialog->lstMeses->setCurrentRow(0); // the newest other month: March
        dialog->btnOkCancelar->button(QDialogButtonBox::Ok)->click();
    });
    // Only the question appears; cancelling it produces no summary and copies nothing.
    QCOMPARE(fx.dialogs().shown.size(), 1);
    QCOMPARE(form->cdsConfig->changeCount(), 0);
    QCOMPARE(form->cdsConfig->recordCount(), rows);
    QVERIFY(form->mnuCopiarMes->isEnabled());
}

void TestCopyMonth::whenTheCommandIsOffered()
{
    ScreenFixture fx;
    // In a blocked month the copy command is off, while the history item stays available.
    TfrmConfigMes* blocked = fx.open("0001", "00001", kMarch);
    QVERIFY(!blocked->mnuCopiarMes->isEnabled());
    QVERIFY(blocked->mnuHistorico->isEnabled());

    TfrmConfigMes* form = fx.open("0001", "00001", kApril);
    QVERIFY(form->mnuCopiarMes->isEnabled());
    // The copy item must have a shortcut, and the loop checks that no other QAction on the form
    // uses the same one.
    QVERIFY(form->mnuCopiarMes->shortcut() != QKeySequence());
    // A shortcut of its own: none of the other items has it.
    for (QAction* item : form->findChildren<QAction*>())
        if (item != form->mnuCopiarMes && !item->shortcut().isEmpty())
            QVERIFY(item->shortcut() != form->mnuCopiarMes->shortcut());

    // Editing a record, and later a posted but unsent change, both disable the command.
    form->cdsConfig->edit(); // editing
    QVERIFY(!form->mnuCopiarMes->isEnabled());
    QVERIFY(form->mnuHistorico->isEnabled());
    form->cdsConfigDSCOMPLTPMES->setValue("X");
    form->cdsConfig->post(); // pending
    QVERIFY(!form->mnuCopiarMes->isEnabled());
    fx.dialogs().answers.enqueue(host::mrYes);
    // Cancelling the pending change, with Yes queued for the question, re-enables it.
    click(form, &TfrmConfigMes::sbtCancelarClick, form->sbtCancelar);
    QVERIFY(form->mnuCopiarMes->isEnabled());

    // Menu mode "S": never.
    fx.setMenuSetting("S");
    TfrmConfigMes* standard = fx.open("0001", "00001", kApril);
    QVERIFY(!standard->mnuCopiarMes->isEnabled());
    QVERIFY(standard->mnuHistorico->isEnabled());
}

QTEST_MAIN(TestCopyMonth)
#include "tst_copymonth.moc"
