#pragma once
// One field of a record set: reads and writes the current row's value.
#include "host/data/FieldDef.h"

#include <QString>
#include <QVariant>

#include <functional>

namespace host {

class RecordSet;

class Field {
public:
    Field(RecordSet* owner, int index, FieldDef def);

    RecordSet* dataSet() const { return m_owner; }
    int index() const { return m_index; }
    const FieldDef& def() const { return m_def; }
    const QString& fieldName() const { return m_def.name; }
    FieldType dataType() const { return m_def.type; }
    int size() const { return m_def.size; }
    QString displayLabel() const { return m_def.displayLabel.isEmpty() ? m_def.name : m_def.displayLabel; }
    void setDisplayLabel(const QString& label) { m_def.displayLabel = label; }
    int displayWidth() const;
    void setDisplayWidth(int width) { m_def.displayWidth = width; }
    bool visible() const { return m_def.visible; }
    void setVisible(bool visible) { m_def.visible = visible; }
    Alignment alignment() const { return m_def.alignment; }
    void setAlignment(Alignment a) { m_def.alignment = a; }
    const QString& origin() const { return m_def.origin; }
    int providerFlags() const { return m_def.providerFlags; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    // The current row's value (null when there is no current row).
    QVariant value() const;
    bool isNull() const;
    QString asString() const;      // null gives ""
    int asInteger() const;         // null gives 0; floats are truncated toward zero
    double asFloat() const;        // null gives 0
    double asDateTime() const;     // days since 1899-12-30; null gives 0

    // Writing needs the record set in edit or insert state (a data-aware control calls
    // edit() first); otherwise, or for a read-only field, it throws host::Error.
    // The value is normalised to the field's type (strings cut to the size).
    void setValue(const QVariant& value);
    void setAsString(const QString& text) { setValue(text); }
    void setAsInteger(int v) { setValue(double(v)); }
    void setAsFloat(double v) { setValue(v); }
    void setAsDateTime(double days) { setValue(days); }
    void clear() { setValue(QVariant()); }

    // Text for display (displayText true) or for an editor (false): the get-text
    // handler's when one is attached, otherwise asString().
    QString text(bool displayText = true);
    QString displayText() { return text(true); }
    std::function<void(Field* sender, QString& text, bool displayText)> onGetText;

    // Asks the controls bound to the record set to focus this field (a grid selects its column).
    void focusControl();

private:
    RecordSet* m_owner;
    int m_index;
    FieldDef m_def;
    bool m_readOnly = false;
};

} // namespace host
