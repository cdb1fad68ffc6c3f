/*
 * Keeps one process-wide list of module names and file paths in a function-local static, created
 * on its first use. Registering a name already present replaces its path in place, so each name
 * appears at most once and keeps its original position.
 */
#include "host/util/Modules.h"

#include <QList>
#include <QPair>

namespace host {

namespace {

// Registration order is kept so the list reads in the order the modules were loaded.
QList<QPair<QString, QString>>& modules()
{
    static QList<QPair<QString, QString>> list;
    return list;
}

} // namespace

void registerModule(const QString& name, const QString& filePath)
{
    for (auto& entry : modules()) {
        if (entry.first == name) {
            entry.second = filePath;
            return;
        }
    }
    modules().append({name, filePath});
}

void unregisterModule(const QString& name)
{
    // Removes every entry with that name, and an unknown name leaves the list unchanged.
    modules().removeIf([&](const QPair<QString, QString>& entry) { return entry.first == name; });
}

QStringList loadedModules()
{
    QStringList names;
    for (const auto& entry : modules())
        names.append(entry.first);
    return names;
}

bool isModuleLoaded(const QString& name)
{
    for (const auto& entry : modules()) {
        if (entry.first == name)
            return true;
    }
    return false;
}

QString moduleFilePath(const QString& name)
{
    for (const auto& entry : modules()) {
        if (entry.first == name)
            return entry.second;
    }
    // A name that is not registered yields an empty path.
    return QString();
}

} // namespace host
