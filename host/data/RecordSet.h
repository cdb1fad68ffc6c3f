#pragma once
// A client-side record set with a change log, modelled on the classic client data set:
// a state machine (inactive, browse, edit, insert), a cursor over the rows in the order
// of the active index, events before and after every state change and cursor move,
// and a change log that yields a delta for the server.
//
// Event order (every handler is optional; a "before" handler stops the operation by
// throwing, and the record set is then exactly as it was):
//   insert/append: end a pending edit (post when a field was assigned, cancel otherwise),
//                  beforeInsert, create the row (insert: at the cursor; append: after the
//                  last row), onNewRecord, state insert, afterInsert, afterScroll
//   edit:          beforeEdit, state edit, afterEdit
//   post:          beforePost, store, state browse, afterPost
//   cancel:        beforeCancel, discard, state browse, afterCancel
//   delete:        stored row: end a pending edit, beforeDelete, remove, afterDelete,
//                  afterScroll; while inserting: only cancels the insert
//   moves:         first/last/next/prior/setRecNo/locate/gotoBookmark end a pending edit
//                  the same way, then beforeScroll, move, afterScroll (only when a move
//                  can happen: next on the last row sets eof and raises nothing)
//   open/setData:  beforeOpen, load, state browse, afterOpen, afterScroll
//   close:         beforeClose, drop rows, state inactive, afterClose
//
// Ordering: rows keep a default order (the order they were loaded or added in); a named
// index sorts by its fields. Posting a row whose index key changed moves it to its place
// and it stays current; among equal keys, a row whose key has just changed goes after the
// rows that already had that key. Locate searches from the first row in the active order.
// Bof/eof: set after open, first/last, on an empty set, and when a move finds no row in
// that direction; a successful move clears them.
#include "host/data/Field.h"
#include "host/data/Packet.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace host {

class DataSource;

enum class DataSetState { Inactive, Browse, Edit, Insert };

enum LocateOption { LocateDefault = 0, PartialKey = 0x1, CaseInsensitive = 0x2 };
using LocateOptions = int;

using Bookmark = quint64; // 0 is never a valid bookmark

class RecordSet : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(RecordSet*)>;

    explicit RecordSet(QObject* parent = nullptr);
    ~RecordSet() override;

    // --- definitions ---------------------------------------------------------
    void setFieldDefs(const FieldDefs& defs); // only while inactive; replaces the fields
    FieldDefs fieldDefs() const;
    int fieldCount() const;
    Field* field(int index) const;
    Field* findField(const QString& name) const;   // nullptr when absent
    Field* fieldByName(const QString& name) const; // throws host::Error when absent
    QList<Field*> fields() const;

    void addIndexDef(const QString& name, const QStringList& fieldNames); // "A;B;C" split by caller
    QStringList indexNames() const;
    QString indexName() const; // "" = default order
    void setIndexName(const QString& name); // keeps the current row; throws for an unknown name

    bool readOnly() const;
    void setReadOnly(bool readOnly); // a read-only set refuses insert, edit and delete

    // --- opening and closing -------------------------------------------------
    void createDataSet();                  // opens empty with the current field definitions
    void setData(const QVariant& packet);  // replaces fields (when they differ) and rows; clears the log
    void setData(const Packet& packet);
    Packet data() const;                   // current rows as a data packet
    void close();
    bool active() const;
    DataSetState state() const;

    // --- editing -------------------------------------------------------------
    void insert();
    void append();
    void edit();
    void post();
    void cancel();
    void deleteRecord();
    bool modified() const; // a field was assigned since edit/insert began

    // --- navigation ----------------------------------------------------------
    void first();
    void last();
    void next();
    void prior();
    bool bof() const;
    bool eof() const;
    bool isEmpty() const;
    int recordCount() const;
    int recNo() const;          // 1-based in the active order; 0 when empty
    void setRecNo(int recNo);   // moves (raising the move events); out of range is ignored
    bool locate(const QString& fieldNames, const QVariant& values, LocateOptions options = LocateDefault);

    Bookmark getBookmark() const;            // 0 when there is no current row
    bool bookmarkValid(Bookmark bookmark) const;
    void gotoBookmark(Bookmark bookmark);    // throws host::Error for an invalid bookmark
    void freeBookmark(Bookmark bookmark);

    void disableControls();
    void enableControls();
    bool controlsDisabled() const;

    // --- change log ----------------------------------------------------------
    bool logChanges() const;
    void setLogChanges(bool on);
    int changeCount() const;     // pending inserted, modified and deleted rows
    Packet delta() const;        // the pending changes (posted rows only)
    QVariant getDelta() const { return delta().toVariant(); }
    void cancelUpdates();        // back to the data as last loaded or merged; ends an edit or insert
    void mergeChangeLog();       // the current rows become the base data

    // --- events --------------------------------------------------------------
    Handler beforeOpen, afterOpen, beforeClose, afterClose;
    Handler beforeInsert, onNewRecord, afterInsert;
    Handler beforeEdit, afterEdit, beforePost, afterPost, beforeCancel, afterCancel;
    Handler beforeDelete, afterDelete, beforeScroll, afterScroll;

    // --- for fields and data sources ----------------------------------------
    QVariant currentValue(int fieldIndex) const;
    void setCurrentValue(int fieldIndex, const QVariant& value);
    // Read a row's value by position in the active order without moving (for painting).
    QVariant valueAt(int row0, int fieldIndex) const;
    // Painting other rows: while a display row is set (0-based, active order), reading a
    // field of the current row (currentValue, so Field::value, asString and text) gives
    // that row's value instead, so get-text handlers produce each row's own text. Nothing
    // moves and no event is raised. -1 restores the cursor's row.
    int displayRow() const { return m_displayRow; }
    void setDisplayRow(int row0) { m_displayRow = row0; }
    void requestFocus(Field* field);
    void attachDataSource(DataSource* source);
    void detachDataSource(DataSource* source);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_displayRow = -1;
};

} // namespace host
