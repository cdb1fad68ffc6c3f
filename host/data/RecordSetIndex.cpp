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

int RecordSet::Impl::positionIn(const IndexDef& index, const Row* row) const
{
    const auto less = [&](const Row* a, const Row* b) { return indexLess(index, a, b); };
    const auto it = std::lower_bound(index.rows.begin(), index.rows.end(), row, less);
    if (it != index.rows.end() && *it == row)
        return int(it - index.rows.begin());
    const auto slow = std::find(index.rows.begin(), index.rows.end(), row);
    return slow == index.rows.end() ? -1 : int(slow - index.rows.begin());
}

int RecordSet::Impl::positionOf(const Row* row) const
{
    if (activeIndex >= 0)
        return positionIn(indexes[size_t(activeIndex)], row);
    const auto it = std::find(plain.begin(), plain.end(), row);
    return it == plain.end() ? -1 : int(it - plain.begin());
}

int RecordSet::Impl::addToIndex(IndexDef& index, Row* row)
{
    // The newest tie puts the row after every row that already has the same key.
    row->ties[index.slot] = nextTie++;
    const auto less = [&](const Row* a, const Row* b) { return indexLess(index, a, b); };
    const auto at = index.rows.insert(std::upper_bound(index.rows.begin(), index.rows.end(), row, less), row);
    return int(at - index.rows.begin());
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
    for (const IndexDef& index : d->indexes)
        if (index.name.compare(trimmed, Qt::CaseInsensitive) == 0)
            throw Error(QStringLiteral("%1: índice \"%2\" definido duas vezes.").arg(nameOf(this), trimmed));
    QStringList names;
    for (const QString& part : fieldNames)
        for (const QString& n : part.split(QLatin1Char(';'), Qt::SkipEmptyParts))
            if (!n.trimmed().isEmpty())
                names.append(n.trimmed());
    if (names.isEmpty())
        throw Error(QStringLiteral("%1: o índice \"%2\" não tem campos.").arg(nameOf(this), trimmed));

    IndexDef index;
    index.name = trimmed;
    index.slot = d->indexes.size();
    index.fieldNames = names;
    // Fields may still come from the first packet; then they are checked when it arrives.
    if (!d->fields.empty())
        index.fields = d->resolveIndexFields(names);
    d->indexes.push_back(std::move(index));
    for (auto& entry : d->rows)
        entry.second->ties.resize(d->indexes.size(), 0);
    if (d->state != DataSetState::Inactive)
        d->sortIndex(d->indexes.back());
}

QStringList RecordSet::indexNames() const
{
    QStringList out;
    for (const IndexDef& index : d->indexes)
        out.append(index.name);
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
        for (size_t i = 0; i < d->indexes.size() && target < 0; ++i)
            if (d->indexes[i].name.compare(name.trimmed(), Qt::CaseInsensitive) == 0)
                target = int(i);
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
