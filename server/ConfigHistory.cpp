/*
 * Records and reads the change history of the month configuration rows. A write's changes are
 * grouped by branch, service and month: each group gets one CNFCAMESHIST entry with its user, time
 * and counts, and every change in it becomes a CNFCAMESHISTITEM row with its before and after
 * values as JSON. All item rows go through one native batch that runs after all entries are
 * inserted. The read functions list the months that have rows, page through entries newest first,
 * list an entry's items and find the newest entry by another user. Times are stored as kTimeFormat
 * text, and timeColumn reads them back in that same form.
 */
#include "server/ConfigHistory.h"

#include "host/util/Errors.h"
#include "server/HistoryJson.h"
#include "server/NativeBatch.h"
#include "server/SqlEngine.h"
#include "server/StorageErrors.h"

#include <QDateTime>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

namespace server {

namespace {

constexpr int kFirstValueColumn = 4; // after the key
// Used both to write DTHRHIST and to parse it back, so it must match the TO_CHAR pattern in
// timeColumn.
constexpr auto kTimeFormat = "yyyy-MM-dd HH:mm:ss";

// Reports failures as host::Error with the driver's text; insertEntry uses databaseFailure
// instead.
void run(QSqlQuery& q)
{
    if (!q.exec())
        throw host::Error(q.lastError().text());
}

void prepare(QSqlQuery& q, const QString& sql)
{
    // Every read here scans its result once, so forward-only keeps the driver from caching rows.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw host::Error(q.lastError().text());
}

// The time column read as the same text on both engines.
QString timeColumn(const QSqlDatabase& db)
{
    return isPostgres(db) ? QStringLiteral("TO_CHAR(DTHRHIST, 'YYYY-MM-DD HH24:MI:SS')") : QStringLiteral("DTHRHIST");
}

QDateTime timeValue(const QVariant& v)
{
    // Text that does not match kTimeFormat gives an invalid QDateTime rather than an error.
    return QDateTime::fromString(v.toString(), QLatin1String(kTimeFormat));
}

QDate dateValue(const QVariant& v)
{
    // Drivers hand the date back either as a date type or as text; text is cut to its first ten
    // characters, so a value with a time part still parses as an ISO date.
    if (v.typeId() == QMetaType::QDate || v.typeId() == QMetaType::QDateTime)
        return v.toDate();
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}

QVariantMap valuesMap(const QVariant& json)
{
    // Null or empty text, which is a side of a change that had no row, gives an empty map; text
    // that is not a JSON object also ends as an empty map.
    if (json.isNull() || json.toString().isEmpty())
        return {};
    return QJsonDocument::fromJson(json.toString().toUtf8()).object().toVariantMap();
}

QByteArrayView kindCode(host::ChangeKind kind)
{
    // These codes fill IDALTERACAO. Unmodified gets an empty view, but recordHistoryEntry skips
    // those changes, so it is never written.
    switch (kind) {
    case host::ChangeKind::Inserted:
        return "I";
    case host::ChangeKind::Modified:
        return "A";
    case host::ChangeKind::Deleted:
        return "E";
    case host::ChangeKind::Unmodified:
        break;
    }
    return QByteArrayView();
}

// Inserts one entry and returns its NRHIST: PostgreSQL returns it through RETURNING, other engines
// through lastInsertId. counts holds inserted, modified and deleted, in the order of the QT
// columns.
qint64 insertEntry(QSqlDatabase& db, const StoredValues& key, const QString& user, const QString& time,
                   const int counts[3])
{
    QSqlQuery q(db);
    QString sql = QStringLiteral("INSERT INTO CNFCAMESHIST (CDFILIAL, CDSERVFILI, DTREFECNFMES, DTHRHIST, NMUSUARIO, "
                                 "QTINCLUIDAS, QTALTERADAS, QTEXCLUIDAS) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    if (isPostgres(db))
        sql += QStringLiteral(" RETURNING NRHIST");
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw databaseFailure(q.lastError());
    q.addBindValue(key[kBranch].toVariant());
    q.addBindValue(key[kService].toVariant());
    q.addBindValue(sqlDate(db, key[kMonth].date()));
    q.addBindValue(time);
    q.addBindValue(user);
    for (int i = 0; i < 3; ++i)
        q.addBindValue(counts[i]);
    if (!q.exec())
        throw databaseFailure(q.lastError());
    const QVariant id = isPostgres(db) ? (q.next() ? q.value(0) : QVariant()) : q.lastInsertId();
    if (!id.isValid() || id.isNull())
        throw host::Error(QStringLiteral("o número da entrada do histórico não foi devolvido pelo banco"));
    return id.toLongLong();
}

// Text is passed as its UTF-8 bytes; numbers and dates are converted through toVariant.
void addValue(NativeBatch& batch, const StoredValue& v)
{
    switch (v.kind) {
    case StoredValue::Kind::Null: batch.addNull(); return;
    case StoredValue::Kind::Text: batch.addUtf8(v.text); return;
    case StoredValue::Kind::Integer:
    case StoredValue::Kind::Real:
    case StoredValue::Kind::Date: batch.add(v.toVariant()); return;
    }
}

} // namespace

QString historyUser(const QString& user)
{
    // Control characters would break log lines and the history's display.
    QString clean = user;
    // Control characters become spaces, then simplified collapses the runs and trims. For example
    // "a\tb\n" becomes "a b" before it is cut to kMaxHistoryUser.
    for (QChar& c : clean)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    return clean.simplified().left(kMaxHistoryUser);
}

void recordHistoryEntry(QSqlDatabase& db, const QString& user, const QStringList& columns,
                        const QList<RecordedChange>& changes, BatchBackend backend)
{
    // One entry per month, in the order the months first appear in the write.
    QList<QByteArray> months;
    QHash<QByteArray, QList<const RecordedChange*>> byMonth;
    // Inserted rows have no before values, so their key comes from after; modified and deleted
    // rows take it from before.
    for (const RecordedChange& c : changes) {
        if (c.kind == host::ChangeKind::Unmodified)
            continue;
        const StoredValues& key = c.kind == host::ChangeKind::Inserted ? *c.after : *c.before;
        // Never shown: the texts' bytes and the day number are cheaper than a date text.
        const QByteArray id = key[kBranch].text.toByteArray() + '|' + key[kService].text.toByteArray() + '|'
            + QByteArray::number(key[kMonth].integer);
        auto found = byMonth.find(id);
        if (found == byMonth.end()) {
            months.append(id);
            found = byMonth.insert(id, {});
        }
        found->append(&c);
    }
    // Every entry of one write gets this same time.
    const QString time = QDateTime::currentDateTime().toString(QLatin1String(kTimeFormat));
    const QString who = historyUser(user);

    // The items of every month go in one batch: one statement on PostgreSQL.
    BatchPlan plan;
    plan.kind = BatchPlan::Kind::Insert;
    plan.table = "CNFCAMESHISTITEM";
    plan.values = {{"NRHIST", BatchType::Integer},      {"NRITEM", BatchType::Integer},
                   {"IDALTERACAO", BatchType::Text},    {"NRSEQCNFMES", BatchType::Integer},
                   {"CDTIPOPRAT", BatchType::Text},     {"DSVALORANT", BatchType::Text},
                   {"DSVALORNOVO", BatchType::Text}};
    const std::unique_ptr<NativeBatch> items = makeBatch(db, plan, backend);
    const HistoryJson json(columns, kFirstValueColumn);
    // Is -1 when the write has no CDTIPOPRAT column; every item then stores a null dish type.
    const int dishType = columns.indexOf(QStringLiteral("CDTIPOPRAT"));
    for (const QByteArray& month : months) {
        const QList<const RecordedChange*>& list = byMonth[month];
        int counts[3] = {0, 0, 0};
        for (const RecordedChange* c : list)
            ++counts[c->kind == host::ChangeKind::Inserted ? 0 : c->kind == host::ChangeKind::Modified ? 1 : 2];
        const RecordedChange& first = *list.first();
        // Every change in the list shares the branch, service and month, so the first change
        // supplies the entry's key.
        const qint64 id = insertEntry(db, first.kind == host::ChangeKind::Inserted ? *first.after : *first.before,
                                      who, time, counts);
        // NRITEM restarts at 1 for each entry, so readHistoryChanges can return items in write
        // order.
        int number = 0;
        for (const RecordedChange* c : list) {
            const StoredValues& key = c->kind == host::ChangeKind::Inserted ? *c->after : *c->before;
            // The dish type is read from the row as it ends up, except for a deletion, which has
            // only before values.
            const StoredValues& shown = c->kind == host::ChangeKind::Deleted ? *c->before : *c->after;
            items->addInteger(id);
            items->addInteger(++number);
            items->addUtf8(kindCode(c->kind));
            addValue(*items, key[kSeq]);
            if (dishType >= 0 && std::size_t(dishType) < shown.size())
                addValue(*items, shown[std::size_t(dishType)]);
            else
                items->addNull();
            // No values: a row that did not exist, no text.
            for (const StoredValues* values : {c->before, c->after}) {
                // Before is written first, then after, matching DSVALORANT and DSVALORNOVO. A
                // missing or empty side is stored as NULL, which valuesMap reads back as an empty
                // map.
                if (values == nullptr || values->empty())
                    items->addNull();
                else
                    items->addUtf8(json.values(*values));
            }
        }
    }
    // Nothing is sent until this call, after every entry has been inserted and has a number.
    items->run();
}

QVariantList readMonthsWithConfig(QSqlDatabase& db, const QString& branch, const QString& service)
{
    QSqlQuery q(db);
    // Newest month first, each with its count of configuration rows.
    prepare(q, QStringLiteral("SELECT DTREFECNFMES, COUNT(*) FROM CNFCAMES WHERE CDFILIAL = ? AND CDSERVFILI = ? "
                              "GROUP BY DTREFECNFMES ORDER BY DTREFECNFMES DESC"));
    q.addBindValue(branch);
    q.addBindValue(service);
    run(q);
    QVariantList months;
    while (q.next())
        months.append(QVariantMap{{QStringLiteral("month"), dateValue(q.value(0))},
                                  {QStringLiteral("rows"), q.value(1).toLongLong()}});
    return months;
}

QVariantMap readHistoryPage(QSqlDatabase& db, const QString& branch, const QString& service, const QDate& month,
                            qint64 beforeId, int pageSize)
{
    // Clamps the page size to between 1 and kMaxHistoryPage before it goes into the LIMIT.
    pageSize = qBound(1, pageSize, kMaxHistoryPage);
    QSqlQuery q(db);
    // Asks for one row more than the page holds, and only the presence of that row matters. For
    // example, with pageSize 20 the query uses LIMIT 21; if a 21st row arrives, more is true and
    // that row is dropped. A positive beforeId continues below an id the caller already has.
    prepare(q, QStringLiteral("SELECT NRHIST, %1, NMUSUARIO, QTINCLUIDAS, QTALTERADAS, QTEXCLUIDAS FROM CNFCAMESHIST "
                              "WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ?%2 "
                              "ORDER BY NRHIST DESC LIMIT %3")
                   .arg(timeColumn(db), beforeId > 0 ? QStringLiteral(" AND NRHIST < ?") : QString())
                   .arg(pageSize + 1));
    q.addBindValue(branch);
    q.addBindValue(service);
    // The month is matched on its first day through firstOfMonth.
    q.addBindValue(sqlDate(db, firstOfMonth(month)));
    if (beforeId > 0)
        q.addBindValue(beforeId);
    run(q);
    QVariantList entries;
    bool more = false;
    while (q.next()) {
        if (entries.size() == pageSize) {
            more = true;
            break;
        }
        entries.append(QVariantMap{{QStringLiteral("id"), q.value(0).toLongLong()},
                                   {QStringLiteral("time"), timeValue(q.value(1))},
                                   {QStringLiteral("user"), q.value(2).toString()},
                                   {QStringLiteral("inserted"), q.value(3).toLongLong()},
                                   {QStringLiteral("modified"), q.value(4).toLongLong()},
                                   {QStringLiteral("deleted"), q.value(5).toLongLong()}});
    }
    return {{QStringLiteral("entries"), entries}, {QStringLiteral("more"), more}};
}

QVariantList readHistoryChanges(QSqlDatabase& db, qint64 id)
{
    QSqlQuery q(db);
    // The LEFT JOIN keeps items whose dish type has no TIPOPRAT row; their name then reads as
    // empty text.
    prepare(q, QStringLiteral("SELECT I.IDALTERACAO, I.NRSEQCNFMES, I.CDTIPOPRAT, T.NMTIPOPRAT, I.DSVALORANT, "
                              "I.DSVALORNOVO FROM CNFCAMESHISTITEM I LEFT JOIN TIPOPRAT T ON T.CDTIPOPRAT = I.CDTIPOPRAT "
                              "WHERE I.NRHIST = ? ORDER BY I.NRITEM"));
    q.addBindValue(id);
    run(q);
    QVariantList changes;
    while (q.next())
        changes.append(QVariantMap{{QStringLiteral("kind"), q.value(0).toString()},
                                   {QStringLiteral("sequence"), q.value(1).toLongLong()},
                                   {QStringLiteral("dishType"), q.value(2).toString()},
                                   {QStringLiteral("dishTypeName"), q.value(3).toString()},
                                   {QStringLiteral("before"), valuesMap(q.value(4))},
                                   {QStringLiteral("after"), valuesMap(q.value(5))}});
    return changes;
}

QVariant readNewestEntry(QSqlDatabase& db, const QString& branch, const QString& service, const QDate& month,
                         const QString& exceptUser)
{
    QSqlQuery q(db);
    // Finds the newest entry by anyone other than exceptUser. The name is cleaned with historyUser
    // first, so it compares equal to the form that recordHistoryEntry stored.
    prepare(q, QStringLiteral("SELECT NRHIST, %1, NMUSUARIO FROM CNFCAMESHIST "
                              "WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ? AND NMUSUARIO <> ? "
                              "ORDER BY NRHIST DESC LIMIT 1")
                   .arg(timeColumn(db)));
    q.addBindValue(branch);
    q.addBindValue(service);
    q.addBindValue(sqlDate(db, firstOfMonth(month)));
    q.addBindValue(historyUser(exceptUser));
    run(q);
    // No other user's entry for the month gives an invalid QVariant.
    if (!q.next())
        return QVariant();
    return QVariantMap{{QStringLiteral("id"), q.value(0).toLongLong()},
                       {QStringLiteral("time"), timeValue(q.value(1))},
                       {QStringLiteral("user"), q.value(2).toString()}};
}

} // namespace server
