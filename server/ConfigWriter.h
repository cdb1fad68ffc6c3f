#pragma once
// GravaConfig: stores the screen's changes (the delta of its configuration record set)
// in one transaction, all or nothing.
//
// Rules:
//  - Every inserted or modified row is validated: known branch and service, known dish
//    type, flags "S" or "N", order and sequence numbers whole and within 1..999, a known
//    packaging code (or none), a grouping number that is whole and not negative. The
//    month is any date in it: rows are stored under the first day of that month.
//  - Lost updates: a modification or deletion whose original values no longer match the
//    stored row (or whose row is gone), and an insertion whose sequence number already
//    exists in the month, refuse the whole write with kConflictMessage.
//  - After the changes, the order numbers of every month touched must be unique; a
//    reorder may pass through duplicates inside one write but must not end with them.
//  - A deleted row takes with it the dishes registered under its dish type in that
//    month, unless another row of the same month still carries that dish type (the
//    dishes then still belong to the menu).
//  - A row without packaging has no grouping number: NRGRUPOEMB is stored as null
//    whenever CDCONTAINER is empty, whatever the delta says. The grouping-field note
//    ("NRGRUPOEMB" or empty) only describes the row the screen posted last, so it cannot
//    drive storage; it is accepted, cleared on success and left as received on refusal.
//  - Modifications may not move a row to another branch, service, month or sequence number.
//  - What is stored is validated against the server's own definition of the table
//    (server/ConfigValidation.h). A database failure is logged under an incident number
//    and answered without the driver's text; a deadlock or serialization failure retries
//    the whole transaction a few times first.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>

namespace server {

inline const QString kConflictMessage = QStringLiteral(
    "A configuração deste mês foi alterada por outro usuário. "
    "Verifique os dados (botão Verificar) e refaça as alterações.");

struct WriteOptions {
    // Fault injection: pause this long after each applied change (inside the
    // transaction), so a test can kill the server in the middle of a write.
    int pauseAfterChangeMs = 0;
    // Called after each applied change while pausing, with the count applied and the total.
    std::function<void(int applied, int total)> progress;
    // Who is writing, as recorded in the history.
    QString user;
    // Every statement through Qt SQL, as for a driver whose library the server does not
    // speak (server/NativeBatch.h).
    bool qtSqlOnly = false;
};

// Returns "" when every change was stored, otherwise a message for the user and nothing
// stored. Never throws for bad input or database failures. A non-empty `writeId` (checked
// by the caller, server/WriteIds.h) is stored with the changes; when it is already stored
// with the same changes, nothing is applied and the answer is the first one, "".
QString writeConfig(QSqlDatabase& db, const QVariant& delta, QString& note, const WriteOptions& options = {},
                    const QString& writeId = QString());

} // namespace server
