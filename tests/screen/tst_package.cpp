// The run-time package as the host uses it: loaded by name, its entry points and globals
// looked up by their plain names, IniProc and CriaConfigMes opening the screen modally.
#include "host/forms/Application.h"
#include "host/net/CallWait.h"
#include "host/util/Errors.h"
#include "host/util/Modules.h"
#include "package/Cli_pla00119.h"
#include "package/PackageInfo.h"
#include "support/ScreenFixture.h"

#include <QLibrary>
#include <QTimer>
#include <QtTest>

#include <functional>

using testsupport::ScreenFixture;

namespace {

// The first of April, used both as a date and, through dateToDays, as a day number.
const QDate kApril(2025, 4, 1);

// What a modal form showed while it was open.
struct Seen {
    // Stays null if no form appeared before the polling limit.
    TfrmConfigMes* form = nullptr;
    QString branch, service, branchName;
    // The day number the date picker reports, compared with the exact value passed in.
    double month = 0;
    // -1 means the rows were not read, either because no form was seen or because the set was
    // inactive.
    int rows = -1;
    // False when the 30-second limit ran out before the form was ready.
    bool loaded = false;
    bool modal = false;
};

// Watches for the next modal form to finish its first activation, notes what it shows and
// closes it, so that the entry point returns.
void closeWhenLoaded(Seen& seen, TfrmConfigMes** global, bool* firstActivation)
{
    // A parentless timer, deleted through deleteLater once it has recorded a form or given up. It
    // must be started before the entry point, which returns only after the window is closed. It
    // fires from inside that window's event loop.
    auto* timer = new QTimer;
    // Shared, so the copy held by the lambda keeps the clock alive.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, started, &seen, global, firstActivation] {
        // Read through the package's global on each tick, so the newest instance is the one
        // watched.
        TfrmConfigMes* form = *global;
        // The window keeps running its events while the server is asked: loaded means the
        // first activation is over and no call is waiting.
        const bool ready = form && form->isVisible() && !*firstActivation && !host::CallWait::instance().waiting();
        // Polls every 10 ms until the form is ready or 30000 ms have passed. On the timeout path,
        // a form that exists is still recorded, with loaded false, and closed.
        if (!ready && started->elapsed() < 30000)
            return;
        if (form) {
            seen.form = form;
            seen.loaded = ready;
            seen.modal = form->isModal();
            seen.branch = form->medCdFilial->text();
            seen.service = form->medCdServico->text();
            seen.month = form->depMes->dateValue();
            seen.branchName = form->edtNmFilial->text();
            seen.rows = form->cdsConfig->active() ? form->cdsConfig->recordCount() : -1;
            form->close();
        }
        // The timer goes after one recording, so each entry-point call needs its own
        // closeWhenLoaded.
        timer->deleteLater();
    });
    timer->start(10);
}

} // namespace

class TestPackage : public QObject {
    Q_OBJECT

    QLibrary library;
    // Resolved once in initTestCase and shared by every test.
    IniProcFunction iniProc = nullptr;
    CriaConfigMesFunction criaConfigMes = nullptr;
    // Points into the package's own data, so dereferencing it gives that variable's current value.
    TfrmConfigMes** frmConfigMesGlobal = nullptr;
    // The package's first-activation flag, read by closeWhenLoaded.
    bool* boPrimVezGlobal = nullptr;

private slots:
    void initTestCase()
    {
        library.setFileName(testsupport::libDir() + QStringLiteral("/libPKG_PLA00119.so"));
        QVERIFY2(library.load(), qPrintable(library.errorString()));
        // Symbols are looked up by their plain names. A failed resolve gives a null pointer, which
        // the check below catches.
        iniProc = reinterpret_cast<IniProcFunction>(library.resolve("IniProc"));
        criaConfigMes = reinterpret_cast<CriaConfigMesFunction>(library.resolve("CriaConfigMes"));
        frmConfigMesGlobal = reinterpret_cast<TfrmConfigMes**>(library.resolve("frmConfigMes"));
        boPrimVezGlobal = reinterpret_cast<bool*>(library.resolve("boPrimVez"));
        QVERIFY(iniProc && criaConfigMes && frmConfigMesGlobal && boPrimVezGlobal);
    }

    void moduleRegistered()
    {
        // Loading the library is enough for the host to list the module.
        QVERIFY(host::isModuleLoaded(QStringLiteral("PKG_PLA00119")));
        QVERIFY(host::loadedModules().contains(QStringLiteral("PKG_PLA00119")));
        // No language resource module lies beside the build: the package's own texts.
        auto resourceModule = reinterpret_cast<const char* (*)()>(library.resolve("GetResourceModule"));
        QVERIFY(resourceModule);
        QCOMPARE(QString::fromLocal8Bit(resourceModule()), QString());
    }

    void packageInfo()
    {
        auto getInfo = reinterpret_cast<GetPackageInfoTableFunction>(library.resolve("GetPackageInfoTable"));
        QVERIFY(getInfo);
        const PackageInfoTable* info = getInfo();
        // The table's strings are read as Latin-1.
        QCOMPARE(QString::fromLatin1(info->name), QStringLiteral("PKG_PLA00119"));
        QVERIFY(info->runTimeOnly);
        QVERIFY(info->neverBuild);
        QCOMPARE(QString::fromLatin1(info->kind), QStringLiteral("run-time only, never rebuilt implicitly"));
        QStringList required;
        // requiredCount and containedCount bound the two name arrays.
        for (int i = 0; i < info->requiredCount; ++i)
            required << QString::fromLatin1(info->requiredPackages[i]);
        QCOMPARE(required, QStringList({"_zun", "_rtl", "_qr", "_lib", "_ger", "_frm", "_db", "_vcl"}));
        QStringList units;
        for (int i = 0; i < info->containedCount; ++i)
            units << QString::fromLatin1(info->containedUnits[i]);
        QCOMPARE(units, QStringList({"Pkg_pla00119", "Cli_pla00119", "SysInit"}));
        QCOMPARE(QList<unsigned>(std::begin(info->version), std::end(info->version)), QList<unsigned>({6, 10, 25, 0}));
        QCOMPARE(QString::fromLatin1(info->versionText), QStringLiteral("6.10.025"));
        QCOMPARE(info->languageId, 0x0416u);
        QCOMPARE(QString::fromLatin1(info->language), QStringLiteral("Portuguese (Brazil)"));
    }

    // A null variant is the only argument check: nothing opens, the global keeps its value.
    void nullVariantOpensNothing_data()
    {
        QTest::addColumn<QVariant>("args");
        QTest::newRow("invalid") << QVariant();
        QTest::newRow("null pointer") << QVariant::fromValue(nullptr);
    }
    void nullVariantOpensNothing()
    {
        QFETCH(QVariant, args);
        ScreenFixture fx;
        // A form opened by the fixture first gives the global a known non-null value to compare
        // against.
        TfrmConfigMes* earlier = fx.open("0001", "00001", kApril);
        QCOMPARE(*frmConfigMesGlobal, earlier);
        const int forms = host::HostApplication::instance().ownedForms().size();

        // Both the invalid variant and a variant holding nullptr must return without opening or
        // replacing anything.
        iniProc(args);

        QCOMPARE(*frmConfigMesGlobal, earlier);
        QCOMPARE(host::HostApplication::instance().ownedForms().size(), forms);
    }

    // IniProc with [branch, service, month] opens exactly what CriaConfigMes opens.
    void opensModally_data()
    {
        QTest::addColumn<bool>("throughIniProc");
        QTest::addColumn<QVariant>("args");
        QTest::addColumn<double>("month");
        // Every case expects the same day number, whatever form the month argument takes.
        const double april15 = host::dateToDays(QDate(2025, 4, 15));
        QTest::newRow("CriaConfigMes") << false << QVariant() << april15;
        QTest::newRow("IniProc, a date") << true << QVariant(QVariantList{"0001", "00001", QDate(2025, 4, 15)})
                                         << april15;
        QTest::newRow("IniProc, a date-time")
            << true << QVariant(QVariantList{"0001", "00001", QDateTime(QDate(2025, 4, 15), QTime(10, 30))}) << april15;
        QTest::newRow("IniProc, a day number") << true << QVariant(QVariantList{"0001", "00001", april15}) << april15;
        // An integer service code is accepted and shown as 2, without padding, so the branch name
        // and rows are not checked for this case.
        QTest::newRow("IniProc, numbers as codes") << true << QVariant(QVariantList{"0001", 2, april15}) << april15;
        // Elements after the third are ignored.
        QTest::newRow("IniProc, extra elements")
            << true << QVariant(QVariantList{"0001", "00001", april15, "ignored"}) << april15;
    }
    void opensModally()
    {
        QFETCH(bool, throughIniProc);
        QFETCH(QVariant, args);
        QFETCH(double, month);
        ScreenFixture fx;
        Seen seen;
        // Set up before the call, since the call comes back only after the timer closes the
        // window.
        closeWhenLoaded(seen, frmConfigMesGlobal, boPrimVezGlobal);

        if (throughIniProc)
            iniProc(args);
        else
            criaConfigMes(QStringLiteral("0001"), QStringLiteral("00001"), month);

        QVERIFY(seen.form);
        QVERIFY2(seen.loaded, "the form did not finish loading while open");
        QVERIFY(seen.modal);
        QCOMPARE(seen.branch, QStringLiteral("0001"));
        // Only an integer second element changes the expected service text.
        const bool numericService = throughIniProc && args.toList().at(1).typeId() == QMetaType::Int;
        QCOMPARE(seen.service, numericService ? QStringLiteral("2") : QStringLiteral("00001"));
        QCOMPARE(seen.month, month); // not moved to the first day of the month
        if (!numericService) {
            QCOMPARE(seen.branchName, QStringLiteral("RESTAURANTE CENTRAL SÃO PAULO"));
            // Branch 0001, service 00001 holds 9 rows in the fixture's April data.
            QCOMPARE(seen.rows, 9);
        }
        // The instance outlives the modal window, owned by the host application.
        QCOMPARE(*frmConfigMesGlobal, seen.form);
        QVERIFY(host::HostApplication::instance().ownedForms().contains(seen.form));
        QVERIFY(!seen.form->isVisible());
        // The first-activation flag is cleared once the form has loaded, and no dialog of any kind
        // was shown.
        QVERIFY(!*boPrimVezGlobal);
        QVERIFY2(fx.dialogs().shown.isEmpty(), qPrintable(fx.dialogs().texts().join('\n')));
    }

    // Each call creates a new instance, and each instance loads on its own activation.
    void twoCallsTwoInstances()
    {
        ScreenFixture fx;
        Seen first, second;
        closeWhenLoaded(first, frmConfigMesGlobal, boPrimVezGlobal);
        criaConfigMes(QStringLiteral("0001"), QStringLiteral("00001"), host::dateToDays(kApril));
        // The second watcher starts only after the first call returns, so each watcher sees its
        // own instance.
        closeWhenLoaded(second, frmConfigMesGlobal, boPrimVezGlobal);
        iniProc(QVariantList{"0001", "00002", kApril});

        QVERIFY(first.form && second.form);
        QVERIFY(first.form != second.form);
        QVERIFY(first.loaded && second.loaded);
        QCOMPARE(first.rows, 9);
        // Service 00002 holds 3 rows, which shows the second instance loaded its own month.
        QCOMPARE(second.rows, 3);
        QCOMPARE(*frmConfigMesGlobal, second.form);
        const QList<QWidget*> owned = host::HostApplication::instance().ownedForms();
        QVERIFY(owned.contains(first.form) && owned.contains(second.form));
        QCOMPARE(fx.dialogs().busy.size(), 4); // one loading bracket each
    }

    // Wrong arguments reach the caller as an exception; nothing is opened. The elements
    // are read from the last to the first.
    void wrongArguments_data()
    {
        QTest::addColumn<QVariant>("args");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("not an array") << QVariant(QStringLiteral("0001")) << "vetor";
        // A QStringList is refused as not an array, even though its three texts look valid.
        QTest::newRow("a string list") << QVariant(QStringList{"0001", "00001", "45748"}) << "vetor";
        // Both short lists report the required element count of 3.
        QTest::newRow("empty array") << QVariant(QVariantList{}) << "3";
        QTest::newRow("two elements") << QVariant(QVariantList{"0001", "00001"}) << "3";
        QTest::newRow("month not a date") << QVariant(QVariantList{"0001", "00001", "abril"}) << "elemento 2";
        QTest::newRow("month null") << QVariant(QVariantList{"0001", "00001", QVariant()}) << "elemento 2";
        QTest::newRow("service an array")
            << QVariant(QVariantList{"0001", QVariantList{"00001"}, kApril}) << "elemento 1";
        QTest::newRow("branch a map") << QVariant(QVariantList{QVariantMap{{"a", 1}}, "00001", kApril})
                                      << "elemento 0";
        // Branch and month are both wrong, and the message names element 2, so the month is
        // checked before the branch.
        QTest::newRow("month read first") << QVariant(QVariantList{QVariantMap{}, "00001", "abril"}) << "elemento 2";
    }
    void wrongArguments()
    {
        QFETCH(QVariant, args);
        QFETCH(QString, mentions);
        ScreenFixture fx;
        TfrmConfigMes* before = *frmConfigMesGlobal;
        const int forms = host::HostApplication::instance().ownedForms().size();

        QString message;
        try {
            iniProc(args);
        } catch (const host::Error& e) {
            message = e.message();
        }
        QVERIFY2(!message.isEmpty(), "no exception reached the caller");
        QVERIFY2(message.contains(mentions), qPrintable(message));
        // A refused call leaves the global and the owned forms as they were.
        QCOMPARE(*frmConfigMesGlobal, before);
        QCOMPARE(host::HostApplication::instance().ownedForms().size(), forms);
    }
};

QTEST_MAIN(TestPackage)
#include "tst_package.moc"
