#pragma once
// The definition of one field of a record set, as carried in data packets.
#include <QList>
#include <QString>
#include <QVariant>

namespace host {

enum class FieldType {
    String,      // variable-length string of at most `size` characters
    FixedString, // fixed-length character field of `size`; kept exactly as stored
    Float,       // double
    DateTime,    // double: days since 1899-12-30 (host/util/DateTime.h)
};

enum class Alignment { Left, Right, Center };

// Provider flags decide whether the field takes part in automatic key, where and
// update resolution on the server; an empty set means none.
enum ProviderFlag { InKey = 0x1, InWhere = 0x2, InUpdate = 0x4 };

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters for strings; 0 for numbers and dates
    QString displayLabel; // empty: the name is used where a caption is needed
    int displayWidth = 0; // 0: the size (strings) or 10 (numbers)
    bool visible = true;
    Alignment alignment = Alignment::Left;
    QString origin;       // database column, e.g. DBCORVANE.CNFCAMES.CDFILIAL
    int providerFlags = InWhere | InUpdate;

    bool operator==(const FieldDef&) const = default;

    // A value normalised to this field's type: null stays null, strings are cut to
    // the size, numbers and dates become doubles. Throws host::Error when the value
    // cannot be converted.
    QVariant normalise(const QVariant& value) const;
    // True when normalise would return the value unchanged (what packets and queries
    // deliver), so loading and encoding a month can copy instead of converting again.
    bool isNormal(const QVariant& value) const;
};

using FieldDefs = QList<FieldDef>;

QString fieldTypeName(FieldType type);

// A field definition in one call, with the attributes the definitions usually set.
FieldDef makeFieldDef(const char* name, FieldType type, int size, const QString& label = QString(),
                      bool visible = true, const QString& origin = QString(),
                      int providerFlags = InWhere | InUpdate);

} // namespace host
