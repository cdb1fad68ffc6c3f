// The data grid's keyboard and mouse: the key-down and key-press events first, then the
// grid's own classic behaviour.
#include "host/forms/DBGrid.h"

#include "host/forms/DBGridPrivate.h"
#include "host/forms/Dialogs.h"
#include "host/forms/ExceptionBoundary.h"
#include "host/forms/VirtualKeys.h"

#include <QApplication>
#include <QHelpEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolTip>

namespace host {

// Escape with no modifiers and no open editor is ignored when there is no edit or insert to
// cancel, so it propagates to the window. Every other key goes to handleKey as a grid key.
void DBGrid::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !d->editorMode) {
        // With nothing to withdraw, Escape belongs to the window (it closes it).
        RecordSet* s = d->set();
        if (!s || !s->active() || (s->state() != DataSetState::Edit && s->state() != DataSetState::Insert)) {
            event->ignore();
            return;
        }
    }
    d->handleKey(event, false);
}

// Returning false while the grid or its editor has the focus stops Qt's focus chain from consuming
// Tab, so Tab arrives as a key event.
bool DBGrid::focusNextPrevChild(bool next)
{
    // Tab reaches keyPressEvent, which moves between cells or leaves the grid (dgTabs).
    if (hasFocus() || (d->editor && d->editor->hasFocus()))
        return false;
    return QTableView::focusNextPrevChild(next);
}

// Only the left button is handled by the grid. The edit button is tested before the cell hit test
// because it lies inside the current cell, and hitting it raises the edit-button event without
// moving.
void DBGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QTableView::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint();
    const QRect button = editButtonRect();
    if (button.contains(pos)) {
        d->editButtonClick();
        return;
    }
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return;
    // Clicking the current cell again does nothing, so a single click never opens the editor.
    if (index.row() == d->currentRow() && index.column() == d->selectedCol)
        return; // already there
    setCurrentIndex(index); // the move raises the column and record-set events
}

// Neither move nor release is passed on to QTableView, so dragging cannot extend a selection.
void DBGrid::mouseMoveEvent(QMouseEvent* event)
{
    event->accept(); // no drag selection: one cell is current
}

void DBGrid::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (editButtonRect().contains(event->position().toPoint()))
        return; // the press already clicked the button
    // The second press of a double-click arrives as this event: it moves like a press.
    if (index.isValid() && (index.row() != d->currentRow() || index.column() != d->selectedCol))
        setCurrentIndex(index);
    // The editor opens only if the double-click handler did not raise and the move really landed
    // on the clicked cell. A refused post or a raising column-exit handler leaves the old cell,
    // and currentRow and selectedCol are re-read after the move.
    bool ok = true;
    if (onDblClick)
        ok = guardedOk([this] { onDblClick(this); });
    if (ok && index.isValid() && index.row() == d->currentRow() && index.column() == d->selectedCol)
        d->openEditor();
}

void DBGrid::focusOutEvent(QFocusEvent* event)
{
    // The base handler runs first. Focus lost to another window, to a popup or to the grid's own
    // editor does not count as leaving.
    QTableView::focusOutEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return; // a dialog or menu over the grid: the user has not left it
    QWidget* now = QApplication::focusWidget();
    if (now && (now == this || isAncestorOf(now)))
        return; // into the cell editor
    RecordSet* set = d->set();
    // Only an unmodified insert is cancelled, so a new row that the user typed into survives
    // leaving the grid.
    if ((d->options & dgCancelOnExit) && set && set->active() && set->state() == DataSetState::Insert
        && !set->modified())
        guarded([set] { set->cancel(); });
}

bool DBGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Title tooltips for the header viewport are answered here. The event is consumed even when no
    // tip is due, and any tip already shown is hidden.
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int column = horizontalHeader()->logicalIndexAt(help->pos());
        const QString tip = titleToolTip(column);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, horizontalHeader()->viewport());
        return true;
    }
    if (watched == d->editor) {
        // editorKey's return value decides whether the line edit still sees the key.
        if (event->type() == QEvent::KeyPress)
            return d->editorKey(static_cast<QKeyEvent*>(event));
        if (event->type() == QEvent::ShortcutOverride) {
            // Keys the grid handles itself must reach it even when a window shortcut exists.
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                event->accept();
                return true;
            }
        }
        // When focus leaves the editor for a widget outside the grid, the editor's text is written
        // into the field. This runs inside the exception boundary, so a raise from the write does
        // not escape the event loop.
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            QWidget* now = QApplication::focusWidget();
            const bool staysInGrid = now && (now == this || isAncestorOf(now));
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !staysInGrid)
                guarded([this] { d->closeEditor(true); });
        }
    }
    return QTableView::eventFilter(watched, event);
}

// --- Impl: keys ----------------------------------------------------------------

void DBGrid::Impl::handleKey(QKeyEvent* event, bool fromEditor)
{
    // The key is accepted by default and is ignored only at the end when the grid knows nothing of
    // it. The key-down handler receives the virtual code by reference and may change it; shift
    // keeps only Shift, Ctrl and Alt.
    event->accept();
    quint16 key = virtualKeyOf(event);
    const Qt::KeyboardModifiers shift =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if (key != 0 && q->onKeyDown) {
        if (!guardedOk([&] { q->onKeyDown(q, key, shift); }))
            return; // a raise ends the key
    }
    // Reading virtualKeyOf again tells a key that the handler set to 0 apart from a key that never
    // had a virtual code.
    if (key == 0 && virtualKeyOf(event) != 0)
        return; // consumed by the handler
    bool handled = false;
    if (key != 0) {
        // A raise inside ownKeyDown leaves handled false, so the key falls through to the
        // typed-character step.
        guarded([&] { handled = ownKeyDown(key, shift, fromEditor); });
        if (handled)
            return;
    }
    // Characters typed in the editor take their own path through editorKey, so a key forwarded
    // from the editor ends here.
    if (fromEditor)
        return;
    const char ch = typedCharOf(event);
    if (ch == 0) {
        if (key == 0)
            event->ignore(); // not a key the grid knows: let the form see it
        return;
    }
    bool editorHandles = false;
    // Coming from the grid, typeChar opens the editor with the character; the editorHandles result
    // is not used on this path.
    typeChar(ch, false, &editorHandles);
}

// Returns true when the key is finished. False lets it become a typed character or, when it comes
// from the editor, reach the line edit.
bool DBGrid::Impl::ownKeyDown(quint16 key, Qt::KeyboardModifiers shift, bool fromEditor)
{
    RecordSet* s = set();
    const bool ctrl = shift & Qt::ControlModifier;
    // Shift and Ctrl with the arrows, Home and End are the forms' menu shortcuts; when a
    // shortcut is disabled its key must do nothing, so the grid does not move either.
    const bool plain = !(shift & (Qt::ShiftModifier | Qt::ControlModifier));
    switch (key) {
    case vk::Up:
        if (!plain)
            return true;
        moveRows(-1);
        return true;
    case vk::Down: {
        if (!plain)
            return true;
        if (!s || !s->active())
            return true;
        // Example: with recordCount 5 and recNo 5 the cursor is on the last row. An empty set also
        // counts as last, so Down then appends when editing is allowed.
        const bool onLast = s->isEmpty() || s->recNo() == s->recordCount();
        if (!onLast) {
            moveRows(+1);
            return true;
        }
        // A new row nobody has typed in yet is not followed by another one.
        if (s->state() == DataSetState::Insert && !s->modified())
            return true;
        // closeEditor(true) writes the editor's text into the current row before append moves the
        // cursor. With editing off, Down on the last row does nothing.
        if ((options & dgEditing) && !s->readOnly()) {
            closeEditor(true);
            s->append();
        }
        return true;
    }
    case vk::Prior:
    case vk::Next: {
        // Example: a 200 px viewport with 20 px rows gives 10 rows, and a page of 9. Both qMax
        // calls keep the divisor and the page at least 1.
        const int rowHeight = qMax(1, q->verticalHeader()->defaultSectionSize());
        const int page = qMax(1, q->viewport()->height() / rowHeight - 1);
        moveRows(key == vk::Prior ? -page : page);
        return true;
    }
    case vk::Home:
    case vk::End:
        // Shift+Home or Shift+End is swallowed in the grid but returned as unhandled in the
        // editor, where the line edit extends its selection.
        if (shift & Qt::ShiftModifier)
            return !fromEditor; // in the editor Shift+Home/End selects text
        if (ctrl) {
            // Moving by the whole recordCount relies on moveRows clamping to the first or last
            // row.
            if (s && s->active() && !s->isEmpty())
                moveRows(key == vk::Home ? -s->recordCount() : s->recordCount());
        } else if (!fromEditor) {
            // Searching from one step outside the column range finds the first or last shown
            // column.
            const int col = key == vk::Home ? nextShownColumn(-1, +1) : nextShownColumn(columns.size(), -1);
            if (col >= 0)
                q->setSelectedIndex(col);
        } else {
            return false;
        }
        return true;
    case vk::Left:
    case vk::Right:
        // Without wrapping, Left at the first shown column and Right at the last one do nothing.
        moveColumn(key == vk::Left ? -1 : +1, false);
        return true;
    case vk::Tab:
        if (shift & Qt::AltModifier)
            return false;
        if (!(options & dgTabs)) {
            // The QWidget version is called directly, bypassing this class's override, which
            // returns false while the grid has the focus.
            q->QWidget::focusNextPrevChild(!(shift & Qt::ShiftModifier));
            return true;
        }
        // With dgTabs, Tab wraps to the next or previous row at the ends of the columns.
        moveColumn((shift & Qt::ShiftModifier) ? -1 : +1, true);
        return true;
    case vk::Insert:
        if (shift != Qt::NoModifier)
            return false;
        // Never a second new row over one being inserted (an event handler may have just
        // added it).
        if (s && s->active() && (options & dgEditing) && !s->readOnly() && s->state() != DataSetState::Insert) {
            // The editor's text is written into the current row before the new row takes the
            // cursor.
            closeEditor(true);
            s->insert();
        }
        return true;
    case vk::Delete:
        // Plain Delete is returned as unhandled, so inside the editor it deletes text.
        if (!ctrl)
            return false;
        if (s && s->active() && !s->isEmpty() && !s->readOnly()) {
            // Any answer other than OK ends the key without deleting.
            if ((options & dgConfirmDelete)
                && dialogs().messageDlg(QStringLiteral("Excluir registro?"), MsgDlgType::Confirmation,
                                        mbOK | mbCancel, 0) != mrOk)
                return true;
            // The editor's text is discarded rather than written into a row that is about to be
            // deleted.
            dropEditor();
            s->deleteRecord();
        }
        return true;
    case vk::Escape:
        // With the editor open in browse state, Escape only drops the text; in edit or insert it
        // also cancels the row.
        dropEditor();
        if (s && s->active() && (s->state() == DataSetState::Edit || s->state() == DataSetState::Insert))
            s->cancel();
        return true;
    case vk::F2:
        if (editorMode)
            closeEditor(true);
        else
            openEditor();
        return true;
    case vk::Return:
        // Ctrl+Enter raises the edit-button event only under the conditions that make the ellipsis
        // button show.
        if (ctrl) {
            Column* c = columns.value(selectedCol);
            if (c && c->buttonStyle() == ButtonStyle::Ellipsis && currentRow() >= 0 && cellEditable(selectedCol))
                editButtonClick();
            return true;
        }
        return false; // Enter works on the typed carriage return
    default:
        return false;
    }
}

// editorHandles tells editorKey whether the line edit should type the original character itself.
// The key-press handler may change the character, set it to 0 or raise.
void DBGrid::Impl::typeChar(char ch, bool fromEditor, bool* editorHandles)
{
    *editorHandles = false;
    char key = ch;
    if (q->onKeyPress) {
        if (!guardedOk([&] { q->onKeyPress(q, key); }))
            return;
    }
    if (key == 0)
        return; // discarded
    // A carriage return toggles the editor. Closing runs guarded because writing the text into the
    // field may raise.
    if (key == 13) {
        if (editorMode)
            guarded([this] { closeEditor(true); });
        else
            openEditor();
        return;
    }
    if (!fromEditor) {
        openEditor(key);
        return;
    }
    if (!editor)
        return;
    if (key == ch) {
        *editorHandles = true; // the editor types the character itself
        return;
    }
    // The handler replaced the character: type the replacement instead.
    if (key == 8)
        editor->backspace();
    else
        editor->insert(QString(QChar(static_cast<unsigned char>(key))));
    // Puts the row in edit for the replaced character as well.
    ensureEditing();
}

// Returns true when the event is consumed and the line edit must not see it. Navigation and
// command keys are forwarded to handleKey.
bool DBGrid::Impl::editorKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_F2:
        handleKey(event, true);
        return true;
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier) {
            handleKey(event, true);
            return true;
        }
        return false;
    case Qt::Key_Delete:
        if (ctrl) {
            handleKey(event, true);
            return true;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Home:
        // Left and Home leave the cell only when the caret is at 0 with no selection and no Shift.
        // Example: text "abc" with the caret at 0, so Left moves to the previous column; otherwise
        // the caret moves.
        if (editor && editor->cursorPosition() == 0 && !editor->hasSelectedText() && !(mods & Qt::ShiftModifier)) {
            handleKey(event, true);
            return true;
        }
        return false;
    case Qt::Key_Right:
    case Qt::Key_End:
        // Right and End leave the cell only from the end of the text, for example caret 3 in
        // "abc".
        if (editor && editor->cursorPosition() == editor->text().size() && !editor->hasSelectedText()
            && !(mods & Qt::ShiftModifier)) {
            handleKey(event, true);
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Plain Enter falls through to the typed-character path, so the key-press handler sees 13
        // before the editor toggles.
        if (ctrl) {
            handleKey(event, true);
            return true;
        }
        break;
    default:
        break;
    }
    const char ch = typedCharOf(event);
    if (ch == 0)
        return false; // the editor's own keys (selection, clipboard, ...)
    bool editorHandles = false;
    typeChar(ch, true, &editorHandles);
    // When the editor types the character itself, false lets the line edit receive the key.
    return !editorHandles;
}

void DBGrid::Impl::moveRows(int delta)
{
    RecordSet* s = set();
    if (!s || !s->active() || s->isEmpty() || delta == 0)
        return;
    // Example: current row 2, delta -5 and 10 records give the target row 0.
    const int target = qBound(0, currentRow() + delta, s->recordCount() - 1);
    if (target == currentRow())
        return;
    // The model's row count can lag behind the record set until reload, and no move is made
    // without a selected column.
    if (target >= model->rowCount() || selectedCol < 0)
        return;
    // setCurrentIndex sends the move down the same path as a click, including the column and
    // record-set events.
    q->setCurrentIndex(model->index(target, selectedCol));
}

void DBGrid::Impl::moveColumn(int step, bool wrapRows)
{
    // nextShownColumn returns a negative value past either end. With wrapRows, the move continues
    // on the adjacent row.
    int col = nextShownColumn(selectedCol, step);
    if (col >= 0) {
        q->setSelectedIndex(col);
        return;
    }
    if (!wrapRows)
        return;
    RecordSet* s = set();
    if (!s || !s->active() || s->isEmpty())
        return;
    const int row = currentRow() + step;
    if (row < 0 || row >= model->rowCount())
        return;
    // Example: at the last shown column of row 3, Tab goes to the first shown column of row 4. On
    // the last row nothing happens.
    col = step > 0 ? nextShownColumn(-1, +1) : nextShownColumn(columns.size(), -1);
    if (col >= 0)
        q->setCurrentIndex(model->index(row, col));
}

} // namespace host
