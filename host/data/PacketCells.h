#pragma once
// A packet read straight from its bytes into cells: for each value its kind (null, number,
// text) with the number, or the text's UTF-8 bytes left where they arrived. What a writer
// of a thousand rows needs from a delta, without a QVariant per value or a tree of CBOR
// values.
//
// It accepts exactly what Packet::decode accepts and gives the same values. The packets a
// client writes (definite lengths, the parts in the order they are written, numbers as
// integers or 64-bit floats, texts of ASCII and two-byte UTF-8 characters) are read here
// directly; anything else, malformed or only unusual, is read by Packet::decode, which
// refuses it with its own message or gives the values the cells are then made from.
#include "host/data/Packet.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QVariant>

#include <vector>

namespace host {

// Small, as a month's delta holds some fifty thousand: a packet is at most 64 MiB, so its
// texts' places and lengths fit 32 bits.
struct PacketCell {
    enum class Kind : quint8 { Null, Number, Text };
    Kind kind = Kind::Null;
    qint32 size = 0;   // Text: its length in UTF-16 units, as a QString counts it
    qint32 offset = 0; // Text: where its UTF-8 bytes are in PacketCells' bytes
    qint32 length = 0; // Text: how many bytes
    double number = 0; // Number
};
static_assert(sizeof(PacketCell) <= 24);

class PacketCells {
public:
    // Both throw host::Error with Packet::decode's message for what it refuses.
    static PacketCells decode(const QByteArray& bytes);
    static PacketCells fromVariant(const QVariant& value);

    bool isDelta() const { return m_isDelta; }
    const FieldDefs& fields() const { return m_fields; }
    qsizetype rowCount() const { return qsizetype(m_rows.size()); }
    ChangeKind change(qsizetype row) const { return m_rows[std::size_t(row)].change; }
    // fields().size() cells, or nullptr when the row has no such values: the original
    // values of a modified or deleted row; the values of a data row or the new values of
    // an inserted or modified one.
    const PacketCell* oldValues(qsizetype row) const { return cellsAt(m_rows[std::size_t(row)].oldAt); }
    const PacketCell* values(qsizetype row) const { return cellsAt(m_rows[std::size_t(row)].newAt); }

    QByteArrayView text(const PacketCell& cell) const
    {
        return QByteArrayView(m_bytes.constData() + cell.offset, cell.length);
    }
    // The value as Packet::decode gives it: null, a double or a QString.
    QVariant variant(const PacketCell& cell) const;
    // The whole packet as Packet::decode gives it.
    Packet toPacket() const;

    // False when Packet::decode had to read the bytes (the values are the same either way).
    bool readDirectly() const { return m_direct; }

private:
    struct RowCells {
        ChangeKind change = ChangeKind::Unmodified;
        qsizetype oldAt = -1, newAt = -1; // first cell in m_cells
    };
    const PacketCell* cellsAt(qsizetype at) const { return at < 0 ? nullptr : m_cells.data() + at; }
    void readFrom(const Packet& packet);
    QVariantList variants(const PacketCell* cells) const;

    friend class PacketCellReader;

    bool m_isDelta = false;
    bool m_direct = false;
    FieldDefs m_fields;
    std::vector<RowCells> m_rows;
    std::vector<PacketCell> m_cells;
    QByteArray m_bytes; // the packet itself, or the texts gathered from Packet::decode's values
};

} // namespace host
