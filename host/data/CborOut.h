#pragma once
// The writing half of the packet encoding, shared by Packet::encode and PacketWriter so
// both give the same bytes.
#include "host/data/FieldDef.h"

#include <QByteArray>
#include <QStringView>
#include <QVariant>

#include <cstring>

namespace host::detail {

// Packets are written straight into their bytes: a month of a thousand rows would
// otherwise be built twice, once as a value tree and once as bytes, and a CBOR stream
// writer hands every value to a device one by one. Definite lengths only, doubles as
// 64-bit floats and texts as UTF-8: the encoding a CBOR stream writer gives.
class CborOut {
public:
    explicit CborOut(QByteArray& bytes) : m_out(bytes) {}

    void startArray(quint64 count) { head(4, count); }
    void startMap(quint64 count) { head(5, count); }
    void null() { m_out.append(char(0xf6)); }
    void boolean(bool b) { m_out.append(char(b ? 0xf5 : 0xf4)); }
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
        char buf[9];
        buf[0] = char(0xfb);
        for (int i = 0; i < 8; ++i)
            buf[1 + i] = char(bits >> (56 - 8 * i));
        m_out.append(buf, 9);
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
            const qsizetype at = m_out.size();
            m_out.resize(at + n);
            char* dst = m_out.data() + at;
            for (qsizetype k = 0; k < n; ++k)
                dst[k] = char(p[k]);
            return;
        }
        const QByteArray utf8 = s.toUtf8();
        head(3, quint64(utf8.size()));
        m_out.append(utf8);
    }
    // Text already in UTF-8.
    void utf8(const char* bytes, qsizetype size)
    {
        head(3, quint64(size));
        m_out.append(bytes, size);
    }
    void text(const char* ascii)
    {
        const qsizetype n = qsizetype(std::strlen(ascii));
        head(3, quint64(n));
        m_out.append(ascii, n);
    }

private:
    void head(int major, quint64 v)
    {
        const char m = char(major << 5);
        if (v < 24) {
            m_out.append(char(m | char(v)));
            return;
        }
        char buf[9];
        int len;
        if (v <= 0xff) {
            buf[0] = char(m | 24);
            len = 1;
        } else if (v <= 0xffff) {
            buf[0] = char(m | 25);
            len = 2;
        } else if (v <= 0xffffffffULL) {
            buf[0] = char(m | 26);
            len = 4;
        } else {
            buf[0] = char(m | 27);
            len = 8;
        }
        for (int i = 0; i < len; ++i)
            buf[1 + i] = char(v >> (8 * (len - 1 - i)));
        m_out.append(buf, 1 + len);
    }

    QByteArray& m_out;
};

// A value as its field stores it (FieldDef::normalise); throws host::Error for a value the
// field cannot hold.
void writeValue(CborOut& out, const FieldDef& def, const QVariant& raw);

// The packet's map up to and including the "rows" key: its kind and its fields.
void writePacketHead(CborOut& out, bool isDelta, const FieldDefs& fields);

} // namespace host::detail
