#pragma once
// The record navigator: first, prior, next and last over the data source's record set.
// Buttons towards an end the cursor is at are disabled; all are disabled while the record
// set is closed. A move that a record-set rule refuses goes through the exception boundary.
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace host {

class DataSource;

class DBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit DBNavigator(QWidget* parent = nullptr);

    DataSource* dataSource() const { return m_source; }
    void setDataSource(DataSource* source);

    // Buttons, named nbFirst, nbPrior, nbNext and nbLast.
    QToolButton* firstButton() const { return m_first; }
    QToolButton* priorButton() const { return m_prior; }
    QToolButton* nextButton() const { return m_next; }
    QToolButton* lastButton() const { return m_last; }

public slots:
    void refresh();

private:
    QToolButton* makeButton(const char* name, int standardIcon, const QString& hint);

    QPointer<DataSource> m_source;
    QToolButton* m_first;
    QToolButton* m_prior;
    QToolButton* m_next;
    QToolButton* m_last;
};

} // namespace host
