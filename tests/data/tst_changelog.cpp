// The change log: what counts as a pending change, the delta, cancelling and merging.
#include "RecordSetFixture.h"

#include <QTest>

using namespace host;
using fixture::column;
using fixture::configPacket;
using fixture::configSet;
using fixture::Script;

namespace {

// Returns "-" when the list is empty (a deleted row has no new values, an inserted row no old
// ones) or the field is null; otherwise it prints the value as a number, so a stored 2.0 reads
// "2".
QString number(const QVariantList& values, int field)
{
    return values.isEmpty() || !values[field].isValid() ? QStringLiteral("-") : QString::number(values[field].toDouble());
}

// "kind seq old->new" per delta row, by sequence and order number, e.g. "modify 2 2->9".
QStringList describe(const Packet& delta)
{
    const int seq = delta.fieldIndex("NRSEQCNFMES");
    const int ord = delta.fieldIndex("NRORDCNFMES");
    QStringList out;
    for (const PacketRow& row : delta.rows) {
        const QString kind = row.change == ChangeKind::Inserted ? "insert"
            : row.change == ChangeKind::Modified                ? "modify"
            : row.change == ChangeKind::Deleted                 ? "delete"
                                                                : "unmodified";
        // A deleted row carries only old values, so its sequence number is read from those, as in
        // "delete 2 2->-". Inserted and modified rows read it from their new values.
        const QVariantList& any = row.values.isEmpty() ? row.oldValues : row.values;
        out << QStringLiteral("%1 %2 %3->%4").arg(kind, number(any, seq), number(row.oldValues, ord), number(row.values, ord));
    }
    return out;
}

// Appends a stored row with the given sequence and order numbers.
void appendRow(RecordSet& rs, int seq, int ord)
{
    // fillKeys runs before the two numbers are set and the row is posted. With logging on, each
    // call therefore adds one insert to the change log.
    rs.append();
    fixture::fillKeys(rs);
    rs.fieldByName("NRSEQCNFMES")->setAsInteger(seq);
    rs.fieldByName("NRORDCNFMES")->setAsInteger(ord);
    rs.post();
}

} // namespace

class TestChangeLog : public QObject {
    Q_OBJECT

private slots:
    void pendingChanges_data();
    void pendingChanges();
    void deltaCarriesEveryField();
    void cancelUpdatesRestoresRowsAndOrder();
    void cancelUpdatesRestoresOrderAmongEqualKeys();
    void cancelUpdatesEndsEditAndInsert();
    void cancelUpdatesAfterIndexAddedMeanwhile();
    void mergeMakesCurrentRowsTheBase();
    void withoutLoggingChangesAreBaseData();
    void reloadClearsTheLog();
    void closedSetHasNothingToDiscard();
};

// Each script runs on the same three rows, and each expected entry is a describe() line. A row's
// values are compared with its loaded values, so "changed and changed back" logs nothing. A row
// inserted and then deleted also logs nothing.
void TestChangeLog::pendingChanges_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("delta");

    // Rows loaded with order numbers 1, 2, 3 and sequence numbers 1, 2, 3.
    QTest::newRow("nothing") << "" << QStringList{};
    QTest::newRow("a changed row") << "recno:2 edit setord:9 post" << QStringList{"modify 2 2->9"};
    QTest::newRow("changed twice is one change")
        << "recno:2 edit setord:9 post edit setord:8 post" << QStringList{"modify 2 2->8"};
    QTest::newRow("the same value again") << "recno:2 edit setord:2 post" << QStringList{};
    QTest::newRow("changed and changed back") << "recno:2 edit setord:9 post edit setord:2 post" << QStringList{};
    QTest::newRow("an edit not posted") << "recno:2 edit setord:9" << QStringList{};
    QTest::newRow("a cancelled edit") << "recno:2 edit setord:9 cancel" << QStringList{};
    QTest::newRow("a deleted row") << "recno:2 delete" << QStringList{"delete 2 2->-"};
    QTest::newRow("changed then deleted keeps the original values")
        << "recno:2 edit setord:9 post delete" << QStringList{"delete 2 2->-"};
    QTest::newRow("a new row") << "append setord:4 post" << QStringList{"insert - -->4"};
    QTest::newRow("a new row changed is one insert") << "append setord:4 post edit setord:7 post" << QStringList{"insert - -->7"};
    QTest::newRow("a new row deleted leaves nothing") << "append setord:4 post delete" << QStringList{};
    QTest::newRow("a new row cancelled") << "append setord:4 cancel" << QStringList{};
    // Trace: seq 3 gets order 0 and moves to the front, so "last" deletes seq 2. Later, seq 3 is
    // edited again to 5. The delta still lists seq 3 first, because the delta keeps the order in
    // which each row was first changed, not the order of its latest edit.
    QTest::newRow("in the order first made")
        << "recno:3 edit setord:0 post last delete append setord:7 post locate:0 edit setord:5 post"
        << QStringList{"modify 3 3->5", "delete 2 2->-", "insert - -->7"};
    QTest::newRow("every row deleted") << "delete delete delete" << QStringList{"delete 1 1->-", "delete 2 2->-", "delete 3 3->-"};
    QTest::newRow("merged") << "recno:2 edit setord:9 post merge" << QStringList{};
    // After a merge the merged values are the new base, so the old side of the change reads 9 and
    // not the loaded 2.
    QTest::newRow("changed after a merge") << "recno:2 edit setord:9 post merge edit setord:4 post" << QStringList{"modify 2 9->4"};
    QTest::newRow("cancelled") << "recno:2 edit setord:9 post append setord:4 post cancelupdates" << QStringList{};
}

void TestChangeLog::pendingChanges()
{
    QFETCH(QString, script);
    QFETCH(QStringList, delta);

    // The change count must equal the number of delta rows, so a change that nets to nothing is
    // counted nowhere.
    auto rs = configSet({1, 2, 3});
    Script().run(*rs, script);
    QCOMPARE(describe(rs->delta()), delta);
    QCOMPARE(rs->changeCount(), delta.size());
}

void TestChangeLog::deltaCarriesEveryField()
{
    auto rs = configSet({1, 2});
    // This snapshot, taken before any edit, is what the modified row's old values must match field
    // for field.
    const Packet loaded = rs->data();
    rs->edit();
    rs->fieldByName("NMTIPOPRAT")->setValue("Feijão");
    rs->fieldByName("ID")->clear();
    rs->post();
    appendRow(*rs, 3, 3);

    const Packet delta = Packet::decode(rs->getDelta().toByteArray()); // as the server receives it
    QVERIFY(delta.isDelta);
    // All fields travel in the delta, not just the changed ones, so the server gets whole rows.
    QCOMPARE(delta.fields, fixture::configFields());
    QCOMPARE(delta.rows.size(), 2);

    QCOMPARE(delta.rows[0].change, ChangeKind::Modified);
    QCOMPARE(delta.rows[0].oldValues, loaded.rows[0].values);
    // Positions 6 and 7 must be where configFields places NMTIPOPRAT and ID. The cleared ID must
    // arrive as a null QVariant, not as an empty string.
    QVariantList expectedNew = loaded.rows[0].values;
    expectedNew[6] = QString("Feijão");
    expectedNew[7] = QVariant();
    QCOMPARE(delta.rows[0].values, expectedNew);

    QCOMPARE(delta.rows[1].change, ChangeKind::Inserted);
    QVERIFY(delta.rows[1].oldValues.isEmpty());
    QCOMPARE(delta.rows[1].values[2].toInt(), 3);
    QVERIFY(!delta.rows[1].values[5].isValid()); // never assigned: null, not empty
}

void TestChangeLog::cancelUpdatesRestoresRowsAndOrder()
{
    // Order numbers 3,1,2 go with sequence numbers 1,2,3. Under CONFIG, which sorts by order
    // number, the rows read seq 2,3,1. Under MAX and under no index they read 1,2,3.
    auto rs = configSet({3, 1, 2}, {1, 2, 3});
    const Packet loaded = rs->data();
    rs->setRecNo(2);
    const Bookmark kept = rs->getBookmark();

    // Reorder, edit, delete and add rows under every order.
    Script().run(*rs, "first edit setord:7 post recno:2 delete index:- recno:1 edit set post");
    rs->insert(); // in the middle of the default order
    fixture::fillKeys(*rs);
    rs->fieldByName("NRORDCNFMES")->setAsInteger(0);
    rs->post();
    const Bookmark added = rs->getBookmark();
    rs->setIndexName("MAX");
    appendRow(*rs, 0, 4);
    QVERIFY(rs->changeCount() > 0);

    rs->setIndexName("CONFIG");
    rs->last();
    int scrolls = 0;
    rs->afterScroll = [&](RecordSet*) { ++scrolls; };
    // Starting from the last row with changes made under three different orders, the cancel must
    // scroll exactly once.
    rs->cancelUpdates();
    // Like a fresh load: on the first row.
    QCOMPARE(scrolls, 1);
    QCOMPARE(rs->recNo(), 1);
    QVERIFY(rs->bof());
    QVERIFY(!rs->eof());
    QCOMPARE(rs->fieldByName("NRSEQCNFMES")->asInteger(), 2);
    QCOMPARE(rs->changeCount(), 0);
    QCOMPARE(rs->data(), loaded); // values and default order
    // The restore must rebuild CONFIG's order from the loaded values: seq 2 (order 1), seq 3
    // (order 2), seq 1 (order 3).
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{2, 3, 1}));
    rs->setIndexName("MAX");
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{1, 2, 3}));
    rs->setIndexName(QString());
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{1, 2, 3}));
    // A bookmark to a loaded row survives the cancel. One to a row inserted meanwhile no longer
    // points anywhere.
    QVERIFY(rs->bookmarkValid(kept));
    QVERIFY(!rs->bookmarkValid(added));
    rs->setIndexName("CONFIG");

    // The orders keep working after the restore.
    Script().run(*rs, "last edit setord:0 post");
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{1, 2, 3}));
    QCOMPARE(rs->recNo(), 1);
}

void TestChangeLog::cancelUpdatesRestoresOrderAmongEqualKeys()
{
    // Rows with equal order numbers keep their loaded sequence; a round trip of one key
    // puts that row after its equals, and cancelling brings it back.
    auto rs = configSet({1, 1, 1, 2}, {1, 2, 3, 4});
    // Three rows share order 1 and seq 4 has order 2. Moving seq 1 to 5 and back to 1 re-sorts it
    // after its equals, giving 2,3,1,4.
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{1, 2, 3, 4}));
    Script().run(*rs, "first edit setord:5 post edit setord:1 post");
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{2, 3, 1, 4}));
    QCOMPARE(rs->changeCount(), 0); // the values are back, only the place differs
    rs->cancelUpdates();
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{1, 2, 3, 4}));
}

void TestChangeLog::cancelUpdatesEndsEditAndInsert()
{
    // Three cases: an unposted edit, an unposted insert, and an edit begun after a posted change.
    // Each must end in Browse with only afterCancel fired (nothing is posted), the loaded data
    // back, and the inserted row gone, so three rows.
    for (const QString pending : {"recno:2 edit setord:9", "recno:2 insert setord:9", "recno:2 edit setord:9 post edit set"}) {
        auto rs = configSet({1, 2, 3});
        const Packet loaded = rs->data();
        Script().run(*rs, pending);
        QStringList events;
        rs->afterCancel = [&](RecordSet*) { events << "afterCancel"; };
        rs->afterPost = [&](RecordSet*) { events << "afterPost"; };
        rs->cancelUpdates();
        QCOMPARE(rs->state(), DataSetState::Browse);
        QCOMPARE(events, QStringList{"afterCancel"});
        QCOMPARE(rs->data(), loaded);
        QCOMPARE(rs->recordCount(), 3);
    }
}

void TestChangeLog::cancelUpdatesAfterIndexAddedMeanwhile()
{
    // Orders 1,2,3 go with seqs 3,2,1, so "first" deletes seq 3. The BYSEQ index, created after
    // that deletion, must still hold the restored row once the cancel runs.
    auto rs = configSet({1, 2, 3}, {3, 2, 1});
    Script().run(*rs, "first delete");
    rs->addIndexDef("BYSEQ", {"NRSEQCNFMES"});
    rs->setIndexName("BYSEQ");
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{1, 2}));
    rs->cancelUpdates();
    QCOMPARE(column(*rs, "NRSEQCNFMES"), (QList<int>{1, 2, 3}));
}

void TestChangeLog::mergeMakesCurrentRowsTheBase()
{
    auto rs = configSet({1, 2, 3});
    // Seq 2 gets order 9; then "first" lands on order 1, which is deleted below. Appending order 4
    // leaves orders 3,4,9 to merge.
    Script().run(*rs, "recno:2 edit setord:9 post first");
    const Bookmark deleted = rs->getBookmark();
    rs->deleteRecord();
    appendRow(*rs, 4, 4);
    rs->mergeChangeLog();
    QCOMPARE(rs->changeCount(), 0);
    QVERIFY(rs->delta().rows.isEmpty());
    const Packet merged = rs->data();
    QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{3, 4, 9}));

    // These changes are made after the merge, so they are the only two counted.
    Script().run(*rs, "first edit setord:1 post last delete");
    QCOMPARE(rs->changeCount(), 2);
    rs->cancelUpdates();
    QCOMPARE(rs->data(), merged); // back to the merge, not to the load
    QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{3, 4, 9}));
    QVERIFY(!rs->bookmarkValid(deleted)); // deleted before the merge: gone for good
}

void TestChangeLog::withoutLoggingChangesAreBaseData()
{
    // Loaded orders are 1,2,3 and seq 2 is logged at 9. Turning logging off folds that change into
    // the base. The delete of order 1 and the append of 5, made while unlogged, leave 3,5,9 as the
    // base.
    auto rs = configSet({1, 2, 3});
    Script().run(*rs, "recno:2 edit setord:9 post");
    rs->setLogChanges(false); // what was logged becomes base data too
    QVERIFY(!rs->logChanges());
    QCOMPARE(rs->changeCount(), 0);
    Script().run(*rs, "first delete");
    appendRow(*rs, 5, 5);
    QCOMPARE(rs->changeCount(), 0);
    QVERIFY(rs->delta().rows.isEmpty());
    rs->edit();
    rs->fieldByName("NRORDCNFMES")->setAsInteger(1);
    rs->cancelUpdates(); // only the edit in progress is withdrawn
    QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{3, 5, 9}));

    // Once logging is back on, changes are logged against the 3,5,9 base. "first" is order 3, seq
    // 3, and cancelling returns it there.
    rs->setLogChanges(true);
    Script().run(*rs, "first edit setord:4 post");
    QCOMPARE(describe(rs->delta()), QStringList{"modify 3 3->4"});
    rs->cancelUpdates();
    QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{3, 5, 9}));
}

void TestChangeLog::reloadClearsTheLog()
{
    auto rs = configSet({1, 2, 3});
    Script().run(*rs, "recno:2 edit setord:9 post first delete");
    // Loading a new packet drops the pending delete and edit. The cancel then finds nothing to
    // undo and keeps the new rows 4 and 5.
    rs->setData(configPacket({4, 5}));
    QCOMPARE(rs->changeCount(), 0);
    rs->cancelUpdates();
    QCOMPARE(column(*rs, "NRORDCNFMES"), (QList<int>{4, 5}));
}

void TestChangeLog::closedSetHasNothingToDiscard()
{
    auto rs = configSet({1, 2});
    // Closing drops the logged edit. Cancel and merge on the closed set must not raise or reopen
    // it.
    Script().run(*rs, "edit setord:9 post close");
    QCOMPARE(rs->changeCount(), 0);
    rs->cancelUpdates();
    rs->mergeChangeLog();
    QVERIFY(!rs->active());
    QVERIFY(rs->delta().rows.isEmpty());
}

QTEST_GUILESS_MAIN(TestChangeLog)
#include "tst_changelog.moc"
