#include "server/ConfigReader.h"

#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "server/ConfigFields.h"
#include "server/NativeQuery.h"
#include "server/Packaging.h"
#include "server/ServerLog.h"
#include "server/SqlEngine.h"

#include <QSqlError>
#include <QSqlQuery>

namespace server {

namespace {

// The driver's text (SQL, table names, paths) goes to the log under an incident number.
[[noreturn]] void readFailed(const QSqlQuery& q, const QString& what)
{
    throw host::Error(reportIncident(QStringLiteral("Erro ao ler %1: o banco de dados recusou a consulta.").arg(what),
                                     q.lastError().text()));
}

void prepareOrThrow(QSqlQuery& q, const QString& sql, const QString& what)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        readFailed(q, what);
}

void execOrThrow(QSqlQuery& q, const QString& what)
{
    if (!q.exec())
        readFailed(q, what);
}

QVariant text(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

QVariant number(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(v.toDouble());
}

const char* const kConfigColumns =
    "C.CDFILIAL, C.CDSERVFILI, C.NRSEQCNFMES, C.NRORDCNFMES, C.DTREFECNFMES, C.CDTIPOPRAT, "
    "T.NMTIPOPRAT, C.IDOPCCNFMES, C.IDIMPCNFMES, C.DSCOMPLTPMES, C.IDCONCNFMES, "
    "C.IDTPPRATSEGM, C.IDTPPRATTERM, C.IDTPPRATQUAM, C.IDTPPRATQUIM, C.IDTPPRATSEXM, "
    "C.IDTPPRATSABM, C.IDTPPRATDOMM, C.IDTPPRATFERM, C.CDCONTAINER, C.NRGRUPOEMB, "
    "C.IDPROPOSITO, E.NMCNFDISTEMBSERV";

QString containerName(const QVariant& code, const QVariant& storedName)
{
    const QString c = code.toString();
    if (c == kAutoDistributionCode)
        return kAutoDistributionName;
    if (c == kAutoDistributionRecursiveCode)
        return kAutoDistributionRecursiveName;
    return storedName.toString();
}

} // namespace

namespace {

// One configuration row from the columns of kConfigColumns, read through either path.
template <class Cells>
host::PacketRow configRow(const Cells& c)
{
    const auto text = [&](int i) { return c.isNull(i) ? QVariant() : QVariant(c.text(i)); };
    const auto number = [&](int i) { return c.isNull(i) ? QVariant() : QVariant(c.number(i)); };
    const QDate stored = c.date(4);
    if (!stored.isValid())
        throw host::Error(QStringLiteral("Data de referência inválida no banco: \"%1\".")
                              .arg(clipped(c.isNull(4) ? QString() : c.text(4), 30)));
    host::PacketRow row;
    row.values = {
        text(0),  // CDFILIAL
        text(1),  // CDSERVFILI
        number(2), // NRSEQCNFMES
        number(3), // NRORDCNFMES
        host::dateToDays(stored),
        text(5),  // CDTIPOPRAT
        text(6),  // NMTIPOPRAT
        text(7),  // IDOPCCNFMES
        text(8),  // IDIMPCNFMES
        text(9),  // DSCOMPLTPMES
        QStringLiteral("1"), // ID: the server has the row
        text(10), // IDCONCNFMES
        text(11), text(12), text(13), text(14), text(15), text(16), text(17), // weekdays
        text(18), // IDTPPRATFERM
        text(19), // CDCONTAINER
        number(20), // NRGRUPOEMB
        text(21), // IDPROPOSITO
        c.isNull(19) ? QVariant() : QVariant(containerName(c.text(19), c.isNull(22) ? QVariant() : QVariant(c.text(22)))),
    };
    return row;
}

struct QtCells {
    const QSqlQuery& q;
    bool isNull(int i) const { return q.value(i).isNull(); }
    QString text(int i) const { return q.value(i).toString(); }
    double number(int i) const { return q.value(i).toDouble(); }
    QDate date(int i) const { return q.value(i).toDate(); }
};

struct NativeCells {
    const NativeRows& rows;
    bool isNull(int i) const { return rows.isNull(i); }
    QString text(int i) const { return rows.text(i); }
    double number(int i) const { return rows.number(i); }
    // The conversion Qt SQL applies to a date it receives as text.
    QDate date(int i) const { return rows.isNull(i) ? QDate() : QVariant(rows.text(i)).toDate(); }
};

} // namespace

host::Packet readConfigPacket(QSqlDatabase& db, const QString& branch, const QString& service, const QDate& month)
{
    host::Packet packet;
    packet.fields = configFields();

    const QString what = QStringLiteral("a configuração do mês");
    const QString sql = QStringLiteral("SELECT %1 FROM CNFCAMES C "
                                       "LEFT JOIN TIPOPRAT T ON T.CDTIPOPRAT = C.CDTIPOPRAT "
                                       "LEFT JOIN CNFDISTEMBSERV E ON E.CDCNFDISTEMBSERV = C.CDCONTAINER "
                                       "WHERE C.CDFILIAL = ? AND C.CDSERVFILI = ? AND C.DTREFECNFMES = ? "
                                       "ORDER BY C.NRORDCNFMES, C.NRSEQCNFMES")
                            .arg(QLatin1String(kConfigColumns));
    const QDate first = firstOfMonth(month);

    if (auto rows = nativeSelect(db, sql.toUtf8(),
                                 {branch.toUtf8(), service.toUtf8(), first.toString(Qt::ISODate).toUtf8()}, what)) {
        while (rows->next())
            packet.rows.append(configRow(NativeCells{*rows}));
        return packet;
    }

    QSqlQuery q(db);
    prepareOrThrow(q, sql, what);
    q.addBindValue(branch);
    q.addBindValue(service);
    q.addBindValue(sqlDate(db, first));
    execOrThrow(q, what);
    while (q.next())
        packet.rows.append(configRow(QtCells{q}));
    return packet;
}

host::Packet readCardParamPacket(QSqlDatabase& db, const QString& branch)
{
    host::Packet packet;
    packet.fields = cardParamFields();

    const QString what = QStringLiteral("os parâmetros do cardápio");
    QSqlQuery q(db);
    prepareOrThrow(q, QStringLiteral("SELECT QTDIABLOQCAR, IDSOMACOMEST FROM PARAMCARD WHERE CDFILIAL = ?"), what);
    q.addBindValue(branch);
    execOrThrow(q, what);

    host::PacketRow row;
    if (q.next())
        row.values = {number(q.value(0)), text(q.value(1))};
    else
        row.values = {QVariant(), QVariant()};
    packet.rows.append(row);
    return packet;
}

host::Packet readPackagingPacket(QSqlDatabase& db, const QString& autoLabel, const QString& autoRecursiveLabel)
{
    host::Packet packet;
    packet.fields = packagingFields();
    const int nameSize = packet.fields[packet.fieldIndex(QStringLiteral("NOME"))].size;

    const auto autoRow = [&](const QString& code, const QString& label) {
        host::PacketRow row;
        row.values = {code, QVariant(), label.left(nameSize), kAutoDistributionPurpose, QVariant()};
        return row;
    };
    packet.rows.append(autoRow(kAutoDistributionCode, autoLabel));
    packet.rows.append(autoRow(kAutoDistributionRecursiveCode, autoRecursiveLabel));

    const QString what = QStringLiteral("as embalagens");
    QSqlQuery q(db);
    prepareOrThrow(q, QStringLiteral("SELECT CDCNFDISTEMBSERV, CDCONTAINER, NMCNFDISTEMBSERV, IDPROPOSITO, NRORDEM "
                                     "FROM CNFDISTEMBSERV ORDER BY NRORDEM, CDCNFDISTEMBSERV"), what);
    execOrThrow(q, what);
    while (q.next()) {
        host::PacketRow row;
        row.values = {text(q.value(0)), text(q.value(1)), text(q.value(2)), text(q.value(3)), number(q.value(4))};
        packet.rows.append(row);
    }
    return packet;
}

} // namespace server
