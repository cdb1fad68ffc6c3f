// Bad input, many thousands of cases from a fixed seed.
//
// In process: the wire decoders (values, requests, replies, frames) and the data-packet
// decoder get mutated copies of sound input, cut at the byte level and at the level of
// the decoded values (a node swapped for one of another type); only host::Error may
// escape, and whatever is accepted survives a round trip. Frame boundaries survive any
// way the stream is cut into reads.
//
// Against the running server: random, mutated, truncated, extended, mis-framed and
// deeply nested frames, wrong types and methods, over a few connections. Every frame gets
// an answer or a closed connection within bounded waits; the server stays up, still
// answers a sound request, and ends cleanly (no sanitizer report) when told to stop.
#include "ConfigTestKit.h"
#include "RawClient.h"

#include "host/net/Wire.h"

#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

using namespace kit;
using host::Packet;

namespace {

constexpr quint32 kSeed = 8119;

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.left(120).toHex(' '));
}

QCborValue randomScalar(QRandomGenerator& rng)
{
    switch (rng.bounded(12)) {
    case 0: return QCborValue(QCborValue::Null);
    case 1: return QCborValue(QCborValue::Undefined);
    case 2: return QCborValue(bool(rng.bounded(2)));
    case 3: return QCborValue(qint64(rng.generate64()));
    case 4: return QCborValue(std::numeric_limits<double>::quiet_NaN());
    case 5: return QCborValue(rng.generateDouble() * 1e308 * (rng.bounded(2) ? 1 : -1));
    case 6: return QCborValue(QString(int(rng.bounded(40)), QChar(u'é')));
    case 7: return QCborValue(QByteArray(int(rng.bounded(40)), char(rng.bounded(256))));
    case 8: return QCborValue(QCborTag(rng.bounded(300)), QCborValue(qint64(rng.bounded(100000))));
    case 9: return QCborValue(QCborKnownTags::DateTimeString, QStringLiteral("not a date"));
    case 10: return QCborValue(QCborSimpleType(quint8(rng.bounded(20, 24))));
    default: return QCborValue(QCborArray{QCborValue(1), QCborMap{{QCborValue(2), QCborValue(3)}}});
    }
}

// A copy of the value with one node somewhere replaced by a value of a random type.
QCborValue mutateTree(const QCborValue& v, QRandomGenerator& rng, int depth = 0)
{
    const bool descend = (v.isArray() || v.isMap()) && depth < 8 && rng.bounded(4) != 0;
    if (!descend)
        return randomScalar(rng);
    if (v.isArray()) {
        QCborArray a = v.toArray();
        if (a.isEmpty())
            return randomScalar(rng);
        const qsizetype i = rng.bounded(int(a.size()));
        switch (rng.bounded(6)) {
        case 0: a.removeAt(i); break;
        case 1: a.append(randomScalar(rng)); break;
        default: a[i] = mutateTree(a.at(i), rng, depth + 1); break;
        }
        return a;
    }
    QCborMap m = v.toMap();
    if (m.isEmpty())
        return randomScalar(rng);
    const QCborValue key = m.keys().at(rng.bounded(int(m.size())));
    switch (rng.bounded(6)) {
    case 0: m.remove(key); break;
    case 1: m.insert(QCborValue(qint64(rng.bounded(10))), randomScalar(rng)); break;
    default: m.insert(key, mutateTree(m.value(key), rng, depth + 1)); break;
    }
    return m;
}

QByteArray mutateBytes(QByteArray bytes, QRandomGenerator& rng)
{
    const int mutations = int(rng.bounded(1, 4));
    for (int m = 0; m < mutations; ++m) {
        if (bytes.isEmpty())
            bytes.append(char(rng.bounded(256)));
        const int at = int(rng.bounded(int(bytes.size())));
        switch (rng.bounded(6)) {
        case 0: bytes[at] = char(bytes[at] ^ (1 << rng.bounded(8))); break;
        case 1: bytes[at] = char(rng.bounded(256)); break;
        case 2: bytes.truncate(at); break;
        case 3: bytes.insert(at, char(rng.bounded(256))); break;
        case 4: bytes.remove(at, int(rng.bounded(1, 9))); break;
        default: bytes.append(QByteArray(int(rng.bounded(1, 16)), char(rng.bounded(256)))); break;
        }
    }
    return bytes;
}

QByteArray deepNesting(int depth, bool maps)
{
    QByteArray bytes;
    for (int i = 0; i < depth; ++i)
        bytes += maps ? QByteArray("\xa1\x61k", 3) : QByteArray("\x81", 1);
    bytes += char(0);
    return bytes;
}

QByteArray header(quint32 length)
{
    QByteArray h(4, 0);
    qToBigEndian(length, h.data());
    return h;
}

Packet aprilLikeDelta()
{
    return delta({inserted(kApril, 10, 10, QStringLiteral("11"), {{QStringLiteral("DSCOMPLTPMES"), QStringLiteral("NOVO")}}),
                  inserted(kMay, 1, 1, QStringLiteral("02"))});
}

QList<QByteArray> soundRequests()
{
    using host::wire::encodeRequest;
    const QString name = server::kServerObjectName;
    return {
        encodeRequest({name, QStringLiteral("GetConfig"), {kBranch, kService, QDateTime(kApril, QTime(0, 0))}, std::nullopt}),
        encodeRequest({name, QStringLiteral("GetConfig"), {kBranch, kService, 45762.0}, QStringLiteral("tok")}),
        encodeRequest({name, QStringLiteral("GravaConfig"), {aprilLikeDelta().toVariant(), QString()}, std::nullopt}),
        encodeRequest({name, QStringLiteral("getEmbalagem"), {kDist, kDistr}, std::nullopt}),
    };
}

QList<QByteArray> soundReplies()
{
    using namespace host::wire;
    const QVariantList packets{aprilLikeDelta().toVariant(), QVariantMap{{QStringLiteral("serverError"), QStringLiteral("x")}}};
    return {encodeResult(packets, {kBranch, 1.5, QVariant()}), encodeResult(QString(), {QByteArray("\x01"), QString()}),
            encodeError(QStringLiteral("Método desconhecido"))};
}

// One input from the seeds: a byte-level or a value-level mutation, or noise.
QByteArray mutatedInput(const QList<QByteArray>& seeds, QRandomGenerator& rng)
{
    const QByteArray seed = seeds[int(rng.bounded(int(seeds.size())))];
    switch (rng.bounded(5)) {
    case 0: {
        QByteArray noise(int(rng.bounded(1, 200)), 0);
        for (char& c : noise)
            c = char(rng.bounded(256));
        return noise;
    }
    case 1:
    case 2:
        return mutateBytes(seed, rng);
    default:
        return mutateTree(QCborValue::fromCbor(seed), rng).toCbor();
    }
}

// Calls decode and reports anything but success or host::Error as a failure message.
template <class Decode>
QString decodeCleanly(const QByteArray& input, Decode decode, int& refused)
{
    try {
        decode(input);
    } catch (const host::Error& e) {
        ++refused;
        if (e.message().isEmpty())
            return QStringLiteral("refused without a reason: ") + hex(input);
    } catch (const std::exception& e) {
        return QStringLiteral("%1 escaped for %2").arg(QString::fromLocal8Bit(e.what()), hex(input));
    } catch (...) {
        return QStringLiteral("unknown exception for ") + hex(input);
    }
    return QString();
}

using Decoder = std::function<void(const QByteArray&)>;
using SeedList = QList<QByteArray>;

} // namespace

Q_DECLARE_METATYPE(Decoder)

class TestBadInput : public QObject {
    Q_OBJECT

private slots:
    void decodersRefuseCleanly_data();
    void decodersRefuseCleanly();
    void frameBoundariesSurviveAnyCut();
    void serverSurvivesBadFrames();
};

void TestBadInput::decodersRefuseCleanly_data()
{
    QTest::addColumn<SeedList>("seeds");
    QTest::addColumn<Decoder>("decode");

    const auto roundTripRequest = [](const QByteArray& bytes) {
        const host::wire::Request r = host::wire::decodeRequest(bytes);
        const host::wire::Request back = host::wire::decodeRequest(host::wire::encodeRequest(r));
        if (back.method != r.method || back.server != r.server || back.args.size() != r.args.size())
            throw std::runtime_error("request changed in a round trip");
    };
    const auto roundTripReply = [](const QByteArray& bytes) {
        const host::wire::Reply r = host::wire::decodeReply(bytes);
        const QByteArray again = r.isError ? host::wire::encodeError(r.error) : host::wire::encodeResult(r.result, r.out);
        const host::wire::Reply back = host::wire::decodeReply(again);
        if (back.isError != r.isError || back.error != r.error || back.out.size() != r.out.size())
            throw std::runtime_error("reply changed in a round trip");
    };
    const auto roundTripValue = [](const QByteArray& bytes) {
        const QVariant v = host::wire::decodeValue(bytes);
        host::wire::decodeValue(host::wire::encodeValue(v));
    };
    const auto roundTripPacket = [](const QByteArray& bytes) {
        const Packet p = Packet::decode(bytes);
        if (Packet::decode(p.encode()).rows.size() != p.rows.size())
            throw std::runtime_error("packet changed in a round trip");
    };
    QList<QByteArray> values = soundRequests() + soundReplies();
    values << deepNesting(200, false) << deepNesting(200, true);
    QTest::newRow("value") << values << Decoder(roundTripValue);
    QTest::newRow("request") << soundRequests() << Decoder(roundTripRequest);
    QTest::newRow("reply") << soundReplies() << Decoder(roundTripReply);
    QTest::newRow("packet, value-level")
        << SeedList{aprilLikeDelta().encode(), delta({deleted({host::ChangeKind::Unmodified, {}, aprilLikeDelta().rows[0].values})}).encode()}
        << Decoder(roundTripPacket);
}

void TestBadInput::decodersRefuseCleanly()
{
    QFETCH(SeedList, seeds);
    QFETCH(Decoder, decode);
    QRandomGenerator rng(kSeed);
    int refused = 0;
    constexpr int kCases = 6000;
    for (int i = 0; i < kCases; ++i) {
        const QByteArray input = mutatedInput(seeds, rng);
        const QString failure = decodeCleanly(input, decode, refused);
        QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("case %1: %2").arg(i).arg(failure)));
    }
    // Extreme nesting is refused, not followed down the stack.
    for (bool maps : {false, true})
        QVERIFY2(decodeCleanly(deepNesting(200000, maps), decode, refused).isEmpty(), "deep nesting");
    QVERIFY(refused > 0);
}

void TestBadInput::frameBoundariesSurviveAnyCut()
{
    QRandomGenerator rng(kSeed);
    for (int round = 0; round < 300; ++round) {
        QList<QByteArray> payloads;
        QByteArray stream;
        const int frames = int(rng.bounded(1, 8));
        for (int f = 0; f < frames; ++f) {
            QByteArray payload(int(rng.bounded(0, 3000)), 0);
            for (char& c : payload)
                c = char(rng.bounded(256));
            payloads << payload;
            stream += host::wire::frame(payload);
        }
        // A frame announcing more than the limit ends the stream with an error.
        const bool oversized = rng.bounded(4) == 0;
        if (oversized)
            stream += header(host::wire::kMaxFrameBytes + 1 + rng.bounded(1000));

        host::wire::FrameReader reader;
        QList<QByteArray> got;
        bool refused = false;
        for (qsizetype at = 0; at < stream.size() && !refused;) {
            const qsizetype cut = qMin<qsizetype>(stream.size() - at, rng.bounded(1, 700));
            reader.append(stream.mid(at, cut));
            at += cut;
            try {
                while (auto payload = reader.next())
                    got << *payload;
            } catch (const host::Error&) {
                refused = true;
            }
        }
        QCOMPARE(got, payloads);
        QCOMPARE(refused, oversized);
        if (!oversized)
            QCOMPARE(reader.buffered(), 0);
    }
}

void TestBadInput::serverSurvivesBadFrames()
{
    Running r;
    QVERIFY(r.start(Engine::Sqlite));
    const QList<QByteArray> seeds = soundRequests();
    QRandomGenerator rng(kSeed);

    constexpr int kConnections = 4;
    std::vector<std::unique_ptr<RawClient>> clients(kConnections);
    const auto reconnect = [&](int i) {
        clients[i] = std::make_unique<RawClient>();
        return clients[i]->connectTo(r.server.host(), r.server.port());
    };
    for (int i = 0; i < kConnections; ++i)
        QVERIFY(reconnect(i));

    int errors = 0, results = 0, closed = 0;
    constexpr int kCases = 4000;
    for (int i = 0; i < kCases; ++i) {
        const int c = i % kConnections;
        RawClient& client = *clients[c];
        QByteArray bytes;
        bool complete = true; // the frame as sent is whole, so an answer is due
        switch (rng.bounded(10)) {
        case 0: // a sound frame of noise
        case 1:
        case 2:
        case 3:
        case 4:
            bytes = host::wire::frame(mutatedInput(seeds, rng));
            break;
        case 5: { // wrong types in the arguments, or a wrong method or object
            QCborMap request = QCborValue::fromCbor(seeds[int(rng.bounded(int(seeds.size())))]).toMap();
            QCborArray args = request.value(QStringLiteral("args")).toArray();
            switch (rng.bounded(4)) {
            case 0: request.insert(QStringLiteral("method"), randomScalar(rng)); break;
            case 1: request.insert(QStringLiteral("server"), QStringLiteral("Pla00119.rdmOutro")); break;
            case 2: request.insert(QStringLiteral("args"), randomScalar(rng)); break;
            default:
                if (!args.isEmpty())
                    args[rng.bounded(int(args.size()))] = randomScalar(rng);
                request.insert(QStringLiteral("args"), args);
                break;
            }
            bytes = host::wire::frame(request.toCborValue().toCbor());
            break;
        }
        case 6: // deep nesting
            bytes = host::wire::frame(deepNesting(int(rng.bounded(500, 100000)), rng.bounded(2)));
            break;
        case 7: { // the header announces less than follows: the rest is read as the next frame
            const QByteArray payload = seeds[int(rng.bounded(int(seeds.size())))];
            bytes = header(quint32(rng.bounded(int(payload.size())))) + payload;
            complete = false;
            break;
        }
        case 8: { // the header announces more than follows, or a huge length
            const QByteArray payload = seeds[int(rng.bounded(int(seeds.size())))];
            bytes = header(rng.bounded(2) ? quint32(payload.size() + rng.bounded(1, 100))
                                          : quint32(host::wire::kMaxFrameBytes + rng.bounded(1, 1000)))
                + payload;
            complete = false;
            break;
        }
        default: // a frame cut short, then the connection given up
            bytes = host::wire::frame(seeds[int(rng.bounded(int(seeds.size())))]);
            bytes.truncate(rng.bounded(1, int(bytes.size())));
            complete = false;
            break;
        }
        client.send(bytes);
        if (!complete) {
            // Nothing sure is due; the connection is given up and the server must cope.
            QVERIFY(reconnect(c));
            continue;
        }
        std::optional<host::wire::Reply> reply;
        try {
            reply = client.reply(20000);
        } catch (const host::Error& e) {
            QFAIL(qPrintable(QStringLiteral("case %1: broken reply: %2").arg(i).arg(e.message())));
        }
        if (reply) {
            (reply->isError ? errors : results)++;
            continue;
        }
        // No answer: only acceptable when the server closed the connection.
        QVERIFY2(client.socket().state() != QAbstractSocket::ConnectedState,
                 qPrintable(QStringLiteral("case %1: no answer and the connection still open: %2").arg(i).arg(hex(bytes))));
        QVERIFY2(r.server.isRunning(), qPrintable(QStringLiteral("case %1 ended the server: %2\n%3")
                                                      .arg(i).arg(hex(bytes), r.server.standardError().right(2000))));
        ++closed;
        QVERIFY(reconnect(c));
    }
    qInfo("%d error replies, %d results, %d closed connections", errors, results, closed);
    QVERIFY(errors > 0);

    // Still serving, on a new connection and on the ones it kept.
    QVERIFY(r.server.isRunning());
    QCOMPARE(readMonth(r.connection, kMarch).fields, server::configFields());
    for (auto& client : clients) {
        client->sendRequest(QStringLiteral("GetConfig"), {kBranch, kService, QDateTime(kMarch, QTime(0, 0))});
        const auto reply = client->reply(20000);
        QVERIFY(reply && !reply->isError);
    }

    // An orderly stop: a sanitized build reports leaks or errors here.
    QVERIFY(r.server.terminate());
    const QString log = r.server.standardError();
    QCOMPARE(r.server.exitCode(), 0);
    QVERIFY2(!log.contains(QLatin1String("Sanitizer")) && !log.contains(QLatin1String("runtime error")),
             qPrintable(log.right(4000)));
}

QTEST_GUILESS_MAIN(TestBadInput)
#include "tst_badinput.moc"
