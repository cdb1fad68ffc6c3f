#include "server/ConfigFields.h"

namespace server {

namespace {

using host::Alignment;
using host::FieldDef;
using host::FieldType;

constexpr int kDefaultFlags = host::InWhere | host::InUpdate;
constexpr int kNoFlags = 0;

FieldDef field(const char* name, FieldType type, int size, const QString& label, bool visible,
               const QString& origin = QString(), int flags = kDefaultFlags)
{
    FieldDef f;
    f.name = QString::fromLatin1(name);
    f.type = type;
    f.size = size;
    f.displayLabel = label;
    f.visible = visible;
    f.origin = origin;
    f.providerFlags = flags;
    return f;
}

QString origin(const char* table, const char* column)
{
    return QStringLiteral("DBCORVANE.%1.%2").arg(QLatin1String(table), QLatin1String(column));
}

FieldDef weekday(const char* name, const QString& label)
{
    FieldDef f = field(name, FieldType::FixedString, 4, label, false);
    f.displayWidth = 1;
    return f;
}

FieldDef centred(FieldDef f)
{
    f.alignment = Alignment::Center;
    return f;
}

} // namespace

host::FieldDefs configFields()
{
    const bool shown = true;
    const bool hidden = false;
    return {
        field("CDFILIAL", FieldType::String, 4, QString(), hidden, origin("CNFCAMES", "CDFILIAL"), kNoFlags),
        field("CDSERVFILI", FieldType::String, 5, QString(), hidden, origin("CNFCAMES", "CDSERVFILI"), kNoFlags),
        field("NRSEQCNFMES", FieldType::Float, 0, QString(), hidden),
        field("NRORDCNFMES", FieldType::Float, 0, QStringLiteral("Ordem"), hidden, QString(), kNoFlags),
        field("DTREFECNFMES", FieldType::DateTime, 0, QString(), hidden, origin("CNFCAMES", "DTREFECNFMES"), kNoFlags),
        field("CDTIPOPRAT", FieldType::String, 2, QStringLiteral("Tipo de Prato"), shown,
              origin("CNFCAMES", "CDTIPOPRAT"), kNoFlags),
        field("NMTIPOPRAT", FieldType::String, 15, QStringLiteral("Nome do Tipo de Prato"), shown,
              origin("TIPOPRAT", "NMTIPOPRAT"), kNoFlags),
        centred(field("IDOPCCNFMES", FieldType::String, 1, QStringLiteral("Opção"), hidden,
                      origin("CNFCAMES", "IDOPCCNFMES"), kNoFlags)),
        centred(field("IDIMPCNFMES", FieldType::String, 1, QStringLiteral("Impressão"), hidden,
                      origin("CNFCAMES", "IDIMPCNFMES"), kNoFlags)),
        field("DSCOMPLTPMES", FieldType::String, 15, QStringLiteral("Complemento"), shown),
        field("ID", FieldType::FixedString, 1, QString(), hidden),
        field("IDCONCNFMES", FieldType::FixedString, 1, QStringLiteral("Consiste Comensais"), hidden),
        weekday("IDTPPRATSEGM", QStringLiteral("Seg")),
        weekday("IDTPPRATTERM", QStringLiteral("Ter")),
        weekday("IDTPPRATQUAM", QStringLiteral("Qua")),
        weekday("IDTPPRATQUIM", QStringLiteral("Qui")),
        weekday("IDTPPRATSEXM", QStringLiteral("Sex")),
        weekday("IDTPPRATSABM", QStringLiteral("Sáb")),
        weekday("IDTPPRATDOMM", QStringLiteral("Dom")),
        field("IDTPPRATFERM", FieldType::FixedString, 1, QStringLiteral("Feriado"), hidden),
        field("CDCONTAINER", FieldType::String, 5, QStringLiteral("Embalagem"), hidden),
        field("NRGRUPOEMB", FieldType::Float, 0, QStringLiteral("Agrupamento"), shown),
        field("IDPROPOSITO", FieldType::String, 1, QString(), hidden),
        field("NMCONTAINER", FieldType::String, 40, QStringLiteral("Embalagem"), shown),
    };
}

host::FieldDefs cardParamFields()
{
    return {
        field("QTDIABLOQCAR", FieldType::Float, 0, QString(), true),
        field("IDSOMACOMEST", FieldType::String, 1, QString(), true),
    };
}

host::FieldDefs packagingFields()
{
    return {
        field("CDCNFDISTEMBSERV", FieldType::String, 5, QStringLiteral("Código"), true),
        field("CDCONTAINER", FieldType::String, 5, QString(), false),
        field("NOME", FieldType::String, 40, QStringLiteral("Nome"), true),
        field("IDPROPOSITO", FieldType::String, 1, QString(), false),
        field("NRORDEM", FieldType::Float, 0, QString(), false),
    };
}

} // namespace server
