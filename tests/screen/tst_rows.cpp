// The life of a configuration row on the real form, against a demo database and a running
// application server: numbering and defaults of a new row, the limit of 999 dish types,
// the check before every post and the grouping-field note, the delete question with its
// immediate write, and the controls re-derived after a cancel and after every cursor move.
#include "host/forms/ConsisteForms.h"
#include "host/forms/DBGrid.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "support/ScreenFixture.h"

#include <QtTest>

#include <memory>

using host::DataSetState;
using testsupport::RowSpec;
using testsupport::ScreenFixture;

namespace {

// Every test stores and reads rows under this branch and service, so setMonthRows, open and
// monthRows all address the same month's rows.
const QString kBranch = QStringLiteral("0001");
const QString kService = QStringLiteral("00001");
const QDate kOpenMonth(2025, 4, 1);    // later than the blocking date 1 March 2025
const QDate kBlockedMonth(2025, 3, 1); // equal to it

// Dialog texts are compared character for character, accents included, so any change to the form's
// wording has to be made here too.
const QString kLimit = QStringLiteral("Cardápio pode possuir no máximo 999 tipos de prato.");
const QString kMustBeGiven = QStringLiteral("Tipo de Prato deve ser informado.");
const QString kNotRegistered = QStringLiteral("Tipo de Prato não cadastrado.");

using Numbers = QList<QPair<int, int>>; // (sequence, order) of each stored row

// Rows of distinct dish types with the given numbers.
QList<RowSpec> numberedRows(const Numbers& numbers)
{
    // Row i gets dish type code i % 15 + 1, padded to two digits, so codes run "01" to "15" and
    // then start again: i = 0 gives "01" and i = 15 gives "01" again. The pair's order is passed
    // to RowSpec before its sequence.
    QList<RowSpec> rows;
    for (int i = 0; i < numbers.size(); ++i)
        rows << RowSpec(QStringLiteral("%1").arg(i % 15 + 1, 2, 10, QLatin1Char('0')), numbers[i].second,
                        numbers[i].first);
    return rows;
}

// Sequence and order both run from 1 to count, so the numbering is in step. For example,
// plainRows(3) gives (1,1), (2,2), (3,3) with codes "01", "02", "03".
QList<RowSpec> plainRows(int count)
{
    Numbers numbers;
    for (int i = 1; i <= count; ++i)
        numbers << qMakePair(i, i);
    return numberedRows(numbers);
}

// Returns an empty string when the grid has no selected field, so a comparison fails with a
// readable value instead of dereferencing null.
QString selectedFieldName(TfrmConfigMes* form)
{
    host::Field* field = form->dbgPadrao->selectedField();
    return field ? field->fieldName() : QString();
}

// Converts a field name to a grid column index through Consiste::IndiceCol. Tests use it to put
// the cursor on another column, so that a later move back to the dish type column can be seen.
void selectColumn(TfrmConfigMes* form, const QString& fieldName)
{
    form->dbgPadrao->setSelectedIndex(Consiste::IndiceCol(form->dbgPadrao, fieldName));
}

host::Column* dishTypeColumn(TfrmConfigMes* form)
{
    return form->dbgPadrao->column(Consiste::IndiceCol(form->dbgPadrao, "CDTIPOPRAT"));
}

// The enabled states of the four ordering buttons, each paired with its menu item.
struct OrderingControls {
    // The order of these fields is the order of the brace initialisers in the tests: {primeiro,
    // itemUp, itemDown, ultimo}.
    bool primeiro, itemUp, itemDown, ultimo;
};

// Sets all eight widgets, four buttons and their four menu items, to one state.
void setOrderingControls(TfrmConfigMes* form, bool enabled)
{
    for (host::TButtonFlat* button : {form->btnPrimeiro, form->btnItemUp, form->btnItemDown, form->btnUltimo})
        button->setEnabled(enabled);
    for (QAction* item : {form->mnuPrimeiro, form->mnuCima, form->mnuBaixo, form->mnuUltimo})
        item->setEnabled(enabled);
}

// A control counts as matching only when both the button and its menu item agree with the expected
// value. mnuCima pairs with btnItemUp, and mnuBaixo pairs with btnItemDown.
bool orderingControlsAre(TfrmConfigMes* form, OrderingControls expected)
{
    const bool same = form->btnPrimeiro->isEnabled() == expected.primeiro
        && form->mnuPrimeiro->isEnabled() == expected.primeiro && form->btnItemUp->isEnabled() == expected.itemUp
        && form->mnuCima->isEnabled() == expected.itemUp && form->btnItemDown->isEnabled() == expected.itemDown
        && form->mnuBaixo->isEnabled() == expected.itemDown && form->btnUltimo->isEnabled() == expected.ultimo
        && form->mnuUltimo->isEnabled() == expected.ultimo;
    // QVERIFY only reports false, so this prints every button/menu pair to show which control
    // broke the rule.
    if (!same)
        qWarning("ordering controls: primeiro %d/%d up %d/%d down %d/%d ultimo %d/%d",
                 form->btnPrimeiro->isEnabled(), form->mnuPrimeiro->isEnabled(), form->btnItemUp->isEnabled(),
                 form->mnuCima->isEnabled(), form->btnItemDown->isEnabled(), form->mnuBaixo->isEnabled(),
                 form->btnUltimo->isEnabled(), form->mnuUltimo->isEnabled());
    return same;
}

} // namespace

// Registering these types lets QTest::addColumn and QFETCH carry them through the data tables
// below.
Q_DECLARE_METATYPE(Numbers)
Q_DECLARE_METATYPE(host::DataSetState)
Q_DECLARE_METATYPE(host::ButtonStyle)

class TestRows : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> fixture;

    // The rows are written to the database before the form opens, because the form reads them when
    // it opens. Dialogs are cleared afterwards so that assertions see only messages raised by the
    // test's own steps.
    TfrmConfigMes* openMonth(const QList<RowSpec>& rows, QDate month = kOpenMonth)
    {
        fixture->setMonthRows(kBranch, kService, month, rows);
        TfrmConfigMes* form = fixture->open(kBranch, kService, month);
        fixture->dialogs().clear();
        return form;
    }

    // Counts rows in the database rather than in the form's record set, so only rows actually
    // written are counted.
    int storedRowCount(QDate month = kOpenMonth)
    {
        return int(fixture->monthRows(kBranch, kService, month).size());
    }

private slots:
    // Runs before every test function and every data row, so each one starts with a fresh fixture.
    void init()
    {
        fixture = std::make_unique<ScreenFixture>();
        // Keep the consistency pass out of the way: these rows are about one row at a time.
        fixture->setCardParams(kBranch, 5, "N");
    }
    // Drops the fixture after each row, so the next init builds a new one.
    void cleanup() { fixture.reset(); }

    // --- a new row ---------------------------------------------------------------------

    void numbering_data()
    {
        // The stored numbers are loaded first; seq and order are what the appended row must
        // receive.
        QTest::addColumn<Numbers>("stored");
        QTest::addColumn<int>("seq");
        QTest::addColumn<int>("order");

        QTest::newRow("empty month") << Numbers{} << 1 << 1;
        QTest::newRow("numbers in step") << Numbers{{1, 1}, {2, 2}, {3, 3}} << 4 << 4;
        // The next numbers come from the highest value in each column, not from the last row. Here
        // the highest sequence is 3 and the highest order is 3, so the new row gets 4 and 4.
        QTest::newRow("reordered rows") << Numbers{{1, 3}, {2, 1}, {3, 2}} << 4 << 4;
        // Each column is counted on its own: the highest sequence is 5, giving 6, and the highest
        // order is 7, giving 8.
        QTest::newRow("gaps") << Numbers{{5, 2}, {2, 7}} << 6 << 8;
        // Reaching exactly 999 is still allowed: the sequence goes from 998 to 999, while the
        // order goes from 2 to 3.
        QTest::newRow("highest sequence 998") << Numbers{{998, 1}, {1, 2}} << 999 << 3;
        QTest::newRow("highest order 998") << Numbers{{1, 998}, {2, 1}} << 3 << 999;
    }
    void numbering()
    {
        QFETCH(Numbers, stored);
        QFETCH(int, seq);
        QFETCH(int, order);

        TfrmConfigMes* form = openMonth(numberedRows(stored));
        // The numbers must already be set at this point, in Insert state, before any field has
        // been typed.
        form->cdsConfig->append();

        QCOMPARE(form->cdsConfig->state(), DataSetState::Insert);
        QCOMPARE(form->cdsConfigNRSEQCNFMES->asInteger(), seq);
        QCOMPARE(form->cdsConfigNRORDCNFMES->asInteger(), order);
        // The record set keeps its CONFIG index after the append.
        QCOMPARE(form->cdsConfig->indexName(), QStringLiteral("CONFIG"));
        QVERIFY(!form->cdsConfig->controlsDisabled());
        QVERIFY(fixture->dialogs().shown.isEmpty());
    }

    void limit_data()
    {
        QTest::addColumn<Numbers>("stored");
        QTest::addColumn<int>("startRow");
        QTest::addColumn<bool>("append");

        // Once either column already holds 999, a new row is refused. startRow is where the cursor
        // stands when the attempt is made.
        QTest::newRow("highest sequence 999") << Numbers{{999, 1}, {1, 2}, {2, 3}} << 2 << true;
        QTest::newRow("highest order 999") << Numbers{{1, 999}, {2, 1}, {3, 2}} << 2 << true;
        // The insert path is refused as well as the append path.
        QTest::newRow("both 999, insert") << Numbers{{999, 999}, {1, 1}} << 1 << false;
    }
    void limit()
    {
        QFETCH(Numbers, stored);
        QFETCH(int, startRow);
        QFETCH(bool, append);

        TfrmConfigMes* form = openMonth(numberedRows(stored));
        // The cursor is moved away from row 1 first, so that restoring it to startRow can be
        // checked.
        form->cdsConfig->setRecNo(startRow);
        const int seqBefore = form->cdsConfigNRSEQCNFMES->asInteger();

        // The refusal shows an error dialog and then throws host::Abort, which stops the append or
        // insert.
        if (append)
            QVERIFY_THROWS_EXCEPTION(host::Abort, form->cdsConfig->append());
        else
            QVERIFY_THROWS_EXCEPTION(host::Abort, form->cdsConfig->insert());

        // After the refusal nothing has changed: the single error text, Browse state, row count,
        // cursor position, current sequence, index and enabled controls all stay as they were.
        QCOMPARE(fixture->dialogs().texts(), QStringList{kLimit});
        QCOMPARE(fixture->dialogs().shown.first().type, host::MsgDlgType::Error);
        QCOMPARE(form->cdsConfig->state(), DataSetState::Browse);
        QCOMPARE(form->cdsConfig->recordCount(), stored.size());
        QCOMPARE(form->cdsConfig->recNo(), startRow);
        QCOMPARE(form->cdsConfigNRSEQCNFMES->asInteger(), seqBefore);
        QCOMPARE(form->cdsConfig->indexName(), QStringLiteral("CONFIG"));
        QVERIFY(!form->cdsConfig->controlsDisabled());
    }

    void deletedHighestNumbersAreGivenAgain()
    {
        // Row (3,3) is deleted after a yes answer and written at once, so the database already
        // holds 2 rows. The append then takes 3 and 3 again, because numbering comes from the
        // highest remaining values.
        TfrmConfigMes* form = openMonth(plainRows(3));
        form->cdsConfig->last();
        // The answer has to be queued before deleteRecord, because the delete question is asked
        // during that call.
        fixture->dialogs().answers.enqueue(host::mrYes);
        form->cdsConfig->deleteRecord();
        QCOMPARE(storedRowCount(), 2);

        form->cdsConfig->append();

        QCOMPARE(form->cdsConfigNRSEQCNFMES->asInteger(), 3);
        QCOMPARE(form->cdsConfigNRORDCNFMES->asInteger(), 3);
    }

    void newRowDefaults_data()
    {
        QTest::addColumn<QString>("field");
        // An invalid QVariant in this column means the field must be null.
        QTest::addColumn<QVariant>("expected"); // invalid: null

        QTest::newRow("branch") << "CDFILIAL" << QVariant(kBranch);
        QTest::newRow("service") << "CDSERVFILI" << QVariant(kService);
        // The date is compared as a day number from host::dateToDays, because non-string fields
        // are read with asFloat below.
        QTest::newRow("month") << "DTREFECNFMES" << QVariant(host::dateToDays(kOpenMonth));
        // Two rows are stored, so the new row's sequence and order are both 3.
        QTest::newRow("sequence") << "NRSEQCNFMES" << QVariant(3.0);
        QTest::newRow("order") << "NRORDCNFMES" << QVariant(3.0);
        QTest::newRow("not an option") << "IDOPCCNFMES" << QVariant("N");
        QTest::newRow("printed") << "IDIMPCNFMES" << QVariant("S");
        QTest::newRow("diners not checked") << "IDCONCNFMES" << QVariant("N");
        const char* days[] = {"IDTPPRATSEGM", "IDTPPRATTERM", "IDTPPRATQUAM", "IDTPPRATQUIM",
                              "IDTPPRATSEXM", "IDTPPRATSABM", "IDTPPRATDOMM", "IDTPPRATFERM"};
        for (const char* day : days)
            QTest::newRow(day) << day << QVariant("S");
        // The field named ID starts as "0".
        QTest::newRow("not yet received") << "ID" << QVariant("0");
        const char* empty[] = {"CDTIPOPRAT", "NMTIPOPRAT", "DSCOMPLTPMES", "CDCONTAINER",
                               "NMCONTAINER", "NRGRUPOEMB", "IDPROPOSITO"};
        for (const char* field : empty)
            QTest::newRow(field) << field << QVariant();
    }
    void newRowDefaults()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, expected);

        TfrmConfigMes* form = openMonth(plainRows(2));
        form->cdsConfig->append();

        host::Field* f = form->cdsConfig->fieldByName(field);
        // String and fixed-string fields are compared as text. All other fields are compared as
        // doubles, which covers both numbers and dates.
        if (!expected.isValid())
            QVERIFY2(f->isNull(), qPrintable(f->asString()));
        else if (f->dataType() == host::FieldType::String || f->dataType() == host::FieldType::FixedString)
            QCOMPARE(f->asString(), expected.toString());
        else
            QCOMPARE(f->asFloat(), expected.toDouble());
    }

    // A month opened on a day other than the 1st: new rows carry the month's first day like
    // the loaded ones, so they sort and number with them; the month stays open by the full
    // date (15 April is later than the blocking date).
    void monthOpenedMidMonth()
    {
        // Rows are stored under the month's first day, while the form is opened on a later day of
        // the same month.
        fixture->setMonthRows(kBranch, kService, kOpenMonth, plainRows(3));
        TfrmConfigMes* form = fixture->open(kBranch, kService, QDate(2025, 4, 15));
        fixture->dialogs().clear();
        host::RecordSet* cds = form->cdsConfig;
        // The form must see the month as open, judged by the full opening date.
        QVERIFY(form->monthOpen());
        QCOMPARE(cds->recordCount(), 3);
        const double firstDay = host::dateToDays(kOpenMonth);
        QCOMPARE(form->cdsConfigDTREFECNFMES->asFloat(), firstDay);

        cds->append();
        QCOMPARE(form->cdsConfigDTREFECNFMES->asFloat(), firstDay);
        form->cdsConfigCDTIPOPRAT->setAsString("09");
        // Posting code "09" gives sequence 4 and puts the row fourth.
        cds->post();
        QCOMPARE(form->cdsConfigNRSEQCNFMES->asInteger(), 4);
        QCOMPARE(cds->recNo(), 4);

        // Moved to first, it shows first.
        form->btnPrimeiroClick(form->btnPrimeiro);
        QCOMPARE(cds->recNo(), 1);
        QCOMPARE(form->cdsConfigNRSEQCNFMES->asInteger(), 4);
        QCOMPARE(form->cdsConfigNRORDCNFMES->asInteger(), 1);
        cds->last();
        QCOMPARE(form->cdsConfigNRORDCNFMES->asInteger(), 4);

        fixture->dialogs().answers.enqueue(host::mrYes);
        // The yes answer goes to the confirm question. The write must raise no error dialog, and
        // any error text appears in the failure message.
        form->sbtConfirmarClick(form->sbtConfirmar);
        QVERIFY2(fixture->dialogs().texts(host::MsgDlgType::Error).isEmpty(),
                 qPrintable(fixture->dialogs().texts(host::MsgDlgType::Error).join('\n')));

        // The next new row takes a number no other row has.
        cds->append();
        // The orders are now 1 to 4, so the next new row gets 5.
        QCOMPARE(form->cdsConfigNRORDCNFMES->asInteger(), 5);
        form->cdsConfigCDTIPOPRAT->setAsString("10");
        cds->post();
        fixture->dialogs().answers.enqueue(host::mrYes);
        form->sbtConfirmarClick(form->sbtConfirmar);
        QVERIFY(fixture->dialogs().texts(host::MsgDlgType::Error).isEmpty());

        const QList<QVariantMap> stored = fixture->monthRows(kBranch, kService, kOpenMonth);
        QCOMPARE(stored.size(), 5);
        QList<int> orders;
        for (const QVariantMap& row : stored)
            orders << row.value("NRORDCNFMES").toInt();
        // These checks expect monthRows to return rows by order number. The moved row "09" comes
        // first and the newest row "10" comes last.
        QCOMPARE(orders, QList<int>({1, 2, 3, 4, 5}));
        QCOMPARE(stored[0].value("CDTIPOPRAT").toString(), QStringLiteral("09"));
        QCOMPARE(stored[4].value("CDTIPOPRAT").toString(), QStringLiteral("10"));
    }

    void newRowTakesTheDishTypeCell_data()
    {
        QTest::addColumn<bool>("append");
        QTest::newRow("append") << true;
        QTest::newRow("insert") << false;
    }
    void newRowTakesTheDishTypeCell()
    {
        QFETCH(bool, append);
        TfrmConfigMes* form = openMonth(plainRows(2));
        // The selection starts on a different column, so that the form's move to the dish type
        // cell can be seen.
        selectColumn(form, "DSCOMPLTPMES");

        // Appending and inserting must both move the selection to CDTIPOPRAT.
        append ? form->cdsConfig->append() : form->cdsConfig->insert();

        QCOMPARE(selectedFieldName(form), QStringLiteral("CDTIPOPRAT"));
    }

    void insertInTheMiddleEndsLast()
    {
        TfrmConfigMes* form = openMonth(plainRows(3));
        form->cdsConfig->setRecNo(2);

        // The insert is made while the second of three rows is current.
        form->cdsConfig->insert();

        // Shown where the cursor was, before the row that was current.
        QCOMPARE(form->cdsConfig->recNo(), 2);
        QCOMPARE(form->cdsConfig->recordCount(), 4);
        const int seqField = form->cdsConfigNRSEQCNFMES->index();
        // The existing row read at index 2 still has sequence 2, so the insert has not renumbered
        // it.
        QCOMPARE(form->cdsConfig->valueAt(2, seqField).toInt(), 2);

        form->cdsConfigCDTIPOPRAT->setAsString("07");
        form->cdsConfig->post();

        // After the post, the new row has sequence 4 and sits fourth. Its name has been filled in
        // from the dish type code.
        QCOMPARE(form->cdsConfig->recNo(), 4);
        QCOMPARE(form->cdsConfigNRSEQCNFMES->asInteger(), 4);
        QCOMPARE(form->cdsConfigNMTIPOPRAT->asString(), QStringLiteral("SOBREMESA"));
    }

    // --- storing a row -------------------------------------------------------------------

    void refusedPostKeepsTheRow_data()
    {
        QTest::addColumn<bool>("newRow");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");

        // An empty code gives the "must be given" message, and code "98" gives "not registered".
        // New rows and edited rows behave the same.
        QTest::newRow("new row without dish type") << true << "" << kMustBeGiven;
        QTest::newRow("new row, unknown dish type") << true << "98" << kNotRegistered;
        QTest::newRow("edited row without dish type") << false << "" << kMustBeGiven;
        QTest::newRow("edited row, unknown dish type") << false << "98" << kNotRegistered;
    }
    void refusedPostKeepsTheRow()
    {
        QFETCH(bool, newRow);
        QFETCH(QString, code);
        QFETCH(QString, message);

        TfrmConfigMes* form = openMonth(plainRows(2));
        // A new row is appended, or the current row is edited when newRow is false.
        newRow ? form->cdsConfig->append() : form->cdsConfig->edit();
        // Posting from another column, as the toolbar's confirm does.
        selectColumn(form, "DSCOMPLTPMES");
        form->cdsConfigCDTIPOPRAT->setAsString(code);
        form->cdsConfigDSCOMPLTPMES->setAsString("ESCRITO");
        // The note is taken before the post so that the check below can show a refused post leaves
        // it unchanged.
        const QString noteBefore = form->groupingFieldNote();

        // The post raises its single dialog and then throws host::Abort.
        QVERIFY_THROWS_EXCEPTION(host::Abort, form->cdsConfig->post());

        QCOMPARE(fixture->dialogs().texts(), QStringList{message});
        // The row stays in Insert or Edit state with both typed values, so the user can correct it
        // without typing again.
        QCOMPARE(form->cdsConfig->state(), newRow ? DataSetState::Insert : DataSetState::Edit);
        QCOMPARE(form->cdsConfigDSCOMPLTPMES->asString(), QStringLiteral("ESCRITO"));
        QCOMPARE(form->cdsConfigCDTIPOPRAT->asString(), code);
        // The refused row is not logged as a change.
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        // The selection moves back to the dish type cell, where the error is.
        QCOMPARE(selectedFieldName(form), QStringLiteral("CDTIPOPRAT"));
        QCOMPARE(form->groupingFieldNote(), noteBefore);
    }

    void groupingFieldNoteDescribesTheLastPostedRow()
    {
        TfrmConfigMes* form = openMonth(plainRows(3));
        selectColumn(form, "DSCOMPLTPMES");

        // Each post replaces the note with one for the row just posted. A row without a container
        // gives "NRGRUPOEMB".
        form->cdsConfig->edit();
        form->cdsConfigDSCOMPLTPMES->setAsString("SEM EMBALAGEM");
        form->cdsConfig->post();
        QCOMPARE(form->groupingFieldNote(), QStringLiteral("NRGRUPOEMB"));

        form->cdsConfig->next();
        form->cdsConfig->edit();
        // A row with container "00003" gives an empty note.
        form->cdsConfigCDCONTAINER->setAsString("00003");
        form->cdsConfig->post();
        QCOMPARE(form->groupingFieldNote(), QString());

        // Blanks are no packaging either.
        form->cdsConfig->next();
        form->cdsConfig->edit();
        form->cdsConfigCDCONTAINER->setAsString("   ");
        form->cdsConfig->post();
        QCOMPARE(form->groupingFieldNote(), QStringLiteral("NRGRUPOEMB"));
    }

    // --- deleting a row ------------------------------------------------------------------

    void deleteQuestion_data()
    {
        QTest::addColumn<QString>("dishType");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<QString>("question");

        // The question names the dish type of the row being deleted.
        const QString feijao = QStringLiteral(
            "Atenção! Todos os pratos cadastrados em 'FEIJÃO' serão excluídos. Confirma exclusão?");
        QTest::newRow("yes") << "02" << int(host::mrYes) << true << feijao;
        QTest::newRow("no") << "02" << int(host::mrNo) << false << feijao;
        // mrCancel stands for closing the dialog without choosing, which is refused like No.
        QTest::newRow("dismissed") << "02" << int(host::mrCancel) << false << feijao;
        // Dish type "88" is inserted with an empty name, so the question shows empty quotes.
        QTest::newRow("dish type without name")
            << "88" << int(host::mrYes) << true
            << QStringLiteral("Atenção! Todos os pratos cadastrados em '' serão excluídos. Confirma exclusão?");
    }
    void deleteQuestion()
    {
        QFETCH(QString, dishType);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        QFETCH(QString, question);

        // "88" is added to the dish type table before the form opens, so its lookup finds a row
        // whose name is empty.
        fixture->exec(QStringLiteral("INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES ('88', '')"));
        // Three rows are stored, and the middle one carries the dish type under test.
        TfrmConfigMes* form = openMonth({RowSpec("01"), RowSpec(dishType),
                                         RowSpec("03")});
        form->cdsConfig->setRecNo(2);
        fixture->dialogs().answers.enqueue(answer);

        // A yes answer lets deleteRecord return normally. No and a dismissed dialog both end in
        // host::Abort.
        if (deleted)
            form->cdsConfig->deleteRecord();
        else
            QVERIFY_THROWS_EXCEPTION(host::Abort, form->cdsConfig->deleteRecord());

        QCOMPARE(fixture->dialogs().texts().value(0), question);
        const host::ScriptedDialogs::Shown& shown = fixture->dialogs().shown.first();
        QCOMPARE(shown.type, host::MsgDlgType::Warning);
        // The dialog is a warning that offers only Yes and No, with help context 0, and no other
        // dialog follows it.
        QCOMPARE(shown.buttons, host::mbYes | host::mbNo);
        QCOMPARE(shown.helpContext, 0);
        QCOMPARE(fixture->dialogs().texts().size(), 1);

        const QList<QVariantMap> stored = fixture->monthRows(kBranch, kService, kOpenMonth);
        QCOMPARE(stored.size(), deleted ? 2 : 3);
        // After a delete, the second stored row is the one that was third, "03".
        QCOMPARE(stored.at(1).value("CDTIPOPRAT").toString(), deleted ? QStringLiteral("03") : dishType);
        QCOMPARE(form->cdsConfig->recordCount(), deleted ? 2 : 3);
        // The delete is written at once, so no change stays pending in either outcome.
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QCOMPARE(form->cdsConfig->state(), DataSetState::Browse);
    }

    // The server refuses the write after a delete: every pending change is undone, the
    // deleted row is back and the edit is gone.
    void refusedDeleteWriteBringsTheRowBack()
    {
        TfrmConfigMes* form = openMonth(plainRows(3));
        selectColumn(form, "DSCOMPLTPMES");
        form->cdsConfig->edit();
        form->cdsConfigDSCOMPLTPMES->setAsString("NÃO GRAVADO");
        // This leaves a pending edit on row 1, which the write made after the delete will carry
        // along.
        form->cdsConfig->post();
        // Another user changes the row meanwhile: the deletion is refused as a conflict.
        fixture->exec("UPDATE CNFCAMES SET DSCOMPLTPMES = 'DE OUTRO' WHERE CDFILIAL = ? AND NRSEQCNFMES = 2",
                      {kBranch});

        form->cdsConfig->setRecNo(2);
        fixture->dialogs().answers.enqueue(host::mrYes);
        // The yes answer leads to the write, which is refused. An error dialog follows, and then
        // host::Abort.
        QVERIFY_THROWS_EXCEPTION(host::Abort, form->cdsConfig->deleteRecord());

        // After the refusal there is one error dialog, the deleted row is back, and nothing is
        // pending.
        QCOMPARE(fixture->dialogs().texts(host::MsgDlgType::Error).size(), 1);
        QCOMPARE(form->cdsConfig->recordCount(), 3);
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QVERIFY(form->cdsConfig->locate("NRSEQCNFMES", 2));
        form->cdsConfig->first();
        // Row 1's edit has been undone as well, so its text is empty again.
        QCOMPARE(form->cdsConfigDSCOMPLTPMES->asString(), QString());
        QCOMPARE(storedRowCount(), 3);
        // With nothing pending, no write identifier is kept.
        QCOMPARE(form->pendingWriteId(), QString());
    }

    // The server cannot be reached for the write after a delete: nothing says it refused,
    // so the deletion and the edit stay pending, the toolbar offers confirm and cancel, and
    // confirming again once the server is back writes them with the same identifier.
    void unconfirmedDeleteWriteKeepsTheChanges()
    {
        TfrmConfigMes* form = openMonth(plainRows(3));
        selectColumn(form, "DSCOMPLTPMES");
        form->cdsConfig->edit();
        form->cdsConfigDSCOMPLTPMES->setAsString("PENDENTE");
        form->cdsConfig->post();
        // Stopping the server before the delete makes the write after it unreachable.
        fixture->stopServer();

        form->cdsConfig->setRecNo(2);
        fixture->dialogs().answers.enqueue(host::mrYes);
        QVERIFY_THROWS_EXCEPTION(host::Abort, form->cdsConfig->deleteRecord());

        const QStringList errors = fixture->dialogs().texts(host::MsgDlgType::Error);
        QCOMPARE(errors.size(), 1);
        // The error text is matched only on this phrase.
        QVERIFY2(errors[0].contains(QStringLiteral("continuam na tela")), qPrintable(errors[0]));
        // The row stays off the screen. Both the edit and the delete stay pending, giving 2
        // changes.
        QCOMPARE(form->cdsConfig->recordCount(), 2);
        QCOMPARE(form->cdsConfig->changeCount(), 2);
        QVERIFY(!form->cdsConfig->locate("NRSEQCNFMES", 2));
        // The toolbar allows only confirm and cancel until the pending changes are written or
        // discarded.
        QVERIFY(form->sbtConfirmar->isEnabled());
        QVERIFY(form->sbtCancelar->isEnabled());
        QVERIFY(!form->sbtIncluir->isEnabled());
        QVERIFY(!form->sbtExcluir->isEnabled());
        QVERIFY(!form->sbtSair->isEnabled());
        // The identifier is kept so that the retry below can reuse it.
        const QString id = form->pendingWriteId();
        QVERIFY(!id.isEmpty());
        // The busy indicator has been closed as often as it was opened, even though the write
        // failed.
        QCOMPARE(fixture->dialogs().busyDepth, 0);

        // Dialogs are cleared so that only the retry's dialogs are checked. The yes answer goes to
        // the confirm question.
        fixture->startServer();
        fixture->dialogs().clear();
        fixture->dialogs().answers.enqueue(host::mrYes);
        form->sbtConfirmarClick(form->sbtConfirmar);
        QVERIFY2(fixture->dialogs().texts(host::MsgDlgType::Error).isEmpty(),
                 qPrintable(fixture->dialogs().texts(host::MsgDlgType::Error).join('\n')));
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QCOMPARE(form->pendingWriteId(), QString());
        const QList<QVariantMap> stored = fixture->monthRows(kBranch, kService, kOpenMonth);
        QCOMPARE(stored.size(), 2);
        // The edited row 1 is written, and row 2 is gone, so the second stored row has sequence 3.
        QCOMPARE(stored[0].value("DSCOMPLTPMES").toString(), QStringLiteral("PENDENTE"));
        QCOMPARE(stored[1].value("NRSEQCNFMES").toInt(), 3);
    }

    // --- controls after cancel and scroll -----------------------------------------------

    void afterCancel_data()
    {
        // style is the button style the dish type column must have after the cancel. editorClosed
        // says whether the grid editor must be closed.
        QTest::addColumn<QString>("menuSetting");
        QTest::addColumn<QDate>("month");
        QTest::addColumn<host::ButtonStyle>("style");
        QTest::addColumn<bool>("editorClosed");

        // In an open month with menu setting "N", the column offers the ellipsis button. The
        // editor state is not checked in this case.
        QTest::newRow("open month") << "N" << kOpenMonth << host::ButtonStyle::Ellipsis << false;
        // The month equals the blocking date, so it is blocked and offers no button.
        QTest::newRow("blocked month") << "N" << kBlockedMonth << host::ButtonStyle::None << true;
        // Menu setting "S" also removes the button, even in an open month.
        QTest::newRow("standard menu") << "S" << kOpenMonth << host::ButtonStyle::None << true;
    }
    void afterCancel()
    {
        QFETCH(QString, menuSetting);
        QFETCH(QDate, month);
        QFETCH(host::ButtonStyle, style);
        QFETCH(bool, editorClosed);

        fixture->setMenuSetting(menuSetting);
        TfrmConfigMes* form = openMonth(plainRows(2), month);
        selectColumn(form, "DSCOMPLTPMES");
        form->cdsConfig->edit();
        form->cdsConfigDSCOMPLTPMES->setAsString("DESFEITO");
        form->dbgPadrao->setEditorMode(true);
        QVERIFY(form->dbgPadrao->editorMode());
        // The column starts with the opposite style, so only the cancel can produce the expected
        // one.
        dishTypeColumn(form)->setButtonStyle(style == host::ButtonStyle::None ? host::ButtonStyle::Ellipsis
                                                                              : host::ButtonStyle::None);

        // The cancel must undo the edit and return the record set to Browse state.
        form->cdsConfig->cancel();

        QCOMPARE(dishTypeColumn(form)->buttonStyle(), style);
        if (editorClosed)
            QVERIFY(!form->dbgPadrao->editorMode());
        QCOMPARE(form->cdsConfig->state(), DataSetState::Browse);
        QCOMPARE(form->cdsConfigDSCOMPLTPMES->asString(), QString());
    }

    void afterScroll_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("target");
        QTest::addColumn<bool>("towardsTop");
        QTest::addColumn<bool>("towardsBottom");

        // On the first row the two up controls are off and the two down controls are on. On the
        // last row it is the other way round. A single row turns all four off.
        QTest::newRow("first of three") << 3 << 1 << false << true;
        QTest::newRow("middle of three") << 3 << 2 << true << true;
        QTest::newRow("last of three") << 3 << 3 << true << false;
        QTest::newRow("single row") << 1 << 1 << false << false;
    }
    void afterScroll()
    {
        QFETCH(int, rows);
        QFETCH(int, target);
        QFETCH(bool, towardsTop);
        QFETCH(bool, towardsBottom);

        TfrmConfigMes* form = openMonth(plainRows(rows));
        // From the opposite of the end state of each pair, so a missed rule shows.
        form->btnPrimeiro->setEnabled(!towardsTop);
        form->mnuPrimeiro->setEnabled(!towardsTop);
        form->btnItemUp->setEnabled(!towardsTop);
        form->mnuCima->setEnabled(!towardsTop);
        form->btnItemDown->setEnabled(!towardsBottom);
        form->mnuBaixo->setEnabled(!towardsBottom);
        form->btnUltimo->setEnabled(!towardsBottom);
        form->mnuUltimo->setEnabled(!towardsBottom);

        // Moving the cursor here triggers the update of the ordering controls.
        form->cdsConfig->setRecNo(target);

        QVERIFY(orderingControlsAre(form, {towardsTop, towardsTop, towardsBottom, towardsBottom}));
    }

    void afterScrollWhileInserting()
    {
        TfrmConfigMes* form = openMonth(plainRows(3));
        form->cdsConfig->setRecNo(2);
        // While a row is being inserted, the cursor move turns off all four controls.
        form->cdsConfig->insert();
        QVERIFY(orderingControlsAre(form, {false, false, false, false}));
    }

    void afterScrollInStandardMenuChangesNothing()
    {
        fixture->setMenuSetting("S");
        TfrmConfigMes* form = openMonth(plainRows(3));
        // The loop runs with both states, so a rule that forces either one shows up. With menu
        // setting "S", cursor moves must leave the controls untouched.
        for (bool enabled : {true, false}) {
            setOrderingControls(form, enabled);
            form->cdsConfig->setRecNo(2);
            form->cdsConfig->last();
            form->cdsConfig->first();
            QVERIFY(orderingControlsAre(form, {enabled, enabled, enabled, enabled}));
        }
    }

    // --- inserting again after a change -----------------------------------------------

    void furtherInsertRefusedUntilWrittenOrDiscarded_data()
    {
        QTest::addColumn<bool>("insertFirst");
        QTest::addColumn<bool>("confirm");

        // postByMoving posts the row by moving the cursor off it instead of calling post.
        QTest::addColumn<bool>("postByMoving");

        QTest::newRow("after an insert, confirmed") << true << true << false;
        QTest::newRow("after an insert, cancelled") << true << false << false;
        QTest::newRow("after an insert posted by moving off it") << true << true << true;
        QTest::newRow("after an edit, confirmed") << false << true << false;
        QTest::newRow("after an edit, cancelled") << false << false << false;
        // This row is not confirmed, so the edit it posts is then cancelled.
        QTest::newRow("after an edit posted by moving off it") << false << false << true;
    }
    void furtherInsertRefusedUntilWrittenOrDiscarded()
    {
        QFETCH(bool, insertFirst);
        QFETCH(bool, confirm);
        QFETCH(bool, postByMoving);

        TfrmConfigMes* form = openMonth(plainRows(2));
        selectColumn(form, "DSCOMPLTPMES");
        if (insertFirst) {
            form->cdsConfig->append();
            form->cdsConfigCDTIPOPRAT->setAsString("09");
        } else {
            form->cdsConfig->edit();
            form->cdsConfigDSCOMPLTPMES->setAsString("ALTERADO");
        }
        // Moving to the first row posts the pending row on its way.
        if (postByMoving)
            form->cdsConfig->first();
        else
            form->cdsConfig->post();
        QCOMPARE(form->cdsConfig->state(), DataSetState::Browse);
        // One change is pending, and while it is, the include button and menu item are off.
        QCOMPARE(form->cdsConfig->changeCount(), 1);
        QVERIFY(!form->sbtIncluir->isEnabled());
        QVERIFY(!form->mnuIncluir->isEnabled());
        const int rows = form->cdsConfig->recordCount();

        // Further appends and inserts are refused silently: no dialog is shown, and the row count
        // and state stay the same.
        QVERIFY_THROWS_EXCEPTION(host::Abort, form->cdsConfig->append());
        QVERIFY_THROWS_EXCEPTION(host::Abort, form->cdsConfig->insert());
        QVERIFY(fixture->dialogs().shown.isEmpty());
        QCOMPARE(form->cdsConfig->recordCount(), rows);
        QCOMPARE(form->cdsConfig->state(), DataSetState::Browse);

        // The yes answer goes to the question raised by confirm or by cancel.
        fixture->dialogs().answers.enqueue(host::mrYes);
        if (confirm)
            form->sbtConfirmarClick(form->sbtConfirmar);
        else
            form->sbtCancelarClick(form->sbtCancelar);
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        // A third stored row exists only when an insert was confirmed. An edit never adds a row,
        // and a cancelled insert is never written.
        QCOMPARE(storedRowCount(), confirm && insertFirst ? 3 : 2);

        // Once the change is written or discarded, appending works again.
        form->cdsConfig->append();
        QCOMPARE(form->cdsConfig->state(), DataSetState::Insert);
    }
};

// QTEST_MAIN provides main and runs each private slot with init and cleanup around every test and
// data row. The moc include below is needed because TestRows is declared inside this .cpp file.
QTEST_MAIN(TestRows)
#include "tst_rows.moc"
