#pragma once
// Data packets: the self-describing contents of a record set (or its delta) as they
// travel between the screen and the application server. On the wire a packet is one
// CBOR map carried as bytes inside a QVariant(QByteArray):
//
//   { "packet": "data" | "delta",
//     "fields": [ { "name", "type": "string"|"fixed"|"float"|"datetime", "size",
//                   "label", "width", "visible", "align": "left"|"right"|"center",
//                   "origin", "flags" }, ... ],
//     "rows":   data:  [ [v0, v1, ...], ... ]
//               delta: [ { "change": "insert"|"modify"|"delete",
//                          "old": [ ... ] (modify, delete), "new": [ ... ] (insert, modify) }, ... ] }
//
// Values: null is CBOR null, strings are text, floats and date-times are doubles
// (date-times in days since 1899-12-30), so round trips are exact. Field names are unique
// regardless of case and contain no ';' (the separator of field lists).
#include "host/data/FieldDef.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

namespace host {

enum class ChangeKind { Unmodified, Inserted, Modified, Deleted };

struct PacketRow {
    ChangeKind change = ChangeKind::Unmodified;
    QVariantList oldValues; // Modified and Deleted rows in a delta
    QVariantList values;    // data rows; Inserted and Modified rows in a delta (the new values)
    bool operator==(const PacketRow&) const = default;
};

struct Packet {
    bool isDelta = false;
    FieldDefs fields;
    QList<PacketRow> rows;

    int fieldIndex(const QString& name) const; // -1 when absent
    bool operator==(const Packet&) const = default;

    // Values are converted as their field stores them (FieldDef::normalise); a value the
    // field cannot hold throws host::Error instead of travelling as a wrong number.
    QByteArray encode() const;
    QVariant toVariant() const { return QVariant(encode()); }

    // Both throw host::Error with a clear message for malformed, truncated, oversized
    // or wrongly typed input; nothing is returned half-built.
    static Packet decode(const QByteArray& bytes);
    static Packet fromVariant(const QVariant& value);

    static constexpr qsizetype kMaxBytes = 64 * 1024 * 1024;
};

} // namespace host
