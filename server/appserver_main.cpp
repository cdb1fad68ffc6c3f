// appserver: serves "Pla00119.rdmConfigMes" over TCP, optionally in TLS.
//   appserver [--listen HOST:PORT] [--db URL] [--token TEXT] [--workers N]
//             [--tls-cert FILE --tls-key FILE] [--max-clients N] [--max-inflight-mb N]
//             [--idle-timeout S] [--frame-timeout S]
// Defaults: PLA_LISTEN or 127.0.0.1:8119, PLA_DB or sqlite:./demo.sqlite, PLA_TOKEN or none,
// PLA_WORKERS or 4 database connections, PLA_TLS_CERT and PLA_TLS_KEY or plaintext;
// 256 clients, 256 MiB of frames in flight, 600 s idle, 30 s per frame.
// Port 0 picks a free port; the line "listening on HOST:PORT" on stdout tells which.
#include "host/util/DatabaseUrl.h"
#include "host/util/Errors.h"
#include "server/AppServer.h"
#include "server/ConfigFields.h"
#include "server/ServerTls.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QSqlError>
#include <QSqlQuery>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Result of parsing a listen address; port 0 is kept as given, so the system picks a free port
// when the server listens.
struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;
};

ListenAddress parseListen(const QString& text)
{
    // The last colon is used so an IPv6 form splits correctly: "[::1]:8119" gives host "[::1]" and
    // port text "8119".
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    bool ok = false;
    const int port = colon < 0 ? -1 : text.mid(colon + 1).toInt(&ok);
    // colon <= 0 rejects text with no colon and text with an empty host such as ":8119". A
    // non-number such as "porta" fails toInt, and a port above 65535 is refused. Port 0 passes.
    if (colon <= 0 || !ok || port < 0 || port > 65535)
        throw host::Error(QStringLiteral("Endereço de escuta inválido \"%1\": use HOST:PORTA.").arg(text));
    QString host = text.left(colon);
    // Brackets around an IPv6 host are removed so that setAddress receives "::1".
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    ListenAddress result;
    result.port = quint16(port);
    // Only "localhost" and "*" are names. Anything else must be a literal IP address, because
    // setAddress parses addresses and does not resolve host names.
    if (host == QLatin1String("localhost"))
        result.address = QHostAddress(QHostAddress::LocalHost);
    else if (host == QLatin1String("*"))
        result.address = QHostAddress(QHostAddress::Any);
    else if (!result.address.setAddress(host))
        throw host::Error(QStringLiteral("Endereço de escuta inválido \"%1\": \"%2\" não é um endereço IP.").arg(text, host));
    return result;
}

// A database without the screen's tables is a set-up mistake; say so at start rather
// than at the first request.
void requireSchema(QSqlDatabase& db, const QString& url)
{
    // A failed SELECT on either table ends the check. The message carries the URL as passed in,
    // which is the display form, and the driver's own error text.
    QSqlQuery q(db);
    for (const char* table : {"CNFCAMES", "CNFCAMESHIST"})
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))))
            throw host::Error(QStringLiteral("O banco %1 não tem as tabelas da configuração do cardápio (%2). "
                                             "Crie-o com build/bin/demo-db --db %1.")
                                  .arg(url, q.lastError().text()));
}

// SIGTERM and SIGINT end the event loop, so the server closes its sockets and its
// database connection like any orderly exit. The handler only writes a byte; the event
// loop does the rest.
int g_stopPipe[2] = {-1, -1};

// The handler only calls write(2), which may be used inside a signal handler. The result is
// ignored: a failed write leaves nothing else the handler could do.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_stopPipe[1], &byte, 1);
}

void stopOnSignals(QCoreApplication& app)
{
    // If the pair cannot be created, no handlers are installed. SIGTERM and SIGINT then keep their
    // default action and end the process without the orderly exit.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_stopPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_stopPipe[0], QSocketNotifier::Read, &app);
    // The notifier is disabled on its first activation because the byte is never read. Left
    // enabled, it would keep firing and log again for the same signal.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        server::logLine(QStringLiteral("stopping on signal"));
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

// Accepts 1 to 64 database connections. Text that is not a whole number, such as "quatro", is
// refused like a value out of range.
int parseWorkers(const QString& text)
{
    bool ok = false;
    const int workers = text.toInt(&ok);
    if (!ok || workers < 1 || workers > 64)
        throw host::Error(QStringLiteral("Número de conexões inválido \"%1\": use de 1 a 64.").arg(text));
    return workers;
}

// Generic bounded whole number; what names the setting in the message. For example,
// parseWhole("0", "Limite de clientes", 1, 100000) throws because 0 < 1.
int parseWhole(const QString& text, const QString& what, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < low || value > high)
        throw host::Error(QStringLiteral("%1 inválido \"%2\": use de %3 a %4.").arg(what, text).arg(low).arg(high));
    return value;
}

// Every client holds two descriptors (its socket and a spare for answering after a
// half-close); the database connections, the listener and the libraries need their own.
// The soft limit is raised as far as allowed; a cap that would still not fit is refused
// at start rather than discovered when the server stops accepting.
void requireDescriptors(int maxClients, int workers)
{
    // When the limit cannot be read, the check is skipped and start goes on.
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // The result of setrlimit is not checked; reading the limit again gives the value that really
    // applies.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    // With the defaults of 256 clients and 4 workers: 2*256 + 4*4 + 64 = 592 descriptors.
    const rlim_t needed = rlim_t(2 * maxClients + 4 * workers + 64);
    // RLIM_INFINITY means there is no limit, so any cap fits.
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed)
        throw host::Error(QStringLiteral("O limite de %1 arquivos abertos não comporta %2 conexões de clientes "
                                         "(são precisos %3): reduza --max-clients ou aumente o limite (ulimit -n).")
                              .arg(qulonglong(limit.rlim_cur)).arg(maxClients).arg(qulonglong(needed)));
}

// An empty variable counts as unset, so PLA_LISTEN="" falls back to the default.
QString envOr(const char* name, const QString& fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

} // namespace

// Reads and checks every setting, checks the database once, then serves until a signal ends the
// event loop. Any host::Error on the way is printed to stderr and gives exit code 1;
// QCommandLineParser::process itself handles --help and unknown options.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("appserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Application server of the month menu configuration (%1).")
                                         .arg(server::kServerObjectName));
    parser.addHelpOption();
    const QCommandLineOption listenOption(QStringLiteral("listen"),
        QStringLiteral("Address to listen on (default PLA_LISTEN or 127.0.0.1:8119; port 0 picks a free one)."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption dbOption(QStringLiteral("db"),
        QStringLiteral("Database: sqlite:PATH or postgresql://user@host:port/db (default PLA_DB or sqlite:./demo.sqlite)."),
        QStringLiteral("URL"));
    const QCommandLineOption tokenOption(QStringLiteral("token"),
        QStringLiteral("Access token every request must carry (default PLA_TOKEN; none when empty)."),
        QStringLiteral("TEXT"));
    const QCommandLineOption workersOption(QStringLiteral("workers"),
        QStringLiteral("Database connections answering requests side by side (default PLA_WORKERS or 4)."),
        QStringLiteral("N"));
    const QCommandLineOption tlsCertOption(QStringLiteral("tls-cert"),
        QStringLiteral("TLS: certificate chain in PEM (default PLA_TLS_CERT); with --tls-key, only TLS clients are served."),
        QStringLiteral("FILE"));
    const QCommandLineOption tlsKeyOption(QStringLiteral("tls-key"),
        QStringLiteral("TLS: private key in PEM, without pass phrase (default PLA_TLS_KEY)."), QStringLiteral("FILE"));
    const QCommandLineOption maxClientsOption(QStringLiteral("max-clients"),
        QStringLiteral("Open connections served at once; further ones are refused (default 256)."), QStringLiteral("N"));
    const QCommandLineOption maxInflightOption(QStringLiteral("max-inflight-mb"),
        QStringLiteral("MiB of request frames read or answered at once, all clients together (default 256)."),
        QStringLiteral("N"));
    const QCommandLineOption idleTimeoutOption(QStringLiteral("idle-timeout"),
        QStringLiteral("Seconds a connection may stay without requests before it is closed (default 600)."),
        QStringLiteral("S"));
    const QCommandLineOption frameTimeoutOption(QStringLiteral("frame-timeout"),
        QStringLiteral("Seconds within which a started frame, or a TLS handshake, must arrive (default 30)."),
        QStringLiteral("S"));
    // This option is not const because setFlags hides it from --help.
    QCommandLineOption pauseOption(QStringLiteral("fault-pause-ms"),
        QStringLiteral("Fault injection: pause inside every write after each change."), QStringLiteral("MS"));
    pauseOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({listenOption, dbOption, tokenOption, workersOption, tlsCertOption, tlsKeyOption,
                       maxClientsOption, maxInflightOption, idleTimeoutOption, frameTimeoutOption, pauseOption});
    parser.process(app);

    try {
        // Each setting takes the option first, then the environment variable, then the built-in
        // default. The address is parsed before anything else, so a bad one fails before the
        // database is touched.
        const ListenAddress listen = parseListen(
            parser.isSet(listenOption) ? parser.value(listenOption) : envOr("PLA_LISTEN", QStringLiteral("127.0.0.1:8119")));
        const QString url = parser.isSet(dbOption) ? parser.value(dbOption) : envOr("PLA_DB", QStringLiteral("sqlite:./demo.sqlite"));

        server::ServerOptions options;
        // PLA_TOKEN is read directly rather than through envOr, because an empty token is the
        // "none" default. An empty --token also means no token.
        options.token = parser.isSet(tokenOption) ? parser.value(tokenOption) : qEnvironmentVariable("PLA_TOKEN");
        options.workers = parseWorkers(parser.isSet(workersOption) ? parser.value(workersOption)
                                                                   : envOr("PLA_WORKERS", QStringLiteral("4")));
        if (parser.isSet(maxClientsOption))
            options.maxClients = parseWhole(parser.value(maxClientsOption), QStringLiteral("Limite de clientes"), 1, 100000);
        if (parser.isSet(maxInflightOption))
            options.maxInflightBytes = qint64(parseWhole(parser.value(maxInflightOption),
                                                         QStringLiteral("Limite de MiB em andamento"), 1, 1 << 20)) * 1024 * 1024;
        if (parser.isSet(idleTimeoutOption))
            options.idleTimeoutMs = parseWhole(parser.value(idleTimeoutOption), QStringLiteral("Tempo de inatividade"), 1, 86400) * 1000;
        if (parser.isSet(frameTimeoutOption))
            options.frameTimeoutMs = parseWhole(parser.value(frameTimeoutOption), QStringLiteral("Tempo por mensagem"), 1, 3600) * 1000;
        // Runs after maxClients and workers have their final values and before TLS files or the
        // database are opened, so a limit that does not fit stops the program first.
        requireDescriptors(options.maxClients, options.workers);
        const QString tlsCert = parser.isSet(tlsCertOption) ? parser.value(tlsCertOption) : qEnvironmentVariable("PLA_TLS_CERT");
        const QString tlsKey = parser.isSet(tlsKeyOption) ? parser.value(tlsKeyOption) : qEnvironmentVariable("PLA_TLS_KEY");
        // A certificate without a key, or a key without a certificate, is refused. With neither,
        // the server runs in plaintext.
        if (tlsCert.isEmpty() != tlsKey.isEmpty())
            throw host::Error(QStringLiteral("Para TLS informe o certificado e a chave juntos (--tls-cert e --tls-key)."));
        if (!tlsCert.isEmpty())
            options.tls = server::loadServerTls(tlsCert, tlsKey);
        if (parser.isSet(pauseOption)) {
            // The progress callback logs one line after each applied change, so the pause shows up
            // in the server log.
            options.write.pauseAfterChangeMs = parser.value(pauseOption).toInt();
            options.write.progress = [](int applied, int total) {
                server::logLine(QStringLiteral("write in progress: %1/%2 changes applied").arg(applied).arg(total));
            };
        }

        // The display form of the URL is what the check's error message and the "serving" log line
        // show.
        const QString shown = host::DatabaseUrl::parse(url).display();
        {
            // One look at the database before serving: a wrong URL or schema ends the
            // program here, with the reason, instead of failing every request.
            const QString checkName = QStringLiteral("appserver-check");
            {
                // The inner scope destroys the QSqlDatabase handle before removeDatabase, which Qt
                // expects when a connection is removed.
                QSqlDatabase db = host::openDatabase(url, checkName);
                requireSchema(db, shown);
                db.close();
            }
            // Removing the check connection leaves only the connections that appServer opens
            // through the factory below.
            QSqlDatabase::removeDatabase(checkName);
        }

        int exitCode = 0;
        {
            // The factory opens a connection under whatever name it is given. It captures url by
            // reference, which holds because url outlives appServer in this block.
            server::AppServer appServer([&url](const QString& name) { return host::openDatabase(url, name); }, options);
            appServer.listen(listen.address, listen.port);
            // Signal handling starts only after listening succeeded. A signal that arrives earlier
            // still has its default action.
            stopOnSignals(app);
            // The address and port are read back from the server, so port 0 is reported as the
            // port actually chosen.
            const QString where = QStringLiteral("%1:%2").arg(appServer.address().toString()).arg(appServer.port());
            std::printf("listening on %s\n", where.toUtf8().constData());
            // stdout may be a pipe, which is block-buffered. The flush sends the "listening on"
            // line at once to whoever waits for it.
            std::fflush(stdout);
            server::logLine(QStringLiteral("serving %1 on %2%3 from %4 with %5 database connections, up to %6 clients%7")
                                .arg(server::kServerObjectName, where, options.tls ? QStringLiteral(" (TLS)") : QString(), shown)
                                .arg(options.workers)
                                .arg(options.maxClients)
                                .arg(options.token.isEmpty() ? QString() : QStringLiteral(" (token required)")));
            // exec returns after quit is called from the signal notifier. The block's end destroys
            // appServer before "stopped" is logged.
            exitCode = app.exec();
        }
        server::logLine(QStringLiteral("stopped"));
        return exitCode;
    } catch (const host::Error& e) {
        std::fprintf(stderr, "appserver: %s\n", e.message().toUtf8().constData());
        return 1;
    }
}
