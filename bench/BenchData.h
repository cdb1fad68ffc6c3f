#pragma once
// The data every benchmark measures: a full month of 999 configuration rows for branch
// 0001, service 00001, on top of the demo database. The demo's fifteen dish types are
// topped up to sixty, as a large kitchen keeps them, and the rows cycle through them: a
// dish type may appear on several rows of a month (a main course and its variations).
// Some rows are options, some carry packaging, most have a complement text.
#include "host/util/Errors.h"
#include "server/SqlEngine.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace bench {

inline const QString kBranch = QStringLiteral("0001");
inline const QString kService = QStringLiteral("00001");
// With the demo placed around this day, May 2025 is open for changes and June is empty.
inline const QDate kToday(2025, 3, 10);
inline const QDate kFullMonth(2025, 5, 1);
inline const QDate kEmptyMonth(2025, 6, 1);
constexpr int kMonthRows = 999;
constexpr int kDishTypes = 60;

// The dish-type code of a row (1-based position): "01" to "60" in turn.
inline QString dishTypeOfRow(int row)
{
    return QStringLiteral("%1").arg((row - 1) % kDishTypes + 1, 2, 10, QLatin1Char('0'));
}

namespace detail {

inline void execOrThrow(QSqlQuery& query, const QString& what)
{
    if (!query.exec())
        throw host::Error(QStringLiteral("%1 failed: %2").arg(what, query.lastError().text()));
}

// Dish types 16 to 60: variations of the everyday ones (at most fifteen characters).
inline QStringList extraDishTypeNames()
{
    const QStringList bases{QStringLiteral("ARROZ"),      QStringLiteral("FEIJÃO"),     QStringLiteral("SALADA"),
                            QStringLiteral("PRATO PRINC."), QStringLiteral("GUARNIÇÃO"), QStringLiteral("SOBREMESA"),
                            QStringLiteral("SUCO"),       QStringLiteral("SOPA"),       QStringLiteral("PÃO")};
    QStringList names;
    for (int variation = 2; names.size() < kDishTypes - 15; ++variation)
        for (const QString& base : bases)
            if (names.size() < kDishTypes - 15)
                names << QStringLiteral("%1 %2").arg(base).arg(variation);
    return names;
}

} // namespace detail

// Adds the extra dish types and replaces the month's rows by `rows` generated ones, in
// one transaction. The rows are numbered 1 to `rows` in sequence and order.
inline void fillMonth(QSqlDatabase db, const QDate& month, int rows = kMonthRows)
{
    if (!db.transaction())
        throw host::Error(QStringLiteral("cannot start a transaction: ") + db.lastError().text());
    QSqlQuery query(db);

    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM TIPOPRAT")) || !query.next())
        throw host::Error(QStringLiteral("cannot count dish types: ") + query.lastError().text());
    if (query.value(0).toInt() < kDishTypes) {
        const QStringList names = detail::extraDishTypeNames();
        query.prepare(QStringLiteral("INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES (?, ?)"));
        for (int i = 0; i < names.size(); ++i) {
            query.addBindValue(QString::number(16 + i));
            query.addBindValue(names[i]);
            detail::execOrThrow(query, QStringLiteral("adding a dish type"));
        }
    }

    const QVariant first = server::sqlDate(db, server::firstOfMonth(month));
    for (const char* table : {"CARDAPIOPRATO", "CNFCAMES"}) {
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE CDFILIAL = ? AND CDSERVFILI = ? AND DTREFECNFMES = ?")
                          .arg(QLatin1String(table)));
        query.addBindValue(kBranch);
        query.addBindValue(kService);
        query.addBindValue(first);
        detail::execOrThrow(query, QStringLiteral("clearing the month"));
    }

    query.prepare(QStringLiteral(
        "INSERT INTO CNFCAMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, CDTIPOPRAT, "
        "IDOPCCNFMES, IDIMPCNFMES, DSCOMPLTPMES, IDCONCNFMES, IDTPPRATSEGM, IDTPPRATTERM, IDTPPRATQUAM, "
        "IDTPPRATQUIM, IDTPPRATSEXM, IDTPPRATSABM, IDTPPRATDOMM, IDTPPRATFERM, CDCONTAINER, NRGRUPOEMB, "
        "IDPROPOSITO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'S', 'S', 'S', 'S', 'S', ?, ?, 'S', ?, ?, ?)"));
    const QString yes = QStringLiteral("S");
    const QString no = QStringLiteral("N");
    for (int row = 1; row <= rows; ++row) {
        const bool option = row % 10 == 0;
        const bool packed = row % 3 == 0;
        query.addBindValue(kBranch);
        query.addBindValue(kService);
        query.addBindValue(first);
        query.addBindValue(row);
        query.addBindValue(row);
        query.addBindValue(dishTypeOfRow(row));
        query.addBindValue(option ? yes : no);
        query.addBindValue(row % 7 == 0 ? no : yes);
        query.addBindValue(row % 4 == 0 ? QVariant() : QVariant(QStringLiteral("VARIAÇÃO %1").arg(row)));
        query.addBindValue(row % 5 == 0 ? yes : no);
        query.addBindValue(row % 6 == 0 ? no : yes); // Saturday
        query.addBindValue(row % 6 == 0 ? no : yes); // Sunday
        query.addBindValue(packed ? QVariant(QStringLiteral("00003")) : QVariant());
        query.addBindValue(packed ? QVariant(row % 50 + 1) : QVariant());
        query.addBindValue(packed ? QVariant(QStringLiteral("I")) : QVariant());
        detail::execOrThrow(query, QStringLiteral("adding row %1").arg(row));
    }
    if (!db.commit())
        throw host::Error(QStringLiteral("cannot commit the month: ") + db.lastError().text());
}

// The columns the application server reads for a month, straight with Qt SQL: the
// baseline of the load figures.
// The month's rows with the columns GetConfig reads; in menu order, or in storage order for
// a reader that sorts them itself.
inline QString monthSelect(bool menuOrder = true)
{
    const QString select = QStringLiteral(
        "SELECT C.CDFILIAL, C.CDSERVFILI, C.NRSEQCNFMES, C.NRORDCNFMES, C.DTREFECNFMES, C.CDTIPOPRAT, "
        "T.NMTIPOPRAT, C.IDOPCCNFMES, C.IDIMPCNFMES, C.DSCOMPLTPMES, C.IDCONCNFMES, "
        "C.IDTPPRATSEGM, C.IDTPPRATTERM, C.IDTPPRATQUAM, C.IDTPPRATQUIM, C.IDTPPRATSEXM, "
        "C.IDTPPRATSABM, C.IDTPPRATDOMM, C.IDTPPRATFERM, C.CDCONTAINER, C.NRGRUPOEMB, "
        "C.IDPROPOSITO, E.NMCNFDISTEMBSERV FROM CNFCAMES C "
        "LEFT JOIN TIPOPRAT T ON T.CDTIPOPRAT = C.CDTIPOPRAT "
        "LEFT JOIN CNFDISTEMBSERV E ON E.CDCNFDISTEMBSERV = C.CDCONTAINER "
        "WHERE C.CDFILIAL = ? AND C.CDSERVFILI = ? AND C.DTREFECNFMES = ?");
    return menuOrder ? select + QStringLiteral(" ORDER BY C.NRORDCNFMES, C.NRSEQCNFMES") : select;
}

// Reads the month's rows with Qt SQL and copies every value out.
inline std::vector<QVariantList> readMonthDirect(QSqlDatabase db, const QDate& month)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(monthSelect()))
        throw host::Error(QStringLiteral("cannot prepare the month query: ") + query.lastError().text());
    query.addBindValue(kBranch);
    query.addBindValue(kService);
    query.addBindValue(server::sqlDate(db, server::firstOfMonth(month)));
    detail::execOrThrow(query, QStringLiteral("reading the month"));
    std::vector<QVariantList> rows;
    rows.reserve(kMonthRows);
    while (query.next()) {
        QVariantList values;
        values.reserve(23);
        for (int column = 0; column < 23; ++column)
            values << query.value(column);
        rows.push_back(std::move(values));
    }
    return rows;
}

} // namespace bench
