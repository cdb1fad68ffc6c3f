#pragma once
// The history of the month configuration: every accepted write leaves one entry per month
// it changed (server time, user, counts, and each changed row with its change kind and
// its values before and after). Entries are written inside the write's own transaction,
// so a write and its entry are stored together or not at all; they are never changed.
//
// Read side, for the server object's methods:
//   months with a configuration for a branch and service, with their row counts;
//   one month's entries, newest first, a page at a time;
//   the changes of one entry;
//   the newest entry of a month written by someone other than a given user (the cheap
//   question a screen asks to learn that another user changed its month).
// The read functions throw host::Error with the database's reason when a query fails.
#include "host/data/Packet.h"
#include "server/ConfigValidation.h"
#include "server/NativeBatch.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

namespace server {

// Longest user name kept; longer ones are cut (the host sends whatever it was given).
inline constexpr int kMaxHistoryUser = 60;
// Largest page of entries one call returns.
inline constexpr int kMaxHistoryPage = 200;

// One change of a write, its values in stored column order: the first three columns are
// branch, service and month, the fourth the sequence number.
struct RecordedChange {
    host::ChangeKind kind;
    const StoredValues* before = nullptr; // modified and deleted rows
    const StoredValues* after = nullptr;  // inserted and modified rows
};

// Records one entry per month among the changes. Runs inside the caller's transaction;
// throws DatabaseFailure (server/StorageErrors.h) when a statement fails, so the caller
// rolls the whole write back.
// The items are written through `backend` (server/NativeBatch.h).
void recordHistoryEntry(QSqlDatabase& db, const QString& user, const QStringList& columns,
                        const QList<RecordedChange>& changes, BatchBackend backend = BatchBackend::Native);

// [{"month": QDate, "rows": count}, ...], newest month first.
QVariantList readMonthsWithConfig(QSqlDatabase& db, const QString& branch, const QString& service);

// {"entries": [{"id", "time" (QDateTime), "user", "inserted", "modified", "deleted"}, ...],
//  "more": bool}: entries of the month containing `month`, newest first, older than
// `beforeId` (0: from the newest), at most `pageSize` (1 to kMaxHistoryPage).
QVariantMap readHistoryPage(QSqlDatabase& db, const QString& branch, const QString& service, const QDate& month,
                            qint64 beforeId, int pageSize);

// [{"kind": "I"|"A"|"E", "sequence", "dishType", "dishTypeName", "before": {field: value},
//   "after": {field: value}}, ...] in the order the write applied them; empty for an
// unknown entry.
QVariantList readHistoryChanges(QSqlDatabase& db, qint64 id);

// {"id", "time", "user"} of the newest entry of the month not written by `exceptUser`,
// or an invalid QVariant (null on the wire) when there is none.
QVariant readNewestEntry(QSqlDatabase& db, const QString& branch, const QString& service, const QDate& month,
                         const QString& exceptUser);

// The user name as it is stored and logged: control characters and runs of blanks made
// single spaces, trimmed, cut to kMaxHistoryUser characters.
QString historyUser(const QString& user);

} // namespace server
