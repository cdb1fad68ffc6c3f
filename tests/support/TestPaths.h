#pragma once
// Where the tests find the project, the build and the throwaway PostgreSQL server.
#include <QString>

namespace testsupport {

QString sourceDir();
QString buildDir();
QString binDir();   // build/bin: appserver, demo-db, host
QString libDir();   // build/lib: the run-time package

// The PostgreSQL server started by scripts/test, or "" when none. When the test command
// requires one (PLA_REQUIRE_PG=1) and none is there, requirePostgres() fails the test;
// otherwise it skips it.
QString postgresUrl();
bool postgresRequired();

} // namespace testsupport

// Use at the start of a PostgreSQL test function or _data row.
#define PLA_REQUIRE_POSTGRES()                                                           \
    do {                                                                                 \
        if (testsupport::postgresUrl().isEmpty()) {                                      \
            if (testsupport::postgresRequired())                                         \
                QFAIL("PLA_TEST_PG_URL is not set but PostgreSQL tests are required");   \
            QSKIP("no PostgreSQL server (run through scripts/test)");                    \
        }                                                                                \
    } while (0)
