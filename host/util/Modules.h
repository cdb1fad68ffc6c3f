#pragma once
// The host's list of loaded run-time modules (packages register themselves on load).
#include <QString>
#include <QStringList>

namespace host {

void registerModule(const QString& name, const QString& filePath);
void unregisterModule(const QString& name);
QStringList loadedModules();
bool isModuleLoaded(const QString& name);
QString moduleFilePath(const QString& name); // "" when not loaded

} // namespace host
