#pragma once
// The CREATE TABLE statement of CNFCAMES for each engine, generated from the single
// definition of the configuration's columns (host/data/ConfigMesFields.h). The schema
// files in db/ hold exactly this text; a test keeps them in step.
#include <QString>

namespace server {

enum class SchemaEngine { Sqlite, Postgres };

QString configTableSql(SchemaEngine engine);

} // namespace server
