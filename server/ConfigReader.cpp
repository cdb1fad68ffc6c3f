#include "server/ConfigReader.h"

#include "host/data/PacketWriter.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"
#include "server/ConfigFields.h"
#include "server/NativeQuery.h"
#include "server/Packaging.h"
#include "server/ServerLog.h"
#include "server/SqlEngine.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <numeric>
#include <optional>
#include <vector>

namespace server {

namespace {

// The driver's text (SQL, table names, paths) goes to the log under an incident number.
[[noreturn]] void readFailed(const QSqlQuery& q, const QString& what)
{
    throw host::Error(reportIncident(QStringLiteral("Erro ao ler %1: o banco de dados recusou a consulta.").arg(what),
                                     q.lastError().text()));
}

void prepareOrThrow(QSqlQuery& q, const QString& sql, const QString& what)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        readFailed(q, what);
}

void execOrThrow(QSqlQuery& q, const QString& what)
{
    if (!q.exec())
        readFailed(q, what);
}

QVariant text(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(v.toString());
}

QVariant number(const QVariant& v)
{
    return v.isNull() ? QVariant() : QVariant(v.toDouble());
}

const char* const kConfigColumns =
    "C.CDFILIAL, C.CDSERVFILI, C.NRSEQCNFMES, C.NRORDCNFMES, C.DTREFECNFMES, C.CDTIPOPRAT, "
    "T.NMTIPOPRAT, C.IDOPCCNFMES, C.IDIMPCNFMES, C.DSCOMPLTPMES, C.IDCONCNFMES, "
    "C.IDTPPRATSEGM, C.IDTPPRATTERM, C.IDTPPRATQUAM, C.IDTPPRATQUIM, C.IDTPPRATSEXM, "
    "C.IDTPPRATSABM, C.IDTPPRATDOMM, C.IDTPPRATFERM, C.CDCONTAINER, C.NRGRUPOEMB, "
    "C.IDPROPOSITO, E.NMCNFDISTEMBSERV";

// The ID of a row the server holds.
const QString kOnServer = QStringLiteral("1");

QString containerName(const QVariant& code, const QVariant& storedName)
{
    const QString c = code.toString();
    if (c == kAutoDistributionCode)
        return kAutoDistributionName;
    if (c == kAutoDistributionRecursiveCode)
        return kAutoDistributionRecursiveName;
    return storedName.toString();
}

} // namespace

namespace {

// One configuration row from the columns of kConfigColumns, read through either path and
// handed value by value, in the packet's field order, to `out`.
template <class Cells, class Out>
void configRow(const Cells& c, Out& out)
{
    const QDate stored = c.date(4);
    if (!stored.isValid())
        throw host::Error(QStringLiteral("Data de referência inválida no banco: \"%1\".")
                              .arg(clipped(c.isNull(4) ? QString() : c.text(4), 30)));
    out.textCell(c, 0);   // CDFILIAL
    out.textCell(c, 1);   // CDSERVFILI
    out.numberCell(c, 2); // NRSEQCNFMES
    out.numberCell(c, 3); // NRORDCNFMES
    out.number(host::dateToDays(stored));
    out.textCell(c, 5); // CDTIPOPRAT
    out.textCell(c, 6); // NMTIPOPRAT
    out.textCell(c, 7); // IDOPCCNFMES
    out.textCell(c, 8); // IDIMPCNFMES
    out.textCell(c, 9); // DSCOMPLTPMES
    out.text(kOnServer); // ID: the server has the row
    out.textCell(c, 10); // IDCONCNFMES
    for (int day = 11; day <= 18; ++day) // the weekdays, then IDTPPRATFERM
        out.textCell(c, day);
    out.textCell(c, 19);   // CDCONTAINER
    out.numberCell(c, 20); // NRGRUPOEMB
    out.textCell(c, 21);   // IDPROPOSITO
    out.containerName(c, 19, 22); // CDCONTAINER, NMCNFDISTEMBSERV
}

// The row as packet values.
struct RowValues {
    host::PacketRow row;
    template <class Cells>
    void textCell(const Cells& c, int i) { row.values.append(c.isNull(i) ? QVariant() : QVariant(c.text(i))); }
    template <class Cells>
    void numberCell(const Cells& c, int i) { row.values.append(c.isNull(i) ? QVariant() : QVariant(c.number(i))); }
    template <class Cells>
    void containerName(const Cells& c, int code, int name)
    {
        row.values.append(c.isNull(code) ? QVariant()
                                         : QVariant(server::containerName(c.text(code), c.isNull(name)
                                                                                             ? QVariant()
                                                                                             : QVariant(c.text(name)))));
    }
    void number(double d) { row.values.append(d); }
    void text(const QString& s) { row.values.append(s); }
};

struct QtCells {
    const QSqlQuery& q;
    bool isNull(int i) const { return q.value(i).isNull(); }
    QString text(int i) const { return q.value(i).toString(); }
    double number(int i) const { return q.value(i).toDouble(); }
    QDate date(int i) const { return q.value(i).toDate(); }
};

// Every row of a month carries the same reference date: its text is converted once.
struct DateCache {
    QByteArray text;
    QDate date;
    bool filled = false;
};

struct NativeCells {
    const NativeRows& rows;
    DateCache& dates;
    bool isNull(int i) const { return rows.isNull(i); }
    QString text(int i) const { return rows.text(i); }
    double number(int i) const { return rows.number(i); }
    // The conversion Qt SQL applies to a date it receives as text.
    QDate date(int i) const
    {
        if (rows.isNull(i))
            return QDate();
        const QByteArrayView bytes = rows.utf8(i);
        if (!dates.filled || dates.text != bytes) {
            dates.text = bytes.toByteArray();
            dates.date = QVariant(QString::fromUtf8(bytes)).toDate();
            dates.filled = true;
        }
        return dates.date;
    }
};

// The row straight into the packet's bytes: the database's UTF-8 and numbers go in as
// they are, without a QString or a QVariant per value.
struct RowBytes {
    host::PacketWriter& out;
    void textCell(const NativeCells& c, int i)
    {
        const QByteArrayView bytes = c.rows.utf8(i);
        if (bytes.isNull())
            out.null();
        else
            out.utf8(bytes.data(), bytes.size());
    }
    // The packaging's name as containerName() gives it, compared and copied as bytes.
    void containerName(const NativeCells& c, int code, int name)
    {
        static const QByteArray autoCode = kAutoDistributionCode.toUtf8();
        static const QByteArray autoRecursiveCode = kAutoDistributionRecursiveCode.toUtf8();
        const QByteArrayView codeBytes = c.rows.utf8(code);
        if (codeBytes.isNull())
            out.null();
        else if (codeBytes == autoCode)
            out.text(kAutoDistributionName);
        else if (codeBytes == autoRecursiveCode)
            out.text(kAutoDistributionRecursiveName);
        else if (const QByteArrayView stored = c.rows.utf8(name); !stored.isNull())
            out.utf8(stored.data(), stored.size());
        else // a packaging code without its entry reads as an empty name, not as no name
            out.utf8("", 0);
    }
    void number(double d) { out.number(d); }
    void text(const QString& s) { out.text(s); }
    void numberCell(const NativeCells& c, int i)
    {
        if (c.isNull(i))
            out.null();
        else
            out.number(c.number(i));
    }
};

} // namespace

namespace {

enum class RowOrder { Menu, Storage };

// Menu order is order number, then sequence. kConfigColumns holds both.
constexpr int kSeqColumn = 2;
constexpr int kOrderColumn = 3;

QString configSql(RowOrder order = RowOrder::Menu)
{
    return QStringLiteral("SELECT %1 FROM CNFCAMES C "
                          "LEFT JOIN TIPOPRAT T ON T.CDTIPOPRAT = C.CDTIPOPRAT "
                          "LEFT JOIN CNFDISTEMBSERV E ON E.CDCNFDISTEMBSERV = C.CDCONTAINER "
                          "WHERE C.CDFILIAL = ? AND C.CDSERVFILI = ? AND C.DTREFECNFMES = ?%2")
        .arg(QLatin1String(kConfigColumns),
             order == RowOrder::Menu ? QLatin1String(" ORDER BY C.NRORDCNFMES, C.NRSEQCNFMES") : QLatin1String());
}

const QString& configWhat()
{
    static const QString what = QStringLiteral("a configuração do mês");
    return what;
}

std::unique_ptr<NativeRows> nativeConfigRows(QSqlDatabase& db, const QString& branch, const QString& service,
                                             const QDate& month, RowOrder order)
{
    return nativeSelect(db, configSql(order).toUtf8(),
                        {branch.toUtf8(), service.toUtf8(), firstOfMonth(month).toString(Qt::ISODate).toUtf8()},
                        configWhat());
}

} // namespace

host::Packet readConfigPacket(QSqlDatabase& db, const QString& branch, const QString& service, const QDate& month)
{
    host::Packet packet;
    packet.fields = configFields();

    QSqlQuery q(db);
    prepareOrThrow(q, configSql(), configWhat());
    q.addBindValue(branch);
    q.addBindValue(service);
    q.addBindValue(sqlDate(db, firstOfMonth(month)));
    execOrThrow(q, configWhat());
    while (q.next()) {
        RowValues out;
        configRow(QtCells{q}, out);
        packet.rows.append(std::move(out.row));
    }
    return packet;
}

namespace {

struct MenuPlace {
    double order;
    double seq;
    bool operator<(const MenuPlace& other) const
    {
        return order < other.order || (order == other.order && seq < other.seq);
    }
};

// The month's bytes, or nothing when rows read in storage order carry an order number or
// a sequence that is not a number: only the database knows how it sorts those.
std::optional<QByteArray> streamConfig(NativeRows& rows, RowOrder order)
{
    host::PacketWriter writer(configFields());
    RowBytes out{writer};
    DateCache dates;
    std::vector<MenuPlace> places;
    while (rows.next()) {
        if (order == RowOrder::Storage) {
            if (!rows.isNumber(kOrderColumn) || !rows.isNumber(kSeqColumn))
                return std::nullopt;
            places.push_back({rows.number(kOrderColumn), rows.number(kSeqColumn)});
        }
        configRow(NativeCells{rows, dates}, out);
    }
    if (order == RowOrder::Storage) {
        std::vector<qsizetype> menuOrder(places.size());
        std::iota(menuOrder.begin(), menuOrder.end(), qsizetype(0));
        std::stable_sort(menuOrder.begin(), menuOrder.end(),
                         [&](qsizetype a, qsizetype b) { return places[size_t(a)] < places[size_t(b)]; });
        writer.orderRows(menuOrder);
    }
    return writer.take();
}

} // namespace

QByteArray readConfigBytes(QSqlDatabase& db, const QString& branch, const QString& service, const QDate& month)
{
    // SQLite sorts by copying every whole row into a sorter, about a third of the read;
    // its rows are sorted here instead, by the two numbers alone. PostgreSQL sorts in its
    // own process.
    const RowOrder first = sqliteConnection(db) != nullptr ? RowOrder::Storage : RowOrder::Menu;
    for (const RowOrder order : {first, RowOrder::Menu}) {
        auto rows = nativeConfigRows(db, branch, service, month, order);
        if (!rows)
            break;
        if (auto bytes = streamConfig(*rows, order))
            return *std::move(bytes);
    }
    return readConfigPacket(db, branch, service, month).encode();
}

host::Packet readCardParamPacket(QSqlDatabase& db, const QString& branch)
{
    host::Packet packet;
    packet.fields = cardParamFields();

    const QString what = QStringLiteral("os parâmetros do cardápio");
    const QString sql = QStringLiteral("SELECT QTDIABLOQCAR, IDSOMACOMEST FROM PARAMCARD WHERE CDFILIAL = ?");
    host::PacketRow row;
    row.values = {QVariant(), QVariant()};
    // Read with every month: one round trip through the library where it is at hand.
    if (auto rows = nativeSelect(db, sql.toUtf8(), {branch.toUtf8()}, what)) {
        if (rows->next())
            row.values = {rows->isNull(0) ? QVariant() : QVariant(rows->number(0)),
                          rows->isNull(1) ? QVariant() : QVariant(rows->text(1))};
        packet.rows.append(row);
        return packet;
    }

    QSqlQuery q(db);
    prepareOrThrow(q, sql, what);
    q.addBindValue(branch);
    execOrThrow(q, what);
    if (q.next())
        row.values = {number(q.value(0)), text(q.value(1))};
    packet.rows.append(row);
    return packet;
}

host::Packet readPackagingPacket(QSqlDatabase& db, const QString& autoLabel, const QString& autoRecursiveLabel)
{
    host::Packet packet;
    packet.fields = packagingFields();
    const int nameSize = packet.fields[packet.fieldIndex(QStringLiteral("NOME"))].size;

    const auto autoRow = [&](const QString& code, const QString& label) {
        host::PacketRow row;
        row.values = {code, QVariant(), label.left(nameSize), kAutoDistributionPurpose, QVariant()};
        return row;
    };
    packet.rows.append(autoRow(kAutoDistributionCode, autoLabel));
    packet.rows.append(autoRow(kAutoDistributionRecursiveCode, autoRecursiveLabel));

    const QString what = QStringLiteral("as embalagens");
    QSqlQuery q(db);
    prepareOrThrow(q, QStringLiteral("SELECT CDCNFDISTEMBSERV, CDCONTAINER, NMCNFDISTEMBSERV, IDPROPOSITO, NRORDEM "
                                     "FROM CNFDISTEMBSERV ORDER BY NRORDEM, CDCNFDISTEMBSERV"), what);
    execOrThrow(q, what);
    while (q.next()) {
        host::PacketRow row;
        row.values = {text(q.value(0)), text(q.value(1)), text(q.value(2)), text(q.value(3)), number(q.value(4))};
        packet.rows.append(row);
    }
    return packet;
}

} // namespace server
