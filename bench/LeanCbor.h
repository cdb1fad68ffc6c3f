#pragma once
// The leanest CBOR the floors use: bytes written straight into one buffer and read
// straight back, no device, no stream object, no checks beyond what keeps the reader
// inside the buffer.
#include "host/util/Errors.h"

#include <QString>
#include <QtGlobal>

#include <cstring>
#include <string>

namespace bench::floor::lean {

inline void head(std::string& out, int major, quint64 v)
{
    const char m = char(major << 5);
    if (v < 24) {
        out += char(m | char(v));
    } else if (v <= 0xff) {
        out += char(m | 24);
        out += char(v);
    } else if (v <= 0xffff) {
        out += char(m | 25);
        out += char(v >> 8);
        out += char(v);
    } else {
        out += char(m | 26);
        for (int i = 3; i >= 0; --i)
            out += char(v >> (8 * i));
    }
}

inline void null(std::string& out) { out += char(0xf6); }

inline void number(std::string& out, double d)
{
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    out += char(0xfb);
    for (int i = 7; i >= 0; --i)
        out += char(bits >> (8 * i));
}

inline void text(std::string& out, const char* utf8, size_t size)
{
    head(out, 3, size);
    out.append(utf8, size);
}

inline quint64 readHead(const unsigned char*& p, const unsigned char* end)
{
    const int info = *p++ & 0x1f;
    if (info < 24)
        return quint64(info);
    const int bytes = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : 8;
    if (end - p < bytes)
        throw host::Error(QStringLiteral("lean CBOR: truncated"));
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | *p++;
    return v;
}

} // namespace bench::floor::lean
