/*
 * Returns the result unchanged when it is a usable answer, or throws Error. An embedded
 * serverError map throws with its text; an invalid or null result throws too, and a blank message
 * gets a default text.
 */
#include "host/net/ServerResult.h"

#include "host/util/Errors.h"

namespace host {

QVariant checkServerResult(const QVariant& result)
{
    QString error;
    if (isServerError(result))
        error = serverErrorText(result);
    else if (!result.isValid() || result.isNull())
        error = QStringLiteral("O servidor não retornou resultado.");
    else
        return result;
    if (error.trimmed().isEmpty())
        error = QStringLiteral("O servidor informou um erro sem descrição.");
    throw Error(error);
}

} // namespace host
