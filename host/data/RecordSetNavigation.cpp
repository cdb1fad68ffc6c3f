// Record set: the cursor (moves, record numbers, bof/eof), locate and bookmarks.
#include "host/data/RecordSet.h"

#include "host/data/RecordSetImpl.h"
#include "host/util/Errors.h"

#include <algorithm>

namespace host {

namespace {

// Gives the set's name for error messages: its object name, or a fixed fallback text when that
// name is empty.
QString nameOf(const RecordSet* set)
{
    return set->objectName().isEmpty() ? QStringLiteral("Conjunto de dados") : set->objectName();
}

} // namespace

// --- the shown order (the active order plus the row being inserted) ----------------------

Row* RecordSet::Impl::shownRow(int pos) const
{
    // While inserting, the unposted row takes pendingPos in the shown order, so every later
    // position maps one lower into the stored order. With pendingPos 2, position 2 gives nullptr
    // and position 3 gives stored row 2.
    if (state == DataSetState::Insert) {
        if (pos == pendingPos)
            return nullptr;
        if (pos > pendingPos)
            --pos;
    }
    const auto& rowsInOrder = order();
    // An out-of-range position also gives nullptr, so callers cannot tell it apart from the row
    // being inserted.
    return pos >= 0 && pos < int(rowsInOrder.size()) ? rowsInOrder[size_t(pos)] : nullptr;
}

Row* RecordSet::Impl::currentRow() const
{
    if (state == DataSetState::Insert || cur < 0)
        return nullptr;
    return shownRow(cur);
}

QVariant RecordSet::Impl::shownValue(int pos, int field) const
{
    // The row under edit or insert shows the buffer, so assigned but unposted values are visible.
    // A field past the buffer's end reads as an invalid QVariant.
    const bool editingHere = (state == DataSetState::Insert && pos == pendingPos)
        || (state == DataSetState::Edit && pos == cur);
    if (editingHere)
        return buffer.value(field);
    const Row* row = shownRow(pos);
    return row ? row->values[field] : QVariant();
}

// Clears both flags. Callers that land on an end set the matching flag afterwards, as moveToEnd
// does.
void RecordSet::Impl::arrive(int pos)
{
    cur = pos;
    bof = eof = false;
}

// --- moves ------------------------------------------------------------------------------

// First and last: the cursor goes to that end of the rows and its flag is set, with the
// scroll events around the move; an empty set only sets both flags.
void RecordSet::Impl::moveToEnd(bool toFirst)
{
    // The pending edit is ended before the order is examined, so the emptiness check and the end
    // chosen reflect the rows after that post or cancel.
    checkActive("navegar");
    checkBrowseMode();
    if (order().empty()) {
        bof = eof = true;
        return;
    }
    fire(q->beforeScroll);
    // With 5 rows, last() puts cur at 4 and sets eof. bof stays false, because arrive cleared it.
    arrive(toFirst ? 0 : int(order().size()) - 1);
    (toFirst ? bof : eof) = true;
    notifyScroll();
    fire(q->afterScroll);
}

void RecordSet::first()
{
    d->moveToEnd(true);
}

void RecordSet::last()
{
    d->moveToEnd(false);
}

void RecordSet::next()
{
    d->checkActive("navegar");
    d->checkBrowseMode();
    // Counts stored rows only. checkBrowseMode has already ended any insert, so no unposted row is
    // shown at this point.
    const int count = int(d->order().size());
    if (count == 0) {
        d->bof = d->eof = true;
        return;
    }
    // With 3 rows and cur 2, only eof is set and cur stays at 2. A cursor of -1 with rows present
    // moves to row 0.
    if (d->cur >= count - 1) {
        d->eof = true; // no further row: nothing moves, nothing is raised
        return;
    }
    d->fire(beforeScroll);
    d->arrive(std::min(d->cur + 1, count - 1));
    d->notifyScroll();
    d->fire(afterScroll);
}

void RecordSet::prior()
{
    d->checkActive("navegar");
    d->checkBrowseMode();
    if (d->order().empty()) {
        d->bof = d->eof = true;
        return;
    }
    // At the first row only bof is set; eof keeps its value and no scroll events are fired.
    if (d->cur <= 0) {
        d->bof = true;
        return;
    }
    d->fire(beforeScroll);
    d->arrive(std::max(d->cur - 1, 0));
    d->notifyScroll();
    d->fire(afterScroll);
}

// An inactive set reports being at both ends.
bool RecordSet::bof() const { return d->state == DataSetState::Inactive || d->bof; }
bool RecordSet::eof() const { return d->state == DataSetState::Inactive || d->eof; }
// shownCount includes the row being inserted, so a set with only a pending insert is not empty.
bool RecordSet::isEmpty() const { return d->shownCount() == 0; }
int RecordSet::recordCount() const { return d->state == DataSetState::Inactive ? 0 : d->shownCount(); }

// One-based record number, or 0 when inactive or when there is no row.
int RecordSet::recNo() const
{
    if (d->state == DataSetState::Inactive || d->cur < 0)
        return 0;
    return d->cur + 1;
}

// The pending edit is ended even when the number is then ignored. Numbers outside 1..count do
// nothing and fire no events. recNo 3 puts cur at 2.
void RecordSet::setRecNo(int recNo)
{
    d->checkActive("navegar");
    d->checkBrowseMode();
    if (recNo < 1 || recNo > int(d->order().size()))
        return;
    d->fire(beforeScroll);
    d->arrive(std::min(recNo, int(d->order().size())) - 1);
    d->notifyScroll();
    d->fire(afterScroll);
}

// --- locate -----------------------------------------------------------------------------

namespace {

// One sought field: its position, whether it is matched as text, and the sought value in stored
// form.
struct Criterion {
    int field;
    bool text;
    QVariant value; // null, QString or double
};

// Null matches only null. Non-text values need exact equality, and the options are ignored for
// them. Text honours CaseInsensitive, and PartialKey turns the test into a prefix match, so "Ab"
// matches "Abc".
bool matches(const Criterion& c, const QVariant& stored, LocateOptions options)
{
    if (!c.value.isValid() || !stored.isValid())
        return !c.value.isValid() && !stored.isValid();
    if (!c.text)
        return sameValue(stored, c.value);
    const Qt::CaseSensitivity cs = (options & CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    const QString have = stored.toString();
    const QString want = c.value.toString();
    return (options & PartialKey) ? have.startsWith(want, cs) : have.compare(want, cs) == 0;
}

} // namespace

bool RecordSet::locate(const QString& fieldNames, const QVariant& values, LocateOptions options)
{
    d->checkActive("localizar");
    // Names are separated by ';' and empty parts are skipped. A single non-list value is accepted
    // only when one field is named.
    const QStringList names = fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (names.isEmpty())
        throw Error(QStringLiteral("%1: nenhum campo informado para localizar.").arg(nameOf(this)));
    QVariantList wanted;
    if (values.typeId() == QMetaType::QVariantList)
        wanted = values.toList();
    else if (names.size() == 1)
        wanted = {values};
    if (wanted.size() != names.size())
        throw Error(QStringLiteral("%1: localizar recebeu %2 valores para %3 campos.")
                        .arg(nameOf(this)).arg(wanted.size()).arg(names.size()));
    std::vector<Criterion> criteria;
    for (int i = 0; i < names.size(); ++i) {
        const Field* f = fieldByName(names[i]);
        const bool text = f->dataType() == FieldType::String || f->dataType() == FieldType::FixedString;
        QVariant v;
        // A null or invalid wanted value stays invalid and finds only null cells. Numbers and
        // dates are normalised to the field's stored form, so sameValue and compareValues compare
        // like with like.
        if (wanted[i].isValid() && !wanted[i].isNull())
            v = text ? QVariant(wanted[i].toString()) : f->def().normalise(wanted[i]); // text is never cut
        criteria.push_back({f->index(), text, v});
    }

    // Runs after the argument checks, so a count mismatch throws without ending the pending edit.
    d->checkBrowseMode();

    const auto& rowsInOrder = d->order();
    int found = -1;
    bool searched = false;

    // Under an index whose leading fields are the same in every row and whose next fields
    // are the ones sought, the first match in index order is found by binary search.
    if (options == LocateDefault && d->activeIndex >= 0 && !rowsInOrder.empty()) {
        const IndexDef& index = d->indexes[size_t(d->activeIndex)];
        const size_t k = criteria.size();
        // j leading index fields are skipped, and the criteria must cover fields j..j+k-1. For
        // index (A,B,C) and criteria on B and C, j=0 fails because A is not sought, and j=1 is
        // tried next.
        for (size_t j = 0; j + k <= index.fields.size() && !searched; ++j) {
            std::vector<const Criterion*> byIndexField;
            for (size_t i = 0; i < k; ++i)
                for (const Criterion& c : criteria)
                    if (c.field == index.fields[j + i]) {
                        byIndexField.push_back(&c);
                        break;
                    }
            if (byIndexField.size() != k)
                continue;
            // The rows are sorted by their leading fields, so when a field before j is equal in
            // the first and last rows it is equal in every row. That makes the sought fields
            // sorted across the whole order.
            bool samePrefix = true;
            for (size_t i = 0; i < j && samePrefix; ++i)
                samePrefix = sameValue(rowsInOrder.front()->values[index.fields[i]],
                                       rowsInOrder.back()->values[index.fields[i]]);
            if (!samePrefix)
                break; // a longer prefix cannot be constant either
            // A row is below when its sought key compares less. partition_point therefore returns
            // the first row whose key is not less than the sought one, and that row is then
            // checked for equality.
            const auto below = [&](const Row* row) {
                for (const Criterion* c : byIndexField) {
                    const int cmp = compareValues(row->values[c->field], c->value);
                    if (cmp != 0)
                        return cmp < 0;
                }
                return false;
            };
            const auto it = std::partition_point(rowsInOrder.begin(), rowsInOrder.end(), below);
            bool hit = it != rowsInOrder.end();
            for (size_t i = 0; i < k && hit; ++i)
                hit = sameValue((*it)->values[byIndexField[i]->field], byIndexField[i]->value);
            // Once the binary search has run, the look-up and the scan are skipped, so a miss here
            // makes locate return false.
            found = hit ? int(it - rowsInOrder.begin()) : -1;
            searched = true;
        }
    }
    // A field with a look-up gives its matching rows at once; the first of them in the
    // order shown is the one a scan would have met first.
    if (!searched && options == LocateDefault && criteria.size() == 1 && criteria.front().value.isValid()) {
        // The look-up's rows are sorted on that field, so its matches form one run. Each match is
        // mapped to the active order and the smallest position is kept. A null value skips this
        // path and falls through to the scan.
        const Criterion& c = criteria.front();
        if (const IndexDef* lookup = d->lookupOf(c.field)) {
            const auto below = [&](const Row* row) { return compareValues(row->values[c.field], c.value) < 0; };
            for (auto it = std::partition_point(lookup->rows.begin(), lookup->rows.end(), below);
                 it != lookup->rows.end() && sameValue((*it)->values[c.field], c.value); ++it) {
                const int pos = d->positionOf(*it);
                if (pos >= 0 && (found < 0 || pos < found))
                    found = pos;
            }
            searched = true;
        }
    }
    // Fallback: the first row in the active order that satisfies every criterion.
    if (!searched) {
        for (size_t pos = 0; pos < rowsInOrder.size() && found < 0; ++pos) {
            bool all = true;
            for (const Criterion& c : criteria)
                if (!(all = matches(c, rowsInOrder[pos]->values[c.field], options)))
                    break;
            if (all)
                found = int(pos);
        }
    }
    if (found < 0)
        return false;
    // No insert is pending after checkBrowseMode, so the found stored position is also the shown
    // position.
    d->fire(beforeScroll);
    d->arrive(found);
    d->notifyScroll();
    d->fire(afterScroll);
    return true;
}

// --- bookmarks --------------------------------------------------------------------------

Bookmark RecordSet::getBookmark() const
{
    // Gives 0 when there is no stored row under the cursor, including while inserting. Ids start
    // at 1, so 0 is never a real row's id.
    const Row* row = d->currentRow();
    return row ? row->id : 0;
}

bool RecordSet::bookmarkValid(Bookmark bookmark) const
{
    // Deleted rows stay in the map until they are forgotten, so the flag must be checked as well.
    if (bookmark == 0 || d->state == DataSetState::Inactive)
        return false;
    const auto it = d->rows.find(bookmark);
    return it != d->rows.end() && !it->second->deleted;
}

void RecordSet::gotoBookmark(Bookmark bookmark)
{
    d->checkActive("ir para o marcador");
    if (!bookmarkValid(bookmark))
        throw Error(QStringLiteral("%1: o marcador não indica uma linha existente.").arg(nameOf(this)));
    d->checkBrowseMode();
    // The row is looked up again after checkBrowseMode. A row that is missing from the active
    // order still fails with the same error.
    const auto it = d->rows.find(bookmark);
    if (it == d->rows.end() || it->second->deleted)
        throw Error(QStringLiteral("%1: o marcador não indica uma linha existente.").arg(nameOf(this)));
    const int pos = d->positionOf(it->second.get());
    if (pos < 0)
        throw Error(QStringLiteral("%1: o marcador não indica uma linha existente.").arg(nameOf(this)));
    d->fire(beforeScroll);
    d->arrive(pos);
    d->notifyScroll();
    d->fire(afterScroll);
}

void RecordSet::freeBookmark(Bookmark)
{
    // Bookmarks are plain row identities: there is nothing to release.
}

} // namespace host
