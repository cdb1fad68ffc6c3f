/*
 * Serialises a record set's field list and rows as one CBOR map with the keys "packet" ("data" or
 * "delta"), "fields" and "rows". encode writes through CborOut in that order with exact container
 * sizes. decode first tries a streaming reader that builds the Packet directly, and falls back to
 * a full QCborValue tree when the rows come before their kind or fields. Both readers require
 * known field types, names that are unique ignoring case, values that match their field's type and
 * size, the exact value count per row and no trailing bytes. Delta rows carry a change kind, with
 * old values for modify and delete and new values for insert and modify.
 */
#include "host/data/Packet.h"

#include "host/data/CborOut.h"

#include "host/util/AsciiLetters.h"
#include "host/util/Errors.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborValue>
#include <QSet>
#include <QVarLengthArray>

#include <cmath>
#include <cstring>
#include <limits>

namespace host {

using detail::CborOut;
using detail::writePacketHead;
using detail::writeValue;

namespace {

QString typeText(FieldType t) { return fieldTypeName(t); }

// These names are the ones decodeField and readField accept.
QString alignText(Alignment a)
{
    switch (a) {
    case Alignment::Left: return QStringLiteral("left");
    case Alignment::Right: return QStringLiteral("right");
    case Alignment::Center: return QStringLiteral("center");
    }
    return QStringLiteral("left");
}

// These names are the ones readChange and decodeTree accept; Unmodified has no name and gives
// empty text.
QString changeText(ChangeKind k)
{
    switch (k) {
    case ChangeKind::Inserted: return QStringLiteral("insert");
    case ChangeKind::Modified: return QStringLiteral("modify");
    case ChangeKind::Deleted: return QStringLiteral("delete");
    case ChangeKind::Unmodified: break;
    }
    return QString();
}

// Every decoding error goes through here, as host::Error with a common prefix.
[[noreturn]] void fail(const QString& what)
{
    throw Error(QStringLiteral("Pacote de dados inválido: %1").arg(what));
}

// Writes exactly fields.size() values, so the reader's count check passes. A shorter row is padded
// with nulls and extra values are dropped.
void writeValues(CborOut& out, const FieldDefs& fields, const QVariantList& values)
{
    // Static, so the reference passed to writeValue stays valid and no temporary is built per
    // missing value.
    static const QVariant missing; // a row shorter than its fields: null, without a copy of each value
    out.startArray(quint64(fields.size()));
    for (int i = 0; i < fields.size(); ++i)
        writeValue(out, fields[i], i < values.size() ? values[i] : missing);
}

void writeText(CborOut& out, const char* key, const QString& value)
{
    out.text(key);
    out.text(value);
}

void writeInteger(CborOut& out, const char* key, qint64 value)
{
    out.text(key);
    out.integer(value);
}

// An absent optional key gives empty text. A present key that is not text fails even when the key
// is optional.
QString textOf(const QCborMap& map, const char* key, bool required, const QString& where)
{
    const QCborValue v = map.value(QLatin1String(key));
    if (v.isUndefined() && !required)
        return QString();
    if (!v.isString())
        fail(QStringLiteral("%1: \"%2\" deve ser texto").arg(where, QLatin1String(key)));
    return v.toString();
}

// An absent key gives the fallback. A present key must be an integer within [min, max]; for
// example, a width of 70000 fails against 65535.
qint64 intOf(const QCborMap& map, const char* key, qint64 min, qint64 max, qint64 fallback, const QString& where)
{
    const QCborValue v = map.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isInteger() || v.toInteger() < min || v.toInteger() > max)
        fail(QStringLiteral("%1: \"%2\" fora dos limites").arg(where, QLatin1String(key)));
    return v.toInteger();
}

// Builds one field from its tree map. Absent keys take FieldDef's defaults: visible true, left
// alignment and flags InWhere|InUpdate.
FieldDef decodeField(const QCborValue& value, int index)
{
    const QString where = QStringLiteral("campo %1").arg(index);
    if (!value.isMap())
        fail(where + QStringLiteral(" não é um mapa"));
    const QCborMap m = value.toMap();
    FieldDef def;
    def.name = textOf(m, "name", true, where);
    // A name must not be blank, must be at most 128 characters and must contain no semicolon.
    if (def.name.trimmed().isEmpty() || def.name.size() > 128 || def.name.contains(QLatin1Char(';')))
        fail(where + QStringLiteral(" sem nome válido"));
    const QString type = textOf(m, "type", true, where);
    if (type == QLatin1String("string")) def.type = FieldType::String;
    else if (type == QLatin1String("fixed")) def.type = FieldType::FixedString;
    else if (type == QLatin1String("float")) def.type = FieldType::Float;
    else if (type == QLatin1String("datetime")) def.type = FieldType::DateTime;
    else fail(QStringLiteral("%1: tipo desconhecido \"%2\"").arg(where, type));
    def.size = int(intOf(m, "size", 0, 65535, 0, where));
    def.displayLabel = textOf(m, "label", false, where);
    def.displayWidth = int(intOf(m, "width", 0, 65535, 0, where));
    const QCborValue visible = m.value(QLatin1String("visible"));
    if (!visible.isUndefined() && !visible.isBool())
        fail(where + QStringLiteral(": \"visible\" deve ser lógico"));
    def.visible = visible.isUndefined() ? true : visible.toBool();
    const QString align = textOf(m, "align", false, where);
    // An absent or empty alignment means Left.
    if (align.isEmpty() || align == QLatin1String("left")) def.alignment = Alignment::Left;
    else if (align == QLatin1String("right")) def.alignment = Alignment::Right;
    else if (align == QLatin1String("center")) def.alignment = Alignment::Center;
    else fail(QStringLiteral("%1: alinhamento desconhecido \"%2\"").arg(where, align));
    def.origin = textOf(m, "origin", false, where);
    // Flags are limited to combinations of the three provider bits, so 0 to 7.
    def.providerFlags = int(intOf(m, "flags", 0, InKey | InWhere | InUpdate, InWhere | InUpdate, where));
    return def;
}

// Null and undefined both become the null value. Text longer than the size is refused here,
// whereas normalise would cut it.
QVariant decodeValue(const FieldDef& def, const QCborValue& v, const QString& where)
{
    if (v.isNull() || v.isUndefined())
        return QVariant();
    switch (def.type) {
    case FieldType::String:
    case FieldType::FixedString: {
        if (!v.isString())
            fail(QStringLiteral("%1, campo %2: texto esperado").arg(where, def.name));
        QString text = v.toString(); // converted from UTF-8 once: a month holds thousands
        if (def.size > 0 && text.size() > def.size)
            fail(QStringLiteral("%1, campo %2: texto maior que %3 caracteres").arg(where, def.name).arg(def.size));
        return text;
    }
    case FieldType::Float:
    case FieldType::DateTime: {
        // Integers are accepted for numeric and date fields, so 3 is decoded as 3.0.
        if (!v.isDouble() && !v.isInteger())
            fail(QStringLiteral("%1, campo %2: número esperado").arg(where, def.name));
        const double d = v.toDouble();
        if (!std::isfinite(d))
            fail(QStringLiteral("%1, campo %2: número não finito").arg(where, def.name));
        return d;
    }
    }
    return QVariant();
}

QVariantList decodeValues(const FieldDefs& fields, const QCborValue& value, const QString& where)
{
    if (!value.isArray())
        fail(where + QStringLiteral(": lista de valores esperada"));
    const QCborArray a = value.toArray();
    // A row must have exactly one value per field; for example, 2 values for 3 fields fails.
    if (a.size() != fields.size())
        fail(QStringLiteral("%1: %2 valores para %3 campos").arg(where).arg(a.size()).arg(fields.size()));
    QVariantList out;
    out.reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i)
        out.append(decodeValue(fields[i], a.at(i), where));
    return out;
}


// Reads a packet straight from its bytes, value by value, without building a tree of
// CBOR values first: a month's reply or delta is decoded once, into its final form. It
// refuses everything the tree reading refuses, with the same messages, and also a known
// key given twice. Returns false, having read nothing into the packet, when the rows come
// before the fields they need.
class PacketStreamDecoder {
public:
    // Keeps a reference to the bytes, which readText slices directly, so the buffer must outlive
    // the decoder.
    explicit PacketStreamDecoder(const QByteArray& bytes) : m_bytes(bytes), r(bytes) {}

    // Fills a local Packet and moves it into out only after every check passes. A throw or a false
    // return therefore leaves out untouched.
    bool decode(Packet& out)
    {
        // A tag in front of the top-level map is refused, just as a non-map is.
        if (r.isTag() || !r.isMap())
            corruptOr(QStringLiteral("o pacote não é um mapa"));
        enter();
        Packet p;
        bool haveKind = false, haveFields = false, haveRows = false;
        while (more()) {
            QString key;
            if (!readKey(key)) {
                // readKey has already passed the key, so this passes the value paired with it.
                skip(); // a key we do not know the type of: never one of ours
                continue;
            }
            if (key == QLatin1String("packet")) {
                once(haveKind, key);
                if (!r.isString())
                    corruptOr(QStringLiteral("pacote: \"packet\" deve ser texto"));
                const QString kind = readText();
                if (kind == QLatin1String("delta")) p.isDelta = true;
                else if (kind != QLatin1String("data")) fail(QStringLiteral("tipo de pacote desconhecido \"%1\"").arg(kind));
            } else if (key == QLatin1String("fields")) {
                once(haveFields, key);
                readFields(p);
            } else if (key == QLatin1String("rows")) {
                once(haveRows, key);
                // Returning false after a partial read is harmless because p is local;
                // Packet::decode then reads the bytes again as a tree.
                if (!haveKind || !haveFields)
                    return false; // the rows need the kind and the fields first
                readRows(p);
            } else {
                // Unknown top-level keys are passed over, value included.
                skip();
            }
        }
        leave();
        // A reader error found while leaving the map is reported before the trailing-byte and
        // missing-key checks.
        if (r.lastError() != QCborError::NoError)
            fail(QStringLiteral("CBOR corrompido (%1)").arg(r.lastError().toString()));
        // The packet must end exactly where the map ends; any byte after it is refused.
        if (r.currentOffset() != m_bytes.size())
            fail(QStringLiteral("bytes sobrando após o pacote"));
        // A missing key gets the same message the tree reader gives.
        if (!haveKind)
            fail(QStringLiteral("pacote: \"packet\" deve ser texto"));
        if (!haveFields)
            fail(QStringLiteral("lista de campos ausente"));
        if (!haveRows)
            fail(QStringLiteral("lista de linhas ausente"));
        out = std::move(p);
        return true;
    }

private:
    // A malformed stream is reported as such, whatever the element would have had to be.
    [[noreturn]] void corruptOr(const QString& what)
    {
        if (r.lastError() != QCborError::NoError)
            fail(QStringLiteral("CBOR corrompido (%1)").arg(r.lastError().toString()));
        fail(what);
    }
    // Turns a reader error into the corrupt-CBOR message. more and leave call it so that a broken
    // stream is reported instead of being taken as the end of a container.
    void check()
    {
        if (r.lastError() != QCborError::NoError)
            fail(QStringLiteral("CBOR corrompido (%1)").arg(r.lastError().toString()));
    }
    void enter()
    {
        if (!r.enterContainer())
            corruptOr(QStringLiteral("CBOR corrompido"));
    }
    void leave()
    {
        check();
        if (!r.leaveContainer())
            corruptOr(QStringLiteral("CBOR corrompido"));
    }
    bool more()
    {
        const bool has = r.hasNext();
        check();
        return has;
    }
    void skip()
    {
        if (!r.next())
            corruptOr(QStringLiteral("CBOR corrompido"));
    }
    // The first time a key is seen it sets the flag; a second occurrence of the same key throws.
    static void once(bool& seen, const QString& key)
    {
        if (seen)
            fail(QStringLiteral("chave \"%1\" repetida").arg(key));
        seen = true;
    }

    QString readText()
    {
        // Most texts of a month are short ASCII in one piece: taken straight from the
        // bytes, which need no UTF-8 check. Anything else goes through the reader.
        if (r.isString() && r.isLengthKnown()) {
            const qint64 at = r.currentOffset();
            const quint64 size = r.length();
            // For example, the key "name" has the head byte 0x64: its low five bits give 4, below
            // 24, so the head is 1 byte and the 4 ASCII letters start at at+1.
            const qint64 start = at + headBytes(at);
            // start > at excludes heads headBytes cannot size. The remaining buffer must hold the
            // whole string. An empty string, or any byte of 0x80 or more, takes the reader path
            // below.
            if (size > 0 && start > at && quint64(m_bytes.size() - start) >= size) {
                const char* p = m_bytes.constData() + start;
                bool ascii = true;
                for (quint64 i = 0; ascii && i < size; ++i)
                    ascii = static_cast<unsigned char>(p[i]) < 0x80;
                if (ascii) {
                    passString(qsizetype(size));
                    // For ASCII bytes Latin-1 decoding gives the same text as UTF-8. One-character
                    // texts come from asciiLetter.
                    return size > 1 ? QString::fromLatin1(p, qsizetype(size)) : asciiLetter(p[0]);
                }
            }
        }
        QString text;
        auto chunk = r.readString();
        // Indefinite-length strings arrive in several chunks, which are joined until the reader
        // reports the end of the string.
        while (chunk.status == QCborStreamReader::Ok) {
            text += chunk.data;
            chunk = r.readString();
        }
        if (chunk.status == QCborStreamReader::Error)
            corruptOr(QStringLiteral("CBOR corrompido"));
        return text;
    }
    // Moves past the current string, whose bytes were already taken from the buffer:
    // the reader's own copy costs far less than building the text a second time.
    void passString(qsizetype size)
    {
        // The scratch buffer is sized to the whole string, so a definite string is consumed in one
        // chunk. It lives on the stack for up to 256 bytes.
        QVarLengthArray<char, 256> scratch(size);
        auto chunk = r.readStringChunk(scratch.data(), size);
        while (chunk.status == QCborStreamReader::Ok)
            chunk = r.readStringChunk(scratch.data(), size);
        if (chunk.status == QCborStreamReader::Error)
            corruptOr(QStringLiteral("CBOR corrompido"));
    }
    // Bytes of the CBOR head at `at`; 0 when it is not a head a string can have.
    qint64 headBytes(qint64 at) const
    {
        if (at < 0 || at >= m_bytes.size())
            return 0;
        const int info = static_cast<unsigned char>(m_bytes[at]) & 0x1f;
        return info < 24 ? 1 : info == 24 ? 2 : info == 25 ? 3 : info == 26 ? 5 : info == 27 ? 9 : 0;
    }
    // Reads a map key; false (nothing read) when it is not a text.
    bool readKey(QString& key)
    {
        // A tagged key counts as non-text and is passed over like any other non-text key.
        if (r.isTag() || !r.isString()) {
            skip();
            return false;
        }
        key = readText();
        return true;
    }

    // Consumes the element in every case. ok is false for a non-integer and for a value outside
    // qint64; for example, the unsigned value 2^63 fails.
    qint64 readInteger(bool& ok)
    {
        ok = false;
        if (r.isUnsignedInteger()) {
            const quint64 v = quint64(r.toUnsignedInteger());
            skip();
            ok = v <= quint64(std::numeric_limits<qint64>::max());
            return ok ? qint64(v) : 0;
        }
        if (r.isNegativeInteger()) {
            // For example, -5 arrives as 5, so n is 4 and the result is -1 - 4 = -5. The smallest
            // accepted value, with n equal to the qint64 maximum, is the qint64 minimum.
            const quint64 n = quint64(r.toNegativeInteger()) - 1; // the value is -1 - n
            skip();
            ok = n <= quint64(std::numeric_limits<qint64>::max());
            return ok ? -1 - qint64(n) : 0;
        }
        skip();
        return 0;
    }

    // --- fields ---

    void readFields(Packet& p)
    {
        // Names are compared upper-cased, so "Cd" and "CD" collide, the same rule decodeTree
        // applies.
        if (r.isTag() || !r.isArray())
            corruptOr(QStringLiteral("lista de campos ausente"));
        enter();
        QSet<QString> names;
        for (int i = 0; more(); ++i) {
            FieldDef def = readField(i);
            if (names.contains(def.name.toUpper()))
                fail(QStringLiteral("campo repetido \"%1\"").arg(def.name));
            names.insert(def.name.toUpper());
            p.fields.append(def);
        }
        leave();
    }

    // Unknown keys are passed over. Each known key may appear once, in any order. Absent keys
    // receive their defaults after the map is read, so the result equals decodeField's result for
    // the same map.
    FieldDef readField(int index)
    {
        const QString where = QStringLiteral("campo %1").arg(index);
        if (r.isTag() || !r.isMap())
            corruptOr(where + QStringLiteral(" não é um mapa"));
        enter();
        FieldDef def;
        QSet<QString> seen;
        bool haveName = false, haveType = false, haveVisible = false;
        QString align;
        bool haveFlags = false;
        while (more()) {
            QString key;
            if (!readKey(key)) {
                skip();
                continue;
            }
            const bool known = key == QLatin1String("name") || key == QLatin1String("type") || key == QLatin1String("size")
                || key == QLatin1String("label") || key == QLatin1String("width") || key == QLatin1String("visible")
                || key == QLatin1String("align") || key == QLatin1String("origin") || key == QLatin1String("flags");
            if (!known) {
                skip();
                continue;
            }
            // The set of seen keys belongs to this field's map, so the same key in the next field
            // is allowed.
            if (seen.contains(key))
                fail(QStringLiteral("%1: chave \"%2\" repetida").arg(where, key));
            seen.insert(key);
            const auto text = [&] {
                if (r.isTag() || !r.isString())
                    corruptOr(QStringLiteral("%1: \"%2\" deve ser texto").arg(where, key));
                return readText();
            };
            // Whether the element is tagged is noted before readInteger consumes it, and a tagged
            // integer is refused even when its value fits.
            const auto integer = [&](qint64 min, qint64 max) {
                bool ok = false;
                const bool tagged = r.isTag();
                const qint64 v = readInteger(ok);
                if (tagged || !ok || v < min || v > max)
                    corruptOr(QStringLiteral("%1: \"%2\" fora dos limites").arg(where, key));
                return v;
            };
            if (key == QLatin1String("name")) {
                def.name = text();
                haveName = true;
            } else if (key == QLatin1String("type")) {
                const QString type = text();
                if (type == QLatin1String("string")) def.type = FieldType::String;
                else if (type == QLatin1String("fixed")) def.type = FieldType::FixedString;
                else if (type == QLatin1String("float")) def.type = FieldType::Float;
                else if (type == QLatin1String("datetime")) def.type = FieldType::DateTime;
                else fail(QStringLiteral("%1: tipo desconhecido \"%2\"").arg(where, type));
                haveType = true;
            } else if (key == QLatin1String("size")) {
                def.size = int(integer(0, 65535));
            } else if (key == QLatin1String("label")) {
                def.displayLabel = text();
            } else if (key == QLatin1String("width")) {
                def.displayWidth = int(integer(0, 65535));
            } else if (key == QLatin1String("visible")) {
                if (r.isTag() || !r.isBool())
                    corruptOr(where + QStringLiteral(": \"visible\" deve ser lógico"));
                def.visible = r.toBool();
                skip();
                haveVisible = true;
            } else if (key == QLatin1String("align")) {
                // The alignment text is validated as it is read but applied only after the loop,
                // with absent or empty meaning Left.
                align = text();
                if (!align.isEmpty() && align != QLatin1String("left") && align != QLatin1String("right")
                    && align != QLatin1String("center"))
                    fail(QStringLiteral("%1: alinhamento desconhecido \"%2\"").arg(where, align));
            } else if (key == QLatin1String("origin")) {
                def.origin = text();
            } else {
                def.providerFlags = int(integer(0, InKey | InWhere | InUpdate));
                haveFlags = true;
            }
        }
        leave();
        // Required keys are checked after the whole map, with the messages the tree reader gives
        // for the same faults.
        if (!haveName)
            fail(QStringLiteral("%1: \"name\" deve ser texto").arg(where));
        if (def.name.trimmed().isEmpty() || def.name.size() > 128 || def.name.contains(QLatin1Char(';')))
            fail(where + QStringLiteral(" sem nome válido"));
        if (!haveType)
            fail(QStringLiteral("%1: \"type\" deve ser texto").arg(where));
        // The defaults for absent keys match FieldDef's and decodeField's: visible true, flags
        // InWhere|InUpdate.
        if (!haveVisible)
            def.visible = true;
        def.alignment = align == QLatin1String("right") ? Alignment::Right
            : align == QLatin1String("center")          ? Alignment::Center
                                                        : Alignment::Left;
        if (!haveFlags)
            def.providerFlags = InWhere | InUpdate;
        return def;
    }

    // --- rows ---

    // Where a row's error is, in the words of the messages; built only for a message.
    static QString rowWhere(qsizetype row) { return QStringLiteral("linha %1").arg(row + 1); }

    void readRows(Packet& p)
    {
        if (r.isTag() || !r.isArray())
            corruptOr(QStringLiteral("lista de linhas ausente"));
        // Reserves only when the declared count is no larger than the byte count. Each element
        // takes at least one byte, so a forged huge length cannot force a huge allocation.
        if (r.isLengthKnown() && r.length() <= quint64(m_bytes.size()))
            p.rows.reserve(qsizetype(r.length()));
        enter();
        for (qsizetype i = 0; more(); ++i) {
            PacketRow row;
            // Data rows are bare value arrays; delta rows are maps with a change kind.
            if (!p.isDelta)
                readValues(p.fields, row.values, i);
            else
                readChange(p.fields, row, i);
            p.rows.append(std::move(row));
        }
        leave();
    }

    // Accepts "change", "old" and "new" in any order, and other keys are passed over. The change
    // kind decides which parts are read and which are required.
    void readChange(const FieldDefs& fields, PacketRow& row, qsizetype index)
    {
        if (r.isTag() || !r.isMap())
            corruptOr(rowWhere(index) + QStringLiteral(": alteração deve ser um mapa"));
        enter();
        bool haveChange = false, haveOld = false, haveNew = false;
        // A part that comes before the kind of change is kept as a tree until it is known.
        QCborValue earlyOld, earlyNew;
        while (more()) {
            QString key;
            if (!readKey(key)) {
                skip();
                continue;
            }
            if (key == QLatin1String("change")) {
                once(haveChange, key);
                if (r.isTag() || !r.isString())
                    corruptOr(QStringLiteral("%1: \"change\" deve ser texto").arg(rowWhere(index)));
                const QString change = readText();
                if (change == QLatin1String("insert")) row.change = ChangeKind::Inserted;
                else if (change == QLatin1String("modify")) row.change = ChangeKind::Modified;
                else if (change == QLatin1String("delete")) row.change = ChangeKind::Deleted;
                else fail(QStringLiteral("%1: alteração desconhecida \"%2\"").arg(rowWhere(index), change));
            } else if (key == QLatin1String("old") || key == QLatin1String("new")) {
                const bool old = key == QLatin1String("old");
                once(old ? haveOld : haveNew, key);
                // Before the kind is known it is unclear whether this part will be needed. It is
                // kept as a tree and decoded by decodeValues after the loop.
                if (!haveChange) {
                    (old ? earlyOld : earlyNew) = QCborValue::fromCbor(r);
                    check();
                } else if (old ? row.change != ChangeKind::Inserted : row.change != ChangeKind::Deleted) {
                    readValues(fields, old ? row.oldValues : row.values, index);
                } else {
                    skip(); // not part of this kind of change
                }
            } else {
                skip();
            }
        }
        leave();
        if (!haveChange)
            fail(QStringLiteral("%1: \"change\" deve ser texto").arg(rowWhere(index)));
        const bool needsOld = row.change != ChangeKind::Inserted;
        const bool needsNew = row.change != ChangeKind::Deleted;
        // An early part is checked with the tree reader's rules. A required part that never
        // appeared fails with the message for a missing value list.
        if (needsOld && !earlyOld.isUndefined())
            row.oldValues = decodeValues(fields, earlyOld, rowWhere(index));
        else if (needsOld && !haveOld)
            fail(rowWhere(index) + QStringLiteral(": lista de valores esperada"));
        if (needsNew && !earlyNew.isUndefined())
            row.values = decodeValues(fields, earlyNew, rowWhere(index));
        else if (needsNew && !haveNew)
            fail(rowWhere(index) + QStringLiteral(": lista de valores esperada"));
    }

    // A definite array's count is checked before any value is read; an indefinite array's count is
    // checked as values arrive and at the end. With 3 fields, a definite array of 4 fails at once,
    // and an indefinite one fails at its fourth value.
    void readValues(const FieldDefs& fields, QVariantList& out, qsizetype index)
    {
        if (r.isTag() || !r.isArray())
            corruptOr(rowWhere(index) + QStringLiteral(": lista de valores esperada"));
        const qsizetype count = fields.size();
        if (r.isLengthKnown() && r.length() != quint64(count))
            fail(QStringLiteral("%1: %2 valores para %3 campos").arg(rowWhere(index)).arg(r.length()).arg(count));
        enter();
        out.reserve(count);
        qsizetype i = 0;
        for (; more(); ++i) {
            if (i >= count)
                fail(QStringLiteral("%1: mais valores que os %2 campos").arg(rowWhere(index)).arg(count));
            out.append(readValue(fields[i], index));
        }
        leave();
        if (i != count)
            fail(QStringLiteral("%1: %2 valores para %3 campos").arg(rowWhere(index)).arg(i).arg(count));
    }

    QVariant readValue(const FieldDef& def, qsizetype index)
    {
        // Null and undefined are consumed and become the null value for any field type.
        if (r.isNull() || r.isUndefined()) {
            skip();
            return QVariant();
        }
        switch (def.type) {
        case FieldType::String:
        case FieldType::FixedString: {
            if (r.isTag() || !r.isString())
                corruptOr(QStringLiteral("%1, campo %2: texto esperado").arg(rowWhere(index), def.name));
            QString text = readText();
            // Text longer than the size is refused, as in decodeValue, and not cut.
            if (def.size > 0 && text.size() > def.size)
                fail(QStringLiteral("%1, campo %2: texto maior que %3 caracteres").arg(rowWhere(index), def.name).arg(def.size));
            return text;
        }
        case FieldType::Float:
        case FieldType::DateTime: {
            double d = 0;
            // Double, single and half-precision floats and integers are all accepted and stored as
            // double.
            if (r.isDouble()) {
                d = r.toDouble();
                skip();
            } else if (r.isFloat()) {
                d = double(r.toFloat());
                skip();
            } else if (r.isFloat16()) {
                d = double(float(r.toFloat16()));
                skip();
            } else if (r.isUnsignedInteger()) {
                d = double(quint64(r.toUnsignedInteger()));
                skip();
            } else if (r.isNegativeInteger()) {
                const quint64 n = quint64(r.toNegativeInteger()) - 1;
                // Negative integers have the same lower bound as in readInteger, the qint64
                // minimum.
                if (n > quint64(std::numeric_limits<qint64>::max()))
                    fail(QStringLiteral("%1, campo %2: número fora dos limites").arg(rowWhere(index), def.name));
                d = double(-1 - qint64(n));
                skip();
            } else {
                corruptOr(QStringLiteral("%1, campo %2: número esperado").arg(rowWhere(index), def.name));
            }
            // Infinite and NaN floats are refused, so every decoded number is finite.
            if (!std::isfinite(d))
                fail(QStringLiteral("%1, campo %2: número não finito").arg(rowWhere(index), def.name));
            return d;
        }
        }
        // Reached only for a type value outside the switch; the element is still consumed so the
        // reader stays in step.
        skip();
        return QVariant();
    }

    const QByteArray& m_bytes;
    QCborStreamReader r;
};

} // namespace

namespace detail {

namespace {

// A value already as its field stores it.
void writeNormal(CborOut& out, const FieldDef& def, const QVariant& v)
{
    if (!v.isValid()) {
        // The null value is written as CBOR null, which both readers decode back to null.
        out.null();
        return;
    }
    switch (def.type) {
    case FieldType::String:
    case FieldType::FixedString:
        // Reads the QString in place, which relies on the caller having passed a normal value, a
        // QString for text fields.
        out.text(QStringView(*static_cast<const QString*>(v.constData())));
        return;
    case FieldType::Float:
    case FieldType::DateTime:
        out.number(v.typeId() == QMetaType::Double ? *static_cast<const double*>(v.constData()) : v.toDouble());
        return;
    }
    out.null();
}

} // namespace

void writeValue(CborOut& out, const FieldDef& def, const QVariant& raw)
{
    // Values given in another type (a QDate for a date-time, a number for a string) are
    // converted the way the field would store them, never silently zeroed. A value in
    // its stored form, as a record set holds it, is written as it is, without a copy.
    if (def.isNormal(raw))
        writeNormal(out, def, raw);
    else
        writeNormal(out, def, def.normalise(raw));
}

// Opens a 3-entry map and writes "packet" and "fields", then only the "rows" key, whose array the
// caller must write next. Each field is a 9-entry map holding every key, so a reader takes no
// defaults for packets written here.
void writePacketHead(CborOut& out, bool isDelta, const FieldDefs& fields)
{
    // The declared entry counts must match what is written, because CBOR containers of known
    // length carry their count up front.
    out.startMap(3);
    writeText(out, "packet", isDelta ? QStringLiteral("delta") : QStringLiteral("data"));

    out.text("fields");
    out.startArray(quint64(fields.size()));
    for (const FieldDef& f : fields) {
        out.startMap(9);
        writeText(out, "name", f.name);
        writeText(out, "type", typeText(f.type));
        writeInteger(out, "size", f.size);
        writeText(out, "label", f.displayLabel);
        writeInteger(out, "width", f.displayWidth);
        out.text("visible");
        out.boolean(f.visible);
        writeText(out, "align", alignText(f.alignment));
        writeText(out, "origin", f.origin);
        writeInteger(out, "flags", f.providerFlags);
    }

    out.text("rows");
}

} // namespace detail

// Linear search with a case-sensitive match; gives -1 when no field has the name.
int Packet::fieldIndex(const QString& name) const
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return i;
    return -1;
}

QByteArray Packet::encode() const
{
    QByteArray bytes;
    // About 24 bytes a value plus the field list: one allocation for a typical month.
    bytes.reserve(1024 + qsizetype(rows.size()) * qsizetype(fields.size()) * (isDelta ? 40 : 20));
    CborOut out(bytes);
    writePacketHead(out, isDelta, fields);
    out.startArray(quint64(rows.size()));
    for (const PacketRow& r : rows) {
        if (!isDelta) {
            writeValues(out, fields, r.values);
            continue;
        }
        // Which parts a kind carries matches what readChange requires: modify has both, delete
        // only old values, insert only new values.
        const bool hasOld = r.change == ChangeKind::Modified || r.change == ChangeKind::Deleted;
        const bool hasNew = r.change == ChangeKind::Modified || r.change == ChangeKind::Inserted;
        // The map size is declared before writing; a modify row has 3 entries and an insert or
        // delete row has 2.
        out.startMap(1 + (hasOld ? 1 : 0) + (hasNew ? 1 : 0));
        writeText(out, "change", changeText(r.change));
        if (hasOld) {
            out.text("old");
            writeValues(out, fields, r.oldValues);
        }
        if (hasNew) {
            out.text("new");
            writeValues(out, fields, r.values);
        }
    }
    out.settle();
    return bytes;
}

namespace {

// The whole packet as a tree of CBOR values: for the rare packet whose parts come in
// another order than the one we write (rows before their fields).
Packet decodeTree(const QByteArray& bytes)
{
    QCborStreamReader reader(bytes);
    // fromCbor reads one top-level item, and the reader's offset then shows whether any bytes
    // follow it.
    const QCborValue top = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        fail(QStringLiteral("CBOR corrompido (%1)").arg(reader.lastError().toString()));
    if (reader.currentOffset() != bytes.size())
        fail(QStringLiteral("bytes sobrando após o pacote"));
    if (!top.isMap())
        fail(QStringLiteral("o pacote não é um mapa"));
    const QCborMap m = top.toMap();

    Packet p;
    const QString kind = textOf(m, "packet", true, QStringLiteral("pacote"));
    if (kind == QLatin1String("delta")) p.isDelta = true;
    else if (kind != QLatin1String("data")) fail(QStringLiteral("tipo de pacote desconhecido \"%1\"").arg(kind));

    const QCborValue fieldsValue = m.value(QLatin1String("fields"));
    if (!fieldsValue.isArray())
        fail(QStringLiteral("lista de campos ausente"));
    const QCborArray fieldArray = fieldsValue.toArray();
    QSet<QString> names;
    // Same checks as the stream reader's readFields: decodeField's key rules, then names unique
    // ignoring case.
    for (qsizetype i = 0; i < fieldArray.size(); ++i) {
        FieldDef def = decodeField(fieldArray.at(i), int(i));
        // Field names are looked up without regard to case, so they must differ in more.
        if (names.contains(def.name.toUpper()))
            fail(QStringLiteral("campo repetido \"%1\"").arg(def.name));
        names.insert(def.name.toUpper());
        p.fields.append(def);
    }

    const QCborValue rowsValue = m.value(QLatin1String("rows"));
    if (!rowsValue.isArray())
        fail(QStringLiteral("lista de linhas ausente"));
    const QCborArray rowArray = rowsValue.toArray();
    p.rows.reserve(rowArray.size());
    for (qsizetype i = 0; i < rowArray.size(); ++i) {
        const QString where = QStringLiteral("linha %1").arg(i + 1);
        PacketRow row;
        if (!p.isDelta) {
            row.values = decodeValues(p.fields, rowArray.at(i), where);
        } else {
            if (!rowArray.at(i).isMap())
                fail(where + QStringLiteral(": alteração deve ser um mapa"));
            const QCborMap rm = rowArray.at(i).toMap();
            const QString change = textOf(rm, "change", true, where);
            if (change == QLatin1String("insert")) row.change = ChangeKind::Inserted;
            else if (change == QLatin1String("modify")) row.change = ChangeKind::Modified;
            else if (change == QLatin1String("delete")) row.change = ChangeKind::Deleted;
            else fail(QStringLiteral("%1: alteração desconhecida \"%2\"").arg(where, change));
            // A required part that is absent arrives here as undefined, which decodeValues refuses
            // as a missing value list.
            if (row.change != ChangeKind::Inserted)
                row.oldValues = decodeValues(p.fields, rm.value(QLatin1String("old")), where);
            if (row.change != ChangeKind::Deleted)
                row.values = decodeValues(p.fields, rm.value(QLatin1String("new")), where);
        }
        p.rows.append(std::move(row));
    }
    return p;
}

} // namespace

Packet Packet::decode(const QByteArray& bytes)
{
    // Empty and oversized input is refused before any parsing, with kMaxBytes as the limit.
    if (bytes.isEmpty())
        fail(QStringLiteral("vazio"));
    if (bytes.size() > kMaxBytes)
        fail(QStringLiteral("maior que o limite de %1 bytes").arg(kMaxBytes));
    Packet p;
    // The stream reader returns false only when the rows come before the kind or the fields; its
    // errors throw and are not retried as a tree.
    if (PacketStreamDecoder(bytes).decode(p))
        return p;
    return decodeTree(bytes);
}

Packet Packet::fromVariant(const QVariant& value)
{
    // Only a non-null QByteArray is accepted; text or any other type fails with the received
    // type's name instead of being converted.
    if (!value.isValid() || value.isNull())
        fail(QStringLiteral("nulo"));
    if (value.typeId() != QMetaType::QByteArray)
        fail(QStringLiteral("esperado um pacote binário, recebido %1").arg(QString::fromLatin1(value.typeName())));
    return decode(value.toByteArray());
}

} // namespace host
