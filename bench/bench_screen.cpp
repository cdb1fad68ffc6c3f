// Move to last and move to first through the real form: TfrmConfigMes opened offscreen on
// the 999-row month (demo database, real application server), the button pressed with the
// cursor on the first row (move to last) or on the last row (move to first). Every row
// below or above moves a place, each post validates its dish type and runs the
// same-dish-type consistency pass, as the card parameters of the demo branch ask.
// Floor: the least work one click needs: one read of TIPOPRAT through the database's C
// API, a search of each renumbered row's dish type in it, and the renumbering itself on a
// plain array of order numbers.
// Growth: the same moves on 9,990 rows (ten times the month's limit, with ten times the
// dish types, so each dish type still has about 17 rows), loaded straight into cdsConfig;
// the baseline is ten times the 999-row time, the two clicked in turns once the large
// dish-type table is in place, so a ratio of at most 1.2 is growth of at most 12 times.
#include "BenchData.h"
#include "BenchKit.h"
#include "NativeFloor.h"

#include "host/util/DateTime.h"
#include "support/ScreenFixture.h"

#include <QApplication>
#include <QSqlQuery>

#include <algorithm>
#include <unordered_map>

namespace {

using bench::Engine;
using testsupport::ScreenFixture;

constexpr int kRepetitions = 9;
constexpr int kLargeRows = 9990;
constexpr int kLargeDishTypes = 600;

ScreenFixture::Engine screenEngine(Engine engine)
{
    return engine == Engine::Sqlite ? ScreenFixture::Engine::SQLite : ScreenFixture::Engine::PostgreSQL;
}

// Codes of the dish types the 9,990-row month cycles through: the sixty of the month,
// then two letters ("AA", "AB", ...).
QString largeDishType(int row)
{
    const int i = (row - 1) % kLargeDishTypes;
    if (i < bench::kDishTypes)
        return bench::dishTypeOfRow(i + 1);
    const int j = i - bench::kDishTypes;
    return QString(QChar(u'A' + j / 26)) + QChar(u'A' + j % 26);
}

void addLargeDishTypes(QSqlDatabase db)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES (?, ?)"));
    for (int row = bench::kDishTypes + 1; row <= kLargeDishTypes; ++row) {
        query.addBindValue(largeDishType(row));
        query.addBindValue(QStringLiteral("TIPO %1").arg(largeDishType(row)));
        bench::detail::execOrThrow(query, QStringLiteral("adding a dish type"));
    }
}

// `rows` configuration rows in the form's own field layout, like those of the full month.
host::Packet largeMonth(const host::FieldDefs& defs, int rows)
{
    host::Packet packet;
    packet.fields = defs;
    const double month = host::dateToDays(bench::kEmptyMonth);
    for (int row = 1; row <= rows; ++row) {
        const QString type = largeDishType(row);
        const bool packed = row % 3 == 0;
        const QVariantMap byName{
            {"CDFILIAL", bench::kBranch}, {"CDSERVFILI", bench::kService}, {"NRSEQCNFMES", double(row)},
            {"NRORDCNFMES", double(row)}, {"DTREFECNFMES", month}, {"CDTIPOPRAT", type},
            {"NMTIPOPRAT", QStringLiteral("TIPO %1").arg(type)}, {"IDOPCCNFMES", row % 10 == 0 ? "S" : "N"},
            {"IDIMPCNFMES", row % 7 == 0 ? "N" : "S"}, {"IDCONCNFMES", row % 5 == 0 ? "S" : "N"},
            {"DSCOMPLTPMES", row % 4 == 0 ? QVariant() : QVariant(QStringLiteral("VARIAÇÃO %1").arg(row))},
            {"ID", "1"}, {"CDCONTAINER", packed ? QVariant("00003") : QVariant()},
            {"NRGRUPOEMB", packed ? QVariant(double(row % 50 + 1)) : QVariant()},
            {"IDPROPOSITO", packed ? QVariant("I") : QVariant()}};
        host::PacketRow out;
        for (const host::FieldDef& def : defs) {
            if (def.name.startsWith(QLatin1String("IDTPPRAT")))
                out.values << QStringLiteral("S");
            else
                out.values << byName.value(def.name);
        }
        packet.rows << out;
    }
    return packet;
}

struct Moves {
    double toLast = 0;
    double toFirst = 0;
};

// One click of a move on the rows a form holds, from a fresh start (pending changes
// discarded, cursor on the first row for a move to last, on the last for a move to first).
class MoveClick {
public:
    MoveClick(TfrmConfigMes* form, ScreenFixture& fx, bool toLast) : m_form(form), m_fx(fx), m_toLast(toLast) {}

    bench::Timed timed()
    {
        return {[this] { click(); }, [this] { prepare(); }};
    }

private:
    void prepare()
    {
        host::RecordSet* set = m_form->cdsConfig;
        set->cancelUpdates();
        if (m_toLast)
            set->first();
        else
            set->last();
        m_moved = m_form->cdsConfigNRSEQCNFMES->asInteger();
        if (!button()->isEnabled())
            throw host::Error(QStringLiteral("the move button is disabled where the move starts"));
    }
    void click()
    {
        button()->click();
        if (!m_fx.dialogs().shown.isEmpty())
            throw host::Error(QStringLiteral("the move showed: ") + m_fx.dialogs().shown.last().text);
        host::RecordSet* set = m_form->cdsConfig;
        const int wanted = m_toLast ? set->recordCount() : 1;
        if (m_form->cdsConfigNRSEQCNFMES->asInteger() != m_moved || set->recNo() != wanted)
            throw host::Error(QStringLiteral("the row did not reach its place"));
    }
    QAbstractButton* button() const { return m_toLast ? m_form->btnUltimo : m_form->btnPrimeiro; }

    TfrmConfigMes* m_form;
    ScreenFixture& m_fx;
    bool m_toLast;
    int m_moved = 0;
};

// Both moves on the rows the form holds.
Moves measureMoves(TfrmConfigMes* form, ScreenFixture& fx)
{
    Moves moves;
    for (const bool toLast : {true, false}) {
        MoveClick click(form, fx, toLast);
        const bench::Timed timed = click.timed();
        (toLast ? moves.toLast : moves.toFirst) = bench::medianMs(kRepetitions, timed.body, timed.prepare);
    }
    form->cdsConfig->cancelUpdates();
    return moves;
}

// Both moves on the month and on the large rows, a click on each in turns, so that the
// growth ratio compares clicks made while the machine ran at the same speed.
std::pair<Moves, Moves> measureGrowth(TfrmConfigMes* month, TfrmConfigMes* large, ScreenFixture& fx)
{
    std::pair<Moves, Moves> moves;
    for (const bool toLast : {true, false}) {
        MoveClick small(month, fx, toLast), big(large, fx, toLast);
        const auto [a, b] = bench::medianMsInTurns(kRepetitions, small.timed(), big.timed());
        (toLast ? moves.first.toLast : moves.first.toFirst) = a;
        (toLast ? moves.second.toLast : moves.second.toFirst) = b;
    }
    month->cdsConfig->cancelUpdates();
    large->cdsConfig->cancelUpdates();
    return moves;
}

// The floor of one click on `count` rows: one read of the dish types through the C API,
// a search of each renumbered row's code, the renumbering on a plain array.
double moveFloor(Engine engine, const QString& url, int count, const std::function<QString(int)>& typeOfRow)
{
    const QByteArray sql = "SELECT CDTIPOPRAT, NMTIPOPRAT FROM TIPOPRAT ORDER BY CDTIPOPRAT";
    std::unique_ptr<bench::floor::Sqlite> lite;
    std::unique_ptr<bench::floor::Postgres> pg;
    if (engine == Engine::Sqlite)
        lite = std::make_unique<bench::floor::Sqlite>(url);
    else
        pg = std::make_unique<bench::floor::Postgres>(url);
    std::vector<std::string> codes;
    for (int row = 1; row <= count; ++row)
        codes.push_back(typeOfRow(row).toStdString());
    return bench::medianMs(kRepetitions, [&] {
        const bench::floor::Rows types = lite ? lite->readAll(sql) : pg->readAll(sql);
        std::unordered_map<std::string, const std::string*> names;
        for (const bench::floor::Row& t : types)
            names.emplace(t[0].text, &t[1].text);
        std::vector<int> orders(static_cast<size_t>(count));
        for (int row = 1; row < count; ++row) {
            if (names.find(codes[size_t(row)]) == names.end())
                throw host::Error(QStringLiteral("dish type not found"));
            orders[size_t(row)] = row; // row + 1, one place up
        }
        orders[0] = count;
        if (orders[1] != 1)
            throw host::Error(QStringLiteral("renumbering went wrong"));
    });
}

void moveFigures(Engine engine)
{
    ScreenFixture fx(screenEngine(engine), bench::kToday);
    bench::fillMonth(fx.database(), bench::kFullMonth);
    TfrmConfigMes* form = fx.open(bench::kBranch, bench::kService, bench::kFullMonth);
    if (form->cdsConfig->recordCount() != bench::kMonthRows)
        throw host::Error(QStringLiteral("the form shows %1 rows (the month did not load: %2)")
                              .arg(form->cdsConfig->recordCount())
                              .arg(fx.dialogs().shown.isEmpty() ? QString() : fx.dialogs().shown.last().text));

    const Moves month = measureMoves(form, fx);
    const double floor = moveFloor(engine, fx.databaseUrl(), bench::kMonthRows, bench::dishTypeOfRow);
    const QString floorText = QStringLiteral("one TIPOPRAT read through the C API + code searches + renumbering");
    bench::report(QStringLiteral("move to last from row 1 of 999 (form handler)"), engine, month.toLast, floor,
                  QStringLiteral("ms"), floorText);
    bench::report(QStringLiteral("move to first from row 999 of 999 (form handler)"), engine, month.toFirst, floor,
                  QStringLiteral("ms"), floorText);

    // Ten times the rows: the record set and the screen logic alone, past the month's limit.
    // Both forms then read the same dish types at each click; only the rows differ.
    addLargeDishTypes(fx.database());
    TfrmConfigMes* large = fx.open(bench::kBranch, bench::kService, bench::kEmptyMonth);
    large->cdsConfig->setData(largeMonth(large->cdsConfig->fieldDefs(), kLargeRows));
    if (large->cdsConfig->recordCount() != kLargeRows)
        throw host::Error(QStringLiteral("the large month did not load"));
    const auto [small, big] = measureGrowth(form, large, fx);
    const QString growthText = QStringLiteral("10 x the 999-row move, clicked in turns with it (ratio 1.2 = 12 x)");
    bench::report(QStringLiteral("move to last, 9,990 rows (growth)"), engine, big.toLast, 10 * small.toLast,
                  QStringLiteral("ms"), growthText);
    bench::report(QStringLiteral("move to first, 9,990 rows (growth)"), engine, big.toFirst, 10 * small.toFirst,
                  QStringLiteral("ms"), growthText);
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runOnEngine<QApplication>(argc, argv, QStringLiteral("screen figures"), moveFigures);
}
