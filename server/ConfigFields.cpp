/*
 * Each function returns the matching list from host::configmes unchanged, so the server keeps no
 * field definitions of its own.
 */
#include "server/ConfigFields.h"

#include "host/data/ConfigMesFields.h"

namespace server {

host::FieldDefs configFields()
{
    return host::configmes::configFields();
}

host::FieldDefs cardParamFields()
{
    return host::configmes::cardParamFields();
}

host::FieldDefs packagingFields()
{
    return host::configmes::packagingFields();
}

} // namespace server
