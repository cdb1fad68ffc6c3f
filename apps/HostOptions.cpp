/*
 * Turns the host's command line and environment into a HostOptions value, throwing UsageError with
 * a Portuguese message for anything it cannot follow. parseHostOptions registers every option with
 * QCommandLineParser, then fills each field from its option when given, else from its PLA_
 * variable, else keeps the struct's default. The server address and the timeout go through
 * parseServerAddress and parseTimeout, which can also be called on their own. Checks run in field
 * order, so the first bad value met is the one reported; usageText holds the hand-written help
 * matching these options.
 */
#include "apps/HostOptions.h"

#include <QCommandLineParser>

#include <pwd.h>
#include <unistd.h>

namespace hostapp {

namespace {

// Every valued option here has one long name only; the call sites pass an empty description
// because the help text is written by hand in usageText.
QCommandLineOption option(const QString& name, const QString& description, const QString& value)
{
    return QCommandLineOption(QStringList{name}, description, value);
}

QString fromOptionOrEnvironment(const QCommandLineParser& parser, const QString& name,
                                const QProcessEnvironment& environment, const QString& variable)
{
    // An option that is present wins even when its value is empty, so --token "" clears a
    // PLA_TOKEN; an unset variable reads as an empty string.
    if (parser.isSet(name))
        return parser.value(name);
    return environment.value(variable);
}

QString loginName(const QProcessEnvironment& environment)
{
    // The passwd entry of the effective user comes first; without one, USER is used, then LOGNAME,
    // then an empty name.
    if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return environment.value(QStringLiteral("USER"), environment.value(QStringLiteral("LOGNAME")));
}

} // namespace

QString usageText()
{
    return QStringLiteral(
        "Uso: host [opções] [FILIAL SERVIÇO AAAA-MM-DD]\n"
        "Abre a Configuração do Cardápio (PLA00119). Com FILIAL, SERVIÇO e mês a tela abre de imediato.\n"
        "\n"
        "  --db URL              banco de dados: sqlite:ARQUIVO ou postgresql://usuario@servidor:porta/banco\n"
        "                        (padrão: PLA_DB ou o banco de demonstração build/demo.sqlite)\n"
        "  --server HOST:PORTA   servidor de aplicação (padrão: PLA_SERVER ou 127.0.0.1:8119)\n"
        "  --token TEXTO         chave de acesso ao servidor de aplicação (padrão: PLA_TOKEN)\n"
        "  --user NOME           usuário registrado no histórico de alterações (padrão: PLA_USER ou o login)\n"
        "  --tls                 conecta ao servidor de aplicação com TLS (padrão: PLA_TLS=1)\n"
        "  --tls-ca ARQUIVO      certificado PEM de uma autoridade a mais em que confiar; implica --tls\n"
        "                        (padrão: PLA_TLS_CA)\n"
        "  --timeout SEGUNDOS    quanto esperar pela resposta do servidor de aplicação antes de desistir\n"
        "                        (padrão: PLA_TIMEOUT ou 30; a espera pode ser cancelada na tela)\n"
        "  --package CAMINHO     arquivo ou pasta do pacote PKG_PLA00119 (padrão: PLA_PACKAGE, ou\n"
        "                        ../lib ao lado do programa e depois o caminho de bibliotecas)\n"
        "  --screenshot ARQUIVO  salva uma imagem PNG da tela assim que ela é mostrada e a fecha\n"
        "                        (exige FILIAL SERVIÇO AAAA-MM-DD)\n"
        "  --help                mostra esta ajuda\n");
}

int parseTimeout(const QString& text)
{
    bool ok = false;
    // Surrounding blanks are allowed but nothing else: " 45 " gives 45, while "0", "3601", "1.5"
    // or "30s" all throw.
    const int seconds = text.trimmed().toInt(&ok);
    if (!ok || seconds < 1 || seconds > kMaxTimeoutSeconds)
        throw UsageError{QStringLiteral("Tempo de espera inválido \"%1\": informe os segundos, de 1 a %2.")
                             .arg(text).arg(kMaxTimeoutSeconds)};
    return seconds;
}

void parseServerAddress(const QString& text, QString& host, int& port)
{
    const QString address = text.trimmed();
    // Every rejection goes through this lambda, which always throws, so no code after a call to
    // bad runs with the bad value.
    const auto bad = [&](const QString& why) {
        throw UsageError{QStringLiteral("Endereço de servidor inválido \"%1\": %2. Use SERVIDOR:PORTA.")
                             .arg(text, why)};
    };
    if (address.isEmpty())
        bad(QStringLiteral("endereço vazio"));

    QString hostPart = address;
    QString portPart;
    // Brackets are needed for IPv6 because its own colons would otherwise be taken for the port
    // separator: "[::1]:9000" gives host "::1" and port 9000, and "[::1]" keeps the default port.
    if (address.startsWith(QLatin1Char('['))) {
        const qsizetype close = address.indexOf(QLatin1Char(']'));
        if (close < 0)
            bad(QStringLiteral("falta o \"]\""));
        // close - 1 is the length between the brackets, so "[]" leaves an empty host that is
        // refused below.
        hostPart = address.mid(1, close - 1);
        const QString rest = address.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                bad(QStringLiteral("texto depois do \"]\""));
            portPart = rest.mid(1);
            if (portPart.isEmpty())
                bad(QStringLiteral("falta a porta"));
        }
    } else if (address.count(QLatin1Char(':')) == 1) {
        // Exactly one colon: "db.local:9000" splits into "db.local" and "9000"; with no colon at
        // all the whole text is the host and the default port stays.
        const qsizetype colon = address.indexOf(QLatin1Char(':'));
        hostPart = address.left(colon);
        portPart = address.mid(colon + 1);
        if (portPart.isEmpty())
            bad(QStringLiteral("falta a porta"));
    } else if (address.count(QLatin1Char(':')) > 1) {
        bad(QStringLiteral("escreva um endereço IPv6 entre colchetes"));
    }
    if (hostPart.isEmpty())
        bad(QStringLiteral("falta o servidor"));

    // The default port applies only when no port was written; "host:0", "host:70000" and
    // "host:abc" are refused.
    int number = kDefaultServerPort;
    if (!portPart.isEmpty()) {
        bool ok = false;
        number = portPart.toInt(&ok);
        if (!ok || number < 1 || number > 65535)
            bad(QStringLiteral("porta \"%1\" fora de 1 a 65535").arg(portPart));
    }
    // The outputs are written only after every check has passed, so a throw leaves the caller's
    // host and port as they were.
    host = hostPart;
    port = number;
}

HostOptions parseHostOptions(const QStringList& arguments, const QProcessEnvironment& environment,
                             const QString& defaultDatabase)
{
    QCommandLineParser parser;
    // With this mode "-db x" is read like "--db x" instead of as the single-letter flags d and b.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption(option(QStringLiteral("db"), QString(), QStringLiteral("URL")));
    parser.addOption(option(QStringLiteral("server"), QString(), QStringLiteral("HOST:PORT")));
    parser.addOption(option(QStringLiteral("token"), QString(), QStringLiteral("TEXT")));
    parser.addOption(option(QStringLiteral("user"), QString(), QStringLiteral("NAME")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("tls")}));
    parser.addOption(option(QStringLiteral("tls-ca"), QString(), QStringLiteral("FILE")));
    parser.addOption(option(QStringLiteral("package"), QString(), QStringLiteral("PATH")));
    parser.addOption(option(QStringLiteral("timeout"), QString(), QStringLiteral("SECONDS")));
    parser.addOption(option(QStringLiteral("screenshot"), QString(), QStringLiteral("FILE")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("help"), QStringLiteral("h")}));
    // Unknown options and options missing their value end here, with the parser's own text as the
    // message.
    if (!parser.parse(arguments))
        throw UsageError{parser.errorText()};

    HostOptions options;
    options.helpRequested = parser.isSet(QStringLiteral("help"));
    // Help returns before any other check, so --help still answers when PLA_TLS or PLA_TIMEOUT
    // holds a bad value.
    if (options.helpRequested)
        return options;
    options.databaseUrl = fromOptionOrEnvironment(parser, QStringLiteral("db"), environment, QStringLiteral("PLA_DB"));
    // A blank value from either source counts as none and falls back to the caller's default
    // database.
    if (options.databaseUrl.trimmed().isEmpty())
        options.databaseUrl = defaultDatabase;

    const QString server = fromOptionOrEnvironment(parser, QStringLiteral("server"), environment,
                                                   QStringLiteral("PLA_SERVER"));
    // An explicit --server is always checked, so --server "" is an error; a blank PLA_SERVER is
    // ignored and the struct's default host and port stay.
    if (parser.isSet(QStringLiteral("server")) || !server.trimmed().isEmpty())
        parseServerAddress(server, options.serverHost, options.serverPort);

    options.token = fromOptionOrEnvironment(parser, QStringLiteral("token"), environment, QStringLiteral("PLA_TOKEN"));
    options.user = fromOptionOrEnvironment(parser, QStringLiteral("user"), environment, QStringLiteral("PLA_USER")).trimmed();
    if (options.user.isEmpty())
        options.user = loginName(environment);
    // PLA_TLS comes only from the environment and must be blank, 0 or 1; no option turns TLS off,
    // so 0 only means the variable does not turn it on.
    const QString tls = environment.value(QStringLiteral("PLA_TLS")).trimmed();
    if (!tls.isEmpty() && tls != QLatin1String("0") && tls != QLatin1String("1"))
        throw UsageError{QStringLiteral("PLA_TLS deve ser 1 (com TLS) ou 0 (sem TLS), não \"%1\".").arg(tls)};
    options.tlsCaFile = fromOptionOrEnvironment(parser, QStringLiteral("tls-ca"), environment, QStringLiteral("PLA_TLS_CA"));
    // TLS is on when any of three asks for it: the --tls flag, PLA_TLS=1, or a certificate file
    // from --tls-ca or PLA_TLS_CA.
    options.tls = parser.isSet(QStringLiteral("tls")) || tls == QLatin1String("1") || !options.tlsCaFile.isEmpty();
    const QString timeout = fromOptionOrEnvironment(parser, QStringLiteral("timeout"), environment,
                                                    QStringLiteral("PLA_TIMEOUT"));
    // Same rule as the server: an explicit --timeout is always checked, a blank PLA_TIMEOUT keeps
    // the default.
    if (parser.isSet(QStringLiteral("timeout")) || !timeout.trimmed().isEmpty())
        options.timeoutSeconds = parseTimeout(timeout);
    options.packageLocation = fromOptionOrEnvironment(parser, QStringLiteral("package"), environment,
                                                      QStringLiteral("PLA_PACKAGE"));
    // The screenshot file has no environment variable; an explicit empty value is refused since
    // there would be no file to write.
    options.screenshotFile = parser.value(QStringLiteral("screenshot"));
    if (parser.isSet(QStringLiteral("screenshot")) && options.screenshotFile.trimmed().isEmpty())
        throw UsageError{QStringLiteral("--screenshot precisa do nome do arquivo PNG.")};

    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        // The three screen values come together or not at all: two positional arguments, or four,
        // are refused with the received list in the message.
        if (positional.size() != 3)
            throw UsageError{QStringLiteral("Informe FILIAL, SERVIÇO e mês (AAAA-MM-DD) juntos, ou nenhum deles "
                                            "(recebidos: %1).").arg(positional.join(QLatin1Char(' ')))};
        options.branch = positional.at(0);
        options.service = positional.at(1);
        // Any valid ISO date is accepted, not only a first day; its validity alone decides
        // opensAtOnce.
        options.month = QDate::fromString(positional.at(2), Qt::ISODate);
        if (!options.month.isValid())
            throw UsageError{QStringLiteral("Mês inválido \"%1\": use uma data AAAA-MM-DD.").arg(positional.at(2))};
        if (options.branch.trimmed().isEmpty() || options.service.trimmed().isEmpty())
            throw UsageError{QStringLiteral("FILIAL e SERVIÇO não podem ser vazios.")};
    }
    // Checked last because it needs the positional arguments: without a month there is no screen
    // to picture.
    if (!options.screenshotFile.isEmpty() && !options.opensAtOnce())
        throw UsageError{QStringLiteral("--screenshot exige FILIAL SERVIÇO AAAA-MM-DD para abrir a tela.")};
    return options;
}

} // namespace hostapp
