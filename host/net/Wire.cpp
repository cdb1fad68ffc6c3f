/*
 * Encodes and decodes the client–server protocol. Values are CBOR, and each message is a frame: a
 * 32-bit big-endian length, then the payload. writeValue maps QVariant types onto CBOR
 * recursively. StreamDecoder reads CBOR back into QVariants while checking depth, declared lengths
 * and a memory budget set by the input size, and throws Error on anything malformed. FrameReader
 * collects received bytes and yields complete payloads one at a time. Requests, authentication
 * frames, results and error replies are maps built with these helpers and checked field by field
 * when decoded.
 */
#include "host/net/Wire.h"

#include "host/util/Errors.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>
#include <QCborArray>
#include <QCborMap>
#include <QDateTime>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace host::wire {

namespace {

constexpr int kMaxDepth = 64; // our values nest two or three levels; deeper input is hostile

[[noreturn]] void fail(const QString& what)
{
    throw Error(what);
}

// An invalid date-time becomes null. A valid one goes out under the Unix-time tag: whole seconds
// as an integer, otherwise a double, so ms 2000 is written as 2 and ms 1500 as 1.5.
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
    // depth counts container levels, and nesting beyond kMaxDepth throws before anything deeper is
    // written.
    if (depth > kMaxDepth)
        fail(QStringLiteral("Valor aninhado demais para o protocolo."));
    if (!v.isValid() || v.isNull()) {
        w.append(nullptr);
        return;
    }
    // Every signed integer width is widened to 64-bit signed, every unsigned width to 64-bit
    // unsigned, and both float widths to double.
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
        // A date is sent as midnight UTC of that day, so the receiver decodes it as a date-time.
        writeDateTime(w, QDateTime(v.toDate(), QTime(0, 0), Qt::UTC));
        return;
    case QMetaType::QDateTime:
        writeDateTime(w, v.toDateTime());
        return;
    // A string list is converted through toList(), so it is written as an array of text items.
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        const QVariantList list = v.toList();
        w.startArray(quint64(list.size()));
        for (const QVariant& item : list)
            writeValue(w, item, depth + 1);
        w.endArray();
        return;
    }
    // Map keys are written as text. A hash is written the same way as a map, in the hash's own
    // order.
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
    // Any other type throws and names its type, so an unsupported argument fails before anything
    // is sent.
    default:
        fail(QStringLiteral("Tipo de valor não suportado pelo protocolo: %1.")
                 .arg(QString::fromLatin1(v.typeName())));
    }
}

// Reads one CBOR value straight into a QVariant, without an intermediate QCborValue
// tree, and keeps a running estimate of the memory the result takes: a value that would
// cost more than a small multiple of its encoded size (a frame of millions of one-byte
// integers, say) is refused before it is built.
class StreamDecoder {
public:
    // The budget is kDecodeBudgetFactor per input byte plus kDecodeBudgetFloor. m_size marks the
    // end of input for the trailing-byte and declared-length checks.
    explicit StreamDecoder(const QByteArray& cbor)
        : m_reader(cbor), m_size(cbor.size()), m_budget(kDecodeBudgetFactor * qint64(cbor.size()) + kDecodeBudgetFloor)
    {
    }

    QVariant decode()
    {
        // The top value must be read without error and must end exactly at the end of input, so
        // trailing bytes are refused.
        QVariant value = read(0);
        if (m_reader.lastError() != QCborError::NoError)
            corrupt();
        if (m_reader.currentOffset() != m_size)
            fail(QStringLiteral("Mensagem CBOR com bytes sobrando após o valor."));
        return value;
    }

private:
    // What a node costs once decoded: the QVariant itself, plus container overhead.
    static constexpr qint64 kNodeCost = sizeof(QVariant);
    // A map entry is charged the cost of three QVariants, on top of the key and value nodes
    // themselves.
    static constexpr qint64 kMapEntryCost = 3 * sizeof(QVariant);

    [[noreturn]] void corrupt()
    {
        const QCborError error = m_reader.lastError();
        fail(QStringLiteral("Mensagem CBOR corrompida: %1.")
                 .arg(error == QCborError::NoError ? QStringLiteral("valor incompleto") : error.toString()));
    }

    void spend(qint64 bytes)
    {
        // Every charge adds up, and the first one that goes past the budget throws, before the
        // value it would pay for is built.
        m_spent += bytes;
        if (m_spent > m_budget)
            fail(QStringLiteral("Mensagem recusada: valores demais para o seu tamanho."));
    }

    // Declared lengths are checked against what is left before anything is allocated.
    void checkDeclaredLength(qint64 perUnit)
    {
        // Indefinite lengths skip this check; their chunks are charged as they are read instead.
        if (!m_reader.isLengthKnown())
            return;
        const quint64 length = m_reader.length();
        // Each declared unit takes at least one input byte, so a length beyond what is left cannot
        // be real. An array that claims 1,000,000 items with 20 bytes left is refused before any
        // list exists.
        if (length > quint64(m_size - m_reader.currentOffset()))
            corrupt();
        spend(qint64(length) * perUnit);
    }

    QString readText()
    {
        // Text is charged 2 per encoded byte, the size of one QString unit.
        checkDeclaredLength(2);
        QString text;
        auto chunk = m_reader.readString();
        // readString yields chunks until the string ends. Only indefinite-length strings are
        // charged per chunk, because definite ones were charged in full up front.
        while (chunk.status == QCborStreamReader::Ok) {
            if (!m_reader.isLengthKnown())
                spend(2 * chunk.data.size());
            text += chunk.data;
            chunk = m_reader.readString();
        }
        if (chunk.status == QCborStreamReader::Error)
            corrupt();
        return text;
    }

    QByteArray readBytes()
    {
        checkDeclaredLength(1);
        QByteArray bytes;
        auto chunk = m_reader.readByteArray();
        while (chunk.status == QCborStreamReader::Ok) {
            if (!m_reader.isLengthKnown())
                spend(chunk.data.size());
            bytes += chunk.data;
            chunk = m_reader.readByteArray();
        }
        if (chunk.status == QCborStreamReader::Error)
            corrupt();
        return bytes;
    }

    QVariant readDateTime(int depth)
    {
        // Only two tags are accepted: ISO text, converted to UTC, and Unix time as integer or
        // double seconds. Any other tag fails.
        const QCborTag tag = m_reader.toTag();
        if (!m_reader.next())
            corrupt();
        if (tag == QCborTag(QCborKnownTags::DateTimeString) && m_reader.isString()) {
            const QDateTime dt = QDateTime::fromString(readText(), Qt::ISODateWithMs);
            if (!dt.isValid())
                fail(QStringLiteral("Data-hora CBOR inválida."));
            return QVariant(dt.toUTC());
        }
        if (tag == QCborTag(QCborKnownTags::UnixTime_t)) {
            const QVariant seconds = read(depth + 1);
            bool ok = false;
            const double s = seconds.toDouble(&ok);
            // Beyond about 300,000 years either way QDateTime has no date to give.
            if ((seconds.typeId() != QMetaType::LongLong && seconds.typeId() != QMetaType::Double) || !ok
                || !std::isfinite(s) || std::fabs(s) > 9.0e12)
                fail(QStringLiteral("Data-hora CBOR inválida."));
            // Integer seconds keep whole-second precision. Double seconds are rounded to the
            // nearest millisecond, so 1.2345 s becomes 1235 ms.
            const QDateTime dt = seconds.typeId() == QMetaType::LongLong
                ? QDateTime::fromSecsSinceEpoch(seconds.toLongLong(), Qt::UTC)
                : QDateTime::fromMSecsSinceEpoch(qint64(std::llround(s * 1000.0)), Qt::UTC);
            if (!dt.isValid())
                fail(QStringLiteral("Data-hora CBOR inválida."));
            return QVariant(dt);
        }
        fail(QStringLiteral("Tipo CBOR não suportado pelo protocolo."));
    }

    QVariant read(int depth)
    {
        if (depth > kMaxDepth)
            fail(QStringLiteral("Valor CBOR aninhado demais."));
        // Every node costs kNodeCost whatever its type, so a flood of tiny items exhausts the
        // budget even though each one is small.
        spend(kNodeCost);
        QVariant value;
        switch (m_reader.type()) {
        case QCborStreamReader::UnsignedInteger: {
            const quint64 n = m_reader.toUnsignedInteger();
            // Unsigned values beyond the qint64 range become doubles, which lose precision above
            // 2^53.
            value = n <= quint64(std::numeric_limits<qint64>::max()) ? QVariant(qlonglong(n)) : QVariant(double(n));
            break;
        }
        case QCborStreamReader::NegativeInteger: {
            // The magnitude, with 0 standing for 2^64: the value is -1 - (n - 1).
            const quint64 m = quint64(m_reader.toNegativeInteger()) - 1;
            // For example, CBOR -5 reads as 5, m is 4, and the value is -1 - 4 = -5. A raw 0 wraps
            // m to 2^64 - 1 and gives the double -2^64.
            value = m <= quint64(std::numeric_limits<qint64>::max()) ? QVariant(qlonglong(-1 - qint64(m)))
                                                                     : QVariant(-1.0 - double(m));
            break;
        }
        case QCborStreamReader::Float16:
            value = QVariant(double(m_reader.toFloat16()));
            break;
        case QCborStreamReader::Float:
            value = QVariant(double(m_reader.toFloat()));
            break;
        case QCborStreamReader::Double:
            value = QVariant(m_reader.toDouble());
            break;
        case QCborStreamReader::SimpleType:
            switch (m_reader.toSimpleType()) {
            case QCborSimpleType::False:
                value = QVariant(false);
                break;
            case QCborSimpleType::True:
                value = QVariant(true);
                break;
            // Null and undefined both leave value invalid, which writeValue sends back as null.
            case QCborSimpleType::Null:
            case QCborSimpleType::Undefined:
                break;
            default:
                fail(QStringLiteral("Tipo CBOR não suportado pelo protocolo."));
            }
            break;
        case QCborStreamReader::String:
            return QVariant(readText()); // reading a string moves past it
        case QCborStreamReader::ByteArray:
            return QVariant(readBytes());
        case QCborStreamReader::Tag:
            return readDateTime(depth);
        case QCborStreamReader::Array: {
            // The declared item count is checked against the bytes left before the list is built.
            // leaveContainer confirms the array really ended.
            checkDeclaredLength(kNodeCost);
            QVariantList list;
            if (!m_reader.enterContainer())
                corrupt();
            while (m_reader.lastError() == QCborError::NoError && m_reader.hasNext())
                list.append(read(depth + 1));
            if (m_reader.lastError() != QCborError::NoError || !m_reader.leaveContainer())
                corrupt();
            return list;
        }
        case QCborStreamReader::Map: {
            checkDeclaredLength(kMapEntryCost);
            QVariantMap map;
            if (!m_reader.enterContainer())
                corrupt();
            while (m_reader.lastError() == QCborError::NoError && m_reader.hasNext()) {
                spend(kMapEntryCost);
                // Keys must be text. A repeated key overwrites the earlier value, as
                // QVariantMap::insert does.
                if (!m_reader.isString())
                    fail(QStringLiteral("Chave de mapa CBOR que não é texto."));
                const QString key = readText();
                // A key with nothing after it inside the map is corrupt.
                if (m_reader.lastError() != QCborError::NoError || !m_reader.hasNext())
                    corrupt();
                map.insert(key, read(depth + 1));
            }
            if (m_reader.lastError() != QCborError::NoError || !m_reader.leaveContainer())
                corrupt();
            return map;
        }
        case QCborStreamReader::Invalid:
        default:
            corrupt();
        }
        // Scalars leave the reader on the item just read, so next() moves past it. Strings, bytes,
        // tags and containers return earlier because their readers have already advanced.
        if (!m_reader.next())
            corrupt();
        return value;
    }

    QCborStreamReader m_reader;
    qint64 m_size;
    qint64 m_budget;
    qint64 m_spent = 0;
};

QString requiredText(const QVariantMap& map, const QString& key)
{
    // A missing key yields an invalid QVariant, so an absent field and a wrongly typed one throw
    // the same message.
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
    // An empty payload is refused here with a message of its own, before any decoding starts.
    if (cbor.isEmpty())
        fail(QStringLiteral("Mensagem vazia: nenhum valor CBOR."));
    return StreamDecoder(cbor).decode();
}

QByteArray frame(const QByteArray& payload)
{
    // The limit is checked before the cast to quint32, so the header always holds the payload's
    // real size.
    if (quint64(payload.size()) > kMaxFrameBytes)
        fail(QStringLiteral("Mensagem de %1 bytes excede o limite de 64 MiB.").arg(payload.size()));
    QByteArray out(kHeaderBytes, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), out.data());
    out.append(payload);
    return out;
}

void FrameReader::append(const QByteArray& bytes)
{
    // Consumed bytes are removed only once they make up at least half the buffer, so small appends
    // do not shift memory each time. An offset of 600 in 1000 bytes is trimmed; an offset of 300
    // is not.
    if (m_offset > 0 && m_offset >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
    m_buffer.append(bytes);
}

std::optional<QByteArray> FrameReader::next()
{
    // next() gives nothing until a full header and payload are buffered. A length over the limit
    // throws at once, without waiting for its bytes.
    if (buffered() < kHeaderBytes)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    if (length > kMaxFrameBytes)
        fail(QStringLiteral("Mensagem de %1 bytes excede o limite de 64 MiB.").arg(length));
    if (buffered() < kHeaderBytes + qsizetype(length))
        return std::nullopt;
    QByteArray payload = m_buffer.mid(m_offset + kHeaderBytes, length);
    m_offset += kHeaderBytes + length;
    // When every buffered byte has been handed out, the buffer is emptied and the offset reset, so
    // no compaction is needed.
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    return payload;
}

QByteArray encodeRequest(const Request& request)
{
    // server, method and args are always written; token, user and writeId only when they are set.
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

QByteArray encodeAuthentication(const QString& token)
{
    return encodeValue(QVariantMap{{QStringLiteral("token"), token}});
}

Request decodeRequest(const QByteArray& payload)
{
    const QVariant value = decodeValue(payload);
    if (value.typeId() != QMetaType::QVariantMap)
        fail(QStringLiteral("Requisição inválida: esperado um mapa."));
    const QVariantMap map = value.toMap();
    Request request;
    // A map with a token and none of server, method or args is an authentication frame, the shape
    // encodeAuthentication writes. Otherwise all three are required, and user and writeId must be
    // text when present.
    if (map.contains(QStringLiteral("token")))
        request.token = requiredText(map, QStringLiteral("token"));
    if (request.token && !map.contains(QStringLiteral("server")) && !map.contains(QStringLiteral("method"))
        && !map.contains(QStringLiteral("args"))) {
        request.authenticationOnly = true;
        return request;
    }
    request.server = requiredText(map, QStringLiteral("server"));
    request.method = requiredText(map, QStringLiteral("method"));
    const QVariant args = map.value(QStringLiteral("args"));
    if (args.typeId() != QMetaType::QVariantList)
        fail(QStringLiteral("Requisição inválida: \"args\" deve ser uma lista."));
    request.args = args.toList();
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
    // The map is written directly with exactly two entries. The values start at depth 1 because
    // they sit inside this map.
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
    // An error key takes precedence over result. Otherwise result must be present, though it may
    // be null.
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
    // out must be a list when present. A missing out gives an empty list, so attemptCall copies
    // nothing back.
    if (out.isValid() && out.typeId() != QMetaType::QVariantList)
        fail(QStringLiteral("Resposta inválida do servidor: \"out\" deve ser uma lista."));
    reply.out = out.toList();
    return reply;
}

} // namespace host::wire
