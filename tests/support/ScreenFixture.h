#pragma once
// Runs the real month configuration form against a fresh demo database and a real
// application server: creates the database (SQLite or PostgreSQL), starts build/bin/appserver
// on a free loopback port, points the host settings at both, opens the host's shared
// database connection and installs scripted dialogs. Forms are opened the way the entry
// point opens them, but shown non-modally so a test can drive them.
//
// The demo data is placed around a fixed processing date (kToday) so that which months
// are open does not depend on the day the tests run: with branch 0001's 5 days of
// blocking, March 2025 and earlier are blocked and April 2025 and later are open.
#include "host/forms/CreateForm.h"
#include "host/forms/ScriptedDialogs.h"
#include "host/util/DateTime.h"
#include "screen/TfrmConfigMes.h"
#include "support/DemoDatabase.h"
#include "support/ServerProcess.h"
#include "support/TestPaths.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace testsupport {

// One stored configuration row. Empty texts and null values are stored as NULL.
struct RowSpec {
    RowSpec(const QString& dishType = QString(), int order = 0, int seq = 0)
        : dishType(dishType), order(order), seq(seq) {}
    RowSpec& withComplement(const QString& text) { complement = text; return *this; }
    RowSpec& withOption(const QString& flag) { option = flag; return *this; }
    RowSpec& withCheckDiners(const QString& flag) { checkDiners = flag; return *this; }
    RowSpec& withContainer(const QString& code, const QVariant& grouping, const QString& purposeCode = QString())
    {
        container = code;
        group = grouping;
        purpose = purposeCode;
        return *this;
    }

    QString dishType;            // CDTIPOPRAT
    int order = 0;               // NRORDCNFMES; 0: the row's position in the list (1-based)
    int seq = 0;                 // NRSEQCNFMES; 0: the row's position in the list (1-based)
    QString option = QStringLiteral("N");      // IDOPCCNFMES
    QString print = QStringLiteral("S");       // IDIMPCNFMES
    QString checkDiners = QStringLiteral("N"); // IDCONCNFMES
    QString complement;          // DSCOMPLTPMES
    QString weekdays = QStringLiteral("SSSSSSS"); // Monday to Sunday flags
    QString holiday = QStringLiteral("S");    // IDTPPRATFERM
    QString container;           // CDCONTAINER (a CDCNFDISTEMBSERV of the packaging list)
    QVariant group;              // NRGRUPOEMB
    QString purpose;             // IDPROPOSITO
};

class ScreenFixture {
public:
    enum class Engine { SQLite, PostgreSQL };

    static inline const QDate kToday = QDate(2025, 3, 10);

    // Throws host::Error when the database or the server cannot be set up. For PostgreSQL
    // use PLA_REQUIRE_ENGINE(engine) first.
    explicit ScreenFixture(Engine engine = Engine::SQLite, QDate today = kToday);
    ~ScreenFixture();
    ScreenFixture(const ScreenFixture&) = delete;
    ScreenFixture& operator=(const ScreenFixture&) = delete;

    Engine engine() const { return m_engine; }
    static QString engineName(Engine engine);

    host::ScriptedDialogs& dialogs() { return *m_dialogs; }

    // --- the database -------------------------------------------------------------------
    QSqlDatabase database() const; // the host connection (for SQL set-up and inspection)
    QString databaseUrl() const;
    void exec(const QString& sql, const QVariantList& binds = {}); // throws host::Error
    QVariant scalar(const QString& sql, const QVariantList& binds = {});
    // The rows of a query, each a map from upper-case column name to value.
    QList<QVariantMap> rows(const QString& sql, const QVariantList& binds = {});

    void setMenuSetting(const QString& idutcardpadr);       // PARAMGERAL.IDUTCARDPADR ("" = NULL)
    void setProcessingDate(const QString& branch, QDate date);
    // PARAMCARD of the branch; both values invalid removes the branch's parameters.
    void setCardParams(const QString& branch, const QVariant& qtdiabloqcar, const QVariant& idsomacomest);
    // Replaces a month's stored rows (and the dishes registered under them).
    void setMonthRows(const QString& branch, const QString& service, QDate month, const QList<RowSpec>& rows);
    // The stored rows of a month in menu order (NRORDCNFMES, then NRSEQCNFMES).
    QList<QVariantMap> monthRows(const QString& branch, const QString& service, QDate month);

    // --- the form -------------------------------------------------------------------------
    // Creates the form through the host application object, fills the filter panel as the
    // entry point does, shows it non-modally and lets its first activation run (through the
    // exception boundary, as the window system would), then processes pending events.
    template <class Form = TfrmConfigMes>
    Form* open(const QString& branch, const QString& service, QDate month);
    // The same with the month as a date-time value (days since 1899-12-30), unchanged.
    template <class Form = TfrmConfigMes>
    Form* openAt(const QString& branch, const QString& service, double month);

    // --- the server -------------------------------------------------------------------------
    void stopServer();  // kills the server process
    // Starts it again (on the same port when it is still free), with extra command-line
    // arguments such as the fault injection "--fault-pause-ms", "MS".
    void startServer(const QStringList& extraArgs = {});
    QString serverAddress() const;
    ServerProcess& server() { return m_server; }

private:
    void prepareForm(TfrmConfigMes* form, const QString& branch, const QString& service, double month);
    void activate(TfrmConfigMes* form);

    Engine m_engine;
    std::unique_ptr<DemoDatabase> m_db;
    ServerProcess m_server;
    host::ScriptedDialogs* m_dialogs = nullptr;
    std::unique_ptr<host::DialogService> m_previousDialogs;
};

template <class Form>
Form* ScreenFixture::open(const QString& branch, const QString& service, QDate month)
{
    return openAt<Form>(branch, service, host::dateToDays(month));
}

template <class Form>
Form* ScreenFixture::openAt(const QString& branch, const QString& service, double month)
{
    Form* form = host::createForm<Form>();
    prepareForm(form, branch, service, month);
    activate(form);
    return form;
}

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::ScreenFixture::Engine)

// Use at the start of a test function or _data row that runs on `engine`.
#define PLA_REQUIRE_ENGINE(engine)                                                   \
    do {                                                                             \
        if ((engine) == testsupport::ScreenFixture::Engine::PostgreSQL)             \
            PLA_REQUIRE_POSTGRES();                                                  \
    } while (0)
