// The package's main unit: registration in the host's module list when the library is
// loaded, the language resource module, and the package descriptor. No screen logic.
#include "package/PackageInfo.h"

#include "host/util/Modules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

#include <dlfcn.h>

namespace {

const char* const kModuleName = "PKG_PLA00119";
const char* const kRequires[] = {"_zun", "_rtl", "_qr", "_lib", "_ger", "_frm", "_db", "_vcl"};
const char* const kContains[] = {"Pkg_pla00119", "Cli_pla00119", "SysInit"};

const PackageInfoTable kPackageInfo = {
    kModuleName,
    "run-time only, never rebuilt implicitly",
    true,
    true,
    kRequires,
    int(std::size(kRequires)),
    kContains,
    int(std::size(kContains)),
    {6, 10, 25, 0},
    "6.10.025",
    0x0416,
    "Portuguese (Brazil)",
};

// The file this package was loaded from.
QString ownFilePath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&GetPackageInfoTable), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
    return QString();
}

// A language resource module is a translation file beside the package named after it and
// the language: PKG_PLA00119.pt_BR.qm (the user's locale first, then the package's own
// language).
QString findResourceModule(const QString& packagePath)
{
    if (packagePath.isEmpty())
        return QString();
    const QDir dir = QFileInfo(packagePath).absoluteDir();
    QStringList candidates;
    const QString systemLocale = QLocale::system().name();
    if (!systemLocale.isEmpty() && systemLocale != QLatin1String("C"))
        candidates << QStringLiteral("%1.%2.qm").arg(QLatin1String(kModuleName), systemLocale);
    candidates << QStringLiteral("%1.pt_BR.qm").arg(QLatin1String(kModuleName));
    for (const QString& name : candidates) {
        const QString path = dir.filePath(name);
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}

struct PackageModule {
    QString filePath;
    QString resourcePath;
    QByteArray resourcePathBytes;
    QTranslator* translator = nullptr;

    PackageModule()
    {
        filePath = ownFilePath();
        host::registerModule(QLatin1String(kModuleName), filePath);
        const QString candidate = findResourceModule(filePath);
        if (candidate.isEmpty())
            return; // the package's own texts
        auto* loaded = new QTranslator;
        if (!loaded->load(candidate)) {
            delete loaded;
            return;
        }
        translator = loaded;
        resourcePath = candidate;
        resourcePathBytes = candidate.toLocal8Bit();
        if (QCoreApplication::instance())
            QCoreApplication::installTranslator(translator);
        else
            qAddPreRoutine(&installWhenApplicationStarts);
    }

    ~PackageModule()
    {
        if (translator) {
            if (QCoreApplication::instance())
                QCoreApplication::removeTranslator(translator);
            delete translator;
            translator = nullptr;
        }
        host::unregisterModule(QLatin1String(kModuleName));
    }

    static void installWhenApplicationStarts();
};

PackageModule& packageModule()
{
    static PackageModule module;
    return module;
}

void PackageModule::installWhenApplicationStarts()
{
    if (packageModule().translator)
        QCoreApplication::installTranslator(packageModule().translator);
}

// Loading the library registers it; unloading unregisters it.
[[maybe_unused]] const bool kRegistered = (packageModule(), true);

} // namespace

extern "C" {

const PackageInfoTable* GetPackageInfoTable()
{
    return &kPackageInfo;
}

const char* GetResourceModule()
{
    return packageModule().resourcePathBytes.constData();
}

} // extern "C"
