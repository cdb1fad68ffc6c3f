#pragma once
// Inside the data grid: its state, the table model over the record set and the delegate
// that paints cells (with the ellipsis button and the draw-cell event) and makes editors.
#include "host/forms/DBGrid.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>

class QLineEdit;

namespace host {

class DBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DBGridModel(DBGrid* grid);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void reload();                 // rows and columns afresh from the record set
    void rowChanged(int row);      // the row's values changed
    void headerChanged();
    void indicatorChanged(int oldRow, int newRow);

    // The text of a cell: the current row through the field (get-text handlers apply),
    // other rows from their stored values (get-text handlers see that row).
    QString cellText(int row, int column, bool display) const;

private:
    DBGrid* m_grid;
    int m_rows = 0;
    int m_columns = 0;
};

class DBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit DBGridDelegate(DBGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // The grid handles the editor's keys and focus itself.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DBGrid* m_grid;
};

struct DBGrid::Impl {
    explicit Impl(DBGrid* grid) : q(grid) {}

    DBGrid* q;
    QPointer<DataSource> source;
    QList<Column*> columns;
    DBGridModel* model = nullptr;
    DBGridDelegate* delegate = nullptr;
    GridOptions options = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines
                        | dgTabs | dgConfirmDelete | dgCancelOnExit;
    int selectedCol = -1;

    // Editor.
    bool editorMode = false;      // on from before the editor asks for its text until it is gone
    bool openingEditor = false;   // only the grid itself opens editors
    QPointer<QLineEdit> editor;
    QString editorOriginal;       // the text the editor started with (or last wrote)
    bool writingField = false;    // the grid itself is changing the record set

    // Painting.
    QPainter* canvas = nullptr;
    QBrush brush;

    // Moving between cells.
    bool suppressTransition = false;
    int transitionDepth = 0;
    bool reloadPending = false;
    int pendingFocusCol = -1;
    int indicatorRow = -1;

    RecordSet* set() const { return source ? source->dataSet() : nullptr; }
    bool active() const { RecordSet* s = set(); return s && s->active(); }
    int currentRow() const; // 0-based row of the record set's cursor, -1 when none
    bool columnShown(int col) const;
    int firstShownColumn() const;
    int nextShownColumn(int from, int step) const; // -1 when none in that direction
    bool cellEditable(int col) const;
    bool buttonShownAt(int row, int col) const;
    QRect buttonRect(const QRect& cell) const;
    int cellWidthExtra() const; // what a section adds to the column width (the grid line)

    // Record set → grid.
    void connectSource();
    void reloadRows();
    void syncCurrent();         // the current cell follows the record set's cursor, no events
    void setCurrentQuietly(int row, int col);
    void onFieldChanged(Field* field);
    void onStateChanged();
    void onFocusRequested(Field* field);
    void updateIndicator();

    // Grid → record set.
    void transition(const QModelIndex& target, const QModelIndex& previous);
    bool raiseColExit();
    void raiseColEnter();
    void selectColumn(int col); // with exit and enter, also on an empty grid

    // Editor.
    bool openEditor(char initial = 0);
    bool commitEditor();        // writes a changed text into the field; may raise
    void closeEditor(bool write);
    void dropEditor();
    void reloadEditorText();
    void ensureEditing();       // the row enters edit at the first typed change
    void editButtonClick();

    // Keys.
    void handleKey(QKeyEvent* event, bool fromEditor);
    bool ownKeyDown(quint16 key, Qt::KeyboardModifiers shift, bool fromEditor);
    void typeChar(char ch, bool fromEditor, bool* editorHandles);
    void moveRows(int delta);
    void moveColumn(int step, bool wrapRows);
    bool editorKey(QKeyEvent* event);

    void applyOptions();
    void applyColumnGeometry();
};

} // namespace host
