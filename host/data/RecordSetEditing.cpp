// Record set: the editing state machine (insert, append, edit, post, cancel, delete) and
// the values of the current row.
#include "host/data/RecordSet.h"

#include "host/data/RecordSetImpl.h"
#include "host/util/Errors.h"

namespace host {

namespace {

QString nameOf(const RecordSet* set)
{
    return set->objectName().isEmpty() ? QStringLiteral("Conjunto de dados") : set->objectName();
}

bool editing(DataSetState s) { return s == DataSetState::Edit || s == DataSetState::Insert; }

} // namespace

void RecordSet::Impl::checkBrowseMode()
{
    if (!editing(state))
        return;
    if (modified)
        q->post();
    else
        q->cancel();
}

void RecordSet::Impl::discardPending()
{
    if (state == DataSetState::Insert) {
        cur = cursorBeforeInsert;
        bof = bofBeforeInsert;
        eof = eofBeforeInsert;
        pendingPos = -1;
    }
    if (editing(state))
        state = DataSetState::Browse;
    buffer.clear();
    modified = false;
}

// Insert and append share everything but the place where the new row is shown.
void RecordSet::Impl::beginInsert(bool atEnd)
{
    Impl* d = this;
    d->checkWritable("incluir");
    d->checkBrowseMode();
    d->fire(q->beforeInsert);
    d->checkWritable("incluir");
    d->checkBrowseMode(); // a handler may have left an edit open

    d->cursorBeforeInsert = d->cur;
    d->bofBeforeInsert = d->bof;
    d->eofBeforeInsert = d->eof;
    const int count = int(d->order().size());
    d->pendingPos = (atEnd || d->cur < 0) ? count : d->cur;
    d->buffer = QVariantList(qsizetype(d->fields.size()));
    d->state = DataSetState::Insert;
    d->cur = d->pendingPos;
    d->bof = d->eof = false;
    d->modified = false;

    // Values given by the new-record handler are defaults, not the user's input: moving off
    // a row nobody touched afterwards cancels it.
    d->inNewRecord = true;
    try {
        d->fire(q->onNewRecord);
    } catch (...) {
        d->inNewRecord = false;
        if (d->state == DataSetState::Insert)
            d->discardPending();
        throw;
    }
    d->inNewRecord = false;
    d->modified = false;

    d->notifyDataSet();
    d->notifyState();
    d->fire(q->afterInsert);
    d->fire(q->afterScroll);
}

void RecordSet::insert() { d->beginInsert(false); }
void RecordSet::append() { d->beginInsert(true); }

void RecordSet::edit()
{
    d->checkWritable("alterar");
    if (editing(d->state))
        return;
    if (d->order().empty()) {
        // Editing an empty set starts a new row, as data-aware controls expect.
        insert();
        return;
    }
    d->fire(beforeEdit);
    Row* row = d->currentRow();
    if (d->state != DataSetState::Browse || !row)
        return;
    d->buffer = row->values;
    d->modified = false;
    d->state = DataSetState::Edit;
    d->notifyState();
    d->fire(afterEdit);
}

void RecordSet::post()
{
    d->checkActive("gravar");
    if (!editing(d->state))
        throw Error(QStringLiteral("%1: não há linha em edição ou inclusão para gravar.").arg(nameOf(this)));
    d->fire(beforePost);
    if (!editing(d->state))
        return; // the handler ended the edit itself

    if (d->state == DataSetState::Insert) {
        auto owned = std::make_unique<Row>();
        Row* row = owned.get();
        row->id = d->nextId++;
        row->values = d->buffer;
        row->ties.assign(d->indexes.size(), 0);
        d->takeBaseOrders();
        d->rows.emplace(row->id, std::move(owned));
        // In the default order the row stays where it was shown; under an index it joins
        // the default order at the end (the order rows were added in).
        if (d->activeIndex < 0)
            d->plain.insert(d->plain.begin() + d->pendingPos, row);
        else
            d->plain.push_back(row);
        d->plainChanged();
        // The active index's insertion point is the row's new place: no second search.
        int placed = -1;
        for (IndexDef& index : d->indexes) {
            const int at = d->addToIndex(index, row);
            if (d->activeIndex >= 0 && &index == &d->indexes[size_t(d->activeIndex)])
                placed = at;
        }
        if (!d->logChanges)
            row->base = row->values;
        d->noteChange(row);
        d->cur = d->activeIndex < 0 ? d->pendingPos : placed;
        d->pendingPos = -1;
    } else {
        Row* row = d->currentRow();
        std::vector<IndexDef*> moved;
        for (IndexDef& index : d->indexes)
            for (int f : index.fields)
                if (!sameValue(row->values[f], d->buffer[f])) {
                    moved.push_back(&index);
                    break;
                }
        if (!moved.empty())
            d->takeBaseOrders();
        std::vector<int> places; // found by the old key, before the values change
        for (IndexDef* index : moved)
            places.push_back(d->positionIn(*index, row));
        row->values = d->buffer;
        for (size_t i = 0; i < moved.size(); ++i)
            d->reposition(*moved[i], row, places[i]); // after the rows that already had the new key
        if (!d->logChanges)
            row->base = row->values;
        d->noteChange(row);
        if (d->activeIndex >= 0)
            d->cur = d->positionOf(row);
    }
    d->state = DataSetState::Browse;
    d->buffer.clear();
    d->modified = false;

    d->notifyDataSet();
    d->notifyState();
    d->fire(afterPost);
}

void RecordSet::cancel()
{
    if (!editing(d->state))
        return;
    d->fire(beforeCancel);
    if (!editing(d->state))
        return;
    d->discardPending();
    d->notifyDataSet();
    d->notifyState();
    d->fire(afterCancel);
}

void RecordSet::deleteRecord()
{
    d->checkWritable("excluir");
    if (d->state == DataSetState::Insert) {
        // The new row was never stored: deleting it only withdraws it.
        cancel();
        return;
    }
    if (d->order().empty())
        throw Error(QStringLiteral("%1: não há linha para excluir.").arg(nameOf(this)));
    d->fire(beforeDelete);
    Row* row = d->currentRow();
    if (!row)
        return;

    // An edit in progress on the row is dropped with it: its unsaved values need no
    // validation and are never stored.
    const bool wasEditing = editing(d->state);
    const int pos = d->cur;
    const bool wasLast = pos == int(d->order().size()) - 1;
    d->takeBaseOrders();
    if (d->activeIndex < 0)
        d->plain.erase(d->plain.begin() + pos);
    else
        d->plain.erase(std::find(d->plain.begin(), d->plain.end(), row));
    d->plainChanged();
    for (IndexDef& index : d->indexes)
        d->removeFromIndex(index, row);
    if (wasEditing)
        d->discardPending();
    if (d->logChanges && row->base) {
        row->deleted = true;
        d->noteChange(row);
    } else {
        d->forgetRow(row);
    }
    const int count = int(d->order().size());
    if (count == 0) {
        d->cur = -1;
        d->bof = d->eof = true;
    } else {
        d->cur = std::min(pos, count - 1);
        d->bof = false;
        d->eof = wasLast;
    }

    d->notifyDataSet();
    if (wasEditing)
        d->notifyState();
    d->fire(afterDelete);
    d->fire(afterScroll);
}

bool RecordSet::modified() const { return d->modified; }

// --- values of the current row ---------------------------------------------------------

QVariant RecordSet::currentValue(int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= fieldCount())
        throw Error(QStringLiteral("%1: campo de número %2 não existe.").arg(nameOf(this)).arg(fieldIndex));
    if (m_displayRow >= 0) // a grid painting another row (see setDisplayRow)
        return valueAt(m_displayRow, fieldIndex);
    if (editing(d->state))
        return d->buffer.value(fieldIndex);
    const Row* row = d->currentRow();
    return row ? row->values[fieldIndex] : QVariant();
}

void RecordSet::setCurrentValue(int fieldIndex, const QVariant& value)
{
    Field* f = field(fieldIndex);
    if (!editing(d->state))
        throw Error(QStringLiteral("%1: o campo \"%2\" só pode ser alterado com a linha em edição ou inclusão.")
                        .arg(nameOf(this), f->fieldName()));
    if (f->readOnly())
        throw Error(QStringLiteral("%1: o campo \"%2\" é somente leitura.").arg(nameOf(this), f->fieldName()));
    d->buffer[fieldIndex] = f->def().isNormal(value) ? value : f->def().normalise(value);
    // Assigning counts even when the value is the same: the row is then posted, not
    // cancelled, when the cursor leaves it.
    d->modified = true;
    d->notifyField(f);
}

QVariant RecordSet::valueAt(int row0, int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= fieldCount() || row0 < 0 || row0 >= d->shownCount())
        return QVariant();
    return d->shownValue(row0, fieldIndex);
}

} // namespace host
