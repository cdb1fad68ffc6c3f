// Move to first and move to last check every row they post against one reading of the
// dish types per click, walk only the rows of the same dish type in the consistency pass
// and set the ordering buttons once at the end. What the user sees must be exactly what
// the plain way gives: one fresh reading per check, a pass over every row and the
// after-scroll rule at every move. The plain way is written out here and both run on the
// same month; rows, the pending changes, the grouping note, messages, focus, buttons,
// menu items and the grid's editing state are compared.
#include "tst_grid_support.h"

#include "host/data/Packet.h"
#include "host/util/Errors.h"

#include <QAction>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <utility>

using namespace gridtest;

namespace {

const QString kOrder = QStringLiteral("NRORDCNFMES");
// The sequence field is never written in this file while the order field is, so both ways find the
// moved row again by its sequence after renumbering.
const QString kSequence = QStringLiteral("NRSEQCNFMES");
// Used instead of kOpenMonth for the data rows whose blocked column is true.
const QDate kBlockedMonth(2025, 3, 1);

// True while the current row has unposted edits or is a new row. The reference code then skips
// edit(), keeps the index as it is, and turns every ordering control off.
bool editingOrInserting(const host::RecordSet* set)
{
    return set->state() == host::DataSetState::Edit || set->state() == host::DataSetState::Insert;
}

// The ordering handlers and their record-set rules done row by row, as written before
// any reading was shared: attached to a form, they replace its after-post and after-scroll
// handlers.
class RowByRow {
public:
    // Puts this object's handlers on the form's cdsConfig. From then on, each post made by
    // moveToFirst or moveToLast runs the full consistency pass, and each cursor move recomputes
    // the ordering buttons. The handlers capture this, so the test keeps the object until its
    // snapshot is taken.
    explicit RowByRow(TfrmConfigMes* form) : f(form)
    {
        f->cdsConfig->afterPost = [this](host::RecordSet*) { afterPost(); };
        f->cdsConfig->afterScroll = [this](host::RecordSet* set) { afterScroll(set); };
    }

    void moveToFirst()
    {
        host::RecordSet* set = f->cdsConfig;
        bool disabled = false;
        // Runs on success and, through the catch, before a failure is rethrown. CONFIG comes back
        // unless the row is still in Edit or Insert. Controls are re-enabled only if this call
        // disabled them. The towards-top button and menu pairs end disabled on both paths.
        const auto finish = [&] {
            if (set->indexName() != QLatin1String("CONFIG") && !editingOrInserting(set))
                set->setIndexName(QStringLiteral("CONFIG"));
            if (disabled)
                set->enableControls();
            for (auto [button, item] : {std::pair<QWidget*, QAction*>{f->btnPrimeiro, f->mnuPrimeiro},
                                        {f->btnItemUp, f->mnuCima}}) {
                button->setEnabled(false);
                item->setEnabled(false);
            }
        };
        try {
            // At bof there is nothing above the row, so only finish runs.
            if (!set->bof()) {
                set->edit();
                set->disableControls();
                disabled = true;
                // s identifies the moved row and o is its order before the move. The row takes
                // order 1 and is posted before any other row changes, so the consistency pass runs
                // on it first.
                const int s = f->cdsConfigNRSEQCNFMES->asInteger();
                const int o = f->cdsConfigNRORDCNFMES->asInteger();
                f->cdsConfigNRORDCNFMES->setAsInteger(1);
                set->post();
                // With the index cleared, the walk goes from the first row to eof and checks every
                // row. Example: moving the row of order 4 turns orders 1, 2 and 3 into 2, 3 and 4
                // and leaves 5 and above alone, so no order is repeated.
                set->setIndexName(QString());
                set->first();
                while (!set->eof()) {
                    // The moved row is skipped by its sequence, because its new order 1 is also
                    // below o.
                    if (f->cdsConfigNRSEQCNFMES->asInteger() != s && f->cdsConfigNRORDCNFMES->asInteger() < o) {
                        set->edit();
                        f->cdsConfigNRORDCNFMES->setAsInteger(f->cdsConfigNRORDCNFMES->asInteger() + 1);
                        set->post();
                    }
                    set->next();
                }
                // CONFIG is set back before locating, so the moved row is left current under the
                // same index finish would set.
                set->setIndexName(QStringLiteral("CONFIG"));
                set->locate(kSequence, s);
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
    }

    void moveToLast()
    {
        host::RecordSet* set = f->cdsConfig;
        bool disabled = false;
        // Same shape as moveToFirst's finish, but the index is never touched here, and the
        // towards-bottom pairs are the ones disabled.
        const auto finish = [&] {
            if (disabled)
                set->enableControls();
            for (auto [button, item] : {std::pair<QWidget*, QAction*>{f->btnItemDown, f->mnuBaixo},
                                        {f->btnUltimo, f->mnuUltimo}}) {
                button->setEnabled(false);
                item->setEnabled(false);
            }
        };
        try {
            // At eof nothing moves, and only finish runs.
            if (!set->eof()) {
                set->edit();
                set->disableControls();
                disabled = true;
                // h is the order of the row that is last in the current index; the moved row takes
                // it at the end. Every row after the moved one drops by one and is posted, and
                // each post runs the pass. Example, with the rows in order-number order: 5 rows,
                // moving order 2; orders 3, 4 and 5 become 2, 3 and 4, then the moved row gets 5.
                const int s = f->cdsConfigNRSEQCNFMES->asInteger();
                set->last();
                const int h = f->cdsConfigNRORDCNFMES->asInteger();
                set->locate(kSequence, s);
                set->next();
                while (!set->eof()) {
                    set->edit();
                    f->cdsConfigNRORDCNFMES->setAsInteger(f->cdsConfigNRORDCNFMES->asInteger() - 1);
                    set->post();
                    set->next();
                }
                set->locate(kSequence, s);
                set->edit();
                f->cdsConfigNRORDCNFMES->setAsInteger(h);
                set->post();
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
    }

private:
    void afterPost()
    {
        // The handler is taken out for the length of the pass, so a post happening inside it
        // cannot start the pass again. It is put back on both the normal and the exception path.
        auto handler = std::exchange(f->cdsConfig->afterPost, nullptr);
        try {
            consistencyPass();
        } catch (...) {
            f->cdsConfig->afterPost = std::move(handler);
            throw;
        }
        f->cdsConfig->afterPost = std::move(handler);
    }

    // Every row from the first, each check reading the dish types afresh.
    void consistencyPass()
    {
        // Dish types are read again on every post, before the early returns, so each check sees
        // the table as it is at that moment.
        f->Vd_TipoPrat(true);
        // Nothing is copied unless the card parameter IDSOMACOMEST is S and the posted row is not
        // an option row, that is, its IDOPCCNFMES is N.
        if (f->cdsParam->fieldByName(QStringLiteral("IDSOMACOMEST"))->asString() != QLatin1String("S"))
            return;
        if (f->cdsConfigIDOPCCNFMES->asString() != QLatin1String("N"))
            return;
        host::RecordSet* set = f->cdsConfig;
        set->disableControls();
        try {
            // The posted row's dish type and IDCONCNFMES value are handed to every non-option row
            // of that type, the posted row included. Example, 9 rows of 3 types, posting index 1
            // (type 02): indexes 1, 4 and 7 share the type. Index 4 is an option row, so only 1
            // and 7 take the value.
            const QString type = f->cdsConfigCDTIPOPRAT->asString();
            const QString value = f->cdsConfigIDCONCNFMES->asString();
            const int recNo = set->recNo();
            set->first();
            // The count is taken once, and the loop steps that many times from the first row,
            // checking every row whatever its type.
            const int count = set->recordCount();
            for (int i = 0; i < count; ++i) {
                if (f->cdsConfigCDTIPOPRAT->asString() == type && f->cdsConfigIDOPCCNFMES->asString() == "N") {
                    if (!editingOrInserting(set))
                        set->edit();
                    f->cdsConfigIDCONCNFMES->setAsString(value);
                }
                set->next();
            }
            // The cursor goes back to the posted row by record number.
            set->setRecNo(recNo);
        } catch (...) {
            set->enableControls();
            throw;
        }
        set->enableControls();
    }

    void afterScroll(host::RecordSet* set)
    {
        // In the S menu mode the ordering controls are left as they are.
        if (f->menuMode() == QLatin1String("S"))
            return;
        const int recNo = set->recNo();
        const int count = set->recordCount();
        const bool browsing = !editingOrInserting(set);
        // Top controls need a row above and bottom controls a row below, and both need a browsing
        // set of at least two rows. Example: 3 rows, browsing on row 1, gives top off and bottom
        // on; on row 3 it is the reverse. A row in Edit turns all eight controls off.
        const bool towardsTop = recNo != 1 && browsing && count > 1;
        const bool towardsBottom = recNo != count && browsing && count > 1;
        f->btnPrimeiro->setEnabled(towardsTop);
        f->mnuPrimeiro->setEnabled(towardsTop);
        f->btnItemUp->setEnabled(towardsTop);
        f->mnuCima->setEnabled(towardsTop);
        f->btnItemDown->setEnabled(towardsBottom);
        f->mnuBaixo->setEnabled(towardsBottom);
        f->btnUltimo->setEnabled(towardsBottom);
        f->mnuUltimo->setEnabled(towardsBottom);
        f->Estilo_Botao();
    }

    // The form being driven; this object does not own it.
    TfrmConfigMes* f;
};

QString shown(const QVariant& v)
{
    // Null and invalid variants print as <null>, so they stay distinct from an empty string in the
    // comparison.
    return v.isValid() && !v.isNull() ? v.toString() : QStringLiteral("<null>");
}

QString rowText(const QVariantList& values)
{
    QStringList out;
    for (const QVariant& v : values)
        out << shown(v);
    // The '|' separator makes a value that moves to another column change the text.
    return out.join(QLatin1Char('|'));
}

// Everything the user can see or that decides what the next action does.
QStringList visible(TfrmConfigMes* form, host::ScriptedDialogs& dialogs)
{
    // Each fact is its own line, so QCOMPARE on two lists reports the first line that differs.
    host::RecordSet* set = form->cdsConfig;
    QStringList out;
    out << QStringLiteral("state %1 row %2 of %3 index '%4' bof %5 eof %6")
               .arg(int(set->state())).arg(set->recNo()).arg(set->recordCount())
               .arg(set->indexName()).arg(set->bof()).arg(set->eof());
    // Rows are read with valueAt by index, and every field of every row is included. No cursor
    // calls are made in this function.
    for (int row = 0; row < set->recordCount(); ++row) {
        QVariantList values;
        for (host::Field* field : set->fields())
            values << set->valueAt(row, field->index());
        out << QStringLiteral("row %1: %2").arg(row).arg(rowText(values));
    }
    // The pending changes come from getDelta through Packet: one line per changed row, with its
    // change kind, old values and new values.
    const host::Packet delta = host::Packet::fromVariant(set->getDelta());
    for (const host::PacketRow& change : delta.rows)
        out << QStringLiteral("change %1: %2 -> %3").arg(int(change.change))
                   .arg(rowText(change.oldValues), rowText(change.values));
    out << QStringLiteral("grouping note '%1'").arg(form->groupingFieldNote());
    out << QStringLiteral("messages: %1").arg(dialogs.texts().join(QStringLiteral(" / ")));
    out << QStringLiteral("selected column %1 (%2) editor %3 options %4")
               .arg(form->dbgPadrao->selectedIndex()).arg(selectedField(form))
               .arg(form->dbgPadrao->editorMode()).arg(int(form->dbgPadrao->options()));
    for (const QString& field : {QStringLiteral("CDTIPOPRAT"), QStringLiteral("CDCONTAINER")})
        out << QStringLiteral("button of %1: %2").arg(field)
                   .arg(int(form->dbgPadrao->column(columnOf(form, field))->buttonStyle()));
    QStringList enabled;
    for (QToolButton* button : form->recordButtons())
        enabled << QStringLiteral("%1=%2").arg(button->objectName()).arg(button->isEnabled());
    for (QAction* item : form->recordMenuItems())
        enabled << QStringLiteral("%1=%2").arg(item->objectName()).arg(item->isEnabled());
    for (QWidget* control : std::initializer_list<QWidget*>{form->sbtSair, form->btnPrimeiro, form->btnItemUp,
                                                            form->btnItemDown, form->btnUltimo})
        enabled << QStringLiteral("%1=%2").arg(control->objectName()).arg(control->isEnabled());
    for (QAction* item : {form->mnuPrimeiro, form->mnuCima, form->mnuBaixo, form->mnuUltimo})
        enabled << QStringLiteral("%1=%2").arg(item->objectName()).arg(item->isEnabled());
    out << enabled.join(QLatin1Char(' '));
    // Reports the dish-type query's current CDTIPOPRAT, or <closed>, so both ways must leave that
    // query in the same place.
    out << QStringLiteral("dish-type query on '%1'")
               .arg(form->qryTipoPrat->active() ? form->qryTipoPrat->fieldByName(QStringLiteral("CDTIPOPRAT"))->asString()
                                                : QStringLiteral("<closed>"));
    return out;
}

// Rows cycling through `types` dish types (codes 01, 02, ...); every fifth an option, every
// third with the check-diners flag set, so the pass has flags to hand on.
QList<RowSpec> sharedTypeRows(int count, int types)
{
    QList<RowSpec> rows;
    for (int i = 0; i < count; ++i) {
        // Row i gets dish type i mod types plus 1, as two digits, and i + 1 for both numeric
        // arguments. Example, with 3 types: i = 4 gives 02, an option row (4 mod 5 is 4), flag N.
        // i = 0 gives 01, not an option, flag S.
        RowSpec row(QStringLiteral("%1").arg(i % types + 1, 2, 10, QLatin1Char('0')), i + 1, i + 1);
        row.option = i % 5 == 4 ? QStringLiteral("S") : QStringLiteral("N");
        row.checkDiners = i % 3 == 0 ? QStringLiteral("S") : QStringLiteral("N");
        rows << row;
    }
    return rows;
}

} // namespace

class TestOrderingEquivalence : public QObject {
    Q_OBJECT

private slots:
    void sameAsRowByRow_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("types");
        QTest::addColumn<int>("startSeq");
        QTest::addColumn<QString>("sharing");       // IDSOMACOMEST
        QTest::addColumn<QString>("column");        // the grid's selected column
        QTest::addColumn<bool>("blocked");          // a blocked month
        QTest::addColumn<QString>("missingType");   // a dish type removed after loading ("" none)

        // startSeq picks the row to move, and each case starts away from the end it moves towards.
        QTest::newRow("first, 2 rows") << "first" << 2 << 1 << 2 << "S" << "DSCOMPLTPMES" << false << "";
        QTest::newRow("first, 9 rows of 3 types, from the last") << "first" << 9 << 3 << 9 << "S" << "CDTIPOPRAT" << false << "";
        QTest::newRow("first, 40 rows of 4 types, from the middle") << "first" << 40 << 4 << 23 << "S" << "DSCOMPLTPMES" << false << "";
        // Sequence 10 is index 9, an option row (9 mod 5 is 4), so the pass returns early on the
        // moved row's own post.
        QTest::newRow("first, from an option row") << "first" << 12 << 2 << 10 << "S" << "CDCONTAINER" << false << "";
        // With IDSOMACOMEST N, every pass returns before copying anything.
        QTest::newRow("first, sharing off") << "first" << 12 << 3 << 8 << "N" << "DSCOMPLTPMES" << false << "";
        QTest::newRow("last, 2 rows") << "last" << 2 << 1 << 1 << "S" << "DSCOMPLTPMES" << false << "";
        QTest::newRow("last, 9 rows of 3 types, from the first") << "last" << 9 << 3 << 1 << "S" << "CDTIPOPRAT" << false << "";
        QTest::newRow("last, 40 rows of 4 types, from the middle") << "last" << 40 << 4 << 17 << "S" << "DSCOMPLTPMES" << false << "";
        QTest::newRow("last, from an option row") << "last" << 12 << 2 << 5 << "S" << "CDCONTAINER" << false << "";
        QTest::newRow("last, blocked month, dish-type column") << "last" << 10 << 3 << 2 << "S" << "CDTIPOPRAT" << true << "";
        QTest::newRow("first, blocked month, dish-type column") << "first" << 10 << 3 << 9 << "S" << "CDTIPOPRAT" << true << "";
        // A dish type removed by someone else: the post or the pass that meets it is refused.
        QTest::newRow("first, a shared type removed") << "first" << 12 << 3 << 11 << "S" << "DSCOMPLTPMES" << false << "03";
        // Sequence 1 is index 0, type 01. The rows after it are posted, and type 02 is among them.
        QTest::newRow("last, a shared type removed") << "last" << 12 << 3 << 1 << "S" << "DSCOMPLTPMES" << false << "02";
        // Sequence 4 is index 3, type 01. The removed type is the moved row's own, and other rows
        // after it carry it too.
        QTest::newRow("last, the moved row's type removed") << "last" << 12 << 3 << 4 << "S" << "CDTIPOPRAT" << false << "01";
    }

    void sameAsRowByRow()
    {
        QFETCH(QString, operation);
        QFETCH(int, rows);
        QFETCH(int, types);
        QFETCH(int, startSeq);
        QFETCH(QString, sharing);
        QFETCH(QString, column);
        QFETCH(bool, blocked);
        QFETCH(QString, missingType);

        ScreenFixture fx;
        fx.setCardParams(kBranch, 5, sharing);
        const QDate month = blocked ? kBlockedMonth : kOpenMonth;
        fx.setMonthRows(kBranch, kService, month, sharedTypeRows(rows, types));

        // Both forms load the month before anything is removed.
        TfrmConfigMes* forms[2] = {fx.open(kBranch, kService, month), fx.open(kBranch, kService, month)};
        if (!missingType.isEmpty()) {
            // Foreign keys are turned off so the type row can be deleted while month rows still
            // refer to it. Both forms already hold the type in their loaded rows.
            fx.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
            fx.exec(QStringLiteral("DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = ?"), {missingType});
        }

        QStringList seen[2];
        // Run 0 clicks the form's own handler; run 1 drives the other form through RowByRow. Both
        // start from the same sequence and selected column, and the message list is emptied so
        // each snapshot holds only its own messages.
        for (int run = 0; run < 2; ++run) {
            const bool plainWay = run == 1;
            TfrmConfigMes* form = forms[run];
            QCOMPARE(form->cdsConfig->recordCount(), rows);
            QVERIFY(form->cdsConfig->locate(kSequence, startSeq));
            form->dbgPadrao->setSelectedIndex(columnOf(form, column));
            fx.dialogs().clear();

            // Created only for the plain way, after the locate and the column selection, so those
            // go through the form's own handlers in both runs.
            std::unique_ptr<RowByRow> reference;
            if (plainWay)
                reference = std::make_unique<RowByRow>(form);
            host::guarded([&] {
                if (operation == QLatin1String("first"))
                    plainWay ? reference->moveToFirst() : form->btnPrimeiroClick(form);
                else
                    plainWay ? reference->moveToLast() : form->btnUltimoClick(form);
            });
            seen[run] = visible(form, fx.dialogs());
            // Both ways must leave controls enabled, including when a post was refused.
            QVERIFY(!form->cdsConfig->controlsDisabled());
            if (!missingType.isEmpty())
                QCOMPARE(fx.dialogs().texts(), QStringList{QStringLiteral("Tipo de Prato não cadastrado.")});
            // The reference is destroyed after the snapshot and before the forms are deleted.
            reference.reset();
        }
        delete forms[0];
        delete forms[1];
        // Something did move (or was refused), so the comparison is not between two idle forms.
        QVERIFY(seen[0].join(QLatin1Char('\n')).contains(QLatin1String("change ")) || !missingType.isEmpty());
        // Line-by-line equality of the two snapshots is what the test asserts.
        QCOMPARE(seen[0], seen[1]);
    }

    // The reading is shared inside one click only: a dish type removed between two clicks
    // is caught by the second.
    void nextClickReadsAfresh()
    {
        ScreenFixture fx;
        fx.setCardParams(kBranch, 5, QStringLiteral("S"));
        fx.setMonthRows(kBranch, kService, kOpenMonth, sharedTypeRows(6, 3));
        TfrmConfigMes* form = fx.open(kBranch, kService, kOpenMonth);
        // Sequence 6 is index 5, type 03. After the first click it is the top row and still
        // current.
        QVERIFY(form->cdsConfig->locate(kSequence, 6));
        host::guarded([&] { form->btnPrimeiroClick(form); });
        // No type is missing yet, so the first click shows no message.
        QCOMPARE(fx.dialogs().texts(), QStringList{});
        QCOMPARE(form->cdsConfigNRSEQCNFMES->asInteger(), 6);

        fx.exec(QStringLiteral("PRAGMA foreign_keys = OFF"));
        // Type 02 is deleted between the clicks, so only a fresh reading in the second click can
        // notice it.
        fx.exec(QStringLiteral("DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = '02'"));
        // Moving the first row (type 03) to the end posts every other row, type 02 among them.
        host::guarded([&] { form->btnUltimoClick(form); });
        // The refusal stops at the first type-02 row posted, which is left in Edit and current.
        QCOMPARE(fx.dialogs().texts(), QStringList{QStringLiteral("Tipo de Prato não cadastrado.")});
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Edit);
        QCOMPARE(form->cdsConfigCDTIPOPRAT->asString(), QStringLiteral("02"));
        delete form;
    }
};

QTEST_MAIN(TestOrderingEquivalence)
#include "tst_orderingequivalence.moc"
