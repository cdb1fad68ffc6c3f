/*
 * Serves the monthly configuration methods, picked by case-insensitive name, on one Qt SQL
 * connection. invoke checks each method's argument count and types before any storage is touched;
 * reads then go through readWithRetry, which makes sure the connection is open, runs the read and,
 * when it throws and the link turns out to have been reopened, runs it exactly once more. For a
 * SQLite file the device and inode are remembered, so a deleted or replaced file is noticed at the
 * start of every call. Writes are checked before and after, never repeated, and report failures as
 * text.
 */
#include "server/RdmConfigMes.h"

#include "host/data/ConfigMesFields.h"
#include "host/net/ServerResult.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "server/AppServer.h"
#include "server/ConfigHistory.h"
#include "server/ConfigReader.h"
#include "server/ConfigValidation.h"
#include "server/ServerLog.h"
#include "server/WriteIds.h"

#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <sys/stat.h>

#include <cmath>

namespace server {

namespace {

// The count must match exactly; the other helpers index args without bounds checks and rely on
// this having run first.
void requireCount(const QString& method, const QVariantList& args, int count)
{
    if (args.size() != count)
        throw host::Error(QStringLiteral("%1 espera %2 argumentos, recebeu %3.").arg(method).arg(count).arg(args.size()));
}

QString textArg(const QString& method, const QVariantList& args, int index, const QString& what)
{
    const QVariant& v = args[index];
    // Only a real text is accepted; a number is refused rather than converted.
    if (v.typeId() != QMetaType::QString)
        throw host::Error(QStringLiteral("%1: o argumento %2 (%3) deve ser texto.").arg(method).arg(index + 1).arg(what));
    return v.toString();
}

// A code looked up in the storage: no longer than its column and without NUL, so that
// every engine gives the same answer (PostgreSQL would refuse a NUL, SQLite would not).
QString codeArg(const QString& method, const QVariantList& args, int index, const QString& what, const char* column)
{
    const QString code = textArg(method, args, index, what);
    int size = 0;
    // The limit is the stored size of the named column; a name not found leaves 0, so every
    // non-empty code is refused.
    for (const host::configmes::Column& c : host::configmes::configColumns())
        if (c.field.name == QLatin1String(column))
            size = c.storedSize;
    // Example: with a stored size of 4, "ABCD" passes and "ABCDE" is refused; the size counts
    // UTF-16 units.
    if (code.size() > size || code.contains(QChar(0)))
        throw host::Error(QStringLiteral("%1: o argumento %2 (%3) deve ser um código de até %4 caracteres.")
                              .arg(method)
                              .arg(index + 1)
                              .arg(what)
                              .arg(size));
    return code;
}

// A date-time travels as tag 1; a plain number is taken as days since 1899-12-30, the
// client platform's own date-time scale. Only months the configuration may be kept for.
QDate dateArg(const QString& method, const QVariantList& args, int index, const QString& what)
{
    const QVariant& v = args[index];
    QDate date;
    // Any other type, such as text or null, leaves the date invalid and sends it to the month
    // check below.
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        date = v.toDateTime().date();
        break;
    case QMetaType::QDate:
        date = v.toDate();
        break;
    case QMetaType::Double:
    case QMetaType::LongLong:
    case QMetaType::Int: {
        // Checked as a number first: a huge day number must not reach the conversion.
        static const double first = host::dateToDays(QDate(host::configmes::kFirstYear, 1, 1));
        static const double end = host::dateToDays(QDate(host::configmes::kLastYear + 1, 1, 1));
        const double days = v.toDouble();
        // NaN, infinity and any value outside the years kept leave the date invalid instead of
        // converting.
        if (std::isfinite(days) && days >= first && days < end)
            date = host::daysToDate(days);
        break;
    }
    default:
        break;
    }
    if (!monthInRange(date))
        throw host::Error(QStringLiteral("%1: o argumento %2 (%3) deve ser uma data entre %4.")
                              .arg(method)
                              .arg(index + 1)
                              .arg(what, monthRangeText()));
    return date;
}

qint64 wholeArg(const QString& method, const QVariantList& args, int index, const QString& what, qint64 min, qint64 max)
{
    const QVariant& v = args[index];
    bool ok = false;
    const double d = v.toDouble(&ok);
    const bool number = v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int;
    // A fraction such as 3.5 fails the floor test; callers cap at 2^52, where whole doubles are
    // still exact.
    if (!number || !ok || !std::isfinite(d) || d != std::floor(d) || d < double(min) || d > double(max))
        throw host::Error(QStringLiteral("%1: o argumento %2 (%3) deve ser um número inteiro de %4 a %5.")
                              .arg(method).arg(index + 1).arg(what).arg(min).arg(max));
    // Exact, since d is whole and within min and max.
    return qint64(d);
}

bool isSqliteFile(const QSqlDatabase& db)
{
    // An in-memory database has no file on disk, so all file identity checks are skipped for it.
    return db.driverName() == QLatin1String("QSQLITE") && db.databaseName() != QLatin1String(":memory:");
}

// The device and inode pair tells a file replaced at the same path apart from the one opened;
// nullopt when stat fails, as for a missing file.
std::optional<std::pair<quint64, quint64>> fileIdentity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return std::make_pair(quint64(info.st_dev), quint64(info.st_ino));
}

// The path stays in the log: file paths are not for the client.
QString missingFileMessage(const QSqlDatabase& db)
{
    return reportIncident(QStringLiteral("O banco de dados não existe mais (o arquivo foi removido)."),
                          QStringLiteral("database file sqlite:%1 is missing").arg(db.databaseName()));
}

} // namespace

RdmConfigMes::RdmConfigMes(QSqlDatabase db, WriteOptions writeOptions)
    : m_db(std::move(db)), m_writeOptions(std::move(writeOptions))
{
    // May stay empty when the file cannot be found at construction; later comparisons are then
    // skipped.
    if (isSqliteFile(m_db))
        m_fileId = fileIdentity(m_db.databaseName());
}

std::optional<QString> RdmConfigMes::prepareConnection()
{
    if (isSqliteFile(m_db)) {
        const auto now = fileIdentity(m_db.databaseName());
        if (!now) {
            // Writing on would go to a file nobody can open any more.
            m_db.close();
            return missingFileMessage(m_db);
        }
        // Same path but another device or inode: closing here makes the reopen below open the new
        // file.
        if (m_fileId && *now != *m_fileId) {
            logLine(QStringLiteral("database file %1 was replaced; opening the new one").arg(m_db.databaseName()));
            m_db.close();
        }
    }
    // reopen records its failure reason in m_downReason, which is returned as the call's error.
    if (!m_db.isOpen() && !reopen())
        return m_downReason;
    return std::nullopt;
}

bool RdmConfigMes::reopen()
{
    // Closed first so that open always starts a new session, even when the old one looked open.
    m_db.close();
    if (isSqliteFile(m_db) && !fileIdentity(m_db.databaseName())) {
        m_downReason = missingFileMessage(m_db);
        return false;
    }
    if (!m_db.open()) {
        m_downReason = reportIncident(QStringLiteral("O banco de dados não está acessível."),
                                      QStringLiteral("database unavailable: %1").arg(m_db.lastError().text().trimmed()));
        return false;
    }
    if (isSqliteFile(m_db)) {
        QSqlQuery pragma(m_db);
        // Foreign key enforcement is a per-connection SQLite setting, so it is set again after
        // every open; its result is not checked.
        pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        // Refreshed so that later checks compare against the file just opened.
        m_fileId = fileIdentity(m_db.databaseName());
    }
    logLine(QStringLiteral("database connection opened again"));
    return true;
}

RdmConfigMes::Link RdmConfigMes::checkLink()
{
    if (m_db.isOpen()) {
        QSqlQuery probe(m_db);
        // Both the exec and a fetched row must succeed for the link to count as alive.
        if (probe.exec(QStringLiteral("SELECT 1")) && probe.next())
            return Link::Alive;
        logLine(QStringLiteral("database connection lost: %1").arg(probe.lastError().text().trimmed()));
    }
    // A closed connection skips the probe and goes straight to reopening.
    return reopen() ? Link::Reopened : Link::Down;
}

QVariant RdmConfigMes::readWithRetry(const std::function<QVariant()>& read)
{
    // A closed or missing database comes back as a server-error value, not an exception.
    if (const auto down = prepareConnection())
        return host::makeServerError(*down);
    try {
        return read();
    } catch (const host::Error& first) {
        // Alive means the statement itself failed, so its first error is returned; Down returns
        // the reopen's reason; Reopened falls through to one more attempt.
        switch (checkLink()) {
        case Link::Alive:
            return host::makeServerError(first.message());
        case Link::Down:
            return host::makeServerError(m_downReason);
        case Link::Reopened:
            break;
        }
    }
    // The second attempt is the last; its error is returned as it stands.
    try {
        return read();
    } catch (const host::Error& again) {
        return host::makeServerError(again.message());
    }
}

QVariant RdmConfigMes::invoke(const QString& method, QVariantList& args, const CallContext& context)
{
    // Set on every call, and empty when the context names no user; GravaConfig and
    // GetUltimaAlteracao read it.
    m_caller = context.user.value_or(QString());
    if (method.compare(QLatin1String("GetConfig"), Qt::CaseInsensitive) == 0) {
        const QString name = QStringLiteral("GetConfig");
        requireCount(name, args, 3);
        return GetConfig(codeArg(name, args, 0, QStringLiteral("filial"), "CDFILIAL"),
                         codeArg(name, args, 1, QStringLiteral("serviço"), "CDSERVFILI"),
                         dateArg(name, args, 2, QStringLiteral("mês")));
    }
    if (method.compare(QLatin1String("GravaConfig"), Qt::CaseInsensitive) == 0) {
        const QString name = QStringLiteral("GravaConfig");
        requireCount(name, args, 2);
        if (args[0].typeId() != QMetaType::QByteArray)
            throw host::Error(QStringLiteral("GravaConfig: o argumento 1 (alterações) deve ser um pacote de dados."));
        // The grouping field may be absent, null or text; any other type is refused.
        if (args[1].isValid() && !args[1].isNull() && args[1].typeId() != QMetaType::QString)
            throw host::Error(QStringLiteral("GravaConfig: o argumento 2 (campo de agrupamento) deve ser texto."));
        const QString writeId = context.writeId.value_or(QString());
        // A write id is validated only when the context carries one; otherwise an empty id is
        // passed on.
        if (context.writeId)
            if (const auto problem = writeIdProblem(writeId))
                throw host::Error(QStringLiteral("GravaConfig: %1").arg(*problem));
        // In and out: GravaConfig may change the note, and writing it back into args[1] hands the
        // new value to the caller.
        QString note = args[1].toString();
        const QVariant result = GravaConfig(args[0], note, writeId);
        args[1] = note;
        return result;
    }
    if (method.compare(QLatin1String("getEmbalagem"), Qt::CaseInsensitive) == 0) {
        const QString name = QStringLiteral("getEmbalagem");
        requireCount(name, args, 2);
        return getEmbalagem(textArg(name, args, 0, QStringLiteral("distribuição automática")),
                            textArg(name, args, 1, QStringLiteral("distribuição automática recursiva")));
    }
    if (method.compare(QLatin1String("GetMesesConfig"), Qt::CaseInsensitive) == 0) {
        const QString name = QStringLiteral("GetMesesConfig");
        requireCount(name, args, 2);
        const QString branch = codeArg(name, args, 0, QStringLiteral("filial"), "CDFILIAL");
        const QString service = codeArg(name, args, 1, QStringLiteral("serviço"), "CDSERVFILI");
        // The lambda captures by reference; the locals outlive readWithRetry, which runs it at
        // most twice.
        return readWithRetry([&] { return QVariant(readMonthsWithConfig(m_db, branch, service)); });
    }
    if (method.compare(QLatin1String("GetHistorico"), Qt::CaseInsensitive) == 0) {
        const QString name = QStringLiteral("GetHistorico");
        requireCount(name, args, 5);
        const QString branch = codeArg(name, args, 0, QStringLiteral("filial"), "CDFILIAL");
        const QString service = codeArg(name, args, 1, QStringLiteral("serviço"), "CDSERVFILI");
        const QDate month = dateArg(name, args, 2, QStringLiteral("mês"));
        // The history cursor may be 0; the page size runs from 1 to kMaxHistoryPage.
        const qint64 before = wholeArg(name, args, 3, QStringLiteral("anteriores a"), 0, Q_INT64_C(1) << 52);
        const int page = int(wholeArg(name, args, 4, QStringLiteral("tamanho da página"), 1, kMaxHistoryPage));
        return readWithRetry([&] { return QVariant(readHistoryPage(m_db, branch, service, month, before, page)); });
    }
    if (method.compare(QLatin1String("GetAlteracoesHistorico"), Qt::CaseInsensitive) == 0) {
        const QString name = QStringLiteral("GetAlteracoesHistorico");
        requireCount(name, args, 1);
        const qint64 id = wholeArg(name, args, 0, QStringLiteral("entrada"), 1, Q_INT64_C(1) << 52);
        return readWithRetry([&] { return QVariant(readHistoryChanges(m_db, id)); });
    }
    if (method.compare(QLatin1String("GetUltimaAlteracao"), Qt::CaseInsensitive) == 0) {
        const QString name = QStringLiteral("GetUltimaAlteracao");
        requireCount(name, args, 3);
        const QString branch = codeArg(name, args, 0, QStringLiteral("filial"), "CDFILIAL");
        const QString service = codeArg(name, args, 1, QStringLiteral("serviço"), "CDSERVFILI");
        const QDate month = dateArg(name, args, 2, QStringLiteral("mês"));
        return readWithRetry([&] { return readNewestEntry(m_db, branch, service, month, m_caller); });
    }
    // Reached by any name no branch above matched.
    throw host::Error(QStringLiteral("Método desconhecido: %1.").arg(method));
}

QVariant RdmConfigMes::GetConfig(const QString& branch, const QString& service, const QDate& month)
{
    // Both reads sit in one lambda, so a retry repeats both; the result is a list of the
    // configuration bytes and the card parameter packet.
    return readWithRetry([&] {
        const QByteArray config = readConfigBytes(m_db, branch, service, month);
        const host::Packet params = readCardParamPacket(m_db, branch);
        return QVariant(QVariantList{config, params.toVariant()});
    });
}

QVariant RdmConfigMes::GravaConfig(const QVariant& delta, QString& note, const QString& writeId)
{
    static const QString failed = QStringLiteral("Não foi possível gravar a configuração: ");
    if (const auto down = prepareConnection())
        return failed + *down;
    // A connection that broke while idle (the database restarted, the session ended) is
    // found and replaced before the write starts rather than failing it: with several
    // connections, the others learn of a restart only when they are next used.
    if (checkLink() == Link::Down)
        return failed + m_downReason;
    // Copied per call so that the caller's user never sticks in m_writeOptions.
    WriteOptions options = m_writeOptions;
    options.user = m_caller;
    const QString result = writeConfig(m_db, delta, note, options, writeId);
    // An empty text is returned at once without probing the link; any other text is the writer's
    // failure message.
    if (result.isEmpty())
        return result;
    // Not retried: the client decides whether to send the changes again.
    switch (checkLink()) {
    // The link is still up, so the writer's own message stands.
    case Link::Alive:
        return result;
    case Link::Down:
        return failed + m_downReason;
    case Link::Reopened:
        break;
    }
    // Reopened means the link broke during the write, so the writer's message gives way to one
    // asking the user to check the data and redo the changes.
    return failed
        + QStringLiteral("a conexão com o banco de dados caiu durante a gravação e foi refeita. "
                         "Verifique os dados (botão Verificar) e refaça as alterações.");
}

QVariant RdmConfigMes::getEmbalagem(const QString& dist, const QString& distr)
{
    // The two labels are passed through to the packaging reader unchanged.
    return readWithRetry([&] { return readPackagingPacket(m_db, dist, distr).toVariant(); });
}

} // namespace server
