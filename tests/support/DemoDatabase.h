#pragma once
// A fresh demo database for one test: an SQLite file in a temporary directory, or a new
// database on the throwaway PostgreSQL server (PLA_TEST_PG_URL) that is dropped again
// when the fixture goes away.
#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

class DemoDatabase {
public:
    enum class Engine { Sqlite, Postgres };

    // Creates the database with the demo data placed around `today`. Throws host::Error.
    // For PostgreSQL, call PLA_REQUIRE_POSTGRES() first.
    static std::unique_ptr<DemoDatabase> create(Engine engine, const QDate& today = QDate::currentDate());
    // The same, with an empty schema (tables only).
    static std::unique_ptr<DemoDatabase> createEmpty(Engine engine);

    ~DemoDatabase();
    DemoDatabase(const DemoDatabase&) = delete;
    DemoDatabase& operator=(const DemoDatabase&) = delete;

    Engine engine() const { return m_engine; }
    QString url() const { return m_url; } // for --db

    // A direct connection for checking what is stored; closed by the destructor.
    QSqlDatabase connection();

    static QString engineName(Engine engine);

private:
    DemoDatabase() = default;
    void allocate(Engine engine);

    Engine m_engine = Engine::Sqlite;
    QString m_url;
    QString m_pgName;
    QString m_connectionName;
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace testsupport
