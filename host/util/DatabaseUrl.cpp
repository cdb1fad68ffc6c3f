#include "host/util/DatabaseUrl.h"

#include "host/util/Errors.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace host {

namespace {

const QString kSqlitePrefix = QStringLiteral("sqlite:");
const QString kMemory = QStringLiteral(":memory:");

[[noreturn]] void badUrl(const QString& url, const QString& why)
{
    throw Error(QStringLiteral("Endereço de banco de dados inválido \"%1\": %2. "
                               "Use sqlite:ARQUIVO ou postgresql://usuario@servidor:porta/banco.")
                    .arg(url, why));
}

DatabaseUrl parseSqlite(const QString& url)
{
    DatabaseUrl result;
    result.engine = DatabaseUrl::Engine::Sqlite;
    QString path = url.mid(kSqlitePrefix.size());
    if (path.startsWith(QLatin1String("//")))
        path = path.mid(2); // sqlite:///abs/file
    if (path.isEmpty())
        badUrl(url, QStringLiteral("falta o caminho do arquivo"));
    result.path = path;
    return result;
}

DatabaseUrl parsePostgres(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        badUrl(text, url.errorString());
    DatabaseUrl result;
    result.engine = DatabaseUrl::Engine::Postgres;
    result.user = url.userName(QUrl::FullyDecoded);
    result.password = url.password(QUrl::FullyDecoded);
    result.host = url.host(QUrl::FullyDecoded);
    if (result.host.isEmpty())
        badUrl(text, QStringLiteral("falta o servidor"));
    if (url.port() == 0)
        badUrl(text, QStringLiteral("porta inválida"));
    result.port = url.port(5432);
    QString db = url.path(QUrl::FullyDecoded);
    if (db.startsWith(QLatin1Char('/')))
        db = db.mid(1);
    if (db.isEmpty() || db.contains(QLatin1Char('/')))
        badUrl(text, QStringLiteral("falta o nome do banco"));
    result.database = db;
    return result;
}

// libpq options given as URL query items (e.g. ?sslmode=disable), plus a connect
// time-out so that an unreachable server fails in seconds rather than minutes.
QString postgresOptions(const QString& text)
{
    QStringList options;
    bool hasTimeout = false;
    const QUrlQuery query{QUrl(text)};
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        if (item.first.isEmpty() || item.first.contains(QLatin1Char(';'))
            || item.second.contains(QLatin1Char(';')))
            badUrl(text, QStringLiteral("opção inválida \"%1\"").arg(item.first));
        hasTimeout = hasTimeout || item.first == QLatin1String("connect_timeout");
        options << item.first + QLatin1Char('=') + item.second;
    }
    if (!hasTimeout)
        options << QStringLiteral("connect_timeout=10");
    return options.join(QLatin1Char(';'));
}

void requireDriver(const QString& driver, const QString& location)
{
    if (!QSqlDatabase::isDriverAvailable(driver))
        throw Error(QStringLiteral("O driver %1 do Qt SQL não está instalado; não é possível abrir %2.")
                        .arg(driver, location));
}

void execOrThrow(QSqlDatabase& db, const QString& sql, const QString& location)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw Error(QStringLiteral("Falha ao preparar o banco de dados %1: %2")
                        .arg(location, q.lastError().text()));
}

} // namespace

DatabaseUrl DatabaseUrl::parse(const QString& url)
{
    const QString text = url.trimmed();
    if (text.isEmpty())
        badUrl(url, QStringLiteral("endereço vazio"));
    if (text.startsWith(kSqlitePrefix, Qt::CaseInsensitive))
        return parseSqlite(text);
    if (text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return parsePostgres(text);
    badUrl(url, QStringLiteral("tipo de banco desconhecido"));
}

QString DatabaseUrl::display() const
{
    if (engine == Engine::Sqlite)
        return kSqlitePrefix + path;
    QString who = user.isEmpty() ? QString() : user + QLatin1Char('@');
    return QStringLiteral("postgresql://%1%2:%3/%4").arg(who, host).arg(port).arg(database);
}

QSqlDatabase openDatabase(const QString& url, const QString& connectionName, OpenMode mode)
{
    const DatabaseUrl location = DatabaseUrl::parse(url);
    const QString shown = location.display();

    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);

    QSqlDatabase db;
    if (location.engine == DatabaseUrl::Engine::Sqlite) {
        requireDriver(QStringLiteral("QSQLITE"), shown);
        if (mode == OpenMode::Existing && location.path != kMemory && !QFileInfo::exists(location.path))
            throw Error(QStringLiteral("O banco de dados %1 não existe.").arg(shown));
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(location.path);
        // Writers of other processes hold the file briefly; wait for them instead of failing.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    } else {
        requireDriver(QStringLiteral("QPSQL"), shown);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setHostName(location.host);
        db.setPort(location.port);
        db.setUserName(location.user);
        db.setPassword(location.password);
        db.setDatabaseName(location.database);
        db.setConnectOptions(postgresOptions(url.trimmed()));
    }

    if (!db.open()) {
        const QString reason = db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw Error(QStringLiteral("Não foi possível abrir o banco de dados %1: %2").arg(shown, reason));
    }
    if (location.engine == DatabaseUrl::Engine::Sqlite)
        execOrThrow(db, QStringLiteral("PRAGMA foreign_keys = ON"), shown);
    return db;
}

} // namespace host
