// Dish-type rules of the month configuration form, on the real form against a demo
// database and a running application server: the code check with its two refusals, the
// check-diners flag shared across the rows of one dish type, and the flag toggle.
#include "host/forms/ConsisteForms.h"
#include "host/forms/DBGrid.h"
#include "host/util/Errors.h"
#include "support/ScreenFixture.h"

#include <QtTest>

#include <memory>

using host::DataSetState;
using testsupport::RowSpec;
using testsupport::ScreenFixture;

namespace {

const QString kBranch = QStringLiteral("0001");
// This branch gets no card parameters in any test, so the consistency pass runs with sharing
// unset.
const QString kBranchWithoutParams = QStringLiteral("0003");
const QString kService = QStringLiteral("00001");
const QDate kOpenMonth(2025, 4, 1); // open for both branches on the fixture's processing date

const QString kMustBeGiven = QStringLiteral("Tipo de Prato deve ser informado.");
const QString kNotRegistered = QStringLiteral("Tipo de Prato não cadastrado.");

// Returns the field name of the grid's selected column, or an empty string when no field is
// selected. The tests use it to see where a refusal moved the focus.
QString selectedFieldName(TfrmConfigMes* form)
{
    host::Field* field = form->dbgPadrao->selectedField();
    return field ? field->fieldName() : QString();
}

// Selects a grid column by the index that Consiste::IndiceCol finds for the field name.
void selectColumn(TfrmConfigMes* form, const QString& fieldName)
{
    form->dbgPadrao->setSelectedIndex(Consiste::IndiceCol(form->dbgPadrao, fieldName));
}

// A field of the row at a 1-based position of the menu order, read without moving.
QString valueAt(TfrmConfigMes* form, int recNo, const QString& fieldName)
{
    // The 1-based position is converted to the record set's 0-based row index.
    return form->cdsConfig->valueAt(recNo - 1, form->cdsConfig->fieldByName(fieldName)->index()).toString();
}

QString opposite(const QString& flag)
{
    // Any value other than "S" yields "S", so untouched rows are always set to the opposite of the
    // flag being written.
    return flag == "S" ? QStringLiteral("N") : QStringLiteral("S");
}

} // namespace

// The declaration lets DataSetState be used as a QTest data column and read with QFETCH.
Q_DECLARE_METATYPE(host::DataSetState)

class TestDishType : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> fixture;

    // Stores the given rows for the month, opens the form on it, and clears the dialogs seen while
    // loading. Each test then sees only the dialogs its own actions cause.
    TfrmConfigMes* openMonth(const QList<RowSpec>& rows, const QString& branch = kBranch)
    {
        fixture->setMonthRows(branch, kService, kOpenMonth, rows);
        TfrmConfigMes* form = fixture->open(branch, kService, kOpenMonth);
        fixture->dialogs().clear();
        return form;
    }

    // Another user removes a dish type that stored rows still name.
    void removeDishType(const QString& code)
    {
        // The row is deleted with SQLite's foreign-key enforcement off, so rows that still name
        // the code are kept. Enforcement is switched back on afterwards.
        fixture->exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        fixture->exec(QStringLiteral("DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = ?"), {code});
        fixture->exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    }

private slots:
    // init and cleanup run around every test function and every data row, so each row starts from
    // a freshly loaded demo database.
    void init()
    {
        fixture = std::make_unique<ScreenFixture>();
        // A code in letters, to show that the look-up matches case exactly.
        fixture->exec(QStringLiteral("INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES ('AB', 'LETRAS')"));
    }
    void cleanup() { fixture.reset(); }

    void validation_data()
    {
        // Columns: the text typed into the code, whether the code is required, the expected error
        // (empty means none), the code left in the field, and the name shown after the check.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");

        // The row edited is dish type 02, FEIJÃO.
        QTest::newRow("empty, not required") << "" << false << "" << "" << "FEIJÃO";
        // A blank code that is not required is accepted as typed, with no error and no trimming.
        QTest::newRow("blank, not required") << " " << false << "" << " " << "FEIJÃO";
        QTest::newRow("empty, required") << "" << true << kMustBeGiven << "" << "FEIJÃO";
        QTest::newRow("blank, required") << "  " << true << kMustBeGiven << "  " << "FEIJÃO";
        // A single character is fitted to two with a leading zero: "1" becomes "01" and shows the
        // name ARROZ.
        QTest::newRow("one character fitted") << "1" << false << "" << "01" << "ARROZ";
        QTest::newRow("one character fitted, required") << "4" << true << "" << "04" << "PRATO PRINCIPAL";
        // Surrounding blanks are dropped before fitting, so " 5" becomes "05".
        QTest::newRow("blanks around dropped") << " 5" << true << "" << "05" << "GUARNIÇÃO";
        QTest::newRow("letters") << "AB" << true << "" << "AB" << "LETRAS";
        // The look-up matches case exactly, so "ab" does not find "AB" and is refused even when
        // not required.
        QTest::newRow("other case is not the code") << "ab" << false << kNotRegistered << "ab" << "FEIJÃO";
        QTest::newRow("unknown code") << "99" << true << kNotRegistered << "99" << "FEIJÃO";
        // A refused code keeps its fitted text: "x" becomes "0x" and the name stays FEIJÃO from
        // the edited row.
        QTest::newRow("unknown code keeps the fitted text") << "x" << false << kNotRegistered << "0x" << "FEIJÃO";
    }
    void validation()
    {
        QFETCH(QString, typed);
        QFETCH(bool, required);
        QFETCH(QString, message);
        QFETCH(QString, code);
        QFETCH(QString, name);

        // The row being edited is the first one (02). A column other than the code is selected so
        // that a refusal's focus move can be seen.
        TfrmConfigMes* form = openMonth({RowSpec("02"), RowSpec("03")});
        selectColumn(form, "DSCOMPLTPMES");
        form->cdsConfig->edit();
        form->cdsConfigCDTIPOPRAT->setAsString(typed);

        // When no refusal is expected, the check returns normally and shows nothing.
        if (message.isEmpty()) {
            form->Vd_TipoPrat(required);
            QVERIFY(fixture->dialogs().shown.isEmpty());
        } else {
            // A refusal shows one error dialog, throws host::Abort and moves the grid to the code
            // column.
            QVERIFY_THROWS_EXCEPTION(host::Abort, form->Vd_TipoPrat(required));
            QCOMPARE(fixture->dialogs().texts(), QStringList{message});
            QCOMPARE(fixture->dialogs().shown.first().type, host::MsgDlgType::Error);
            QCOMPARE(selectedFieldName(form), QStringLiteral("CDTIPOPRAT"));
        }
        // Both outcomes leave the record in edit, holding the code and name listed in the data
        // row.
        QCOMPARE(form->cdsConfig->state(), DataSetState::Edit);
        QCOMPARE(form->cdsConfigCDTIPOPRAT->asString(), code);
        QCOMPARE(form->cdsConfigNMTIPOPRAT->asString(), name);
    }

    // A row in browse is not checked at all, even when the code is required.
    void browsedRowIsNeverChecked()
    {
        // A one-character code that exists as such: checking it would fit it to "01".
        fixture->exec(QStringLiteral("INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES ('1', 'CURTO')"));
        TfrmConfigMes* form = openMonth({RowSpec("1"), RowSpec("02")});
        selectColumn(form, "DSCOMPLTPMES");

        form->Vd_TipoPrat(true);

        QVERIFY(fixture->dialogs().shown.isEmpty());
        QCOMPARE(form->cdsConfig->state(), DataSetState::Browse);
        QCOMPARE(form->cdsConfigCDTIPOPRAT->asString(), QStringLiteral("1"));
        QCOMPARE(form->cdsConfigNMTIPOPRAT->asString(), QStringLiteral("CURTO"));
        QCOMPARE(selectedFieldName(form), QStringLiteral("DSCOMPLTPMES"));
    }

    void dishTypeRemovedMeanwhileIsRefusedAtNextPost()
    {
        fixture->exec(QStringLiteral("INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES ('77', 'TEMPORÁRIO')"));
        TfrmConfigMes* form = openMonth({RowSpec("01"), RowSpec("02")});
        form->cdsConfig->append();
        form->cdsConfigCDTIPOPRAT->setAsString("77");
        // Posting the appended row with code 77 fills in the name TEMPORÁRIO.
        form->cdsConfig->post();
        QCOMPARE(form->cdsConfigNMTIPOPRAT->asString(), QStringLiteral("TEMPORÁRIO"));

        // The code is deleted afterwards, and only the complement is then edited.
        fixture->exec(QStringLiteral("DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = '77'"));
        selectColumn(form, "DSCOMPLTPMES");
        form->cdsConfig->edit();
        form->cdsConfigDSCOMPLTPMES->setAsString("SEM TIPO");

        // Posting re-checks the code even though it was not edited. The post is refused, the
        // record stays in edit with the typed complement, the name is unchanged, and the focus is
        // on the code.
        QVERIFY_THROWS_EXCEPTION(host::Abort, form->cdsConfig->post());
        QCOMPARE(fixture->dialogs().texts(), QStringList{kNotRegistered});
        QCOMPARE(form->cdsConfig->state(), DataSetState::Edit);
        QCOMPARE(form->cdsConfigDSCOMPLTPMES->asString(), QStringLiteral("SEM TIPO"));
        QCOMPARE(form->cdsConfigNMTIPOPRAT->asString(), QStringLiteral("TEMPORÁRIO"));
        QCOMPARE(selectedFieldName(form), QStringLiteral("CDTIPOPRAT"));
    }

    void failingLookUpMovesFocusAndPassesOn()
    {
        TfrmConfigMes* form = openMonth({RowSpec("01"), RowSpec("02")});
        selectColumn(form, "DSCOMPLTPMES");
        form->cdsConfig->edit();
        form->cdsConfigCDTIPOPRAT->setAsString("02");

        // Renaming the table makes the look-up query itself fail.
        fixture->exec(QStringLiteral("ALTER TABLE TIPOPRAT RENAME TO TIPOPRAT_FORA"));
        // The scope guard renames the table back even when a check below returns early from the
        // test.
        auto renameBack = qScopeGuard([&] {
            fixture->exec(QStringLiteral("ALTER TABLE TIPOPRAT_FORA RENAME TO TIPOPRAT"));
        });

        // A failing query passes on as host::Error rather than host::Abort, yet the focus still
        // moves to the code column and the edit stays open.
        QVERIFY_THROWS_EXCEPTION(host::Error, form->Vd_TipoPrat(false));
        QCOMPARE(selectedFieldName(form), QStringLiteral("CDTIPOPRAT"));
        QCOMPARE(form->cdsConfig->state(), DataSetState::Edit);
        // The name still reads ARROZ from row 01, because the failed look-up did not replace it.
        QCOMPARE(form->cdsConfigNMTIPOPRAT->asString(), QStringLiteral("ARROZ"));
    }

    void consistencyPass_data()
    {
        QTest::addColumn<QString>("branch");
        // The rows are rec 1 X (02), rec 2 A (04), rec 3 B (04), rec 4 C (04, an option) and rec 5
        // Y (02). B's outcome is the one being varied.
        QTest::addColumn<QString>("sharing"); // IDSOMACOMEST of the branch
        QTest::addColumn<QString>("optionA");
        QTest::addColumn<QString>("flagB");
        QTest::addColumn<QString>("newFlagA");
        QTest::addColumn<QString>("expectedB");

        // The new flag reaches B only when the branch shares (S) and A is not an option. Not
        // sharing, having no card parameters, or A being an option all leave B as it was.
        QTest::newRow("shared, yes spreads") << kBranch << "S" << "N" << "N" << "S" << "S";
        QTest::newRow("shared, no spreads") << kBranch << "S" << "N" << "S" << "N" << "N";
        QTest::newRow("not shared") << kBranch << "N" << "N" << "N" << "S" << "N";
        QTest::newRow("no card parameters") << kBranchWithoutParams << "" << "N" << "N" << "S" << "N";
        QTest::newRow("current row is an option") << kBranch << "S" << "S" << "N" << "S" << "N";
    }
    void consistencyPass()
    {
        QFETCH(QString, branch);
        QFETCH(QString, sharing);
        QFETCH(QString, optionA);
        QFETCH(QString, flagB);
        QFETCH(QString, newFlagA);
        QFETCH(QString, expectedB);

        // Card parameters are written only when a sharing value is given. The branch without
        // parameters relies on having none.
        if (!sharing.isEmpty())
            fixture->setCardParams(branch, 5, sharing);
        // Every row not meant to change starts with the opposite of the new flag, so any spread
        // onto it would be seen.
        const QString other = opposite(newFlagA);
        // X and Y are another dish type; A, B and C share one, C being an option.
        TfrmConfigMes* form = openMonth({RowSpec("02").withCheckDiners(other),
                                         RowSpec("04").withOption(optionA).withCheckDiners(other),
                                         RowSpec("04").withCheckDiners(flagB),
                                         RowSpec("04").withOption("S").withCheckDiners(other),
                                         RowSpec("02").withCheckDiners(other)},
                                        branch);
        int afterPostRuns = 0;
        auto afterPost = form->cdsConfig->afterPost;
        // The form's after-post handler is wrapped to count its runs, and the original is still
        // called each time.
        form->cdsConfig->afterPost = [&afterPostRuns, afterPost](host::RecordSet* set) {
            ++afterPostRuns;
            afterPost(set);
        };

        // Record 2 is A, the row the user edits.
        form->cdsConfig->setRecNo(2);
        form->cdsConfig->edit();
        form->cdsConfigIDCONCNFMES->setAsString(newFlagA);
        form->cdsConfig->post();

        QCOMPARE(valueAt(form, 2, "IDCONCNFMES"), newFlagA);
        QCOMPARE(valueAt(form, 3, "IDCONCNFMES"), expectedB);
        // C is an option and X and Y are another dish type, so all three keep their starting flag.
        QCOMPARE(valueAt(form, 4, "IDCONCNFMES"), other);
        QCOMPARE(valueAt(form, 1, "IDCONCNFMES"), other);
        QCOMPARE(valueAt(form, 5, "IDCONCNFMES"), other);
        // Back on A, browsing, grid live again; the rows it posted did not start the pass again.
        QCOMPARE(form->cdsConfig->recNo(), 2);
        // The sequence number 2 confirms that the current record is A itself, not just position 2.
        QCOMPARE(form->cdsConfigNRSEQCNFMES->asInteger(), 2);
        QCOMPARE(form->cdsConfig->state(), DataSetState::Browse);
        QVERIFY(!form->cdsConfig->controlsDisabled());
        // A single run shows that the posts made by the pass did not trigger the pass again.
        QCOMPARE(afterPostRuns, 1);
        QVERIFY(fixture->dialogs().shown.isEmpty());
    }

    void consistencyPassStopsAtRefusedRow()
    {
        fixture->setCardParams(kBranch, 5, "S");
        // Records 1, 2 and 4 share dish type 04; the user edits record 2.
        TfrmConfigMes* form = openMonth({RowSpec("04"), RowSpec("04"),
                                         RowSpec("02"), RowSpec("04")});
        // The dish type disappears right after the user's row was stored.
        bool removed = false;
        auto afterPost = form->cdsConfig->afterPost;
        form->cdsConfig->afterPost = [&, afterPost](host::RecordSet* set) {
            // std::exchange returns false only on the first run, so dish type 04 is removed
            // exactly once. This happens after the user's row is stored and before the original
            // handler starts the pass.
            if (!std::exchange(removed, true))
                removeDishType("04");
            afterPost(set);
        };
        selectColumn(form, "DSCOMPLTPMES");
        form->cdsConfig->setRecNo(2);
        form->cdsConfig->edit();
        form->cdsConfigIDCONCNFMES->setAsString("S");

        // The pass's post of record 1 re-checks the now missing code, and the refusal escapes the
        // user's post as host::Abort.
        QVERIFY_THROWS_EXCEPTION(host::Abort, form->cdsConfig->post());

        QCOMPARE(fixture->dialogs().texts(), QStringList{kNotRegistered});
        // The pass stopped on the first row it had to store: that row stays in edit with the
        // new flag, the user's row keeps what it stored, the rows after are not reached.
        QCOMPARE(form->cdsConfig->state(), DataSetState::Edit);
        QCOMPARE(form->cdsConfig->recNo(), 1);
        QCOMPARE(form->cdsConfigIDCONCNFMES->asString(), QStringLiteral("S"));
        QCOMPARE(valueAt(form, 2, "IDCONCNFMES"), QStringLiteral("S"));
        QCOMPARE(valueAt(form, 4, "IDCONCNFMES"), QStringLiteral("N"));
        QVERIFY(!form->cdsConfig->controlsDisabled());
        QCOMPARE(selectedFieldName(form), QStringLiteral("CDTIPOPRAT"));

        // With the dish type back, storing the refused row runs the pass again: the after-post
        // handler was attached again despite the failure.
        fixture->exec(QStringLiteral("INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES ('04', 'PRATO PRINCIPAL')"));
        fixture->dialogs().clear();
        // Posting record 1 again runs the whole pass. Record 4 now gets S, while record 3 (dish
        // 02) keeps N and the cursor returns to record 1.
        form->cdsConfig->post();
        QCOMPARE(valueAt(form, 4, "IDCONCNFMES"), QStringLiteral("S"));
        QCOMPARE(valueAt(form, 3, "IDCONCNFMES"), QStringLiteral("N"));
        QCOMPARE(form->cdsConfig->recNo(), 1);
        QVERIFY(fixture->dialogs().shown.isEmpty());
    }

    void flagToggle_data()
    {
        // An invalid QVariant in `typed` means no edit is made before toggling.
        QTest::addColumn<QString>("selected"); // field of the grid's selected column
        QTest::addColumn<QString>("stored");   // IDIMPCNFMES as loaded
        QTest::addColumn<QVariant>("typed");   // written in edit first, when valid
        QTest::addColumn<QString>("expected");
        QTest::addColumn<DataSetState>("state");

        QTest::newRow("selected, S becomes N") << "IDIMPCNFMES" << "S" << QVariant() << "N" << DataSetState::Edit;
        QTest::newRow("selected, N becomes S") << "IDIMPCNFMES" << "N" << QVariant() << "S" << DataSetState::Edit;
        // A value other than N (empty, or "X") toggles to S, never to N.
        QTest::newRow("selected, empty becomes S")
            << "IDIMPCNFMES" << "S" << QVariant(QString()) << "S" << DataSetState::Edit;
        QTest::newRow("selected, other letter becomes S")
            << "IDIMPCNFMES" << "N" << QVariant(QStringLiteral("X")) << "S" << DataSetState::Edit;
        // When another column is selected, the toggle leaves the value and the browse state alone,
        // even for another flag column.
        QTest::newRow("other column selected") << "DSCOMPLTPMES" << "S" << QVariant() << "S" << DataSetState::Browse;
        QTest::newRow("other flag selected") << "IDOPCCNFMES" << "N" << QVariant() << "N" << DataSetState::Browse;
    }
    void flagToggle()
    {
        QFETCH(QString, selected);
        QFETCH(QString, stored);
        QFETCH(QVariant, typed);
        QFETCH(QString, expected);
        QFETCH(DataSetState, state);

        RowSpec toggled("01");
        // The print flag is set directly on the spec, so the row loads with the value under test.
        toggled.print = stored;
        TfrmConfigMes* form = openMonth({toggled, RowSpec("02")});
        selectColumn(form, selected);
        if (typed.isValid()) {
            form->cdsConfig->edit();
            form->cdsConfigIDIMPCNFMES->setValue(typed);
        }

        // The toggle acts only when the grid's selected column is the named field; it then puts
        // the record in edit.
        form->Sel_Index(form->cdsConfig, "IDIMPCNFMES");

        QCOMPARE(form->cdsConfigIDIMPCNFMES->asString(), expected);
        QCOMPARE(form->cdsConfig->state(), state);
        // The option flag stays N in every case, so the toggle writes only its own field.
        QCOMPARE(form->cdsConfigIDOPCCNFMES->asString(), QStringLiteral("N"));
    }

    void flagToggleOnEmptySet()
    {
        // No rows are stored for the month, so there is no record to toggle.
        TfrmConfigMes* form = openMonth({});
        selectColumn(form, "IDIMPCNFMES");

        form->Sel_Index(form->cdsConfig, "IDIMPCNFMES");

        // With no records, the toggle neither enters edit nor appends a row.
        QCOMPARE(form->cdsConfig->state(), DataSetState::Browse);
        QCOMPARE(form->cdsConfig->recordCount(), 0);
    }
};

QTEST_MAIN(TestDishType)
#include "tst_dishtype.moc"
