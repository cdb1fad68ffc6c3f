// Moving dish types up, down, to the top and to the bottom of the month menu: the real
// form against the demo database and a running application server.
#include "tst_grid_support.h"

#include "host/util/Errors.h"

#include <QAction>
#include <QApplication>
#include <QtTest>

#include <memory>

using namespace gridtest;

namespace {

using Orders = QList<int>; // order numbers of the rows with sequence numbers 1, 2, 3, ...

// Builds one row per entry of orders: row i gets sequence i + 1, order number orders[i] and a dish
// type that is i + 1 zero-padded to two digits. For example, {2, 5, 9} gives dish types "01", "02"
// and "03", sequences 1, 2 and 3, and orders 2, 5 and 9.
QList<RowSpec> rowsWithOrders(const Orders& orders)
{
    QList<RowSpec> rows;
    for (int i = 0; i < orders.size(); ++i) {
        RowSpec row;
        // failingPostStopsTheMove rebuilds this same two-digit code from a sequence number when it
        // deletes that row's dish type.
        row.dishType = QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        row.seq = i + 1;
        row.order = orders[i];
        rows << row;
    }
    return rows;
}

// Returns the form's order numbers listed by sequence number, in the same shape as Orders. It
// compares directly with the table data, whatever order the grid shows the rows in.
Orders ordersOf(TfrmConfigMes* form)
{
    return ordersBySeq(form).values();
}

// Every field but the order number, by sequence number.
QMap<int, QVariantList> otherValues(TfrmConfigMes* form)
{
    QMap<int, QVariantList> values;
    for (int row = 0; row < form->cdsConfig->recordCount(); ++row) {
        QVariantList list;
        for (host::Field* field : form->cdsConfig->fields())
            if (field->fieldName() != QLatin1String("NRORDCNFMES"))
                list << valueAt(form, row, field->fieldName());
        // The map is keyed by sequence rather than by row position, because a move changes the row
        // positions. Comparing the maps before and after a move shows that only NRORDCNFMES
        // changed.
        values.insert(valueAt(form, row, QStringLiteral("NRSEQCNFMES")).toInt(), list);
    }
    return values;
}

// Reads the month's rows back from the database rather than from the form, so it shows only what
// has actually been written. It is keyed by sequence, like ordersOf.
Orders storedOrders(ScreenFixture& fx)
{
    QMap<int, int> bySeq;
    for (const QVariantMap& row : fx.monthRows(kBranch, kService, kOpenMonth))
        bySeq.insert(row.value(QStringLiteral("NRSEQCNFMES")).toInt(), row.value(QStringLiteral("NRORDCNFMES")).toInt());
    return bySeq.values();
}

int currentSeq(TfrmConfigMes* form)
{
    // Returns the sequence number of the dataset's current record; the tests use it to check that
    // the moved row stays current.
    return form->cdsConfigNRSEQCNFMES->asInteger();
}

// btnPrimeiro, btnItemUp, btnItemDown, btnUltimo; each menu item must mirror its button.
QList<bool> orderingButtons(TfrmConfigMes* form)
{
    // The flags come in the order first, up, down, last, which is the order kFirstGroupDisabled
    // and kLastGroupDisabled use.
    return {form->btnPrimeiro->isEnabled(), form->btnItemUp->isEnabled(), form->btnItemDown->isEnabled(),
            form->btnUltimo->isEnabled()};
}

QList<bool> orderingMenuItems(TfrmConfigMes* form)
{
    return {form->mnuPrimeiro->isEnabled(), form->mnuCima->isEnabled(), form->mnuBaixo->isEnabled(),
            form->mnuUltimo->isEnabled()};
}

void enableOrderingControls(TfrmConfigMes* form)
{
    // Enables all four buttons and the four matching menu items. Any control found disabled
    // afterwards was then disabled by the handler under test, not left so by the form's state at
    // load.
    for (QWidget* button : {static_cast<QWidget*>(form->btnPrimeiro), static_cast<QWidget*>(form->btnItemUp),
                            static_cast<QWidget*>(form->btnItemDown), static_cast<QWidget*>(form->btnUltimo)})
        button->setEnabled(true);
    for (QAction* item : {form->mnuPrimeiro, form->mnuCima, form->mnuBaixo, form->mnuUltimo})
        item->setEnabled(true);
}

// Any operation other than "up", "down" or "first" yields the last button; runHandler falls back
// the same way.
host::TButtonFlat* buttonFor(TfrmConfigMes* form, const QString& operation)
{
    if (operation == QLatin1String("up"))
        return form->btnItemUp;
    if (operation == QLatin1String("down"))
        return form->btnItemDown;
    if (operation == QLatin1String("first"))
        return form->btnPrimeiro;
    return form->btnUltimo;
}

// The handler itself, for states in which its controls are (rightly) disabled.
void runHandler(TfrmConfigMes* form, const QString& operation)
{
    // Calls the click handlers directly, so the move runs even where the button or item is
    // disabled and a mouse click would do nothing.
    if (operation == QLatin1String("up"))
        form->btnItemUpClick(form);
    else if (operation == QLatin1String("down"))
        form->btnItemDownClick(form);
    else if (operation == QLatin1String("first"))
        form->btnPrimeiroClick(form);
    else
        form->btnUltimoClick(form);
}

// Enabled flags in the order of orderingButtons. kFirstGroupDisabled turns off first and up;
// kLastGroupDisabled turns off down and last.
const QList<bool> kAllEnabled{true, true, true, true};
const QList<bool> kFirstGroupDisabled{false, false, true, true};
const QList<bool> kLastGroupDisabled{true, true, false, false};

} // namespace

class TestOrdering : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> fx;

    TfrmConfigMes* openWith(const Orders& orders)
    {
        // Stores the rows in the database for the open month before the form opens, so every test
        // starts from a known loaded order.
        fx->setMonthRows(kBranch, kService, kOpenMonth, rowsWithOrders(orders));
        return fx->open(kBranch, kService, kOpenMonth);
    }

private slots:
    // A fresh fixture is made for each test function and each data row, so no move or pending
    // change carries over.
    void init() { fx = std::make_unique<ScreenFixture>(); }
    void cleanup() { fx.reset(); }

    void movesRenumberOnlyTheRowsConcerned_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<Orders>("orders");
        QTest::addColumn<int>("movedSeq");
        QTest::addColumn<Orders>("expected");
        QTest::addColumn<int>("expectedRecNo");
        QTest::addColumn<QList<bool>>("expectedButtons");

        // Up and down exchange the order numbers of the moved row and its menu neighbour: here
        // sequence 3 takes 2 and sequence 2 takes 3. expectedRecNo is the moved row's position in
        // menu order afterwards.
        QTest::newRow("up on 3 of 1-2-3-4") << "up" << Orders{1, 2, 3, 4} << 3 << Orders{1, 3, 2, 4} << 2 << kAllEnabled;
        QTest::newRow("down on 3 of 1-2-3-4") << "down" << Orders{1, 2, 3, 4} << 3 << Orders{1, 2, 4, 3} << 4 << kAllEnabled;
        // The neighbour is found by menu order, not by adjacent numbers: with 2, 5, 9, moving 9 up
        // exchanges it with 5, giving 2, 9, 5.
        QTest::newRow("up across gaps on 9 of 2-5-9") << "up" << Orders{2, 5, 9} << 3 << Orders{2, 9, 5} << 2 << kAllEnabled;
        QTest::newRow("down across gaps on 2 of 2-5-9") << "down" << Orders{2, 5, 9} << 1 << Orders{5, 2, 9} << 2 << kAllEnabled;
        QTest::newRow("up onto the first place") << "up" << Orders{1, 2, 3} << 2 << Orders{2, 1, 3} << 1 << kAllEnabled;
        // First gives the moved row 1 and adds one to each row before it, so 2 and 5 become 3 and
        // 6. Last subtracts one from each row after the moved row, so 5 and 9 become 4 and 8, and
        // the moved row takes the highest number, 9.
        QTest::newRow("first on 9 of 2-5-9") << "first" << Orders{2, 5, 9} << 3 << Orders{3, 6, 1} << 1 << kFirstGroupDisabled;
        QTest::newRow("last on 2 of 2-5-9") << "last" << Orders{2, 5, 9} << 1 << Orders{9, 4, 8} << 3 << kLastGroupDisabled;
        // Rows beyond the moved one keep their numbers: moving 3 of 1-2-3-4 to first shifts 1 and
        // 2 to 2 and 3, while 4 stays.
        QTest::newRow("first on 3 of 1-2-3-4") << "first" << Orders{1, 2, 3, 4} << 3 << Orders{2, 3, 1, 4} << 1 << kFirstGroupDisabled;
        QTest::newRow("last on 2 of 1-2-3-4") << "last" << Orders{1, 2, 3, 4} << 2 << Orders{1, 4, 2, 3} << 4 << kLastGroupDisabled;
        QTest::newRow("first from the middle of 1-2-3-4-5") << "first" << Orders{1, 2, 3, 4, 5} << 3 << Orders{2, 3, 1, 4, 5} << 1 << kFirstGroupDisabled;
        QTest::newRow("last from the middle of 1-2-3-4-5") << "last" << Orders{1, 2, 3, 4, 5} << 3 << Orders{1, 2, 5, 3, 4} << 5 << kLastGroupDisabled;
    }

    void movesRenumberOnlyTheRowsConcerned()
    {
        QFETCH(QString, operation);
        QFETCH(Orders, orders);
        QFETCH(int, movedSeq);
        QFETCH(Orders, expected);
        QFETCH(int, expectedRecNo);
        QFETCH(QList<bool>, expectedButtons);

        TfrmConfigMes* form = openWith(orders);
        QCOMPARE(ordersOf(form), orders);
        // Makes the row to move current, as the user would by selecting it in the grid.
        QVERIFY(form->cdsConfig->locate(QStringLiteral("NRSEQCNFMES"), movedSeq));
        // Captured before the move, to show afterwards that only order numbers changed.
        const auto before = otherValues(form);

        // A real mouse click reaches the handler only through an enabled button; every data row
        // starts on a row where the button is enabled.
        QTest::mouseClick(buttonFor(form, operation), Qt::LeftButton);

        QCOMPARE(ordersOf(form), expected);
        QCOMPARE(otherValues(form), before);
        QCOMPARE(currentSeq(form), movedSeq);
        QCOMPARE(form->cdsConfig->recNo(), expectedRecNo);
        // After the move the dataset is back in browse, under the CONFIG index, with its controls
        // enabled and no dialog shown.
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QCOMPARE(form->cdsConfig->indexName(), QStringLiteral("CONFIG"));
        QVERIFY(!form->cdsConfig->controlsDisabled());
        QVERIFY(fx->dialogs().shown.isEmpty());

        // A pending change like any other: nothing written, the toolbar waits for confirm or cancel.
        QVERIFY(form->cdsConfig->changeCount() > 0);
        // The database still holds the loaded order, because the move is only pending in the
        // dataset until it is confirmed.
        QCOMPARE(storedOrders(*fx), orders);
        QVERIFY(form->sbtConfirmar->isEnabled());
        QVERIFY(form->sbtCancelar->isEnabled());
        QVERIFY(!form->sbtIncluir->isEnabled());

        // After each move the buttons and the menu items must show the same enabled state.
        QCOMPARE(orderingButtons(form), expectedButtons);
        QCOMPARE(orderingMenuItems(form), expectedButtons);
    }

    // Rows sharing a dish type with the diners summed over it (IDSOMACOMEST "S"): every
    // post of the move runs the consistency pass, which changes the other rows of that
    // dish type in the middle of the renumbering. The moves still end with one number per
    // row, the moved row current, the flag the same on the whole dish type, and a write
    // the server accepts.
    void sharedDishTypeWithSummedDiners_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("movedSeq");
        QTest::addColumn<Orders>("expected");
        QTest::addColumn<int>("expectedRecNo");
        QTest::addColumn<QString>("diners"); // IDCONCNFMES of every row of dish type 01

        QTest::newRow("first, flag N") << "first" << 5 << Orders{2, 3, 4, 5, 1} << 1 << "N";
        QTest::newRow("first, flag S") << "first" << 3 << Orders{2, 3, 1, 4, 5} << 1 << "S";
        QTest::newRow("last, the flag changed on the way") << "last" << 1 << Orders{5, 1, 2, 3, 4} << 5 << "S";
        QTest::newRow("up") << "up" << 3 << Orders{1, 3, 2, 4, 5} << 2 << "S";
        QTest::newRow("down") << "down" << 1 << Orders{2, 1, 3, 4, 5} << 2 << "N";
    }
    void sharedDishTypeWithSummedDiners()
    {
        QFETCH(QString, operation);
        QFETCH(int, movedSeq);
        QFETCH(Orders, expected);
        QFETCH(int, expectedRecNo);
        QFETCH(QString, diners);

        // Dish type 01 three times, with differing check-diners flags as stored.
        QList<RowSpec> rows = rowsWithOrders({1, 2, 3, 4, 5});
        // Sequences 1, 3 and 5 share dish type 01, and only sequence 3 stores "S" as its
        // check-diners flag.
        rows[0].dishType = rows[2].dishType = rows[4].dishType = QStringLiteral("01");
        rows[2].checkDiners = QStringLiteral("S");
        // Set before the rows are stored and the form opens, so the form loads with these
        // parameters in place.
        fx->setCardParams(kBranch, 5, "S");
        fx->setMonthRows(kBranch, kService, kOpenMonth, rows);
        TfrmConfigMes* form = fx->open(kBranch, kService, kOpenMonth);
        QVERIFY(form->cdsConfig->locate(QStringLiteral("NRSEQCNFMES"), movedSeq));
        // Enabled by hand, as in stopsAtTheEnds, so the handler starts with every control enabled
        // whatever the loaded position.
        enableOrderingControls(form);

        runHandler(form, operation);

        // If the check fails, the message prints any dialog texts, showing what the consistency
        // pass reported.
        QVERIFY2(fx->dialogs().shown.isEmpty(), qPrintable(fx->dialogs().texts().join('\n')));
        QCOMPARE(ordersOf(form), expected);
        QCOMPARE(currentSeq(form), movedSeq);
        QCOMPARE(form->cdsConfig->recNo(), expectedRecNo);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QCOMPARE(form->cdsConfig->indexName(), QStringLiteral("CONFIG"));
        QVERIFY(!form->cdsConfig->controlsDisabled());
        // Rows 1, 3 and 5 must all carry the expected flag for dish type 01, while 2 and 4 keep
        // "N". rowOfSeq finds each sequence's current grid row, which the move has changed.
        for (int seq = 1; seq <= 5; ++seq) {
            const bool sharedType = seq == 1 || seq == 3 || seq == 5;
            QCOMPARE(valueAt(form, rowOfSeq(form, seq), QStringLiteral("IDCONCNFMES")).toString(),
                     sharedType ? diners : QStringLiteral("N"));
        }

        // The answer is queued before confirming, because the confirm asks a question that the
        // fixture answers from this queue.
        fx->dialogs().answers.enqueue(host::mrYes);
        form->sbtConfirmarClick(form->sbtConfirmar);
        QVERIFY2(fx->dialogs().texts(host::MsgDlgType::Error).isEmpty(),
                 qPrintable(fx->dialogs().texts(host::MsgDlgType::Error).join('\n')));
        // The database now holds the moved order, which shows the server accepted the write.
        QCOMPARE(storedOrders(*fx), expected);
    }

    void successiveMovesKeepTheMenuOrder()
    {
        // After a first move the loading order no longer matches the menu order, which the
        // later moves must not confuse.
        TfrmConfigMes* form = openWith({1, 2, 3, 4});
        // Each step makes seq current, runs the operation and checks that the moved row stays
        // current.
        const auto step = [&](const char* operation, int seq) {
            QVERIFY(form->cdsConfig->locate(QStringLiteral("NRSEQCNFMES"), seq));
            runHandler(form, QString::fromLatin1(operation));
            QCOMPARE(currentSeq(form), seq);
        };
        // Trace: last on seq 1 gives it 4 and lowers the others to 1, 2, 3. First on seq 4 (order
        // 3) gives it 1 and raises orders 1 and 2. Up on seq 1 (order 4) swaps with seq 3 (order
        // 3). Down on seq 4 (order 1) swaps with seq 2 (order 2).
        step("last", 1);
        QCOMPARE(ordersOf(form), (Orders{4, 1, 2, 3}));
        step("first", 4);
        QCOMPARE(ordersOf(form), (Orders{4, 2, 3, 1}));
        step("up", 1);
        QCOMPARE(ordersOf(form), (Orders{3, 2, 4, 1}));
        step("down", 4);
        QCOMPARE(ordersOf(form), (Orders{3, 1, 4, 2}));
        // Shown in menu order: sequence numbers 2, 4, 1, 3.
        QCOMPARE(rowOfSeq(form, 2), 0);
        QCOMPARE(rowOfSeq(form, 4), 1);
        QCOMPARE(rowOfSeq(form, 1), 2);
        QCOMPARE(rowOfSeq(form, 3), 3);
    }

    void cancelRestoresTheLoadedOrder()
    {
        TfrmConfigMes* form = openWith({2, 5, 9});
        QVERIFY(form->cdsConfig->locate(QStringLiteral("NRSEQCNFMES"), 3));
        // Moves 9 to first, giving 3, 6, 1 as in the data-driven test.
        QTest::mouseClick(form->btnPrimeiro, Qt::LeftButton);
        QCOMPARE(ordersOf(form), (Orders{3, 6, 1}));

        // Queued before the click, because cancelling asks for confirmation.
        fx->dialogs().answers.enqueue(host::mrYes);
        QTest::mouseClick(form->sbtCancelar, Qt::LeftButton);

        QCOMPARE(ordersOf(form), (Orders{2, 5, 9}));
        // Cancel discards the pending changes in the dataset and writes nothing.
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QCOMPARE(storedOrders(*fx), (Orders{2, 5, 9}));
    }

    void singleRow_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("scrolledToLast"); // Last clears the begin-of-file flag
        QTest::addColumn<int>("expected");

        // With a single row, only first after Last changes anything, renumbering 7 to 1; every
        // other case leaves 7.
        QTest::newRow("up as loaded") << "up" << false << 7;
        QTest::newRow("down as loaded") << "down" << false << 7;
        QTest::newRow("last as loaded") << "last" << false << 7;
        QTest::newRow("first as loaded") << "first" << false << 7;
        QTest::newRow("up after Last") << "up" << true << 7;
        QTest::newRow("down after Last") << "down" << true << 7;
        QTest::newRow("last after Last") << "last" << true << 7;
        QTest::newRow("first after Last") << "first" << true << 1;
    }

    void singleRow()
    {
        QFETCH(QString, operation);
        QFETCH(bool, scrolledToLast);
        QFETCH(int, expected);

        TfrmConfigMes* form = openWith({7});
        if (scrolledToLast) {
            // last() stays on the same single record but clears bof, and that changes what first
            // does in the data above.
            form->cdsConfig->last();
            QVERIFY(!form->cdsConfig->bof());
        }
        runHandler(form, operation);

        // Whether or not the row was renumbered, the dataset ends in browse with no dialog shown.
        QCOMPARE(ordersOf(form), (Orders{expected}));
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QVERIFY(!form->cdsConfig->controlsDisabled());
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    void stopsAtTheEnds_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<Orders>("orders");
        QTest::addColumn<bool>("scrolledToLast");
        QTest::addColumn<QList<bool>>("expectedButtons");

        // Covers the top just after loading, the bottom after last(), and an empty month in each
        // direction. The operation changes nothing but must disable the controls for its own end.
        QTest::newRow("up right after loading") << "up" << Orders{1, 2, 3} << false << kFirstGroupDisabled;
        QTest::newRow("first right after loading") << "first" << Orders{1, 2, 3} << false << kFirstGroupDisabled;
        QTest::newRow("down after Last") << "down" << Orders{1, 2, 3} << true << kLastGroupDisabled;
        QTest::newRow("last after Last") << "last" << Orders{1, 2, 3} << true << kLastGroupDisabled;
        QTest::newRow("up in an empty month") << "up" << Orders{} << false << kFirstGroupDisabled;
        QTest::newRow("first in an empty month") << "first" << Orders{} << false << kFirstGroupDisabled;
        QTest::newRow("down in an empty month") << "down" << Orders{} << false << kLastGroupDisabled;
        QTest::newRow("last in an empty month") << "last" << Orders{} << false << kLastGroupDisabled;
    }

    void stopsAtTheEnds()
    {
        QFETCH(QString, operation);
        QFETCH(Orders, orders);
        QFETCH(bool, scrolledToLast);
        QFETCH(QList<bool>, expectedButtons);

        TfrmConfigMes* form = openWith(orders);
        if (scrolledToLast)
            form->cdsConfig->last();
        // Enabled by hand, so that only the operation can have disabled them.
        enableOrderingControls(form);

        runHandler(form, operation);

        // Nothing changed and no edit started; the only effect is the disabled group.
        QCOMPARE(ordersOf(form), orders);
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QVERIFY(!form->sbtConfirmar->isEnabled()); // no edit was started
        QCOMPARE(orderingButtons(form), expectedButtons);
        QCOMPARE(orderingMenuItems(form), expectedButtons);
    }

    void upOnTheFirstRowReachedByScrolling()
    {
        TfrmConfigMes* form = openWith({1, 2, 3});
        // Next then prior returns to row 1 by scrolling, which leaves bof false, unlike a freshly
        // loaded dataset.
        form->cdsConfig->next();
        form->cdsConfig->prior();
        QVERIFY(!form->cdsConfig->bof());
        QCOMPARE(form->cdsConfig->recNo(), 1);

        // The buttons are disabled on the first row; the hidden pop-up item still reaches it.
        form->mnuSubir->trigger();

        // The first trigger changes no number and leaves no pending change. Even so, the toolbar
        // switches to its editing configuration and every ordering control stays enabled.
        QCOMPARE(ordersOf(form), (Orders{1, 2, 3}));
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QCOMPARE(orderingButtons(form), kAllEnabled);
        QCOMPARE(orderingMenuItems(form), kAllEnabled);
        QVERIFY(form->sbtConfirmar->isEnabled()); // the edit put the toolbar in its editing configuration
        QVERIFY(!form->sbtIncluir->isEnabled());

        // The second trigger finds the top and disables first and up, as stopsAtTheEnds expects.
        form->mnuSubir->trigger();

        QCOMPARE(ordersOf(form), (Orders{1, 2, 3}));
        QCOMPARE(orderingButtons(form), kFirstGroupDisabled);
        QCOMPARE(orderingMenuItems(form), kFirstGroupDisabled);
    }

    void reachableFromEveryControl_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("expected"); // the new order number of the row with sequence 3 of 1..5

        // Each operation with the order number that sequence 3 of 1..5 should end with, plus its
        // shortcut key.
        const struct {
            const char* operation;
            int expected;
            Qt::Key key;
        } operations[] = {{"up", 2, Qt::Key_Up}, {"down", 4, Qt::Key_Down}, {"first", 1, Qt::Key_Home},
                          {"last", 5, Qt::Key_End}};
        // Three sources per operation, named like "up button", make twelve rows. The pop-up items
        // exist only for up and down, hence the two extra rows.
        for (const auto& op : operations) {
            for (const char* source : {"button", "menu item", "shortcut"})
                QTest::addRow("%s %s", op.operation, source) << source << op.operation << op.expected;
        }
        QTest::newRow("up pop-up item") << "pop-up item" << "up" << 2;
        QTest::newRow("down pop-up item") << "pop-up item" << "down" << 4;
    }

    void reachableFromEveryControl()
    {
        QFETCH(QString, source);
        QFETCH(QString, operation);
        QFETCH(int, expected);

        TfrmConfigMes* form = openWith({1, 2, 3, 4, 5});
        // Sequence 3 sits in the middle, so every operation moves it.
        QVERIFY(form->cdsConfig->locate(QStringLiteral("NRSEQCNFMES"), 3));

        if (source == QLatin1String("button")) {
            QTest::mouseClick(buttonFor(form, operation), Qt::LeftButton);
        } else if (source == QLatin1String("menu item")) {
            QAction* item = operation == QLatin1String("up")     ? form->mnuCima
                          : operation == QLatin1String("down")   ? form->mnuBaixo
                          : operation == QLatin1String("first")  ? form->mnuPrimeiro
                                                                  : form->mnuUltimo;
            item->trigger();
        } else if (source == QLatin1String("pop-up item")) {
            (operation == QLatin1String("up") ? form->mnuSubir : form->mnuDescer)->trigger();
        } else {
            // The shortcuts go to the grid, so it must have focus first; each shortcut is the
            // arrow, Home or End key with Shift.
            QVERIFY(focusGrid(form));
            const Qt::Key key = operation == QLatin1String("up")      ? Qt::Key_Up
                              : operation == QLatin1String("down")    ? Qt::Key_Down
                              : operation == QLatin1String("first")   ? Qt::Key_Home
                                                                       : Qt::Key_End;
            QTest::keyClick(form->dbgPadrao, key, Qt::ShiftModifier);
        }

        // Only the moved row's new number and its staying current are checked here; the other rows
        // are covered by movesRenumberOnlyTheRowsConcerned.
        QCOMPARE(ordersBySeq(form).value(3), expected);
        QCOMPARE(currentSeq(form), 3);
    }

    void failingPostStopsTheMove_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("movedSeq");
        QTest::addColumn<int>("badSeq"); // the row whose dish type leaves TIPOPRAT
        QTest::addColumn<Orders>("expected");
        QTest::addColumn<host::DataSetState>("expectedState");
        QTest::addColumn<QString>("expectedIndex");
        QTest::addColumn<QList<bool>>("disabledGroup"); // false where a control must be disabled

        // Move to first walks the loading order: the row with sequence 1 is posted with 2,
        // then the row with sequence 2 is refused. It stays in edit with its new number 3,
        // the rows already posted keep theirs, and the loading order stays active, since
        // the menu order could only come back by ending that edit.
        QTest::newRow("first: refused in the renumbering")
            << "first" << 4 << 2 << Orders{2, 3, 3, 1} << host::DataSetState::Edit << QString()
            << kFirstGroupDisabled;
        // The moved row itself is refused before the renumbering starts.
        QTest::newRow("first: the moved row refused")
            << "first" << 2 << 2 << Orders{1, 1, 3, 4} << host::DataSetState::Edit << "CONFIG" << kFirstGroupDisabled;
        // Move to last stays in menu order: the refused row keeps its new number, in edit.
        QTest::newRow("last: refused in the renumbering")
            << "last" << 1 << 3 << Orders{1, 1, 2, 4} << host::DataSetState::Edit << "CONFIG" << kLastGroupDisabled;
        // Up and down change the neighbour first: it takes the moved row's number and is then
        // refused. The moved row keeps its own number, 3 here and 2 below. An empty list checks no
        // control.
        QTest::newRow("up: the neighbour refused")
            << "up" << 3 << 2 << Orders{1, 3, 3, 4} << host::DataSetState::Edit << "CONFIG" << QList<bool>{};
        QTest::newRow("down: the neighbour refused")
            << "down" << 2 << 3 << Orders{1, 2, 2, 4} << host::DataSetState::Edit << "CONFIG" << QList<bool>{};
    }

    void failingPostStopsTheMove()
    {
        QFETCH(QString, operation);
        QFETCH(int, movedSeq);
        QFETCH(int, badSeq);
        QFETCH(Orders, expected);
        QFETCH(host::DataSetState, expectedState);
        QFETCH(QString, expectedIndex);
        QFETCH(QList<bool>, disabledGroup);

        TfrmConfigMes* form = openWith({1, 2, 3, 4});
        // The dish type disappears from the table after the month was loaded.
        fx->exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        // The code is the zero-padded sequence, matching the dish type rowsWithOrders gave that
        // row.
        fx->exec(QStringLiteral("DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = ?"),
                 {QStringLiteral("%1").arg(badSeq, 2, 10, QLatin1Char('0'))});
        QVERIFY(form->cdsConfig->locate(QStringLiteral("NRSEQCNFMES"), movedSeq));
        enableOrderingControls(form);

        host::guarded([&] { runHandler(form, operation); });

        // Exactly one dialog, the refusal, is shown; the move stops at the refused row.
        QCOMPARE(fx->dialogs().texts(), QStringList{QStringLiteral("Tipo de Prato não cadastrado.")});
        QCOMPARE(ordersOf(form), expected);
        QCOMPARE(form->cdsConfig->state(), expectedState);
        // In edit the refused row is current, so its sequence is badSeq.
        if (expectedState == host::DataSetState::Edit)
            QCOMPARE(currentSeq(form), badSeq);
        QCOMPARE(form->cdsConfig->indexName(), expectedIndex);
        QVERIFY(!form->cdsConfig->controlsDisabled());
        // The failed post neither loses nor adds a row.
        QCOMPARE(form->cdsConfig->recordCount(), 4);
        // Only positions marked false are checked; the others may be in either state.
        for (int i = 0; i < disabledGroup.size(); ++i) {
            if (!disabledGroup[i]) {
                QVERIFY2(!orderingButtons(form)[i], qPrintable(QStringLiteral("button %1").arg(i)));
                QVERIFY2(!orderingMenuItems(form)[i], qPrintable(QStringLiteral("menu item %1").arg(i)));
            }
        }
        // Still nothing written; cancelling everything brings back the loaded order.
        QCOMPARE(storedOrders(*fx), (Orders{1, 2, 3, 4}));
        // The first cancel withdraws the refused row's edit, the second the posted changes.
        fx->dialogs().answers.enqueue(host::mrYes); // "Cancelar operação?"
        // A second answer for the second cancel, in case one is needed.
        fx->dialogs().answers.enqueue(host::mrYes);
        host::guarded([&] { form->sbtCancelarClick(form); });
        // After the first cancel the CONFIG index is back, even where the failed move left the
        // loading order active.
        QCOMPARE(form->cdsConfig->indexName(), QStringLiteral("CONFIG"));
        // A second cancel runs only where changes remain pending after the first.
        if (form->cdsConfig->changeCount() > 0)
            host::guarded([&] { form->sbtCancelarClick(form); });
        // The test ends in browse, under CONFIG, with the loaded order restored.
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QCOMPARE(form->cdsConfig->indexName(), QStringLiteral("CONFIG"));
        QCOMPARE(ordersOf(form), (Orders{1, 2, 3, 4}));
    }
};

// QTEST_MAIN supplies main(): it creates the application object and runs each private slot as a
// test, with init and cleanup around each one.
QTEST_MAIN(TestOrdering)
#include "tst_ordering.moc"
