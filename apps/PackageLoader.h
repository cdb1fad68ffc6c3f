#pragma once
// Finds the run-time package PKG_PLA00119 and its entry point IniProc at run time, the
// way the host application loads its screens: by name, never linked in.
#include <QString>
#include <QStringList>
#include <QVariant>

namespace hostapp {

// extern "C" void IniProc(const QVariant& Args): Args is null (nothing opens) or the list
// {branch (string), service (string), month (double, days since 1899-12-30)}.
using IniProcFunction = void (*)(const QVariant& args);

struct LoadedPackage {
    QString filePath;
    IniProcFunction iniProc = nullptr;
};

inline constexpr char kPackageName[] = "PKG_PLA00119";

// The places tried, in order. `location` is a library file or a folder; when it is empty
// the package is looked for in ../lib beside the program, then by name on the library path.
QStringList packageCandidates(const QString& location, const QString& programDir);

// Loads the first candidate that loads and resolves IniProc. Throws host::Error naming
// every place tried and why it failed, or the package that lacks the entry point. The
// package stays loaded for the life of the process (its forms live in the host's windows).
LoadedPackage loadPackage(const QString& location, const QString& programDir);

} // namespace hostapp
