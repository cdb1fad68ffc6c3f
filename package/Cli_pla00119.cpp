// The screen unit's entry points and globals. The form instance is created through the
// host application object, which owns it and frees it when the application ends; an
// entry point neither looks for nor reuses an earlier instance.
#include "package/Cli_pla00119.h"

#include "host/forms/CreateForm.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "screen/TfrmConfigMes.h"

extern "C" {
PLA_EXPORT TfrmConfigMes* frmConfigMes = nullptr;
PLA_EXPORT bool boPrimVez = false;
}

namespace {

QString argumentError(int element, const QString& reason)
{
    return QStringLiteral("IniProc: o elemento %1 dos argumentos %2.").arg(element).arg(reason);
}

// Elements of a variant array convert as the classic variant rules allow: text and
// numbers to text, numbers and dates to a date-time value. Anything else (null, arrays,
// maps, unparsable text) is refused with a clear error.
QString elementAsString(const QVariantList& args, int element)
{
    const QVariant& value = args.at(element);
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QChar:
    case QMetaType::QByteArray:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return value.toString();
    default:
        throw host::Error(argumentError(element, QStringLiteral("não pode ser convertido em texto")));
    }
}

double elementAsDateTime(const QVariantList& args, int element)
{
    const QVariant& value = args.at(element);
    switch (value.typeId()) {
    case QMetaType::QDate:
        return host::dateToDays(value.toDate());
    case QMetaType::QDateTime:
        return host::dateTimeToDays(value.toDateTime());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double days = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return days;
        break;
    }
    default:
        break;
    }
    throw host::Error(argumentError(element, QStringLiteral("não pode ser convertido em data")));
}

} // namespace

extern "C" {

void IniProc(const QVariant& Args)
{
    if (!Args.isValid() || Args.isNull())
        return;
    if (Args.typeId() != QMetaType::QVariantList)
        throw host::Error(QStringLiteral("IniProc: os argumentos devem ser um vetor de variantes "
                                         "(filial, serviço, mês)."));
    const QVariantList args = Args.toList();
    if (args.size() < 3)
        throw host::Error(QStringLiteral("IniProc: são necessários 3 argumentos (filial, serviço, mês); "
                                         "recebidos %1.").arg(args.size()));
    // Read in the order month, service, branch.
    const double month = elementAsDateTime(args, 2);
    const QString service = elementAsString(args, 1);
    const QString branch = elementAsString(args, 0);
    CriaConfigMes(branch, service, month);
}

void CriaConfigMes(const QString& CdFilial, const QString& CdServico, double Mes)
{
    frmConfigMes = host::createForm<TfrmConfigMes>();
    frmConfigMes->medCdFilial->setText(CdFilial);
    frmConfigMes->medCdServico->setText(CdServico);
    frmConfigMes->depMes->setDateValue(Mes);
    frmConfigMes->exec();
}

} // extern "C"
