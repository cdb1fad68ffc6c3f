// The search dialog (Pesquisar): the real dialog driven by keys (filter, Enter chooses,
// Esc cancels, the notice of an empty list, the "title|notice" rule), opening a closed
// query, refusing a closed record set, and the scripted dialog service used by screens.
#include "forms/FormsFixture.h"

#include "host/data/Query.h"
#include "host/forms/ConsisteForms.h"
#include "host/forms/SearchDialog.h"
#include "host/util/Errors.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <QtTest>

using namespace formstest;

namespace {

// Runs `drive` on the modal window as soon as it is up (the caller then blocks in exec).
void whenModal(const std::function<void(QWidget*)>& drive)
{
    // The timer lives on the heap because the caller blocks in exec right after this returns. It
    // checks every 10 ms and removes itself with deleteLater once it has handed over a modal
    // window.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, drive] {
        // The first ticks can come before the modal window exists or is shown, so those ticks do
        // nothing and the timer keeps polling.
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The timer stops before `drive` runs. Otherwise a second modal window that `drive` opens,
        // such as a message box, would be handed to `drive` again on the next tick.
        timer->stop();
        timer->deleteLater();
        drive(modal);
    });
    timer->start();
}

} // namespace

// QtTest runs each `_data` slot to fill rows for the slot of the same name. The `realDialog` tests
// drive the actual dialog by keys. The `scriptedDialogs` tests go through the scripted service
// that `ScriptedScope` installs, which records each search and message.
class SearchTest : public QObject {
    Q_OBJECT
private slots:
    void realDialog_data();
    void realDialog();
    void realDialog_emptyListShowsNotice();
    void opensClosedQuery();
    void refusesWhatCannotBeListed();
    void scriptedDialogs_data();
    void scriptedDialogs();
    void scriptedDialogs_answers();
};

void SearchTest::realDialog_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("rowsShown");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<int>("recNo");
    // Six records are loaded and the set starts on record 2. Typing "Nome 3" leaves one row, and
    // Enter makes record 3 current. With "n2" no visible column matches, so Enter does nothing on
    // an empty list and Escape is needed, leaving record 2. An empty filter shows all 6 rows
    // starting on record 2, and Down then moves to 3.
    QTest::newRow("filter then enter") << "Nome 3" << QStringList{"enter"} << 1 << true << 3;
    QTest::newRow("filter is case-insensitive") << "nome 4" << QStringList{"enter"} << 1 << true << 4;
    QTest::newRow("filter on any visible column") << "05" << QStringList{"enter"} << 1 << true << 5;
    QTest::newRow("hidden columns are not searched") << "n2" << QStringList{"enter", "escape"} << 0 << false << 2;
    QTest::newRow("opens on the current row, arrows move") << "" << QStringList{"down", "enter"} << 6 << true << 3;
    QTest::newRow("escape cancels") << "Nome 5" << QStringList{"escape"} << 1 << false << 2;
}

void SearchTest::realDialog()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, keys);
    QFETCH(int, rowsShown);
    QFETCH(bool, chosen);
    QFETCH(int, recNo);
    host::RecordSet set;
    load(&set, 6);
    // The set starts on record 2 so the cancel cases can show the current record is left alone. It
    // is also where the "down" case starts from.
    set.setRecNo(2);
    host::DataSource source;
    source.setDataSet(&set);
    QString title;
    int shown = -1;
    QStringList headers;
    whenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<host::SearchDialog*>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        for (int c = 0; c < dialog->list()->model()->columnCount(); ++c)
            headers << dialog->list()->model()->headerData(c, Qt::Horizontal).toString();
        // The headers are read before filtering, so they show the dialog's columns and not any
        // match.
        QTest::keyClicks(dialog->filterEdit(), filter);
        shown = dialog->visibleRowCount();
        for (const QString& key : keys) {
            // Any key name other than "enter" or "down" is sent as Escape.
            const Qt::Key k = key == "enter" ? Qt::Key_Return : key == "down" ? Qt::Key_Down : Qt::Key_Escape;
            // Every key goes to the filter edit, not the list. The edit must therefore pass
            // Return, Down and Escape on to the dialog.
            QTest::keyClick(dialog->filterEdit(), k);
        }
    });
    // The text before the bar becomes the window title, as the title check below shows. The text
    // after it is the notice for an empty list.
    const bool result = Consiste::Pesquisar(&source, "Tipo de Prato|Nada encontrado.", false, true);
    QCOMPARE(result, chosen);
    QCOMPARE(set.recNo(), recNo);
    QCOMPARE(shown, rowsShown);
    QCOMPARE(title, QStringLiteral("Tipo de Prato"));
    QCOMPARE(headers, (QStringList{"Código", "Nome", "Marca", "Qtde"}));
}

void SearchTest::realDialog_emptyListShowsNotice()
{
    host::RecordSet set;
    // With no rows, Pesquisar shows a message box with the notice instead of the search dialog,
    // and returns false.
    load(&set, 0);
    host::DataSource source;
    source.setDataSet(&set);
    QString noticeText;
    bool searchDialogShown = false;
    whenModal([&](QWidget* modal) {
        // This is recorded before the QVERIFY that follows, so if the search dialog opened
        // instead, the check after Pesquisar reports it.
        searchDialogShown = qobject_cast<host::SearchDialog*>(modal) != nullptr;
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        noticeText = box->text();
        // Return closes the box so that Pesquisar can return.
        QTest::keyClick(box, Qt::Key_Return);
    });
    QVERIFY(!Consiste::Pesquisar(&source, "Embalagem|Não há embalagem cadastrada.", false, true));
    QCOMPARE(noticeText, QStringLiteral("Não há embalagem cadastrada."));
    QVERIFY(!searchDialogShown);
}

void SearchTest::opensClosedQuery()
{
    {
        // The database handle and query sit in their own block so they are destroyed before
        // removeDatabase runs at the end.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "tstSearch");
        db.setDatabaseName(":memory:");
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("CREATE TABLE TIPOPRAT (CDTIPOPRAT VARCHAR(2), NMTIPOPRAT VARCHAR(15))"));
        QVERIFY(q.exec("INSERT INTO TIPOPRAT VALUES ('01', 'Entrada'), ('02', 'Prato principal')"));
    }
    {
        ScriptedScope scripted;
        host::Query query;
        query.setConnectionName("tstSearch");
        query.setSql(host::SqlEngine::Generic, {"SELECT", "   CDTIPOPRAT,", "   NMTIPOPRAT", "FROM ", "   TIPOPRAT",
                                                 "ORDER BY ", "   CDTIPOPRAT"});
        host::DataSource source;
        source.setDataSet(&query);
        // The query starts closed, so Pesquisar has to open it before it can list rows.
        QVERIFY(!query.active());
        // Choices count from 1, so 2 picks the second row in CDTIPOPRAT order, which is "Prato
        // principal".
        scripted.dialogs->searchChoices.enqueue(2);
        QVERIFY(Consiste::Pesquisar(&source, "Tipo de Prato", false, true));
        QVERIFY(query.active());
        QCOMPARE(query.fieldByName("NMTIPOPRAT")->asString(), QStringLiteral("Prato principal"));
        QCOMPARE(scripted.dialogs->searches.size(), 1);
        // A row count of 2 shows the query was opened before the list was built.
        QCOMPARE(scripted.dialogs->searches[0].rowCount, 2);
    }
    // The `false` argument fetches the connection without opening it again, just to close it
    // before removal.
    QSqlDatabase::database("tstSearch", false).close();
    QSqlDatabase::removeDatabase("tstSearch");
}

void SearchTest::refusesWhatCannotBeListed()
{
    ScriptedScope scripted;
    host::RecordSet set;
    // The error message is expected to name the record set by this object name.
    set.setObjectName("cdsEmbalagem");
    // The set has field definitions but is never loaded, so it stays closed.
    set.setFieldDefs(sampleDefs());
    host::DataSource source;
    source.setDataSet(&set);
    try {
        Consiste::Pesquisar(&source, "Embalagem", false, true);
        QFAIL("a closed record set was searched");
    } catch (const host::Error& e) {
        QVERIFY(e.message().contains("cdsEmbalagem"));
    }
    QVERIFY_THROWS_EXCEPTION(host::Error, Consiste::Pesquisar(nullptr, "Embalagem", false, true));
    host::DataSource unbound;
    QVERIFY_THROWS_EXCEPTION(host::Error, Consiste::Pesquisar(&unbound, "Embalagem", false, true));
    // None of the three refusals reached the search dialog.
    QVERIFY(scripted.dialogs->searches.isEmpty());
}

void SearchTest::scriptedDialogs_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("choices");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("choicesLeft");
    // There are four rows and the set starts on record 1. Choice 3 moves to record 3. Choice 0, or
    // an empty queue, cancels and leaves record 1. With no rows, the notice is shown, the queued 2
    // is never used (one choice left), and recNo is 0.
    QTest::newRow("choose the third") << 4 << QList<int>{3} << true << 3 << QStringList{} << 0;
    QTest::newRow("zero cancels") << 4 << QList<int>{0} << false << 1 << QStringList{} << 0;
    QTest::newRow("no choice queued cancels") << 4 << QList<int>{} << false << 1 << QStringList{} << 0;
    QTest::newRow("empty list shows the notice") << 0 << QList<int>{2} << false << 0
                                                 << QStringList{"Não há embalagem cadastrada."} << 1;
}

void SearchTest::scriptedDialogs()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, choices);
    QFETCH(bool, result);
    QFETCH(int, recNo);
    QFETCH(QStringList, shown);
    QFETCH(int, choicesLeft);
    ScriptedScope scripted;
    for (int c : choices)
        scripted.dialogs->searchChoices.enqueue(c);
    host::RecordSet set;
    load(&set, rows);
    host::DataSource source;
    source.setDataSet(&set);
    QCOMPARE(Consiste::Pesquisar(&source, "Embalagem|Não há embalagem cadastrada.", false, true), result);
    QCOMPARE(set.recNo(), recNo);
    QCOMPARE(scripted.dialogs->texts(), shown);
    QCOMPARE(scripted.dialogs->searchChoices.size(), choicesLeft);
    // The search call is recorded even when the list is empty, with rowCount 0.
    QCOMPARE(scripted.dialogs->searches.size(), 1);
    const auto& call = scripted.dialogs->searches[0];
    QCOMPARE(call.title, QStringLiteral("Embalagem"));
    QCOMPARE(call.emptyNotice, QStringLiteral("Não há embalagem cadastrada."));
    // Both flags reach the dialog service as they were passed to Pesquisar.
    QCOMPARE(call.flag1, false);
    QCOMPARE(call.flag2, true);
    QCOMPARE(call.rowCount, rows);
}

void SearchTest::scriptedDialogs_answers()
{
    ScriptedScope scripted;
    host::DialogService& d = host::dialogs();
    scripted.dialogs->answers.enqueue(host::mrNo);
    QCOMPARE(d.messageDlg("a", host::MsgDlgType::Confirmation, host::mbYes | host::mbNo, 0), int(host::mrNo));
    // The answer queue is empty by now, so a Yes/No question gets Yes.
    QCOMPARE(d.messageDlg("b", host::MsgDlgType::Confirmation, host::mbYes | host::mbNo, 0), int(host::mrYes));
    // An OK-only message is answered OK, not with an answer it does not offer.
    QCOMPARE(d.messageDlg("c", host::MsgDlgType::Error, host::mbOK, 0), int(host::mrOk));
    QCOMPARE(scripted.dialogs->texts(), (QStringList{"a", "b", "c"}));
    // A choice beyond the list is a mistake in the script.
    host::RecordSet set;
    load(&set, 2);
    host::DataSource source;
    source.setDataSet(&set);
    // Choice 3 is beyond the 2 loaded rows, so Pesquisar throws instead of moving the record.
    scripted.dialogs->searchChoices.enqueue(3);
    QVERIFY_THROWS_EXCEPTION(host::Error, Consiste::Pesquisar(&source, "x", false, true));
    // `clear` empties both the recorded messages and the recorded searches.
    scripted.dialogs->clear();
    QVERIFY(scripted.dialogs->shown.isEmpty());
    QVERIFY(scripted.dialogs->searches.isEmpty());
}

QTEST_MAIN(SearchTest)
#include "tst_search.moc"
