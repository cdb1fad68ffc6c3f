// Record set: the change log. Each row remembers its base values (as last loaded or
// merged); a row is a pending change when it was added, deleted or holds other values than
// its base. The orders at the last load or merge are kept from the first change on, so
// cancelling restores rows and order alike.
#include "host/data/RecordSet.h"

#include "host/data/RecordSetImpl.h"
#include "host/util/Errors.h"

namespace host {

namespace {

QString nameOf(const RecordSet* set)
{
    return set->objectName().isEmpty() ? QStringLiteral("Conjunto de dados") : set->objectName();
}

} // namespace

void RecordSet::Impl::takeBaseOrders()
{
    if (!logChanges || base.taken)
        return;
    base.taken = true;
    base.plain = plain;
    base.indexes.clear();
    for (const IndexDef& index : indexes)
        base.indexes.push_back(index.rows);
}

void RecordSet::Impl::noteChange(Row* row)
{
    const bool pending = logChanges && (!row->base || row->deleted || !sameValues(row->values, *row->base));
    if (pending && row->changeStamp == 0) {
        row->changeStamp = nextStamp++;
        changed.emplace(row->changeStamp, row);
    } else if (!pending && row->changeStamp != 0) {
        changed.erase(row->changeStamp);
        row->changeStamp = 0;
    }
}

void RecordSet::Impl::forgetRow(Row* row)
{
    if (row->changeStamp != 0)
        changed.erase(row->changeStamp);
    rows.erase(row->id);
}

void RecordSet::Impl::mergeLog()
{
    std::vector<Row*> gone;
    for (auto& entry : rows) {
        Row* row = entry.second.get();
        if (row->deleted)
            gone.push_back(row);
        else
            row->base = row->values;
        row->changeStamp = 0;
    }
    changed.clear();
    for (Row* row : gone)
        rows.erase(row->id);
    base = BaseOrders();
}

bool RecordSet::logChanges() const { return d->logChanges; }

void RecordSet::setLogChanges(bool on)
{
    // Without a log every change is base data at once; changes logged so far become
    // base data too, so nothing is left half logged.
    if (!on && d->logChanges)
        d->mergeLog();
    d->logChanges = on;
}

int RecordSet::changeCount() const { return int(d->changed.size()); }

Packet RecordSet::delta() const
{
    Packet p;
    p.isDelta = true;
    p.fields = fieldDefs();
    for (const auto& entry : d->changed) {
        const Row* row = entry.second;
        PacketRow out;
        if (!row->base) {
            out.change = ChangeKind::Inserted;
            out.values = row->values;
        } else if (row->deleted) {
            out.change = ChangeKind::Deleted;
            out.oldValues = *row->base;
        } else {
            out.change = ChangeKind::Modified;
            out.oldValues = *row->base;
            out.values = row->values;
        }
        p.rows.append(std::move(out));
    }
    return p;
}

void RecordSet::cancelUpdates()
{
    if (d->state == DataSetState::Inactive)
        return;
    cancel(); // an edit or insert in progress goes first, with its events

    std::vector<Bookmark> added;
    for (auto& entry : d->rows) {
        Row* row = entry.second.get();
        if (!row->base) {
            added.push_back(row->id);
            continue;
        }
        row->values = *row->base;
        row->deleted = false;
        row->changeStamp = 0;
    }
    for (Bookmark id : added)
        d->rows.erase(id);
    d->changed.clear();
    if (d->base.taken) {
        d->plain = std::move(d->base.plain);
        d->plainChanged();
        for (size_t i = 0; i < d->indexes.size(); ++i) {
            IndexDef& index = d->indexes[i];
            if (i < d->base.indexes.size()) {
                index.rows = std::move(d->base.indexes[i]);
                d->renumberTies(index);
            } else {
                d->sortIndex(index); // defined after the changes began
            }
        }
        d->base = BaseOrders();
    }
    // Like a fresh load: the cursor on the first row.
    d->afterLoad();
    d->notifyDataSet();
    if (!d->order().empty())
        d->fire(afterScroll);
}

void RecordSet::mergeChangeLog()
{
    if (d->state == DataSetState::Inactive)
        return;
    if (d->state != DataSetState::Browse)
        throw Error(QStringLiteral("%1: grave ou cancele a linha em edição antes de consolidar as alterações.")
                        .arg(nameOf(this)));
    d->mergeLog();
}

} // namespace host
