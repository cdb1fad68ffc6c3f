#include "host/data/Packet.h"

#include "host/util/Errors.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QSet>

#include <cmath>

namespace host {

namespace {

QString typeText(FieldType t) { return fieldTypeName(t); }

QString alignText(Alignment a)
{
    switch (a) {
    case Alignment::Left: return QStringLiteral("left");
    case Alignment::Right: return QStringLiteral("right");
    case Alignment::Center: return QStringLiteral("center");
    }
    return QStringLiteral("left");
}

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

[[noreturn]] void fail(const QString& what)
{
    throw Error(QStringLiteral("Pacote de dados inválido: %1").arg(what));
}

// Packets are written straight to the stream: a month of a thousand rows would otherwise
// be built twice, once as a value tree and once as bytes.
void writeValue(QCborStreamWriter& out, const FieldDef& def, const QVariant& raw)
{
    // Values given in another type (a QDate for a date-time, a number for a string) are
    // converted the way the field would store them, never silently zeroed.
    const QVariant v = def.isNormal(raw) ? raw : def.normalise(raw);
    if (!v.isValid()) {
        out.append(nullptr);
        return;
    }
    switch (def.type) {
    case FieldType::String:
    case FieldType::FixedString:
        out.append(QStringView(*static_cast<const QString*>(v.constData())));
        return;
    case FieldType::Float:
    case FieldType::DateTime:
        out.append(v.toDouble());
        return;
    }
    out.append(nullptr);
}

void writeValues(QCborStreamWriter& out, const FieldDefs& fields, const QVariantList& values)
{
    out.startArray(quint64(fields.size()));
    for (int i = 0; i < fields.size(); ++i)
        writeValue(out, fields[i], i < values.size() ? values[i] : QVariant());
    out.endArray();
}

void writeText(QCborStreamWriter& out, const char* key, const QString& value)
{
    out.append(QLatin1String(key));
    out.append(QStringView(value));
}

void writeInteger(QCborStreamWriter& out, const char* key, qint64 value)
{
    out.append(QLatin1String(key));
    out.append(value);
}

QString textOf(const QCborMap& map, const char* key, bool required, const QString& where)
{
    const QCborValue v = map.value(QLatin1String(key));
    if (v.isUndefined() && !required)
        return QString();
    if (!v.isString())
        fail(QStringLiteral("%1: \"%2\" deve ser texto").arg(where, QLatin1String(key)));
    return v.toString();
}

qint64 intOf(const QCborMap& map, const char* key, qint64 min, qint64 max, qint64 fallback, const QString& where)
{
    const QCborValue v = map.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    if (!v.isInteger() || v.toInteger() < min || v.toInteger() > max)
        fail(QStringLiteral("%1: \"%2\" fora dos limites").arg(where, QLatin1String(key)));
    return v.toInteger();
}

FieldDef decodeField(const QCborValue& value, int index)
{
    const QString where = QStringLiteral("campo %1").arg(index);
    if (!value.isMap())
        fail(where + QStringLiteral(" não é um mapa"));
    const QCborMap m = value.toMap();
    FieldDef def;
    def.name = textOf(m, "name", true, where);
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
    if (align.isEmpty() || align == QLatin1String("left")) def.alignment = Alignment::Left;
    else if (align == QLatin1String("right")) def.alignment = Alignment::Right;
    else if (align == QLatin1String("center")) def.alignment = Alignment::Center;
    else fail(QStringLiteral("%1: alinhamento desconhecido \"%2\"").arg(where, align));
    def.origin = textOf(m, "origin", false, where);
    def.providerFlags = int(intOf(m, "flags", 0, InKey | InWhere | InUpdate, InWhere | InUpdate, where));
    return def;
}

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
    if (a.size() != fields.size())
        fail(QStringLiteral("%1: %2 valores para %3 campos").arg(where).arg(a.size()).arg(fields.size()));
    QVariantList out;
    out.reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i)
        out.append(decodeValue(fields[i], a.at(i), where));
    return out;
}

} // namespace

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
    QCborStreamWriter out(&bytes);
    out.startMap(3);
    writeText(out, "packet", isDelta ? QStringLiteral("delta") : QStringLiteral("data"));

    out.append(QLatin1String("fields"));
    out.startArray(quint64(fields.size()));
    for (const FieldDef& f : fields) {
        out.startMap(9);
        writeText(out, "name", f.name);
        writeText(out, "type", typeText(f.type));
        writeInteger(out, "size", f.size);
        writeText(out, "label", f.displayLabel);
        writeInteger(out, "width", f.displayWidth);
        out.append(QLatin1String("visible"));
        out.append(f.visible);
        writeText(out, "align", alignText(f.alignment));
        writeText(out, "origin", f.origin);
        writeInteger(out, "flags", f.providerFlags);
        out.endMap();
    }
    out.endArray();

    out.append(QLatin1String("rows"));
    out.startArray(quint64(rows.size()));
    for (const PacketRow& r : rows) {
        if (!isDelta) {
            writeValues(out, fields, r.values);
            continue;
        }
        const bool hasOld = r.change == ChangeKind::Modified || r.change == ChangeKind::Deleted;
        const bool hasNew = r.change == ChangeKind::Modified || r.change == ChangeKind::Inserted;
        out.startMap(1 + (hasOld ? 1 : 0) + (hasNew ? 1 : 0));
        writeText(out, "change", changeText(r.change));
        if (hasOld) {
            out.append(QLatin1String("old"));
            writeValues(out, fields, r.oldValues);
        }
        if (hasNew) {
            out.append(QLatin1String("new"));
            writeValues(out, fields, r.values);
        }
        out.endMap();
    }
    out.endArray();
    out.endMap();
    return bytes;
}

Packet Packet::decode(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        fail(QStringLiteral("vazio"));
    if (bytes.size() > kMaxBytes)
        fail(QStringLiteral("maior que o limite de %1 bytes").arg(kMaxBytes));
    QCborStreamReader reader(bytes);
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
            if (row.change != ChangeKind::Inserted)
                row.oldValues = decodeValues(p.fields, rm.value(QLatin1String("old")), where);
            if (row.change != ChangeKind::Deleted)
                row.values = decodeValues(p.fields, rm.value(QLatin1String("new")), where);
        }
        p.rows.append(std::move(row));
    }
    return p;
}

Packet Packet::fromVariant(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        fail(QStringLiteral("nulo"));
    if (value.typeId() != QMetaType::QByteArray)
        fail(QStringLiteral("esperado um pacote binário, recebido %1").arg(QString::fromLatin1(value.typeName())));
    return decode(value.toByteArray());
}

} // namespace host
