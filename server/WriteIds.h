#pragma once
// Write identifiers: a client may tag a GravaConfig with an identifier of its own
// choosing. The server stores it with a digest of the changes in the same transaction as
// the changes, so a write that the client sends again (it never got the answer) is
// recognised, also after a restart, and answered with its first outcome instead of
// being applied again.
#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace server {

inline constexpr int kMaxWriteIdLength = 64;
// How long a stored identifier is remembered.
inline constexpr int kWriteIdKeptDays = 30;

// Why an identifier cannot be used, or nothing when it is sound.
std::optional<QString> writeIdProblem(const QString& writeId);

// The digest stored with an identifier: the same changes give the same digest.
QString changesDigest(const QByteArray& delta);

// The digest stored under the identifier, or nothing. Throws DatabaseFailure.
std::optional<QString> storedWrite(QSqlDatabase& db, const QString& writeId);
// Records the identifier inside the caller's transaction and forgets those older than
// kWriteIdKeptDays. Throws DatabaseFailure.
void recordWrite(QSqlDatabase& db, const QString& writeId, const QString& digest);

} // namespace server
