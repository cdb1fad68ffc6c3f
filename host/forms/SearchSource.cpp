/*
 * Finds the record set behind a data source for a search and throws Error for a null source or one
 * with no set. An active set is returned as it is, a closed query is opened first, and any other
 * closed set is an error.
 */
#include "host/forms/SearchSource.h"

#include "host/data/DataSource.h"
#include "host/data/Query.h"
#include "host/util/Errors.h"

namespace host {

RecordSet* openForSearch(DataSource* source)
{
    if (!source)
        throw Error(QStringLiteral("Pesquisa sem origem de dados."));
    RecordSet* set = source->dataSet();
    if (!set)
        throw Error(QStringLiteral("A origem de dados %1 não está ligada a um conjunto de dados.")
                        .arg(source->objectName()));
    if (set->active())
        return set;
    if (auto* query = qobject_cast<Query*>(set)) {
        query->open();
        return set;
    }
    throw Error(QStringLiteral("O conjunto de dados %1 está fechado; não há o que pesquisar.")
                    .arg(set->objectName()));
}

} // namespace host
