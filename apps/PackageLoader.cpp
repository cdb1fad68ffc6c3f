/*
 * Works out where to look for the package library and loads from the first place that works,
 * returning its path and IniProc entry point. packageCandidates lists the places; loadPackage
 * tries them in order, collecting each loader error so the final message names them all, while a
 * library that loads but lacks IniProc stops the search at once.
 */
#include "apps/PackageLoader.h"

#include "host/util/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace hostapp {

QStringList packageCandidates(const QString& location, const QString& programDir)
{
    const QString name = QString::fromLatin1(kPackageName);
    if (location.trimmed().isEmpty())
        return {QDir(programDir).absoluteFilePath(QStringLiteral("../lib/") + name), name};
    const QFileInfo info(location);
    if (info.isDir())
        return {QDir(info.absoluteFilePath()).absoluteFilePath(name)};
    return {info.absoluteFilePath()};
}

LoadedPackage loadPackage(const QString& location, const QString& programDir)
{
    QStringList failures;
    for (const QString& candidate : packageCandidates(location, programDir)) {
        QLibrary library(candidate);
        // Every symbol is bound now, so a package built against another host layer is
        // refused here with the loader's reason instead of failing in the middle of a screen.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library.load()) {
            failures << QStringLiteral("  %1: %2").arg(candidate, library.errorString());
            continue;
        }
        auto iniProc = reinterpret_cast<IniProcFunction>(library.resolve("IniProc"));
        // The search ends here instead of trying later candidates; the library is unloaded before
        // the error is thrown.
        if (!iniProc) {
            const QString file = library.fileName();
            library.unload();
            throw host::Error(QStringLiteral("O pacote %1 (%2) não exporta o ponto de entrada IniProc.")
                                  .arg(QString::fromLatin1(kPackageName), file));
        }
        // The QLibrary object is destroyed here, but its destructor does not unload, so the
        // library and IniProc stay valid.
        return LoadedPackage{library.fileName(), iniProc};
    }
    throw host::Error(QStringLiteral("O pacote %1 não foi encontrado ou não pôde ser carregado:\n%2")
                          .arg(QString::fromLatin1(kPackageName), failures.join(QLatin1Char('\n'))));
}

} // namespace hostapp
