#pragma once
// A stored row of CNFCAMES as the database handed it over, kept for the lost-update check
// of a write: its values in their raw kinds (null, whole number, real, UTF-8 text), not
// brought to the stored form (server/ConfigValidation.h) unless they must be. An original
// row of the delta that equals the raw values as they are equals them in the stored form
// too, so most rows of a write are checked without building a QVariant per value.
#include "server/ConfigValidation.h"
#include "server/NativeBatch.h"

#include <string>
#include <vector>

namespace server {

class StoredRow {
public:
    // Copies the row being read (columns in table order).
    explicit StoredRow(const BatchRow& row);

    // The row in the stored form (rowFromStored), as if read through value().
    Row normalised() const;

    // True when `original` (in the stored form) equals this row in the stored form.
    bool matches(const StoredValues& original) const;

    // The sequence number when it was stored as a whole number in range, else -1.
    qint64 sequence() const;

private:
    struct Entry {
        BatchRow::Cell kind = BatchRow::Cell::Null;
        qint64 integer = 0;
        double real = 0;
        std::size_t offset = 0, length = 0;
    };
    QVariant value(int column) const;
    bool sameAs(const StoredValue& wanted, const Entry& e) const;

    std::vector<Entry> m_cells;
    std::string m_bytes;
};

} // namespace server
