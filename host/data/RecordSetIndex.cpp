// Record set: named indexes. Every defined index keeps its order up to date on each post
// and delete, so switching the active index never sorts.
#include "host/data/RecordSet.h"

#include "host/data/RecordSetImpl.h"
#include "host/util/Errors.h"

#include <algorithm>

namespace host {

namespace {

QString nameOf(const RecordSet* set)
{
    return set->objectName().isEmpty() ? QStringLiteral("Conjunto de dados") : set->objectName();
}

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// Values are normalised (null, QString or double), so they are read in place: indexes and
// the change log compare them millions of times on a full month.
const QString& textOf(const QVariant& v) { return *static_cast<const QString*>(v.constData()); }

double numberOf(const QVariant& v)
{
    return v.typeId() == QMetaType::Double ? *static_cast<const double*>(v.constData()) : v.toDouble();
}

} // namespace

// --- values -------------------------------------------------------------------------------

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return a.isValid() == b.isValid();
    if (isText(a) && isText(b))
        return textOf(a) == textOf(b);
    if (!isText(a) && !isText(b))
        return numberOf(a) == numberOf(b);
    return false;
}

bool sameValues(const QVariantList& a, const QVariantList& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!sameValue(a[i], b[i]))
            return false;
    return true;
}

// Null sorts first; text by character code, case-sensitively; numbers (and date-times) by value.
int compareValues(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return int(a.isValid()) - int(b.isValid());
    if (isText(a) && isText(b)) {
        const int c = textOf(a).compare(textOf(b), Qt::CaseSensitive);
        return (c > 0) - (c < 0);
    }
    if (!isText(a) && !isText(b)) {
        const double x = numberOf(a);
        const double y = numberOf(b);
        return (x > y) - (x < y);
    }
    return isText(a) ? 1 : -1;
}

// --- index maintenance --------------------------------------------------------------------

bool RecordSet::Impl::indexLess(const IndexDef& index, const Row* a, const Row* b) const
{
    for (int f : index.fields) {
        const int c = compareValues(a->values[f], b->values[f]);
        if (c != 0)
            return c < 0;
    }
    return a->ties[index.slot] < b->ties[index.slot];
}

namespace {

// A renumbering walk asks for the same rows again and again while they stay put or move
// a place at a time: the last place seen, checked first, spares most key comparisons.
int hintedPosition(const IndexDef& index, const Row* row)
{
    if (row->placeHints.size() <= index.slot)
        return -1;
    const int hint = row->placeHints[index.slot];
    const int count = int(index.rows.size());
    for (int at : {hint, hint - 1, hint + 1})
        if (at >= 0 && at < count && index.rows[size_t(at)] == row)
            return at;
    return -1;
}

void rememberPosition(const IndexDef& index, const Row* row, int at)
{
    if (row->placeHints.size() <= index.slot)
        row->placeHints.resize(index.slot + 1, -1);
    row->placeHints[index.slot] = at;
}

} // namespace

int RecordSet::Impl::positionIn(const IndexDef& index, const Row* row) const
{
    int at = hintedPosition(index, row);
    if (at < 0) {
        const auto less = [&](const Row* a, const Row* b) { return indexLess(index, a, b); };
        const auto it = std::lower_bound(index.rows.begin(), index.rows.end(), row, less);
        if (it != index.rows.end() && *it == row) {
            at = int(it - index.rows.begin());
        } else {
            const auto slow = std::find(index.rows.begin(), index.rows.end(), row);
            if (slow == index.rows.end())
                return -1;
            at = int(slow - index.rows.begin());
        }
    }
    rememberPosition(index, row, at);
    return at;
}

int RecordSet::Impl::positionOf(const Row* row) const
{
    if (activeIndex >= 0)
        return positionIn(indexes[size_t(activeIndex)], row);
    return plainPositionOf(row);
}

int RecordSet::Impl::plainPositionOf(const Row* row) const
{
    // Posts do not move rows in the default order, so a renumbering walk in that order
    // pays for one pass over the rows, not one per row.
    if (!plainPosValid) {
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i]->plainPos = int(i);
        plainPosValid = true;
    }
    const int pos = row->plainPos;
    return pos >= 0 && pos < int(plain.size()) && plain[size_t(pos)] == row ? pos : -1;
}

int RecordSet::Impl::findIndex(const QString& name) const
{
    const QString wanted = name.trimmed();
    for (size_t i = 0; i < indexes.size(); ++i)
        if (!indexes[i].lookup && indexes[i].name.compare(wanted, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

const IndexDef* RecordSet::Impl::lookupOf(int field) const
{
    for (const IndexDef& index : indexes)
        if (index.lookup && index.fields.size() == 1 && index.fields.front() == field)
            return &index;
    return nullptr;
}

int RecordSet::Impl::addToIndex(IndexDef& index, Row* row)
{
    // The newest tie puts the row after every row that already has the same key.
    row->ties[index.slot] = nextTie++;
    const auto less = [&](const Row* a, const Row* b) { return indexLess(index, a, b); };
    const auto at = index.rows.insert(std::upper_bound(index.rows.begin(), index.rows.end(), row, less), row);
    const int placed = int(at - index.rows.begin());
    rememberPosition(index, row, placed);
    return placed;
}

void RecordSet::Impl::reposition(IndexDef& index, Row* row, int place)
{
    if (place < 0 || place >= int(index.rows.size()) || index.rows[size_t(place)] != row) {
        removeFromIndex(index, row);
        addToIndex(index, row);
        return;
    }
    // A renumbered row usually keeps its place: it then stays put, and the rows after it
    // are neither moved out nor back. Its new tie puts it after every equal key, exactly
    // where a fresh insertion would.
    row->ties[index.slot] = nextTie++;
    const bool afterPrevious = place == 0 || indexLess(index, index.rows[size_t(place) - 1], row);
    const bool beforeNext = place + 1 == int(index.rows.size()) || indexLess(index, row, index.rows[size_t(place) + 1]);
    if (afterPrevious && beforeNext)
        return;
    // Otherwise it slides to its new place, and only the rows it passes shift by one: a
    // renumbering walk moves each row a place or two, never the whole index.
    const auto less = [&](const Row* a, const Row* b) { return indexLess(index, a, b); };
    const auto at = index.rows.begin() + place;
    if (!beforeNext) {
        const auto to = std::upper_bound(at + 1, index.rows.end(), row, less);
        std::rotate(at, at + 1, to);
        rememberPosition(index, row, int(to - index.rows.begin()) - 1);
    } else {
        const auto to = std::upper_bound(index.rows.begin(), at, row, less);
        std::rotate(to, at, at + 1);
        rememberPosition(index, row, int(to - index.rows.begin()));
    }
}

void RecordSet::Impl::removeFromIndex(IndexDef& index, Row* row)
{
    const int pos = positionIn(index, row);
    if (pos >= 0)
        index.rows.erase(index.rows.begin() + pos);
}

void RecordSet::Impl::renumberTies(IndexDef& index)
{
    for (Row* row : index.rows)
        row->ties[index.slot] = nextTie++;
}

void RecordSet::Impl::sortIndex(IndexDef& index)
{
    // Equal keys keep the default order; rows that arrive already in order are not sorted.
    index.rows = plain;
    renumberTies(index);
    const auto less = [&](const Row* a, const Row* b) { return indexLess(index, a, b); };
    if (!std::is_sorted(index.rows.begin(), index.rows.end(), less))
        std::stable_sort(index.rows.begin(), index.rows.end(), less);
}

std::vector<int> RecordSet::Impl::resolveIndexFields(const QStringList& names) const
{
    std::vector<int> out;
    for (const QString& n : names) {
        const Field* f = q->findField(n);
        if (!f)
            throw Error(QStringLiteral("%1: campo \"%2\" do índice não existe.").arg(nameOf(q), n));
        out.push_back(f->index());
    }
    return out;
}

// --- public -------------------------------------------------------------------------------

void RecordSet::addIndexDef(const QString& name, const QStringList& fieldNames)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        throw Error(QStringLiteral("%1: um índice precisa de nome.").arg(nameOf(this)));
    if (d->findIndex(trimmed) >= 0)
        throw Error(QStringLiteral("%1: índice \"%2\" definido duas vezes.").arg(nameOf(this), trimmed));
    d->defineIndex(trimmed, fieldNames, false);
}

void RecordSet::addLookup(const QString& fieldName)
{
    const QString trimmed = fieldName.trimmed();
    if (trimmed.isEmpty() || trimmed.contains(QLatin1Char(';')))
        throw Error(QStringLiteral("%1: uma busca rápida usa um só campo.").arg(nameOf(this)));
    for (const IndexDef& index : d->indexes)
        if (index.lookup && index.fieldNames.front().compare(trimmed, Qt::CaseInsensitive) == 0)
            return;
    d->defineIndex(trimmed, {trimmed}, true);
}

void RecordSet::Impl::defineIndex(const QString& name, const QStringList& fieldNames, bool asLookup)
{
    QStringList names;
    for (const QString& part : fieldNames)
        for (const QString& n : part.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!n.trimmed().isEmpty())
                names.append(n.trimmed());
    if (names.isEmpty())
        throw Error(QStringLiteral("%1: o índice \"%2\" não tem campos.").arg(nameOf(q), name));

    IndexDef index;
    index.name = name;
    index.slot = indexes.size();
    index.fieldNames = names;
    index.lookup = asLookup;
    // Fields may still come from the first packet; then they are checked when it arrives.
    if (!fields.empty())
        index.fields = resolveIndexFields(names);
    indexes.push_back(std::move(index));
    for (auto& entry : rows)
        entry.second->ties.resize(indexes.size(), 0);
    if (state != DataSetState::Inactive)
        sortIndex(indexes.back());
}

QStringList RecordSet::indexNames() const
{
    QStringList out;
    for (const IndexDef& index : d->indexes)
        if (!index.lookup)
            out.append(index.name);
    return out;
}

std::vector<int> RecordSet::recNosOf(const QString& fieldName, const QVariant& value) const
{
    std::vector<int> out;
    if (d->state == DataSetState::Inactive)
        return out;
    const Field* f = fieldByName(fieldName);
    const int field = f->index();
    QVariant wanted;
    if (value.isValid() && !value.isNull()) {
        const bool text = f->dataType() == FieldType::String || f->dataType() == FieldType::FixedString;
        wanted = text ? QVariant(value.toString()) : f->def().normalise(value);
    }

    std::vector<const Row*> found;
    if (const IndexDef* lookup = d->lookupOf(field)) {
        const auto below = [&](const Row* row) { return compareValues(row->values[field], wanted) < 0; };
        auto it = std::partition_point(lookup->rows.begin(), lookup->rows.end(), below);
        for (; it != lookup->rows.end() && sameValue((*it)->values[field], wanted); ++it)
            found.push_back(*it);
    } else {
        for (const Row* row : d->order())
            if (sameValue(row->values[field], wanted))
                found.push_back(row);
    }

    out.reserve(found.size());
    for (const Row* row : found) {
        int pos = d->positionOf(row);
        if (pos < 0)
            continue;
        if (d->state == DataSetState::Insert && pos >= d->pendingPos)
            ++pos; // the row being inserted is shown before it
        out.push_back(pos + 1);
    }
    std::sort(out.begin(), out.end());
    return out;
}

QString RecordSet::indexName() const
{
    return d->activeIndex < 0 ? QString() : d->indexes[size_t(d->activeIndex)].name;
}

void RecordSet::setIndexName(const QString& name)
{
    int target = -1;
    if (!name.trimmed().isEmpty()) {
        target = d->findIndex(name);
        if (target < 0)
            throw Error(QStringLiteral("%1: índice \"%2\" não definido.").arg(nameOf(this), name));
    }
    if (d->state == DataSetState::Inactive) {
        d->activeIndex = target;
        return;
    }
    if (target == d->activeIndex)
        return;
    d->checkBrowseMode();
    const Row* row = d->currentRow();
    d->activeIndex = target;
    // The current row stays current, now at its place in the other order.
    if (d->order().empty()) {
        d->cur = -1;
        d->bof = d->eof = true;
    } else {
        d->cur = row ? std::max(d->positionOf(row), 0) : 0;
        d->bof = d->eof = false;
    }
    d->notifyDataSet();
}

} // namespace host
