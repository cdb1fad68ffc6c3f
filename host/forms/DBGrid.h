#pragma once
// A data-aware grid over a data source, behaving as a classic data grid: columns bound to
// fields, an option set (with the editing option), a selected column, an in-cell editor,
// ellipsis buttons, and events with the arguments form handlers take. Every event reaches
// form code through the exception boundary.
//
// Keys (after the key-down event, which may change the key): arrows move; Down on the last
// row appends and Insert inserts while editing is on (Down does nothing while the last row
// is a new, unchanged row; Insert does nothing while a row is being inserted); Esc cancels;
// Enter or F2 opens the editor; Tab moves between cells.
//
// More of the classic behaviour, for form authors:
//  - A key whose key-down handler sets it to 0 (or raises) is finished: no own handling and
//    no key-press event. Typed characters (Latin-1, backspace 8, carriage return 13) then
//    go to the key-press handler, in the grid and in its cell editor alike; 0 discards them.
//    Enter toggles the editor (after the key-press handler); other characters open the
//    editor, when the cell may be edited, and are typed into it (backspace keeps the text).
//  - The editor writes its text into the field when it closes (Enter, F2, leaving the cell,
//    setEditorMode(false)); the first change typed puts the row in edit. While it is open,
//    a change of its field made elsewhere (a picker) is shown in it. Esc drops the editor's
//    text and cancels the row's edit or insert.
//  - Moving to another cell: the editor is closed (written), the column-exit handler runs
//    (a raise keeps the grid where it is), the record set moves (a refused post keeps the
//    row), then the column-enter handler runs. A field's focusControl() selects its column.
//  - A double-click raises the double-click event and then opens the editor of an editable
//    cell; a single click only moves.
//  - The ellipsis button is painted at the right of the current cell of an ellipsis column
//    when that cell may be edited, and is part of the cell editor; clicking it, or Ctrl+Enter,
//    raises the edit-button event.
//  - Ctrl+Del deletes the current row through the record set (asking first with
//    dgConfirmDelete); leaving the grid while an unchanged new row is being inserted cancels
//    it with dgCancelOnExit.
//  - Shift or Ctrl with the arrows does not move (those keys are the forms' menu
//    shortcuts); Ctrl+Home and Ctrl+End go to the first and last row.
//  - A cell's rectangle is exactly as wide as its column (grid lines are drawn outside it).
#include "host/data/DataSource.h"

#include <QBrush>
#include <QList>
#include <QRect>
#include <QTableView>

#include <functional>

class QPainter;
class QKeyEvent;
class QMouseEvent;
class QFocusEvent;

namespace host {

enum GridOption {
    dgEditing = 0x1, dgAlwaysShowEditor = 0x2, dgTitles = 0x4, dgIndicator = 0x8,
    dgColumnResize = 0x10, dgColLines = 0x20, dgRowLines = 0x40, dgTabs = 0x80,
    dgRowSelect = 0x100, dgAlwaysShowSelection = 0x200, dgConfirmDelete = 0x400,
    dgCancelOnExit = 0x800, dgMultiSelect = 0x1000,
};
using GridOptions = int;

enum class ButtonStyle { Auto, Ellipsis, None };

// Virtual key codes as the key events carry them.
namespace vk {
constexpr quint16 Back = 8, Tab = 9, Return = 13, Escape = 27, Space = 32, Prior = 33, Next = 34,
                  End = 35, Home = 36, Left = 37, Up = 38, Right = 39, Down = 40, Insert = 45,
                  Delete = 46, F2 = 113;
}

struct GridDrawState {
    bool selected = false; // the current cell
    bool focused = false;  // the grid has the focus
    bool fixed = false;
};

class DBGrid;
class DBGridModel;
class DBGridDelegate;

class Column {
public:
    explicit Column(DBGrid* grid, const QString& fieldName);
    QString fieldName() const { return m_fieldName; }
    Field* field() const; // null when the data source has no such field
    QString title() const; // the field's display label unless set
    void setTitle(const QString& title);
    Alignment titleAlignment() const { return m_titleAlignment; }
    void setTitleAlignment(Alignment a);
    int width() const; // 64 (the grid's default) unless set
    void setWidth(int width);
    bool hasDefaultWidth() const { return m_width < 0; }
    Alignment alignment() const;
    void setAlignment(Alignment a);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    ButtonStyle buttonStyle() const { return m_buttonStyle; }
    void setButtonStyle(ButtonStyle style);
    DBGrid* grid() const { return m_grid; }

private:
    DBGrid* m_grid;
    QString m_fieldName;
    QString m_title;
    Alignment m_titleAlignment = Alignment::Left;
    int m_width = -1;
    int m_alignment = -1; // -1: the field's
    bool m_readOnly = false;
    bool m_visible = true;
    ButtonStyle m_buttonStyle = ButtonStyle::Auto;
    friend class DBGrid;
};

class DBGrid : public QTableView {
    Q_OBJECT
public:
    static constexpr int kDefaultColumnWidth = 64;

    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    DataSource* dataSource() const;
    void setDataSource(DataSource* source);

    Column* addColumn(const QString& fieldName);
    int columnCount() const;
    Column* column(int index) const;
    QList<Column*> columns() const;

    GridOptions options() const;
    void setOptions(GridOptions options);

    int selectedIndex() const;         // the focused column
    void setSelectedIndex(int index);  // raises column exit and enter
    Field* selectedField() const;

    bool editorMode() const;           // the in-cell editor is open
    void setEditorMode(bool open);     // opens (when editing is allowed) or closes the editor,
                                       // writing its text into the field (which may raise)
    void cancelEditor();               // closes the editor without writing its text
    QWidget* editor() const;           // the open cell editor (a QLineEdit), else null
    bool canEditCell() const;          // the current cell may open an editor now
    QRect editButtonRect() const;      // where the current cell's ellipsis button is painted
                                       // (viewport coordinates); empty when none is shown
    void refresh();                    // re-reads the rows and repaints

    // Writes what the open editors of the grids on `source` hold, before a control other
    // than the grid moves the record set (navigator buttons).
    static void commitEditorsOf(DataSource* source);

    // During painting: the painter and the brush the grid filled the cell with.
    QPainter* canvas() const;
    QBrush canvasBrush() const;

    // Events, with the arguments the form handlers take. Null = not bound.
    std::function<void(QObject* sender)> onColEnter;
    std::function<void(QObject* sender)> onColExit;
    std::function<void(QObject* sender, const QRect& rect, int dataCol, Column* column, GridDrawState state)> onDrawColumnCell;
    std::function<void(QObject* sender)> onDblClick;
    std::function<void(QObject* sender, quint16& key, Qt::KeyboardModifiers shift)> onKeyDown;
    std::function<void(QObject* sender, char& key)> onKeyPress;
    std::function<void(QObject* sender)> onEditButtonClick;

signals:
    void columnsChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

public:
    // The tooltip of a cell or of a column title: the whole text when it does not fit
    // (and, for a column with a picker, the key that opens it); empty when none is due.
    QString cellToolTip(const QModelIndex& index) const;
    QString titleToolTip(int column) const;

private:
    struct Impl;
    Impl* d;
    friend class Column;
    friend class DBGridModel;
    friend class DBGridDelegate;
};

} // namespace host
