// Saving, verifying and discarding: confirm writes every pending change in one GravaConfig
// and marks the new rows as received; a failed write discards the pending changes; cancel
// withdraws the row being edited or everything; verify re-reads; delete keeps one row and
// writes at once.
#include "host/data/Packet.h"
#include "host/forms/ExceptionBoundary.h"
#include "host/util/Corvane.h"
#include "ComplementKit.h"
#include "WriteRelay.h"
#include "support/ScreenFixture.h"

#include <QtTest>

#include <csignal>
#include <thread>

using testsupport::RowSpec;
using testsupport::ScreenFixture;
using Engine = ScreenFixture::Engine;
using namespace complementkit;

namespace {

// The form with its toolbar button 5 watched: confirming must end by running its click.
class WatchedForm : public TfrmConfigMes {
public:
    using TfrmConfigMes::TfrmConfigMes;
    int refreshClicks = 0;
    void sbtAtualizarClick(QObject* Sender) override
    {
        ++refreshClicks;
        TfrmConfigMes::sbtAtualizarClick(Sender);
    }
};

// Runs a toolbar handler as a click does: through the exception boundary.
void click(TfrmConfigMes* form, void (TfrmConfigMes::*handler)(QObject*), QObject* sender)
{
    // The lambda captures by reference and runs at once, so the form and sender only need to
    // outlive this call; the tests then read failures from the recorded error dialogs instead of
    // catching them.
    host::guarded([&] { (form->*handler)(sender); });
}

// Counts the busy-indicator events that were shown with kind 1, the kind these tests take as one
// write; hide events are skipped, so a show and hide pair counts once, and the bool adds 0 or 1.
int writes(const host::ScriptedDialogs& dialogs)
{
    int count = 0;
    for (const auto& event : dialogs.busy)
        count += event.show && event.kind == 1;
    return count;
}

// Builds one '1' or '0' per record button in list order, so "1111100" means the first five are
// enabled and the last two are not; the expected strings in this file have seven characters.
QString toolbarState(TfrmConfigMes* form)
{
    QString state;
    const QList<QToolButton*> buttons = form->recordButtons();
    const QList<QAction*> items = form->recordMenuItems();
    for (int i = 0; i < buttons.size(); ++i) {
        // A menu item that disagrees with its button returns a message instead of the pattern, so
        // the comparison in the test fails and shows which item is out of step; the loop indexes
        // items by the buttons' count.
        if (buttons[i]->isEnabled() != items[i]->isEnabled())
            return QStringLiteral("item %1 does not mirror its button").arg(i + 1);
        state += buttons[i]->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return state;
}

// Four characters in the order first, up, down, last, for example "1111" when all four ordering
// buttons are enabled.
QString orderingState(TfrmConfigMes* form)
{
    QString state;
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(form->btnPrimeiro), static_cast<QAbstractButton*>(form->btnItemUp),
                               static_cast<QAbstractButton*>(form->btnItemDown), static_cast<QAbstractButton*>(form->btnUltimo)})
        state += b->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    // The pattern is built first and the menu check runs after it; any mismatch replaces the whole
    // result, so a test cannot pass on the buttons alone.
    if (form->mnuPrimeiro->isEnabled() != form->btnPrimeiro->isEnabled()
        || form->mnuCima->isEnabled() != form->btnItemUp->isEnabled()
        || form->mnuBaixo->isEnabled() != form->btnItemDown->isEnabled()
        || form->mnuUltimo->isEnabled() != form->btnUltimo->isEnabled())
        return QStringLiteral("menu items do not mirror");
    return state;
}

// Appends a posted row of the dish type. Rows go in one at a time through the toolbar,
// which refuses a second insert before the first is written; the tests that want several
// pending inserts open the way again, as confirming would.
void appendRow(TfrmConfigMes* form, const QString& dishType)
{
    form->sbtIncluir->setEnabled(true);
    form->mnuIncluir->setEnabled(true);
    // append leaves the data set in Insert state, checked on the next line; the post afterwards
    // turns the row into one pending change, so two calls plus one edit make changeCount 3.
    form->cdsConfig->append();
    QCOMPARE(form->cdsConfig->state(), host::DataSetState::Insert);
    form->cdsConfigCDTIPOPRAT->setValue(dishType);
    form->cdsConfig->post();
}

// The data functions add one row per engine from this list, named by ScreenFixture::engineName.
QList<Engine> engines()
{
    return {Engine::SQLite, Engine::PostgreSQL};
}

} // namespace

// Each test builds its own ScreenFixture, so no rows, dialogs or server state carry from one slot
// to the next; each slot ending in _data feeds the slot of the same name without it.
class TestSaving : public QObject {
    Q_OBJECT

private slots:
    void confirmWritesEverything_data()
    {
        QTest::addColumn<Engine>("engine");
        for (Engine engine : engines())
            QTest::newRow(qPrintable(ScreenFixture::engineName(engine))) << engine;
    }
    void confirmWritesEverything()
    {
        QFETCH(Engine, engine);
        PLA_REQUIRE_ENGINE(engine);
        ScreenFixture fx(engine);
        // Opened as WatchedForm so refreshClicks can show whether the confirm ended with the
        // refresh handler.
        auto* form = fx.open<WatchedForm>("0001", "00001", kApril);
        host::RecordSet* cds = form->cdsConfig;
        // The month loads nine rows; the two inserts below bring the stored total to 11.
        QCOMPARE(cds->recordCount(), 9);

        appendRow(form, "13");
        appendRow(form, "14");
        editComplement(form, 2, "CARIOCA NOVO");
        QCOMPARE(cds->changeCount(), 3);
        // The cursor is parked on sequence 7 and its complement kept, to prove the confirm brings
        // the cursor back to the same row after the write.
        cds->locate("NRSEQCNFMES", 7);
        const QString currentBefore = form->cdsConfigDSCOMPLTPMES->asString();

        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);

        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        // The only dialog is the confirmation question: a successful write adds no message of its
        // own.
        QCOMPARE(fx.dialogs().shown.size(), 1);
        QCOMPARE(fx.dialogs().shown[0].text, QStringLiteral("Confirma operação?"));
        QCOMPARE(fx.dialogs().shown[0].type, host::MsgDlgType::Confirmation);
        QCOMPARE(fx.dialogs().shown[0].buttons, host::mbYes | host::mbNo);
        QCOMPARE(fx.dialogs().shown[0].helpContext, 0);
        // Three pending changes, one write: everything goes out in a single call.
        QCOMPARE(writes(fx.dialogs()), 1);
        // busyDepth 0 means every busy show was matched by a hide, also on this path.
        QCOMPARE(fx.dialogs().busyDepth, 0);
        QCOMPARE(cds->changeCount(), 0);
        // Every row is marked as received; the cursor is back where it was.
        for (int r = 0; r < cds->recordCount(); ++r)
            QCOMPARE(cds->valueAt(r, form->cdsConfigID->index()).toString(), QStringLiteral("1"));
        QCOMPARE(form->cdsConfigNRSEQCNFMES->asInteger(), 7);
        QCOMPARE(form->cdsConfigDSCOMPLTPMES->asString(), currentBefore);
        // Back to the browse toolbar, with the last two buttons disabled again.
        QCOMPARE(toolbarState(form), QStringLiteral("1111100"));
        QCOMPARE(form->refreshClicks, 1);

        const QList<QVariantMap> stored = fx.monthRows("0001", "00001", kApril);
        QCOMPARE(stored.size(), 11);
        QCOMPARE(stored[1].value("DSCOMPLTPMES").toString(), QStringLiteral("CARIOCA NOVO"));
        // The new rows follow the nine loaded ones: 13 gets sequence 10 and 14 gets sequence 11,
        // and the second also gets order 11.
        QCOMPARE(stored[9].value("CDTIPOPRAT").toString(), QStringLiteral("13"));
        QCOMPARE(stored[9].value("NRSEQCNFMES").toInt(), 10);
        QCOMPARE(stored[10].value("CDTIPOPRAT").toString(), QStringLiteral("14"));
        QCOMPARE(stored[10].value("NRORDCNFMES").toInt(), 11);
        // The inserted row is stored with IDIMPCNFMES set to "S", although appendRow set only the
        // dish type.
        QCOMPARE(stored[10].value("IDIMPCNFMES").toString(), QStringLiteral("S"));

        // The marks were made after the write: a second confirm sends nothing.
        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);
        QCOMPARE(writes(fx.dialogs()), 1);
        // The refresh still runs on the second confirm, even though no write is sent.
        QCOMPARE(form->refreshClicks, 2);
    }

    // The delta of a confirm with two inserts and one change: one GravaConfig carries the
    // three rows with their change kinds, the change with its old and new values.
    void confirmSendsOneDelta()
    {
        ScreenFixture fx;
        // The relay sits between the form and the server and records each call by name; pointing
        // webPort at it before opening makes the loading reads pass through it too.
        WriteRelay relay(fx.server().host(), fx.server().port());
        host::hostSettings().webPort = relay.port();
        auto* form = fx.open("0001", "00001", kApril);
        // Record 2 is the row editComplement(form, 2, ...) changes, so its sequence and old
        // complement are what the "modified" line must show.
        form->cdsConfig->setRecNo(2);
        const int changedSeq = form->cdsConfigNRSEQCNFMES->asInteger();
        const QString oldComplement = form->cdsConfigDSCOMPLTPMES->asString();
        appendRow(form, "13");
        appendRow(form, "14");
        editComplement(form, 2, "CARIOCA NOVO");

        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);
        QVERIFY(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty());

        const QList<WriteRelay::Seen> writes = relay.seen("GravaConfig");
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes[0].args.size(), 2);
        QVERIFY(!writes[0].writeId.isEmpty());
        // The first argument of GravaConfig is the delta packet; its rows carry a change kind, the
        // new values and, for modified rows, the old ones.
        const host::Packet delta = host::Packet::fromVariant(writes[0].args[0]);
        QVERIFY(delta.isDelta);
        const int dishType = delta.fieldIndex("CDTIPOPRAT");
        const int seq = delta.fieldIndex("NRSEQCNFMES");
        const int complement = delta.fieldIndex("DSCOMPLTPMES");
        QStringList rows;
        for (const host::PacketRow& row : delta.rows) {
            switch (row.change) {
            case host::ChangeKind::Inserted:
                rows << QStringLiteral("inserted %1 seq %2").arg(row.values[dishType].toString()).arg(row.values[seq].toInt());
                break;
            case host::ChangeKind::Modified:
                // The sequence comes from oldValues, so the row is identified by what it was
                // before the change.
                rows << QStringLiteral("modified seq %1: %2 -> %3")
                            .arg(row.oldValues[seq].toInt())
                            .arg(row.oldValues[complement].toString(), row.values[complement].toString());
                break;
            default:
                // Any other kind, a deletion for instance, becomes its own line, so the comparison
                // fails and names the kind.
                rows << QStringLiteral("unexpected change kind %1").arg(int(row.change));
            }
        }
        // Sorted so the check does not depend on the order of rows in the delta; "inserted 13 seq
        // 10" then comes before "inserted 14 seq 11" and "modified ...".
        rows.sort();
        QCOMPARE(rows, QStringList({QStringLiteral("inserted 13 seq 10"), QStringLiteral("inserted 14 seq 11"),
                                    QStringLiteral("modified seq %1: %2 -> CARIOCA NOVO").arg(changedSeq).arg(oldComplement)}));
        // The write identifier went with the write only.
        for (const WriteRelay::Seen& read : relay.seen("GetConfig"))
            QCOMPARE(read.writeId, QString());
    }

    // Replies of a write are lost twice in a row (the connection re-sends once by itself):
    // the changes stay, and confirming again sends them with the same identifier as before.
    void retryReusesTheWriteIdentifier()
    {
        ScreenFixture fx;
        WriteRelay relay(fx.server().host(), fx.server().port());
        host::hostSettings().webPort = relay.port();
        auto* form = fx.open("0001", "00001", kApril);
        editComplement(form, 1, "UM");
        editComplement(form, 2, "DOIS");

        // The replies of the next two writes are dropped; with the connection's own single
        // re-send, both sends of this confirm go unanswered.
        relay.loseWriteReplies(2);
        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);

        QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error).size(), 1);
        QCOMPARE(form->cdsConfig->changeCount(), 2);
        // Only the last two toolbar buttons stay enabled while the changes wait for a retry.
        QCOMPARE(toolbarState(form), QStringLiteral("0000011"));
        QList<WriteRelay::Seen> writes = relay.seen("GravaConfig");
        QCOMPARE(writes.size(), 2);
        const QString id = writes[0].writeId;
        QVERIFY(!id.isEmpty());
        QCOMPARE(writes[1].writeId, id);
        // The form keeps the identifier of the unanswered write so the next confirm can send it
        // again.
        QCOMPARE(form->pendingWriteId(), id);
        // The server did the work; only its answer was lost.
        QCOMPARE(storedComplements(fx).mid(0, 2), QStringList({"UM", "DOIS"}));

        fx.dialogs().clear();
        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);
        writes = relay.seen("GravaConfig");
        QCOMPARE(writes.size(), 3);
        QCOMPARE(writes[2].writeId, id);
        // The retry carries the same delta as the first send, not a rebuilt one.
        QCOMPARE(writes[2].args.value(0), writes[0].args.value(0));
        QCOMPARE(form->pendingWriteId(), QString()); // answered: settled
        // The server answers with the first outcome: stored, and not taken for a conflict.
        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(),
                 qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QCOMPARE(complements(form).mid(0, 2), QStringList({"UM", "DOIS"}));
        QCOMPARE(toolbarState(form), QStringLiteral("1111100"));
        QCOMPARE(storedComplements(fx).mid(0, 2), QStringList({"UM", "DOIS"}));
        // Still nine rows: the write held only two edits, and storing it twice added nothing.
        QCOMPARE(fx.monthRows("0001", "00001", kApril).size(), 9);
    }

    // The write after a confirmed delete, carrying a pending insert too, reaches the server
    // but its answers are lost: the deletion and the insert stay pending; confirming again
    // answers with the stored outcome, so the row is neither deleted nor inserted twice.
    void lostAnswerOfTheWriteAfterADelete()
    {
        ScreenFixture fx;
        WriteRelay relay(fx.server().host(), fx.server().port());
        host::hostSettings().webPort = relay.port();
        auto* form = fx.open("0001", "00001", kApril);
        host::RecordSet* cds = form->cdsConfig;
        // The pending insert is posted before the delete, so the delete's write carries both.
        appendRow(form, "13");
        cds->setRecNo(3);
        const int deletedSeq = form->cdsConfigNRSEQCNFMES->asInteger();

        relay.loseWriteReplies(2);
        // Delete writes at once, and its replies are the two that are lost.
        click(form, &TfrmConfigMes::sbtExcluirClick, form->sbtExcluir);

        QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error).size(), 1);
        // Nine locally: nine loaded, plus one insert, minus the deleted row; changeCount 2 counts
        // the insert and the deletion.
        QCOMPARE(cds->recordCount(), 9);
        QCOMPARE(cds->changeCount(), 2);
        QVERIFY(!cds->locate("NRSEQCNFMES", deletedSeq));
        QCOMPARE(toolbarState(form), QStringLiteral("0000011"));
        const QString id = form->pendingWriteId();
        QVERIFY(!id.isEmpty());
        // Done on the server already.
        QList<QVariantMap> stored = fx.monthRows("0001", "00001", kApril);
        // The server already holds the same nine rows as the screen.
        QCOMPARE(stored.size(), 9);

        fx.dialogs().clear();
        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);

        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(),
                 qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        const QList<WriteRelay::Seen> writes = relay.seen("GravaConfig");
        // Two sends for the delete, whose answers were lost, and one for the confirm, all under
        // one identifier.
        QCOMPARE(writes.size(), 3);
        QCOMPARE(writes[2].writeId, id);
        QCOMPARE(cds->changeCount(), 0);
        QCOMPARE(cds->recordCount(), 9);
        for (int r = 0; r < cds->recordCount(); ++r)
            QCOMPARE(cds->valueAt(r, form->cdsConfigID->index()).toString(), QStringLiteral("1"));
        stored = fx.monthRows("0001", "00001", kApril);
        QCOMPARE(stored.size(), 9);
        int inserted = 0;
        for (const QVariantMap& row : stored) {
            // The deleted sequence is gone and dish type 13 appears exactly once, so neither
            // change was applied twice.
            QVERIFY(row.value("NRSEQCNFMES").toInt() != deletedSeq);
            inserted += row.value("CDTIPOPRAT").toString() == QLatin1String("13");
        }
        QCOMPARE(inserted, 1);
    }

    // Other changes than the ones sent go out under a new identifier: an outcome stored
    // for the first write must never be taken for theirs.
    void changedPendingChangesGetANewIdentifier()
    {
        ScreenFixture fx;
        WriteRelay relay(fx.server().host(), fx.server().port());
        host::hostSettings().webPort = relay.port();
        auto* form = fx.open("0001", "00001", kApril);
        editComplement(form, 1, "UM");
        // With the server stopped, the confirm cannot be answered, which leaves a pending
        // identifier and the change in place.
        fx.stopServer();
        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);
        QCOMPARE(form->cdsConfig->changeCount(), 1);
        const QString first = form->pendingWriteId();
        QVERIFY(!first.isEmpty());

        // A further edit changes the pending set after the first identifier was issued.
        editComplement(form, 3, "TRÊS");
        fx.startServer();
        // The restarted server must listen on the port the relay forwards to, or the relay would
        // lose every call.
        QCOMPARE(fx.server().port(), relay.serverPort());
        host::hostSettings().webPort = relay.port();
        fx.dialogs().clear();
        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);

        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(),
                 qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        const QList<WriteRelay::Seen> writes = relay.seen("GravaConfig");
        QVERIFY(!writes.isEmpty());
        QVERIFY(!writes.last().writeId.isEmpty());
        // The differing identifier is what keeps the stored outcome of the first write from being
        // returned for this one.
        QVERIFY(writes.last().writeId != first);
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        const QStringList stored = storedComplements(fx);
        QCOMPARE(stored.at(0), QStringLiteral("UM"));
        QCOMPARE(stored.at(2), QStringLiteral("TRÊS"));
    }

    void confirmWithNothingPending()
    {
        ScreenFixture fx;
        auto* form = fx.open<WatchedForm>("0001", "00001", kApril);
        // Leave the toolbar in a state only a write or a discard restores.
        form->cdsConfig->edit();
        form->cdsConfig->cancel();
        QCOMPARE(toolbarState(form), QStringLiteral("0000011"));

        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);

        // The question is still asked when nothing is pending.
        QCOMPARE(fx.dialogs().texts(), QStringList({"Confirma operação?"}));
        // No write goes out, yet the toolbar is restored and the refresh runs once.
        QCOMPARE(writes(fx.dialogs()), 0);
        QCOMPARE(toolbarState(form), QStringLiteral("1111100"));
        QCOMPARE(form->refreshClicks, 1);
    }

    // A No ends the handler: nothing written, the row being edited is not posted.
    void answeringNo_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("confirm") << true;
        QTest::newRow("cancel") << false;
    }
    void answeringNo()
    {
        QFETCH(bool, confirm);
        ScreenFixture fx;
        auto* form = fx.open<WatchedForm>("0001", "00001", kApril);
        editComplement(form, 1, "PRIMEIRA");
        // Row 1 is posted; record 3 is left in Edit with an unposted value, so the check can see
        // that it is neither posted nor cancelled.
        form->cdsConfig->setRecNo(3);
        form->cdsConfig->edit();
        form->cdsConfigDSCOMPLTPMES->setValue(QStringLiteral("EM EDIÇÃO"));
        // The queued No answers the only question either handler asks.
        fx.dialogs().answers.enqueue(host::mrNo);

        if (confirm)
            click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);
        else
            click(form, &TfrmConfigMes::sbtCancelarClick, form->sbtCancelar);

        QCOMPARE(fx.dialogs().texts(),
                 QStringList({confirm ? QStringLiteral("Confirma operação?") : QStringLiteral("Cancelar operação?")}));
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Edit);
        QCOMPARE(form->cdsConfigDSCOMPLTPMES->asString(), QStringLiteral("EM EDIÇÃO"));
        // Only the posted edit of row 1 counts; the row still in Edit adds nothing.
        QCOMPARE(form->cdsConfig->changeCount(), 1);
        QCOMPARE(writes(fx.dialogs()), 0);
        QCOMPARE(form->refreshClicks, 0);
        QCOMPARE(toolbarState(form), QStringLiteral("0000011"));
    }

    // The server refuses the write: its text is shown and every pending change goes.
    void serverRefusesWrite_data()
    {
        QTest::addColumn<Engine>("engine");
        for (Engine engine : engines())
            QTest::newRow(qPrintable(ScreenFixture::engineName(engine))) << engine;
    }
    void serverRefusesWrite()
    {
        QFETCH(Engine, engine);
        PLA_REQUIRE_ENGINE(engine);
        ScreenFixture fx(engine);
        auto* form = fx.open<WatchedForm>("0001", "00001", kApril);
        const QStringList loaded = complements(form);
        editComplement(form, 1, "ALTERADO");
        appendRow(form, "13");
        // The dish type disappears from the table between the post and the write.
        fx.exec("DELETE FROM TIPOPRAT WHERE CDTIPOPRAT = ?", {"13"});

        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);

        // Exactly the server's text, nothing added or cut.
        QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error),
                 QStringList({QStringLiteral("Tipo de Prato \"13\" não cadastrado.")}));
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        // A refusal settles the write: no identifier is kept for a retry, unlike a lost
        // connection.
        QCOMPARE(form->pendingWriteId(), QString());
        QCOMPARE(complements(form), loaded);
        QCOMPARE(form->cdsConfig->recordCount(), 9);
        QCOMPARE(fx.dialogs().busyDepth, 0);
        QCOMPARE(toolbarState(form), QStringLiteral("1111100"));
        // The refresh does not run after a refused write.
        QCOMPARE(form->refreshClicks, 0);
        // The edit of row 1 was not stored either: the refusal covers the whole write.
        QCOMPARE(storedComplements(fx), loaded);
    }

    // The connection goes away before or in the middle of a write: nothing says the server
    // refused anything, so the changes stay on the screen with the cursor, a message says
    // they were not confirmed as saved, and confirm and cancel stay available. Confirming
    // again once the server is back stores them.
    void connectionLostDuringWrite_data()
    {
        QTest::addColumn<Engine>("engine");
        QTest::addColumn<bool>("midWrite");
        for (Engine engine : engines()) {
            const QString e = ScreenFixture::engineName(engine);
            QTest::newRow(qPrintable(e + ": server gone")) << engine << false;
            QTest::newRow(qPrintable(e + ": killed in the middle")) << engine << true;
        }
    }
    void connectionLostDuringWrite()
    {
        QFETCH(Engine, engine);
        QFETCH(bool, midWrite);
        PLA_REQUIRE_ENGINE(engine);
        ScreenFixture fx(engine);
        if (midWrite)
            fx.startServer({"--fault-pause-ms", "3000"});
        auto* form = fx.open<WatchedForm>("0001", "00001", kApril);
        const QStringList loaded = complements(form);
        editComplement(form, 1, "UM");
        editComplement(form, 2, "DOIS");
        // Record 5 is the cursor position the failed write must leave as it is.
        form->cdsConfig->setRecNo(5);

        std::thread killer;
        if (midWrite) {
            // Killed once the first change is applied inside the server's transaction.
            const pid_t pid = pid_t(fx.server().pid());
            // The thread gets the server pointer and pid by value; it is joined before the fixture
            // goes out of scope.
            testsupport::ServerProcess* server = &fx.server();
            killer = std::thread([server, pid] {
                // It waits up to 60000 ms for the progress line on standard error; if the line
                // never comes, nothing is killed.
                if (server->waitForStandardError(QStringLiteral("write in progress: 1/"), 60000))
                    ::kill(pid, SIGKILL);
            });
        } else {
            fx.stopServer();
        }
        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);
        // Joined after the click returns; destroying a std::thread that is still joinable would
        // call std::terminate.
        if (killer.joinable())
            killer.join();

        const QStringList errors = fx.dialogs().texts(host::MsgDlgType::Error);
        QCOMPARE(errors.size(), 1);
        // Only the start and the end of the message are fixed; the part in between varies with the
        // failure.
        QVERIFY2(errors[0].startsWith(QStringLiteral("Não foi possível confirmar a gravação das alterações no servidor (")),
                 qPrintable(errors[0]));
        QVERIFY2(errors[0].endsWith(QStringLiteral("As alterações não foram descartadas e continuam na tela: confirme "
                                                   "novamente para gravá-las ou cancele para descartá-las.")),
                 qPrintable(errors[0]));
        QCOMPARE(form->cdsConfig->changeCount(), 2);
        QCOMPARE(complements(form).mid(0, 2), QStringList({"UM", "DOIS"}));
        QCOMPARE(form->cdsConfig->recNo(), 5);
        QCOMPARE(form->cdsConfig->state(), host::DataSetState::Browse);
        QCOMPARE(fx.dialogs().busyDepth, 0);
        QCOMPARE(toolbarState(form), QStringLiteral("0000011"));
        // Exit stays disabled while unconfirmed changes are pending.
        QVERIFY(!form->sbtSair->isEnabled());
        QVERIFY(!form->mnuSair->isEnabled());
        QCOMPARE(form->refreshClicks, 0);
        // The identifier stays so that confirming again is a retry of the same write.
        QVERIFY(!form->pendingWriteId().isEmpty());
        if (midWrite) {
            QVERIFY(fx.server().standardError().contains("write in progress: 1/"));
            // QTRY_VERIFY polls until the killed server process has ended.
            QTRY_VERIFY(!fx.server().isRunning());
        }
        fx.stopServer();
        // The rows stored are those loaded: the interrupted write left nothing behind.
        QCOMPARE(storedComplements(fx), loaded);

        fx.startServer();
        fx.dialogs().clear();
        // Once the server is back, the same pending changes are stored and the form returns to
        // browse, with the refresh run once.
        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);
        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(),
                 qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QCOMPARE(form->pendingWriteId(), QString());
        QCOMPARE(toolbarState(form), QStringLiteral("1111100"));
        QCOMPARE(form->refreshClicks, 1);
        QCOMPARE(storedComplements(fx).mid(0, 2), QStringList({"UM", "DOIS"}));
    }

    // After an unconfirmed write the user may cancel instead: every pending change goes.
    // In the standard-menu mode too, confirm and cancel stay available meanwhile.
    void cancelAfterUnconfirmedWrite_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("browseToolbar");
        QTest::newRow("another mode") << "N" << "1111100";
        QTest::newRow("standard menu") << "S" << "0001100";
    }
    void cancelAfterUnconfirmedWrite()
    {
        QFETCH(QString, setting);
        QFETCH(QString, browseToolbar);
        ScreenFixture fx;
        // The menu setting is stored before the form opens, since the form reads it when it loads.
        fx.setMenuSetting(setting);
        auto* form = fx.open("0001", "00001", kApril);
        const QStringList loaded = complements(form);
        editComplement(form, 1, "UM");
        fx.stopServer();
        click(form, &TfrmConfigMes::sbtConfirmarClick, form->sbtConfirmar);
        QCOMPARE(form->cdsConfig->changeCount(), 1);
        QCOMPARE(toolbarState(form), QStringLiteral("0000011"));
        // Whatever the mode, the exit menu item follows the exit button while the write is
        // unconfirmed.
        QCOMPARE(form->mnuSair->isEnabled(), form->sbtSair->isEnabled());

        click(form, &TfrmConfigMes::sbtCancelarClick, form->sbtCancelar);
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QCOMPARE(complements(form), loaded);
        // After the discard the toolbar takes the browse pattern of the mode: "0001100" in the
        // standard-menu mode, "1111100" otherwise.
        QCOMPARE(toolbarState(form), browseToolbar);
        QVERIFY(form->sbtSair->isEnabled());
        QVERIFY(form->mnuSair->isEnabled());
    }

    // One Yes withdraws the row being inserted; the next Yes the changes posted before.
    void cancelInsertThenEverything()
    {
        ScreenFixture fx;
        auto* form = fx.open("0001", "00001", kApril);
        host::RecordSet* cds = form->cdsConfig;
        const QStringList loaded = complements(form);
        editComplement(form, 1, "UM");
        editComplement(form, 2, "DOIS");
        // Only the button is enabled here, not the menu item; appendRow enables both.
        form->sbtIncluir->setEnabled(true);
        cds->append();
        // The row is never posted, so it stays in Insert for the first cancel.
        form->cdsConfigCDTIPOPRAT->setValue(QStringLiteral("13"));
        QCOMPARE(cds->state(), host::DataSetState::Insert);

        click(form, &TfrmConfigMes::sbtCancelarClick, form->sbtCancelar);
        QCOMPARE(cds->state(), host::DataSetState::Browse);
        // The first cancel drops only the unposted insert: nine rows and the two posted edits
        // remain.
        QCOMPARE(cds->recordCount(), 9);
        QCOMPARE(cds->changeCount(), 2);
        QCOMPARE(complements(form).mid(0, 2), QStringList({"UM", "DOIS"}));
        QCOMPARE(toolbarState(form), QStringLiteral("0000011")); // still editing configuration
        QCOMPARE(orderingState(form), QStringLiteral("1111"));

        click(form, &TfrmConfigMes::sbtCancelarClick, form->sbtCancelar);
        QCOMPARE(cds->changeCount(), 0);
        QCOMPARE(complements(form), loaded);
        QCOMPARE(toolbarState(form), QStringLiteral("1111100"));
        // One question per cancel; no answer is queued for either.
        QCOMPARE(fx.dialogs().texts(), QStringList({"Cancelar operação?", "Cancelar operação?"}));
        QCOMPARE(writes(fx.dialogs()), 0);
    }

    // Cancel in browse state discards everything and re-derives the ordering buttons:
    // outside the standard-menu mode all four follow the row count, whatever the cursor.
    void cancelInBrowse_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("ordering");
        QTest::newRow("N, several rows") << "N" << 3 << "1111";
        QTest::newRow("N, one row") << "N" << 1 << "0000";
        QTest::newRow("S, several rows") << "S" << 3 << "0000";
    }
    void cancelInBrowse()
    {
        QFETCH(QString, setting);
        QFETCH(int, rows);
        QFETCH(QString, ordering);
        ScreenFixture fx;
        fx.setMenuSetting(setting);
        QList<RowSpec> specs{RowSpec("01"), RowSpec("02"), RowSpec("03")};
        // Takes the first rows specs, so the month holds one or three rows.
        fx.setMonthRows("0001", "00001", kApril, specs.mid(0, rows));
        auto* form = fx.open("0001", "00001", kApril);
        host::RecordSet* cds = form->cdsConfig;
        editComplement(form, 1, "MUDOU");
        // Moving to the first row posts nothing else and leaves the data set in browse state for
        // the cancel.
        cds->first();
        QCOMPARE(cds->changeCount(), 1);

        click(form, &TfrmConfigMes::sbtCancelarClick, form->sbtCancelar);

        QCOMPARE(cds->changeCount(), 0);
        // After the discard, row 1 shows the loaded complement, which is empty for a RowSpec
        // without one, as in the verify test.
        QCOMPARE(form->cdsConfigDSCOMPLTPMES->asString(), QString());
        QCOMPARE(orderingState(form), ordering);
        QCOMPARE(toolbarState(form), setting == "S" ? QStringLiteral("0001100") : QStringLiteral("1111100"));
    }

    // Verify replaces the rows with the server's, pending changes included, without a
    // question; the parameters, the blocking date and the mode stay as loaded.
    void verifyReplacesRows()
    {
        ScreenFixture fx;
        auto* form = fx.open("0001", "00001", kApril);
        // The blocking date read at open is compared after verify to show it was not reloaded.
        const double blocking = form->blockingDate();
        editComplement(form, 1, "LOCAL");
        // Rows, card parameters and menu setting are all changed on the server after the form
        // loaded; verify takes only the rows.
        fx.setMonthRows("0001", "00001", kApril, {RowSpec("09").withComplement("DO OUTRO"), RowSpec("10")});
        fx.setCardParams("0001", 40, "N");
        fx.setMenuSetting("S");
        fx.dialogs().clear();

        click(form, &TfrmConfigMes::sbtVerificarClick, form->sbtVerificar);

        QVERIFY(fx.dialogs().shown.isEmpty());
        // Verify shows the busy indicator, then hides it, with no question.
        QCOMPARE(fx.dialogs().busy.size(), 2);
        QCOMPARE(fx.dialogs().busy[0].kind, 6);
        QCOMPARE(fx.dialogs().busyDepth, 0);
        QCOMPARE(form->cdsConfig->recordCount(), 2);
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        // The local edit is gone and the server's two rows replace the nine.
        QCOMPARE(complements(form), QStringList({"DO OUTRO", ""}));
        QCOMPARE(form->blockingDate(), blocking);
        // The parameter and the menu mode still hold the values from opening, not those just set
        // on the server.
        QCOMPARE(form->cdsParam->fieldByName("QTDIABLOQCAR")->asInteger(), 5);
        QCOMPARE(form->menuMode(), QStringLiteral("N"));
    }

    void verifyFailureKeepsRows()
    {
        ScreenFixture fx;
        auto* form = fx.open("0001", "00001", kApril);
        editComplement(form, 1, "LOCAL");
        // With the server stopped, verify fails and must leave the screen untouched.
        fx.stopServer();
        fx.dialogs().clear();

        click(form, &TfrmConfigMes::sbtVerificarClick, form->sbtVerificar);

        QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error).size(), 1);
        QCOMPARE(fx.dialogs().busyDepth, 0);
        QCOMPARE(form->cdsConfig->recordCount(), 9);
        QCOMPARE(form->cdsConfig->changeCount(), 1);
        // The rows on screen and the pending edit survive the failed verify.
        QCOMPARE(complements(form).first(), QStringLiteral("LOCAL"));
    }

    // The last row is never deleted; with more rows the deletion is written at once.
    void deleteKeepsOneRow()
    {
        ScreenFixture fx;
        // A month with a single row, the one deletion must refuse.
        fx.setMonthRows("0001", "00001", kApril, {RowSpec("01")});
        auto* form = fx.open("0001", "00001", kApril);

        click(form, &TfrmConfigMes::sbtExcluirClick, form->sbtExcluir);

        QCOMPARE(fx.dialogs().texts(host::MsgDlgType::Error),
                 QStringList({"Deve haver no mínimo um tipo de prato na configuração do cardápio."}));
        QCOMPARE(form->cdsConfig->recordCount(), 1);
        // The refusal comes before any write: nothing is sent and the server still holds the row.
        QCOMPARE(writes(fx.dialogs()), 0);
        QCOMPARE(fx.monthRows("0001", "00001", kApril).size(), 1);
    }

    void deleteWritesAtOnce_data()
    {
        QTest::addColumn<Engine>("engine");
        for (Engine engine : engines())
            QTest::newRow(qPrintable(ScreenFixture::engineName(engine))) << engine;
    }
    void deleteWritesAtOnce()
    {
        QFETCH(Engine, engine);
        PLA_REQUIRE_ENGINE(engine);
        ScreenFixture fx(engine);
        fx.setMonthRows("0001", "00001", kApril, {RowSpec("01"), RowSpec("02")});
        auto* form = fx.open("0001", "00001", kApril);
        // The cursor goes to the last row, dish type 02, so 01 is the one left.
        form->cdsConfig->last();

        click(form, &TfrmConfigMes::sbtExcluirClick, form->sbtExcluir);

        QVERIFY2(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty(), qPrintable(fx.dialogs().texts(host::MsgDlgType::Error).join('\n')));
        QCOMPARE(form->cdsConfig->recordCount(), 1);
        // Written at once: no pending change remains after the delete.
        QCOMPARE(form->cdsConfig->changeCount(), 0);
        QCOMPARE(writes(fx.dialogs()), 1);
        const QList<QVariantMap> stored = fx.monthRows("0001", "00001", kApril);
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].value("CDTIPOPRAT").toString(), QStringLiteral("01"));
        QCOMPARE(toolbarState(form), QStringLiteral("1111100"));
    }

    // Two users on one month: the second write, based on rows the first one changed, is
    // refused with the server's message; the changes go; verify shows the other user's.
    void conflictWithAnotherUser_data()
    {
        QTest::addColumn<Engine>("engine");
        for (Engine engine : engines())
            QTest::newRow(qPrintable(ScreenFixture::engineName(engine))) << engine;
    }
    void conflictWithAnotherUser()
    {
        QFETCH(Engine, engine);
        PLA_REQUIRE_ENGINE(engine);
        ScreenFixture fx(engine);
        // Two forms open on the same month and load the same rows.
        auto* mine = fx.open("0001", "00001", kApril);
        auto* theirs = fx.open("0001", "00001", kApril);
        const QStringList loaded = complements(mine);

        editComplement(theirs, 2, "DELES");
        // The other user writes first; the stored row 2 now differs from what this form loaded.
        click(theirs, &TfrmConfigMes::sbtConfirmarClick, theirs->sbtConfirmar);
        QVERIFY(fx.dialogs().texts(host::MsgDlgType::Error).isEmpty());
        QCOMPARE(storedComplements(fx).at(1), QStringLiteral("DELES"));

        editComplement(mine, 2, "MEU");
        editComplement(mine, 3, "TAMBÉM MEU");
        fx.dialogs().clear();
        // This write is based on rows loaded before that change, so the server refuses it.
        click(mine, &TfrmConfigMes::sbtConfirmarClick, mine->sbtConfirmar);

        const QStringList errors = fx.dialogs().texts(host::MsgDlgType::Error);
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains("outro usuário"), qPrintable(errors[0]));
        // The refusal discards all of this form's changes, the edit of row 3 included.
        QCOMPARE(mine->cdsConfig->changeCount(), 0);
        QCOMPARE(complements(mine), loaded);
        QCOMPARE(storedComplements(fx).at(1), QStringLiteral("DELES"));
        // Row 3 on the server is still as loaded: the whole write was refused, not just the
        // conflicting row.
        QCOMPARE(storedComplements(fx).at(2), loaded.at(2));

        // After verify the screen shows the other user's stored rows.
        click(mine, &TfrmConfigMes::sbtVerificarClick, mine->sbtVerificar);
        QCOMPARE(complements(mine), storedComplements(fx));
        QCOMPARE(complements(mine).at(1), QStringLiteral("DELES"));
    }
};

// QTEST_MAIN creates the application object and runs the private slots in order, each data slot
// before its test.
QTEST_MAIN(TestSaving)
#include "tst_saving.moc"
