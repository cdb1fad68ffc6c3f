// The form's record sets, data sources, look-up queries and its server connection.
// Field lists, labels, widths, origins and provider flags are fixed here so that every
// data-aware control and every packet the server sends find the same definitions.
#include "screen/TfrmConfigMes.h"

#include "host/data/ConfigMesFields.h"
#include "host/net/NetConnection.h"
#include "host/util/Corvane.h"

namespace {

using host::FieldDef;
using host::FieldType;

// Takes the definition by value and hands back the copy with only the grid width changed. This
// lets a width be set inline where makeFieldDef builds a look-up field: CDTIPOPRAT stores 2
// characters but its column is 6 wide.
FieldDef displayWidth(FieldDef f, int width)
{
    f.displayWidth = width;
    return f;
}

// Builds the table-and-column origin of a look-up field. For example, origin("TIPOPRAT",
// "CDTIPOPRAT") gives "DBCORVANE.TIPOPRAT.CDTIPOPRAT". Both names are read as Latin-1.
QString origin(const char* table, const char* column)
{
    return QStringLiteral("DBCORVANE.%1.%2").arg(QLatin1String(table), QLatin1String(column));
}

// The field lists are shared with the server's packets and storage (one definition).
host::FieldDefs configFieldDefs()
{
    return host::configmes::configFields();
}

host::FieldDefs paramFieldDefs()
{
    // The card parameters keep the server's definition too. Tipo_Igual looks up IDSOMACOMEST with
    // findField, and a missing field only skips the sharing.
    return host::configmes::cardParamFields();
}

host::FieldDefs packagingFieldDefs()
{
    // The packaging set's fields include IDPROPOSITO, which the grid reads when the
    // grouping-number column takes the focus.
    return host::configmes::packagingFields();
}

// The four texts of a look-up query: the same statement, laid out as each engine's
// text was written; only runs of blanks differ.
struct SqlTexts {
    // Each list holds the statement's lines in order, one string per line, for the engine the
    // member is named after.
    QStringList generic, oracle, msSql, interBase;
};

// Builds a look-up query on the connection named in the host settings, so every look-up of this
// screen shares one connection. The query keeps all four SQL texts and the fixed field list. The
// cursor type arrives as plain text and is stored as a property next to MaxRecords.
host::Query* makeQuery(QObject* owner, const char* name, const char* cursorType, const SqlTexts& texts,
                       const host::FieldDefs& fields)
{
    auto* query = new host::Query(owner);
    query->setObjectName(QString::fromLatin1(name));
    query->setConnectionName(host::hostSettings().connectionName);
    query->setSql(host::SqlEngine::Generic, texts.generic);
    query->setSql(host::SqlEngine::Oracle, texts.oracle);
    query->setSql(host::SqlEngine::MsSql, texts.msSql);
    query->setSql(host::SqlEngine::InterBase, texts.interBase);
    // The fields are declared ahead of opening. A control or a fieldByName call can then name a
    // column of a query that has not been run yet.
    query->setFieldDefs(fields);
    query->setCacheSize(1);
    query->setProperty("CursorType", QString::fromLatin1(cursorType));
    query->setProperty("MaxRecords", 0);
    return query;
}

// Data-aware controls bind to the returned source, not to the set, so the set behind a source can
// be swapped with setDataSet.
host::DataSource* makeDataSource(QObject* owner, const char* name, host::RecordSet* set)
{
    auto* source = new host::DataSource(owner);
    source->setObjectName(QString::fromLatin1(name));
    source->setDataSet(set);
    return source;
}

// Every dish type's code and name, ordered by code. Vd_TipoPrat rewinds with first() and then
// locates the typed code among these rows.
SqlTexts tipoPratSql()
{
    return {
        {"SELECT", "   CDTIPOPRAT,", "   NMTIPOPRAT", "FROM ", "   TIPOPRAT", "ORDER BY ", "   CDTIPOPRAT"},
        {"SELECT", "  CDTIPOPRAT,", "  NMTIPOPRAT", "FROM", "  TIPOPRAT", "ORDER BY", "  CDTIPOPRAT"},
        {"SELECT", "    CDTIPOPRAT,", "    NMTIPOPRAT", "FROM ", "    TIPOPRAT", "ORDER BY ", "    CDTIPOPRAT"},
        {"SELECT", " CDTIPOPRAT,", " NMTIPOPRAT", "FROM", " TIPOPRAT", "ORDER BY", " CDTIPOPRAT"},
    };
}

// No WHERE clause: the query returns IDUTCARDPADR from every row of PARAMGERAL.
SqlTexts cardPadrSql()
{
    return {
        {"SELECT", "   IDUTCARDPADR", "FROM", "   PARAMGERAL"},
        {"SELECT", "  IDUTCARDPADR", "FROM", "  PARAMGERAL"},
        {"SELECT", "    IDUTCARDPADR", "FROM", "    PARAMGERAL"},
        {"SELECT", " IDUTCARDPADR", "FROM", " PARAMGERAL"},
    };
}

// Takes :P_CDFILIAL. It returns the branch only when its CDFILCENTPME is filled, so an empty
// result means the branch has no value there.
SqlTexts filiAgregSql()
{
    return {
        {"SELECT", "   CDFILIAL", "FROM", "   FILIAL", "WHERE", "   (CDFILIAL = :P_CDFILIAL) AND",
         "   (CDFILCENTPME IS NOT NULL)"},
        {"SELECT", "  CDFILIAL", "FROM", "  FILIAL", "WHERE", "  (CDFILIAL = :P_CDFILIAL) AND",
         "  (CDFILCENTPME IS NOT NULL)"},
        {"SELECT", "    CDFILIAL", "FROM", "    FILIAL", "WHERE", "    (CDFILIAL = :P_CDFILIAL) AND",
         "    (CDFILCENTPME IS NOT NULL)"},
        {"SELECT", " CDFILIAL", "FROM", " FILIAL", "WHERE", " (CDFILIAL = :P_CDFILIAL) AND",
         " (CDFILCENTPME IS NOT NULL)"},
    };
}

// Joins SERVICO to FILIAL on the branch code and filters by both :P_CDFILIAL and :P_CDSERVFILI.
// One query thus gives the branch name, the service name and IDCARDDESCENTR.
SqlTexts nomeServFiliSql()
{
    return {
        {"SELECT", "   S.CDFILIAL,", "   F.NMFILIAL,", "   S.CDSERVFILI,", "   S.NMSERVICO,", "   S.IDCARDDESCENTR",
         "FROM", "   SERVICO S,", "   FILIAL F", "WHERE", "   S.CDFILIAL = :P_CDFILIAL AND",
         "   S.CDSERVFILI = :P_CDSERVFILI AND", "   S.CDFILIAL = F.CDFILIAL"},
        {"SELECT", "  S.CDFILIAL,", "  F.NMFILIAL,", "  S.CDSERVFILI,", "  S.NMSERVICO,", "  S.IDCARDDESCENTR",
         "FROM", "  SERVICO S,", "  FILIAL F", "WHERE", "  S.CDFILIAL = :P_CDFILIAL AND",
         "  S.CDSERVFILI = :P_CDSERVFILI AND", "  S.CDFILIAL = F.CDFILIAL"},
        {"SELECT", "    S.CDFILIAL,", "    F.NMFILIAL,", "    S.CDSERVFILI,", "    S.NMSERVICO,",
         "    S.IDCARDDESCENTR", "FROM", "    SERVICO S,", "    FILIAL F", "WHERE",
         "    S.CDFILIAL = :P_CDFILIAL AND", "    S.CDSERVFILI = :P_CDSERVFILI AND", "    S.CDFILIAL = F.CDFILIAL"},
        {"SELECT", " S.CDFILIAL,", " F.NMFILIAL,", " S.CDSERVFILI,", " S.NMSERVICO,", " S.IDCARDDESCENTR",
         "FROM", " SERVICO S,", " FILIAL F", "WHERE", " S.CDFILIAL = :P_CDFILIAL AND",
         " S.CDSERVFILI = :P_CDSERVFILI AND", " S.CDFILIAL = F.CDFILIAL"},
    };
}

} // namespace

// The constructor runs this before createLayout and bindHandlers. Both of those dereference
// cdsConfig, its cached fields and netParamCardIndu, so they must not run first.
void TfrmConfigMes::createDataSets()
{
    // --- the configuration rows ------------------------------------------------
    cdsConfig = new host::RecordSet(this);
    cdsConfig->setObjectName(QStringLiteral("cdsConfig"));
    cdsConfig->setFieldDefs(configFieldDefs());
    // Two orders over the same branch, service and month. CONFIG sorts by order number, the order
    // the user arranges. MAX sorts by sequence number.
    cdsConfig->addIndexDef(QStringLiteral("CONFIG"),
                           {"CDFILIAL", "CDSERVFILI", "DTREFECNFMES", "NRORDCNFMES"});
    cdsConfig->addIndexDef(QStringLiteral("MAX"),
                           {"CDFILIAL", "CDSERVFILI", "DTREFECNFMES", "NRSEQCNFMES"});
    // With CONFIG active, record numbers follow the order numbers. Tipo_Igual relies on this when
    // it walks by recNo and comes back to the same number.
    cdsConfig->setIndexName(QStringLiteral("CONFIG"));
    // The consistency pass visits the rows of one dish type only.
    cdsConfig->addLookup(QStringLiteral("CDTIPOPRAT"));

    // The field objects are fetched once, right after setFieldDefs, so the handlers use these
    // pointers instead of looking fields up by name. A field missing from configFields() would
    // leave its pointer as whatever fieldByName returns.
    cdsConfigCDFILIAL = cdsConfig->fieldByName(QStringLiteral("CDFILIAL"));
    cdsConfigCDSERVFILI = cdsConfig->fieldByName(QStringLiteral("CDSERVFILI"));
    cdsConfigNRSEQCNFMES = cdsConfig->fieldByName(QStringLiteral("NRSEQCNFMES"));
    cdsConfigNRORDCNFMES = cdsConfig->fieldByName(QStringLiteral("NRORDCNFMES"));
    cdsConfigDTREFECNFMES = cdsConfig->fieldByName(QStringLiteral("DTREFECNFMES"));
    cdsConfigCDTIPOPRAT = cdsConfig->fieldByName(QStringLiteral("CDTIPOPRAT"));
    cdsConfigNMTIPOPRAT = cdsConfig->fieldByName(QStringLiteral("NMTIPOPRAT"));
    cdsConfigIDOPCCNFMES = cdsConfig->fieldByName(QStringLiteral("IDOPCCNFMES"));
    cdsConfigIDIMPCNFMES = cdsConfig->fieldByName(QStringLiteral("IDIMPCNFMES"));
    cdsConfigDSCOMPLTPMES = cdsConfig->fieldByName(QStringLiteral("DSCOMPLTPMES"));
    cdsConfigID = cdsConfig->fieldByName(QStringLiteral("ID"));
    cdsConfigIDCONCNFMES = cdsConfig->fieldByName(QStringLiteral("IDCONCNFMES"));
    cdsConfigIDTPPRATSEGM = cdsConfig->fieldByName(QStringLiteral("IDTPPRATSEGM"));
    cdsConfigIDTPPRATTERM = cdsConfig->fieldByName(QStringLiteral("IDTPPRATTERM"));
    cdsConfigIDTPPRATQUAM = cdsConfig->fieldByName(QStringLiteral("IDTPPRATQUAM"));
    cdsConfigIDTPPRATQUIM = cdsConfig->fieldByName(QStringLiteral("IDTPPRATQUIM"));
    cdsConfigIDTPPRATSEXM = cdsConfig->fieldByName(QStringLiteral("IDTPPRATSEXM"));
    cdsConfigIDTPPRATSABM = cdsConfig->fieldByName(QStringLiteral("IDTPPRATSABM"));
    cdsConfigIDTPPRATDOMM = cdsConfig->fieldByName(QStringLiteral("IDTPPRATDOMM"));
    cdsConfigIDTPPRATFERM = cdsConfig->fieldByName(QStringLiteral("IDTPPRATFERM"));
    cdsConfigCDCONTAINER = cdsConfig->fieldByName(QStringLiteral("CDCONTAINER"));
    cdsConfigNRGRUPOEMB = cdsConfig->fieldByName(QStringLiteral("NRGRUPOEMB"));
    cdsConfigIDPROPOSITO = cdsConfig->fieldByName(QStringLiteral("IDPROPOSITO"));
    cdsConfigNMCONTAINER = cdsConfig->fieldByName(QStringLiteral("NMCONTAINER"));

    // --- card parameters and packaging choices -------------------------------------
    cdsParam = new host::RecordSet(this);
    cdsParam->setObjectName(QStringLiteral("cdsParam"));
    // Unlike cdsEmbalagem, the card parameters get no data source here: no control is bound to
    // them.
    cdsParam->setFieldDefs(paramFieldDefs());

    cdsEmbalagem = new host::RecordSet(this);
    cdsEmbalagem->setObjectName(QStringLiteral("cdsEmbalagem"));
    cdsEmbalagem->setFieldDefs(packagingFieldDefs());
    // dtsEmbalagem exposes the packaging choices to controls. The grid's column-enter handler
    // reads cdsEmbalagem itself, and only while that set is active and not empty.
    dtsEmbalagem = makeDataSource(this, "dtsEmbalagem", cdsEmbalagem);

    // --- look-up queries on the host's shared connection ---------------------------
    qryTipoPrat = makeQuery(this, "qryTipoPrat", "keyset", tipoPratSql(),
        {displayWidth(host::makeFieldDef("CDTIPOPRAT", FieldType::String, 2, QStringLiteral("Código"), true,
                                origin("TIPOPRAT", "CDTIPOPRAT")), 6),
         displayWidth(host::makeFieldDef("NMTIPOPRAT", FieldType::String, 15, QStringLiteral("Nome"), true,
                                origin("TIPOPRAT", "NMTIPOPRAT")), 20)});
    // Every row a reordering posts looks its dish type up here.
    qryTipoPrat->addLookup(QStringLiteral("CDTIPOPRAT"));
    // dtsTipoPrat lets controls show the dish-type list that Vd_TipoPrat validates against.
    dtsTipoPrat = makeDataSource(this, "dtsTipoPrat", qryTipoPrat);

    // A single one-character column. That is the same width as the "S"/"N" flags that the grid
    // code compares against.
    qryCardPadr = makeQuery(this, "qryCardPadr", "keyset", cardPadrSql(),
                            {host::makeFieldDef("IDUTCARDPADR", FieldType::String, 1)});
    dtsCardPadr = makeDataSource(this, "dtsCardPadr", qryCardPadr);

    // The only look-up opened with a "static" cursor. The others are "keyset".
    qryFiliAgreg = makeQuery(this, "qryFiliAgreg", "static", filiAgregSql(),
                             {host::makeFieldDef("CDFILIAL", FieldType::String, 4)});
    dtsFiliAgreg = makeDataSource(this, "dtsFiliAgreg", qryFiliAgreg);

    // Unlike the three queries above, this one gets no data source. IDCARDDESCENTR is the only one
    // of its fields without an origin.
    qryNomeServFili = makeQuery(this, "qryNomeServFili", "keyset", nomeServFiliSql(),
        {host::makeFieldDef("CDFILIAL", FieldType::String, 4, {}, true, origin("SERVICO", "CDFILIAL")),
         host::makeFieldDef("NMFILIAL", FieldType::String, 30, {}, true, origin("FILIAL", "NMFILIAL")),
         host::makeFieldDef("CDSERVFILI", FieldType::String, 5, {}, true, origin("SERVICO", "CDSERVFILI")),
         host::makeFieldDef("NMSERVICO", FieldType::String, 40, {}, true, origin("SERVICO", "NMSERVICO")),
         host::makeFieldDef("IDCARDDESCENTR", FieldType::String, 1)});

    // --- the application server's object for this screen ----------------------------
    netParamCardIndu = new host::NetConnection(this);
    netParamCardIndu->setObjectName(QStringLiteral("netParamCardIndu"));
    // Names the server's object for this screen; the history reading calls GetHistorico and
    // GetAlteracoesHistorico on it.
    netParamCardIndu->setServerName(QStringLiteral("Pla00119.rdmConfigMes"));
    // With raising off, each caller checks the returned result itself, as the history reading does
    // through Consiste::CheckResultServ.
    netParamCardIndu->setRaiseOnError(false);
}
