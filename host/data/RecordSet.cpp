// Record set: definitions, opening and closing, events and bound controls.
// Editing, navigation, indexes and the change log live in the other RecordSet*.cpp files.
#include "host/data/RecordSet.h"

#include "host/data/DataSource.h"
#include "host/data/RecordSetImpl.h"
#include "host/util/Errors.h"

#include <QPointer>
#include <QSet>

namespace host {

namespace {

// Two field types count as the same kind when both are text (String or FixedString) or both are
// not, so a Float packet field may feed a declared DateTime field, while a Float feeding a String
// field makes setData throw.
bool sameKind(FieldType a, FieldType b)
{
    const auto text = [](FieldType t) { return t == FieldType::String || t == FieldType::FixedString; };
    return text(a) == text(b);
}

// Every error message of the record set starts with this name, falling back to a generic label
// when the object has no name.
QString nameOf(const RecordSet* set)
{
    return set->objectName().isEmpty() ? QStringLiteral("Conjunto de dados") : set->objectName();
}

// Where each field of the loaded rows comes from, decided before anything is replaced.
struct Layout {
    // The new Field objects stay owned here until the commit moves them into d->fields. If setData
    // throws before then, they die with the Layout and the set keeps its old fields.
    std::vector<std::unique_ptr<Field>> created; // new fields, owned until commit
    std::vector<Field*> fields;                  // the final field list, in order
    // source[c] is the index in packet.fields whose values fill final field c; it always has as
    // many entries as fields.
    std::vector<int> source;                     // packet field feeding each final field
};

} // namespace

// ---------------------------------------------------------------------------------------
// Impl routines used by every part of the record set

void RecordSet::Impl::fire(const Handler& handler)
{
    // A copy, so that a handler may detach or replace itself while it runs.
    if (Handler h = handler)
        h(q);
}

namespace {
// The loops run over this copy, not over d->sources, so a handler that detaches a source cannot
// disturb them. A source it deletes shows up as a null QPointer and is skipped.
QList<QPointer<DataSource>> guarded(const QList<DataSource*>& sources)
{
    QList<QPointer<DataSource>> out;
    out.reserve(sources.size());
    for (DataSource* s : sources)
        out.append(s);
    return out;
}
} // namespace

// Tells every attached data source, each through the given notification; a source
// deleted by an earlier one's handler is skipped.
template <class... Args>
void RecordSet::Impl::notifySources(void (DataSource::*notification)(Args...), Args... args)
{
    // Nothing is sent when notifying() says no or no source is attached; the guarded copy is made
    // only when something will be sent.
    if (!notifying() || sources.isEmpty())
        return;
    for (const QPointer<DataSource>& s : guarded(sources))
        if (s)
            (s->*notification)(args...);
}

void RecordSet::Impl::notifyState() { notifySources(&DataSource::notifyStateChange); }
void RecordSet::Impl::notifyDataSet() { notifySources(&DataSource::notifyDataSetChanged); }
void RecordSet::Impl::notifyScroll() { notifySources(&DataSource::notifyScrolled); }

// Field changes made while inNewRecord is set are not passed on as data changes.
void RecordSet::Impl::notifyField(Field* field)
{
    if (!inNewRecord)
        notifySources(&DataSource::notifyDataChange, field);
}

// The operation text is inserted into the message after the set's name; only a set in the Inactive
// state throws.
void RecordSet::Impl::checkActive(const char* operation) const
{
    if (state == DataSetState::Inactive)
        throw Error(QStringLiteral("%1: não é possível %2 com o conjunto de dados fechado.")
                        .arg(nameOf(q), QString::fromUtf8(operation)));
}

void RecordSet::Impl::checkWritable(const char* operation) const
{
    // The active check comes first, so a closed read-only set is reported as closed rather than as
    // read-only.
    checkActive(operation);
    if (readOnly)
        throw Error(QStringLiteral("%1: o conjunto de dados é somente leitura; não é possível %2.")
                        .arg(nameOf(q), QString::fromUtf8(operation)));
}

void RecordSet::Impl::afterLoad()
{
    // The cursor goes to the first row of the current order, or to -1 with eof set when there are
    // no rows; bof is always set after a load.
    cur = order().empty() ? -1 : 0;
    bof = true;
    eof = order().empty();
}

void RecordSet::Impl::clearRows()
{
    for (IndexDef& index : indexes)
        index.rows.clear();
    plain.clear();
    // plainChanged is called after plain has been emptied, so whatever it refreshes sees the empty
    // list.
    plainChanged();
    rows.clear();
    changed.clear();
    base = BaseOrders();
    cur = -1;
    bof = eof = true;
}

// ---------------------------------------------------------------------------------------

RecordSet::RecordSet(QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this))
{
}

// Clearing the list only drops the pointers; no source is notified from the destructor.
RecordSet::~RecordSet()
{
    // Data sources hold a guarded pointer; they find the set gone by themselves.
    d->sources.clear();
}

// --- definitions ----------------------------------------------------------------------

void RecordSet::setFieldDefs(const FieldDefs& defs)
{
    // Definitions can change only while the set is closed, because open rows hold one value per
    // existing field.
    if (d->state != DataSetState::Inactive)
        throw Error(QStringLiteral("%1: os campos só podem ser definidos com o conjunto de dados fechado.")
                        .arg(nameOf(this)));
    QSet<QString> names;
    for (const FieldDef& def : defs) {
        // Blank names and names containing ';' are refused; setData applies the same ';' rule to
        // the names a packet brings.
        if (def.name.trimmed().isEmpty() || def.name.contains(QLatin1Char(';')))
            throw Error(QStringLiteral("%1: nome de campo inválido \"%2\".").arg(nameOf(this), def.name));
        // Uniqueness is case-insensitive: "Codigo" and "CODIGO" collide.
        const QString key = def.name.toUpper();
        if (names.contains(key))
            throw Error(QStringLiteral("%1: campo \"%2\" definido duas vezes.").arg(nameOf(this), def.name));
        names.insert(key);
    }
    // The fields are built aside and swapped in only after every name has passed, so a rejected
    // list leaves the old fields in place.
    std::vector<std::unique_ptr<Field>> created;
    created.reserve(size_t(defs.size()));
    for (int i = 0; i < defs.size(); ++i)
        created.push_back(std::make_unique<Field>(this, i, defs[i]));
    d->fields = std::move(created);
    // Every field defined here is persistent: setData keeps these objects, in this order, and
    // requires the packet to carry each of them.
    d->persistentFields = int(d->fields.size());
}

FieldDefs RecordSet::fieldDefs() const
{
    FieldDefs out;
    out.reserve(qsizetype(d->fields.size()));
    for (const auto& f : d->fields)
        out.append(f->def());
    return out;
}

int RecordSet::fieldCount() const { return int(d->fields.size()); }

Field* RecordSet::field(int index) const
{
    if (index < 0 || index >= fieldCount())
        throw Error(QStringLiteral("%1: campo de número %2 não existe.").arg(nameOf(this)).arg(index));
    return d->fields[size_t(index)].get();
}

Field* RecordSet::findField(const QString& name) const
{
    // An exact match wins over a case-insensitive one. With fields "a" and "A", asking for "A"
    // returns the second field, not the first.
    const QString wanted = name.trimmed();
    for (const auto& f : d->fields)
        if (f->fieldName() == wanted)
            return f.get();
    for (const auto& f : d->fields)
        if (f->fieldName().compare(wanted, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field* RecordSet::fieldByName(const QString& name) const
{
    if (Field* f = findField(name))
        return f;
    throw Error(QStringLiteral("%1: campo \"%2\" não encontrado.").arg(nameOf(this), name));
}

QList<Field*> RecordSet::fields() const
{
    QList<Field*> out;
    out.reserve(qsizetype(d->fields.size()));
    for (const auto& f : d->fields)
        out.append(f.get());
    return out;
}

bool RecordSet::readOnly() const { return d->readOnly; }
void RecordSet::setReadOnly(bool readOnly) { d->readOnly = readOnly; }

// --- opening and closing ----------------------------------------------------------------

void RecordSet::createDataSet()
{
    // An empty set still needs fields, because its rows take their width from them.
    if (d->fields.empty())
        throw Error(QStringLiteral("%1: não há campos definidos.").arg(nameOf(this)));
    for (IndexDef& index : d->indexes)
        index.fields = d->resolveIndexFields(index.fieldNames);
    // Index field names are resolved before beforeOpen fires and before any row is discarded.
    d->fire(beforeOpen);
    // The old state is kept so that the state notification is sent only when opening actually
    // moves the set out of another state.
    const DataSetState before = d->state;
    d->discardPending();
    d->clearRows();
    d->state = DataSetState::Browse;
    d->afterLoad();
    d->notifyDataSet();
    if (before != d->state)
        d->notifyState();
    d->fire(afterOpen);
}

void RecordSet::setData(const QVariant& packet)
{
    setData(Packet::fromVariant(packet));
}

void RecordSet::setData(const Packet& packet)
{
    // Everything is checked and built aside first: a packet that does not fit leaves the
    // record set exactly as it was.
    if (packet.isDelta)
        throw Error(QStringLiteral("%1: um pacote de alterações não pode ser carregado como dados.").arg(nameOf(this)));
    if (packet.fields.isEmpty())
        throw Error(QStringLiteral("%1: o pacote de dados não tem campos.").arg(nameOf(this)));

    Layout layout;
    QList<bool> used(packet.fields.size(), false);
    // Fields defined by the form keep their objects and their display settings.
    for (int i = 0; i < d->persistentFields; ++i) {
        Field* f = d->fields[size_t(i)].get();
        int from = packet.fieldIndex(f->fieldName());
        // When packet.fieldIndex finds nothing, a case-insensitive scan takes the first packet
        // field with a matching name.
        if (from < 0)
            for (int j = 0; j < packet.fields.size() && from < 0; ++j)
                if (packet.fields[j].name.compare(f->fieldName(), Qt::CaseInsensitive) == 0)
                    from = j;
        if (from < 0)
            throw Error(QStringLiteral("%1: o pacote de dados não traz o campo \"%2\".").arg(nameOf(this), f->fieldName()));
        if (!sameKind(packet.fields[from].type, f->dataType()))
            throw Error(QStringLiteral("%1: o campo \"%2\" chega no pacote como %3, mas é %4.")
                            .arg(nameOf(this), f->fieldName(), fieldTypeName(packet.fields[from].type),
                                 fieldTypeName(f->dataType())));
        // Marking the packet field as used keeps the second loop from adding it again as an extra
        // field.
        used[from] = true;
        layout.fields.push_back(f);
        layout.source.push_back(from);
    }
    // The packet's other fields follow; an unchanged field keeps its object.
    QSet<QString> seen;
    for (const Field* f : layout.fields)
        seen.insert(f->fieldName().toUpper());
    // The packet's remaining fields follow the persistent ones, in packet order.
    for (int j = 0; j < packet.fields.size(); ++j) {
        if (used[j])
            continue;
        const FieldDef& def = packet.fields[j];
        // The check is case-insensitive and covers both the persistent names and the extra names
        // taken so far.
        if (def.name.contains(QLatin1Char(';')) || seen.contains(def.name.toUpper()))
            throw Error(QStringLiteral("%1: nome de campo inválido ou repetido no pacote: \"%2\".").arg(nameOf(this), def.name));
        seen.insert(def.name.toUpper());
        const size_t slot = layout.fields.size();
        // A field past the persistent ones that sits in the same slot and matches the new
        // definition in name, type, size, origin and provider flags keeps its object, so pointers
        // held to it stay valid across a reload with the same result.
        Field* reuse = slot < d->fields.size() ? d->fields[slot].get() : nullptr;
        if (reuse && int(slot) >= d->persistentFields && reuse->fieldName() == def.name
            && reuse->dataType() == def.type && reuse->size() == def.size && reuse->origin() == def.origin
            && reuse->providerFlags() == def.providerFlags) {
            layout.fields.push_back(reuse);
        } else {
            layout.created.push_back(std::make_unique<Field>(this, int(slot), def));
            layout.fields.push_back(layout.created.back().get());
        }
        layout.source.push_back(j);
    }

    QStringList names;
    for (const Field* f : layout.fields)
        names.append(f->fieldName());
    // Index field names are resolved against the new field list, case-insensitively, and kept
    // aside until the commit.
    std::vector<std::vector<int>> indexFields;
    for (const IndexDef& index : d->indexes) {
        std::vector<int> resolved;
        for (const QString& n : index.fieldNames) {
            int at = -1;
            for (int i = 0; i < names.size() && at < 0; ++i)
                if (names[i].compare(n, Qt::CaseInsensitive) == 0)
                    at = i;
            if (at < 0)
                throw Error(QStringLiteral("%1: o índice \"%2\" usa o campo \"%3\", que não existe.")
                                .arg(nameOf(this), index.name, n));
            resolved.push_back(at);
        }
        indexFields.push_back(std::move(resolved));
    }

    std::vector<std::unique_ptr<Row>> loaded;
    loaded.reserve(size_t(packet.rows.size()));
    for (qsizetype r = 0; r < packet.rows.size(); ++r) {
        const QVariantList& in = packet.rows[r].values;
        // Every packet row must hold exactly one value per packet field. The message counts rows
        // from 1, so r = 0 is reported as row 1.
        if (in.size() != packet.fields.size())
            throw Error(QStringLiteral("%1: a linha %2 do pacote tem %3 valores para %4 campos.")
                            .arg(nameOf(this)).arg(r + 1).arg(in.size()).arg(packet.fields.size()));
        auto row = std::make_unique<Row>();
        row->values.reserve(qsizetype(layout.fields.size()));
        for (size_t c = 0; c < layout.fields.size(); ++c) {
            const Field* f = layout.fields[c];
            const QVariant& v = in[layout.source[c]];
            // Values already in the field's form (what packets and queries deliver) are
            // copied: loading a month or re-reading the dish types converts nothing again.
            if (f->def().isNormal(v)) {
                row->values.append(v);
                continue;
            }
            // A text that comes back from normalise different from what went in was cut to the
            // field's size, and the check below turns that into an error.
            const QVariant value = f->def().normalise(v);
            // A value the field cannot hold is refused rather than cut.
            if (value.typeId() == QMetaType::QString && v.isValid() && value.toString() != v.toString())
                throw Error(QStringLiteral("%1: linha %2, o valor do campo \"%3\" não cabe em %4 caracteres.")
                                .arg(nameOf(this)).arg(r + 1).arg(f->fieldName()).arg(f->size()));
            row->values.append(value);
        }
        loaded.push_back(std::move(row));
    }

    // beforeOpen fires only once the packet has passed every check and all rows have been built.
    d->fire(beforeOpen);

    // Commit: nothing below can fail on bad input.
    const DataSetState before = d->state;
    d->discardPending();
    d->clearRows();
    // Ownership moves by pointer identity, from d->fields for kept objects or from layout.created
    // for new ones. Old fields that are no longer in the layout are destroyed when d->fields is
    // replaced.
    std::vector<std::unique_ptr<Field>> finalFields;
    for (Field* f : layout.fields) {
        std::unique_ptr<Field> owned;
        for (auto& mine : d->fields)
            if (mine.get() == f)
                owned = std::move(mine);
        for (auto& made : layout.created)
            if (made.get() == f)
                owned = std::move(made);
        finalFields.push_back(std::move(owned));
    }
    for (size_t c = 0; c < finalFields.size(); ++c) {
        Field* f = finalFields[c].get();
        // Only non-persistent fields, reused or new, take their display settings from the packet;
        // persistent ones keep those set by the form.
        if (int(c) >= d->persistentFields) {
            const FieldDef& def = packet.fields[layout.source[c]];
            f->setDisplayLabel(def.displayLabel);
            f->setDisplayWidth(def.displayWidth);
            f->setVisible(def.visible);
            f->setAlignment(def.alignment);
        }
    }
    d->fields = std::move(finalFields);
    for (size_t i = 0; i < d->indexes.size(); ++i)
        d->indexes[i].fields = std::move(indexFields[i]);

    d->plain.reserve(loaded.size());
    d->plainChanged();
    for (auto& row : loaded) {
        // Each row gets a fresh id, a base copy of its loaded values and one tie slot per index.
        row->id = d->nextId++;
        row->base = row->values;
        row->ties.assign(d->indexes.size(), 0);
        d->plain.push_back(row.get());
        d->rows.emplace(row->id, std::move(row));
    }
    // Each index is sorted once, after every row is in place.
    for (IndexDef& index : d->indexes)
        d->sortIndex(index);
    d->state = DataSetState::Browse;
    d->afterLoad();

    d->notifyDataSet();
    if (before != d->state)
        d->notifyState();
    d->fire(afterOpen);
    // afterScroll fires only when there is a current row to scroll to.
    if (!d->order().empty())
        d->fire(afterScroll);
}

Packet RecordSet::data() const
{
    // The packet carries each row's current values, in the plain order.
    Packet p;
    p.fields = fieldDefs();
    p.rows.reserve(qsizetype(d->plain.size()));
    for (const Row* row : d->plain) {
        PacketRow out;
        out.values = row->values;
        p.rows.append(std::move(out));
    }
    return p;
}

void RecordSet::close()
{
    // Closing a closed set does nothing. Otherwise, unlike opening, the state notification is
    // always sent, because the state always changes to Inactive.
    if (d->state == DataSetState::Inactive)
        return;
    d->fire(beforeClose);
    d->discardPending();
    d->clearRows();
    d->state = DataSetState::Inactive;
    d->notifyDataSet();
    d->notifyState();
    d->fire(afterClose);
}

bool RecordSet::active() const { return d->state != DataSetState::Inactive; }
DataSetState RecordSet::state() const { return d->state; }

// --- bound controls --------------------------------------------------------------------

void RecordSet::disableControls()
{
    // Calls nest. The state is recorded only by the outermost call, so enableControls can tell
    // whether the state changed in between.
    if (d->disableCount++ == 0)
        d->stateAtDisable = d->state;
}

void RecordSet::enableControls()
{
    // An enable call without a matching disable is ignored. Only the call that ends the outermost
    // disable refreshes each source once, then sends a state change if the state differs from the
    // recorded one.
    if (d->disableCount == 0)
        return;
    if (--d->disableCount > 0)
        return;
    // One refresh for everything that happened meanwhile, then the state if it moved on.
    const auto sources = guarded(d->sources);
    for (const QPointer<DataSource>& s : sources)
        if (s)
            s->notifyDataSetChanged();
    if (d->state != d->stateAtDisable)
        for (const QPointer<DataSource>& s : sources)
            if (s)
                s->notifyStateChange();
}

bool RecordSet::controlsDisabled() const { return d->disableCount > 0; }

void RecordSet::requestFocus(Field* field)
{
    // A focus request is not a data notification: it reaches the controls even while they
    // are disabled, so a refused value still leads the user to its cell.
    for (const QPointer<DataSource>& s : guarded(d->sources))
        if (s)
            s->notifyFocusRequest(field);
}

void RecordSet::attachDataSource(DataSource* source)
{
    // A null source or one already attached is ignored, so each source is notified once per event.
    if (source && !d->sources.contains(source))
        d->sources.append(source);
}

void RecordSet::detachDataSource(DataSource* source)
{
    // Detaching a source that was never attached does nothing.
    d->sources.removeAll(source);
}

} // namespace host
