#pragma once
// The texts a history item keeps of a row's values (before and after a change): a compact
// JSON object of the values after the key, by column name. Written straight into UTF-8,
// byte for byte the text QJsonDocument gives for the same QJsonObject in compact form
// (keys in sorted order, integers as digits, null as null, quotes, backslashes and control
// characters escaped, other characters as UTF-8), without building the object: a full
// reorder keeps two of these per row.
#include "server/ConfigValidation.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace server {

class HistoryJson {
public:
    // `columns` in stored order; the first `firstValue` are the key and are left out.
    HistoryJson(const QStringList& columns, int firstValue);

    // The row's values after the key; the row holds its values in stored column order.
    QByteArray values(const QVariantList& row) const;
    // The same text from values that are not QVariants (texts as UTF-8).
    QByteArray values(const StoredValues& row) const;

private:
    struct Key {
        int column;
        QByteArray quoted; // "NAME":
    };
    std::vector<Key> m_keys; // in the order the text lists them
    qsizetype m_keysSize = 0; // their bytes with the commas
};

} // namespace server
