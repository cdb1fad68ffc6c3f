/*
 * Drives the month configuration form in tests against a real demo database and a real application
 * server. The constructor builds the database, starts the server with its URL, points the host
 * settings at both, opens the host's shared connection and swaps in scripted dialogs; the
 * destructor undoes these steps in reverse. The SQL helpers all go through run() on that shared
 * connection, and the setters replace fixture rows in the tables the form reads. open() creates a
 * form, fills its filter fields, shows it and forces its first activation, and startServer()
 * re-points the host settings after a restart.
 */
#include "support/ScreenFixture.h"

#include "host/forms/Application.h"
#include "host/forms/ExceptionBoundary.h"
#include "host/util/Corvane.h"
#include "host/util/DatabaseUrl.h"
#include "host/util/Errors.h"

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace testsupport {

namespace {

DemoDatabase::Engine demoEngine(ScreenFixture::Engine engine)
{
    return engine == ScreenFixture::Engine::SQLite ? DemoDatabase::Engine::Sqlite : DemoDatabase::Engine::Postgres;
}

QVariant nullIfEmpty(const QString& text)
{
    // An empty text binds as a null QVariant, so the column is stored as NULL instead of an empty
    // string.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QDate firstOfMonth(QDate date)
{
    // Month rows are keyed by their first day, e.g. 2025-04-17 gives 2025-04-01.
    return QDate(date.year(), date.month(), 1);
}

QSqlQuery run(QSqlDatabase db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery query(db);
    if (binds.isEmpty()) {
        // Statements without parameters (DDL among them) run directly: PostgreSQL does not
        // prepare DDL.
        if (!query.exec(sql))
            throw host::Error(QStringLiteral("\"%1\" failed: %2").arg(sql, query.lastError().text()));
        return query;
    }
    // Parameters are positional: each value fills the next ? in list order, so binds must match
    // the placeholders in count and order.
    if (!query.prepare(sql))
        throw host::Error(QStringLiteral("cannot prepare \"%1\": %2").arg(sql, query.lastError().text()));
    for (const QVariant& value : binds)
        query.addBindValue(value);
    if (!query.exec())
        throw host::Error(QStringLiteral("\"%1\" failed: %2").arg(sql, query.lastError().text()));
    return query;
}

} // namespace

QString ScreenFixture::engineName(Engine engine)
{
    return engine == Engine::SQLite ? QStringLiteral("sqlite") : QStringLiteral("postgresql");
}

ScreenFixture::ScreenFixture(Engine engine, QDate today)
    : m_engine(engine)
{
    // The database comes first because the server is started with its URL.
    m_db = DemoDatabase::create(demoEngine(engine), today);

    if (!m_server.start(m_db->url()))
        throw host::Error(QStringLiteral("the application server did not start: %1").arg(m_server.errorString()));

    host::HostSettings& settings = host::hostSettings();
    // The address and port are the ones the server reported on its own output when it started.
    settings.webUrl = m_server.host();
    settings.webPort = m_server.port();
    settings.databaseUrl = m_db->url();
    // Clearing these means a token or processing date set by an earlier fixture in the same
    // process does not carry over.
    settings.token.clear();
    settings.processingDate = nullptr;
    // Opens the host's shared connection under the name in the settings; database() and the
    // destructor look it up by the same name.
    host::openDatabase(m_db->url(), settings.connectionName);

    auto dialogs = std::make_unique<host::ScriptedDialogs>();
    m_dialogs = dialogs.get();
    // The previous service is kept so the destructor can restore it; m_dialogs stays a plain
    // pointer because the host now owns the object.
    m_previousDialogs = host::setDialogService(std::move(dialogs));
}

ScreenFixture::~ScreenFixture()
{
    // Forms first (they hold the server connection and read the host connection), then
    // the server, then the host connection: a PostgreSQL database can only be dropped
    // once nobody is connected to it.
    host::HostApplication::instance().freeForms();
    // Delivers pending deferred deletes so forms scheduled for deletion are actually destroyed
    // now, before the server and the connections go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Clears the global form pointer so activate() in a later fixture never compares against a
    // destroyed form.
    frmConfigMes = nullptr;
    host::setDialogService(std::move(m_previousDialogs));
    m_server.kill();
    const QString connection = host::hostSettings().connectionName;
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // Comes last so the PostgreSQL database is dropped only after every connection to it is
    // closed.
    m_db.reset();
}

// --- the database -----------------------------------------------------------------------

QSqlDatabase ScreenFixture::database() const
{
    return QSqlDatabase::database(host::hostSettings().connectionName);
}

QString ScreenFixture::databaseUrl() const
{
    return m_db->url();
}

void ScreenFixture::exec(const QString& sql, const QVariantList& binds)
{
    run(database(), sql, binds);
}

QVariant ScreenFixture::scalar(const QString& sql, const QVariantList& binds)
{
    QSqlQuery query = run(database(), sql, binds);
    // The first column of the first row, or an invalid QVariant when the query returns no rows.
    return query.next() ? query.value(0) : QVariant();
}

QList<QVariantMap> ScreenFixture::rows(const QString& sql, const QVariantList& binds)
{
    QSqlQuery query = run(database(), sql, binds);
    QList<QVariantMap> result;
    while (query.next()) {
        const QSqlRecord record = query.record();
        QVariantMap row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i).toUpper(), query.value(i));
        result << row;
    }
    return result;
}

void ScreenFixture::setMenuSetting(const QString& idutcardpadr)
{
    exec(QStringLiteral("UPDATE PARAMGERAL SET IDUTCARDPADR = ?"), {nullIfEmpty(idutcardpadr)});
}

void ScreenFixture::setProcessingDate(const QString& branch, QDate date)
{
    exec(QStringLiteral("UPDATE FILIAL SET DTPROCFILI = ? WHERE CDFILIAL = ?"), {date, branch});
}

void ScreenFixture::setCardParams(const QString& branch, const QVariant& qtdiabloqcar, const QVariant& idsomacomest)
{
    exec(QStringLiteral("DELETE FROM PARAMCARD WHERE CDFILIAL = ?"), {branch});
    // When both are invalid, the branch keeps no PARAMCARD row; otherwise an invalid QTDIABLOQCAR
    // binds as NULL and an invalid IDSOMACOMEST becomes "N".
    if (!qtdiabloqcar.isValid() && !idsomacomest.isValid())
        return;
    exec(QStringLiteral("INSERT INTO PARAMCARD (CDFILIAL, QTDIABLOQCAR, IDSOMACOMEST) VALUES (?, ?, ?)"),
         {branch, qtdiabloqcar, idsomacomest.isValid() ? idsomacomest : QVariant(QStringLiteral("N"))});
}

void ScreenFixture::setMonthRows(const QString& branch, const QString& service, QDate month,
                                 const QList<RowSpec>& specs)
{
    const QDate first = firstOfMonth(month);
    // The month's dish rows are removed first, before the configuration rows they are registered
    // under.
    exec(QStringLiteral("DELETE FROM CARDAPIOPRATO WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ?"),
         {branch, service, first});
    exec(QStringLiteral("DELETE FROM CNFCAMES WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ?"),
         {branch, service, first});
    int position = 0;
    for (const RowSpec& row : specs) {
        ++position;
        // This is checked per row after the month has been cleared, so a bad row throws with the
        // earlier rows already inserted.
        if (row.weekdays.size() != 7)
            throw host::Error(QStringLiteral("RowSpec.weekdays needs seven flags, got \"%1\"").arg(row.weekdays));
        // position counts from 1 per row: with seq and order left at 0, three rows get 1, 2 and 3,
        // while a second row given seq 7 keeps 7 and the third still gets 3.
        QVariantList binds{branch,
                           service,
                           first,
                           row.seq > 0 ? row.seq : position,
                           row.order > 0 ? row.order : position,
                           row.dishType,
                           row.option,
                           row.print,
                           nullIfEmpty(row.complement),
                           row.checkDiners};
        // One bind per weekday flag, Monday to Sunday; with the ten values above and the four
        // below, this fills all 21 placeholders.
        for (QChar day : row.weekdays)
            binds << QString(day);
        binds << row.holiday << nullIfEmpty(row.container) << row.group << nullIfEmpty(row.purpose);
        exec(QStringLiteral(
                 "INSERT INTO CNFCAMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, CDTIPOPRAT, "
                 "IDOPCCNFMES, IDIMPCNFMES, DSCOMPLTPMES, IDCONCNFMES, IDTPPRATSEGM, IDTPPRATTERM, IDTPPRATQUAM, "
                 "IDTPPRATQUIM, IDTPPRATSEXM, IDTPPRATSABM, IDTPPRATDOMM, IDTPPRATFERM, CDCONTAINER, NRGRUPOEMB, "
                 "IDPROPOSITO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
             binds);
    }
}

QList<QVariantMap> ScreenFixture::monthRows(const QString& branch, const QString& service, QDate month)
{
    return rows(QStringLiteral("SELECT * FROM CNFCAMES WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ? "
                               "ORDER BY NRORDCNFMES, NRSEQCNFMES"),
                {branch, service, firstOfMonth(month)});
}

// --- the form ---------------------------------------------------------------------------

void ScreenFixture::prepareForm(TfrmConfigMes* form, const QString& branch, const QString& service, double month)
{
    // Set before the form is shown, because activate() forces the first activation only for the
    // form this global points at.
    frmConfigMes = form;
    form->medCdFilial->setText(branch);
    form->medCdServico->setText(service);
    // month is a date-time value in days and is passed on unchanged.
    form->depMes->setDateValue(month);
}

void ScreenFixture::activate(TfrmConfigMes* form)
{
    form->show();
    // Lets the show, and any activation the window system delivers, run before boPrimVez is
    // checked.
    QCoreApplication::processEvents();
    // Where the window system gave no activation yet, the first one happens now, through
    // the same boundary as a real activation.
    if (boPrimVez && frmConfigMes == form)
        host::guarded([form] { form->FormActivate(form); });
    // Runs the events the activation posted, so the form is settled when open() returns.
    QCoreApplication::processEvents();
}

// --- the server -------------------------------------------------------------------------

void ScreenFixture::stopServer()
{
    m_server.kill();
}

void ScreenFixture::startServer(const QStringList& extraArgs)
{
    // kill() leaves the recorded port in place, so the previous port can still be read here.
    m_server.kill();
    const quint16 previousPort = m_server.port();
    // A server that never started has port 0 and goes straight to a free port; the fallback below
    // also covers a previous port that is taken by then.
    bool started = previousPort != 0
        && m_server.start(m_db->url(), extraArgs, QStringLiteral("127.0.0.1:%1").arg(previousPort));
    if (!started)
        started = m_server.start(m_db->url(), extraArgs);
    if (!started)
        throw host::Error(QStringLiteral("the application server did not start again: %1").arg(m_server.errorString()));
    // Updated every time, since the fallback can land on a different port.
    host::hostSettings().webUrl = m_server.host();
    host::hostSettings().webPort = m_server.port();
}

QString ScreenFixture::serverAddress() const
{
    return m_server.address();
}

} // namespace testsupport
