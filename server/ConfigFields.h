#pragma once
// The field lists of the packets the server object sends: the month's configuration
// rows (cdsConfig), the card parameters (cdsParam) and the packaging choices
// (cdsEmbalagem). The screen's record sets take these definitions from the packets, so
// order, types, sizes, labels, visibility, origins and provider flags are part of the
// contract with the screen.
#include "host/data/FieldDef.h"

#include <QString>

namespace server {

inline const QString kServerObjectName = QStringLiteral("Pla00119.rdmConfigMes");

host::FieldDefs configFields();
host::FieldDefs cardParamFields();
host::FieldDefs packagingFields();

} // namespace server
