// demo-db: creates or resets the demo database.
//   demo-db [--db URL] [--today YYYY-MM-DD]
// Default database: PLA_DB or sqlite:./demo.sqlite. A PostgreSQL database that does not
// exist yet is created. The configured months are placed around --today (default: today).
#include "host/util/DatabaseUrl.h"
#include "host/util/Errors.h"
#include "server/DemoData.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>

#include <cstdio>

// Works out the URL and the day, makes sure a PostgreSQL database exists, opens the database and
// fills it. Any host::Error is printed to stderr with exit code 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("demo-db"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Creates or resets the demo database of the month menu configuration."));
    parser.addHelpOption();
    const QCommandLineOption dbOption(QStringLiteral("db"),
        QStringLiteral("Database: sqlite:PATH or postgresql://user@host:port/db (default PLA_DB or sqlite:./demo.sqlite)."),
        QStringLiteral("URL"));
    const QCommandLineOption todayOption(QStringLiteral("today"),
        QStringLiteral("Day the demo months are placed around (default: today)."), QStringLiteral("YYYY-MM-DD"));
    parser.addOptions({dbOption, todayOption});
    parser.process(app);

    try {
        // parser.value is empty both when --db is absent and when it is given empty; either way
        // PLA_DB, then the SQLite default, is used.
        QString url = parser.value(dbOption);
        if (url.isEmpty())
            url = qEnvironmentVariable("PLA_DB");
        if (url.isEmpty())
            url = QStringLiteral("sqlite:./demo.sqlite");
        QDate today = QDate::currentDate();
        if (parser.isSet(todayOption)) {
            // Only the ISO form is accepted. Text such as "2024-13-40" gives an invalid date and
            // is refused rather than replaced by today.
            today = QDate::fromString(parser.value(todayOption), Qt::ISODate);
            if (!today.isValid())
                throw host::Error(QStringLiteral("Data inválida em --today: \"%1\" (use AAAA-MM-DD).")
                                      .arg(parser.value(todayOption)));
        }
        // Runs before the open, so on PostgreSQL the database already exists when it is opened.
        server::ensurePostgresDatabase(url);
        QSqlDatabase db = host::openDatabase(url, QStringLiteral("demo-db"), host::OpenMode::CreateIfMissing);
        server::createDemoDatabase(db, today);
        // The display form of the URL is printed on success.
        std::printf("demo database ready: %s\n", host::DatabaseUrl::parse(url).display().toUtf8().constData());
        return 0;
    } catch (const host::Error& e) {
        std::fprintf(stderr, "demo-db: %s\n", e.message().toUtf8().constData());
        return 1;
    }
}
