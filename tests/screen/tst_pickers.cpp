// The dish-type search and the packaging picker behind the grid's ellipsis buttons, and
// the text of the packaging column: the real form against the demo database and a running
// application server, with the dialogs' choices scripted.
#include "tst_grid_support.h"

#include "host/util/Errors.h"

#include <QtTest>

#include <memory>

using namespace gridtest;

namespace {

// Builds a month row with only the dish type, container code and grouping set. By default the
// container is an empty string and the group an invalid QVariant.
RowSpec row(const QString& dishType, const QString& container = QString(), const QVariant& group = QVariant())
{
    RowSpec entry;
    entry.dishType = dishType;
    entry.container = container;
    entry.group = group;
    return entry;
}

// The demo packaging list: two automatic-distribution entries, then CNFDISTEMBSERV by NRORDEM.
const int kPackagingEntries = 8;
// The number of rows the dish-type search must offer.
const int kDishTypes = 15;

QString displayed(TfrmConfigMes* form, int row0, const QString& field)
{
    // Reads the grid's display text, what the cell paints, which for CDCONTAINER can differ from
    // the field's stored code.
    host::DBGrid* grid = form->dbgPadrao;
    return grid->model()->index(row0, columnOf(form, field)).data(Qt::DisplayRole).toString();
}

} // namespace

class TestPickers : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> fx;

    TfrmConfigMes* openWith(const QList<RowSpec>& rows, const QString& menuSetting = QStringLiteral("N"))
    {
        // Sharing (IDSOMACOMEST) is always N here. The menu setting defaults to N, and only
        // packagingRefusedInsertWritesNothing passes S.
        fx->setMenuSetting(menuSetting);
        fx->setCardParams(kBranch, 5, QStringLiteral("N"));
        fx->setMonthRows(kBranch, kService, kOpenMonth, rows);
        TfrmConfigMes* form = fx->open(kBranch, kService, kOpenMonth);
        // A grid that did not get focus only produces a warning, so the test goes on and fails on
        // its own checks if keys go astray.
        if (!focusGrid(form))
            qWarning("the grid did not get the focus");
        return form;
    }

    // Clicks the ellipsis button of the cell, as the user does.
    bool clickEllipsis(TfrmConfigMes* form, int row0, const QString& field, int choice)
    {
        selectCell(form, row0, field);
        return clickCurrentEllipsis(form, choice);
    }

    bool clickCurrentEllipsis(TfrmConfigMes* form, int choice)
    {
        // An empty rectangle means the current cell shows no ellipsis button, and then nothing is
        // queued.
        const QRect button = form->dbgPadrao->editButtonRect();
        if (button.isEmpty())
            return false;
        // The choice is queued before the click so the scripted search answers it. In these tests
        // 0 cancels, and other values pick that 1-based entry.
        fx->dialogs().searchChoices.enqueue(choice);
        QTest::mouseClick(form->dbgPadrao->viewport(), Qt::LeftButton, {}, button.center());
        return true;
    }

    // The edit-button event where no cell can show a button (an empty month).
    void raiseEditButton(TfrmConfigMes* form, const QString& field, int choice)
    {
        // Calls the grid's edit-button handler directly, since an empty month has no cell to
        // click.
        form->dbgPadrao->setSelectedIndex(columnOf(form, field));
        fx->dialogs().searchChoices.enqueue(choice);
        host::guarded([form] { form->dbgPadrao->onEditButtonClick(form->dbgPadrao); });
    }

private slots:
    // A new fixture per test, so queued choices, dialogs and data never carry over.
    void init() { fx = std::make_unique<ScreenFixture>(); }
    void cleanup() { fx.reset(); }

    // --- dish-type search ------------------------------------------------------------------------

    void dishTypeSearchFillsCodeAndName_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        // Choices are 1-based positions in the search: 1, 7 and 15 pick codes 01, 07 and 15, and
        // 15 is kDishTypes, the last one.
        QTest::newRow("first") << 1 << "01" << "ARROZ";
        QTest::newRow("seventh") << 7 << "07" << "SOBREMESA";
        QTest::newRow("last") << 15 << "15" << "DIETA LEVE";
    }

    void dishTypeSearchFillsCodeAndName()
    {
        QFETCH(int, choice);
        QFETCH(QString, code);
        QFETCH(QString, name);

        TfrmConfigMes* form = openWith({row(QStringLiteral("02")), row(QStringLiteral("03"))});
        QVERIFY(clickEllipsis(form, 0, QStringLiteral("CDTIPOPRAT"), choice));

        // Exactly one search opened, with no empty-list notice and all 15 types offered.
        QCOMPARE(fx->dialogs().searches.size(), 1);
        const auto search = fx->dialogs().searches.first();
        QCOMPARE(search.title, QStringLiteral("Tipo de Prato"));
        QCOMPARE(search.emptyNotice, QString());
        QCOMPARE(search.flag1, false);
        QCOMPARE(search.flag2, true);
        QCOMPARE(search.rowCount, kDishTypes);

        // The pick leaves the first row in Edit, with both code and name written and the grid
        // showing the name. The second row is untouched.
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Edit);
        QCOMPARE(form->cdsConfig->recNo(), 1);
        QCOMPARE(form->cdsConfigCDTIPOPRAT->asString(), code);
        QCOMPARE(form->cdsConfigNMTIPOPRAT->asString(), name);
        QCOMPARE(displayed(form, 0, QStringLiteral("NMTIPOPRAT")), name);
        QCOMPARE(textAt(form, 1, QStringLiteral("CDTIPOPRAT")), QStringLiteral("03"));
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    void dishTypeSearchCancelledLeavesTheRow()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("02"))});
        // Choice 0 cancels: the row stays in Browse, with no pending change.
        QVERIFY(clickEllipsis(form, 0, QStringLiteral("CDTIPOPRAT"), 0));

        QCOMPARE(fx->dialogs().searches.size(), 1);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QCOMPARE(form->cdsConfigCDTIPOPRAT->asString(), QStringLiteral("02"));
        QCOMPARE(form->cdsConfigNMTIPOPRAT->asString(), QStringLiteral("FEIJÃO"));
        QCOMPARE(form->cdsConfig->changeCount(), 0);
    }

    void dishTypeSearchInAnEmptyMonthWritesNothing()
    {
        TfrmConfigMes* form = openWith({});
        // The search still opens, but with no row to write into nothing is added, unlike the
        // packaging picker in an empty month.
        raiseEditButton(form, QStringLiteral("CDTIPOPRAT"), 3);

        QCOMPARE(fx->dialogs().searches.size(), 1);
        QCOMPARE(form->cdsConfig->recordCount(), 0);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    void dishTypeSearchFillsAnInsertedRow()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("02"))});
        selectCell(form, 0, QStringLiteral("IDIMPCNFMES"));
        // Insert starts a new row and moves the selection to the dish-type column, so the ellipsis
        // click needs no selectCell.
        QTest::keyClick(form->dbgPadrao, Qt::Key_Insert);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Insert);
        QCOMPARE(selectedField(form), QStringLiteral("CDTIPOPRAT"));
        QVERIFY(clickCurrentEllipsis(form, 9));

        // Picking keeps the row in Insert; choice 9 gives 09, SOPA.
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Insert);
        QCOMPARE(form->cdsConfigCDTIPOPRAT->asString(), QStringLiteral("09"));
        QCOMPARE(form->cdsConfigNMTIPOPRAT->asString(), QStringLiteral("SOPA"));
    }

    // --- packaging picker ---------------------------------------------------------------------------

    void packagingPickWritesTheEntry_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("group"); // the row held 5

        // Positions 1 and 2 are the automatic entries, and 3 onwards are the CNFDISTEMBSERV
        // entries. Positions 3 and 4 have purpose C and set the grouping to 1. Positions 5
        // (purpose I) and 8 (no purpose) keep the 5 the row held.
        QTest::newRow("purpose C sets the grouping to 1") << 3 << "00001" << "MARMITEX Nº 8 - REFEIÇÃO COMPLETA" << 1;
        QTest::newRow("another purpose C entry") << 4 << "00002" << "BANDEJA TÉRMICA - PRATO PRINCIPAL" << 1;
        QTest::newRow("purpose I keeps the grouping") << 5 << "00003" << "POTE 500 ML - SALADA" << 5;
        QTest::newRow("no purpose keeps the grouping") << 8 << "00006" << "POTE 500 ML - GUARNIÇÃO" << 5;
        // The automatic entries carry the texts the form sent, in its order.
        QTest::newRow("automatic distribution") << 1 << "DA" << "DISTRIBUIÇÃO AUTOMÁTICA" << 5;
        QTest::newRow("recursive automatic distribution") << 2 << "DAR" << "DISTRIBUIÇÃO AUTOMÁTICA RECURSIVA" << 5;
    }

    void packagingPickWritesTheEntry()
    {
        QFETCH(int, choice);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(int, group);

        TfrmConfigMes* form = openWith({row(QStringLiteral("01"), QString(), 5), row(QStringLiteral("02"))});
        // The packaging list is not fetched until the first click.
        QVERIFY(!form->cdsEmbalagem->active());
        QVERIFY(clickEllipsis(form, 0, QStringLiteral("CDCONTAINER"), choice));

        QCOMPARE(fx->dialogs().searches.size(), 1);
        const auto search = fx->dialogs().searches.first();
        QCOMPARE(search.title, QStringLiteral("Embalagem"));
        QCOMPARE(search.emptyNotice, QStringLiteral("Não há embalagem cadastrada."));
        QCOMPARE(search.flag1, false);
        QCOMPARE(search.flag2, true);
        QCOMPARE(search.rowCount, kPackagingEntries);
        QVERIFY(fx->dialogs().shown.isEmpty());

        // Code, name and grouping are written to the first row, which is left in Edit. The second
        // row shows no packaging.
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Edit);
        QCOMPARE(form->cdsConfig->recNo(), 1);
        QCOMPARE(form->cdsConfigCDCONTAINER->asString(), code);
        QCOMPARE(form->cdsConfigNMCONTAINER->asString(), name);
        QCOMPARE(form->cdsConfigNRGRUPOEMB->asInteger(), group);
        QVERIFY(form->cdsConfigIDPROPOSITO->isNull()); // the row's own purpose is not the picker's
        QCOMPARE(textAt(form, 1, QStringLiteral("CDCONTAINER")), QString());

        // The picked entry stays current for the grouping column's rule.
        QCOMPARE(form->cdsEmbalagem->recNo(), choice);
        QCOMPARE(form->cdsEmbalagem->fieldByName(QStringLiteral("CDCNFDISTEMBSERV"))->asString(), code);

        // The cell shows the name; its editor opens with the code.
        QCOMPARE(displayed(form, 0, QStringLiteral("CDCONTAINER")), name);
        pressKey(Qt::Key_F2);
        QVERIFY(cellEditor(form));
        QCOMPARE(cellEditor(form)->text(), code);
    }

    // The user types a grouping number, then picks a packaging entry of purpose "C": the
    // grouping number becomes 1, replacing the typed one, and that is what is stored.
    void purposeCReplacesATypedGroupingNumber()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))});
        // A purpose "I" entry first opens the grouping number for typing.
        QVERIFY(clickEllipsis(form, 0, QStringLiteral("CDCONTAINER"), 5));
        // Selecting the grouping column and typing 7 with Return writes 7 to the first row, which
        // stays current.
        form->dbgPadrao->setSelectedIndex(columnOf(form, QStringLiteral("NRGRUPOEMB")));
        typeText(QStringLiteral("7"));
        pressKey(Qt::Key_Return);
        QCOMPARE(form->cdsConfigNRGRUPOEMB->asInteger(), 7);
        QCOMPARE(form->cdsConfig->recNo(), 1);

        selectCell(form, 0, QStringLiteral("CDCONTAINER"));
        // Position 3 is a purpose C entry, so the grouping becomes 1.
        QVERIFY(clickCurrentEllipsis(form, 3));

        QCOMPARE(form->cdsConfigCDCONTAINER->asString(), QStringLiteral("00001"));
        QCOMPARE(form->cdsConfigNRGRUPOEMB->asInteger(), 1);
        // A pending edit is posted before confirming. The queued Yes is the scripted answer for
        // any question the confirm step asks.
        if (form->cdsConfig->state() != host::DataSetState::Browse)
            form->cdsConfig->post();
        fx->dialogs().answers.enqueue(host::mrYes);
        form->sbtConfirmarClick(form->sbtConfirmar);
        // No error dialog may appear, and the texts of any that does are printed.
        QVERIFY2(fx->dialogs().texts(host::MsgDlgType::Error).isEmpty(),
                 qPrintable(fx->dialogs().texts(host::MsgDlgType::Error).join('\n')));
        // Row 0 of the stored month holds the picked code and grouping 1, so the typed 7 never
        // reached the database.
        const QList<QVariantMap> stored = fx->monthRows(kBranch, kService, kOpenMonth);
        QCOMPARE(stored[0].value(QStringLiteral("CDCONTAINER")).toString(), QStringLiteral("00001"));
        QCOMPARE(stored[0].value(QStringLiteral("NRGRUPOEMB")).toInt(), 1);
    }

    void packagingPickerCancelledKeepsTheList()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("01"), QStringLiteral("00003"), 5)});
        // Cancelling changes nothing in the row, but the list fetched for the picker stays open
        // with its 8 entries.
        QVERIFY(clickEllipsis(form, 0, QStringLiteral("CDCONTAINER"), 0));

        QCOMPARE(fx->dialogs().searches.size(), 1);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QCOMPARE(form->cdsConfigCDCONTAINER->asString(), QStringLiteral("00003"));
        QCOMPARE(form->cdsConfigNRGRUPOEMB->asInteger(), 5);
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QVERIFY(form->cdsEmbalagem->active());
        QCOMPARE(form->cdsEmbalagem->recordCount(), kPackagingEntries);
    }

    void packagingInAnEmptyMonthAddsARow_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariant>("group");
        QTest::newRow("purpose I") << 5 << "00003" << QVariant();
        QTest::newRow("purpose C") << 3 << "00001" << QVariant(1.0);
    }

    void packagingInAnEmptyMonthAddsARow()
    {
        QFETCH(int, choice);
        QFETCH(QString, code);
        QFETCH(QVariant, group);

        TfrmConfigMes* form = openWith({});
        // With no rows, the pick itself adds one.
        raiseEditButton(form, QStringLiteral("CDCONTAINER"), choice);

        QVERIFY(fx->dialogs().shown.isEmpty());
        QCOMPARE(form->cdsConfig->recordCount(), 1);
        // The added row stays in Insert, holding the picked code and grouping.
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Insert);
        QCOMPARE(form->cdsConfigCDCONTAINER->asString(), code);
        QCOMPARE(form->cdsConfigNRGRUPOEMB->value(), group);
        // The new row went through the insert rules: keys, numbers, defaults, focus.
        QCOMPARE(form->cdsConfigCDFILIAL->asString(), kBranch);
        QCOMPARE(form->cdsConfigCDSERVFILI->asString(), kService);
        // As the only row, it takes sequence 1 and order 1.
        QCOMPARE(form->cdsConfigNRSEQCNFMES->asInteger(), 1);
        QCOMPARE(form->cdsConfigNRORDCNFMES->asInteger(), 1);
        QCOMPARE(form->cdsConfigIDOPCCNFMES->asString(), QStringLiteral("N"));
        QCOMPARE(form->cdsConfigIDIMPCNFMES->asString(), QStringLiteral("S"));
        QCOMPARE(form->cdsConfigIDCONCNFMES->asString(), QStringLiteral("N"));
        QCOMPARE(form->cdsConfigIDTPPRATSEGM->asString(), QStringLiteral("S"));
        QCOMPARE(form->cdsConfigID->asString(), QStringLiteral("0"));
        QVERIFY(form->cdsConfigCDTIPOPRAT->isNull());
        // After the insert the selection moves to the dish-type column, whose value is still null.
        QCOMPARE(selectedField(form), QStringLiteral("CDTIPOPRAT"));
    }

    void packagingRefusedInsertWritesNothing()
    {
        // In the standard-menu mode the insert button is disabled, so no row can be added.
        TfrmConfigMes* form = openWith({}, QStringLiteral("S"));
        QVERIFY(!form->sbtIncluir->isEnabled());
        // The picker still opens, but its pick adds no row and shows no message.
        raiseEditButton(form, QStringLiteral("CDCONTAINER"), 5);

        QCOMPARE(fx->dialogs().searches.size(), 1);
        QCOMPARE(form->cdsConfig->recordCount(), 0);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    void everyClickFetchesTheListAgain()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("01"))});
        // The first click cancels, only to count the list: 8 entries.
        QVERIFY(clickEllipsis(form, 0, QStringLiteral("CDCONTAINER"), 0));
        QCOMPARE(fx->dialogs().searches.last().rowCount, kPackagingEntries);

        // A new entry is offered at the next click: the list came from the server again.
        fx->exec(QStringLiteral("INSERT INTO CNFDISTEMBSERV (CDCNFDISTEMBSERV, CDCONTAINER, NMCNFDISTEMBSERV, "
                                "IDPROPOSITO, NRORDEM) VALUES ('00007', '00001', 'MARMITEX Nº 9', 'C', 7)"));
        QVERIFY(clickEllipsis(form, 0, QStringLiteral("CDCONTAINER"), kPackagingEntries + 1));
        QCOMPARE(fx->dialogs().searches.size(), 2);
        QCOMPARE(fx->dialogs().searches.last().rowCount, kPackagingEntries + 1);
        QCOMPARE(form->cdsEmbalagem->recordCount(), kPackagingEntries + 1);
        QCOMPARE(form->cdsConfigCDCONTAINER->asString(), QStringLiteral("00007"));
        QCOMPARE(form->cdsConfigNRGRUPOEMB->asInteger(), 1);

        // Without the server the click fails before the picker opens; the row is kept.
        fx->stopServer();
        // With the server stopped, the click fails before any search opens. The count stays at 2
        // searches, one error message appears, and the row keeps 00007. The queued choice 3 is
        // never used.
        QVERIFY(clickEllipsis(form, 0, QStringLiteral("CDCONTAINER"), 3));
        QCOMPARE(fx->dialogs().searches.size(), 2);
        QCOMPARE(fx->dialogs().shown.size(), 1);
        QCOMPARE(fx->dialogs().shown.first().type, host::MsgDlgType::Error);
        QCOMPARE(form->cdsConfigCDCONTAINER->asString(), QStringLiteral("00007"));
    }

    void serverErrorInTheListIsShown()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("01"), QStringLiteral("00003"))});
        // Renaming the table makes the server's query for the list fail.
        fx->exec(QStringLiteral("ALTER TABLE CNFDISTEMBSERV RENAME TO CNFDISTEMBSERV_OLD"));

        QVERIFY(clickEllipsis(form, 0, QStringLiteral("CDCONTAINER"), 5));

        // No search opens. The server's error is the only message, and the row stays in Browse
        // with its code.
        QVERIFY(fx->dialogs().searches.isEmpty());
        QCOMPARE(fx->dialogs().shown.size(), 1);
        QVERIFY(!fx->dialogs().shown.first().text.isEmpty());
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QCOMPARE(form->cdsConfigCDCONTAINER->asString(), QStringLiteral("00003"));
    }

    // --- text of the packaging column ----------------------------------------------------------

    void packagingTextFollowsTheEditor_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("editorOpen");
        QTest::addColumn<bool>("codes"); // every row shows its code instead of its name

        // Only the packaging column with its editor open switches the display to codes, and then
        // for every row, not just the edited one.
        QTest::newRow("complement selected") << "DSCOMPLTPMES" << false << false;
        QTest::newRow("complement being edited") << "DSCOMPLTPMES" << true << false;
        QTest::newRow("packaging selected") << "CDCONTAINER" << false << false;
        QTest::newRow("packaging being edited") << "CDCONTAINER" << true << true;
    }

    void packagingTextFollowsTheEditor()
    {
        QFETCH(QString, field);
        QFETCH(bool, editorOpen);
        QFETCH(bool, codes);

        TfrmConfigMes* form = openWith({row(QStringLiteral("01"), QStringLiteral("00003")),
                                        row(QStringLiteral("02"), QStringLiteral("00004")), row(QStringLiteral("03"))});
        // Names come from NMCONTAINER. The third row has no packaging, so both of its expected
        // texts are empty.
        const QStringList names{textAt(form, 0, QStringLiteral("NMCONTAINER")),
                                textAt(form, 1, QStringLiteral("NMCONTAINER")), QString()};
        QCOMPARE(names[0], QStringLiteral("POTE 500 ML - SALADA"));
        const QStringList codeTexts{QStringLiteral("00003"), QStringLiteral("00004"), QString()};

        selectCell(form, 0, field);
        if (editorOpen) {
            pressKey(Qt::Key_F2);
            QVERIFY(form->dbgPadrao->editorMode());
        }

        const QStringList& expected = codes ? codeTexts : names;
        for (int row0 = 0; row0 < 3; ++row0)
            QCOMPARE(displayed(form, row0, QStringLiteral("CDCONTAINER")), expected[row0]);
        // The same text for painting and for the editor.
        for (bool display : {true, false}) {
            // Starting from ? shows the handler did write the text. Both the display call and the
            // editor call must give row 0's expected text.
            QString text = QStringLiteral("?");
            form->cdsConfigCDCONTAINERGetText(form->cdsConfigCDCONTAINER, &text, display);
            QCOMPARE(text, expected[0]);
        }
    }

    void packagingWithoutCodeShowsNothing()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("01"), QStringLiteral("00003"))});
        selectCell(form, 0, QStringLiteral("DSCOMPLTPMES"));
        form->cdsConfig->edit();
        form->cdsConfigCDCONTAINER->setValue(QString()); // as after clearing it with backspace
        // NMCONTAINER still holds the old name, so the empty display shows that the name is not
        // shown without a code.
        QVERIFY(!form->cdsConfigNMCONTAINER->asString().isEmpty());

        QCOMPARE(form->cdsConfigCDCONTAINER->displayText(), QString());
        QCOMPARE(displayed(form, 0, QStringLiteral("CDCONTAINER")), QString());
        // A code made only of spaces counts as no code as well.
        form->cdsConfigCDCONTAINER->setValue(QStringLiteral("   "));
        QCOMPARE(form->cdsConfigCDCONTAINER->displayText(), QString());
    }
};

QTEST_MAIN(TestPickers)
#include "tst_pickers.moc"
