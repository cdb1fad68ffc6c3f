#pragma once
// A data packet written row by row as its values arrive, say from a database cursor: the
// very bytes Packet::encode gives for the same rows, without holding every value of a
// month as a QVariant first. Values come in field order; a row ends after its last field.
#include "host/data/CborOut.h"
#include "host/data/FieldDef.h"

#include <QByteArray>
#include <QStringView>
#include <QVariant>

#include <vector>

namespace host {

class PacketWriter {
public:
    explicit PacketWriter(FieldDefs fields);

    void null();
    void number(double value);
    void text(QStringView value);
    // Text as the database keeps it, in UTF-8.
    void utf8(const char* bytes, qsizetype size);
    // Any other value, converted as its field stores it; throws host::Error when the
    // field cannot hold it.
    void value(const QVariant& value);

    qsizetype rowCount() const { return m_rowCount; }

    // Puts the rows written so far in another order: row order[k], counted from 0 in the
    // order written, becomes row k. Rows read in storage order can be sorted here, which
    // costs less than the database's sort of whole rows. Throws host::Error when `order`
    // does not name every row once or the last row is incomplete.
    void orderRows(const std::vector<qsizetype>& order);
    // The whole packet; throws host::Error when the last row is incomplete.
    QByteArray finish() const;
    // The same without copying the bytes; the writer is spent afterwards.
    QByteArray take();

private:
    const FieldDef& nextField();

    void checkComplete() const;
    void writeCount(QByteArray& bytes) const;

    // A count of 256 takes the three bytes of any count up to 65,535.
    static constexpr quint64 kCountRoomValue = 256;
    static constexpr qsizetype kCountRoomBytes = 3;

    FieldDefs m_fields;
    QByteArray m_bytes;
    detail::CborOut m_out{m_bytes};
    qsizetype m_countAt = 0;
    std::vector<qsizetype> m_rowStarts;
    int m_field = 0;
    qsizetype m_rowCount = 0;
    bool m_spent = false;
};

} // namespace host
