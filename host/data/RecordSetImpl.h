#pragma once
// Private state of RecordSet, shared by the RecordSet*.cpp files (one per concern).
// Not part of the host layer's interface.
#include "host/data/RecordSet.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace host {

// One stored row. Rows live in `rows` from the moment they are posted until they are
// forgotten: a deleted row that existed in the base data stays (flagged) so that the
// change log can report it and cancelUpdates can bring it back.
struct Row {
    Bookmark id = 0;
    QVariantList values;               // as last posted
    std::optional<QVariantList> base;  // as last loaded or merged; none for rows added since
    bool deleted = false;
    quint64 changeStamp = 0;           // when the row's pending change was first made; 0 = none
    std::vector<quint64> ties;         // per named index: rank among rows with an equal key
    int plainPos = -1;                 // place in the default order while plainPosValid
    mutable std::vector<int> placeHints; // per index: where the row was last found or put
};

struct IndexDef {
    QString name;
    size_t slot = 0;          // position among the indexes; selects the row's tie
    QStringList fieldNames;
    std::vector<int> fields;  // resolved field positions
    std::vector<Row*> rows;   // ordered by (key, tie); maintained on every change
    bool lookup = false;      // a field look-up: kept like an index, never listed nor active
};

// The orders as they were at the last load or merge, taken just before the first change
// that alters an order (so loading and merging never pay for it).
struct BaseOrders {
    bool taken = false;
    std::vector<Row*> plain;
    std::vector<std::vector<Row*>> indexes;
};

// Value comparisons used by indexes, the change log and locate. Values are normalised
// (null, QString or double), so these are total and exact.
bool sameValue(const QVariant& a, const QVariant& b);
bool sameValues(const QVariantList& a, const QVariantList& b);
int compareValues(const QVariant& a, const QVariant& b);

struct RecordSet::Impl {
    explicit Impl(RecordSet* owner) : q(owner) {}

    RecordSet* q;

    // --- definitions ---
    std::vector<std::unique_ptr<Field>> fields;
    int persistentFields = 0; // the first ones, from setFieldDefs; never replaced by a packet
    std::vector<IndexDef> indexes;
    int activeIndex = -1;     // -1: default order
    bool readOnly = false;

    // --- rows and cursor ---
    std::unordered_map<Bookmark, std::unique_ptr<Row>> rows;
    std::vector<Row*> plain;  // default order: as loaded, appended or inserted
    mutable bool plainPosValid = false; // every Row::plainPos matches `plain`
    Bookmark nextId = 1;      // never reused, so bookmarks of an earlier load stay invalid
    quint64 nextTie = 1;
    DataSetState state = DataSetState::Inactive;
    int cur = -1;             // position in the shown order; -1 when there is no row
    bool bof = true;
    bool eof = true;

    // --- the row being edited or inserted ---
    QVariantList buffer;
    bool modified = false;
    bool inNewRecord = false;
    int pendingPos = -1;      // insert: where the new row is shown until posted
    int cursorBeforeInsert = -1;
    bool bofBeforeInsert = true;
    bool eofBeforeInsert = true;

    // --- change log ---
    bool logChanges = true;
    quint64 nextStamp = 1;
    std::map<quint64, Row*> changed; // by first-change order
    BaseOrders base;

    // --- bound controls ---
    int disableCount = 0;
    DataSetState stateAtDisable = DataSetState::Inactive;
    QList<DataSource*> sources;

    // Orders
    std::vector<Row*>& order() { return activeIndex < 0 ? plain : indexes[size_t(activeIndex)].rows; }
    const std::vector<Row*>& order() const { return activeIndex < 0 ? plain : indexes[size_t(activeIndex)].rows; }
    int shownCount() const { return int(order().size()) + (state == DataSetState::Insert ? 1 : 0); }
    Row* shownRow(int pos) const; // nullptr for the row being inserted
    Row* currentRow() const;      // the stored row under the cursor; nullptr while inserting or empty
    QVariant shownValue(int pos, int field) const;
    int positionOf(const Row* row) const;                 // in the active order
    int plainPositionOf(const Row* row) const;            // in the default order; renumbers once after a change
    void plainChanged() { plainPosValid = false; }
    int findIndex(const QString& name) const;             // a named (not look-up) index; -1 when none
    int positionIn(const IndexDef& index, const Row* row) const;
    bool indexLess(const IndexDef& index, const Row* a, const Row* b) const;
    const IndexDef* lookupOf(int field) const;            // the look-up kept on that field, if any
    int addToIndex(IndexDef& index, Row* row);            // after the rows with an equal key; returns its position
    void removeFromIndex(IndexDef& index, Row* row);
    void reposition(IndexDef& index, Row* row, int place); // after a key change; place is where it was
    void sortIndex(IndexDef& index);                      // full build: when loading or defining
    void defineIndex(const QString& name, const QStringList& fieldNames, bool asLookup);
    std::vector<int> resolveIndexFields(const QStringList& names) const; // throws for an unknown field
    void renumberTies(IndexDef& index);

    // Events and notifications
    void fire(const Handler& handler);
    bool notifying() const { return disableCount == 0; }
    template <class... Args>
    void notifySources(void (DataSource::*notification)(Args...), Args... args);
    void notifyState();
    void notifyDataSet();
    void notifyScroll();
    void notifyField(Field* field);

    // State machine steps
    void checkActive(const char* operation) const;
    void checkWritable(const char* operation) const;
    void beginInsert(bool atEnd);  // insert (at the cursor) or append (after the last row)
    void checkBrowseMode();        // ends a pending edit: post when a field was assigned, else cancel
    void afterLoad();              // cursor on the first row, flags as after opening
    void discardPending();         // drops an edit or insert without events
    void moveToEnd(bool toFirst);  // first() and last()
    void arrive(int pos);          // the cursor is set by a successful move

    // Change log bookkeeping
    void takeBaseOrders();
    void noteChange(Row* row);     // recompute the row's pending change
    void forgetRow(Row* row);
    void mergeLog();
    void clearRows();
};

} // namespace host
