#pragma once
// A data-aware label: shows one field of the data source's current row (through the
// field's get-text handler, when it has one) and follows the cursor and the edits.
#include <QLabel>
#include <QPointer>

namespace host {

class DataSource;

class DBText : public QLabel {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr);

    DataSource* dataSource() const { return m_source; }
    void setDataSource(DataSource* source);
    QString dataField() const { return m_fieldName; }
    void setDataField(const QString& fieldName);

public slots:
    void refresh();

private:
    QPointer<DataSource> m_source;
    QString m_fieldName;
};

} // namespace host
