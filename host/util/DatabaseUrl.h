#pragma once
// The database location given on command lines (--db) and in PLA_DB:
//   sqlite:PATH                                  an SQLite file (relative paths from the working directory)
//   postgresql://user[:password]@host[:port]/db  a PostgreSQL server (port 5432 when omitted)
// Parsing and opening live here so the host program, the application server and the
// tools accept exactly the same texts.
#include <QSqlDatabase>
#include <QString>

namespace host {

struct DatabaseUrl {
    enum class Engine { Sqlite, Postgres };

    Engine engine = Engine::Sqlite;
    QString path;     // SQLite: the file
    QString user;     // PostgreSQL
    QString password; // PostgreSQL; never shown in messages
    QString host;     // PostgreSQL
    int port = 5432;  // PostgreSQL
    QString database; // PostgreSQL

    // Throws host::Error naming what is wrong with the text.
    static DatabaseUrl parse(const QString& url);

    // The location for messages and logs, without the password.
    QString display() const;
};

enum class OpenMode {
    Existing,       // an SQLite file that does not exist is an error (a typo must not create an empty database)
    CreateIfMissing // for the demo database tool
};

// Opens the database as the named Qt SQL connection, replacing an earlier connection of
// that name. SQLite connections get foreign keys on and a busy time-out so that several
// processes can share the file. Throws host::Error with a clear message (the location,
// without password, and the driver's reason) when the text is wrong or opening fails.
QSqlDatabase openDatabase(const QString& url, const QString& connectionName,
                          OpenMode mode = OpenMode::Existing);

} // namespace host
