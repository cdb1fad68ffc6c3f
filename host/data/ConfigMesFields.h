#pragma once
// The month configuration's fields, defined once: the form's record set cdsConfig, the
// packet the server sends, the server's validation of what it stores and the CNFCAMES
// table of both database schemas are all derived from this list. The card parameters
// and the packaging choices, which the form and the server also share, are here too.
#include "host/data/FieldDef.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace host::configmes {

// How a stored column is checked before it is written.
enum class Rule {
    Text,  // text of at most `storedSize` characters, no NUL
    Codes, // one of `allowed` (flags "S"/"N", purpose codes)
    Whole, // whole number from `min` to `max`
    Month, // a date: stored as the first day of its month, years kFirstYear..kLastYear
};

// A column of the configuration: how it travels in packets and, when it is a column of
// CNFCAMES, how it is stored.
struct Column {
    FieldDef field;
    bool stored = false;   // a column of CNFCAMES (the others come from joins or the form)
    int keyPart = 0;       // 1..4: position in the table's primary key; 0: not in the key
    bool required = false; // NOT NULL
    Rule rule = Rule::Text;
    int storedSize = 0;    // Text and Codes: VARCHAR size
    qint64 min = 0;        // Whole
    qint64 max = 0;        // Whole
    QStringList allowed;   // Codes
    QString references;    // "TABLE (COLUMN)" for a column-level foreign key
};

// Months the configuration may be kept for: wide enough for any real menu, narrow
// enough that every engine and every date conversion handles it the same way.
inline constexpr int kFirstYear = 1900;
inline constexpr int kLastYear = 2999;

// Every column of cdsConfig in packet order.
const QList<Column>& configColumns();

// The stored columns in table order: the key columns in key order, then the others in
// packet order.
const QList<Column>& storedConfigColumns();

FieldDefs configFields();
FieldDefs cardParamFields();
FieldDefs packagingFields();

} // namespace host::configmes
