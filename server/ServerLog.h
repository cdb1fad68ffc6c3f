#pragma once
// The server's log on standard error, and incident numbers: a failure whose details must
// not reach the client (driver texts, SQL, file paths, process ids) is logged under a
// number, and the client gets a short sentence with that number to quote.
#include <QString>

namespace server {

// Writes one line to stderr with a time stamp; control characters become spaces.
void logLine(const QString& text);

// Cuts a text taken from the client or the database to at most `max` characters (an
// ellipsis and the full length mark the cut), so no input can flood a log or a reply.
QString clipped(const QString& text, int max = 200);

// Logs `detail` under a new incident number and returns `userText` followed by that
// number, e.g. "Não foi possível ler a configuração. (ocorrência 1213-2231-7)".
QString reportIncident(const QString& userText, const QString& detail);

} // namespace server
