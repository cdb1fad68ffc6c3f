#pragma once
// The package descriptor the host's package loader reads: what kind of package this is,
// which packages must be loaded before it, which units it contains, and its version and
// language. Looked up by the plain name GetPackageInfoTable.
#define PLA_PACKAGE_EXPORT __attribute__((visibility("default")))

extern "C" {

struct PackageInfoTable {
    const char* name;            // the module, "PKG_PLA00119"
    const char* kind;            // human-readable kind
    bool runTimeOnly;            // loaded by applications, never by a designer
    bool neverBuild;             // never rebuilt implicitly
    const char* const* requiredPackages; // in load order
    int requiredCount;
    const char* const* containedUnits;
    int containedCount;
    unsigned version[4];         // file and product version: major, minor, release, build
    const char* versionText;     // as written in the version strings
    unsigned languageId;         // 0x0416: Portuguese (Brazil)
    const char* language;
};

using GetPackageInfoTableFunction = const PackageInfoTable* (*)();

PLA_PACKAGE_EXPORT const PackageInfoTable* GetPackageInfoTable();

// The language resource module in use: the file found beside the package when loading,
// or "" when the package uses its own texts.
PLA_PACKAGE_EXPORT const char* GetResourceModule();

} // extern "C"
