// The record set's state machine, event order, cursor, locate, bookmarks and indexes.
#include "RecordSetFixture.h"

#include <QRandomGenerator>
#include <QTest>

#include <map>

using namespace host;
using fixture::column;
using fixture::configPacket;
using fixture::configSet;
using fixture::Script;
using fixture::snapshot;

// Tests drive a record set built by the fixture from rows with order numbers in NRORDCNFMES and
// sequence numbers in NRSEQCNFMES. The assertions show that the CONFIG index sorts by order and
// MAX by sequence.
class TestRecordSet : public QObject {
    Q_OBJECT

private slots:
    void eventOrder_data();
    void eventOrder();
    void refusedBeforeHandlerChangesNothing_data();
    void refusedBeforeHandlerChangesNothing();
    void bofEof_data();
    void bofEof();
    void newRowAssignedOnlyByNewRecordIsCancelledOnMove();
    void assigningTheSameValueStillPostsOnMove();
    void insertShowsRowAtCursorUntilPosted_data();
    void insertShowsRowAtCursorUntilPosted();
    void cancelledInsertReturnsToPreviousRow();
    void postedKeyChangeMovesRowAfterEqualKeys();
    void inactiveIndexesFollowEveryPost();
    void indexSwitchKeepsCurrentRow();
    void locateStartsAtFirstRowOfActiveOrder();
    void locateOptions_data();
    void locateOptions();
    void locateUnderIndexAgreesWithScan();
    void recNosOfAgreesWithScan();
    void lookupIsNeitherListedNorSelectable();
    void bookmarks();
    void rowOrdering_data();
    void rowOrdering();
    void rowOrderingAtTheEdges();
    void rowOrderingMatchesModel();
    void beforeInsertNumbering_data();
    void beforeInsertNumbering();
    void beforeInsertRefusedAtLimit();
    void deletePlacesCursorOnFollowingRow();
    void misuseRaisesClearError_data();
    void misuseRaisesClearError();
    void packetFieldsBindToPersistentFields();
    void fieldsComeFromPacketWhenNoneDefined();
};

// --- event order ------------------------------------------------------------------------

void TestRecordSet::eventOrder_data()
{
    // Each row gives a setup script, an action, the events it must log and the state afterwards.
    // Scripts are word lists run by fixture::Script on the set.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("stateAfter");

    // An insert logs afterScroll without a beforeScroll. The state: entries show where the state
    // change falls among the handlers.
    const QStringList insertEvents{"beforeInsert", "onNewRecord", "state:Insert", "afterInsert", "afterScroll"};
    const QStringList postEvents{"beforePost", "state:Browse", "afterPost"};
    const QStringList cancelEvents{"beforeCancel", "state:Browse", "afterCancel"};
    const QStringList scroll{"beforeScroll", "afterScroll"};

    QTest::newRow("insert") << "recno:2" << "insert" << insertEvents << "Insert";
    QTest::newRow("append") << "recno:2" << "append" << insertEvents << "Insert";
    // A pending edit is ended before the insert begins: posted if a field was assigned, cancelled
    // if not.
    QTest::newRow("insert posts an assigned edit first") << "recno:2 edit set" << "insert" << postEvents + insertEvents << "Insert";
    QTest::newRow("insert cancels an untouched edit first") << "recno:2 edit" << "insert" << cancelEvents + insertEvents << "Insert";
    // On an empty set, edit starts an insert instead.
    QTest::newRow("edit on an empty set inserts") << "loadempty" << "edit" << insertEvents << "Insert";
    QTest::newRow("edit") << "recno:2" << "edit" << QStringList{"beforeEdit", "state:Edit", "afterEdit"} << "Edit";
    // Calls that change nothing, such as edit while editing or cancel in browse, log no event at
    // all.
    QTest::newRow("edit while editing") << "edit" << "edit" << QStringList{} << "Edit";
    QTest::newRow("post") << "edit set" << "post" << postEvents << "Browse";
    QTest::newRow("post moving the row") << "edit setord:9" << "post" << postEvents << "Browse";
    QTest::newRow("cancel") << "edit set" << "cancel" << cancelEvents << "Browse";
    QTest::newRow("cancel in browse") << "" << "cancel" << QStringList{} << "Browse";
    // A delete logs no beforeScroll. While inserting, a delete is a cancel; while editing, it
    // leaves Edit without beforeCancel or afterCancel.
    QTest::newRow("delete") << "recno:2" << "delete" << QStringList{"beforeDelete", "afterDelete", "afterScroll"} << "Browse";
    QTest::newRow("delete while inserting") << "insert" << "delete" << cancelEvents << "Browse";
    QTest::newRow("delete while editing")
        << "edit set" << "delete" << QStringList{"beforeDelete", "state:Browse", "afterDelete", "afterScroll"} << "Browse";
    QTest::newRow("next") << "" << "next" << scroll << "Browse";
    QTest::newRow("prior") << "last" << "prior" << scroll << "Browse";
    QTest::newRow("first") << "last" << "first" << scroll << "Browse";
    QTest::newRow("last") << "" << "last" << scroll << "Browse";
    // Moves that cannot move log nothing.
    QTest::newRow("next on the last row") << "last" << "next" << QStringList{} << "Browse";
    QTest::newRow("prior on the first row") << "" << "prior" << QStringList{} << "Browse";
    QTest::newRow("next posts an assigned edit") << "edit set" << "next" << postEvents + scroll << "Browse";
    QTest::newRow("next cancels an untouched edit") << "edit" << "next" << cancelEvents + scroll << "Browse";
    // A new row whose only values came from onNewRecord counts as unmodified, so a move cancels
    // it. A row with a further assignment is posted instead.
    QTest::newRow("next cancels a new row only defaulted") << "recno:2 insert" << "next" << cancelEvents + scroll << "Browse";
    QTest::newRow("next posts a new row the user filled") << "recno:2 insert set" << "next" << postEvents + scroll << "Browse";
    QTest::newRow("locate found") << "" << "locate:3" << scroll << "Browse";
    // A failed locate and an out-of-range record number log nothing and raise no error.
    QTest::newRow("locate not found") << "" << "locate:99" << QStringList{} << "Browse";
    QTest::newRow("locate ends an untouched edit") << "edit" << "locate:3" << cancelEvents + scroll << "Browse";
    QTest::newRow("set record number") << "" << "recno:3" << scroll << "Browse";
    QTest::newRow("record number out of range") << "" << "recno:9" << QStringList{} << "Browse";
    QTest::newRow("go to bookmark") << "last mark first" << "goto" << scroll << "Browse";
    // A reload runs the open events. A pending edit is dropped without cancel events, and opening
    // an empty set logs no afterScroll.
    QTest::newRow("reload") << "recno:2" << "reload" << QStringList{"beforeOpen", "afterOpen", "afterScroll"} << "Browse";
    QTest::newRow("reload drops an edit")
        << "edit set" << "reload" << QStringList{"beforeOpen", "state:Browse", "afterOpen", "afterScroll"} << "Browse";
    QTest::newRow("open") << "close" << "reload" << QStringList{"beforeOpen", "state:Browse", "afterOpen", "afterScroll"} << "Browse";
    QTest::newRow("open empty") << "close" << "loadempty" << QStringList{"beforeOpen", "state:Browse", "afterOpen"} << "Browse";
    QTest::newRow("close") << "" << "close" << QStringList{"beforeClose", "state:Inactive", "afterClose"} << "Inactive";
    // cancelUpdates first cancels the edit, then logs afterScroll.
    QTest::newRow("cancel updates while editing") << "edit set" << "cancelupdates" << cancelEvents + QStringList{"afterScroll"} << "Browse";
    // Switching the index moves the cursor within the new order but logs no scroll.
    QTest::newRow("switch index") << "recno:2" << "index:MAX" << QStringList{} << "Browse";
}

void TestRecordSet::eventOrder()
{
    QFETCH(QString, setup);
    QFETCH(QString, action);
    QFETCH(QStringList, expected);
    QFETCH(QString, stateAfter);

    auto rs = configSet({1, 2, 3});
    DataSource ds;
    ds.setDataSet(rs.get());
    // Defaults given to a new row do not make it the user's: see the "only defaulted" row.
    const auto defaults = [](RecordSet* set) { set->fieldByName("ID")->setValue("0"); };
    // Installed before setup, so rows inserted by the setup script get the same defaults.
    rs->onNewRecord = defaults;
    Script script;
    script.run(*rs, setup);

    // The log is attached after setup, so only the action's events are compared.
    fixture::EventLog log;
    log.attach(*rs);
    log.watch(ds);
    // Replaced after attaching, so the log records onNewRecord while the defaults still apply. The
    // entry's position shows where the handler runs among the insert's events.
    rs->onNewRecord = [&](RecordSet* set) {
        log.events << "onNewRecord";
        defaults(set);
    };
    script.run(*rs, action);

    QCOMPARE(log.events, expected);
    QCOMPARE(fixture::stateName(rs->state()), stateAfter);
}

// --- a refusing "before" handler ----------------------------------------------------------

void TestRecordSet::refusedBeforeHandlerChangesNothing_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("refusing");

    // Each row gives a setup script, the action, and the handler that will throw Abort.
    QTest::newRow("insert") << "recno:2" << "insert" << "beforeInsert";
    QTest::newRow("append") << "recno:2" << "append" << "beforeInsert";
    QTest::newRow("new record") << "recno:2" << "insert" << "onNewRecord";
    QTest::newRow("edit") << "recno:2" << "edit" << "beforeEdit";
    QTest::newRow("post of an edit") << "recno:2 edit setord:9" << "post" << "beforePost";
    QTest::newRow("post of a new row") << "recno:2 insert set setord:5" << "post" << "beforePost";
    // An implicit post or cancel forced by a move, an insert or cancelUpdates can also be refused,
    // and must also leave everything as before.
    QTest::newRow("post forced by a move") << "recno:2 edit setord:9" << "next" << "beforePost";
    QTest::newRow("post forced by an insert") << "recno:2 edit set" << "insert" << "beforePost";
    QTest::newRow("cancel") << "recno:2 edit set" << "cancel" << "beforeCancel";
    QTest::newRow("cancel of pending changes") << "recno:2 edit setord:9 post edit set" << "cancelupdates" << "beforeCancel";
    QTest::newRow("delete") << "recno:2" << "delete" << "beforeDelete";
    QTest::newRow("delete while editing") << "recno:2 edit set" << "delete" << "beforeDelete";
    QTest::newRow("scroll") << "recno:2" << "next" << "beforeScroll";
    QTest::newRow("locate") << "recno:2" << "locate:3" << "beforeScroll";
    QTest::newRow("reload") << "recno:2 edit setord:9 post" << "loadempty" << "beforeOpen";
    QTest::newRow("close") << "recno:2 edit setord:9 post" << "close" << "beforeClose";
}

void TestRecordSet::refusedBeforeHandlerChangesNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, action);
    QFETCH(QString, refusing);

    // Pointers to member let a data row name the handler to replace.
    const std::map<QString, RecordSet::Handler RecordSet::*> handlers{
        {"beforeInsert", &RecordSet::beforeInsert}, {"onNewRecord", &RecordSet::onNewRecord},
        {"beforeEdit", &RecordSet::beforeEdit},     {"beforePost", &RecordSet::beforePost},
        {"beforeCancel", &RecordSet::beforeCancel}, {"beforeDelete", &RecordSet::beforeDelete},
        {"beforeScroll", &RecordSet::beforeScroll}, {"beforeOpen", &RecordSet::beforeOpen},
        {"beforeClose", &RecordSet::beforeClose},
    };
    auto rs = configSet({1, 2, 3});
    Script script;
    script.run(*rs, setup);
    // snapshot is compared as text before and after, so any change in rows, cursor or state shows
    // up.
    const QString before = snapshot(*rs);

    (*rs).*(handlers.at(refusing)) = [](RecordSet*) { throw Abort(); };
    // The throwing handler is installed only after setup, so the setup runs normally. Abort must
    // then reach the caller.
    QVERIFY_THROWS_EXCEPTION(Abort, script.run(*rs, action));
    QCOMPARE(snapshot(*rs), before);
}

// --- bof and eof ----------------------------------------------------------------------------

void TestRecordSet::bofEof_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("bof");
    QTest::addColumn<bool>("eof");

    // Opening sets bof but not eof. An empty set has both flags, and moves on it keep both.
    QTest::newRow("opened") << "" << true << false;
    QTest::newRow("opened empty") << "loadempty" << true << true;
    QTest::newRow("first on empty") << "loadempty first" << true << true;
    QTest::newRow("next on empty") << "loadempty next" << true << true;
    QTest::newRow("next") << "next" << false << false;
    QTest::newRow("first") << "last first" << true << false;
    // last sets eof at once, and next on the last row keeps it. In "next past the end", next sets
    // eof while bof stays false.
    QTest::newRow("last") << "last" << false << true;
    QTest::newRow("next past the end") << "last prior next next" << false << true;
    // prior from the first row sets bof; a prior or next that actually moves clears both flags.
    QTest::newRow("prior past the start") << "next prior prior" << true << false;
    QTest::newRow("prior that moves") << "last prior" << false << false;
    QTest::newRow("next that moves after first") << "first next" << false << false;
    // A successful locate or record-number change clears both flags; a failed locate leaves them.
    QTest::newRow("locate") << "last locate:1" << false << false;
    QTest::newRow("failed locate keeps flags") << "last locate:99" << false << true;
    QTest::newRow("record number") << "recno:1" << false << false;
    // With one row, next sets eof while bof stays set, and a locate clears both.
    QTest::newRow("single row opened") << "load1" << true << false;
    QTest::newRow("single row last") << "load1 last" << false << true;
    QTest::newRow("single row next") << "load1 next" << true << true;
    QTest::newRow("single row locate") << "load1 locate:7" << false << false;
    // Deleting the last row leaves eof set; deleting all three rows leaves both flags set.
    QTest::newRow("deleting the last row") << "last delete" << false << true;
    QTest::newRow("deleting every row") << "delete delete delete" << true << true;
    // A cancelled insert puts back the flags it found.
    QTest::newRow("cancelled insert restores flags") << "insert cancel" << true << false;
}

void TestRecordSet::bofEof()
{
    QFETCH(QString, script);
    QFETCH(bool, bof);
    QFETCH(bool, eof);
    auto rs = configSet({1, 2, 3});
    Script().run(*rs, script);
    QCOMPARE(rs->bof(), bof);
    QCOMPARE(rs->eof(), eof);
}

// --- what counts as modified --------------------------------------------------------------

void TestRecordSet::newRowAssignedOnlyByNewRecordIsCancelledOnMove()
{
    // onNewRecord fills every key and sets order 4, yet the row is not modified. Moving away
    // therefore cancels it, and nothing is pending.
    auto rs = configSet({1, 2, 3});
    rs->onNewRecord = [](RecordSet* set) {
        fixture::fillKeys(*set);
        set->fieldByName("NRORDCNFMES")->setAsInteger(4);
        set->fieldByName("ID")->setValue("0");
    };
    rs->append();
    QVERIFY(!rs->modified());
    QCOMPARE(rs->fieldByName("ID")->asString(), QString("0"));
    rs->first();
    QCOMPARE(rs->recordCount(), 3);
    QCOMPARE(rs->changeCount(), 0);

    // An assignment after onNewRecord makes the row the user's: the move posts it, and order 4
    // sorts last.
    rs->append();
    rs->fieldByName("CDTIPOPRAT")->setValue("XY");
    QVERIFY(rs->modified());
    rs->first();
    QCOMPARE(rs->recordCount(), 4);
    QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(rs->changeCount(), 1);
}

// Setting NRORDCNFMES to its current value 1 still marks the row modified. next therefore posts
// it, and afterPost runs once.
void TestRecordSet::assigningTheSameValueStillPostsOnMove()
{
    auto rs = configSet({1, 2, 3});
    int posts = 0;
    rs->afterPost = [&](RecordSet*) { ++posts; };
    rs->edit();
    rs->fieldByName("NRORDCNFMES")->setAsInteger(1);
    QVERIFY(rs->modified());
    rs->next();
    QCOMPARE(posts, 1);
    // The stored values did not change, so nothing is pending.
    QCOMPARE(rs->changeCount(), 0);
}

// --- insert and append ------------------------------------------------------------------------

void TestRecordSet::insertShowsRowAtCursorUntilPosted_data()
{
    // The columns are: index to activate, append or insert, starting record number, where the new
    // row shows, the orders afterwards in shown order, and the record number after post.
    QTest::addColumn<QString>("index");
    QTest::addColumn<bool>("append");
    QTest::addColumn<int>("startRecNo");
    QTest::addColumn<int>("shownAt");
    QTest::addColumn<QList<int>>("ordersAfterPost");
    QTest::addColumn<int>("recNoAfterPost");

    // Orders 1, 2, 3 loaded; the new row gets order 4 (CONFIG sorts it last).
    QTest::newRow("insert in the middle under CONFIG") << "CONFIG" << false << 2 << 2 << QList<int>{1, 2, 3, 4} << 4;
    QTest::newRow("insert on the first row under CONFIG") << "CONFIG" << false << 1 << 1 << QList<int>{1, 2, 3, 4} << 4;
    QTest::newRow("append under CONFIG") << "CONFIG" << true << 2 << 4 << QList<int>{1, 2, 3, 4} << 4;
    // The default order never moves a posted row, so a row inserted at record 2 stays there:
    // orders 1, 4, 2, 3.
    QTest::newRow("insert in the default order stays put") << "" << false << 2 << 2 << QList<int>{1, 4, 2, 3} << 2;
    // Append shows the new row last in either order.
    QTest::newRow("append in the default order") << "" << true << 1 << 4 << QList<int>{1, 2, 3, 4} << 4;
}

void TestRecordSet::insertShowsRowAtCursorUntilPosted()
{
    QFETCH(QString, index);
    QFETCH(bool, append);
    QFETCH(int, startRecNo);
    QFETCH(int, shownAt);
    QFETCH(QList<int>, ordersAfterPost);
    QFETCH(int, recNoAfterPost);

    auto rs = configSet({1, 2, 3});
    rs->setIndexName(index);
    rs->setRecNo(startRecNo);
    // Before post, the new row shows at the cursor for insert and at the end for append, and
    // recordCount already counts it.
    append ? rs->append() : rs->insert();
    fixture::fillKeys(*rs);
    rs->fieldByName("NRORDCNFMES")->setAsInteger(4);
    QCOMPARE(rs->recNo(), shownAt);
    QCOMPARE(rs->recordCount(), 4);
    // valueAt takes a 0-based row, hence shownAt - 1.
    QCOMPARE(rs->valueAt(shownAt - 1, rs->fieldByName("NRORDCNFMES")->index()).toInt(), 4);
    QCOMPARE(rs->getBookmark(), Bookmark(0)); // not stored yet
    // After post the cursor stays on the new row, wherever the active order puts it.
    rs->post();
    QCOMPARE(column(*rs, "NRORDCNFMES"), ordersAfterPost);
    QCOMPARE(rs->recNo(), recNoAfterPost);
    QCOMPARE(rs->fieldByName("NRORDCNFMES")->asInteger(), 4);
}

void TestRecordSet::cancelledInsertReturnsToPreviousRow()
{
    // Insert and append both return to record 2 on cancel and drop the shown row.
    for (const bool append : {false, true}) {
        auto rs = configSet({1, 2, 3});
        rs->setRecNo(2);
        append ? rs->append() : rs->insert();
        rs->cancel();
        QCOMPARE(rs->recNo(), 2);
        QCOMPARE(rs->fieldByName("NRORDCNFMES")->asInteger(), 2);
        QCOMPARE(rs->recordCount(), 3);
    }
    // On an empty set the insert shows as record 1. Cancel empties the set again, and the record
    // number goes back to 0.
    auto empty = configSet({});
    empty->insert();
    QCOMPARE(empty->recNo(), 1);
    QCOMPARE(empty->recordCount(), 1);
    empty->cancel();
    QVERIFY(empty->isEmpty());
    QCOMPARE(empty->recNo(), 0);
}

// --- ordering under an index --------------------------------------------------------------

void TestRecordSet::postedKeyChangeMovesRowAfterEqualKeys()
{
    auto rs = configSet({1, 2, 3, 4, 5});
    rs->locate("NRORDCNFMES", 5); // sequence 5
    rs->edit();
    // Sequence 5 leaves the end and lands between the existing 2 and the 3.
    rs->fieldByName("NRORDCNFMES")->setAsInteger(2);
    rs->post();
    // After the row that already had 2, and still current.
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{1, 2, 5, 3, 4}));
    QCOMPARE(rs->recNo(), 3);
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), 5);

    // A second row taking the same key goes after both.
    rs->locate("NRORDCNFMES", 1);
    // Sequence 1 now takes order 2 as the third row with that order. It goes after sequence 5 to
    // record 3, and the cursor follows it there.
    rs->edit();
    rs->fieldByName("NRORDCNFMES")->setAsInteger(2);
    rs->post();
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{2, 5, 1, 3, 4}));
    QCOMPARE(rs->recNo(), 3);

    // Re-assigning an unchanged key leaves the row where it is, even among equals.
    rs->setRecNo(1);
    // Record 1 is sequence 2, which already holds order 2, so posting the same value does not
    // reorder it among its equals.
    rs->edit();
    rs->fieldByName("NRORDCNFMES")->setAsInteger(2);
    rs->post();
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{2, 5, 1, 3, 4}));
    QCOMPARE(rs->recNo(), 1);

    // Moving up past smaller keys.
    rs->setRecNo(5);
    // Record 5 is sequence 4 with order 4. Order 0 is below every other, so the row moves to
    // record 1 and the cursor follows.
    rs->edit();
    rs->fieldByName("NRORDCNFMES")->setAsInteger(0);
    rs->post();
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{4, 2, 5, 1, 3}));
    QCOMPARE(rs->recNo(), 1);
}

void TestRecordSet::inactiveIndexesFollowEveryPost()
{
    // Orders 3, 1, 2 with sequences 10, 20, 30, viewed in the default (loading) order.
    auto rs = configSet({3, 1, 2}, {10, 20, 30});
    rs->setIndexName(QString());
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{10, 20, 30}));
    rs->first();
    rs->edit();
    rs->fieldByName("NRSEQCNFMES")->setAsInteger(25); // MAX key changes while the default order is active
    rs->fieldByName("NRORDCNFMES")->setAsInteger(0);  // and CONFIG's
    rs->post();
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{25, 20, 30})); // the default order never moves a row
    // The appended row, with sequence 5 and order 9, stays last in the default order.
    rs->append();
    fixture::fillKeys(*rs);
    rs->fieldByName("NRSEQCNFMES")->setAsInteger(5);
    rs->fieldByName("NRORDCNFMES")->setAsInteger(9);
    rs->post();
    // Record 2 in the default order is sequence 20.
    rs->setRecNo(2);
    rs->deleteRecord(); // sequence 20

    // Each index was kept up to date while inactive. MAX gives sequences 5, 25, 30 and CONFIG
    // orders 0, 2, 9, while the default order still follows loading with the appended row last.
    rs->setIndexName("MAX");
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{5, 25, 30}));
    rs->setIndexName("CONFIG");
    QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{0, 2, 9}));
    rs->setIndexName(QString());
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{25, 30, 5}));
}

void TestRecordSet::indexSwitchKeepsCurrentRow()
{
    auto rs = configSet({2, 3, 1}, {1, 2, 3}); // CONFIG order: seq 3, 1, 2
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{3, 1, 2}));
    rs->setRecNo(3); // sequence 2
    // Index names match without regard to case and are reported in their defined spelling. The
    // cursor stays on sequence 2, which is record 2 both under MAX and in the default order.
    rs->setIndexName("max");
    QCOMPARE(rs->indexName(), QString("MAX"));
    QCOMPARE(rs->recNo(), 2);
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), 2);
    rs->setIndexName(QString());
    QCOMPARE(rs->indexName(), QString());
    QCOMPARE(rs->recNo(), 2);
    // An unknown name throws and leaves the index name and the cursor as they were.
    QVERIFY_THROWS_EXCEPTION(Error, rs->setIndexName("NOPE"));
    QCOMPARE(rs->indexName(), QString());
    QCOMPARE(rs->recNo(), 2);

    // A pending edit is ended before the order changes.
    rs->edit();
    rs->fieldByName("NRORDCNFMES")->setAsInteger(9);
    // Changing the index posts the edit, and order 9 then sorts sequence 2 last under CONFIG.
    rs->setIndexName("CONFIG");
    QCOMPARE(rs->state(), DataSetState::Browse);
    QCOMPARE(rs->recNo(), 3);
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), 2);

    // An index defined on an open set is built at once.
    rs->addIndexDef("BYTYPE", {"CDTIPOPRAT"});
    rs->setIndexName("BYTYPE");
    QCOMPARE(fixture::textColumn(*rs, "CDTIPOPRAT"), (QStringList{"AA", "BB", "CC"}));
}

// --- locate ---------------------------------------------------------------------------------

void TestRecordSet::locateStartsAtFirstRowOfActiveOrder()
{
    // Orders 3, 1, 2 put sequence 2 first under CONFIG and sequence 1 first under MAX. Once every
    // row holds "XX", a locate from the last row must return to the first row of the active order
    // rather than search on from the cursor.
    auto rs = configSet({3, 1, 2}, {1, 2, 3});
    for (int r = 0; r < 3; ++r) {
        rs->setRecNo(r + 1);
        rs->edit();
        rs->fieldByName("CDTIPOPRAT")->setValue("XX");
        rs->post();
    }
    rs->last();
    QVERIFY(rs->locate("CDTIPOPRAT", "XX"));
    QCOMPARE(rs->recNo(), 1);
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), 2); // first under CONFIG
    rs->setIndexName("MAX");
    rs->last();
    QVERIFY(rs->locate("CDTIPOPRAT", "XX"));
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), 1); // first under MAX
}

namespace {

// Orders 1 to 5 load with sequences 5 to 1, so under CONFIG record r holds sequence 6 - r. Names
// go to records 1 to 5 in that order, the last one null.
std::unique_ptr<RecordSet> namedSet()
{
    Packet p = configPacket({1, 2, 3, 4, 5}, {5, 4, 3, 2, 1});
    const int nm = p.fieldIndex("NMTIPOPRAT");
    const QVariantList names{QString("Arroz"), QString("arroz doce"), QString("Feijão"), QString("Farofa"), QVariant()};
    for (int r = 0; r < p.rows.size(); ++r)
        p.rows[r].values[nm] = names[r];
    auto rs = configSet({});
    rs->setData(p);
    return rs;
}

} // namespace

void TestRecordSet::locateOptions_data()
{
    // The columns are: fields separated by ';', the values (a list when there are several fields),
    // the locate options, and the expected record number.
    QTest::addColumn<QString>("fields");
    QTest::addColumn<QVariant>("values");
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("found"); // record number, 0 = not found

    const int ci = CaseInsensitive;
    const int partial = PartialKey;
    QTest::newRow("exact text") << "NMTIPOPRAT" << QVariant("arroz doce") << 0 << 2;
    QTest::newRow("exact text is case-sensitive") << "NMTIPOPRAT" << QVariant("ARROZ DOCE") << 0 << 0;
    QTest::newRow("case-insensitive") << "NMTIPOPRAT" << QVariant("ARROZ DOCE") << ci << 2;
    // Without case, "arroz" matches both "Arroz" and "arroz doce"; the first in shown order,
    // record 1, wins.
    QTest::newRow("case-insensitive takes the first match") << "NMTIPOPRAT" << QVariant("arroz") << ci << 1;
    QTest::newRow("partial") << "NMTIPOPRAT" << QVariant("Arr") << partial << 1;
    // Partial matching without CaseInsensitive: "arr" misses "Arroz" and finds "arroz doce",
    // record 2.
    QTest::newRow("partial is case-sensitive") << "NMTIPOPRAT" << QVariant("arr") << partial << 2;
    QTest::newRow("partial and case-insensitive") << "NMTIPOPRAT" << QVariant("arr") << (partial | ci) << 1;
    // A partial key must match from the start of the text.
    QTest::newRow("partial needs the start") << "NMTIPOPRAT" << QVariant("doce") << partial << 0;
    QTest::newRow("accented text") << "NMTIPOPRAT" << QVariant("Feijão") << 0 << 3;
    QTest::newRow("accented, case-insensitive") << "NMTIPOPRAT" << QVariant("FEIJÃO") << ci << 3;
    QTest::newRow("null finds null") << "NMTIPOPRAT" << QVariant() << 0 << 5;
    // Null matches only the null name of record 5; an empty text matches nothing.
    QTest::newRow("empty text is not null") << "NMTIPOPRAT" << QVariant(QString("")) << 0 << 0;
    QTest::newRow("number") << "NRSEQCNFMES" << QVariant(3) << 0 << 3;
    // Values are converted to the field's type: "3" finds sequence 3, while 3.5 matches no stored
    // sequence.
    QTest::newRow("number given as text") << "NRSEQCNFMES" << QVariant("3") << 0 << 3;
    QTest::newRow("number not present") << "NRSEQCNFMES" << QVariant(3.5) << 0 << 0;
    // Record r holds sequence 6 - r, so sequence 2 is record 4.
    QTest::newRow("field name in any case") << "nrseqcnfmes" << QVariant(2) << 0 << 4;
    // Every listed field must match: CC with sequence 3 is record 3, and CC with 4 matches no row.
    QTest::newRow("several fields") << "CDTIPOPRAT;NRSEQCNFMES" << QVariant(QVariantList{"CC", 3}) << 0 << 3;
    QTest::newRow("several fields, one differs") << "CDTIPOPRAT;NRSEQCNFMES" << QVariant(QVariantList{"CC", 4}) << 0 << 0;
    QTest::newRow("one field as a list") << "NRORDCNFMES" << QVariant(QVariantList{4}) << 0 << 4;
    // The four CONFIG key fields find order 4 at record 4, whichever order they are listed in.
    QTest::newRow("the whole index key")
        << "CDFILIAL;CDSERVFILI;DTREFECNFMES;NRORDCNFMES" << QVariant(QVariantList{"0001", "001", fixture::kApril2024, 4})
        << 0 << 4;
    QTest::newRow("index key in another field order")
        << "NRORDCNFMES;DTREFECNFMES;CDSERVFILI;CDFILIAL" << QVariant(QVariantList{4, fixture::kApril2024, "001", "0001"})
        << 0 << 4;
    QTest::newRow("the last index field") << "NRORDCNFMES" << QVariant(4) << 0 << 4;
    QTest::newRow("the last index field, absent") << "NRORDCNFMES" << QVariant(6) << 0 << 0;
    // A QDate is accepted for the DateTime field and finds the first row carrying that date,
    // record 1.
    QTest::newRow("date given as a date") << "DTREFECNFMES" << QVariant(QDate(2024, 4, 1)) << 0 << 1;
}

void TestRecordSet::locateOptions()
{
    QFETCH(QString, fields);
    QFETCH(QVariant, values);
    QFETCH(int, options);
    QFETCH(int, found);

    auto rs = namedSet();
    // Starting at record 3 makes a failed locate visible, since the cursor must stay there.
    rs->setRecNo(3);
    int scrolls = 0;
    rs->afterScroll = [&](RecordSet*) { ++scrolls; };
    // Each successful locate runs afterScroll once. This holds even when the found row is the
    // current record 3, as in the "number" row.
    QCOMPARE(rs->locate(fields, values, options), found != 0);
    QCOMPARE(rs->recNo(), found ? found : 3);
    QCOMPARE(scrolls, found ? 1 : 0);
}

void TestRecordSet::locateUnderIndexAgreesWithScan()
{
    // Under CONFIG a locate by order number may use the index; it must find exactly the row
    // a scan from the first row finds, also among duplicates and with differing branches.
    QRandomGenerator rng(20240401);
    for (int round = 0; round < 60; ++round) {
        // Each round has one to 39 rows with orders 0 to 11, so duplicates are common. The sought
        // values -1 to 12 include ones that occur nowhere.
        const int n = int(rng.bounded(1, 40));
        QList<int> orders;
        for (int i = 0; i < n; ++i)
            orders.append(int(rng.bounded(0, 12)));
        Packet p = configPacket(orders);
        if (round % 3 == 0) // not one branch: the index cannot be used
            p.rows[int(rng.bounded(n))].values[0] = QString("0002");
        auto rs = configSet({});
        rs->setData(p);
        // The cursor starts at a random record, so a locate cannot rely on where it is.
        rs->setRecNo(int(rng.bounded(1, n + 1)));
        const int ord = rs->fieldByName("NRORDCNFMES")->index();
        const int fil = rs->fieldByName("CDFILIAL")->index();
        for (int want = -1; want <= 12; ++want) {
            // The expected record is the first match of a scan over the shown order, starting from
            // record 1.
            int expected = 0;
            for (int r = 0; r < rs->recordCount() && !expected; ++r)
                if (rs->valueAt(r, ord).toInt() == want)
                    expected = r + 1;
            // Taken before each locate, because the previous one may have moved the cursor.
            const int before = rs->recNo();
            QCOMPARE(rs->locate("NRORDCNFMES", want), expected != 0);
            QCOMPARE(rs->recNo(), expected ? expected : before);
            int expectedPair = 0;
            for (int r = 0; r < rs->recordCount() && !expectedPair; ++r)
                if (rs->valueAt(r, ord).toInt() == want && rs->valueAt(r, fil).toString() == "0001")
                    expectedPair = r + 1;
            const int beforePair = rs->recNo();
            // A two-field locate on branch and order is checked against the same kind of scan.
            QCOMPARE(rs->locate("CDFILIAL;NRORDCNFMES", QVariantList{"0001", want}), expectedPair != 0);
            QCOMPARE(rs->recNo(), expectedPair ? expectedPair : beforePair);
        }
    }
}

// Rows holding a value, found through a look-up or a scan, must be exactly the rows a walk
// over the shown order finds, and a locate the first of them, in either order and after
// posts, inserts, deletes and cancelUpdates moved rows and changed the looked-up field.
void TestRecordSet::recNosOfAgreesWithScan()
{
    // Rounds alternate between sets with and without a look-up on CDTIPOPRAT, and each round
    // applies 30 random steps.
    QRandomGenerator rng(20241213);
    for (int round = 0; round < 40; ++round) {
        const int n = int(rng.bounded(1, 30));
        QList<int> orders;
        for (int i = 0; i < n; ++i)
            orders.append(int(rng.bounded(1, 10)));
        auto rs = configSet(orders);
        const bool withLookup = round % 2 == 0;
        if (withLookup)
            rs->addLookup("CDTIPOPRAT");
        const int type = rs->fieldByName("CDTIPOPRAT")->index();
        // "aa" differs from "AA" only in case, so exact, case-sensitive matching is exercised.
        // "ZZ", and "A" in the locate loop, never match exactly.
        const QStringList codes{"AA", "BB", "CC", "aa"};
        for (int step = 0; step < 30; ++step) {
            // The actions are: toggle between CONFIG and the default order, edit a row (sometimes
            // its order too), delete a row, insert a row, or cancelUpdates one time in four.
            // Action 5 does nothing.
            const int action = int(rng.bounded(6));
            if (action == 0)
                rs->setIndexName(rs->indexName().isEmpty() ? "CONFIG" : "");
            if (action == 1 && rs->recordCount() > 0) {
                rs->setRecNo(int(rng.bounded(1, rs->recordCount() + 1)));
                rs->edit();
                rs->fieldByName("CDTIPOPRAT")->setValue(codes[int(rng.bounded(codes.size()))]);
                if (rng.bounded(2))
                    rs->fieldByName("NRORDCNFMES")->setValue(double(rng.bounded(1, 10)));
                rs->post();
            }
            if (action == 2 && rs->recordCount() > 0) {
                rs->setRecNo(int(rng.bounded(1, rs->recordCount() + 1)));
                rs->deleteRecord();
            }
            // An inserted row gets sequence 100 plus the step, so it never equals a loaded
            // sequence.
            if (action == 3) {
                rs->insert();
                fixture::fillKeys(*rs);
                rs->fieldByName("NRSEQCNFMES")->setValue(double(100 + step));
                rs->fieldByName("NRORDCNFMES")->setValue(double(rng.bounded(1, 10)));
                rs->fieldByName("CDTIPOPRAT")->setValue(codes[int(rng.bounded(codes.size()))]);
                if (rng.bounded(3)) // otherwise still being inserted while the rows are sought
                    rs->post();
            }
            if (action == 4 && rng.bounded(4) == 0)
                rs->cancelUpdates();
            for (const QString& code : codes + QStringList{"ZZ"}) {
                std::vector<int> expected;
                for (int r = 0; r < rs->recordCount(); ++r) {
                    // The row being inserted shows at the cursor but is not stored yet, so
                    // recNosOf must not report it.
                    const bool beingInserted = rs->state() == host::DataSetState::Insert && r + 1 == rs->recNo();
                    if (!beingInserted && rs->valueAt(r, type).toString() == code)
                        expected.push_back(r + 1);
                }
                const int before = rs->recNo();
                // recNosOf returns every matching record number in shown order and leaves the
                // cursor where it was.
                QCOMPARE(rs->recNosOf("CDTIPOPRAT", code), expected);
                QCOMPARE(rs->recNo(), before);
            }
            // A pending insert is cancelled before locating. A locate would first end the insert
            // and so change the rows the scan counted.
            if (rs->state() == host::DataSetState::Insert)
                rs->cancel();
            // A locate finds the first of those rows in the order shown, look-up or not.
            for (const QString& code : codes + QStringList{"ZZ", "A"}) {
                int expected = 0;
                for (int r = 0; r < rs->recordCount() && !expected; ++r)
                    if (rs->valueAt(r, type).toString() == code)
                        expected = r + 1;
                const int before = rs->recNo();
                QCOMPARE(rs->locate("CDTIPOPRAT", code), expected != 0);
                QCOMPARE(rs->recNo(), expected ? expected : before);
            }
        }
    }
}

void TestRecordSet::lookupIsNeitherListedNorSelectable()
{
    // A look-up is not an index: indexNames does not list it and it cannot be activated. It
    // accepts only one existing field, and adding it again in another case changes nothing.
    auto rs = configSet({3, 1, 2});
    rs->addLookup("CDTIPOPRAT");
    rs->addLookup("cdtipoprat"); // once is enough
    QCOMPARE(rs->indexNames(), (QStringList{"CONFIG", "MAX"}));
    QVERIFY_THROWS_EXCEPTION(host::Error, rs->setIndexName("CDTIPOPRAT"));
    QVERIFY_THROWS_EXCEPTION(host::Error, rs->addLookup("NOSUCHFIELD"));
    QVERIFY_THROWS_EXCEPTION(host::Error, rs->addLookup("CDTIPOPRAT;NMTIPOPRAT"));
    rs->addIndexDef("CDTIPOPRAT", {"CDTIPOPRAT"}); // a named index may share the field's name
    // Once an index of that name is defined, the name selects the index.
    rs->setIndexName("CDTIPOPRAT");
    QCOMPARE(rs->indexName(), QStringLiteral("CDTIPOPRAT"));
    // Rows of configPacket carry "AA", "BB", "CC" in loading order; under CONFIG the row
    // with order 1 ("BB") comes first.
    rs->setIndexName("CONFIG");
    // recNosOf answers in the active order. A null value matches no row, so its list is empty.
    QCOMPARE(rs->recNosOf("CDTIPOPRAT", "BB"), std::vector<int>{1});
    QCOMPARE(rs->recNosOf("CDTIPOPRAT", "AA"), std::vector<int>{3});
    QCOMPARE(rs->recNosOf("CDTIPOPRAT", QVariant()), std::vector<int>{});
}

// --- bookmarks ------------------------------------------------------------------------------

void TestRecordSet::bookmarks()
{
    // Bookmark 0 is never valid; it is what getBookmark gives for a row not yet stored.
    auto rs = configSet({1, 2, 3});
    QVERIFY(!rs->bookmarkValid(0));
    rs->setRecNo(2);
    const Bookmark second = rs->getBookmark();
    QVERIFY(second != 0);
    QVERIFY(rs->bookmarkValid(second));
    rs->last();
    rs->gotoBookmark(second);
    QCOMPARE(rs->recNo(), 2);
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), 2);

    // The bookmark follows its row when the row moves and when the order changes.
    rs->edit();
    // Order 9 moves sequence 2 last under CONFIG, then the default order is activated; the
    // bookmark still reaches sequence 2.
    rs->fieldByName("NRORDCNFMES")->setAsInteger(9);
    rs->post();
    rs->first();
    rs->setIndexName(QString());
    rs->gotoBookmark(second);
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), 2);
    rs->freeBookmark(second);
    QVERIFY(rs->bookmarkValid(second)); // freeing only releases the handle

    // A deleted row's bookmark is invalid until the deletion is cancelled.
    rs->deleteRecord();
    // Going to the deleted row's bookmark throws Error. cancelUpdates also undoes the post of
    // order 9, so the restored row shows its loaded order 2.
    QVERIFY(!rs->bookmarkValid(second));
    QVERIFY_THROWS_EXCEPTION(Error, rs->gotoBookmark(second));
    rs->cancelUpdates();
    QVERIFY(rs->bookmarkValid(second));
    rs->gotoBookmark(second);
    QCOMPARE(rs->fieldByName("NRORDCNFMES")->asInteger(), 2);

    // A row being inserted has no bookmark yet; a reload invalidates every bookmark.
    rs->insert();
    QCOMPARE(rs->getBookmark(), Bookmark(0));
    rs->cancel();
    // Loading new data, even the same rows, invalidates earlier bookmarks, and so does closing the
    // set.
    rs->setData(configPacket({1, 2, 3}));
    QVERIFY(!rs->bookmarkValid(second));
    rs->close();
    QVERIFY(!rs->bookmarkValid(second));
}

// --- the row-ordering algorithms of the form, step by step ------------------------------------

namespace {

// The four ordering buttons (and their menu items) as the algorithms leave them.
struct OrderingButtons {
    // All four buttons start enabled, and the move functions only ever turn some of them off.
    bool first = true, up = true, down = true, last = true;
};

// Re-enables controls when it leaves scope, so an early return or an exception after
// disableControls still restores them.
struct ControlsGuard {
    RecordSet& cds;
    ~ControlsGuard() { cds.enableControls(); }
};

// Swaps the current row's order with the one above. With orders 1, 2, 3, 4 and the cursor on 3,
// the row above gets 3 and sorts after the current row, because a posted row goes after equal
// keys. locate 3 then returns to the current row, which gets 2 and sorts before, and locate 2
// leaves the cursor on it.
void moveUp(RecordSet& cds, OrderingButtons& b)
{
    Field* ord = cds.fieldByName("NRORDCNFMES");
    // At bof there is nothing above, so the buttons are disabled and nothing changes.
    if (cds.bof()) {
        b.first = b.up = false;
        return;
    }
    // The edit stays unmodified, so prior cancels it. If prior then hits bof, the row was first
    // after all, and the guard ends the operation with nothing posted.
    cds.edit();
    cds.disableControls();
    ControlsGuard guard{cds};
    const int a = ord->asInteger();
    cds.prior();
    if (cds.bof())
        return;
    const int other = ord->asInteger();
    cds.edit();
    ord->setAsInteger(a);
    cds.post();
    cds.locate("NRORDCNFMES", a);
    cds.edit();
    ord->setAsInteger(other);
    cds.post();
    cds.locate("NRORDCNFMES", other);
}

// Mirror of moveUp. With orders 1, 2, 3, 4 and the cursor on 3, the row below gets 3 and sorts
// after the current one, and locate 3 finds the current row. That row gets 4 and sorts after, and
// locate 4 leaves the cursor on it.
void moveDown(RecordSet& cds, OrderingButtons& b)
{
    Field* ord = cds.fieldByName("NRORDCNFMES");
    // At eof, which last sets, there is nothing below, so down and last are disabled.
    if (cds.eof()) {
        b.down = b.last = false;
        return;
    }
    cds.edit();
    cds.disableControls();
    ControlsGuard guard{cds};
    const int a = ord->asInteger();
    cds.next();
    if (cds.eof())
        return;
    const int other = ord->asInteger();
    cds.edit();
    ord->setAsInteger(a);
    cds.post();
    cds.locate("NRORDCNFMES", a);
    cds.edit();
    ord->setAsInteger(other);
    cds.post();
    cds.locate("NRORDCNFMES", other);
}

// Gives the current row order 1 and adds 1 to every other row whose order was below its old one.
// Rows above it shift down one place and rows after it keep their numbers. With orders 2, 5, 9,
// moving 9: it becomes 1, while 2 and 5 become 3 and 6, giving 3, 6, 1.
void moveToFirst(RecordSet& cds, OrderingButtons& b)
{
    Field* ord = cds.fieldByName("NRORDCNFMES");
    Field* seq = cds.fieldByName("NRSEQCNFMES");
    try {
        if (!cds.bof()) {
            cds.edit();
            cds.disableControls();
            const int s = seq->asInteger();
            const int o = ord->asInteger();
            ord->setAsInteger(1);
            cds.post();
            // The walk runs in the default order, which never moves a posted row, so changing
            // orders cannot skip or revisit rows. CONFIG is restored afterwards, and the row is
            // found again by its sequence.
            cds.setIndexName(QString());
            cds.first();
            while (!cds.eof()) {
                // The moved row is recognised by its sequence, since its order is now 1.
                if (seq->asInteger() != s && ord->asInteger() < o) {
                    cds.edit();
                    ord->setAsInteger(ord->asInteger() + 1);
                    cds.post();
                }
                cds.next();
            }
            cds.setIndexName("CONFIG");
            cds.locate("NRSEQCNFMES", s);
            cds.enableControls();
        }
    } catch (...) {
        // A refused post ends the walk. What was already posted stays, the controls come back, and
        // the buttons are cleared before the error goes on.
        cds.enableControls();
        b.first = b.up = false;
        throw;
    }
    cds.enableControls();
    b.first = b.up = false;
}

// Gives the current row the highest order and subtracts 1 from each row after it. With orders 2,
// 5, 9, moving 2: 5 and 9 become 4 and 8 and the moved row gets 9, giving 9, 4, 8.
void moveToLast(RecordSet& cds, OrderingButtons& b)
{
    Field* ord = cds.fieldByName("NRORDCNFMES");
    Field* seq = cds.fieldByName("NRSEQCNFMES");
    try {
        if (!cds.eof()) {
            cds.edit();
            cds.disableControls();
            const int s = seq->asInteger();
            // last ends the unmodified edit and exposes the highest order h under CONFIG; the
            // locate by sequence then returns to the moved row.
            cds.last();
            const int h = ord->asInteger();
            cds.locate("NRSEQCNFMES", s);
            cds.next();
            // Decrementing keeps these rows in the same order among themselves. A row that ties
            // with the moved row's old order sorts after it, so next still reaches every remaining
            // row.
            while (!cds.eof()) {
                cds.edit();
                ord->setAsInteger(ord->asInteger() - 1);
                cds.post();
                cds.next();
            }
            cds.locate("NRSEQCNFMES", s);
            cds.edit();
            // Only now does the moved row take h, which moves it last.
            ord->setAsInteger(h);
            cds.post();
            cds.enableControls();
        }
    } catch (...) {
        cds.enableControls();
        b.down = b.last = false;
        throw;
    }
    cds.enableControls();
    b.down = b.last = false;
}

using Move = void (*)(RecordSet&, OrderingButtons&);

// Any name other than up, down or first selects moveToLast.
Move moveNamed(const QString& name)
{
    if (name == "up") return moveUp;
    if (name == "down") return moveDown;
    if (name == "first") return moveToFirst;
    return moveToLast;
}

} // namespace

void TestRecordSet::rowOrdering_data()
{
    // startOrder picks the row by its order number. ordersBySeq lists each row's order afterwards
    // by sequence, read under MAX.
    QTest::addColumn<QList<int>>("orders");
    QTest::addColumn<int>("startOrder"); // the moved row, found by its order number
    QTest::addColumn<QString>("move");
    QTest::addColumn<QList<int>>("ordersBySeq"); // each row's order afterwards, by sequence 1..n
    QTest::addColumn<int>("recNoAfter");

    QTest::newRow("up from the third of four") << QList<int>{1, 2, 3, 4} << 3 << "up" << QList<int>{1, 3, 2, 4} << 2;
    QTest::newRow("down from the third of four") << QList<int>{1, 2, 3, 4} << 3 << "down" << QList<int>{1, 2, 4, 3} << 4;
    // Gaps are not closed: moving to first shifts only the rows that were above.
    QTest::newRow("first with gaps") << QList<int>{2, 5, 9} << 9 << "first" << QList<int>{3, 6, 1} << 1;
    QTest::newRow("last with gaps") << QList<int>{2, 5, 9} << 2 << "last" << QList<int>{9, 4, 8} << 3;
    QTest::newRow("first from the middle") << QList<int>{1, 2, 3, 4, 5} << 4 << "first" << QList<int>{2, 3, 4, 1, 5} << 1;
    QTest::newRow("last from the middle") << QList<int>{1, 2, 3, 4, 5} << 2 << "last" << QList<int>{1, 5, 2, 3, 4} << 5;
    QTest::newRow("up from the last") << QList<int>{1, 2, 3} << 3 << "up" << QList<int>{1, 3, 2} << 2;
    QTest::newRow("down to the last") << QList<int>{1, 2, 3} << 2 << "down" << QList<int>{1, 3, 2} << 3;
    // A single row with order 7 is renumbered to 1.
    QTest::newRow("single row to first") << QList<int>{7} << 7 << "first" << QList<int>{1} << 1;
}

void TestRecordSet::rowOrdering()
{
    QFETCH(QList<int>, orders);
    QFETCH(int, startOrder);
    QFETCH(QString, move);
    QFETCH(QList<int>, ordersBySeq);
    QFETCH(int, recNoAfter);

    auto rs = configSet(orders);
    const int seqOfMoved = [&] {
        rs->locate("NRORDCNFMES", startOrder); // clears bof/eof, as scrolling to the row does
        return rs->fieldByName("NRSEQCNFMES")->asInteger();
    }();
    OrderingButtons buttons;
    // The move must leave the set in Browse with controls enabled, CONFIG active and the cursor on
    // the moved row.
    moveNamed(move)(*rs, buttons);

    QCOMPARE(rs->state(), DataSetState::Browse);
    QVERIFY(!rs->controlsDisabled());
    QCOMPARE(rs->indexName(), QString("CONFIG"));
    QCOMPARE(rs->recNo(), recNoAfter);
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), seqOfMoved);
    // MAX sorts by sequence, which turns the order column into the data row's per-sequence list.
    rs->setIndexName("MAX");
    QCOMPARE(column(*rs, "NRORDCNFMES"), ordersBySeq);
}

void TestRecordSet::rowOrderingAtTheEdges()
{
    // Just loaded, bof set: move up and move to first change nothing and disable their buttons.
    for (const QString move : {"up", "first"}) {
        auto rs = configSet({1, 2, 3});
        OrderingButtons b;
        moveNamed(move)(*rs, b);
        QVERIFY(!b.first && !b.up && b.down && b.last);
        QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{1, 2, 3}));
        QCOMPARE(rs->changeCount(), 0);
    }
    // Empty: every move changes nothing and disables the buttons towards its end.
    for (const QString move : {"up", "first", "down", "last"}) {
        // An empty set has both bof and eof set, so up and first clear their pair of buttons and
        // down and last clear theirs.
        auto rs = configSet({});
        OrderingButtons b;
        moveNamed(move)(*rs, b);
        const bool towardsStart = move == "up" || move == "first";
        QCOMPARE(b.first, !towardsStart);
        QCOMPARE(b.down, towardsStart);
        QVERIFY(rs->isEmpty());
    }
    // One row numbered 7: up, down and last leave it; first renumbers it when bof is not set.
    for (const QString move : {"up", "down", "last"}) {
        auto rs = configSet({7});
        // last sets eof and clears bof. down and last then stop at once, up only edits and
        // cancels, and first acts.
        rs->last();
        OrderingButtons b;
        moveNamed(move)(*rs, b);
        QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{7}));
    }
    {
        auto rs = configSet({7});
        rs->last();
        OrderingButtons b;
        moveToFirst(*rs, b);
        QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{1}));
    }
    // The first row reached by scrolling: move up edits, cancels, changes nothing; the next
    // attempt finds bof set.
    {
        auto rs = configSet({1, 2, 3});
        // next and then prior return to record 1 with bof cleared.
        rs->next();
        rs->prior();
        QVERIFY(!rs->bof());
        QStringList events;
        rs->afterCancel = [&](RecordSet*) { events << "afterCancel"; };
        rs->afterPost = [&](RecordSet*) { events << "afterPost"; };
        OrderingButtons b;
        // moveUp edits, then prior hits bof and cancels the edit. The result is one afterCancel,
        // no post, bof now set and the buttons still on.
        moveUp(*rs, b);
        QCOMPARE(events, QStringList{"afterCancel"});
        QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{1, 2, 3}));
        QVERIFY(rs->bof());
        QVERIFY(b.first && b.up);
        moveUp(*rs, b);
        QVERIFY(!b.first && !b.up);
        QCOMPARE(events, QStringList{"afterCancel"});
    }
    // A refused post stops the operation: what was posted stays, the refused row stays in
    // edit with its new number, controls are enabled again.
    {
        auto rs = configSet({1, 2, 3, 4});
        // Moving order 4 (sequence 4) to first posts it as 1. The walk in the default order then
        // posts sequence 1 as 2 and tries sequence 2 as 3, which beforePost refuses.
        rs->locate("NRORDCNFMES", 4);
        rs->beforePost = [](RecordSet* set) {
            if (set->fieldByName("NRSEQCNFMES")->asInteger() == 2)
                throw Error("Tipo de Prato deve ser informado.");
        };
        OrderingButtons b;
        QVERIFY_THROWS_EXCEPTION(Error, moveToFirst(*rs, b));
        QVERIFY(!rs->controlsDisabled());
        QVERIFY(!b.first && !b.up);
        QCOMPARE(rs->state(), DataSetState::Edit);
        QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), 2);
        QCOMPARE(rs->fieldByName("NRORDCNFMES")->asInteger(), 3);
    }
}

void TestRecordSet::rowOrderingMatchesModel()
{
    // Many moves in a row against a plain list of sequence numbers: each move must keep the
    // relative order of the rows it does not move, and the numbers 1..n without gaps.
    QRandomGenerator rng(119);
    // Orders and sequences both start as 1 to 12, so the sequence column in CONFIG order is the
    // menu order.
    const int n = 12;
    QList<int> orders;
    for (int i = 1; i <= n; ++i)
        orders.append(i);
    auto rs = configSet(orders);
    QList<int> model; // sequence numbers in menu order
    for (int i = 1; i <= n; ++i)
        model.append(i);
    const QStringList moves{"up", "down", "first", "last"};
    for (int step = 0; step < 300; ++step) {
        const int at = int(rng.bounded(n));
        const QString move = moves[int(rng.bounded(4))];
        // Locating by sequence picks the row at the chosen model position and clears bof and eof.
        // Moves at the edges therefore take the edit-and-cancel path rather than the early return.
        rs->locate("NRSEQCNFMES", model[at]);
        OrderingButtons b;
        moveNamed(move)(*rs, b);
        const int seq = model[at];
        // The model applies the same move to a plain list; up at the top and down at the bottom
        // leave it unchanged.
        if (move == "up" && at > 0) model.swapItemsAt(at, at - 1);
        if (move == "down" && at < n - 1) model.swapItemsAt(at, at + 1);
        if (move == "first") { model.removeAt(at); model.prepend(seq); }
        if (move == "last") { model.removeAt(at); model.append(seq); }
        QCOMPARE(column(*rs, "NRSEQCNFMES"), model);
        // Under CONFIG the orders stay exactly 1 to 12: the moves renumber within that range, with
        // no gaps or repeats.
        QCOMPARE(column(*rs, "NRORDCNFMES"), orders);
        QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), seq);
    }
    // Everything is one pending change per moved row, and cancelling restores the load.
    QVERIFY(rs->changeCount() > 0);
    // cancelUpdates undoes every post, and the loaded orders equal the sequences, so the sequences
    // return to 1 to 12.
    rs->cancelUpdates();
    QCOMPARE(column(*rs, "NRSEQCNFMES"), orders);
}

// --- numbering before an insert, as the form does it ------------------------------------------

namespace {

// Reproduces the form's numbering. beforeInsert computes the next sequence and order, and
// onNewRecord writes them into the new row; the two members carry the values from the first
// handler to the second.
struct Numbering {
    int nextSeq = 0;
    int nextOrd = 0;

    void attach(RecordSet& cds)
    {
        cds.beforeInsert = [this](RecordSet* set) {
            Field* ord = set->fieldByName("NRORDCNFMES");
            Field* seq = set->fieldByName("NRSEQCNFMES");
            // Controls stay off while the cursor travels through MAX and CONFIG, so no view sees
            // these moves. Both exits turn them back on.
            set->disableControls();
            try {
                // An empty set has no current order, so 0 is used and later located without a
                // match.
                const int current = set->isEmpty() ? 0 : ord->asInteger();
                set->setIndexName("MAX");
                // The last row under MAX holds the highest sequence, and under CONFIG the highest
                // order. On an empty set both read 0, giving 1.
                set->last();
                nextSeq = seq->asInteger() + 1;
                set->setIndexName("CONFIG");
                set->last();
                nextOrd = ord->asInteger() + 1;
                // The cursor goes back to the row that was current, found by its order.
                set->locate("NRORDCNFMES", current);
            } catch (...) {
                // On failure CONFIG is restored before the controls come back.
                set->setIndexName("CONFIG");
                set->enableControls();
                throw;
            }
            set->enableControls();
            // The limit is checked only after the cursor is back and controls are on, so a refusal
            // leaves the set as it was. Either number reaching 1000 exceeds the 999 named in the
            // message.
            if (nextSeq == 1000 || nextOrd == 1000)
                throw Error("Cardápio pode possuir no máximo 999 tipos de prato.");
        };
        // Fills the keys and the two numbers computed just before; ID "0" is a default like the
        // others.
        cds.onNewRecord = [this](RecordSet* set) {
            set->fieldByName("CDFILIAL")->setValue("0001");
            set->fieldByName("CDSERVFILI")->setValue("001");
            set->fieldByName("DTREFECNFMES")->setValue(fixture::kApril2024);
            set->fieldByName("NRSEQCNFMES")->setAsInteger(nextSeq);
            set->fieldByName("NRORDCNFMES")->setAsInteger(nextOrd);
            set->fieldByName("ID")->setValue("0");
        };
    }
};

} // namespace

void TestRecordSet::beforeInsertNumbering_data()
{
    QTest::addColumn<QList<int>>("orders");
    QTest::addColumn<QList<int>>("seqs");
    QTest::addColumn<int>("startRecNo");
    QTest::addColumn<int>("expectedSeq");
    QTest::addColumn<int>("expectedOrd");

    // Sequences 4, 9, 2 give 10 and orders 1, 2, 3 give 4. The highest sequence and order may sit
    // on different rows, as with 8 and 5 giving 9 and 6.
    QTest::newRow("empty month") << QList<int>{} << QList<int>{} << 0 << 1 << 1;
    QTest::newRow("three rows, cursor in the middle") << QList<int>{1, 2, 3} << QList<int>{4, 9, 2} << 2 << 10 << 4;
    QTest::newRow("highest numbers on different rows") << QList<int>{5, 1} << QList<int>{1, 8} << 1 << 9 << 6;
    // 998 yields 999, which is still below the limit.
    QTest::newRow("998 still allows one more") << QList<int>{998} << QList<int>{998} << 1 << 999 << 999;
}

void TestRecordSet::beforeInsertNumbering()
{
    QFETCH(QList<int>, orders);
    QFETCH(QList<int>, seqs);
    QFETCH(int, startRecNo);
    QFETCH(int, expectedSeq);
    QFETCH(int, expectedOrd);

    auto rs = configSet(orders, seqs);
    Numbering numbering;
    numbering.attach(*rs);
    if (startRecNo)
        rs->setRecNo(startRecNo);
    // The order of the row that was current before the insert; it is checked afterwards one row
    // further down.
    const int startOrd = rs->isEmpty() ? 0 : rs->fieldByName("NRORDCNFMES")->asInteger();
    DataSource ds;
    ds.setDataSet(rs.get());
    int scrolls = 0;
    // Counts DataSource scroll notifications; the handler's trip through MAX and CONFIG must
    // produce none.
    connect(&ds, &DataSource::scrolled, [&] { ++scrolls; });

    rs->insert();
    QCOMPARE(rs->state(), DataSetState::Insert);
    QCOMPARE(rs->indexName(), QString("CONFIG"));
    QVERIFY(!rs->controlsDisabled());
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), expectedSeq);
    QCOMPARE(rs->fieldByName("NRORDCNFMES")->asInteger(), expectedOrd);
    // Shown where the cursor was; the row that was current follows it.
    QCOMPARE(rs->recNo(), std::max(startRecNo, 1));
    // valueAt is 0-based, so index startRecNo is the record right after the shown new row, where
    // the previously current row now appears.
    if (startRecNo)
        QCOMPARE(int(rs->valueAt(startRecNo, rs->fieldByName("NRORDCNFMES")->index()).toDouble()), startOrd);
    QCOMPARE(scrolls, 0); // the grid never saw the cursor wander through MAX and CONFIG

    rs->fieldByName("CDTIPOPRAT")->setValue("XY");
    rs->post();
    QCOMPARE(rs->recNo(), rs->recordCount()); // the highest order number sorts last
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), expectedSeq);
}

void TestRecordSet::beforeInsertRefusedAtLimit()
{
    // Sequence 999 in the first set and order 999 in the second: either one reaching 1000 refuses
    // the insert.
    for (const auto& [orders, seqs] : std::vector<std::pair<QList<int>, QList<int>>>{
             {{1, 2}, {999, 3}}, {{999, 2}, {1, 2}}}) {
        auto rs = configSet(orders, seqs);
        Numbering numbering;
        numbering.attach(*rs);
        rs->setRecNo(2);
        const QString before = snapshot(*rs);
        QVERIFY_THROWS_EXCEPTION(Error, rs->insert());
        QCOMPARE(snapshot(*rs), before); // back on the row that was current, CONFIG active
        QVERIFY(!rs->controlsDisabled());
    }
    // The number of a deleted highest row is given again.
    auto rs = configSet({1, 2, 3});
    Numbering numbering;
    numbering.attach(*rs);
    // Deleting the row with sequence and order 3 leaves 2 as the highest of each, so the next
    // insert gets 3 again.
    rs->last();
    rs->deleteRecord();
    rs->insert();
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), 3);
    QCOMPARE(rs->fieldByName("NRORDCNFMES")->asInteger(), 3);
}

void TestRecordSet::deletePlacesCursorOnFollowingRow()
{
    // Deleting record 2 of orders 1, 2, 3 puts the cursor on the row that followed, order 3, now
    // record 2. Deleting that last row then moves to the new last row, order 1.
    auto rs = configSet({1, 2, 3});
    rs->setRecNo(2);
    rs->deleteRecord();
    QCOMPARE(rs->fieldByName("NRORDCNFMES")->asInteger(), 3);
    QCOMPARE(rs->recNo(), 2);
    rs->deleteRecord();
    QCOMPARE(rs->fieldByName("NRORDCNFMES")->asInteger(), 1);
    QCOMPARE(rs->recNo(), 1);
    // The classic loop that deletes every row ends.
    auto all = configSet({1, 2, 3, 4});
    // eof becomes true only when the set is empty, as the bofEof row "deleting every row" shows.
    // The guard stops the loop after nine deletions should that not happen.
    int guard = 0;
    while (!all->eof() && ++guard < 10)
        all->deleteRecord();
    QVERIFY(all->isEmpty());
    QCOMPARE(all->recNo(), 0);
}

// --- misuse ---------------------------------------------------------------------------------

namespace {

// A named operation expected to throw Error on a set of three loaded rows.
struct Misuse {
    const char* name;
    std::function<void(RecordSet&)> op;
};

// Built once. The data function makes one row per entry, tagged with its name, and the test
// fetches the entry back by index.
const std::vector<Misuse>& misuses()
{
    static const std::vector<Misuse> list{
        {"edit on a closed set", [](RecordSet& rs) { rs.close(); rs.edit(); }},
        {"insert on a closed set", [](RecordSet& rs) { rs.close(); rs.insert(); }},
        {"move on a closed set", [](RecordSet& rs) { rs.close(); rs.next(); }},
        {"post in browse", [](RecordSet& rs) { rs.post(); }},
        {"post on a closed set", [](RecordSet& rs) { rs.close(); rs.post(); }},
        {"assign in browse", [](RecordSet& rs) { rs.fieldByName("CDTIPOPRAT")->setValue("XX"); }},
        {"unknown field", [](RecordSet& rs) { rs.fieldByName("NOPE"); }},
        {"field number out of range", [](RecordSet& rs) { rs.field(99); }},
        {"invalid bookmark", [](RecordSet& rs) { rs.gotoBookmark(123456); }},
        {"field definitions while open", [](RecordSet& rs) { rs.setFieldDefs(fixture::configFields()); }},
        {"duplicate field definitions",
         [](RecordSet& rs) {
             // Names that differ only in case count as duplicates. The set is closed first, so the
             // refusal cannot come from defining fields on an open set.
             rs.close();
             rs.setFieldDefs({fixture::def("A", FieldType::String), fixture::def("a", FieldType::String)});
         }},
        {"insert into a read-only set", [](RecordSet& rs) { rs.setReadOnly(true); rs.insert(); }},
        {"edit a read-only set", [](RecordSet& rs) { rs.setReadOnly(true); rs.edit(); }},
        {"delete from a read-only set", [](RecordSet& rs) { rs.setReadOnly(true); rs.deleteRecord(); }},
        {"assign a read-only field",
         [](RecordSet& rs) {
             // The field is made read-only and the set put in Edit, so only the field's own flag
             // can refuse the assignment.
             rs.fieldByName("NMTIPOPRAT")->setReadOnly(true);
             rs.edit();
             rs.fieldByName("NMTIPOPRAT")->setValue("x");
         }},
        {"delete from an empty set", [](RecordSet& rs) { rs.setData(configPacket({})); rs.deleteRecord(); }},
        {"locate an unknown field", [](RecordSet& rs) { rs.locate("NOPE", 1); }},
        {"locate with too few values", [](RecordSet& rs) { rs.locate("CDFILIAL;CDSERVFILI", "0001"); }},
        {"locate text in a number field", [](RecordSet& rs) { rs.locate("NRORDCNFMES", "abc"); }},
        {"unknown index", [](RecordSet& rs) { rs.setIndexName("NOPE"); }},
        {"index on an unknown field", [](RecordSet& rs) { rs.addIndexDef("BAD", {"NOPE"}); }},
        {"index defined twice", [](RecordSet& rs) { rs.addIndexDef("config", {"CDFILIAL"}); }},
        {"index without fields", [](RecordSet& rs) { rs.addIndexDef("EMPTY", {}); }},
        {"merge while editing", [](RecordSet& rs) { rs.edit(); rs.mergeChangeLog(); }},
        {"open a delta as data", [](RecordSet& rs) { Packet p = configPacket({1}); p.isDelta = true; rs.setData(p); }},
        {"open without fields", [](RecordSet& rs) { RecordSet other; other.createDataSet(); (void)rs; }},
        {"assign text to a number field",
         [](RecordSet& rs) { rs.edit(); rs.fieldByName("NRORDCNFMES")->setValue("doze"); }},
    };
    return list;
}

} // namespace

void TestRecordSet::misuseRaisesClearError_data()
{
    QTest::addColumn<int>("which");
    for (size_t i = 0; i < misuses().size(); ++i)
        QTest::newRow(misuses()[i].name) << int(i);
}

void TestRecordSet::misuseRaisesClearError()
{
    QFETCH(int, which);
    auto rs = configSet({1, 2, 3});
    try {
        // Each misuse gets a fresh set of three rows, so one misuse cannot affect another.
        misuses()[size_t(which)].op(*rs);
        // QFAIL returns from the function, so the handler below does not catch it. Exceptions
        // other than Error also escape and fail the test.
        QFAIL("no error raised");
    } catch (const Error& e) {
        QVERIFY2(!e.message().isEmpty(), "the error carries a message for the user");
    }
}

// --- fields of the packet and of the form -------------------------------------------------------

void TestRecordSet::packetFieldsBindToPersistentFields()
{
    // The set has the form's persistent fields, and NRORDCNFMES gets a label that the packet does
    // not carry.
    auto rs = configSet({1, 2});
    Field* ord = rs->fieldByName("NRORDCNFMES");
    ord->setDisplayLabel("Posição");

    // The packet lists the fields in another order, with other labels and one more field.
    Packet p;
    p.fields = fixture::configFields();
    std::reverse(p.fields.begin(), p.fields.end());
    p.fields.append(fixture::def("EXTRA", FieldType::String, 3));
    for (int r = 0; r < 2; ++r) {
        PacketRow row;
        // Values follow the reversed field order, then EXTRA. The NRORDCNFMES column gets 2 and 1,
        // shown as 1, 2 under CONFIG.
        row.values = {"S", "1", "Nome", "QQ", fixture::kApril2024, double(2 - r), double(r + 1), "001", "0001", "ex"};
        p.rows.append(row);
    }
    rs->setData(p);
    QCOMPARE(rs->fieldByName("NRORDCNFMES"), ord); // the form's field object survives
    QCOMPARE(ord->displayLabel(), QString("Posição"));
    // index() keeps the form's position 3, though the reversed packet lists the field sixth.
    QCOMPARE(ord->index(), 3);
    QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{1, 2}));
    // A field the form lacks is added from the packet, which makes ten fields.
    QCOMPARE(rs->fieldByName("EXTRA")->asString(), QString("ex"));
    QCOMPARE(rs->fieldCount(), 10);

    // A packet without one of the form's fields, or with another kind of value, is refused.
    const QString before = snapshot(*rs);
    // Dropping NRORDCNFMES, typing it as String, or letting CDTIPOPRAT exceed the form's two
    // characters each throws, and the set stays as it was.
    Packet missing = configPacket({1});
    missing.fields.removeAt(3);
    for (PacketRow& row : missing.rows)
        row.values.removeAt(3);
    QVERIFY_THROWS_EXCEPTION(Error, rs->setData(missing));
    Packet wrongType = configPacket({1});
    wrongType.fields[3].type = FieldType::String;
    wrongType.rows[0].values[3] = "1";
    QVERIFY_THROWS_EXCEPTION(Error, rs->setData(wrongType));
    Packet tooLong = configPacket({1});
    tooLong.fields[5].size = 10;
    tooLong.rows[0].values[5] = "ABCDE"; // CDTIPOPRAT holds 2 characters
    QVERIFY_THROWS_EXCEPTION(Error, rs->setData(tooLong));
    QCOMPARE(snapshot(*rs), before);
}

void TestRecordSet::fieldsComeFromPacketWhenNoneDefined()
{
    // With no persistent fields, the set takes the packet's field definitions as they are.
    RecordSet rs;
    rs.setData(configPacket({1, 2}).toVariant());
    QCOMPARE(rs.fieldDefs(), fixture::configFields());
    Field* nm = rs.fieldByName("NMTIPOPRAT");
    // A second packet with the same layout keeps the field objects and shows the new row.
    rs.setData(configPacket({3}).toVariant()); // same layout: same field objects
    QCOMPARE(rs.fieldByName("NMTIPOPRAT"), nm);
    QCOMPARE(nm->asString(), QString("Prato 1"));

    Packet other;
    other.fields = {fixture::def("QTDIABLOQCAR", FieldType::Float), fixture::def("IDSOMACOMEST", FieldType::String, 1)};
    other.rows.append(fixture::dataRow({15.0, "S"}));
    // A different layout replaces the fields entirely: NMTIPOPRAT is gone, and data() gives the
    // packet back unchanged.
    rs.setData(other);
    QCOMPARE(rs.fieldCount(), 2);
    QCOMPARE(rs.fieldByName("QTDIABLOQCAR")->asInteger(), 15);
    QVERIFY(!rs.findField("NMTIPOPRAT"));
    QCOMPARE(rs.data(), other);
}

QTEST_GUILESS_MAIN(TestRecordSet)
#include "tst_recordset.moc"
