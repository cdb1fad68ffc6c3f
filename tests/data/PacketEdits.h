#pragma once
// Packets taken apart as CBOR maps and edited in one place, for the tests of what a
// decoder accepts and refuses.
#include "host/data/Packet.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>

namespace packetedits {

inline QCborMap asMap(const host::Packet& p) { return QCborValue::fromCbor(p.encode()).toMap(); }

inline QByteArray bytesOf(const QCborMap& m) { return QCborValue(m).toCbor(); }

inline QCborMap fieldAt(const QCborMap& m, int i) { return m.value("fields").toArray().at(i).toMap(); }

// Sets a key of field i, or removes it when `value` is undefined.
inline void setField(QCborMap& m, int i, const QString& key, const QCborValue& value)
{
    QCborArray fields = m.value("fields").toArray();
    QCborMap f = fields.at(i).toMap();
    if (value.isUndefined())
        f.remove(key);
    else
        f.insert(key, value);
    fields[i] = f;
    m.insert(QStringLiteral("fields"), fields);
}

// Sets a key of a delta's row ("change", "old", "new"), or removes it when `value` is undefined.
inline void setRowPart(QCborMap& m, int row, const QString& key, const QCborValue& value)
{
    QCborArray rows = m.value("rows").toArray();
    QCborMap r = rows.at(row).toMap();
    if (value.isUndefined())
        r.remove(key);
    else
        r.insert(key, value);
    rows[row] = r;
    m.insert(QStringLiteral("rows"), rows);
}

} // namespace packetedits
