#include "host/net/Wire.h"

#include "host/util/Errors.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QtEndian>

namespace host::wire {

namespace {

constexpr int kMaxDepth = 64; // our values nest two or three levels; deeper input is hostile

[[noreturn]] void fail(const QString& what)
{
    throw Error(what);
}

void writeDateTime(QCborStreamWriter& w, const QDateTime& dt)
{
    if (!dt.isValid()) {
        w.append(nullptr);
        return;
    }
    // The wall-clock fields, read as UTC: no zone may shift the value.
    const qint64 ms = QDateTime(dt.date(), dt.time(), Qt::UTC).toMSecsSinceEpoch();
    w.append(QCborKnownTags::UnixTime_t);
    if (ms % 1000 == 0)
        w.append(qint64(ms / 1000));
    else
        w.append(double(ms) / 1000.0);
}

void writeValue(QCborStreamWriter& w, const QVariant& v, int depth)
{
    if (depth > kMaxDepth)
        fail(QStringLiteral("Valor aninhado demais para o protocolo."));
    if (!v.isValid() || v.isNull()) {
        w.append(nullptr);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        w.append(v.toBool());
        return;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::SChar:
        w.append(v.toLongLong());
        return;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        w.append(v.toULongLong());
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        w.append(v.toDouble());
        return;
    case QMetaType::QString:
        w.append(v.toString());
        return;
    case QMetaType::QByteArray:
        w.append(v.toByteArray());
        return;
    case QMetaType::QDate:
        writeDateTime(w, QDateTime(v.toDate(), QTime(0, 0), Qt::UTC));
        return;
    case QMetaType::QDateTime:
        writeDateTime(w, v.toDateTime());
        return;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        const QVariantList list = v.toList();
        w.startArray(quint64(list.size()));
        for (const QVariant& item : list)
            writeValue(w, item, depth + 1);
        w.endArray();
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = v.toMap();
        w.startMap(quint64(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            w.append(it.key());
            writeValue(w, it.value(), depth + 1);
        }
        w.endMap();
        return;
    }
    case QMetaType::QVariantHash: {
        const QVariantHash hash = v.toHash();
        w.startMap(quint64(hash.size()));
        for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
            w.append(it.key());
            writeValue(w, it.value(), depth + 1);
        }
        w.endMap();
        return;
    }
    default:
        fail(QStringLiteral("Tipo de valor não suportado pelo protocolo: %1.")
                 .arg(QString::fromLatin1(v.typeName())));
    }
}

QVariant toVariant(const QCborValue& v, int depth)
{
    if (depth > kMaxDepth)
        fail(QStringLiteral("Valor CBOR aninhado demais."));
    switch (v.type()) {
    case QCborValue::Integer:
        return QVariant(qlonglong(v.toInteger()));
    case QCborValue::Double:
        return QVariant(v.toDouble());
    case QCborValue::False:
    case QCborValue::True:
        return QVariant(v.toBool());
    case QCborValue::Null:
    case QCborValue::Undefined:
        return QVariant();
    case QCborValue::String:
        return QVariant(v.toString());
    case QCborValue::ByteArray:
        return QVariant(v.toByteArray());
    case QCborValue::DateTime: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            fail(QStringLiteral("Data-hora CBOR inválida."));
        return QVariant(dt.toUTC());
    }
    case QCborValue::Array: {
        const QCborArray array = v.toArray();
        QVariantList list;
        list.reserve(array.size());
        for (const QCborValue& item : array)
            list.append(toVariant(item, depth + 1));
        return list;
    }
    case QCborValue::Map: {
        const QCborMap map = v.toMap();
        QVariantMap out;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!it.key().isString())
                fail(QStringLiteral("Chave de mapa CBOR que não é texto."));
            out.insert(it.key().toString(), toVariant(it.value(), depth + 1));
        }
        return out;
    }
    default:
        fail(QStringLiteral("Tipo CBOR não suportado pelo protocolo."));
    }
}

QString requiredText(const QVariantMap& map, const QString& key)
{
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QString)
        fail(QStringLiteral("Requisição inválida: \"%1\" deve ser texto.").arg(key));
    return v.toString();
}

} // namespace

QByteArray encodeValue(const QVariant& value)
{
    QByteArray out;
    QCborStreamWriter writer(&out);
    writeValue(writer, value, 0);
    return out;
}

QVariant decodeValue(const QByteArray& cbor)
{
    if (cbor.isEmpty())
        fail(QStringLiteral("Mensagem vazia: nenhum valor CBOR."));
    QCborStreamReader reader(cbor);
    const QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        fail(QStringLiteral("Mensagem CBOR corrompida: %1.").arg(reader.lastError().toString()));
    if (reader.currentOffset() != cbor.size())
        fail(QStringLiteral("Mensagem CBOR com bytes sobrando após o valor."));
    return toVariant(value, 0);
}

QByteArray frame(const QByteArray& payload)
{
    if (quint64(payload.size()) > kMaxFrameBytes)
        fail(QStringLiteral("Mensagem de %1 bytes excede o limite de 64 MiB.").arg(payload.size()));
    QByteArray out(kHeaderBytes, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), out.data());
    out.append(payload);
    return out;
}

void FrameReader::append(const QByteArray& bytes)
{
    if (m_offset > 0 && m_offset >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> FrameReader::next()
{
    if (buffered() < kHeaderBytes)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    if (length > kMaxFrameBytes)
        fail(QStringLiteral("Mensagem de %1 bytes excede o limite de 64 MiB.").arg(length));
    if (buffered() < kHeaderBytes + qsizetype(length))
        return std::nullopt;
    QByteArray payload = m_buffer.mid(m_offset + kHeaderBytes, length);
    m_offset += kHeaderBytes + length;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return payload;
}

QByteArray encodeRequest(const Request& request)
{
    QVariantMap map{{QStringLiteral("server"), request.server},
                    {QStringLiteral("method"), request.method},
                    {QStringLiteral("args"), request.args}};
    if (request.token)
        map.insert(QStringLiteral("token"), *request.token);
    if (request.user)
        map.insert(QStringLiteral("user"), *request.user);
    if (request.writeId)
        map.insert(QStringLiteral("writeId"), *request.writeId);
    return encodeValue(map);
}

Request decodeRequest(const QByteArray& payload)
{
    const QVariant value = decodeValue(payload);
    if (value.typeId() != QMetaType::QVariantMap)
        fail(QStringLiteral("Requisição inválida: esperado um mapa."));
    const QVariantMap map = value.toMap();
    Request request;
    request.server = requiredText(map, QStringLiteral("server"));
    request.method = requiredText(map, QStringLiteral("method"));
    const QVariant args = map.value(QStringLiteral("args"));
    if (args.typeId() != QMetaType::QVariantList)
        fail(QStringLiteral("Requisição inválida: \"args\" deve ser uma lista."));
    request.args = args.toList();
    if (map.contains(QStringLiteral("token")))
        request.token = requiredText(map, QStringLiteral("token"));
    if (map.contains(QStringLiteral("user")))
        request.user = requiredText(map, QStringLiteral("user"));
    if (map.contains(QStringLiteral("writeId")))
        request.writeId = requiredText(map, QStringLiteral("writeId"));
    return request;
}

QByteArray encodeResult(const QVariant& result, const QVariantList& out)
{
    QByteArray bytes;
    QCborStreamWriter w(&bytes);
    w.startMap(2);
    w.append(QStringLiteral("result"));
    writeValue(w, result, 1);
    w.append(QStringLiteral("out"));
    writeValue(w, out, 1);
    w.endMap();
    return bytes;
}

QByteArray encodeError(const QString& message)
{
    return encodeValue(QVariantMap{{QStringLiteral("error"), message}});
}

Reply decodeReply(const QByteArray& payload)
{
    const QVariant value = decodeValue(payload);
    if (value.typeId() != QMetaType::QVariantMap)
        fail(QStringLiteral("Resposta inválida do servidor: esperado um mapa."));
    const QVariantMap map = value.toMap();
    Reply reply;
    if (map.contains(QStringLiteral("error"))) {
        reply.isError = true;
        reply.error = map.value(QStringLiteral("error")).toString();
        if (reply.error.isEmpty())
            reply.error = QStringLiteral("O servidor de aplicação relatou um erro sem descrição.");
        return reply;
    }
    if (!map.contains(QStringLiteral("result")))
        fail(QStringLiteral("Resposta inválida do servidor: falta \"result\"."));
    reply.result = map.value(QStringLiteral("result"));
    const QVariant out = map.value(QStringLiteral("out"));
    if (out.isValid() && out.typeId() != QMetaType::QVariantList)
        fail(QStringLiteral("Resposta inválida do servidor: \"out\" deve ser uma lista."));
    reply.out = out.toList();
    return reply;
}

} // namespace host::wire
