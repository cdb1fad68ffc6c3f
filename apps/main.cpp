// The host program: the application's main form, the shared database connection, the host
// settings the screens ask for, and the run-time package PKG_PLA00119 loaded by name.
#include "apps/Console.h"
#include "apps/HostOptions.h"
#include "apps/MainWindow.h"
#include "apps/PackageLoader.h"
#include "apps/ScreenshotTaker.h"
#include "host/forms/Application.h"
#include "host/forms/PortugueseLocale.h"
#include "host/util/Corvane.h"
#include "host/util/DatabaseUrl.h"
#include "host/util/Errors.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QTimer>

namespace {

using namespace hostapp;

// Exit status for a failure after the command line was understood; 2 is kept for a command line
// that could not be parsed, and 0 for success or help.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

bool hasDisplay()
{
    // Any one of these variables counts as a display, so QT_QPA_PLATFORM naming any platform,
    // offscreen included, lets the program start without DISPLAY.
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

QStringList rawArguments(int argc, char** argv)
{
    QStringList arguments;
    // Every argument, the program name at index 0 included, is decoded from the local 8-bit
    // encoding before any application object exists.
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// Startup failures go to stderr and, when someone is looking at a screen, to a dialog.
void reportStartupError(const QString& text, bool unattended)
{
    printError(text);
    // No dialog in an unattended run or on the offscreen platform, where nobody could close a
    // modal box and startup would wait on it.
    if (!unattended && QGuiApplication::platformName() != QLatin1String("offscreen"))
        QMessageBox::critical(nullptr, QStringLiteral("Gestão de Refeições"), text);
}

} // namespace

int main(int argc, char** argv)
{
    HostOptions options;
    try {
        // Parsed before the application object so that a wrong command line is reported
        // even where no window could be opened.
        options = parseHostOptions(rawArguments(argc, argv), QProcessEnvironment::systemEnvironment(), QString());
    } catch (const UsageError& error) {
        printError(error.message);
        std::fprintf(stderr, "%s", usageText().toUtf8().constData());
        return kExitUsage;
    }
    if (options.helpRequested) {
        printLine(usageText());
        return 0;
    }
    // A screenshot file makes the whole run unattended: no dialogs, the offscreen platform when
    // there is no display, and an exit status that also needs the picture.
    const bool unattended = !options.screenshotFile.isEmpty();
    if (!hasDisplay()) {
        if (!unattended) {
            printError(QStringLiteral("não há display (DISPLAY ou WAYLAND_DISPLAY). Use --screenshot ARQUIVO "
                                      "ou QT_QPA_PLATFORM=offscreen."));
            return kExitFailure;
        }
        // Set before QApplication is built, because Qt picks the platform plugin in that
        // constructor.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("host"));
    QApplication::setApplicationDisplayName(QStringLiteral("Gestão de Refeições"));
    host::installBrazilianPortuguese(app);

    const QString programDir = QCoreApplication::applicationDirPath();
    // A blank --db falls back to demo.sqlite one directory above the executable, e.g. a program in
    // …/build/bin gets sqlite:…/build/demo.sqlite.
    const bool demoDatabase = options.databaseUrl.trimmed().isEmpty();
    if (demoDatabase)
        options.databaseUrl = QStringLiteral("sqlite:") + QDir::cleanPath(programDir + QStringLiteral("/../demo.sqlite"));

    // Filled from the options before the database opens and the package loads; the connection name
    // used below is read back from these settings.
    host::HostSettings& settings = host::hostSettings();
    settings.databaseUrl = options.databaseUrl;
    settings.webUrl = options.serverHost;
    settings.webPort = options.serverPort;
    settings.token = options.token;
    settings.user = options.user;
    settings.tls = options.tls;
    settings.tlsCaFile = options.tlsCaFile;
    settings.callTimeoutSeconds = options.timeoutSeconds;

    QString description;
    try {
        // Opens the connection under the settings' connection name, the same name the main window
        // is given further down.
        host::openDatabase(options.databaseUrl, settings.connectionName);
        description = QStringLiteral("Banco: %1   Servidor de aplicação: %2:%3")
                          .arg(host::DatabaseUrl::parse(options.databaseUrl).display(), options.serverHost)
                          .arg(options.serverPort);
    } catch (const host::Error& error) {
        QString text = error.message();
        // The hint is added only for the demo fallback, since an explicit --db names a database
        // the user chose.
        if (demoDatabase)
            text += QStringLiteral("\nCrie o banco de demonstração com build/bin/demo-db ou indique outro com --db.");
        reportStartupError(text, unattended);
        return kExitFailure;
    }

    // A package that cannot be found or loaded ends startup with the same reporting as a database
    // failure.
    LoadedPackage package;
    try {
        package = loadPackage(options.packageLocation, programDir);
    } catch (const host::Error& error) {
        reportStartupError(error.message(), unattended);
        return kExitFailure;
    }

    MainWindow window(package.iniProc, settings.connectionName, description);
    // Dialogs are shown only when someone is watching the screen.
    window.setShowDialogs(!unattended);
    host::HostApplication::instance().setMainForm(&window);
    window.show();

    ScreenshotTaker screenshot(options.screenshotFile);
    // Only when the command line names a screen to open at once: the picture taker starts watching
    // first, and the zero-delay timer runs openScreen once the event loop is running.
    if (options.opensAtOnce()) {
        if (unattended)
            screenshot.start();
        QTimer::singleShot(0, &window, [&] {
            const bool opened = window.openScreen(options.branch, options.service, options.month);
            // In an unattended run success also needs the picture saved with no error, e.g. a
            // screen opened without a picture still gives exit status 1.
            const bool pictured = !unattended || screenshot.succeeded();
            QCoreApplication::exit(opened && pictured ? 0 : kExitFailure);
        });
    }

    const int result = QApplication::exec();
    // The package's forms belong to the host; they go before the package's code could.
    host::HostApplication::instance().freeForms();
    return result;
}
