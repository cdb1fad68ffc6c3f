#pragma once
// The exports of the screen unit: the two entry points that open the month menu
// configuration screen and the two globals shared by its form instances (declared with
// the form in screen/TfrmConfigMes.h). The host finds them by these plain names.
#include <QString>
#include <QVariant>

#define PLA_EXPORT __attribute__((visibility("default")))

extern "C" {

// Opens the screen for branch, service and a date in the month; Args is a variant array
// [branch, service, month]. A null variant does nothing. Returns when the screen closes.
PLA_EXPORT void IniProc(const QVariant& Args);

// Opens the screen modally for the branch, the service and the month (a date-time value,
// days since 1899-12-30). Returns when the screen closes.
PLA_EXPORT void CriaConfigMes(const QString& CdFilial, const QString& CdServico, double Mes);

} // extern "C"

// How the host calls the entry points once it has looked them up by name.
using IniProcFunction = void (*)(const QVariant&);
using CriaConfigMesFunction = void (*)(const QString&, const QString&, double);
