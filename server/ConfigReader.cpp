#include "server/ConfigReader.h"

#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "server/ConfigFields.h"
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

host::Packet readConfigPacket(QSqlDatabase& db, const QString& branch, const QString& service, const QDate& month)
{
    host::Packet packet;
    packet.fields = configFields();

    const QString what = QStringLiteral("a configuração do mês");
    QSqlQuery q(db);
    prepareOrThrow(q, QStringLiteral("SELECT %1 FROM CNFCAMES C "
                             "LEFT JOIN TIPOPRAT T ON T.CDTIPOPRAT = C.CDTIPOPRAT "
                             "LEFT JOIN CNFDISTEMBSERV E ON E.CDCNFDISTEMBSERV = C.CDCONTAINER "
                             "WHERE C.CDFILIAL = ? AND C.CDSERVFILI = ? AND C.DTREFECNFMES = ? "
                             "ORDER BY C.NRORDCNFMES, C.NRSEQCNFMES")
                  .arg(QLatin1String(kConfigColumns)), what);
    q.addBindValue(branch);
    q.addBindValue(service);
    q.addBindValue(sqlDate(db, firstOfMonth(month)));
    execOrThrow(q, what);

    while (q.next()) {
        const QDate stored = q.value(4).toDate();
        if (!stored.isValid())
            throw host::Error(QStringLiteral("Data de referência inválida no banco: \"%1\".").arg(clipped(q.value(4).toString(), 30)));
        host::PacketRow row;
        row.values = {
            text(q.value(0)),  // CDFILIAL
            text(q.value(1)),  // CDSERVFILI
            number(q.value(2)), // NRSEQCNFMES
            number(q.value(3)), // NRORDCNFMES
            host::dateToDays(stored),
            text(q.value(5)),  // CDTIPOPRAT
            text(q.value(6)),  // NMTIPOPRAT
            text(q.value(7)),  // IDOPCCNFMES
            text(q.value(8)),  // IDIMPCNFMES
            text(q.value(9)),  // DSCOMPLTPMES
            QStringLiteral("1"), // ID: the server has the row
            text(q.value(10)), // IDCONCNFMES
            text(q.value(11)), text(q.value(12)), text(q.value(13)), text(q.value(14)),
            text(q.value(15)), text(q.value(16)), text(q.value(17)), // weekdays
            text(q.value(18)), // IDTPPRATFERM
            text(q.value(19)), // CDCONTAINER
            number(q.value(20)), // NRGRUPOEMB
            text(q.value(21)), // IDPROPOSITO
            q.value(19).isNull() ? QVariant() : QVariant(containerName(q.value(19), q.value(22))),
        };
        packet.rows.append(row);
    }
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
