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
#include "host/data/DataSource.h"

#include <QBrush>
#include <QList>
#include <QRect>
#include <QTableView>

#include <functional>

class QPainter;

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
    void setEditorMode(bool open);     // opens (when editing is allowed) or closes the editor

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

private:
    struct Impl;
    Impl* d;
    friend class Column;
};

} // namespace host
