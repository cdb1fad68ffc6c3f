#pragma once
// What GravaConfig may store, checked against the server's own definition of CNFCAMES
// (host/data/ConfigMesFields.h), never against the field list a client declares in its
// delta: types, sizes, allowed codes, number ranges, the month range, no NUL in texts.
// The same answers on every engine, whether or not the engine would refuse the value.
#include "host/data/ConfigMesFields.h"
#include "host/data/Packet.h"
#include "host/data/PacketCells.h"

#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <deque>
#include <functional>
#include <vector>

namespace server {

// A refusal: the write stops, the transaction is rolled back and the text goes to the user.
struct Refusal {
    QString message;
};

// A row of CNFCAMES: normalised values in table order (storedConfigColumns()).
using Row = QVariantList;

// Positions in a Row; checked against the definition by the validation's own test.
inline constexpr int kKeyColumns = 4;
inline constexpr int kBranch = 0, kService = 1, kMonth = 2, kSeq = 3, kOrder = 4, kDishType = 5;
inline constexpr int kContainer = 18, kGroup = 19, kPurpose = 20;

// The stored columns in table order.
const QList<host::configmes::Column>& columns();
// Their names joined for a SELECT or an INSERT.
QString columnList();

// True when the month lies within the years the configuration may be kept for.
bool monthInRange(const QDate& date);
// "01/1900 e 12/2999", for messages.
QString monthRangeText();
QString monthText(const QDate& month);

// A value in its stored form, as a write binds and compares it: null, a whole number, a
// real (only an original value that is not whole), a text's UTF-8 bytes, or a month (its
// first day). The same values a Row holds, without a QVariant each.
struct StoredValue {
    enum class Kind : quint8 { Null, Integer, Real, Text, Date };
    Kind kind = Kind::Null;
    qint64 integer = 0;  // Integer; Date: the Julian day
    double real = 0;     // Real
    QByteArrayView text; // Text: never empty (an empty text is null)

    bool operator==(const StoredValue& other) const;
    QString toString() const; // Text
    QDate date() const;       // Date
    QVariant toVariant() const; // as a Row holds it
};

// A row of CNFCAMES in stored column order.
using StoredValues = std::vector<StoredValue>;

// The texts a conversion had to make (most stay in the delta's own bytes): kept for as
// long as the rows that point at them.
using TextStore = std::deque<QByteArray>;

// Where each stored column sits in the delta's field list; refuses a delta that lacks one.
QList<int> deltaFieldIndexes(const host::Packet& delta);
QList<int> deltaFieldIndexes(const host::FieldDefs& fields);

// A row taken from a delta's values. Strict: the values are about to be stored and must be
// valid (otherwise Refusal, `where` naming the change); not strict (original values): only
// brought to the stored form for comparing, except the key, which must always be sound.
Row rowFromValues(const QVariantList& values, const QList<int>& fieldIndex, bool strict, const QString& where);
// The same from a delta's cells, with the same checks and messages ("Alteração N"). Values
// already in their stored form are kept as they are, texts where they are in `delta`.
StoredValues valuesFromCells(const host::PacketCells& delta, const host::PacketCell* cells,
                             const QList<int>& fieldIndex, bool strict, qsizetype change, TextStore& texts);
// A Row's values (the stored form) as StoredValues; new texts go to `texts`.
StoredValues storedValues(const Row& row, TextStore& texts);
// StoredValues back as a Row.
Row rowOf(const StoredValues& values);
// A stored row as read with columnList(), in the same form.
Row rowFromQuery(const QSqlQuery& q);
// The same from the values of a row read otherwise, by column position.
Row rowFromStored(const std::function<QVariant(int column)>& value);

} // namespace server
