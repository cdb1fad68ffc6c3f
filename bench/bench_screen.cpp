// Move to last from the first of 999 rows, through the real form: TfrmConfigMes opened
// offscreen on the 999-row month (demo database, real application server), cursor on the
// first row, the move-to-last button pressed. Every row below moves up a place, each post
// validates its dish type (a fresh read of TIPOPRAT) and runs the same-dish-type
// consistency pass, as the card parameters of the demo branch ask.
// Baseline: the bare cost of those look-ups: as many reads of the dish-type query as the
// handler made, straight with Qt SQL on the host connection, each followed by a search
// for the code.
#include "BenchData.h"
#include "BenchKit.h"

#include "support/ScreenFixture.h"

#include <QApplication>
#include <QSqlQuery>

#include <algorithm>

namespace {

using bench::Engine;
using testsupport::ScreenFixture;

constexpr int kRepetitions = 3;

ScreenFixture::Engine screenEngine(Engine engine)
{
    return engine == Engine::Sqlite ? ScreenFixture::Engine::SQLite : ScreenFixture::Engine::PostgreSQL;
}

void moveToLastFigure(Engine engine)
{
    ScreenFixture fx(screenEngine(engine), bench::kToday);
    bench::fillMonth(fx.database(), bench::kFullMonth);
    TfrmConfigMes* form = fx.open(bench::kBranch, bench::kService, bench::kFullMonth);
    host::RecordSet* set = form->cdsConfig;
    if (set->recordCount() != bench::kMonthRows)
        throw host::Error(QStringLiteral("the form shows %1 rows (the month did not load: %2)")
                              .arg(set->recordCount())
                              .arg(fx.dialogs().shown.isEmpty() ? QString() : fx.dialogs().shown.last().text));

    int reads = 0;
    form->qryTipoPrat->afterOpen = [&reads](host::RecordSet*) { ++reads; };

    const auto startOnFirstRow = [&] {
        set->cancelUpdates();
        set->first();
        reads = 0;
        if (!form->btnUltimo->isEnabled())
            throw host::Error(QStringLiteral("the move-to-last button is disabled on the first row"));
    };
    int readsPerMove = 0;
    const double ours = bench::medianMs(kRepetitions, [&] {
        const int movedSeq = form->cdsConfigNRSEQCNFMES->asInteger();
        form->btnUltimo->click();
        if (!fx.dialogs().shown.isEmpty())
            throw host::Error(QStringLiteral("the move showed: ") + fx.dialogs().shown.last().text);
        if (form->cdsConfigNRSEQCNFMES->asInteger() != movedSeq || set->recNo() != bench::kMonthRows)
            throw host::Error(QStringLiteral("the row did not reach the last place"));
        readsPerMove = reads;
    }, startOnFirstRow);
    bench::progress(QStringLiteral("move to last re-read the dish types %1 times").arg(readsPerMove));

    QSqlDatabase db = fx.database();
    const double baseline = bench::medianMs(kRepetitions, [&] {
        for (int i = 0; i < readsPerMove; ++i) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.exec(QStringLiteral("SELECT CDTIPOPRAT, NMTIPOPRAT FROM TIPOPRAT ORDER BY CDTIPOPRAT")))
                throw host::Error(QStringLiteral("reading TIPOPRAT failed"));
            std::vector<std::pair<QString, QString>> types;
            while (query.next())
                types.emplace_back(query.value(0).toString(), query.value(1).toString());
            const QString code = bench::dishTypeOfRow(i + 1);
            if (std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.first == code; }) ==
                types.end())
                throw host::Error(QStringLiteral("dish type %1 not found").arg(code));
        }
    });
    bench::report(QStringLiteral("move to last from row 1 of 999 (form handler)"), engine, ours, baseline,
                  QStringLiteral("ms"),
                  QStringLiteral("the same %1 TIPOPRAT reads + search, Qt SQL on the host connection").arg(readsPerMove));
    set->cancelUpdates();
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runOnEngine<QApplication>(argc, argv, QStringLiteral("screen figures"), moveToLastFigure);
}
