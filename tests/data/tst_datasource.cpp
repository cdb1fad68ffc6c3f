// The data source: what bound controls and the form hear of a record set, and when.
#include "RecordSetFixture.h"

#include <QSignalSpy>
#include <QTest>

using namespace host;
using fixture::configSet;
using fixture::Script;
using fixture::stateName;

namespace {

// Everything a data source reports, in order, from both its signals and its handlers.
struct Listener {
    QStringList signals_;  // from the Qt signals
    QStringList handlers;  // from onStateChange / onDataChange

    explicit Listener(DataSource& ds)
    {
        // The lambda reads ds.state() when the signal fires, so it records the state as reported.
        // It also holds ds by reference, so the Listener must not outlive the data source.
        QObject::connect(&ds, &DataSource::stateChanged, [this, &ds] { signals_ << "state:" + stateName(ds.state()); });
        QObject::connect(&ds, &DataSource::dataSetChanged, [this] { signals_ << "refresh"; });
        QObject::connect(&ds, &DataSource::scrolled, [this] { signals_ << "scroll"; });
        QObject::connect(&ds, &DataSource::fieldChanged,
                         [this](Field* f) { signals_ << "field:" + (f ? f->fieldName() : QString("-")); });
        // The handlers get the data source itself; a null field passed to onDataChange is logged
        // as "data:-".
        ds.onStateChange = [this](DataSource* s) { handlers << "state:" + stateName(s->state()); };
        ds.onDataChange = [this](DataSource*, Field* f) { handlers << "data:" + (f ? f->fieldName() : QString("-")); };
    }

    // QStringList::filter keeps entries containing "state:", so this picks the state reports out
    // of the combined signal log.
    QStringList states() const { return signals_.filter("state:"); }
    void clear() { signals_.clear(); handlers.clear(); }
};

} // namespace

class TestDataSource : public QObject {
    Q_OBJECT

private slots:
    void everyTransitionIsReported_data();
    void everyTransitionIsReported();
    void handlersRunAlongsideSignals();
    void disabledControlsHearNothingUntilEnabled_data();
    void disabledControlsHearNothingUntilEnabled();
    void disableIsACounter();
    void orderingOperationReportsBrowseOnce();
    void bindingAndUnbinding();
    void recordSetDestroyedFirst();
    void dataSourceDestroyedFirst();
};

void TestDataSource::everyTransitionIsReported_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("states");

    // "close reload" reports Inactive and then Browse. Moves, and a reload already in Browse,
    // report no state. An insert during an edit ends the edit first, so Browse appears between
    // Edit and Insert.
    QTest::newRow("open") << "close reload" << QStringList{"state:Inactive", "state:Browse"};
    QTest::newRow("edit and post") << "edit set post" << QStringList{"state:Edit", "state:Browse"};
    QTest::newRow("edit and cancel") << "edit cancel" << QStringList{"state:Edit", "state:Browse"};
    QTest::newRow("insert and move off") << "insert next" << QStringList{"state:Insert", "state:Browse"};
    QTest::newRow("edit then insert") << "edit set insert" << QStringList{"state:Edit", "state:Browse", "state:Insert"};
    QTest::newRow("delete while editing") << "edit delete" << QStringList{"state:Edit", "state:Browse"};
    QTest::newRow("moves report no state") << "next last first locate:2" << QStringList{};
    QTest::newRow("reload in browse reports no state") << "reload" << QStringList{};
    QTest::newRow("close") << "close" << QStringList{"state:Inactive"};
}

void TestDataSource::everyTransitionIsReported()
{
    QFETCH(QString, script);
    QFETCH(QStringList, states);
    auto rs = configSet({1, 2, 3});
    DataSource ds;
    ds.setDataSet(rs.get());
    Listener l(ds);
    Script().run(*rs, script);
    QCOMPARE(l.states(), states);
    // The handler must see the same state sequence as the signals, in the same order.
    QCOMPARE(l.handlers.filter("state:"), states);
}

void TestDataSource::handlersRunAlongsideSignals()
{
    auto rs = configSet({1, 2, 3});
    DataSource ds;
    ds.setDataSet(rs.get());
    Listener l(ds);
    Script().run(*rs, "next edit set post");
    // Trace: next gives scroll; edit gives Edit; set changes CDTIPOPRAT; post gives refresh and
    // then Browse. Scroll and refresh both reach onDataChange with no field, which is why "data:-"
    // appears twice.
    QCOMPARE(l.signals_, (QStringList{"scroll", "state:Edit", "field:CDTIPOPRAT", "refresh", "state:Browse"}));
    QCOMPARE(l.handlers, (QStringList{"data:-", "state:Edit", "data:CDTIPOPRAT", "data:-", "state:Browse"}));

    // A new row: its defaults are not reported one by one; the controls first learn of the
    // row, then of the state, so a state handler finds the grid already showing it.
    rs->onNewRecord = [](RecordSet* set) { set->fieldByName("ID")->setValue("0"); };
    l.clear();
    rs->append();
    QCOMPARE(l.signals_, (QStringList{"refresh", "state:Insert"}));
    rs->fieldByName("CDTIPOPRAT")->setValue("QQ");
    QCOMPARE(l.signals_.last(), QString("field:CDTIPOPRAT"));
}

void TestDataSource::disabledControlsHearNothingUntilEnabled_data()
{
    QTest::addColumn<QString>("before");  // run with controls enabled
    QTest::addColumn<QString>("meanwhile"); // run with controls disabled
    QTest::addColumn<QStringList>("atEnable");

    // Enabling always sends one refresh. A state follows only when it differs from the state
    // reported before the disable. For example, "edit set post next" ends in Browse again, so no
    // state is sent.
    QTest::newRow("moves only") << "" << "next last first" << QStringList{"refresh"};
    QTest::newRow("back to the same state") << "" << "edit set post next" << QStringList{"refresh"};
    QTest::newRow("left editing") << "" << "next edit" << QStringList{"refresh", "state:Edit"};
    // The edit begun before disabling was reported as Edit. "next" ends it meanwhile, so enabling
    // reports Browse.
    QTest::newRow("edit ended meanwhile") << "edit" << "set next" << QStringList{"refresh", "state:Browse"};
    QTest::newRow("closed meanwhile") << "" << "close" << QStringList{"refresh", "state:Inactive"};
    QTest::newRow("nothing at all") << "" << "" << QStringList{"refresh"};
}

void TestDataSource::disabledControlsHearNothingUntilEnabled()
{
    QFETCH(QString, before);
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, atEnable);

    auto rs = configSet({1, 2, 3});
    DataSource ds;
    ds.setDataSet(rs.get());
    Script script;
    script.run(*rs, before);
    // This is captured before the Listener exists, so that the state stays the one reported before
    // the disable.
    const DataSetState reported = ds.state();
    Listener l(ds);
    rs->disableControls();
    script.run(*rs, meanwhile);
    QVERIFY(l.signals_.isEmpty());
    QVERIFY(l.handlers.isEmpty());
    QCOMPARE(ds.state(), reported); // the data source keeps what it reported last
    rs->enableControls();
    QCOMPARE(l.signals_, atEnable);
    QCOMPARE(l.handlers.filter("state:"), atEnable.filter("state:"));
    QCOMPARE(ds.state(), rs->state());
}

void TestDataSource::disableIsACounter()
{
    auto rs = configSet({1, 2, 3});
    DataSource ds;
    ds.setDataSet(rs.get());
    Listener l(ds);
    // Enabling at count zero must not go negative. Otherwise the disable below would not actually
    // disable.
    rs->enableControls(); // at zero: nothing
    QVERIFY(!rs->controlsDisabled());
    QVERIFY(l.signals_.isEmpty());

    rs->disableControls();
    rs->edit(); // the outermost disabling saw browse
    // Second level of disabling. The cancel, next and first enable below only bring the count back
    // to one, so nothing is heard.
    rs->disableControls();
    rs->cancel();
    rs->next();
    rs->enableControls();
    QVERIFY(rs->controlsDisabled());
    QVERIFY(l.signals_.isEmpty());
    rs->edit();
    // The count reaches zero here. The set is in Edit, while Browse was seen at the outermost
    // disable, so a refresh and Edit are reported.
    rs->enableControls();
    QVERIFY(!rs->controlsDisabled());
    QCOMPARE(l.signals_, (QStringList{"refresh", "state:Edit"}));
    // An extra enable at zero repeats nothing.
    rs->enableControls();
    QCOMPARE(l.signals_.size(), 2);
}

void TestDataSource::orderingOperationReportsBrowseOnce()
{
    // The row is put in edit before the controls are disabled; renumbering returns to browse
    // meanwhile; enabling reports browse exactly once.
    auto rs = configSet({1, 2, 3, 4});
    DataSource ds;
    ds.setDataSet(rs.get());
    Listener l(ds);
    Field* ord = rs->fieldByName("NRORDCNFMES");
    rs->setRecNo(3);
    l.clear();
    rs->edit();
    rs->disableControls();
    // This swaps the order numbers of rows 3 and 2 using prior, edit, post and locate, all while
    // disabled. The enable sends exactly one refresh, no scroll, and Browse once.
    const int a = ord->asInteger();
    rs->prior();
    const int b = ord->asInteger();
    rs->edit();
    ord->setAsInteger(a);
    rs->post();
    rs->locate("NRORDCNFMES", a);
    rs->edit();
    ord->setAsInteger(b);
    rs->post();
    rs->locate("NRORDCNFMES", b);
    rs->enableControls();
    QCOMPARE(l.states(), (QStringList{"state:Edit", "state:Browse"}));
    QCOMPARE(l.signals_.count("refresh"), 1);
    QCOMPARE(l.signals_.count("scroll"), 0);
}

void TestDataSource::bindingAndUnbinding()
{
    auto rs = configSet({1, 2});
    DataSource ds;
    Listener l(ds);
    // An unbound data source reads Inactive.
    QCOMPARE(ds.state(), DataSetState::Inactive);
    ds.setDataSet(rs.get());
    QCOMPARE(ds.dataSet(), rs.get());
    // Binding to an open set reports a refresh and then its Browse state.
    QCOMPARE(l.signals_, (QStringList{"refresh", "state:Browse"}));

    // A closed empty set, so switching to it reports Inactive.
    auto other = configSet({});
    other->close();
    l.clear();
    ds.setDataSet(other.get());
    QCOMPARE(l.states(), QStringList{"state:Inactive"});
    l.clear();
    rs->next(); // no longer bound
    QVERIFY(l.signals_.isEmpty());
    ds.setDataSet(nullptr);
    QCOMPARE(ds.state(), DataSetState::Inactive);
    l.clear();
    ds.setDataSet(other.get()); // inactive to inactive: no state to report
    QVERIFY(l.states().isEmpty());
    ds.setDataSet(nullptr);

    // Two data sources on one record set both hear it.
    DataSource a;
    DataSource b;
    a.setDataSet(rs.get());
    b.setDataSet(rs.get());
    QSignalSpy sa(&a, &DataSource::scrolled);
    QSignalSpy sb(&b, &DataSource::scrolled);
    rs->first();
    QCOMPARE(sa.count(), 1);
    QCOMPARE(sb.count(), 1);
}

void TestDataSource::recordSetDestroyedFirst()
{
    DataSource ds;
    {
        auto rs = configSet({1});
        ds.setDataSet(rs.get());
        QCOMPARE(ds.state(), DataSetState::Browse);
    }
    // Destroying the record set unbinds the data source and resets it to Inactive, so it is left
    // with no dangling set.
    QCOMPARE(ds.dataSet(), nullptr);
    QCOMPARE(ds.state(), DataSetState::Inactive);
}

void TestDataSource::dataSourceDestroyedFirst()
{
    auto rs = configSet({1, 2});
    {
        DataSource ds;
        ds.setDataSet(rs.get());
    }
    // After its data source is destroyed, the record set must still edit and post without
    // notifying anyone.
    Script().run(*rs, "next edit set post"); // nothing left to notify
    QCOMPARE(rs->state(), DataSetState::Browse);
}

QTEST_GUILESS_MAIN(TestDataSource)
#include "tst_datasource.moc"
