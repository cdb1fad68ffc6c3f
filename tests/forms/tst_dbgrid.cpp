// The data grid under simulated keys and mouse: cursor sync both ways, the column, key,
// double-click, edit-button and draw-cell events with their arguments, the classic keys
// (with the guards that never undo a row a handler just added) and in-cell editing.
#include "forms/FormsFixture.h"

#include "host/forms/DBGrid.h"
#include "host/util/Errors.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QtTest>

using namespace formstest;
using host::DBGrid;
using host::DataSetState;

namespace {

// Column indices follow the order of addColumn calls in GridRig.
enum Col { CODE = 0, NAME = 1, FLAG = 2, QTY = 3 };

// A grid over five rows in a window, with every event recorded.
struct GridRig {
    // The tests read row n's NAME as "Nome n" and its QTY as n; a QLineEdit beside the grid gives
    // focus somewhere else to go.
    explicit GridRig(int rows = 5)
    {
        load(&set, rows);
        set.setObjectName("cdsTeste");
        source.setDataSet(&set);
        grid = new DBGrid(&window);
        grid->setObjectName("dbgTeste");
        grid->setGeometry(0, 0, 560, 260);
        other = new QLineEdit(&window);
        other->setGeometry(0, 270, 100, 20);
        // Columns are added after the data source is set, in Col order, so index and Col value
        // match.
        grid->setDataSource(&source);
        for (const char* name : {"CODE", "NAME", "FLAG", "QTY"})
            grid->addColumn(QString::fromLatin1(name));
        // Only CODE and FLAG get explicit widths; NAME and QTY keep the grid's default, which
        // showsRowsAndColumnsOfTheRecordSet relies on.
        grid->column(CODE)->setWidth(73);
        grid->column(FLAG)->setWidth(28);
        // selectedIndex is read inside the handler, so each log line shows the column selected at
        // the moment the event fires.
        grid->onColEnter = [this](QObject* s) { log << QStringLiteral("enter %1").arg(grid->selectedIndex()); senders << s; };
        grid->onColExit = [this](QObject* s) {
            log << QStringLiteral("exit %1").arg(grid->selectedIndex());
            senders << s;
            // Setting refuseExit makes leaving the current column throw Abort, a veto with no
            // message.
            if (refuseExit)
                throw host::Abort();
        };
        // recNo is 1-based, so "scroll 2" means the second row.
        set.afterScroll = [this](host::RecordSet*) { log << QStringLiteral("scroll %1").arg(set.recNo()); };
        window.resize(600, 300);
        window.show();
        window.activateWindow();
        // The window must be exposed so that visualRect and simulated mouse positions map to real
        // cells.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        grid->setFocus();
        // Clearing here drops the events raised while the rig was being built, so each test's log
        // starts empty.
        log.clear();
    }

    // visualRect is in viewport coordinates, which is where click() sends its mouse events.
    QPoint cell(int row, int col) const { return grid->visualRect(grid->model()->index(row, col)).center(); }
    void click(int row, int col) { QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell(row, col)); }
    // Cell text is read through the model's display data, so onGetText handlers apply to it.
    QString text(int row, int col) const { return grid->model()->index(row, col).data().toString(); }
    // The view row is 0-based; it equals recNo minus one.
    int currentRow() const { return grid->currentIndex().row(); }

    host::RecordSet set;
    host::DataSource source;
    QWidget window;
    DBGrid* grid;
    QLineEdit* other;
    QStringList log;
    QList<QObject*> senders;
    bool refuseExit = false;
};

} // namespace

class DBGridTest : public QObject {
    Q_OBJECT
private slots:
    // init and cleanup run around every test function, so each test starts with a fresh scripted
    // dialog record.
    void init() { m_scripted = std::make_unique<ScriptedScope>(); }
    void cleanup() { m_scripted.reset(); }

    void showsRowsAndColumnsOfTheRecordSet();
    void cursorSync_gridFollowsRecordSet();
    void cursorSync_recordSetFollowsGrid_data();
    void cursorSync_recordSetFollowsGrid();
    void refusedMoveKeepsRow();
    void columnExitThenEnter_data();
    void columnExitThenEnter();
    void columnExitRefusalKeepsColumn_data();
    void columnExitRefusalKeepsColumn();
    void focusControlSelectsFieldColumn();
    void keyDownArguments_data();
    void keyDownArguments();
    void keyDownHandlerChangesOrConsumesKey();
    void classicKeys_data();
    void classicKeys();
    void downAndInsertNeverUndoHandlersRow_data();
    void downAndInsertNeverUndoHandlersRow();
    void keyPressDiscardsOrTypes();
    void keyPressFiltersEditorTyping();
    void editorWritesFieldOnCommitAndDropsOnEscape();
    void editorFollowsFieldChangedElsewhere();
    void editorModeIsOnWhenEditorAsksForText();
    void editButtonClick_data();
    void editButtonClick();
    void doubleClickRaisesEvent();
    void drawColumnCellArguments();
    void getTextAppliesToEveryRow();
    void cancelOnExitWithdrawsUntouchedNewRow();
    void ctrlDeleteDeletesThroughRecordSet_data();
    void ctrlDeleteDeletesThroughRecordSet();
    void handlerErrorsAreShownAndGridGoesOn();
    void manyRowsFollowCursor();

private:
    std::unique_ptr<ScriptedScope> m_scripted;
};

void DBGridTest::showsRowsAndColumnsOfTheRecordSet()
{
    GridRig rig(3);
    QCOMPARE(rig.grid->model()->rowCount(), 3);
    QCOMPARE(rig.grid->model()->columnCount(), 4);
    QCOMPARE(rig.text(1, NAME), QStringLiteral("Nome 2"));
    QCOMPARE(rig.text(2, QTY), QStringLiteral("3"));
    // The header shows "Código" for the CODE field, not the field name.
    QCOMPARE(rig.grid->model()->headerData(CODE, Qt::Horizontal).toString(), QStringLiteral("Código"));
    QCOMPARE(rig.grid->column(NAME)->width(), DBGrid::kDefaultColumnWidth);
    QVERIFY(rig.grid->column(NAME)->hasDefaultWidth());
    // A cell is exactly as wide as its column.
    QCOMPARE(rig.grid->visualRect(rig.grid->model()->index(0, CODE)).width(), 73);
    QCOMPARE(rig.grid->visualRect(rig.grid->model()->index(0, FLAG)).width(), 28);
    rig.grid->column(NAME)->setVisible(false);
    QVERIFY(rig.grid->isColumnHidden(NAME));
    // Closing the record set empties the model.
    rig.set.close();
    QCOMPARE(rig.grid->model()->rowCount(), 0);
}

void DBGridTest::cursorSync_gridFollowsRecordSet()
{
    GridRig rig;
    QCOMPARE(rig.currentRow(), 0);
    // recNo 4 selects view row 3.
    rig.set.setRecNo(4);
    QCOMPARE(rig.currentRow(), 3);
    rig.set.last();
    QCOMPARE(rig.currentRow(), 4);
    rig.set.first();
    QCOMPARE(rig.currentRow(), 0);
    // The view's current column is kept equal to the grid's selectedIndex.
    QCOMPARE(rig.grid->currentIndex().column(), rig.grid->selectedIndex());
    // Moving the record set raises no column events.
    QVERIFY(!rig.log.join(',').contains("enter"));
}

// Every move starts at recNo 1. Clicking row 3 gives recNo 4, Down gives 2, and Ctrl+End gives the
// last, 5. With five rows, Page Down also lands on 5.
void DBGridTest::cursorSync_recordSetFollowsGrid_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("expectedRecNo");
    QTest::newRow("click") << "click" << 4;
    QTest::newRow("down arrow") << "down" << 2;
    QTest::newRow("ctrl+end") << "ctrl+end" << 5;
    QTest::newRow("page down") << "pagedown" << 5;
}

void DBGridTest::cursorSync_recordSetFollowsGrid()
{
    QFETCH(QString, how);
    QFETCH(int, expectedRecNo);
    GridRig rig;
    if (how == "click")
        rig.click(3, CODE);
    else if (how == "down")
        QTest::keyClick(rig.grid, Qt::Key_Down);
    else if (how == "ctrl+end")
        QTest::keyClick(rig.grid, Qt::Key_End, Qt::ControlModifier);
    else
        QTest::keyClick(rig.grid, Qt::Key_PageDown);
    QCOMPARE(rig.set.recNo(), expectedRecNo);
    QCOMPARE(rig.currentRow(), expectedRecNo - 1);
    // The last log entry being the scroll event shows the move went through the record set, not
    // only the view.
    QCOMPARE(rig.log.last(), QStringLiteral("scroll %1").arg(expectedRecNo)); // the move events ran
}

// The row is edited and the record set refuses to post. Clicking another row tries to post, fails,
// shows the error and leaves both the cursor and the edit state where they were.
void DBGridTest::refusedMoveKeepsRow()
{
    GridRig rig;
    rig.set.beforePost = [](host::RecordSet*) { throw host::Error("Tipo de Prato deve ser informado."); };
    rig.set.edit();
    rig.set.fieldByName("NAME")->setValue("mudou");
    rig.click(3, CODE);
    QCOMPARE(rig.set.recNo(), 1);
    QCOMPARE(rig.currentRow(), 0);
    QCOMPARE(rig.set.state(), DataSetState::Edit);
    QCOMPARE(m_scripted->dialogs->texts(), QStringList{"Tipo de Prato deve ser informado."});
}

// From column 0, Tab and Right go to 1, a click on column 3 goes to 3, End goes to the last
// column, 3, and setSelectedIndex(2) goes to 2.
void DBGridTest::columnExitThenEnter_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("target");
    QTest::newRow("tab") << "tab" << 1;
    QTest::newRow("right arrow") << "right" << 1;
    QTest::newRow("click") << "click" << 3;
    QTest::newRow("end key") << "end" << 3;
    QTest::newRow("setSelectedIndex") << "set" << 2;
}

void DBGridTest::columnExitThenEnter()
{
    QFETCH(QString, how);
    QFETCH(int, target);
    GridRig rig;
    if (how == "tab")
        QTest::keyClick(rig.grid, Qt::Key_Tab);
    else if (how == "right")
        QTest::keyClick(rig.grid, Qt::Key_Right);
    else if (how == "click")
        rig.click(0, target);
    else if (how == "end")
        QTest::keyClick(rig.grid, Qt::Key_End);
    else
        rig.grid->setSelectedIndex(target);
    // The exit sees the column being left as selected, the enter the new one.
    QCOMPARE(rig.log, (QStringList{"exit 0", QStringLiteral("enter %1").arg(target)}));
    // Each event passes the grid as its sender.
    QCOMPARE(rig.senders, (QList<QObject*>{rig.grid, rig.grid}));
    QCOMPARE(rig.grid->selectedIndex(), target);
    // The selected field follows the selected column.
    QCOMPARE(rig.grid->selectedField()->fieldName(), rig.grid->column(target)->fieldName());
    QCOMPARE(rig.grid->currentIndex().column(), target);
}

// Both a silent Abort and an Error with a message veto leaving the column; only the Error shows a
// dialog.
void DBGridTest::columnExitRefusalKeepsColumn_data()
{
    QTest::addColumn<bool>("withMessage");
    QTest::newRow("silent abort") << false;
    QTest::newRow("error with message") << true;
}

void DBGridTest::columnExitRefusalKeepsColumn()
{
    QFETCH(bool, withMessage);
    GridRig rig;
    // This replaces the rig's handler, so only exits are logged and no enter can appear.
    rig.grid->onColExit = [&](QObject*) {
        rig.log << QStringLiteral("exit %1").arg(rig.grid->selectedIndex());
        if (withMessage)
            throw host::Error("Tipo de Prato não cadastrado.");
        throw host::Abort();
    };
    // The click aims at a different row and column at once; the veto must stop both.
    rig.click(2, FLAG);
    QCOMPARE(rig.grid->selectedIndex(), int(CODE));
    QCOMPARE(rig.grid->currentIndex().column(), int(CODE));
    QCOMPARE(rig.set.recNo(), 1); // neither column nor row changed
    // A vetoed exit raises no enter event.
    QCOMPARE(rig.log, QStringList{"exit 0"});
    QCOMPARE(m_scripted->dialogs->texts(),
             withMessage ? QStringList{"Tipo de Prato não cadastrado."} : QStringList{});
    // The handler still refuses, so Tab cannot leave column 0 either.
    QTest::keyClick(rig.grid, Qt::Key_Tab);
    QCOMPARE(rig.grid->selectedIndex(), int(CODE));
}

// Asking a field to take focus selects its column in the grid, going through the usual exit and
// enter events.
void DBGridTest::focusControlSelectsFieldColumn()
{
    GridRig rig;
    rig.grid->setSelectedIndex(QTY);
    // Drops the exit 0 and enter 3 raised by setSelectedIndex.
    rig.log.clear();
    rig.set.fieldByName("CODE")->focusControl();
    QCOMPARE(rig.grid->selectedIndex(), int(CODE));
    QCOMPARE(rig.log, (QStringList{"exit 3", "enter 0"}));
    // Asking for the column already selected raises nothing.
    rig.set.fieldByName("CODE")->focusControl();
    QCOMPARE(rig.log.size(), 2);
}

// Each row gives the Qt key, its modifiers and the key code the handler must receive. Letters and
// digits arrive as their uppercase ASCII code, for example A as 65 and 7 as 55.
void DBGridTest::keyDownArguments_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("vk");
    QTest::newRow("space") << int(Qt::Key_Space) << 0 << 32;
    QTest::newRow("down") << int(Qt::Key_Down) << 0 << 40;
    QTest::newRow("shift+down") << int(Qt::Key_Down) << int(Qt::ShiftModifier) << 40;
    QTest::newRow("insert") << int(Qt::Key_Insert) << 0 << 45;
    QTest::newRow("ctrl+delete") << int(Qt::Key_Delete) << int(Qt::ControlModifier) << 46;
    QTest::newRow("letter") << int(Qt::Key_A) << 0 << 65;
    QTest::newRow("digit") << int(Qt::Key_7) << 0 << 55;
    QTest::newRow("f2") << int(Qt::Key_F2) << 0 << 113;
    QTest::newRow("escape") << int(Qt::Key_Escape) << 0 << 27;
    QTest::newRow("return") << int(Qt::Key_Return) << 0 << 13;
}

void DBGridTest::keyDownArguments()
{
    QFETCH(int, qtKey);
    QFETCH(int, modifiers);
    QFETCH(int, vk);
    GridRig rig;
    // With editing and delete confirmation off, a key that leaked past the handler could open no
    // editor and ask no question.
    rig.grid->setOptions(rig.grid->options() & ~host::dgEditing & ~host::dgConfirmDelete);
    QList<quint16> keys;
    QList<Qt::KeyboardModifiers> shifts;
    QList<QObject*> senders;
    rig.grid->onKeyDown = [&](QObject* sender, quint16& key, Qt::KeyboardModifiers shift) {
        if (key == 16 || key == 17 || key == 18)
            return; // the modifier keys themselves go down first
        senders << sender;
        keys << key;
        shifts << shift;
        key = 0; // consumed: the grid does nothing more
    };
    QTest::keyClick(rig.grid, Qt::Key(qtKey), Qt::KeyboardModifiers(modifiers));
    // Exactly one key reached the handler: the modifier presses were filtered out and the key
    // itself was passed once.
    QCOMPARE(keys, QList<quint16>{quint16(vk)});
    QCOMPARE(shifts.value(0), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(senders.value(0), rig.grid);
    // Because the key was consumed, the cursor did not move and no row was added or removed.
    QCOMPARE(rig.set.recNo(), 1);
    QCOMPARE(rig.set.recordCount(), 5);
}

// The handler receives the key by reference, so it can swap it for another code or zero it out.
void DBGridTest::keyDownHandlerChangesOrConsumesKey()
{
    GridRig rig;
    rig.grid->onKeyDown = [](QObject*, quint16& key, Qt::KeyboardModifiers) {
        if (key == 38)
            key = 40; // Up becomes Down
        else if (key == 40)
            key = 0; // Down is consumed
    };
    QTest::keyClick(rig.grid, Qt::Key_Down);
    // Down was consumed, so the cursor stays on row 1.
    QCOMPARE(rig.set.recNo(), 1);
    QTest::keyClick(rig.grid, Qt::Key_Up);
    // Up was rewritten as Down, so the cursor moves to row 2.
    QCOMPARE(rig.set.recNo(), 2);
}

// Each row gives the editing option, the starting recNo, a comma-separated key sequence and the
// expected count, recNo, state, editor state and column afterwards.
void DBGridTest::classicKeys_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<int>("startRecNo");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<int>("recNo");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("editorOpen");
    QTest::addColumn<int>("selectedCol");
    const int browse = int(DataSetState::Browse);
    const int insert = int(DataSetState::Insert);
    QTest::newRow("down moves") << true << 1 << "down" << 5 << 2 << browse << false << 0;
    QTest::newRow("up moves") << true << 3 << "up" << 5 << 2 << browse << false << 0;
    QTest::newRow("up on first stays") << true << 1 << "up" << 5 << 1 << browse << false << 0;
    // On the last of five rows, Down appends a sixth row in Insert. A second Down on that
    // untouched row adds nothing more, and Up withdraws it, going back to recNo 5 with five rows.
    QTest::newRow("down on last appends") << true << 5 << "down" << 6 << 6 << insert << false << 0;
    QTest::newRow("down on last without editing") << false << 5 << "down" << 5 << 5 << browse << false << 0;
    QTest::newRow("down twice on last appends once") << true << 5 << "down,down" << 6 << 6 << insert << false << 0;
    // Insert puts the new row at the cursor, so recNo stays 2 while the count becomes 6; Escape
    // cancels it, back to five rows.
    QTest::newRow("insert inserts at cursor") << true << 2 << "insert" << 6 << 2 << insert << false << 0;
    QTest::newRow("insert without editing") << false << 2 << "insert" << 5 << 2 << browse << false << 0;
    QTest::newRow("insert twice inserts once") << true << 2 << "insert,insert" << 6 << 2 << insert << false << 0;
    QTest::newRow("escape cancels the insert") << true << 2 << "insert,escape" << 5 << 2 << browse << false << 0;
    QTest::newRow("up leaves an untouched new row") << true << 5 << "down,up" << 5 << 5 << browse << false << 0;
    QTest::newRow("enter opens the editor") << true << 1 << "enter" << 5 << 1 << browse << true << 0;
    QTest::newRow("enter without editing") << false << 1 << "enter" << 5 << 1 << browse << false << 0;
    QTest::newRow("f2 opens the editor") << true << 1 << "f2" << 5 << 1 << browse << true << 0;
    QTest::newRow("tab moves to the next cell") << true << 1 << "tab" << 5 << 1 << browse << false << 1;
    // End moves to the last column, 3; Tab there wraps to column 0 of the next row, recNo 2.
    QTest::newRow("tab wraps to the next row") << true << 1 << "end,tab" << 5 << 2 << browse << false << 0;
    QTest::newRow("shift+tab at first cell stays") << true << 1 << "backtab" << 5 << 1 << browse << false << 0;
    QTest::newRow("left at first cell stays") << true << 1 << "left" << 5 << 1 << browse << false << 0;
    // Shift and Ctrl with the arrows belong to the form's menu shortcuts.
    QTest::newRow("shift+down moves nothing") << true << 2 << "shift+down" << 5 << 2 << browse << false << 0;
    QTest::newRow("shift+up moves nothing") << true << 2 << "shift+up" << 5 << 2 << browse << false << 0;
    QTest::newRow("shift+down on last appends nothing") << true << 5 << "shift+down" << 5 << 5 << browse << false << 0;
}

void DBGridTest::classicKeys()
{
    QFETCH(bool, editing);
    QFETCH(int, startRecNo);
    QFETCH(QString, keys);
    QFETCH(int, recordCount);
    QFETCH(int, recNo);
    QFETCH(int, state);
    QFETCH(bool, editorOpen);
    QFETCH(int, selectedCol);
    GridRig rig;
    if (!editing)
        rig.grid->setOptions(rig.grid->options() & ~host::dgEditing);
    rig.set.setRecNo(startRecNo);
    for (const QString& key : keys.split(',')) {
        // Once the editor is open, keys go to it, as the user's typing would.
        QWidget* target = rig.grid->editor() ? rig.grid->editor() : static_cast<QWidget*>(rig.grid);
        if (key == "down") QTest::keyClick(target, Qt::Key_Down);
        else if (key == "up") QTest::keyClick(target, Qt::Key_Up);
        else if (key == "insert") QTest::keyClick(target, Qt::Key_Insert);
        else if (key == "escape") QTest::keyClick(target, Qt::Key_Escape);
        else if (key == "enter") QTest::keyClick(target, Qt::Key_Return);
        else if (key == "f2") QTest::keyClick(target, Qt::Key_F2);
        else if (key == "tab") QTest::keyClick(target, Qt::Key_Tab);
        else if (key == "backtab") QTest::keyClick(target, Qt::Key_Backtab, Qt::ShiftModifier);
        else if (key == "left") QTest::keyClick(target, Qt::Key_Left);
        else if (key == "end") QTest::keyClick(target, Qt::Key_End);
        else if (key == "shift+down") QTest::keyClick(target, Qt::Key_Down, Qt::ShiftModifier);
        else if (key == "shift+up") QTest::keyClick(target, Qt::Key_Up, Qt::ShiftModifier);
        else QFAIL(qPrintable("unknown key " + key));
    }
    QCOMPARE(rig.set.recordCount(), recordCount);
    QCOMPARE(rig.set.recNo(), recNo);
    QCOMPARE(int(rig.set.state()), state);
    QCOMPARE(rig.grid->editorMode(), editorOpen);
    // editorMode and the editor pointer must agree.
    QCOMPARE(rig.grid->editor() != nullptr, editorOpen);
    QCOMPARE(rig.grid->selectedIndex(), selectedCol);
    // The view row stays in step with the record set whatever the keys did.
    QCOMPARE(rig.currentRow(), recNo - 1);
}

void DBGridTest::downAndInsertNeverUndoHandlersRow_data()
{
    QTest::addColumn<int>("qtKey");
    QTest::addColumn<int>("startRecNo");
    QTest::newRow("down on last row") << int(Qt::Key_Down) << 5;
    QTest::newRow("insert") << int(Qt::Key_Insert) << 2;
}

// The form's handler adds the row on the same key the grid would use. The grid must neither add a
// second row nor cancel the one just added, so afterInsert counts exactly one insert.
void DBGridTest::downAndInsertNeverUndoHandlersRow()
{
    QFETCH(int, qtKey);
    QFETCH(int, startRecNo);
    GridRig rig;
    rig.set.setRecNo(startRecNo);
    // A form handler adds the row on the same key (as in columns without in-cell editing).
    rig.grid->onKeyDown = [&](QObject*, quint16& key, Qt::KeyboardModifiers) {
        // Down appends only on the last row, the same case in which the grid would append.
        if (key == 40 && rig.set.recNo() == rig.set.recordCount())
            rig.set.append();
        else if (key == 45)
            rig.set.insert();
    };
    int inserts = 0;
    rig.set.afterInsert = [&](host::RecordSet*) { ++inserts; };
    QTest::keyClick(rig.grid, Qt::Key(qtKey));
    QCOMPARE(inserts, 1);
    QCOMPARE(rig.set.recordCount(), 6);
    QCOMPARE(rig.set.state(), DataSetState::Insert);
    // The view follows the record set to the new row.
    QCOMPARE(rig.currentRow(), rig.set.recNo() - 1);
}

// onKeyPress receives the character by reference; setting it to zero discards it.
void DBGridTest::keyPressDiscardsOrTypes()
{
    GridRig rig;
    QList<char> seen;
    rig.grid->onKeyPress = [&](QObject* sender, char& ch) {
        QCOMPARE(sender, rig.grid);
        seen << ch;
        if (ch == 'x')
            ch = 0;
    };
    QTest::keyClick(rig.grid, Qt::Key_X);
    // The discarded 'x' opened no editor and left the row in Browse.
    QCOMPARE(seen, QList<char>{'x'});
    QVERIFY(!rig.grid->editorMode());
    QCOMPARE(rig.set.state(), DataSetState::Browse);

    // An accepted character opens the editor with it and puts the row in edit.
    QTest::keyClick(rig.grid, Qt::Key_7);
    QCOMPARE(seen.last(), '7');
    QVERIFY(rig.grid->editorMode());
    auto* editor = qobject_cast<QLineEdit*>(rig.grid->editor());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("7"));
    QCOMPARE(rig.set.state(), DataSetState::Edit);

    // Latin-1 characters arrive as their 8-bit code.
    QKeyEvent cedilla(QEvent::KeyPress, Qt::Key_Ccedilla, Qt::NoModifier, QStringLiteral("ç"));
    QApplication::sendEvent(editor, &cedilla);
    QCOMPARE(editor->text(), QStringLiteral("7ç"));
    QCOMPARE(static_cast<unsigned char>(seen.last()), static_cast<unsigned char>(0xE7));

    // Without the editing option no editor opens, but the event still sees the character.
    rig.grid->cancelEditor();
    rig.grid->setOptions(rig.grid->options() & ~host::dgEditing);
    QTest::keyClick(rig.grid, Qt::Key_5);
    QCOMPARE(seen.last(), '5');
    QVERIFY(!rig.grid->editorMode());
}

void DBGridTest::keyPressFiltersEditorTyping()
{
    GridRig rig;
    // QTY is selected so that the editor opens on the number column.
    rig.grid->setSelectedIndex(QTY);
    // Only digits, backspace and carriage return reach the number column.
    rig.grid->onKeyPress = [](QObject*, char& ch) {
        if (ch != 8 && ch != 13 && (ch < '0' || ch > '9'))
            ch = 0;
    };
    // F2 opens the editor holding the current value, which is cleared before typing.
    QTest::keyClick(rig.grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(rig.grid->editor());
    QVERIFY(editor);
    editor->clear();
    // Of "1a2-.,3" only the digits pass the filter, leaving "123".
    QTest::keyClicks(editor, "1a2-.,3");
    QCOMPARE(editor->text(), QStringLiteral("123"));
    // Backspace (8) passes the filter and removes the 3.
    QTest::keyClick(editor, Qt::Key_Backspace);
    QCOMPARE(editor->text(), QStringLiteral("12"));
    // Return (13) passes, closes the editor and writes 12 into QTY. The row stays in Edit because
    // closing the editor does not post it.
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(!rig.grid->editorMode());
    QCOMPARE(rig.set.fieldByName("QTY")->asFloat(), 12.0);
    QCOMPARE(rig.set.state(), DataSetState::Edit);
}

void DBGridTest::editorWritesFieldOnCommitAndDropsOnEscape()
{
    GridRig rig;
    rig.grid->setSelectedIndex(NAME);
    // Return opens the editor on the NAME cell with the field's current text, "Nome 1".
    QTest::keyClick(rig.grid, Qt::Key_Return);
    auto* editor = qobject_cast<QLineEdit*>(rig.grid->editor());
    QVERIFY(editor);
    QCOMPARE(editor->text(), QStringLiteral("Nome 1"));
    QCOMPARE(editor->maxLength(), 15);
    editor->selectAll();
    QTest::keyClicks(editor, "Arroz");
    QCOMPARE(rig.set.fieldByName("NAME")->asString(), QStringLiteral("Nome 1")); // not yet written
    QCOMPARE(rig.set.state(), DataSetState::Edit); // the first change put the row in edit
    // Closing the editor writes its text to the field.
    rig.grid->setEditorMode(false);
    QCOMPARE(rig.set.fieldByName("NAME")->asString(), QStringLiteral("Arroz"));

    // Leaving the cell writes too, before the row is posted by the move.
    rig.grid->setEditorMode(true);
    editor = qobject_cast<QLineEdit*>(rig.grid->editor());
    editor->selectAll();
    QTest::keyClicks(editor, "Feijao");
    // Down inside the editor writes "Feijao" and then moves to row 2, which posts row 1;
    // valueAt(0, 1) reads the stored row 0, NAME column, directly.
    QTest::keyClick(editor, Qt::Key_Down);
    QCOMPARE(rig.set.recNo(), 2);
    QCOMPARE(rig.set.valueAt(0, 1).toString(), QStringLiteral("Feijao"));
    QCOMPARE(rig.set.state(), DataSetState::Browse);

    // Esc drops the editor's text and cancels the edit.
    QTest::keyClick(rig.grid, Qt::Key_Return);
    editor = qobject_cast<QLineEdit*>(rig.grid->editor());
    editor->selectAll();
    QTest::keyClicks(editor, "Salada");
    QTest::keyClick(editor, Qt::Key_Escape);
    QVERIFY(!rig.grid->editorMode());
    QCOMPARE(rig.set.state(), DataSetState::Browse);
    // Row 2 keeps its stored name because Escape both dropped the text and cancelled the edit.
    QCOMPARE(rig.set.fieldByName("NAME")->asString(), QStringLiteral("Nome 2"));

    // A value the field refuses keeps the editor open and reports the error.
    rig.grid->setSelectedIndex(QTY);
    QTest::keyClick(rig.grid, Qt::Key_F2);
    editor = qobject_cast<QLineEdit*>(rig.grid->editor());
    // "doze" is not a number, so Return cannot write it: the editor stays open and one error
    // dialog is recorded.
    editor->setText("doze");
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(rig.grid->editorMode());
    QCOMPARE(m_scripted->dialogs->shown.size(), 1);
}

void DBGridTest::editorFollowsFieldChangedElsewhere()
{
    GridRig rig;
    QTest::keyClick(rig.grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(rig.grid->editor());
    QVERIFY(editor);
    // A picker writes the field while the editor is open: the editor shows the new value
    // and closing it does not put the old text back.
    rig.set.edit();
    rig.set.fieldByName("CODE")->setValue("77");
    // The open editor already shows the new value, so closing it writes "77" back rather than the
    // old code.
    QCOMPARE(editor->text(), QStringLiteral("77"));
    rig.grid->setEditorMode(false);
    QCOMPARE(rig.set.fieldByName("CODE")->asString(), QStringLiteral("77"));
}

void DBGridTest::editorModeIsOnWhenEditorAsksForText()
{
    GridRig rig;
    QList<bool> modes;
    rig.grid->setSelectedIndex(NAME);
    // The handler returns the code text when asked for the edit text or while the editor is open,
    // and the name otherwise; modes records editorMode at each call.
    rig.set.fieldByName("NAME")->onGetText = [&](host::Field* f, QString& text, bool display) {
        modes << rig.grid->editorMode();
        if (!display || rig.grid->editorMode())
            text = QStringLiteral("cod ") + f->dataSet()->fieldByName("CODE")->value().toString();
        else
            text = f->dataSet()->fieldByName("NAME")->value().toString();
    };
    // Calls made before the editor opens are dropped, so the last entry belongs to the editor's
    // request.
    modes.clear();
    QTest::keyClick(rig.grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(rig.grid->editor());
    QVERIFY(editor);
    // The editor showing "cod 01" proves it asked for text through the code-text branch.
    QCOMPARE(editor->text(), QStringLiteral("cod 01"));
    QVERIFY(!modes.isEmpty());
    // editorMode was already true when the editor asked for its text.
    QVERIFY(modes.last());
}

// Each row gives how the button is pressed, whether editing is on, and how many onEditButtonClick
// calls are expected.
void DBGridTest::editButtonClick_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("editing");
    QTest::addColumn<int>("clicks");
    QTest::newRow("click on the painted button") << "paint" << true << 1;
    QTest::newRow("click on the editor's button") << "editor" << true << 1;
    QTest::newRow("ctrl+enter") << "ctrl+enter" << true << 1;
    QTest::newRow("no button without editing") << "paint" << false << 0;
    QTest::newRow("click beside the button moves nothing") << "beside" << true << 0;
}

void DBGridTest::editButtonClick()
{
    QFETCH(QString, how);
    QFETCH(bool, editing);
    QFETCH(int, clicks);
    GridRig rig;
    // CODE is the column selected at start, so its ellipsis button belongs to the current cell.
    rig.grid->column(CODE)->setButtonStyle(host::ButtonStyle::Ellipsis);
    if (!editing)
        rig.grid->setOptions(rig.grid->options() & ~host::dgEditing);
    QList<QObject*> senders;
    rig.grid->onEditButtonClick = [&](QObject* sender) { senders << sender; };
    // The painted button's rectangle is empty when editing is off.
    const QRect button = rig.grid->editButtonRect();
    QCOMPARE(button.isEmpty(), !editing);
    if (how == "paint") {
        // With no button painted, the click goes to the cell centre and must raise nothing.
        const QPoint at = editing ? button.center() : rig.cell(0, CODE);
        QTest::mouseClick(rig.grid->viewport(), Qt::LeftButton, {}, at);
    } else if (how == "editor") {
        QTest::keyClick(rig.grid, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(rig.grid->editor());
        QVERIFY(editor);
        QVERIFY(rig.grid->editButtonRect().isEmpty()); // the editor carries the button now
        auto* action = editor->findChild<QAction*>("actEditButton");
        QVERIFY(action);
        QWidget* buttonWidget = nullptr;
        // The button is found as a visible child widget lying within 20 pixels of the editor's
        // right edge.
        for (QWidget* w : editor->findChildren<QWidget*>()) {
            if (w->isVisible() && w->geometry().right() >= editor->width() - 20)
                buttonWidget = w;
        }
        QVERIFY(buttonWidget);
        QTest::mouseClick(buttonWidget, Qt::LeftButton, {}, buttonWidget->rect().center());
    } else if (how == "ctrl+enter") {
        QTest::keyClick(rig.grid, Qt::Key_Return, Qt::ControlModifier);
    } else {
        // A click 20 pixels left of the button stays in the same cell: it raises no event and
        // moves no row.
        QTest::mouseClick(rig.grid->viewport(), Qt::LeftButton, {}, QPoint(button.left() - 20, button.center().y()));
    }
    QCOMPARE(senders.size(), clicks);
    if (clicks)
        QCOMPARE(senders[0], rig.grid);
    // None of the cases moved the cursor.
    QCOMPARE(rig.set.recNo(), 1);
}

void DBGridTest::doubleClickRaisesEvent()
{
    GridRig rig;
    // Editing is off, so a double click cannot open an editor.
    rig.grid->setOptions(rig.grid->options() & ~host::dgEditing);
    QList<QObject*> senders;
    int colAtClick = -1;
    int rowAtClick = -1;
    rig.grid->onDblClick = [&](QObject* sender) {
        senders << sender;
        colAtClick = rig.grid->selectedIndex();
        rowAtClick = rig.set.recNo();
    };
    QTest::mouseDClick(rig.grid->viewport(), Qt::LeftButton, {}, rig.cell(2, FLAG));
    QCOMPARE(senders, QList<QObject*>{rig.grid});
    // The handler decides by the focused cell, which the click has already moved to.
    QCOMPARE(colAtClick, int(FLAG));
    // The double click on view row 2 had already moved the cursor to recNo 3 when the handler ran.
    QCOMPARE(rowAtClick, 3);
    QVERIFY(!rig.grid->editorMode());
}

void DBGridTest::drawColumnCellArguments()
{
    GridRig rig(3);
    // The option makes the current cell paint with the highlight brush while the grid paints.
    rig.grid->setOptions(rig.grid->options() | host::dgAlwaysShowSelection);
    rig.set.setRecNo(2);
    // The current cell is view row 1, column FLAG.
    rig.grid->setSelectedIndex(FLAG);
    struct Call {
        QRect rect;
        int dataCol;
        host::Column* column;
        host::GridDrawState state;
        QBrush brush;
        bool canvas;
    };
    QList<Call> calls;
    rig.grid->onDrawColumnCell = [&](QObject* sender, const QRect& rect, int dataCol, host::Column* column,
                                     host::GridDrawState state) {
        QCOMPARE(sender, rig.grid);
        // The brush and whether a canvas exists are captured during the call, while painting is
        // going on.
        calls << Call{rect, dataCol, column, state, rig.grid->canvasBrush(), rig.grid->canvas() != nullptr};
        // A handler may paint over the cell with the brush the grid used.
        rig.grid->canvas()->fillRect(rect, rig.grid->canvas()->brush());
    };
    // grab() renders the grid at once, so every draw call has happened when it returns.
    rig.grid->grab();
    QVERIFY(!calls.isEmpty());
    QVERIFY(!rig.grid->canvas()); // only valid while painting
    const QPalette pal = rig.grid->palette();
    bool sawSelected = false;
    for (const Call& call : calls) {
        QVERIFY(call.canvas);
        // Each call's column object is the one at its data column, and its rectangle is exactly
        // that column's width.
        QCOMPARE(call.column, rig.grid->column(call.dataCol));
        QCOMPARE(call.rect.width(), call.column->width());
        const QModelIndex index = rig.grid->indexAt(call.rect.center());
        QCOMPARE(index.column(), call.dataCol);
        // Only the cell at row 1, column FLAG is current: it must be drawn selected with the
        // Highlight colour, and every other cell with Base.
        const bool current = index.row() == 1 && call.dataCol == FLAG;
        QCOMPARE(call.state.selected, current);
        QCOMPARE(call.brush.color(), current ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
        sawSelected |= current;
    }
    // Makes sure the current cell was painted at all.
    QVERIFY(sawSelected);
}

void DBGridTest::getTextAppliesToEveryRow()
{
    GridRig rig(4);
    host::Field* flag = rig.set.fieldByName("FLAG");
    host::RecordSet* set = &rig.set;
    // The text depends on other fields of the row being painted, as a picker column's does.
    flag->onGetText = [set](host::Field*, QString& text, bool) {
        text = set->fieldByName("NAME")->asString() + "/" + set->fieldByName("FLAG")->asString();
    };
    rig.set.setRecNo(2);
    // Row 0 gives "Nome 1/S" and row 1 "Nome 2/N", each from that row's own values.
    QCOMPARE(rig.text(0, FLAG), QStringLiteral("Nome 1/S"));
    QCOMPARE(rig.text(1, FLAG), QStringLiteral("Nome 2/N"));
    QCOMPARE(rig.text(3, FLAG), QStringLiteral("Nome 4/N"));
    // Painting other rows never moves the cursor or disturbs the current row's values.
    QCOMPARE(rig.set.recNo(), 2);
    QCOMPARE(rig.set.fieldByName("NAME")->asString(), QStringLiteral("Nome 2"));
    // No row is being painted after the reads, so displayRow() is back to -1.
    QCOMPARE(rig.set.displayRow(), -1);
}

void DBGridTest::cancelOnExitWithdrawsUntouchedNewRow()
{
    GridRig rig;
    QTest::keyClick(rig.grid, Qt::Key_Insert);
    QCOMPARE(rig.set.state(), DataSetState::Insert);
    // Moving focus out of the grid withdraws a new row nobody typed into, back to five rows in
    // Browse.
    rig.other->setFocus(Qt::TabFocusReason);
    QCOMPARE(rig.set.state(), DataSetState::Browse);
    QCOMPARE(rig.set.recordCount(), 5);

    // A new row the user typed into stays.
    rig.grid->setFocus();
    QTest::keyClick(rig.grid, Qt::Key_Insert);
    rig.set.fieldByName("CODE")->setValue("99");
    // This new row has a typed value, so leaving the grid keeps it in Insert.
    rig.other->setFocus(Qt::TabFocusReason);
    QCOMPARE(rig.set.state(), DataSetState::Insert);
}

// An mrOk answer deletes, giving 4 rows; mrCancel keeps all 5. Without confirmation, the row is
// deleted and no question is asked.
void DBGridTest::ctrlDeleteDeletesThroughRecordSet_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<int>("questions");
    QTest::newRow("confirmed") << true << int(host::mrOk) << 4 << 1;
    QTest::newRow("refused") << true << int(host::mrCancel) << 5 << 1;
    QTest::newRow("without confirmation") << false << 0 << 4 << 0;
}

void DBGridTest::ctrlDeleteDeletesThroughRecordSet()
{
    QFETCH(bool, confirm);
    QFETCH(int, answer);
    QFETCH(int, recordCount);
    QFETCH(int, questions);
    GridRig rig;
    if (!confirm)
        rig.grid->setOptions(rig.grid->options() & ~host::dgConfirmDelete);
    // The answer is queued in every case; without confirmation it is simply never used.
    m_scripted->dialogs->answers.enqueue(answer);
    int beforeDelete = 0;
    rig.set.beforeDelete = [&](host::RecordSet*) { ++beforeDelete; };
    rig.set.setRecNo(2);
    QTest::keyClick(rig.grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(rig.set.recordCount(), recordCount);
    // beforeDelete fires once when a row goes and not at all on refusal, so the question is asked
    // before the record set's delete begins.
    QCOMPARE(beforeDelete, 5 - recordCount);
    QCOMPARE(m_scripted->dialogs->shown.size(), questions);
    // The model's row count follows the record set.
    QCOMPARE(rig.grid->model()->rowCount(), recordCount);
    // A plain Delete deletes nothing.
    QTest::keyClick(rig.grid, Qt::Key_Delete);
    QCOMPARE(rig.set.recordCount(), recordCount);
}

void DBGridTest::handlerErrorsAreShownAndGridGoesOn()
{
    GridRig rig;
    rig.grid->onKeyDown = [](QObject*, quint16& key, Qt::KeyboardModifiers) {
        if (key == 40)
            throw host::Error("Falha no tratamento da tecla.");
    };
    QTest::keyClick(rig.grid, Qt::Key_Down);
    QCOMPARE(m_scripted->dialogs->texts(), QStringList{"Falha no tratamento da tecla."});
    // The thrown Error was shown and ended the key, so Down did not move the cursor.
    QCOMPARE(rig.set.recNo(), 1); // the raise ended the key
    // A silent Abort from the double-click handler must show nothing and must not open the editor.
    rig.grid->onDblClick = [](QObject*) { throw host::Abort(); };
    QTest::mouseDClick(rig.grid->viewport(), Qt::LeftButton, {}, rig.cell(1, NAME));
    // The count of 1 is the earlier key error; the Abort added nothing.
    QCOMPARE(m_scripted->dialogs->shown.size(), 1); // the silent abort shows nothing
    // The double click's first press had already moved to view row 1, recNo 2, before the handler
    // threw.
    QCOMPARE(rig.set.recNo(), 2);
    QVERIFY(!rig.grid->editorMode()); // nor does a refused double-click open the editor
}

void DBGridTest::manyRowsFollowCursor()
{
    // 999 rows check that the view keeps up with the cursor on a set much larger than the visible
    // area.
    GridRig rig(999);
    QCOMPARE(rig.grid->model()->rowCount(), 999);
    rig.set.last();
    // last() selects view row 998, and its cell text is the 999th row's.
    QCOMPARE(rig.currentRow(), 998);
    QCOMPARE(rig.text(998, NAME), QStringLiteral("Nome 999"));
    QTest::keyClick(rig.grid, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(rig.set.recNo(), 1);
    // After Ctrl+Home the top rows are visible, so clicking view row 5 selects recNo 6.
    rig.click(5, NAME);
    QCOMPARE(rig.set.recNo(), 6);
}

QTEST_MAIN(DBGridTest)
#include "tst_dbgrid.moc"
