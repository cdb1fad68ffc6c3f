/*
 * Builds the server suites' shared setup and the delta packets they send. Running creates a demo
 * database, starts the server on it and points its connection there; call, readMonth and
 * gravaConfig then go through that connection, so start must succeed first. Delta rows are built
 * by modified, deleted and inserted, which place values by column, a position looked up by field
 * name in server::configFields. delta() wraps those rows in a packet with the same field list, so
 * the positions match on the server side. count reads the database directly, bypassing the server.
 */
#pragma once
// Helpers shared by the application-server suites: a demo database with a running server
// and a client connection, and builders for the deltas the screen sends.
#include "host/data/Packet.h"
#include "host/net/NetConnection.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "server/ConfigFields.h"
#include "support/DemoDatabase.h"
#include "support/ServerProcess.h"
#include "support/TestPaths.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

namespace kit {

using Engine = testsupport::DemoDatabase::Engine;

// The demo placed around a fixed day, so the suites know its months:
// February (blocked), March (this month), April (next month, reordered rows), May.
inline const QDate kToday(2025, 3, 20);
inline const QDate kMarch(2025, 3, 1);
inline const QDate kApril(2025, 4, 1);
inline const QDate kMay(2025, 5, 1);
inline const QString kBranch = QStringLiteral("0001");
inline const QString kService = QStringLiteral("00001");
inline const QString kDist = QStringLiteral("DISTRIBUIÇÃO AUTOMÁTICA");
inline const QString kDistr = QStringLiteral("DISTRIBUIÇÃO AUTOMÁTICA RECURSIVA");

// Adds the engine column's rows: call inside _data() around the case rows.
inline void engineColumn()
{
    // Only declares the column; each case row still comes from the caller's own newRow calls.
    QTest::addColumn<Engine>("engine");
}

inline QString tag(Engine engine, const char* name)
{
    // Gives the engine's name, a slash, then the case name, so the same case name yields one
    // distinct tag per engine.
    return testsupport::DemoDatabase::engineName(engine) + QLatin1Char('/') + QLatin1String(name);
}

inline const QList<Engine> kEngines = {Engine::Sqlite, Engine::Postgres};

// One row per engine, for the cases that take nothing but the engine.
inline void engineRows()
{
    engineColumn();
    for (Engine e : kEngines)
        QTest::newRow(qPrintable(testsupport::DemoDatabase::engineName(e))) << e;
}

// A fresh demo database with a server on a free port and a connection to it.
struct Running {
    std::unique_ptr<testsupport::DemoDatabase> db;
    testsupport::ServerProcess server;
    host::NetConnection connection;

    // Replaces any earlier database on each call. If the server fails to start, it warns and
    // returns false with the connection left unaimed; START turns that into a failed check.
    bool start(Engine engine, const QStringList& serverArgs = {})
    {
        db = testsupport::DemoDatabase::create(engine, kToday);
        if (!server.start(db->url(), serverArgs)) {
            qWarning("%s", qPrintable(server.errorString()));
            return false;
        }
        aim(connection);
        return true;
    }

    // Takes any connection, so a second client can be aimed at the same server as the first.
    void aim(host::NetConnection& c)
    {
        c.setServerName(server::kServerObjectName);
        c.setHost(server.host());
        c.setPort(server.port());
    }
};

inline QVariant call(host::NetConnection& c, const QString& method, QVariantList args)
{
    return c.call(method, args);
}

inline host::Packet readMonth(host::NetConnection& c, const QDate& month,
                              const QString& branch = kBranch, const QString& service = kService)
{
    // The month is sent as its first day at midnight. The reply must be a list of exactly two
    // entries, and only the first becomes the returned packet.
    const QVariant result = call(c, QStringLiteral("GetConfig"), {branch, service, QDateTime(month, QTime(0, 0))});
    if (result.typeId() != QMetaType::QVariantList || result.toList().size() != 2)
        throw host::Error(QStringLiteral("GetConfig did not return two packets"));
    return host::Packet::fromVariant(result.toList().at(0));
}

inline QString gravaConfig(host::NetConnection& c, const host::Packet& delta, QString& note)
{
    QVariantList args{delta.toVariant(), note};
    const QVariant result = c.call(QStringLiteral("GravaConfig"), args);
    // The note is read back from the second argument after the call, so whatever the call leaves
    // there reaches the caller; value() gives an empty string if that entry is gone.
    note = args.value(1).toString();
    return result.toString();
}

inline QString gravaConfig(host::NetConnection& c, const host::Packet& delta)
{
    QString note;
    return gravaConfig(c, delta, note);
}

inline int column(const QString& name)
{
    // Fetched once per process, then searched in order; an unknown name throws instead of
    // returning a position.
    static const host::FieldDefs fields = server::configFields();
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].name == name)
            return i;
    throw host::Error(QStringLiteral("no field ") + name);
}

inline QVariant value(const host::PacketRow& row, const QString& name)
{
    // An index past the row's values yields an invalid QVariant rather than failing.
    return row.values.value(column(name));
}

inline host::PacketRow rowBySeq(const host::Packet& p, int seq)
{
    // Returns the first row whose sequence matches; later duplicates are never reached.
    for (const host::PacketRow& r : p.rows)
        if (value(r, QStringLiteral("NRSEQCNFMES")).toInt() == seq)
            return r;
    throw host::Error(QStringLiteral("no row with sequence %1").arg(seq));
}

inline QList<int> seqsInOrder(const host::Packet& p)
{
    QList<int> out;
    for (const host::PacketRow& r : p.rows)
        out << value(r, QStringLiteral("NRSEQCNFMES")).toInt();
    return out;
}

inline host::Packet delta(const QList<host::PacketRow>& rows)
{
    host::Packet p;
    // The field list is the same one column() searches, so positions set by the builders line up
    // with the packet.
    p.isDelta = true;
    p.fields = server::configFields();
    p.rows = rows;
    return p;
}

inline QVariantList withValues(QVariantList values, const QVariantMap& changes)
{
    // Works on a copy, and each key must be a known field or column() throws.
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        values[column(it.key())] = it.value();
    return values;
}

inline host::PacketRow modified(const host::PacketRow& stored, const QVariantMap& changes)
{
    // The stored values become the old side; the new side is those values with the changes written
    // over them.
    return {host::ChangeKind::Modified, stored.values, withValues(stored.values, changes)};
}

inline host::PacketRow deleted(const host::PacketRow& stored)
{
    return {host::ChangeKind::Deleted, stored.values, {}};
}

// A new row as the screen creates it, with the given changes on top.
inline host::PacketRow inserted(const QDate& month, int seq, int order, const QString& dishType,
                                const QVariantMap& changes = {})
{
    // Starts with one null entry per field. Defaults are applied first and changes second, so a
    // change such as IDOPCCNFMES set to S overrides the default N.
    QVariantList values(server::configFields().size());
    const QVariantMap defaults{
        {QStringLiteral("CDFILIAL"), kBranch},
        {QStringLiteral("CDSERVFILI"), kService},
        {QStringLiteral("DTREFECNFMES"), host::dateToDays(month)},
        {QStringLiteral("NRSEQCNFMES"), double(seq)},
        {QStringLiteral("NRORDCNFMES"), double(order)},
        {QStringLiteral("CDTIPOPRAT"), dishType},
        {QStringLiteral("IDOPCCNFMES"), QStringLiteral("N")},
        {QStringLiteral("IDIMPCNFMES"), QStringLiteral("S")},
        {QStringLiteral("IDCONCNFMES"), QStringLiteral("N")},
        {QStringLiteral("IDTPPRATSEGM"), QStringLiteral("S")},
        {QStringLiteral("IDTPPRATTERM"), QStringLiteral("S")},
        {QStringLiteral("IDTPPRATQUAM"), QStringLiteral("S")},
        {QStringLiteral("IDTPPRATQUIM"), QStringLiteral("S")},
        {QStringLiteral("IDTPPRATSEXM"), QStringLiteral("S")},
        {QStringLiteral("IDTPPRATSABM"), QStringLiteral("S")},
        {QStringLiteral("IDTPPRATDOMM"), QStringLiteral("S")},
        {QStringLiteral("IDTPPRATFERM"), QStringLiteral("S")},
        {QStringLiteral("ID"), QStringLiteral("0")},
    };
    return {host::ChangeKind::Inserted, {}, withValues(withValues(values, defaults), changes)};
}

// Counts rows straight from the database (not through the server).
inline int count(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    // Throws both when the query fails and when it returns no row; only the first column of the
    // first row is read.
    if (!q.exec(sql) || !q.next())
        throw host::Error(QStringLiteral("query failed: ") + sql);
    return q.value(0).toInt();
}

} // namespace kit

// Lets Engine be used as a QTest data column type.
Q_DECLARE_METATYPE(kit::Engine)

// Starts a server for the engine; skips the case when PostgreSQL is not available.
#define START(running, engine, ...)                                                     \
    do {                                                                                \
        if ((engine) == Engine::Postgres)                                               \
            PLA_REQUIRE_POSTGRES();                                                     \
        QVERIFY2((running).start((engine), ##__VA_ARGS__), "server did not start");     \
    } while (0)
