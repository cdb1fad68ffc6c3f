#pragma once
// Small helpers for the form framework's tests: a scripted dialog service installed for
// the scope of a test, and record sets with a few fields and rows.
#include "host/data/DataSource.h"
#include "host/data/Packet.h"
#include "host/data/RecordSet.h"
#include "host/forms/ScriptedDialogs.h"

#include <memory>

namespace formstest {

// Installs a ScriptedDialogs for as long as it lives; the real dialogs come back after.
class ScriptedScope {
public:
    ScriptedScope()
    {
        auto scripted = std::make_unique<host::ScriptedDialogs>();
        dialogs = scripted.get();
        m_previous = host::setDialogService(std::move(scripted));
    }
    ~ScriptedScope() { host::setDialogService(std::move(m_previous)); }
    host::ScriptedDialogs* dialogs;

private:
    std::unique_ptr<host::DialogService> m_previous;
};

inline host::FieldDef fieldDef(const QString& name, host::FieldType type, int size, const QString& label,
                               bool visible = true)
{
    host::FieldDef def;
    def.name = name;
    def.type = type;
    def.size = size;
    def.displayLabel = label;
    def.visible = visible;
    return def;
}

// CODE string 2 "Código", NAME string 15 "Nome", FLAG string 1 "Marca",
// QTY float "Qtde", NOTE string 5 hidden.
inline host::FieldDefs sampleDefs()
{
    return {fieldDef("CODE", host::FieldType::String, 2, "Código"),
            fieldDef("NAME", host::FieldType::String, 15, "Nome"),
            fieldDef("FLAG", host::FieldType::String, 1, "Marca"),
            fieldDef("QTY", host::FieldType::Float, 0, "Qtde"),
            fieldDef("NOTE", host::FieldType::String, 5, "Nota", false)};
}

inline host::Packet packetOf(const host::FieldDefs& defs, const QList<QVariantList>& rows)
{
    host::Packet packet;
    packet.fields = defs;
    for (const QVariantList& values : rows) {
        host::PacketRow row;
        row.values = values;
        packet.rows.append(row);
    }
    return packet;
}

// Rows "01".."nn" named "Nome 1".., FLAG alternating "S"/"N", QTY = row number.
inline QList<QVariantList> sampleRows(int count)
{
    QList<QVariantList> rows;
    for (int i = 1; i <= count; ++i)
        rows.append({QString::asprintf("%02d", i % 100), QStringLiteral("Nome %1").arg(i),
                     i % 2 ? QStringLiteral("S") : QStringLiteral("N"), double(i), QStringLiteral("n%1").arg(i)});
    return rows;
}

inline void load(host::RecordSet* set, int rows)
{
    set->setData(packetOf(sampleDefs(), sampleRows(rows)));
}

} // namespace formstest
