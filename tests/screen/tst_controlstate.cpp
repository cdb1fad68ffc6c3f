// Which controls the user may use: the toolbar's seven record buttons with their menu
// items, the further control (sbtSair), the four ordering buttons with theirs, and the
// grid's editing option and column buttons, for every menu mode, record-set state, number
// of rows and state of the month.
#include "host/forms/DBGrid.h"
#include "host/forms/ExceptionBoundary.h"
#include "support/ScreenFixture.h"

#include <QtTest>

using testsupport::RowSpec;
using testsupport::ScreenFixture;

namespace {

// Each matrix row builds a fresh ScreenFixture from its menu setting, card parameters and month
// rows, opens TfrmConfigMes, drives cdsConfig into the named state, and then compares the enabled
// controls with strings of '1' and '0'. toolbarState and orderingState turn the controls into
// those strings, and they also check that each menu item matches its button. The Sair test follows
// one pending edit or insert through to its write and the form's closing. The creation test reads
// the ordering controls before any load. The Estilo_Botao test sets the grid's options and button
// styles itself before calling that method directly.
const QDate kOpenMonth(2025, 4, 1);    // later than the blocking date 1 March 2025
const QDate kBlockedMonth(2025, 3, 1); // equal to it: blocked

// Each enabled state as '1' or '0', checking on the way that every menu item mirrors
// its button.
QString toolbarState(TfrmConfigMes* form)
{
    QString state;
    const QList<QToolButton*> buttons = form->recordButtons();
    const QList<QAction*> items = form->recordMenuItems();
    // Buttons and items are paired by position, so recordMenuItems must list at least as many
    // items as there are buttons, in the same order. On a mismatch the function returns a message
    // instead of a state string, so the QCOMPARE in matrix fails and shows which item is wrong.
    for (int i = 0; i < buttons.size(); ++i) {
        if (buttons[i]->isEnabled() != items[i]->isEnabled())
            return QStringLiteral("item %1 does not mirror its button").arg(i + 1);
        state += buttons[i]->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return state;
}

QString orderingState(TfrmConfigMes* form)
{
    // The pairs are listed in the order of the table's ordering column: first, up, down, last.
    // "0011" therefore means down and last enabled.
    const std::pair<QAbstractButton*, QAction*> pairs[] = {{form->btnPrimeiro, form->mnuPrimeiro},
                                                           {form->btnItemUp, form->mnuCima},
                                                           {form->btnItemDown, form->mnuBaixo},
                                                           {form->btnUltimo, form->mnuUltimo}};
    QString state;
    for (const auto& [button, item] : pairs) {
        if (button->isEnabled() != item->isEnabled())
            return QStringLiteral("%1 does not mirror %2").arg(item->objectName(), button->objectName());
        state += button->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return state;
}

// One RowSpec per type code, taken in table order; for example, rowsOf(3) gives rows "01", "02"
// and "03". count must be between 0 and 5, because only five codes exist.
QList<RowSpec> rowsOf(int count)
{
    static const char* const kTypes[] = {"01", "02", "03", "04", "07"};
    QList<RowSpec> rows;
    for (int i = 0; i < count; ++i)
        rows << RowSpec(QString::fromLatin1(kTypes[i]));
    return rows;
}

// Linear search by field name that returns -1 when no grid column has that field. estiloBotao
// passes the result straight to setSelectedIndex and column().
int columnIndex(TfrmConfigMes* form, const QString& field)
{
    for (int i = 0; i < form->dbgPadrao->columnCount(); ++i)
        if (form->dbgPadrao->column(i)->fieldName() == field)
            return i;
    return -1;
}

} // namespace

// Each private slot ending in _data fills the table that QtTest then feeds, row by row, to the
// slot of the same name without the suffix.
class TestControlState : public QObject {
    Q_OBJECT

private slots:
    // The whole rule set as one table. mode: the standard-menu setting ("N", "S") or "D"
    // for a decentralised service. state: how the record set is left before checking.
    // toolbar: buttons 1..7; ordering: first, up, down, last.
    void matrix_data()
    {
        // The order of these columns must match the order in which the row lambda streams its
        // values.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("toolbar");
        QTest::addColumn<bool>("sair");
        QTest::addColumn<QString>("ordering");

        auto row = [](const char* mode, const char* state, int rows, bool open, const char* toolbar, bool sair,
                      const char* ordering) {
            // The row name is built from the inputs, for example "N browse 3 rows open".
            QTest::addRow("%s %s %d rows %s", mode, state, rows, open ? "open" : "blocked")
                << QString::fromLatin1(mode) << QString::fromLatin1(state) << rows << open
                << QString::fromLatin1(toolbar) << sair << QString::fromLatin1(ordering);
        };
        // another mode
        row("N", "browse", 0, true, "1000000", true, "0000");
        // With rows in an open month, buttons 1 to 5 are enabled and the two editing buttons (6
        // and 7) are not. On a single row every ordering control is off.
        row("N", "browse", 1, true, "1111100", true, "0000");
        // The cursor sits on the first of three rows, so first and up are off while down and last
        // are on.
        row("N", "browse", 3, true, "1111100", true, "0011");
        // A blocked month clears only button 3 and leaves the ordering rule unchanged.
        row("N", "browse", 3, false, "1101100", true, "0011");
        row("N", "browse", 1, false, "1101100", true, "0000");
        // While editing or inserting, only buttons 6 and 7 are enabled, whatever the month, and
        // sbtSair is disabled.
        row("N", "edit", 3, true, "0000011", false, "0000");
        row("N", "edit", 3, false, "0000011", false, "0000");
        row("N", "insert", 3, true, "0000011", false, "0000");
        row("N", "insert", 0, true, "0000011", false, "0000");
        row("N", "inactive", 3, true, "1000000", true, "0011"); // ordering keeps its state
        row("N", "inactive", 0, false, "1000000", true, "0000");
        // next() from the first row of three lands on the middle row, so all four ordering
        // controls are on.
        row("N", "scrolled to the middle", 3, true, "1111100", true, "1111");
        row("N", "scrolled to the last", 3, true, "1111100", true, "1100");
        // After post the changes are still unwritten, so the toolbar keeps its editing
        // configuration.
        row("N", "edited and posted", 3, true, "0000011", false, "1111");
        // The decentralised rows repeat the "N" expectations for the same states.
        row("D", "browse", 3, false, "1101100", true, "0011");
        row("D", "edit", 1, false, "0000011", false, "0000");
        row("D", "inactive", 2, true, "1000000", true, "0011");
        // standard-menu mode: no insert, change or delete; further control untouched
        row("S", "browse", 3, true, "0001100", true, "0000");
        row("S", "browse", 0, true, "0001100", true, "0000");
        row("S", "browse", 3, false, "0001100", true, "0000");
        row("S", "edit", 3, true, "0000011", true, "0000");
        row("S", "insert", 3, true, "0001100", true, "0000");
        row("S", "inactive", 3, true, "0001100", true, "0000");
        row("S", "scrolled to the middle", 3, true, "0001100", true, "0000");
        row("S", "edited and posted", 3, true, "0000011", true, "0000");
    }
    void matrix()
    {
        QFETCH(QString, mode);
        QFETCH(QString, state);
        QFETCH(int, rows);
        QFETCH(bool, open);
        QFETCH(QString, toolbar);
        QFETCH(bool, sair);
        QFETCH(QString, ordering);

        ScreenFixture fx;
        const QString branch = mode == "D" ? "0003" : "0001";
        const QString service = mode == "D" ? "00002" : "00001";
        const QDate month = open ? kOpenMonth : kBlockedMonth;
        fx.setMenuSetting(mode == "D" ? "S" : mode);
        fx.setCardParams(branch, 5, "N");
        fx.setMonthRows(branch, service, month, rowsOf(rows));
        TfrmConfigMes* form = fx.open(branch, service, month);
        // The setup is verified before any state change, so a failure here points at the fixture
        // rather than at the control rules.
        QCOMPARE(form->menuMode(), mode);
        QCOMPARE(form->monthOpen(), open);
        QCOMPARE(form->cdsConfig->recordCount(), rows);
        host::RecordSet* cds = form->cdsConfig;

        if (state == "edit") {
            cds->edit();
        } else if (state == "insert") {
            // In the standard-menu mode the row rules refuse inserts; the control state
            // of an insert is still defined, so the refusal is bypassed here.
            if (mode == "S")
                cds->beforeInsert = nullptr;
            cds->insert();
        } else if (state == "inactive") {
            // Habilita_Desabilita is called directly with the data source after close, so the
            // controls are recomputed for the inactive record set.
            cds->close();
            form->Habilita_Desabilita(form->dtsPadrao);
        } else if (state == "scrolled to the middle") {
            cds->next();
        } else if (state == "scrolled to the last") {
            // On the last of three rows down and last are off, which gives "1100".
            cds->last();
        } else if (state == "edited and posted") {
            cds->edit();
            form->cdsConfigDSCOMPLTPMES->setValue(QStringLiteral("MUDOU"));
            cds->post();
        }
        // Any dialog at this point means a rule refused the step; the dialog texts become the
        // failure message.
        QVERIFY2(fx.dialogs().texts().isEmpty(), qPrintable(fx.dialogs().texts().join('\n')));

        QCOMPARE(toolbarState(form), toolbar);
        QCOMPARE(form->sbtSair->isEnabled(), sair);
        QCOMPARE(form->mnuSair->isEnabled(), sair); // Operação → Sair follows its button
        QCOMPARE(orderingState(form), ordering);
        // Print button and its items are never touched; the pop-up items never either.
        QVERIFY(!form->sbtImprimir->isEnabled());
        QVERIFY(!form->mnuListagem->isEnabled());
        QVERIFY(!form->mnuConfigImpressora->isEnabled());
        QVERIFY(!form->mnuSubir->isVisible());
        QVERIFY(!form->mnuDescer->isVisible());
    }

    // Operação → Sair cannot close the form over a pending edit or insert, and closes it
    // again once the changes are written.
    void sairMenuFollowsItsButton_data()
    {
        QTest::addColumn<bool>("insert");
        QTest::newRow("row being edited") << false;
        QTest::newRow("row being inserted") << true;
    }
    void sairMenuFollowsItsButton()
    {
        QFETCH(bool, insert);
        ScreenFixture fx;
        // No setMenuSetting call is made, so the fixture's default menu setting applies.
        fx.setMonthRows("0001", "00001", kOpenMonth, rowsOf(3));
        TfrmConfigMes* form = fx.open("0001", "00001", kOpenMonth);
        QVERIFY(form->mnuSair->isEnabled());
        host::RecordSet* cds = form->cdsConfig;
        if (insert) {
            // The appended row gets a value in CDTIPOPRAT, so that posting and confirming it
            // produce no error.
            cds->append();
            form->cdsConfigCDTIPOPRAT->setValue(QStringLiteral("13"));
        } else {
            cds->edit();
            form->cdsConfigDSCOMPLTPMES->setValue(QStringLiteral("PENDENTE"));
        }
        QVERIFY(!form->sbtSair->isEnabled());
        QVERIFY(!form->mnuSair->isEnabled());

        // Triggering Sair over the pending change must leave the form visible and the record set
        // still in Insert or Edit.
        form->mnuSair->trigger();
        QCoreApplication::processEvents();
        QVERIFY(form->isVisible());
        QCOMPARE(cds->state(), insert ? host::DataSetState::Insert : host::DataSetState::Edit);

        // Posted but not written: the toolbar keeps its editing configuration.
        cds->post();
        QVERIFY(!form->mnuSair->isEnabled());

        // Queues a Yes answer for a question dialog raised while confirming.
        fx.dialogs().answers.enqueue(host::mrYes);
        host::guarded([&] { form->sbtConfirmarClick(form->sbtConfirmar); });
        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(),
                 qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        // A change count of zero shows that the confirm wrote the posted change, which is what
        // re-enables both Sair controls.
        QCOMPARE(cds->changeCount(), 0);
        QVERIFY(form->sbtSair->isEnabled());
        QVERIFY(form->mnuSair->isEnabled());
        form->mnuSair->trigger();
        // QTRY_VERIFY keeps processing events until the form is hidden, because the close may
        // happen through the event loop.
        QTRY_VERIFY(!form->isVisible());
    }

    // At creation the ordering controls are enabled; the first state change sets them.
    void orderingEnabledAtCreation()
    {
        ScreenFixture fx;
        // The form is created without fx.open, so no load or state change has yet run to set the
        // ordering controls.
        auto* form = host::createForm<TfrmConfigMes>();
        QCOMPARE(orderingState(form), QStringLiteral("1111"));
    }

    // Estilo_Botao adapts the grid to the selected column; the editing option and the
    // buttons are preset here as the column-enter rule and the loading would leave them.
    void estiloBotao_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("id");        // ID of the current row
        QTest::addColumn<QString>("column");    // selected column
        QTest::addColumn<bool>("editingBefore");
        QTest::addColumn<bool>("editorOpen");   // the cell editor open before
        QTest::addColumn<int>("dishTypeBefore"); // ButtonStyle of CDTIPOPRAT before
        QTest::addColumn<int>("containerBefore");
        QTest::addColumn<bool>("editing");       // expected afterwards
        QTest::addColumn<int>("dishType");
        QTest::addColumn<int>("container");
        QTest::addColumn<bool>("editorClosed");

        // The button styles are stored as ints so that the table columns can hold them.
        const int E = int(host::ButtonStyle::Ellipsis), N = int(host::ButtonStyle::None),
                  A = int(host::ButtonStyle::Auto);
        auto row = [](const char* name, const char* mode, bool open, const char* id, const char* column,
                      bool editingBefore, bool editorOpen, int dishBefore, int contBefore, bool editing, int dish,
                      int cont, bool editorClosed) {
            QTest::newRow(name) << QString::fromLatin1(mode) << open << QString::fromLatin1(id)
                                << QString::fromLatin1(column) << editingBefore << editorOpen << dishBefore
                                << contBefore << editing << dish << cont << editorClosed;
        };
        // Reading the rows: CDTIPOPRAT gets the ellipsis when the month is open or the row is new
        // (ID "0"). In a blocked month a received row (ID "1") loses editing, its button and its
        // open editor. The "S" mode never adds the button back.
        row("open month: ellipsis, nothing more", "N", true, "1", "CDTIPOPRAT", false, false, N, A, false, E, A, false);
        row("open month, editable stays", "N", true, "1", "CDTIPOPRAT", true, true, N, A, true, E, A, false);
        row("blocked, received row: locked", "N", false, "1", "CDTIPOPRAT", true, true, E, A, false, N, A, true);
        row("blocked, new row: editable", "N", false, "0", "CDTIPOPRAT", false, false, N, A, true, E, A, false);
        row("decentralised, blocked, received", "D", false, "1", "CDTIPOPRAT", true, false, E, A, false, N, A, true);
        row("standard menu: dish type untouched", "S", false, "1", "CDTIPOPRAT", true, false, E, A, true, E, A, false);
        row("standard menu, open: no button back", "S", true, "0", "CDTIPOPRAT", false, false, N, A, false, N, A,
            false);
        row("complement: always editable", "N", false, "1", "DSCOMPLTPMES", false, false, N, A, true, N, A, false);
        row("complement, standard menu", "S", true, "1", "DSCOMPLTPMES", false, false, N, A, true, N, A, false);
        row("packaging: ellipsis", "N", false, "1", "CDCONTAINER", false, false, N, N, false, N, E, false);
        row("packaging, standard menu", "S", true, "1", "CDCONTAINER", true, false, N, A, true, N, E, false);
        row("other column: nothing", "N", false, "1", "NMTIPOPRAT", false, false, N, E, false, N, E, false);
        row("flag column: nothing", "N", true, "0", "IDIMPCNFMES", true, false, E, E, true, E, E, false);
    }
    void estiloBotao()
    {
        QFETCH(QString, mode);
        QFETCH(bool, open);
        QFETCH(QString, id);
        QFETCH(QString, column);
        QFETCH(bool, editingBefore);
        QFETCH(bool, editorOpen);
        QFETCH(int, dishTypeBefore);
        QFETCH(int, containerBefore);
        QFETCH(bool, editing);
        QFETCH(int, dishType);
        QFETCH(int, container);
        QFETCH(bool, editorClosed);

        ScreenFixture fx;
        const QString branch = mode == "D" ? "0003" : "0001";
        const QString service = mode == "D" ? "00002" : "00001";
        const QDate month = open ? kOpenMonth : kBlockedMonth;
        fx.setMenuSetting(mode == "D" ? "S" : mode);
        fx.setCardParams(branch, 5, "N");
        fx.setMonthRows(branch, service, month, rowsOf(2));
        TfrmConfigMes* form = fx.open(branch, service, month);
        QCOMPARE(form->monthOpen(), open);
        host::RecordSet* cds = form->cdsConfig;
        // ID is overwritten only when the loaded row differs, so that a row can be made new or
        // received as the table asks.
        if (id != cds->fieldByName("ID")->asString()) {
            cds->edit();
            form->cdsConfigID->setValue(id);
            cds->post();
        }
        QCOMPARE(form->cdsConfigID->asString(), id);

        host::DBGrid* grid = form->dbgPadrao;
        // The selection is checked back, because the column index comes from columnIndex and must
        // match a real column.
        grid->setSelectedIndex(columnIndex(form, column));
        QCOMPARE(grid->selectedIndex(), columnIndex(form, column));
        host::Column* dish = grid->column(columnIndex(form, "CDTIPOPRAT"));
        host::Column* cont = grid->column(columnIndex(form, "CDCONTAINER"));
        dish->setButtonStyle(host::ButtonStyle(dishTypeBefore));
        cont->setButtonStyle(host::ButtonStyle(containerBefore));
        // Only the dgEditing bit is toggled; every other grid option is kept.
        grid->setOptions(editingBefore ? grid->options() | host::dgEditing : grid->options() & ~host::dgEditing);
        if (editorOpen)
            grid->setEditorMode(true);
        // The editor can only be open when editing is allowed, which is why the expectation
        // combines both flags.
        QCOMPARE(grid->editorMode(), editorOpen && editingBefore);
        const host::GridOptions otherOptions = grid->options() & ~host::dgEditing;

        form->Estilo_Botao();

        QCOMPARE(bool(grid->options() & host::dgEditing), editing);
        QCOMPARE(grid->options() & ~host::dgEditing, otherOptions);
        QCOMPARE(int(dish->buttonStyle()), dishType);
        QCOMPARE(int(cont->buttonStyle()), container);
        // Rows with editorClosed false do not check the editor state at all.
        if (editorClosed)
            QVERIFY(!grid->editorMode());
        QVERIFY(fx.dialogs().texts().isEmpty());
    }
};

// QTEST_MAIN provides main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestControlState)
#include "tst_controlstate.moc"
