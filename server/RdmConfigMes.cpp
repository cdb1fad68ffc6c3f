#include "server/RdmConfigMes.h"

#include "host/net/ServerResult.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "server/ConfigReader.h"

#include <QDateTime>

#include <cmath>

namespace server {

namespace {

void requireCount(const QString& method, const QVariantList& args, int count)
{
    if (args.size() != count)
        throw host::Error(QStringLiteral("%1 espera %2 argumentos, recebeu %3.").arg(method).arg(count).arg(args.size()));
}

QString textArg(const QString& method, const QVariantList& args, int index, const QString& what)
{
    const QVariant& v = args[index];
    if (v.typeId() != QMetaType::QString)
        throw host::Error(QStringLiteral("%1: o argumento %2 (%3) deve ser texto.").arg(method).arg(index + 1).arg(what));
    return v.toString();
}

// A date-time travels as tag 1; a plain number is taken as days since 1899-12-30, the
// client platform's own date-time scale.
QDate dateArg(const QString& method, const QVariantList& args, int index, const QString& what)
{
    const QVariant& v = args[index];
    QDate date;
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        date = v.toDateTime().date();
        break;
    case QMetaType::QDate:
        date = v.toDate();
        break;
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int:
        if (std::isfinite(v.toDouble()) && std::fabs(v.toDouble()) < 3e6)
            date = host::daysToDate(v.toDouble());
        break;
    default:
        break;
    }
    if (!date.isValid())
        throw host::Error(QStringLiteral("%1: o argumento %2 (%3) deve ser uma data.").arg(method).arg(index + 1).arg(what));
    return date;
}

} // namespace

RdmConfigMes::RdmConfigMes(QSqlDatabase db, WriteOptions writeOptions)
    : m_db(std::move(db)), m_writeOptions(std::move(writeOptions))
{
}

QVariant RdmConfigMes::invoke(const QString& method, QVariantList& args)
{
    if (method.compare(QLatin1String("GetConfig"), Qt::CaseInsensitive) == 0) {
        const QString name = QStringLiteral("GetConfig");
        requireCount(name, args, 3);
        return GetConfig(textArg(name, args, 0, QStringLiteral("filial")),
                         textArg(name, args, 1, QStringLiteral("serviço")),
                         dateArg(name, args, 2, QStringLiteral("mês")));
    }
    if (method.compare(QLatin1String("GravaConfig"), Qt::CaseInsensitive) == 0) {
        const QString name = QStringLiteral("GravaConfig");
        requireCount(name, args, 2);
        if (args[0].typeId() != QMetaType::QByteArray)
            throw host::Error(QStringLiteral("GravaConfig: o argumento 1 (alterações) deve ser um pacote de dados."));
        if (args[1].isValid() && !args[1].isNull() && args[1].typeId() != QMetaType::QString)
            throw host::Error(QStringLiteral("GravaConfig: o argumento 2 (campo de agrupamento) deve ser texto."));
        QString note = args[1].toString();
        const QVariant result = GravaConfig(args[0], note);
        args[1] = note;
        return result;
    }
    if (method.compare(QLatin1String("getEmbalagem"), Qt::CaseInsensitive) == 0) {
        const QString name = QStringLiteral("getEmbalagem");
        requireCount(name, args, 2);
        return getEmbalagem(textArg(name, args, 0, QStringLiteral("distribuição automática")),
                            textArg(name, args, 1, QStringLiteral("distribuição automática recursiva")));
    }
    throw host::Error(QStringLiteral("Método desconhecido: %1.").arg(method));
}

QVariant RdmConfigMes::GetConfig(const QString& branch, const QString& service, const QDate& month)
{
    try {
        const host::Packet config = readConfigPacket(m_db, branch, service, month);
        const host::Packet params = readCardParamPacket(m_db, branch);
        return QVariantList{config.toVariant(), params.toVariant()};
    } catch (const host::Error& e) {
        return host::makeServerError(e.message());
    }
}

QVariant RdmConfigMes::GravaConfig(const QVariant& delta, QString& note)
{
    return writeConfig(m_db, delta, note, m_writeOptions);
}

QVariant RdmConfigMes::getEmbalagem(const QString& dist, const QString& distr)
{
    try {
        return readPackagingPacket(m_db, dist, distr).toVariant();
    } catch (const host::Error& e) {
        return host::makeServerError(e.message());
    }
}

} // namespace server
