// The month configuration grid as a menu sheet: check-box painting of the flag columns,
// toggling by double-click and Space, the option/check-diners rule, the consistency pass
// started by a double-click, in-cell editing per column, the dish-type check on leaving
// its column, typed-character filters and rows added by Down and Insert. The real form
// runs against the demo database and a running application server.
#include "tst_grid_support.h"

#include "host/util/Errors.h"

#include <QImage>
#include <QtTest>

#include <functional>
#include <memory>

using namespace gridtest;

namespace {

// The eight day-column field names. The data function pairs each name with both input methods,
// which makes 2 × 8 = 16 rows.
const QStringList kDayFlags{QStringLiteral("IDTPPRATSEGM"), QStringLiteral("IDTPPRATTERM"),
                            QStringLiteral("IDTPPRATQUAM"), QStringLiteral("IDTPPRATQUIM"),
                            QStringLiteral("IDTPPRATSEXM"), QStringLiteral("IDTPPRATSABM"),
                            QStringLiteral("IDTPPRATDOMM"), QStringLiteral("IDTPPRATFERM")};

// Glyph pixels of exactly this RGB are treated as transparent, so the pixel check expects the cell
// background there instead.
const QColor kOlive(128, 128, 0);

// Builds a RowSpec with only the dish type and the two flags set. Both flags default to "N", so a
// plain row is neither an option row nor a check-diners row. Other members keep their RowSpec
// defaults unless a test sets them afterwards, as the packaging test does with container.
RowSpec row(const QString& dishType, const QString& option = QStringLiteral("N"),
            const QString& checkDiners = QStringLiteral("N"))
{
    RowSpec entry;
    entry.dishType = dishType;
    entry.option = option;
    entry.checkDiners = checkDiners;
    return entry;
}

// True when the grid's options include dgEditing. The tests read this after a column change to see
// what the entry handler decided.
bool editing(TfrmConfigMes* form)
{
    return form->dbgPadrao->options() & host::dgEditing;
}

// Double-click on the cell, or Space with the cell selected.
void toggleBy(const QString& via, TfrmConfigMes* form, int row0, const QString& field)
{
    // Only the exact string "mouse" double-clicks. Any other value, "space" included, selects the
    // cell first, because the Space key goes to the grid and acts on its current cell.
    if (via == QLatin1String("mouse")) {
        doubleClickCell(form, row0, field);
    } else {
        selectCell(form, row0, field);
        QTest::keyClick(form->dbgPadrao, Qt::Key_Space);
    }
}

} // namespace

// Each test slot gets a new ScreenFixture from init, and cleanup destroys it. Month rows, settings
// and recorded dialogs therefore never carry from one test into the next.
class TestGrid : public QObject {
    Q_OBJECT

    std::unique_ptr<ScreenFixture> fx;

    // Menu mode "" shows every day column; IDSOMACOMEST "N" keeps the consistency pass
    // from posting the toggled row, unless a test wants it.
    TfrmConfigMes* openWith(const QList<RowSpec>& rows, const QString& menuSetting = QString(),
                            const QString& sumDiners = QStringLiteral("N"))
    {
        // The menu setting, card parameters and month rows are all put in place before open, so
        // the form sees them when it loads. The tests confirm this by reading menuMode() back
        // after opening.
        fx->setMenuSetting(menuSetting);
        fx->setCardParams(kBranch, 5, sumDiners);
        fx->setMonthRows(kBranch, kService, kOpenMonth, rows);
        TfrmConfigMes* form = fx->open(kBranch, kService, kOpenMonth);
        // A missing focus only warns here. Tests that depend on the focus call focusGrid
        // themselves under QVERIFY.
        if (!focusGrid(form))
            qWarning("the grid did not get the focus");
        return form;
    }

private slots:
    // Runs before every test function, and once per data row for data-driven ones.
    void init() { fx = std::make_unique<ScreenFixture>(); }
    void cleanup() { fx.reset(); }

    // --- painting ----------------------------------------------------------------------------

    void flagCellsShowTheCheckBoxGlyph_data()
    {
        // The field to paint and the value forced into row 0.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        // When true, the painted cell is also the selected one, so its background is the highlight
        // colour.
        QTest::addColumn<bool>("selected");
        // The expected cell width in pixels. The offset is where the 16-pixel glyph starts,
        // counted from the cell's left edge.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("offset");

        // The offsets centre the glyph and round down. For example, (55 − 16) / 2 = 19.5 gives 19,
        // (28 − 16) / 2 gives 6, and (64 − 16) / 2 gives 24.
        QTest::newRow("option S, 55 wide") << "IDOPCCNFMES" << "S" << false << 55 << 19;
        QTest::newRow("option N, 55 wide") << "IDOPCCNFMES" << "N" << false << 55 << 19;
        QTest::newRow("print S, selected") << "IDIMPCNFMES" << "S" << true << 55 << 19;
        QTest::newRow("print N, selected") << "IDIMPCNFMES" << "N" << true << 55 << 19;
        QTest::newRow("Monday S, 28 wide") << "IDTPPRATSEGM" << "S" << false << 28 << 6;
        QTest::newRow("Saturday N, 28 wide, selected") << "IDTPPRATSABM" << "N" << true << 28 << 6;
        // Only the exact value "S" paints the checked glyph. "X", an empty value and "S " with a
        // trailing blank all paint the unchecked one.
        QTest::newRow("check-diners X, default width") << "IDCONCNFMES" << "X" << false << 64 << 24;
        QTest::newRow("holiday empty") << "IDTPPRATFERM" << "" << false << 64 << 24;
        QTest::newRow("Sunday S with a blank") << "IDTPPRATDOMM" << "S " << false << 28 << 6;
    }

    void flagCellsShowTheCheckBoxGlyph()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, selected);
        QFETCH(int, width);
        QFETCH(int, offset);

        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))});
        forceValue(form, 0, field, value);
        // The stored text reads "S" exactly when the forced value is "S". So "S " is kept as typed
        // and is not trimmed into a checked value.
        QCOMPARE(textAt(form, 0, field) == QLatin1String("S"), value == QLatin1String("S"));
        // The painted row is the current one, or another row while the cursor is elsewhere.
        if (selected)
            selectCell(form, 0, field);
        else
            selectCell(form, 1, QStringLiteral("DSCOMPLTPMES"));
        // Scrolls the cell into view so that the viewport grab really paints it.
        showCell(form, 0, field);

        host::DBGrid* grid = form->dbgPadrao;
        QRect painted;
        // Wraps the draw handler to record the rectangle painted for the tested field in row 0. It
        // still calls the original, so the painting itself is unchanged. The handler captures by
        // reference and is only valid during the grab below, after which the original is put back.
        const auto draw = grid->onDrawColumnCell;
        grid->onDrawColumnCell = [&](QObject* sender, const QRect& rect, int dataCol, host::Column* column,
                                     host::GridDrawState state) {
            // The row is found from the rectangle's centre, because the handler is given only a
            // data column index and no row.
            if (column->fieldName() == field && grid->indexAt(rect.center()).row() == 0)
                painted = rect;
            draw(sender, rect, dataCol, column, state);
        };
        // The grab forces a full paint of the viewport, which runs the wrapped handler.
        const QImage image = grid->viewport()->grab().toImage();
        grid->onDrawColumnCell = draw;

        // An empty rectangle means the handler never drew this cell, so no pixel check would mean
        // anything.
        QVERIFY(!painted.isEmpty());
        QCOMPARE(painted.width(), width);

        const QImage checked = form->imgCheck->pixmap().toImage();
        const QImage unchecked = form->imgUncheck->pixmap().toImage();
        // The offsets in the data assume a 16 × 16 glyph. Checked and unchecked must differ, or
        // the value case would pass either way.
        QCOMPARE(checked.size(), QSize(16, 16));
        QVERIFY(checked != unchecked);
        const QImage glyph = value == QLatin1String("S") ? checked : unchecked;

        // The cell's own background: the highlight for the selected cell.
        const QColor background = image.pixelColor(painted.topLeft());
        const QPalette pal = grid->palette();
        const QColor expectedBackground = selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
        // The inactive highlight is also accepted, because the window may not be active while the
        // test grabs it.
        QVERIFY2(background == expectedBackground || (selected && background == pal.color(QPalette::Inactive, QPalette::Highlight)),
                 qPrintable(background.name()));

        // The glyph is drawn from the cell's top. In a cell shorter than 16 pixels, only the glyph
        // rows that fit are compared.
        const int glyphRows = qMin(16, painted.height());
        const int left = painted.left() + offset;
        // Every pixel of the cell is checked. Inside the glyph box, non-olive glyph pixels are
        // expected; everywhere else the background is. In a 28-wide cell with offset 6, glyph
        // columns cover cell x 6 to 21, and columns 0 to 5 and 22 to 27 must be plain background.
        for (int y = painted.top(); y <= painted.bottom(); ++y) {
            for (int x = painted.left(); x <= painted.right(); ++x) {
                QColor expected = background;
                const int gx = x - left;
                const int gy = y - painted.top();
                if (gx >= 0 && gx < 16 && gy < glyphRows) {
                    const QColor pixel = glyph.pixelColor(gx, gy);
                    if (pixel.rgb() != kOlive.rgb()) // olive is see-through
                        expected = pixel;
                }
                // Compares RGB only, so alpha differences between the grab and the bitmap do not
                // count.
                if (image.pixelColor(x, y).rgb() != expected.rgb())
                    QFAIL(qPrintable(QStringLiteral("pixel (%1, %2) of the cell is %3, expected %4")
                                         .arg(x - painted.left())
                                         .arg(y - painted.top())
                                         .arg(image.pixelColor(x, y).name(), expected.name())));
            }
        }

        // Columns that are not flags keep the grid's own text.
        showCell(form, 0, QStringLiteral("CDTIPOPRAT"));
        const QImage codes = grid->viewport()->grab().toImage();
        const QRect codeCell = cellRect(form, 0, QStringLiteral("CDTIPOPRAT"));
        QVERIFY(codes.rect().contains(codeCell));
        bool hasText = false;
        // Any pixel that differs from the cell's top-left one means the grid drew text in the code
        // column.
        for (int x = codeCell.left(); x <= codeCell.right() && !hasText; ++x)
            for (int y = codeCell.top(); y <= codeCell.bottom() && !hasText; ++y)
                hasText = codes.pixelColor(x, y) != codes.pixelColor(codeCell.topLeft());
        QVERIFY(hasText);
    }

    // --- double-click and Space ------------------------------------------------------------

    void toggleFlipsTheFocusedFlag_data()
    {
        QTest::addColumn<QString>("via");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");

        // Each toggle case runs once with a double-click and once with Space.
        for (const char* via : {"mouse", "space"}) {
            QTest::addRow("%s: print S to N", via) << via << "IDIMPCNFMES" << "S" << "N";
            QTest::addRow("%s: print N to S", via) << via << "IDIMPCNFMES" << "N" << "S";
            // Any value other than "S", empty and "X" included, becomes "S". Only "S" becomes "N".
            QTest::addRow("%s: print empty to S", via) << via << "IDIMPCNFMES" << "" << "S";
            QTest::addRow("%s: print X to S", via) << via << "IDIMPCNFMES" << "X" << "S";
            QTest::addRow("%s: option N to S", via) << via << "IDOPCCNFMES" << "N" << "S";
            QTest::addRow("%s: option S to N", via) << via << "IDOPCCNFMES" << "S" << "N";
            QTest::addRow("%s: check-diners N to S", via) << via << "IDCONCNFMES" << "N" << "S";
            QTest::addRow("%s: check-diners S to N", via) << via << "IDCONCNFMES" << "S" << "N";
        }
    }

    void toggleFlipsTheFocusedFlag()
    {
        QFETCH(QString, via);
        QFETCH(QString, field);
        QFETCH(QString, before);
        QFETCH(QString, after);

        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))});
        // The cursor is moved to the second record (recNo counts from 1). This shows that the
        // toggle first moves to the clicked row, which the check for recNo 1 then proves.
        forceValue(form, 0, field, before);
        form->cdsConfig->setRecNo(2);
        // Snapshots the other two flags of row 0 and the same flag in row 1, so the test can prove
        // that only one cell changed.
        QMap<QString, QString> others;
        for (const char* flag : {"IDOPCCNFMES", "IDIMPCNFMES", "IDCONCNFMES"})
            if (field != QLatin1String(flag))
                others.insert(QLatin1String(flag), textAt(form, 0, QLatin1String(flag)));
        const QString otherRow = textAt(form, 1, field);

        toggleBy(via, form, 0, field);

        QCOMPARE(form->cdsConfig->recNo(), 1);
        // The toggle leaves the record in Edit without posting it. With "N" passed for summing
        // diners, the consistency pass does not post it either.
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Edit);
        QCOMPARE(textAt(form, 0, field), after);
        for (auto it = others.cbegin(); it != others.cend(); ++it)
            QCOMPARE(textAt(form, 0, it.key()), it.value());
        QCOMPARE(textAt(form, 1, field), otherRow);
        QVERIFY(fx->dialogs().shown.isEmpty());
        QVERIFY(!form->dbgPadrao->editorMode()); // flag cells are never typed into

        // Once more flips it back.
        toggleBy(via, form, 0, field);
        // A second toggle from "S" gives "N" and from anything else gives "S". A row that started
        // empty therefore ends as "N".
        QCOMPARE(textAt(form, 0, field), after == QLatin1String("S") ? QStringLiteral("N") : QStringLiteral("S"));
    }

    void optionRowNeverKeepsCheckDiners_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("checkDiners");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QString>("expectedOption");
        QTest::addColumn<QString>("expectedCheckDiners");

        // An option row cannot take check-diners, so switching it on is undone in the same step.
        QTest::newRow("check-diners switched on in an option row") << "S" << "N" << "IDCONCNFMES" << "S" << "N";
        QTest::newRow("option switched on clears check-diners") << "N" << "S" << "IDOPCCNFMES" << "S" << "N";
        QTest::newRow("option switched off keeps check-diners off") << "S" << "N" << "IDOPCCNFMES" << "N" << "N";
        QTest::newRow("print toggled in an option row") << "S" << "N" << "IDIMPCNFMES" << "S" << "N";
        // Stored with both flags set: a double-click anywhere corrects it, as a pending edit.
        QTest::newRow("stored option row with check-diners, complement clicked")
            << "S" << "S" << "DSCOMPLTPMES" << "S" << "N";
    }

    void optionRowNeverKeepsCheckDiners()
    {
        QFETCH(QString, option);
        QFETCH(QString, checkDiners);
        QFETCH(QString, clicked);
        QFETCH(QString, expectedOption);
        QFETCH(QString, expectedCheckDiners);

        // Only row 0 carries the tested flags. Row 1 is a plain row that keeps the grid from being
        // a single row.
        TfrmConfigMes* form = openWith({row(QStringLiteral("01"), option, checkDiners), row(QStringLiteral("02"))});
        doubleClickCell(form, 0, clicked);

        QCOMPARE(form->cdsConfig->recNo(), 1);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Edit);
        QCOMPARE(textAt(form, 0, QStringLiteral("IDOPCCNFMES")), expectedOption);
        QCOMPARE(textAt(form, 0, QStringLiteral("IDCONCNFMES")), expectedCheckDiners);
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    void dayColumnsCannotBeToggled_data()
    {
        QTest::addColumn<QString>("via");
        QTest::addColumn<QString>("field");
        for (const char* via : {"mouse", "space"})
            for (const QString& day : kDayFlags)
                QTest::addRow("%s: %s", via, qPrintable(day)) << via << day;
    }

    void dayColumnsCannotBeToggled()
    {
        QFETCH(QString, via);
        QFETCH(QString, field);

        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))});
        // With an empty menu setting every day column is shown, so the toggle really reaches a
        // visible cell.
        QVERIFY(form->dbgPadrao->column(columnOf(form, field))->visible());

        toggleBy(via, form, 0, field);

        // Neither input method changes anything here. The cursor and selected column stay put, the
        // fixture's "S" in the day column is kept, and the dataset stays in Browse with no pending
        // change.
        QCOMPARE(form->cdsConfig->recNo(), 1);
        QCOMPARE(selectedField(form), field);
        QCOMPARE(textAt(form, 0, field), QStringLiteral("S"));
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    // With no records, Space on a flag column and a double-click anywhere in the viewport must not
    // insert, edit or raise a dialog.
    void emptyMonthIgnoresToggles()
    {
        TfrmConfigMes* form = openWith({});
        // The column is selected by index because there is no row to select a cell in.
        form->dbgPadrao->setSelectedIndex(columnOf(form, QStringLiteral("IDIMPCNFMES")));
        QTest::keyClick(form->dbgPadrao, Qt::Key_Space);
        QTest::mouseDClick(form->dbgPadrao->viewport(), Qt::LeftButton, {}, QPoint(10, 10));

        QCOMPARE(form->cdsConfig->recordCount(), 0);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    // --- the consistency pass after a double-click -------------------------------------------

    void doubleClickRunsTheConsistencyPassWithoutItself()
    {
        // Rows of dish type 01 that are not options share the check-diners flag.
        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("01")),
                                        row(QStringLiteral("02")), row(QStringLiteral("01"), QStringLiteral("S"))},
                                       QString(), QStringLiteral("S"));
        host::DBGrid* grid = form->dbgPadrao;
        QList<bool> boundDuringPosts;
        // Wraps beforePost to record whether the grid's double-click handler is bound at each post
        // the pass makes. The original is called so posting still happens, and it is put back
        // right after the double-click.
        const auto beforePost = form->cdsConfig->beforePost;
        form->cdsConfig->beforePost = [&](host::RecordSet* set) {
            boundDuringPosts << bool(grid->onDblClick);
            beforePost(set);
        };

        // Summing diners is "S" for this form, so the pass posts rows. That is what lets the
        // wrapped beforePost see it.
        doubleClickCell(form, 0, QStringLiteral("IDCONCNFMES"));
        form->cdsConfig->beforePost = beforePost;

        // The flag spreads to row 1, which shares dish type 01 and is not an option row. Row 2 has
        // another type and row 3 is an option row, so both keep "N".
        QCOMPARE(textAt(form, 0, QStringLiteral("IDCONCNFMES")), QStringLiteral("S"));
        QCOMPARE(textAt(form, 1, QStringLiteral("IDCONCNFMES")), QStringLiteral("S"));
        QCOMPARE(textAt(form, 2, QStringLiteral("IDCONCNFMES")), QStringLiteral("N")); // another dish type
        QCOMPARE(textAt(form, 3, QStringLiteral("IDCONCNFMES")), QStringLiteral("N")); // an option row
        // After the pass, the cursor is back on the clicked record.
        QCOMPARE(form->cdsConfig->recNo(), 1);
        // There was at least one post, and the handler was unbound during every one of them, so a
        // post cannot start another double-click pass.
        QVERIFY(!boundDuringPosts.isEmpty());
        QVERIFY(!boundDuringPosts.contains(true));
        // The handler is bound again once the pass ends.
        QVERIFY(grid->onDblClick);

        // Bound again to the form's handler: the next double-click toggles and spreads again.
        doubleClickCell(form, 0, QStringLiteral("IDCONCNFMES"));
        QCOMPARE(textAt(form, 0, QStringLiteral("IDCONCNFMES")), QStringLiteral("N"));
        QCOMPARE(textAt(form, 1, QStringLiteral("IDCONCNFMES")), QStringLiteral("N"));
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    void consistencyPassFailureKeepsTheBinding()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))}, QString(),
                                       QStringLiteral("S"));
        selectCell(form, 0, QStringLiteral("DSCOMPLTPMES"));
        // Row 0 is put into Edit with an empty dish type, which the pass's dish-type check
        // refuses.
        form->cdsConfig->edit();
        form->cdsConfigCDTIPOPRAT->setValue(QString());

        // A column that toggles nothing still runs the pass, whose dish-type check refuses.
        doubleClickCell(form, 0, QStringLiteral("DSCOMPLTPMES"));

        // Exactly one message, and it is the check's own text.
        QCOMPARE(fx->dialogs().texts(), QStringList{QStringLiteral("Tipo de Prato deve ser informado.")});
        // The refusal still leaves the double-click handler bound. The later double-click depends
        // on this.
        QVERIFY(form->dbgPadrao->onDblClick);
        // The refused row stays in Edit, with the selection moved to the dish-type column for
        // correction.
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Edit);
        QCOMPARE(selectedField(form), QStringLiteral("CDTIPOPRAT"));

        // The next double-click still toggles print from "S" to "N". The pass runs again on the
        // same empty dish type and adds a second message.
        doubleClickCell(form, 0, QStringLiteral("IDIMPCNFMES"));
        QCOMPARE(textAt(form, 0, QStringLiteral("IDIMPCNFMES")), QStringLiteral("N"));
        QCOMPARE(fx->dialogs().texts().size(), 2);
    }

    void insertedRowIsNotPassedThrough()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))}, QString(),
                                       QStringLiteral("S"));
        selectCell(form, 1, QStringLiteral("IDIMPCNFMES"));
        // Insert puts a new record in the selected row's place. Selecting row index 1 gives recNo
        // 2, so the row0 derived below is 1.
        QTest::keyClick(form->dbgPadrao, Qt::Key_Insert);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Insert);
        const int row0 = form->cdsConfig->recNo() - 1;

        // No dish type yet: a pass would refuse it; an inserted row is not passed through.
        doubleClickCell(form, row0, QStringLiteral("IDIMPCNFMES"));

        // The inserted record stays in Insert with its print flag toggled, and no refusal appears.
        // This shows the pass skipped it even though its dish type is empty.
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Insert);
        QCOMPARE(textAt(form, row0, QStringLiteral("IDIMPCNFMES")), QStringLiteral("N"));
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    // --- column entry and exit -------------------------------------------------------------------

    void columnEntrySetsEditing_data()
    {
        // Values of 0 and above are queued as the packaging picker's answer. The test names give
        // what each index picks.
        QTest::addColumn<int>("packagingChoice"); // -1: no packaging list fetched; 0: picker cancelled
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("expected");

        // Entering any flag column turns editing off, because flags are changed only by toggling.
        for (const char* flag : {"IDOPCCNFMES", "IDIMPCNFMES", "IDCONCNFMES", "IDTPPRATSEGM", "IDTPPRATFERM"})
            QTest::addRow("flag %s", flag) << -1 << flag << false;
        QTest::newRow("complement") << -1 << "DSCOMPLTPMES" << true;
        QTest::newRow("packaging") << -1 << "CDCONTAINER" << true;
        // Without a fetched packaging list, the grouping column is not editable.
        QTest::newRow("grouping, no packaging list yet") << -1 << "NRGRUPOEMB" << false;
        QTest::newRow("grouping after picking purpose C") << 3 << "NRGRUPOEMB" << false;
        QTest::newRow("grouping after picking purpose I") << 5 << "NRGRUPOEMB" << true;
        QTest::newRow("grouping after picking no purpose") << 8 << "NRGRUPOEMB" << false;
        QTest::newRow("grouping after picking automatic distribution") << 1 << "NRGRUPOEMB" << true;
        // A cancelled picker leaves the list's first entry current (automatic distribution).
        QTest::newRow("grouping after a cancelled picker") << 0 << "NRGRUPOEMB" << true;
    }

    void columnEntrySetsEditing()
    {
        QFETCH(int, packagingChoice);
        QFETCH(QString, field);
        QFETCH(bool, expected);

        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))});
        // The edit button on the packaging cell opens the picker, which takes the queued choice.
        // If the pick leaves the record editing, it is posted so that the column moves below start
        // from Browse.
        if (packagingChoice >= 0) {
            selectCell(form, 0, QStringLiteral("CDCONTAINER"));
            fx->dialogs().searchChoices.enqueue(packagingChoice);
            host::guarded([&] { form->dbgPadraoEditButtonClick(form->dbgPadrao); });
            // Exactly one picker was opened.
            QCOMPARE(fx->dialogs().searches.size(), 1);
            if (form->cdsConfig->state() != host::DataSetState::Browse)
                form->cdsConfig->post();
        }
        // The same on every row, whatever packaging it holds.
        for (int row0 : {0, 1}) {
            selectCell(form, row0, QStringLiteral("CDTIPOPRAT"));
            form->dbgPadrao->setSelectedIndex(columnOf(form, field));
            QCOMPARE(selectedField(form), field);
            QCOMPARE(editing(form), expected);
        }
        // The other options are left alone.
        QVERIFY(form->dbgPadrao->options() & host::dgTitles);
        QVERIFY(form->dbgPadrao->options() & host::dgTabs);
    }

    // Entering the complement column makes the grid editable in every menu mode and in a
    // blocked month, even right after the dish-type column of a received row took the
    // editing option away.
    void complementColumnIsAlwaysEditable_data()
    {
        // "D" is not a stored setting. It selects the other branch and service, whose form reports
        // menu mode "D" while the setting itself is "S".
        QTest::addColumn<QString>("mode"); // standard-menu setting, or "D" for a decentralised service
        QTest::addColumn<bool>("blocked");
        for (const char* mode : {"N", "S", "", "D"})
            for (bool blocked : {false, true})
                QTest::addRow("mode '%s', %s month", mode, blocked ? "blocked" : "open")
                    << QString::fromLatin1(mode) << blocked;
    }
    void complementColumnIsAlwaysEditable()
    {
        QFETCH(QString, mode);
        QFETCH(bool, blocked);
        const bool decentralised = mode == QLatin1String("D");
        const QString branch = decentralised ? QStringLiteral("0003") : kBranch;
        const QString service = decentralised ? QStringLiteral("00002") : kService;
        // The blocked case uses a fixed month other than kOpenMonth. The form must report it as
        // not open, which the check below confirms.
        const QDate month = blocked ? QDate(2025, 3, 1) : kOpenMonth;
        fx->setMenuSetting(decentralised ? QStringLiteral("S") : mode);
        fx->setCardParams(branch, 5, "N");
        fx->setMonthRows(branch, service, month, {row(QStringLiteral("01")), row(QStringLiteral("02"))});
        TfrmConfigMes* form = fx->open(branch, service, month);
        QVERIFY(focusGrid(form));
        QCOMPARE(form->menuMode(), decentralised ? QStringLiteral("D") : mode);
        QCOMPARE(form->monthOpen(), !blocked);

        for (int row0 : {0, 1}) {
            selectCell(form, row0, QStringLiteral("CDTIPOPRAT"));
            // In a blocked month and any mode but "S", a received row's dish-type column is not
            // editable. This proves that editing was really off before the complement column is
            // entered.
            if (blocked && mode != QLatin1String("S"))
                QVERIFY(!editing(form)); // a received row keeps its dish type in a blocked month
            form->dbgPadrao->setSelectedIndex(columnOf(form, QStringLiteral("DSCOMPLTPMES")));
            QCOMPARE(selectedField(form), QStringLiteral("DSCOMPLTPMES"));
            // Entering the complement column turns editing back on in every mode tried and in both
            // month states.
            QVERIFY(editing(form));
        }
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    void leavingTheDishTypeColumnChecksTheCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expectedField");
        QTest::addColumn<QString>("expectedCode");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<QStringList>("messages");

        // An unknown code is refused with a message. The typed code stays, and the name still
        // shows row 0's earlier dish type.
        QTest::newRow("unknown code") << "99" << "CDTIPOPRAT" << "99" << "ARROZ"
                                      << QStringList{QStringLiteral("Tipo de Prato não cadastrado.")};
        // One digit is padded on the left to two ("7" becomes "07"), the name is looked up, and
        // the selection moves on to the name column.
        QTest::newRow("one digit, fitted and named") << "7" << "NMTIPOPRAT" << "07" << "SOBREMESA" << QStringList{};
        // An empty code passes this check and leaves the old name. The refusal for an empty dish
        // type comes from the consistency pass instead.
        QTest::newRow("empty, accepted for now") << "" << "NMTIPOPRAT" << "" << "ARROZ" << QStringList{};
    }

    void leavingTheDishTypeColumnChecksTheCode()
    {
        QFETCH(QString, typed);
        QFETCH(QString, expectedField);
        QFETCH(QString, expectedCode);
        QFETCH(QString, expectedName);
        QFETCH(QStringList, messages);

        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))});
        selectCell(form, 0, QStringLiteral("CDTIPOPRAT"));
        // F2 opens the cell editor. Its contents are selected and erased before typing, so the
        // test sees only the typed text.
        pressKey(Qt::Key_F2);
        QLineEdit* editor = cellEditor(form);
        QVERIFY(editor);
        editor->selectAll();
        pressKey(Qt::Key_Backspace);
        typeText(typed);
        // Tab leaves the column, and leaving it runs the check.
        pressKey(Qt::Key_Tab);

        QCOMPARE(fx->dialogs().texts(), messages);
        // A refusal keeps the selection on the dish-type column. Acceptance moves it to the name
        // column.
        QCOMPARE(selectedField(form), expectedField);
        QCOMPARE(form->cdsConfig->recNo(), 1);
        QCOMPARE(textAt(form, 0, QStringLiteral("CDTIPOPRAT")), expectedCode);
        QCOMPARE(textAt(form, 0, QStringLiteral("NMTIPOPRAT")), expectedName);
    }

    void leavingOtherColumnsChecksNothing()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))});
        selectCell(form, 0, QStringLiteral("DSCOMPLTPMES"));
        form->cdsConfig->edit();
        // The value is set directly so that no dish-type exit check is involved. Moving between
        // the packaging and grouping columns must raise no dialog.
        form->cdsConfigCDTIPOPRAT->setValue(QStringLiteral("99")); // refused only when the row is posted
        form->dbgPadrao->setSelectedIndex(columnOf(form, QStringLiteral("CDCONTAINER")));
        form->dbgPadrao->setSelectedIndex(columnOf(form, QStringLiteral("NRGRUPOEMB")));
        QCOMPARE(selectedField(form), QStringLiteral("NRGRUPOEMB"));
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    // --- keys ---------------------------------------------------------------------------------------

    void keyPressFilter_data()
    {
        QTest::addColumn<QString>("menuSetting");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("typed");
        // The handler zeroes refused characters. A 0 here means the key was discarded.
        QTest::addColumn<int>("expected"); // 0: discarded
        QTest::addColumn<bool>("aborts");

        // The grouping column accepts only digits, plus backspace (8) and carriage return (13).
        for (char digit : {'0', '5', '9'})
            QTest::addRow("grouping takes %c", digit) << "N" << "NRGRUPOEMB" << int(digit) << int(digit) << false;
        for (char other : {'-', ',', '.', 'a', 'Z', ' ', '+'})
            QTest::addRow("grouping refuses %c", other) << "N" << "NRGRUPOEMB" << int(other) << 0 << false;
        QTest::newRow("grouping takes backspace") << "N" << "NRGRUPOEMB" << 8 << 8 << false;
        QTest::newRow("grouping takes carriage return") << "N" << "NRGRUPOEMB" << 13 << 13 << false;
        // The packaging column refuses every printable character, digits included. Only backspace
        // and carriage return pass, so its code can be shortened but not typed.
        for (char other : {'a', '1', '0', ' ', '-', '.'})
            QTest::addRow("packaging refuses %c", other) << "N" << "CDCONTAINER" << int(other) << 0 << false;
        QTest::newRow("packaging takes backspace") << "N" << "CDCONTAINER" << 8 << 8 << false;
        QTest::newRow("packaging takes carriage return") << "N" << "CDCONTAINER" << 13 << 13 << false;
        QTest::newRow("complement takes anything") << "N" << "DSCOMPLTPMES" << int('-') << int('-') << false;
        QTest::newRow("dish type takes a digit") << "N" << "CDTIPOPRAT" << int('7') << int('7') << false;
        // An empty menu setting filters like "N".
        QTest::newRow("empty mode: grouping refuses a letter") << "" << "NRGRUPOEMB" << int('x') << 0 << false;
        // With menu setting "S", every column refuses every key. The key is zeroed and host::Abort
        // is thrown.
        QTest::newRow("standard menu: complement") << "S" << "DSCOMPLTPMES" << int('a') << 0 << true;
        QTest::newRow("standard menu: grouping digit") << "S" << "NRGRUPOEMB" << int('5') << 0 << true;
        QTest::newRow("standard menu: packaging backspace") << "S" << "CDCONTAINER" << 8 << 0 << true;
        QTest::newRow("standard menu: dish type carriage return") << "S" << "CDTIPOPRAT" << 13 << 0 << true;
    }

    void keyPressFilter()
    {
        QFETCH(QString, menuSetting);
        QFETCH(QString, field);
        QFETCH(int, typed);
        QFETCH(int, expected);
        QFETCH(bool, aborts);

        TfrmConfigMes* form = openWith({row(QStringLiteral("01"))}, menuSetting);
        QCOMPARE(form->menuMode(), menuSetting);
        selectCell(form, 0, field);
        // Every value in the data fits in a char, so the cast keeps it.
        char key = char(typed);
        bool aborted = false;
        try {
            // The handler is called directly with a pointer to the key, so the test can read what
            // it left there. An Abort ends the call, but the zeroed key is still checked
            // afterwards.
            form->dbgPadraoKeyPress(form->dbgPadrao, &key);
        } catch (const host::Abort&) {
            aborted = true;
        }
        QCOMPARE(aborted, aborts);
        QCOMPARE(int(key), expected);
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    void typingIntoTheGroupingNumberTakesDigitsOnly()
    {
        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))});
        // A packaging entry whose purpose is not "C" opens the grouping number for typing.
        selectCell(form, 0, QStringLiteral("CDCONTAINER"));
        // Choice 5 picks a packaging entry whose purpose makes the grouping column editable, as
        // the data for the column-entry test shows.
        fx->dialogs().searchChoices.enqueue(5);
        host::guarded([&] { form->dbgPadraoEditButtonClick(form->dbgPadrao); });
        form->dbgPadrao->setSelectedIndex(columnOf(form, QStringLiteral("NRGRUPOEMB")));
        QVERIFY(editing(form));

        // Only the digits of "1-2.a,3" reach the editor, giving "123".
        typeText(QStringLiteral("1-2.a,3"));
        QCOMPARE(cellEditor(form)->text(), QStringLiteral("123"));
        // Return finishes the edit and stores the number in the field.
        pressKey(Qt::Key_Return);

        QCOMPARE(form->cdsConfigNRGRUPOEMB->asInteger(), 123);
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    void packagingEditorOnlyShortensTheCode()
    {
        RowSpec packed = row(QStringLiteral("01"));
        // Row 0 gets a packaging code, so the name column shows a looked-up name.
        packed.container = QStringLiteral("00003");
        TfrmConfigMes* form = openWith({packed, row(QStringLiteral("02"))});
        const QString name = textAt(form, 0, QStringLiteral("NMCONTAINER"));
        QVERIFY(!name.isEmpty());
        selectCell(form, 0, QStringLiteral("CDCONTAINER"));

        // A refused first character does not even open the editor.
        typeText(QStringLiteral("x")); // refused: does not even open the editor
        QVERIFY(!form->dbgPadrao->editorMode());
        pressKey(Qt::Key_F2);
        QLineEdit* editor = cellEditor(form);
        QVERIFY(editor);
        // The editor shows the code itself, with its leading zeros.
        QCOMPARE(editor->text(), QStringLiteral("00003")); // the code while editing
        // Moves the cursor to the end without selecting, so typing appends and backspace removes
        // the last character.
        editor->end(false);
        // All of "7a " is refused, so only the backspace acts, turning "00003" into "0000".
        typeText(QStringLiteral("7a "));
        pressKey(Qt::Key_Backspace);
        QCOMPARE(editor->text(), QStringLiteral("0000"));
        pressKey(Qt::Key_Return);

        QCOMPARE(form->cdsConfigCDCONTAINER->asString(), QStringLiteral("0000"));
        // The stored code is shortened, but the name is not looked up again and keeps its earlier
        // text.
        QCOMPARE(form->cdsConfigNMCONTAINER->asString(), name);
    }

    void standardMenuRefusesTyping()
    {
        fx->setCardParams(kBranch, 5, QStringLiteral("N"));
        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02"))}, QStringLiteral("S"));
        selectCell(form, 0, QStringLiteral("DSCOMPLTPMES"));
        // Under menu setting "S" the complement column is still marked editable. It is the key
        // filter that refuses the typing.
        QVERIFY(editing(form));

        typeText(QStringLiteral("ab"));

        // The refused characters neither open the editor nor change the record, which stays in
        // Browse.
        QVERIFY(!form->dbgPadrao->editorMode());
        QCOMPARE(textAt(form, 0, QStringLiteral("DSCOMPLTPMES")), QString());
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);

        // Down and Insert add no row there (inserting is refused), toggling still works.
        selectCell(form, 1, QStringLiteral("IDIMPCNFMES"));
        QTest::keyClick(form->dbgPadrao, Qt::Key_Down);
        QTest::keyClick(form->dbgPadrao, Qt::Key_Insert);
        QCOMPARE(form->cdsConfig->recordCount(), 2);
        // Space on the same cell still toggles print to "N".
        QTest::keyClick(form->dbgPadrao, Qt::Key_Space);
        QCOMPARE(textAt(form, 1, QStringLiteral("IDIMPCNFMES")), QStringLiteral("N"));
        QVERIFY(fx->dialogs().shown.isEmpty());
    }

    void downAndInsertAddRows_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("startRow"); // 0-based, of three rows
        QTest::addColumn<int>("expectedAdded");
        QTest::addColumn<int>("expectedRecNo");

        for (const char* flag : {"IDOPCCNFMES", "IDIMPCNFMES", "IDCONCNFMES", "IDTPPRATSEGM", "IDTPPRATFERM"}) {
            // Down on the last of three rows appends one row, which becomes recNo 4. Insert puts
            // the new row at the selected position, so row index 1 gives recNo 2.
            QTest::addRow("Down on the last row, %s", flag) << flag << int(Qt::Key_Down) << 2 << 1 << 4;
            QTest::addRow("Insert, %s", flag) << flag << int(Qt::Key_Insert) << 1 << 1 << 2;
        }
        QTest::newRow("Down on the last row, dish type") << "CDTIPOPRAT" << int(Qt::Key_Down) << 2 << 1 << 4;
        QTest::newRow("Insert, dish type") << "CDTIPOPRAT" << int(Qt::Key_Insert) << 0 << 1 << 1;
        // Down on a middle row only moves the cursor, from recNo 2 to 3, and adds nothing.
        QTest::newRow("Down on another row only moves") << "IDIMPCNFMES" << int(Qt::Key_Down) << 1 << 0 << 3;
        // Not this handler's columns: the grouping column is not editable before a packaging
        // list was fetched, so nothing adds a row; complement and packaging are editable and
        // the grid's own Down and Insert add exactly one.
        QTest::newRow("Down on the last row, grouping") << "NRGRUPOEMB" << int(Qt::Key_Down) << 2 << 0 << 3;
        QTest::newRow("Insert, grouping") << "NRGRUPOEMB" << int(Qt::Key_Insert) << 1 << 0 << 2;
        QTest::newRow("Down on the last row, complement") << "DSCOMPLTPMES" << int(Qt::Key_Down) << 2 << 1 << 4;
        QTest::newRow("Insert, packaging") << "CDCONTAINER" << int(Qt::Key_Insert) << 1 << 1 << 2;
    }

    void downAndInsertAddRows()
    {
        QFETCH(QString, field);
        QFETCH(int, key);
        QFETCH(int, startRow);
        QFETCH(int, expectedAdded);
        QFETCH(int, expectedRecNo);

        // Three rows, so the new order number checked below is 4 whether the row is appended or
        // inserted.
        TfrmConfigMes* form = openWith({row(QStringLiteral("01")), row(QStringLiteral("02")), row(QStringLiteral("03"))});
        selectCell(form, startRow, field);

        // The key code is stored as an int in the data and cast back to Qt::Key here.
        QTest::keyClick(form->dbgPadrao, Qt::Key(key));

        QCOMPARE(form->cdsConfig->recordCount(), 3 + expectedAdded);
        QCOMPARE(form->cdsConfig->recNo(), expectedRecNo);
        QVERIFY(fx->dialogs().shown.isEmpty());
        // A new row is left in Insert with its order number one past the last, and the selection
        // moves to the dish-type column for entry.
        if (expectedAdded) {
            QCOMPARE(form->cdsConfig->state(), host::DataSetState::Insert);
            QCOMPARE(form->cdsConfigNRORDCNFMES->asInteger(), 4);
            QCOMPARE(selectedField(form), QStringLiteral("CDTIPOPRAT"));
        } else {
            QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        }
    }
};

// QTEST_MAIN supplies main and the application object. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
