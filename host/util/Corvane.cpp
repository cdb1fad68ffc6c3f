#include "host/util/Corvane.h"

#include "host/util/DateTime.h"
#include "host/util/Errors.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace host {

HostSettings& hostSettings()
{
    static HostSettings settings;
    return settings;
}

namespace {

// The processing date as the database hands it back: a date or date-time column
// (PostgreSQL), ISO text (SQLite), or already a day number.
double processingDateFrom(const QVariant& value, const QString& branch)
{
    switch (value.typeId()) {
    case QMetaType::QDate:
        return dateToDays(value.toDate());
    case QMetaType::QDateTime:
        return dateTimeToDays(value.toDateTime());
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::LongLong:
        return value.toDouble();
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    const QDateTime dateTime = QDateTime::fromString(text, Qt::ISODate);
    if (dateTime.isValid())
        return dateTimeToDays(dateTime);
    const QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    if (date.isValid())
        return dateToDays(date);
    throw Error(QStringLiteral("Data de processamento inválida para a filial %1: \"%2\".").arg(branch, text));
}

} // namespace

} // namespace host

namespace Corvane {

QString WebURL()
{
    return host::hostSettings().webUrl;
}

int WebPort()
{
    return host::hostSettings().webPort;
}

double DataProc(const QString& branch)
{
    const host::HostSettings& settings = host::hostSettings();
    if (settings.processingDate)
        return settings.processingDate(branch);

    QSqlDatabase db = QSqlDatabase::database(settings.connectionName, false);
    if (!db.isValid() || !db.isOpen())
        throw host::Error(QStringLiteral("A conexão com o banco de dados (%1) não está aberta.")
                              .arg(settings.connectionName));
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT DTPROCFILI FROM FILIAL WHERE CDFILIAL = :CDFILIAL")))
        throw host::Error(QStringLiteral("Erro ao ler a data de processamento da filial %1: %2")
                              .arg(branch, query.lastError().text()));
    query.bindValue(QStringLiteral(":CDFILIAL"), branch);
    if (!query.exec())
        throw host::Error(QStringLiteral("Erro ao ler a data de processamento da filial %1: %2")
                              .arg(branch, query.lastError().text()));
    if (!query.next()) {
        // A branch that is not registered has no processing day of its own: the calendar
        // day stands in, so past months stay blocked. The screen still opens (with empty
        // names) and the server refuses to store anything for it.
        return host::dateToDays(QDate::currentDate());
    }
    const QVariant value = query.value(0);
    if (value.isNull())
        throw host::Error(QStringLiteral("A filial %1 não tem data de processamento.").arg(branch));
    return host::processingDateFrom(value, branch);
}

} // namespace Corvane
