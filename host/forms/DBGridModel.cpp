/*
 * Exposes the grid's record set to QTableView as a table and draws its cells. DBGridModel reports
 * recordCount rows while the set is active and one column per grid Column; reload rebuilds both
 * counts, and the change methods repaint one row, the titles or the indicator. Text for the
 * cursor's row comes live from the field, and text for other rows comes from stored values.
 * DBGridDelegate paints each cell itself (fill, text, ellipsis button) and then raises the
 * draw-column-cell event. It also creates the QLineEdit cell editor, loading its text once and
 * leaving the write-back to the grid.
 */
#include "host/forms/DBGridPrivate.h"

#include "host/forms/ExceptionBoundary.h"
#include "host/forms/FieldText.h"
#include "host/forms/RowText.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace host {

namespace {

Qt::Alignment qtAlignment(Alignment a)
{
    switch (a) {
    case Alignment::Right: return Qt::AlignRight;
    case Alignment::Center: return Qt::AlignHCenter;
    case Alignment::Left: break;
    }
    // Left and any other value give AlignLeft.
    return Qt::AlignLeft;
}

// Draws the ellipsis as text on a transparent 16x16 pixmap, in the editor's font and text colour.
QIcon ellipsisIcon(const QFont& font, const QColor& color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setFont(font);
    p.setPen(color);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("…"));
    return QIcon(pixmap);
}

} // namespace

// --- model -------------------------------------------------------------------

DBGridModel::DBGridModel(DBGrid* grid)
    : QAbstractTableModel(grid)
    , m_grid(grid)
{
}

int DBGridModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DBGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

void DBGridModel::reload()
{
    beginResetModel();
    RecordSet* set = m_grid->d->set();
    // Both counts are taken between beginResetModel and endResetModel, so views never see a
    // partial change. A missing or inactive set gives zero rows.
    m_rows = set && set->active() ? set->recordCount() : 0;
    m_columns = m_grid->d->columns.size();
    endResetModel();
}

void DBGridModel::rowChanged(int row)
{
    // Rows outside the current count are ignored, for example after deletions that reload has not
    // yet seen.
    if (row >= 0 && row < m_rows && m_columns > 0)
        emit dataChanged(index(row, 0), index(row, m_columns - 1), {Qt::DisplayRole});
}

void DBGridModel::headerChanged()
{
    if (m_columns > 0)
        emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
}

void DBGridModel::indicatorChanged(int oldRow, int newRow)
{
    // Repaints the indicator of both the row left and the row entered; -1 and out-of-range rows
    // are skipped.
    for (int row : {oldRow, newRow}) {
        if (row >= 0 && row < m_rows)
            emit headerDataChanged(Qt::Vertical, row, row);
    }
}

QString DBGridModel::cellText(int row, int column, bool display) const
{
    Column* col = m_grid->d->columns.value(column);
    Field* field = col ? col->field() : nullptr;
    RecordSet* set = m_grid->d->set();
    if (!field || !set || !set->active() || row < 0 || row >= set->recordCount())
        return QString();
    try {
        // recNo is 1-based and row is 0-based: recNo 3 is row 2. That row is read from the field
        // itself, so unposted changes show.
        if (row == set->recNo() - 1)
            return field->text(display);
        // Other rows go through otherRowText when the field has a get-text handler, and otherwise
        // through the stored value. With display false the edit text is returned.
        if (field->onGetText)
            return otherRowText(field, row, display);
        return fieldValueText(field, set->valueAt(row, field->index()));
    } catch (...) {
        // Painting must go on whatever a get-text handler does.
        return QString();
    }
}

QVariant DBGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return cellText(index.row(), index.column(), true);
    case Qt::EditRole:
        // EditRole supplies the text the cell editor loads when it opens.
        return cellText(index.row(), index.column(), false);
    case Qt::TextAlignmentRole: {
        Column* col = m_grid->d->columns.value(index.column());
        return QVariant::fromValue(qtAlignment(col ? col->alignment() : Alignment::Left) | Qt::AlignVCenter);
    }
    default:
        return QVariant();
    }
}

QVariant DBGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        Column* col = m_grid->d->columns.value(section);
        if (!col)
            return QVariant();
        if (role == Qt::DisplayRole)
            return col->title();
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(qtAlignment(col->titleAlignment()) | Qt::AlignVCenter);
        return QVariant();
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    // The row indicator: the cursor's row, marked by the record set's state.
    RecordSet* set = m_grid->d->set();
    // Rows other than the cursor's row get an empty string for the indicator.
    if (!set || !set->active() || section != set->recNo() - 1)
        return QString();
    // Insert shows *, Edit shows I, and any other state shows ▶.
    switch (set->state()) {
    case DataSetState::Insert: return QStringLiteral("*");
    case DataSetState::Edit: return QStringLiteral("I");
    default: return QStringLiteral("▶");
    }
}

Qt::ItemFlags DBGridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Whether a cell is editable depends only on its column, not on its row.
    if (m_grid->d->cellEditable(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

// --- delegate ----------------------------------------------------------------

DBGridDelegate::DBGridDelegate(DBGrid* grid)
    : QStyledItemDelegate(grid)
    , m_grid(grid)
{
}

void DBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    DBGrid::Impl* d = m_grid->d;
    Column* column = d->columns.value(index.column());
    const bool current = index.row() == d->currentRow() && index.column() == d->selectedCol;
    const bool focused = m_grid->hasFocus() || (d->editor && d->editor->hasFocus());
    // The highlight is drawn only on the current cell, and only while the grid or its editor has
    // the focus or dgAlwaysShowSelection is set.
    const bool selected = current && (focused || (d->options & dgAlwaysShowSelection));
    const QPalette& pal = option.palette;
    const QBrush brush = selected ? pal.brush(QPalette::Highlight) : pal.brush(QPalette::Base);
    const QColor textColor = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    const QRect cell = option.rect;

    painter->save();
    painter->setClipRect(cell);
    painter->fillRect(cell, brush);
    // The text is inset 2 px on each side.
    QRect textRect = cell.adjusted(2, 0, -2, 0);
    const bool button = d->buttonShownAt(index.row(), index.column());
    QRect buttonRect;
    if (button) {
        buttonRect = d->buttonRect(cell);
        // The text ends 1 px left of the button so the button is never overwritten.
        textRect.setRight(buttonRect.left() - 1);
    }
    painter->setPen(textColor);
    const Qt::Alignment align = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
    painter->drawText(textRect, int(align | Qt::TextSingleLine), index.data(Qt::DisplayRole).toString());
    if (button) {
        QStyleOptionButton opt;
        opt.initFrom(m_grid);
        opt.rect = buttonRect;
        opt.state = QStyle::State_Enabled | QStyle::State_Raised;
        opt.text = QStringLiteral("…");
        m_grid->style()->drawControl(QStyle::CE_PushButton, &opt, painter, m_grid);
    }
    // The painter is restored before the event, so the handler starts from a clean state that is
    // limited to the cell.
    painter->restore();

    if (!m_grid->onDrawColumnCell || !column)
        return;
    painter->save();
    painter->setClipRect(cell);
    painter->setBrush(brush);
    painter->setPen(textColor);
    // canvas and brush are set only during the handler call and are cleared afterwards.
    d->canvas = painter;
    d->brush = brush;
    GridDrawState state;
    state.selected = selected;
    state.focused = selected && focused;
    guarded([&] { m_grid->onDrawColumnCell(m_grid, cell, index.column(), column, state); });
    d->canvas = nullptr;
    d->brush = QBrush();
    painter->restore();
}

QWidget* DBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    DBGrid::Impl* d = m_grid->d;
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("dbgEditor"));
    editor->setFrame(false);
    Column* column = d->columns.value(index.column());
    Field* field = column ? column->field() : nullptr;
    // Only string fields with a positive size limit the editor's length.
    if (field && (field->dataType() == FieldType::String || field->dataType() == FieldType::FixedString)
        && field->size() > 0)
        editor->setMaxLength(field->size());
    if (column)
        editor->setAlignment(qtAlignment(column->alignment()) | Qt::AlignVCenter);
    if (column && column->buttonStyle() == ButtonStyle::Ellipsis) {
        auto* action = editor->addAction(ellipsisIcon(editor->font(), editor->palette().color(QPalette::Text)),
                                         QLineEdit::TrailingPosition);
        action->setObjectName(QStringLiteral("actEditButton"));
        action->setToolTip(QStringLiteral("Selecionar (Ctrl+Enter)"));
        // The trailing action is the editor's ellipsis button and raises the edit-button event.
        connect(action, &QAction::triggered, m_grid, [d] { d->editButtonClick(); });
    }
    // textEdited puts the row in edit on the first change the user types.
    connect(editor, &QLineEdit::textEdited, m_grid, [d] { d->ensureEditing(); });
    d->editor = editor;
    return editor;
}

void DBGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Only when the editor opens: later changes of the field reach it through the grid,
    // which knows whether the change came from the editor itself.
    auto* line = qobject_cast<QLineEdit*>(editor);
    // The plaLoaded property limits loading to the moment the editor opens, so later dataChanged
    // calls do not overwrite typed text. editorOriginal keeps the text as loaded.
    if (!line || line->property("plaLoaded").toBool())
        return;
    const QString text = index.data(Qt::EditRole).toString();
    line->setText(text);
    line->setProperty("plaLoaded", true);
    m_grid->d->editorOriginal = text;
}

void DBGridDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // The grid writes the editor's text into the field itself (DBGrid::Impl::commitEditor).
}

void DBGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The editor covers exactly the cell's rectangle.
    editor->setGeometry(option.rect);
}

bool DBGridDelegate::eventFilter(QObject* watched, QEvent* event)
{
    // Calling QObject's filter bypasses QStyledItemDelegate's own handling of Tab, Enter, Escape
    // and focus-out in the editor; the grid's eventFilter handles those instead.
    return QObject::eventFilter(watched, event);
}

} // namespace host
