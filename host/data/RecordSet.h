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
//                  last row), onNewRecord, state insert, afterInsert, afterScroll.
//                  If onNewRecord throws, the new row is withdrawn.
//   edit:          beforeEdit, state edit, afterEdit (on an empty set edit inserts)
//   post:          beforePost, store, state browse, afterPost
//   cancel:        beforeCancel, discard, state browse, afterCancel (nothing in browse)
//   delete:        stored row: beforeDelete, remove, afterDelete, afterScroll; an edit in
//                  progress on that row is dropped with it (never posted, so never
//                  validated); while inserting: only cancels the insert
//   moves:         first/last/next/prior/setRecNo/locate/gotoBookmark end a pending edit
//                  the same way, then beforeScroll, move, afterScroll (only when a move
//                  can happen: next on the last row sets eof and raises nothing; so do an
//                  empty set, a record number out of range and a locate that finds nothing)
//   open/setData:  beforeOpen, load, state browse, afterOpen, afterScroll (when there are
//                  rows). setData on an open set replaces rows and log alike and drops an
//                  edit or insert in progress without events; a packet that does not fit
//                  is refused before beforeOpen and changes nothing.
//   close:         beforeClose, drop rows, state inactive, afterClose
//   cancelUpdates: an edit or insert in progress is cancelled (its events), the rows and
//                  their order return to the last load or merge, afterScroll (when rows)
//   setIndexName:  ends a pending edit; the current row stays current; no scroll events
// Data sources learn of a change of rows before a change of state (a state handler finds
// the grid already showing the new row). Values given by onNewRecord are not reported one
// by one and do not count as assigned: moving off a new row nobody touched afterwards
// cancels it. After open, setData and cancelUpdates the cursor is on the first row with
// bof set, like a fresh load.
//
// Ordering: rows keep a default order: as loaded, appended rows at the end; a row
// inserted while the default order is active stays where it was inserted, one inserted
// under an index joins the default order at the end. A named index sorts by its fields
// (null first, text case-sensitively by character code, numbers and dates by value) and
// is kept up to date on every post and delete, so switching indexes never sorts. Posting
// a row whose index key changed moves it to its place and it stays current; among equal
// keys, a row whose key has just changed goes after the rows that already had that key.
// Until it is posted, a new row is shown at the cursor (insert) or at the end (append) and
// counts in recordCount and recNo. Locate searches from the first row in the active order.
// Bof/eof: set after open, first/last, on an empty set, and when a move finds no row in
// that direction; a successful move clears them. After a delete the cursor is on the row
// that followed (eof set when the deleted row was the last one).
//
// Change log: a row is a pending change when it was added, deleted, or holds other values
// than when last loaded or merged (a row edited back to its values is no change). An added
// row changed again stays one insert; an added row deleted leaves nothing; a changed row
// deleted is one delete carrying its original values. The delta lists the changes in the
// order they were first made. With logging off every post and delete is base data at once
// (switching it off merges what was logged).
//
// Bookmarks are row identities: they follow their row through moves and index switches,
// become invalid when it is deleted (valid again if cancelUpdates restores it) and after
// setData or close. A row being inserted has none yet; freeBookmark releases nothing.
//
// Fields: fields given by setFieldDefs belong to the form: setData binds the packet's
// fields to them by name (any case, any order), keeps their objects and display settings,
// and refuses a packet that lacks one, brings another kind of value or a text longer than
// the field. The packet's other fields follow them; fields that came from a packet are
// kept while the next packet has the same field, otherwise replaced (their objects too).
// Field::focusControl reaches the controls even while they are disabled.
//
// Cost: moves, setRecNo and recNo take constant time, going to a bookmark logarithmic
// time under an index (a scan in the default order); post and delete search each index
// logarithmically and shift at most the row list;
// locate by the leading fields of the active index (after fields equal in every row)
// searches the index, any other locate scans; setData sorts once per index and look-up.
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
    // A look-up on one field: kept up to date like an index (it is neither listed by
    // indexNames nor selectable), so that recNosOf finds the rows holding a value without
    // walking through all of them. Defining it twice is harmless.
    void addLookup(const QString& fieldName);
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
    // Record numbers (ascending, in the active order) of the stored rows whose field holds
    // exactly this value (texts case-sensitively; a row being edited counts with its stored
    // values). Nothing moves and no event is raised. With a look-up on the field it costs
    // the matches times a search of the active order, otherwise a scan of the rows.
    std::vector<int> recNosOf(const QString& fieldName, const QVariant& value) const;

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
