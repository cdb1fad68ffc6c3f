/*
 * A table view that shows a DataSource's record set through DBGridModel and edits one cell at a
 * time in a QLineEdit. Column objects hold per-column settings; title and alignment fall back to
 * the bound Field when unset. The record set's current record is the grid's current row. Source
 * signals reload rows, move the cursor, repaint rows and refresh the editor. The view's own cursor
 * moves go through transition, which commits the editor, raises the column exit and enter handlers
 * and moves the record. suppressTransition, transitionDepth and writingField keep these two
 * directions from feeding back into each other.
 */
#include "host/forms/DBGrid.h"

#include "host/forms/DBGridPrivate.h"
#include "host/forms/ExceptionBoundary.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPainter>
#include <QToolTip>

namespace host {

namespace {

// Live grids, so that a control other than the grid can have their editors written.
QList<QPointer<DBGrid>>& liveGrids()
{
    // Grids add themselves in the constructor and remove themselves in the destructor; QPointer
    // entries turn null if a grid is freed by other means.
    static QList<QPointer<DBGrid>> grids;
    return grids;
}

// Width of the ellipsis button at a cell's right edge; a narrower cell gives the button its whole
// width.
constexpr int kButtonWidth = 16;

} // namespace

// --- Column ------------------------------------------------------------------

Column::Column(DBGrid* grid, const QString& fieldName)
    : m_grid(grid)
    , m_fieldName(fieldName)
{
}

Field* Column::field() const
{
    // Looked up by name on every call instead of cached. Null when there is no grid, no set, or no
    // such field.
    RecordSet* set = m_grid ? m_grid->d->set() : nullptr;
    return set ? set->findField(m_fieldName) : nullptr;
}

QString Column::title() const
{
    // A null title means unset, so an empty title set on purpose still wins over the field's
    // label.
    if (!m_title.isNull())
        return m_title;
    if (Field* f = field())
        return f->displayLabel();
    return m_fieldName;
}

void Column::setTitle(const QString& title)
{
    m_title = title;
    m_grid->d->model->headerChanged();
}

void Column::setTitleAlignment(Alignment a)
{
    m_titleAlignment = a;
    m_grid->d->model->headerChanged();
}

int Column::width() const
{
    // A negative width means unset and reads as kDefaultColumnWidth; setWidth stores at least 0.
    return m_width < 0 ? DBGrid::kDefaultColumnWidth : m_width;
}

void Column::setWidth(int width)
{
    m_width = qMax(0, width);
    m_grid->d->applyColumnGeometry();
}

Alignment Column::alignment() const
{
    // A negative value means unset: the field's alignment is used, then Left.
    if (m_alignment >= 0)
        return static_cast<Alignment>(m_alignment);
    if (Field* f = field())
        return f->alignment();
    return Alignment::Left;
}

void Column::setAlignment(Alignment a)
{
    m_alignment = static_cast<int>(a);
    m_grid->viewport()->update();
}

void Column::setVisible(bool visible)
{
    m_visible = visible;
    DBGrid::Impl* d = m_grid->d;
    d->applyColumnGeometry();
    const int index = d->columns.indexOf(this);
    // Example: hiding selected column 2 of columns 0..4 moves to 3 or 4, whichever is shown first,
    // else searches back to 1 and 0. With no other shown column selectedCol becomes -1.
    if (!visible && index == d->selectedCol) {
        // The focus cannot stay on a hidden column: it goes to the nearest shown one.
        int next = d->nextShownColumn(index, +1);
        if (next < 0)
            next = d->nextShownColumn(index, -1);
        d->selectedCol = next;
        d->syncCurrent();
    } else if (visible && d->selectedCol < 0) {
        d->selectedCol = index;
        d->syncCurrent();
    }
}

void Column::setButtonStyle(ButtonStyle style)
{
    // The form sets the style again at every cursor move; only a change needs a repaint.
    if (m_buttonStyle == style)
        return;
    m_buttonStyle = style;
    m_grid->viewport()->update();
}

// --- DBGrid ------------------------------------------------------------------

namespace {

// Room the cell and title painting leave around the text.
constexpr int kTextPadding = 8;

} // namespace

QString DBGrid::cellToolTip(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return QString();
    // The tip appears only when the text is wider than the cell less padding and, for ellipsis
    // columns, less the button. For example, a 100 px cell with a 16 px button leaves 76 px.
    int room = visualRect(index).width() - kTextPadding;
    if (const Column* c = d->columns.value(index.column()); c && c->buttonStyle() == ButtonStyle::Ellipsis)
        room -= d->buttonRect(visualRect(index)).width();
    return fontMetrics().horizontalAdvance(text) > room ? text : QString();
}

QString DBGrid::titleToolTip(int column) const
{
    const Column* c = d->columns.value(column);
    if (!c)
        return QString();
    const QString title = model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int room = horizontalHeader()->sectionSize(column) - kTextPadding;
    const bool cut = horizontalHeader()->fontMetrics().horizontalAdvance(title) > room;
    // Ellipsis columns always get a tip naming the shortcut, even when the title fits.
    if (c->buttonStyle() == ButtonStyle::Ellipsis)
        return QStringLiteral("%1 (Ctrl+Enter abre a lista)").arg(title);
    return cut ? title : QString();
}

bool DBGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = cellToolTip(index);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        // The event is consumed in both cases, so the base view adds no tip of its own.
        return true;
    }
    return QTableView::viewportEvent(event);
}

DBGrid::DBGrid(QWidget* parent)
    : QTableView(parent)
    , d(new Impl(this))
{
    d->model = new DBGridModel(this);
    d->delegate = new DBGridDelegate(this);
    setModel(d->model);
    setItemDelegate(d->delegate);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Qt's triggers never start editing, and edit() below refuses unless openEditor is running.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setFocusPolicy(Qt::StrongFocus);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height: the font height plus 4, at least 18 px.
    verticalHeader()->setDefaultSectionSize(qMax(18, fontMetrics().height() + 4));
    verticalHeader()->setFixedWidth(14);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        Column* col = d->columns.value(section);
        // Stores the user's drag without the grid-line pixel, so applyColumnGeometry adding it
        // back gives the same section size. Hidden and zero-size sections leave the width
        // unchanged. applyColumnGeometry blocks these signals, so its own resizes never arrive
        // here.
        if (col && !isColumnHidden(section) && size > 0)
            col->m_width = qMax(0, size - d->cellWidthExtra());
    });
    d->applyOptions();
    liveGrids().append(this);
}

DBGrid::~DBGrid()
{
    // Also drops the entries of grids that were freed elsewhere.
    liveGrids().removeIf([this](const QPointer<DBGrid>& g) { return !g || g == this; });
    if (d->source)
        disconnect(d->source, nullptr, this, nullptr);
    // The view lets go of the model and delegate before the state they read goes away.
    d->dropEditor();
    setModel(nullptr);
    delete d->model;
    d->model = nullptr;
    // The grid owns its Column objects; pointers returned by columns() are invalid after this.
    qDeleteAll(d->columns);
    delete d;
}

DataSource* DBGrid::dataSource() const
{
    return d->source;
}

void DBGrid::setDataSource(DataSource* source)
{
    if (d->source == source)
        return;
    if (d->source)
        disconnect(d->source, nullptr, this, nullptr);
    // The editor belonged to a row of the old source, so it is discarded without writing.
    d->dropEditor();
    d->source = source;
    d->connectSource();
    d->reloadRows();
}

Column* DBGrid::addColumn(const QString& fieldName)
{
    auto* column = new Column(this, fieldName);
    d->columns.append(column);
    // The first column added becomes the selected one.
    if (d->selectedCol < 0)
        d->selectedCol = d->columns.size() - 1;
    d->reloadRows();
    emit columnsChanged();
    return column;
}

int DBGrid::columnCount() const
{
    return d->columns.size();
}

Column* DBGrid::column(int index) const
{
    return d->columns.value(index);
}

QList<Column*> DBGrid::columns() const
{
    return d->columns;
}

GridOptions DBGrid::options() const
{
    return d->options;
}

void DBGrid::setOptions(GridOptions options)
{
    // Only switching dgEditing from on to off closes an open editor, and its text is written
    // first.
    const bool editingOff = (d->options & dgEditing) && !(options & dgEditing);
    d->options = options;
    if (editingOff && d->editorMode)
        d->closeEditor(true); // without the editing option no editor stays open
    d->applyOptions();
}

int DBGrid::selectedIndex() const
{
    return d->selectedCol;
}

void DBGrid::setSelectedIndex(int index)
{
    // Out-of-range, unchanged and hidden columns are ignored.
    if (index < 0 || index >= d->columns.size() || index == d->selectedCol || !d->columnShown(index))
        return;
    const int row = d->currentRow();
    // With a current row the move goes through currentChanged and transition, which raise the exit
    // and enter handlers. Without rows, selectColumn raises them without moving a record.
    if (row >= 0 && row < d->model->rowCount())
        setCurrentIndex(d->model->index(row, index)); // the move raises exit and enter
    else
        d->selectColumn(index);
}

Field* DBGrid::selectedField() const
{
    Column* col = d->columns.value(d->selectedCol);
    return col ? col->field() : nullptr;
}

bool DBGrid::editorMode() const
{
    return d->editorMode;
}

void DBGrid::setEditorMode(bool open)
{
    if (open)
        d->openEditor();
    else
        d->closeEditor(true);
}

void DBGrid::cancelEditor()
{
    d->dropEditor();
}

QWidget* DBGrid::editor() const
{
    return d->editor;
}

bool DBGrid::canEditCell() const
{
    return d->currentRow() >= 0 && d->cellEditable(d->selectedCol);
}

QRect DBGrid::editButtonRect() const
{
    const int row = d->currentRow();
    // Empty unless the button is shown: an ellipsis column, the current cell, no open editor and
    // an editable cell.
    if (!d->buttonShownAt(row, d->selectedCol))
        return QRect();
    return d->buttonRect(visualRect(d->model->index(row, d->selectedCol)));
}

void DBGrid::refresh()
{
    // The editor's text is discarded, not written.
    if (d->editorMode)
        d->dropEditor();
    d->reloadRows();
    viewport()->update();
}

void DBGrid::commitEditorsOf(DataSource* source)
{
    // Lets code outside the grid post the pending editor text of every live grid bound to the
    // source.
    for (const QPointer<DBGrid>& grid : liveGrids()) {
        if (grid && grid->d->source == source && grid->d->editorMode)
            grid->d->closeEditor(true);
    }
}

QPainter* DBGrid::canvas() const
{
    return d->canvas;
}

QBrush DBGrid::canvasBrush() const
{
    return d->brush;
}

bool DBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Only openEditor sets openingEditor, so Qt's triggers and outside edit calls open nothing.
    if (!d->openingEditor)
        return false; // editors open only through the grid's own rules
    return QTableView::edit(index, trigger, event);
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // Cursor moves made by the grid itself (setCurrentQuietly, model reloads) and moves to no cell
    // skip the record-set logic.
    if (d->suppressTransition || !current.isValid()) {
        QTableView::currentChanged(current, previous);
        return;
    }
    d->transition(current, previous);
}

// --- Impl: helpers -----------------------------------------------------------

int DBGrid::Impl::currentRow() const
{
    RecordSet* s = set();
    // Record numbers are 1-based and rows 0-based, so record 3 is row 2; -1 means no row.
    if (!s || !s->active() || s->isEmpty())
        return -1;
    return s->recNo() - 1;
}

bool DBGrid::Impl::columnShown(int col) const
{
    Column* c = columns.value(col);
    return c && c->visible();
}

int DBGrid::Impl::firstShownColumn() const
{
    for (int i = 0; i < columns.size(); ++i) {
        if (columnShown(i))
            return i;
    }
    return -1;
}

int DBGrid::Impl::nextShownColumn(int from, int step) const
{
    // Starts one step past from, going +1 or -1, and stops at either end without wrapping.
    for (int i = from + step; i >= 0 && i < columns.size(); i += step) {
        if (columnShown(i))
            return i;
    }
    return -1;
}

bool DBGrid::Impl::cellEditable(int col) const
{
    RecordSet* s = set();
    Column* c = columns.value(col);
    // Editing needs the dgEditing option, an active writable set, a writable column and a writable
    // bound field.
    if (!(options & dgEditing) || !c || !s || !s->active() || s->readOnly() || c->readOnly())
        return false;
    Field* f = c->field();
    return f && !f->readOnly();
}

bool DBGrid::Impl::buttonShownAt(int row, int col) const
{
    Column* c = columns.value(col);
    if (!c || c->buttonStyle() != ButtonStyle::Ellipsis || row < 0 || row != currentRow() || col != selectedCol)
        return false;
    if (editorMode)
        return false; // the editor carries its own button
    return cellEditable(col);
}

QRect DBGrid::Impl::buttonRect(const QRect& cell) const
{
    const int width = qMin(kButtonWidth, cell.width());
    // A right-aligned strip inside the cell: for a cell spanning x 100..199 the button spans
    // 184..199.
    return QRect(cell.right() - width + 1, cell.top(), width, cell.height());
}

int DBGrid::Impl::cellWidthExtra() const
{
    // One pixel is added to each section while grid lines are shown; Column::width excludes it.
    return q->showGrid() ? 1 : 0;
}

void DBGrid::Impl::applyOptions()
{
    q->horizontalHeader()->setVisible(options & dgTitles);
    q->verticalHeader()->setVisible(options & dgIndicator);
    // Either line option turns on the whole grid, because QTableView draws row and column lines
    // together.
    q->setShowGrid((options & dgColLines) || (options & dgRowLines));
    q->horizontalHeader()->setSectionResizeMode((options & dgColumnResize) ? QHeaderView::Interactive
                                                                           : QHeaderView::Fixed);
    q->setSelectionBehavior((options & dgRowSelect) ? QAbstractItemView::SelectRows
                                                    : QAbstractItemView::SelectItems);
    applyColumnGeometry();
    q->viewport()->update();
}

void DBGrid::Impl::applyColumnGeometry()
{
    // Blocked so these resizes never reach the sectionResized handler and rewrite the stored
    // widths.
    const bool old = q->horizontalHeader()->blockSignals(true);
    // Columns beyond the model's current column count are skipped.
    for (int i = 0; i < columns.size() && i < model->columnCount(); ++i) {
        q->setColumnHidden(i, !columns[i]->visible());
        if (columns[i]->visible())
            q->horizontalHeader()->resizeSection(i, columns[i]->width() + cellWidthExtra());
    }
    q->horizontalHeader()->blockSignals(old);
}

// --- Impl: record set → grid -------------------------------------------------

void DBGrid::Impl::connectSource()
{
    if (!source)
        return;
    QObject::connect(source, &DataSource::dataSetChanged, q, [this] {
        // A reload during a record move would reset the current index under transition, so it is
        // deferred until the move ends.
        if (transitionDepth > 0)
            reloadPending = true;
        else
            reloadRows();
    });
    QObject::connect(source, &DataSource::scrolled, q, [this] {
        if (transitionDepth > 0)
            return; // the move in progress places the cursor at its end
        syncCurrent();
    });
    QObject::connect(source, &DataSource::fieldChanged, q, [this](Field* f) { onFieldChanged(f); });
    QObject::connect(source, &DataSource::stateChanged, q, [this] { onStateChanged(); });
    QObject::connect(source, &DataSource::focusRequested, q, [this](Field* f) { onFocusRequested(f); });
}

void DBGrid::Impl::reloadRows()
{
    reloadPending = false;
    if (editorMode)
        dropEditor(); // the rows the editor belonged to are gone
    // The model reset moves the current index, and this flag keeps currentChanged from treating
    // that as a user move.
    suppressTransition = true;
    model->reload();
    suppressTransition = false;
    // An unset or hidden selection falls back to the first shown column, or -1 when none is shown.
    if (selectedCol < 0 || !columnShown(selectedCol))
        selectedCol = firstShownColumn();
    applyColumnGeometry();
    syncCurrent();
}

void DBGrid::Impl::setCurrentQuietly(int row, int col)
{
    suppressTransition = true;
    // An out-of-range cell, including row -1 for an empty or closed set, clears the selection
    // instead.
    if (row >= 0 && col >= 0 && row < model->rowCount() && col < model->columnCount()) {
        const QModelIndex index = model->index(row, col);
        q->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
        q->scrollTo(index);
    } else {
        q->selectionModel()->clear();
    }
    suppressTransition = false;
    updateIndicator();
    q->viewport()->update();
}

void DBGrid::Impl::syncCurrent()
{
    RecordSet* s = set();
    const int rows = s && s->active() ? s->recordCount() : 0;
    if (rows != model->rowCount()) {
        reloadRows(); // the set changed without saying so; never paint stale rows
        return;
    }
    setCurrentQuietly(currentRow(), selectedCol);
}

void DBGrid::Impl::updateIndicator()
{
    const int row = currentRow();
    // Repaints the old and new indicator rows, and remembers the new row for the next change.
    model->indicatorChanged(indicatorRow, row);
    indicatorRow = row;
}

void DBGrid::Impl::onFieldChanged(Field* field)
{
    // The current row is repainted on every field change, including the grid's own writes.
    model->rowChanged(currentRow());
    // A change the grid makes itself must not overwrite the editor text it is committing.
    if (!editorMode || writingField)
        return;
    Column* c = columns.value(selectedCol);
    // A null field also reloads the editor.
    if (!field || (c && c->field() == field))
        reloadEditorText(); // a picker or a rule changed the field under the editor
}

void DBGrid::Impl::onStateChanged()
{
    RecordSet* s = set();
    // A closed set discards the editor without writing and empties the rows.
    if (!s || !s->active()) {
        dropEditor();
        reloadRows();
        return;
    }
    if (editorMode && !writingField && s->state() == DataSetState::Browse)
        reloadEditorText(); // a cancel restored the stored value
    model->rowChanged(currentRow());
    updateIndicator();
}

void DBGrid::Impl::onFocusRequested(Field* field)
{
    int col = -1;
    for (int i = 0; i < columns.size(); ++i) {
        if (columnShown(i) && columns[i]->field() == field) {
            col = i;
            break;
        }
    }
    if (col < 0)
        return;
    if (transitionDepth > 0) {
        pendingFocusCol = col; // applied when the move in progress ends
    } else if (col != selectedCol) {
        q->setSelectedIndex(col);
    }
    // The grid takes focus even when the column was already selected.
    q->setFocus(Qt::OtherFocusReason);
}

// --- Impl: grid → record set -------------------------------------------------

bool DBGrid::Impl::raiseColExit()
{
    // Without a handler the exit is allowed.
    if (!q->onColExit)
        return true;
    // A false result from guardedOk stops the column change in selectColumn and transition.
    return guardedOk([this] { q->onColExit(q); });
}

void DBGrid::Impl::raiseColEnter()
{
    if (q->onColEnter)
        guarded([this] { q->onColEnter(q); });
}

void DBGrid::Impl::selectColumn(int col)
{
    if (col == selectedCol)
        return;
    // Each refusal stops the change: a refused commit keeps the editor, and a refused exit keeps
    // the old column. Enter is raised only after the selection has moved.
    if (editorMode && !guardedOk([this] { closeEditor(true); }))
        return;
    if (selectedCol >= 0 && !raiseColExit())
        return;
    selectedCol = col;
    setCurrentQuietly(currentRow(), selectedCol);
    raiseColEnter();
}

void DBGrid::Impl::transition(const QModelIndex& target, const QModelIndex& previous)
{
    RecordSet* s = set();
    const int fromCol = selectedCol;
    // Saved and cleared so this move collects only the focus requests made during it; restored
    // before it returns.
    const int savedPending = pendingFocusCol;
    pendingFocusCol = -1;
    // While above zero, source signals defer reloads and ignore scroll notifications.
    ++transitionDepth;

    bool ok = true;
    if (editorMode)
        ok = guardedOk([this] { closeEditor(true); });
    const bool columnChange = target.column() != fromCol;
    bool exited = false;
    if (ok && columnChange) {
        // With no previous column there is nothing to leave, so the exit counts as allowed.
        ok = fromCol < 0 || raiseColExit();
        exited = ok;
    }
    // The record moves only when the target row differs; for example, row 4 sets record 5.
    if (ok && s && s->active() && target.row() != s->recNo() - 1)
        ok = guardedOk([&] { s->setRecNo(target.row() + 1); });

    // Any refusal keeps the old column; setCurrentQuietly below puts the view's cursor back.
    int finalCol = ok ? target.column() : fromCol;
    if (exited && pendingFocusCol >= 0)
        finalCol = pendingFocusCol; // a rule asked for a field's column while the move ran
    // Falls back to the old column when the target or the requested column is hidden.
    if (!columnShown(finalCol))
        finalCol = fromCol;
    const int requested = pendingFocusCol;
    pendingFocusCol = savedPending;
    --transitionDepth;

    selectedCol = finalCol;
    // Only the outermost move performs a deferred reload.
    if (transitionDepth == 0 && reloadPending) {
        reloadRows();
    } else {
        setCurrentQuietly(currentRow(), selectedCol);
    }
    // The base view is told the cursor actually settled on, not the one that was asked for.
    q->QTableView::currentChanged(q->currentIndex(), previous);
    // Enter is raised only when an exit was raised and allowed.
    if (exited)
        raiseColEnter();
    // A column asked for by a rule that failed after the exit (the exit itself refused:
    // the grid is already on it).
    if (requested >= 0 && requested != selectedCol && !exited)
        q->setSelectedIndex(requested);
}

// --- Impl: editor ------------------------------------------------------------

bool DBGrid::Impl::openEditor(char initial)
{
    if (editorMode)
        return true;
    const int row = currentRow();
    if (row < 0 || !cellEditable(selectedCol) || row >= model->rowCount())
        return false;
    const QModelIndex index = model->index(row, selectedCol);
    editorMode = true; // on before the editor asks for its text (get-text handlers read it)
    openingEditor = true;
    // Calls the base edit directly while openingEditor is set, so DBGrid::edit lets it through.
    // Opening counts as failed unless editor is filled during this call.
    const bool opened = q->QTableView::edit(index, QAbstractItemView::AllEditTriggers, nullptr);
    openingEditor = false;
    if (!opened || !editor) {
        editorMode = false;
        editor = nullptr;
        return false;
    }
    editor->installEventFilter(q);
    editor->setFocus(Qt::OtherFocusReason);
    q->viewport()->update();
    // 8 is backspace: the editor opens with its last character removed. Any other non-zero
    // character replaces the whole text, and zero only selects it.
    if (initial == 8) {
        editor->deselect();
        editor->end(false);
        editor->backspace();
        ensureEditing();
    } else if (initial != 0) {
        editor->selectAll();
        // Going through unsigned char keeps bytes above 127 from becoming negative, so they map to
        // Latin-1 characters.
        editor->insert(QString(QChar(static_cast<unsigned char>(initial))));
        ensureEditing();
    } else {
        editor->selectAll();
    }
    return true;
}

void DBGrid::Impl::ensureEditing()
{
    RecordSet* s = set();
    // Only a browsing set is put into edit state; a set already editing or inserting is left as it
    // is.
    if (!s || !editor || s->state() != DataSetState::Browse)
        return;
    // Stops the field and state signals caused by edit() from reloading the editor text.
    writingField = true;
    const bool ok = guardedOk([s] { s->edit(); });
    writingField = false;
    if (!ok)
        dropEditor(); // the row may not be edited: the typing is undone
}

bool DBGrid::Impl::commitEditor()
{
    if (!editorMode || !editor)
        return true;
    const QString text = editor->text();
    // Unchanged text writes nothing, so opening and closing an editor never puts the set into edit
    // state.
    if (text == editorOriginal)
        return true;
    Column* c = columns.value(selectedCol);
    Field* f = c ? c->field() : nullptr;
    RecordSet* s = set();
    if (!f || !s)
        return true;
    writingField = true;
    try {
        if (s->state() == DataSetState::Browse)
            s->edit();
        // Float and DateTime fields take blank text as null instead of a value to convert.
        const bool number = f->dataType() == FieldType::Float || f->dataType() == FieldType::DateTime;
        if (number && text.trimmed().isEmpty())
            f->clear();
        else
            f->setValue(text);
    } catch (...) {
        // Reset before the exception leaves, so later signals reach the editor again; closeEditor
        // never reaches dropEditor.
        writingField = false;
        throw;
    }
    writingField = false;
    // The written text becomes the baseline for the next commit.
    editorOriginal = text;
    return true;
}

void DBGrid::Impl::closeEditor(bool write)
{
    if (!editorMode)
        return;
    if (write)
        commitEditor(); // a refused value keeps the editor open
    dropEditor();
}

void DBGrid::Impl::dropEditor()
{
    if (!editorMode && !editor)
        return;
    // The fields are cleared before Qt closes the editor, so anything reacting to the close
    // already sees the grid out of editor mode.
    QPointer<QLineEdit> closing = editor;
    const bool hadFocus = closing && closing->hasFocus();
    editor = nullptr;
    editorMode = false;
    if (closing) {
        closing->removeEventFilter(q);
        q->QAbstractItemView::closeEditor(closing, QAbstractItemDelegate::NoHint);
    }
    // Focus returns to the grid only if the editor held it, so a close caused by clicking
    // elsewhere does not pull focus back.
    if (hadFocus)
        q->setFocus(Qt::OtherFocusReason);
    q->viewport()->update();
}

void DBGrid::Impl::reloadEditorText()
{
    if (!editor)
        return;
    // Also resets editorOriginal, so the reloaded text counts as unchanged at the next commit.
    const QString text = model->cellText(currentRow(), selectedCol, false);
    editor->setText(text);
    editor->selectAll();
    editorOriginal = text;
}

void DBGrid::Impl::editButtonClick()
{
    // Does nothing when no handler is set.
    if (q->onEditButtonClick)
        guarded([this] { q->onEditButtonClick(q); });
}

} // namespace host
