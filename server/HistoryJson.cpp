/*
 * Writes a row's values as compact JSON text directly into a preallocated QByteArray, matching the
 * output of QJsonDocument. The constructor sorts the value columns by name, as a QJsonObject
 * orders its keys, and stores each key already quoted and followed by its colon. Each values()
 * overload sizes the buffer for the worst case of every value, writes through a raw pointer and
 * trims the buffer to the bytes used. Texts, whole numbers and nulls are written by hand; any
 * other kind goes through QJsonDocument itself via writeOther, which grows the buffer because that
 * room was only estimated.
 */
#include "server/HistoryJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace server {

namespace {

// A lowercase hex digit for 0..15, so 10 gives 'a'.
char hexDigit(unsigned u)
{
    return char(u < 10 ? '0' + u : 'a' + u - 10);
}

// One ASCII character as QJsonDocument writes it inside a string; returns the end.
char* writeAscii(char* out, char ch)
{
    // Printable ASCII other than the quote and the backslash is copied as is. DEL (0x7f) is copied
    // too, because only bytes below 0x20 count as control here.
    const auto u = static_cast<unsigned char>(ch);
    if (u >= 0x20 && u != '"' && u != '\\') {
        *out++ = ch;
        return out;
    }
    *out++ = '\\';
    switch (u) {
    case '"': *out++ = '"'; break;
    case '\\': *out++ = '\\'; break;
    case '\b': *out++ = 'b'; break;
    case '\f': *out++ = 'f'; break;
    case '\n': *out++ = 'n'; break;
    case '\r': *out++ = 'r'; break;
    case '\t': *out++ = 't'; break;
    default:
        *out++ = 'u';
        *out++ = '0';
        *out++ = '0';
        *out++ = hexDigit(u >> 4);
        *out++ = hexDigit(u & 0xf);
    }
    return out;
}

// Writes the text quoted and escaped at `out`, which has room for 6 bytes a character
// plus the quotes; returns the end.
char* writeEscaped(char* out, QStringView text)
{
    *out++ = '"';
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while (p != end) {
        const char16_t u = *p++;
        if (u < 0x80) {
            out = writeAscii(out, char(u));
            continue;
        }
        // Two bytes for U+0080..U+07FF. For example, U+00E7 gives 0xC3 0xA7.
        if (u < 0x800) {
            *out++ = char(0xc0 | (u >> 6));
            *out++ = char(0x80 | (u & 0x3f));
            continue;
        }
        // A valid pair uses two units and gives four bytes, well under the 12 bytes reserved for
        // two units.
        if (QChar::isHighSurrogate(u) && p != end && QChar::isLowSurrogate(*p)) {
            const char32_t c = QChar::surrogateToUcs4(u, *p++);
            *out++ = char(0xf0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3f));
            *out++ = char(0x80 | ((c >> 6) & 0x3f));
            *out++ = char(0x80 | (c & 0x3f));
            continue;
        }
        if (QChar::isSurrogate(u)) {
            // A lone surrogate has no UTF-8: written as its escape.
            *out++ = '\\';
            *out++ = 'u';
            *out++ = hexDigit((u >> 12) & 0xf);
            *out++ = hexDigit((u >> 8) & 0xf);
            *out++ = hexDigit((u >> 4) & 0xf);
            *out++ = hexDigit(u & 0xf);
            continue;
        }
        *out++ = char(0xe0 | (u >> 12));
        *out++ = char(0x80 | ((u >> 6) & 0x3f));
        *out++ = char(0x80 | (u & 0x3f));
    }
    *out++ = '"';
    return out;
}

// The same for a text already in UTF-8: its characters from U+0080 on are their own UTF-8.
char* writeEscaped(char* out, QByteArrayView utf8)
{
    *out++ = '"';
    // Bytes from 0x80 up are copied unchanged, so multi-byte UTF-8 passes through. Only ASCII
    // bytes are escaped, at most 6 bytes each.
    for (const char ch : utf8) {
        if (static_cast<unsigned char>(ch) >= 0x80)
            *out++ = ch;
        else
            out = writeAscii(out, ch);
    }
    *out++ = '"';
    return out;
}

void appendEscaped(QByteArray& out, const QString& text)
{
    const qsizetype at = out.size();
    // 6 bytes per UTF-16 unit plus the two quotes, written in place and then cut back to what was
    // used.
    out.resize(at + 6 * text.size() + 2);
    char* end = writeEscaped(out.data() + at, text);
    out.resize(end - out.constData());
}

// A value of another kind than a stored row holds (text, whole number, null) is written
// the way QJsonDocument writes it.
void appendOther(QByteArray& out, const QVariant& value)
{
    // The value is wrapped in a one-element array, because QJsonDocument holds only arrays and
    // objects. The outer brackets are then stripped, leaving the value's own text.
    const QByteArray one = QJsonDocument(QJsonArray{QJsonValue::fromVariant(value)}).toJson(QJsonDocument::Compact);
    out += one.mid(1, one.size() - 2);
}

// A rare kind of value at `at` in `out`, as QJsonDocument writes it, the room grown to fit;
// returns the new end.
char* writeOther(QByteArray& out, char* at, const QVariant& value)
{
    QByteArray other;
    appendOther(other, value);
    // Only the offset of `at` is kept across the resize, because growing the buffer may move its
    // data. The pointer is rebuilt from the new data before copying.
    const qsizetype used = at - out.constData();
    out.resize(out.size() + other.size());
    at = out.data() + used;
    std::memcpy(at, other.constData(), size_t(other.size()));
    return at + other.size();
}

} // namespace

HistoryJson::HistoryJson(const QStringList& columns, int firstValue)
{
    QList<int> order;
    for (int i = firstValue; i < columns.size(); ++i)
        order << i;
    // The order a QJsonObject keeps its keys in.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return columns[a] < columns[b]; });
    for (int i : order) {
        QByteArray quoted;
        appendEscaped(quoted, columns[i]);
        quoted += ':';
        // Each key's share is its quoted name, the colon and one byte for the comma before it. For
        // example, NAME takes 7 + 1 = 8 bytes. The first key needs no comma, so one byte is spare.
        m_keysSize += quoted.size() + 1;
        m_keys.push_back({i, quoted});
    }
}

QByteArray HistoryJson::values(const QVariantList& row) const
{
    // Room for every key, and for each value its longest escaped form, written in place.
    qsizetype room = 2 + m_keysSize;
    for (const Key& key : m_keys) {
        // Columns past the end of the row are left out of both the sizing and the text, so a short
        // row gives a smaller object, not an error.
        if (key.column >= row.size())
            continue;
        const QVariant& v = row[key.column];
        // A text reserves 6 bytes per unit plus its quotes and one spare byte. Anything else
        // reserves 24 bytes, enough for null or for a 64-bit integer's at most 20 characters.
        // Other kinds that need more are fitted by writeOther.
        room += v.typeId() == QMetaType::QString ? 6 * static_cast<const QString*>(v.constData())->size() + 3 : 24;
    }
    QByteArray out;
    out.resize(room);
    char* at = out.data();
    *at++ = '{';
    bool first = true;
    for (const Key& key : m_keys) {
        if (key.column >= row.size())
            continue;
        if (!first)
            *at++ = ',';
        first = false;
        std::memcpy(at, key.quoted.constData(), size_t(key.quoted.size()));
        at += key.quoted.size();
        const QVariant& v = row[key.column];
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            std::memcpy(at, "null", 4);
            at += 4;
            break;
        case QMetaType::QString:
            at = writeEscaped(at, *static_cast<const QString*>(v.constData()));
            break;
        case QMetaType::LongLong:
        case QMetaType::Int: {
            // Int and LongLong both widen to qlonglong, so one to_chars call serves both.
            const qlonglong n = v.typeId() == QMetaType::Int ? *static_cast<const int*>(v.constData())
                                                             : *static_cast<const qlonglong*>(v.constData());
            char digits[24];
            // 24 characters hold any 64-bit value, so the conversion into `digits` cannot run out
            // of room.
            const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
            std::memcpy(at, digits, size_t(end - digits));
            at += end - digits;
            break;
        }
        default:
            // Every other type, such as double, bool or date, is written by QJsonDocument.
            at = writeOther(out, at, v);
        }
    }
    *at++ = '}';
    // Trims the worst-case room down to the bytes actually written.
    out.resize(at - out.constData());
    return out;
}

QByteArray HistoryJson::values(const StoredValues& row) const
{
    // Same layout and sizing as the QVariant overload. Here the text is held as UTF-8, so the byte
    // overload of writeEscaped writes it, and 6 bytes per byte is its worst case.
    qsizetype room = 2 + m_keysSize;
    for (const Key& key : m_keys)
        if (std::size_t(key.column) < row.size())
            room += row[std::size_t(key.column)].kind == StoredValue::Kind::Text ? 6 * row[std::size_t(key.column)].text.size() + 3
                                                                                : 24;
    QByteArray out;
    out.resize(room);
    char* at = out.data();
    *at++ = '{';
    bool first = true;
    for (const Key& key : m_keys) {
        if (std::size_t(key.column) >= row.size())
            continue;
        if (!first)
            *at++ = ',';
        first = false;
        std::memcpy(at, key.quoted.constData(), size_t(key.quoted.size()));
        at += key.quoted.size();
        const StoredValue& v = row[std::size_t(key.column)];
        switch (v.kind) {
        case StoredValue::Kind::Null:
            std::memcpy(at, "null", 4);
            at += 4;
            break;
        case StoredValue::Kind::Text:
            at = writeEscaped(at, v.text);
            break;
        case StoredValue::Kind::Integer: {
            // Digits go straight into the output; the 24 bytes reserved for this value bound the
            // write.
            const auto [end, ec] = std::to_chars(at, at + 24, v.integer);
            at = end;
            break;
        }
        case StoredValue::Kind::Real:
        case StoredValue::Kind::Date:
            // Real and Date values are turned into a QVariant and written as QJsonDocument writes
            // it.
            at = writeOther(out, at, v.toVariant());
        }
    }
    *at++ = '}';
    out.resize(at - out.constData());
    return out;
}

} // namespace server
