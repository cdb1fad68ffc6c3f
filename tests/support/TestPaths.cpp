/*
 * The source and build directories are fixed at compile time; the PostgreSQL settings are read
 * from the environment on every call.
 */
#include "support/TestPaths.h"

namespace testsupport {

QString sourceDir() { return QStringLiteral(PLA_SOURCE_DIR); }
QString buildDir() { return QStringLiteral(PLA_BUILD_DIR); }
QString binDir() { return buildDir() + QStringLiteral("/bin"); }
QString libDir() { return buildDir() + QStringLiteral("/lib"); }

QString postgresUrl() { return qEnvironmentVariable("PLA_TEST_PG_URL"); }
// Only the exact value "1" counts.
bool postgresRequired() { return qEnvironmentVariable("PLA_REQUIRE_PG") == QLatin1String("1"); }

} // namespace testsupport
