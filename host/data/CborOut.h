#pragma once
// The writing half of the packet encoding, shared by Packet::encode and PacketWriter so
// both give the same bytes.
#include "host/data/FieldDef.h"

#include <QByteArray>
#include <QStringView>
#include <QVariant>

#include <algorithm>
#include <cstring>

namespace host::detail {

// Packets are written straight into their bytes: a month of a thousand rows would
// otherwise be built twice, once as a value tree and once as bytes, and a CBOR stream
// writer hands every value to a device one by one. Definite lengths only, doubles as
// 64-bit floats and texts as UTF-8: the encoding a CBOR stream writer gives.
class CborOut {
public:
    explicit CborOut(QByteArray& bytes) : m_out(bytes), m_size(bytes.size()) {}
    ~CborOut() { settle(); }
    CborOut(const CborOut&) = delete;
    CborOut& operator=(const CborOut&) = delete;

    // Bytes written so far; the array may hold more, room handed out ahead.
    qsizetype size() const { return m_size; }
    // Cuts the array to the bytes written: call before reading it while writing goes on.
    void settle()
    {
        if (m_out.size() > m_size)
            m_out.truncate(m_size);
    }

    void startArray(quint64 count) { head(4, count); }
    void startMap(quint64 count) { head(5, count); }
    void null() { *room(1) = char(0xf6); }
    void boolean(bool b) { *room(1) = char(b ? 0xf5 : 0xf4); }
    void integer(qint64 v)
    {
        if (v >= 0)
            head(0, quint64(v));
        else
            head(1, quint64(-1 - v));
    }
    void number(double d)
    {
        quint64 bits;
        static_assert(sizeof bits == sizeof d);
        std::memcpy(&bits, &d, sizeof bits);
        char* buf = room(9);
        buf[0] = char(0xfb);
        for (int i = 0; i < 8; ++i)
            buf[1 + i] = char(bits >> (56 - 8 * i));
    }
    void text(QStringView s)
    {
        // Most texts of a month are plain ASCII: their UTF-8 is their characters.
        const qsizetype n = s.size();
        const char16_t* p = s.utf16();
        qsizetype i = 0;
        while (i < n && p[i] < 0x80)
            ++i;
        if (i == n) {
            head(3, quint64(n));
            char* dst = room(n);
            for (qsizetype k = 0; k < n; ++k)
                dst[k] = char(p[k]);
            return;
        }
        const QByteArray utf8 = s.toUtf8();
        this->utf8(utf8.constData(), utf8.size());
    }
    // Text already in UTF-8.
    void utf8(const char* bytes, qsizetype size)
    {
        if (size < 24) { // most texts of a row: head and bytes in one go
            char* dst = room(1 + size);
            *dst = char(0x60 | size);
            if (size > 0)
                std::memcpy(dst + 1, bytes, size_t(size));
            return;
        }
        head(3, quint64(size));
        std::memcpy(room(size), bytes, size_t(size));
    }
    void text(const char* ascii) { utf8(ascii, qsizetype(std::strlen(ascii))); }

private:
    void head(int major, quint64 v)
    {
        const char m = char(major << 5);
        if (v < 24) {
            *room(1) = char(m | char(v));
            return;
        }
        int len;
        if (v <= 0xff) {
            len = 1;
        } else if (v <= 0xffff) {
            len = 2;
        } else if (v <= 0xffffffffULL) {
            len = 4;
        } else {
            len = 8;
        }
        char* buf = room(1 + len);
        buf[0] = char(m | (len == 1 ? 24 : len == 2 ? 25 : len == 4 ? 26 : 27));
        for (int i = 0; i < len; ++i)
            buf[1 + i] = char(v >> (8 * (len - 1 - i)));
    }

    // Room for `n` more bytes, in place. A month is a hundred thousand small writes:
    // QByteArray::append goes through its general insert and resize for each; here the
    // array grows geometrically ahead of the writes and is cut to size by settle().
    char* room(qsizetype n)
    {
        const qsizetype at = m_size;
        m_size += n;
        if (m_size > m_out.size())
            m_out.resize(std::max({m_size, 2 * m_out.size(), m_out.capacity(), qsizetype(64)}));
        return m_out.data() + at;
    }

    QByteArray& m_out;
    qsizetype m_size;
};

// A value as its field stores it (FieldDef::normalise); throws host::Error for a value the
// field cannot hold.
void writeValue(CborOut& out, const FieldDef& def, const QVariant& raw);

// The packet's map up to and including the "rows" key: its kind and its fields.
void writePacketHead(CborOut& out, bool isDelta, const FieldDefs& fields);

} // namespace host::detail
