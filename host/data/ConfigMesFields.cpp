/*
 * Builds, once and on first use, the column table of the monthly configuration packet: each column
 * pairs its packet field definition with how it is stored (text size, allowed codes, whole-number
 * range, month, position in the key) or marks it as shown only. configColumns keeps the packet's
 * field order, and configFields copies the field definitions in that same order.
 * storedConfigColumns keeps only the stored columns, with the key parts first. The card-parameter
 * and packaging field lists are separate and are rebuilt on every call.
 */
#include "host/data/ConfigMesFields.h"

#include <algorithm>

namespace host::configmes {

namespace {

// def applies these flags unless a column passes kNoFlags, as the key texts, the month, the order
// number and the coded options do.
constexpr int kDefaultFlags = InWhere | InUpdate;
constexpr int kNoFlags = 0;

// Allowed codes of the yes/no columns, weekday flags included.
const QStringList kFlag = {QStringLiteral("S"), QStringLiteral("N")};
// Purpose of the packaging entry a row carries: "A" automatic distribution, "C" groups
// the dishes of a menu (fixed grouping number), "I" individual.
const QStringList kPurpose = {QStringLiteral("A"), QStringLiteral("C"), QStringLiteral("I")};

// For example, origin("CNFCAMES", "CDFILIAL") gives "DBCORVANE.CNFCAMES.CDFILIAL".
QString origin(const char* table, const char* column)
{
    return QStringLiteral("DBCORVANE.%1.%2").arg(QLatin1String(table), QLatin1String(column));
}

FieldDef def(const char* name, FieldType type, int size, const QString& label, bool visible,
             const QString& fieldOrigin = QString(), int flags = kDefaultFlags)
{
    return makeFieldDef(name, type, size, label, visible, fieldOrigin, flags);
}

// Builders for the columns, each starting from its packet field.
Column shownOnly(FieldDef f)
{
    Column c;
    c.field = std::move(f);
    return c;
}

// A keyPart of 0 leaves the column out of the key. A positive keyPart is its place in the key,
// which storedConfigColumns sorts by.
Column storedAs(FieldDef f, Rule rule, bool required, int keyPart = 0)
{
    Column c;
    c.field = std::move(f);
    c.stored = true;
    c.rule = rule;
    c.required = required;
    c.keyPart = keyPart;
    return c;
}

Column text(FieldDef f, int storedSize, bool required, int keyPart = 0, const QString& references = QString())
{
    Column c = storedAs(std::move(f), Rule::Text, required, keyPart);
    c.storedSize = storedSize;
    c.references = references;
    return c;
}

// A coded column is always stored in one character, whatever size its packet field has.
Column codes(FieldDef f, const QStringList& allowed, bool required)
{
    Column c = storedAs(std::move(f), Rule::Codes, required);
    c.storedSize = 1;
    c.allowed = allowed;
    return c;
}

Column whole(FieldDef f, qint64 min, qint64 max, bool required, int keyPart = 0)
{
    Column c = storedAs(std::move(f), Rule::Whole, required, keyPart);
    c.min = min;
    c.max = max;
    return c;
}

Column month(FieldDef f, int keyPart)
{
    return storedAs(std::move(f), Rule::Month, true, keyPart);
}

FieldDef centred(FieldDef f)
{
    f.alignment = Alignment::Center;
    return f;
}

// A weekday flag: four characters in the packet, one shown, one stored.
Column weekday(const char* name, const QString& label)
{
    // displayWidth 1 shows one of the field's four characters, and codes() stores one.
    FieldDef f = def(name, FieldType::FixedString, 4, label, false);
    f.displayWidth = 1;
    return codes(f, kFlag, true);
}

QList<Column> buildColumns()
{
    const bool shown = true;
    const bool hidden = false;
    // The list order is the packet's field order. The key parts are CDFILIAL 1, CDSERVFILI 2,
    // DTREFECNFMES 3 and NRSEQCNFMES 4, so in the stored order the month comes before the sequence
    // number even though it follows it here.
    return {
        text(def("CDFILIAL", FieldType::String, 4, QString(), hidden, origin("CNFCAMES", "CDFILIAL"), kNoFlags),
             4, true, 1),
        text(def("CDSERVFILI", FieldType::String, 5, QString(), hidden, origin("CNFCAMES", "CDSERVFILI"), kNoFlags),
             5, true, 2),
        whole(def("NRSEQCNFMES", FieldType::Float, 0, QString(), hidden), 1, 999, true, 4),
        whole(def("NRORDCNFMES", FieldType::Float, 0, QStringLiteral("Ordem"), hidden, QString(), kNoFlags), 1, 999, true),
        month(def("DTREFECNFMES", FieldType::DateTime, 0, QString(), hidden, origin("CNFCAMES", "DTREFECNFMES"), kNoFlags),
              3),
        text(def("CDTIPOPRAT", FieldType::String, 2, QStringLiteral("Tipo de Prato"), shown,
                 origin("CNFCAMES", "CDTIPOPRAT"), kNoFlags),
             2, true, 0, QStringLiteral("TIPOPRAT (CDTIPOPRAT)")),
        shownOnly(def("NMTIPOPRAT", FieldType::String, 15, QStringLiteral("Nome do Tipo de Prato"), shown,
                      origin("TIPOPRAT", "NMTIPOPRAT"), kNoFlags)),
        codes(centred(def("IDOPCCNFMES", FieldType::String, 1, QStringLiteral("Opção"), hidden,
                          origin("CNFCAMES", "IDOPCCNFMES"), kNoFlags)),
              kFlag, true),
        codes(centred(def("IDIMPCNFMES", FieldType::String, 1, QStringLiteral("Impressão"), hidden,
                          origin("CNFCAMES", "IDIMPCNFMES"), kNoFlags)),
              kFlag, true),
        text(def("DSCOMPLTPMES", FieldType::String, 15, QStringLiteral("Complemento"), shown), 15, false),
        shownOnly(def("ID", FieldType::FixedString, 1, QString(), hidden)),
        codes(def("IDCONCNFMES", FieldType::FixedString, 1, QStringLiteral("Consiste Comensais"), hidden), kFlag, true),
        weekday("IDTPPRATSEGM", QStringLiteral("Seg")),
        weekday("IDTPPRATTERM", QStringLiteral("Ter")),
        weekday("IDTPPRATQUAM", QStringLiteral("Qua")),
        weekday("IDTPPRATQUIM", QStringLiteral("Qui")),
        weekday("IDTPPRATSEXM", QStringLiteral("Sex")),
        weekday("IDTPPRATSABM", QStringLiteral("Sáb")),
        weekday("IDTPPRATDOMM", QStringLiteral("Dom")),
        codes(def("IDTPPRATFERM", FieldType::FixedString, 1, QStringLiteral("Feriado"), hidden), kFlag, true),
        text(def("CDCONTAINER", FieldType::String, 5, QStringLiteral("Embalagem"), hidden), 5, false),
        whole(def("NRGRUPOEMB", FieldType::Float, 0, QStringLiteral("Agrupamento"), shown), 0, 999999, false),
        codes(def("IDPROPOSITO", FieldType::String, 1, QString(), hidden), kPurpose, false),
        shownOnly(def("NMCONTAINER", FieldType::String, 40, QStringLiteral("Embalagem"), shown)),
    };
}

} // namespace

const QList<Column>& configColumns()
{
    // The function-local static is built once, on the first call, and every later call returns the
    // same list.
    static const QList<Column> columns = buildColumns();
    return columns;
}

const QList<Column>& storedConfigColumns()
{
    // Shown-only columns such as NMTIPOPRAT, ID and NMCONTAINER are skipped. The result starts
    // CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, then the other stored columns in packet
    // order, beginning with NRORDCNFMES.
    static const QList<Column> columns = [] {
        QList<Column> key, rest;
        for (const Column& c : configColumns()) {
            if (!c.stored)
                continue;
            (c.keyPart > 0 ? key : rest).append(c);
        }
        std::sort(key.begin(), key.end(), [](const Column& a, const Column& b) { return a.keyPart < b.keyPart; });
        return key + rest;
    }();
    return columns;
}

FieldDefs configFields()
{
    FieldDefs fields;
    // Shown-only columns are included, so the packet carries the joined names that the table does
    // not store.
    for (const Column& c : configColumns())
        fields.append(c.field);
    return fields;
}

FieldDefs cardParamFields()
{
    // These fields keep the default InWhere and InUpdate flags, and each call returns a fresh
    // list.
    return {
        def("QTDIABLOQCAR", FieldType::Float, 0, QString(), true),
        def("IDSOMACOMEST", FieldType::String, 1, QString(), true),
    };
}

FieldDefs packagingFields()
{
    return {
        def("CDCNFDISTEMBSERV", FieldType::String, 5, QStringLiteral("Código"), true),
        def("CDCONTAINER", FieldType::String, 5, QString(), false),
        def("NOME", FieldType::String, 40, QStringLiteral("Nome"), true),
        def("IDPROPOSITO", FieldType::String, 1, QString(), false),
        def("NRORDEM", FieldType::Float, 0, QString(), false),
    };
}

} // namespace host::configmes
