#pragma once
// The history of one month's configuration: the entries (date and time, user, how many
// rows were inserted, changed and deleted), newest first and a page at a time, and for
// the selected entry a readable table of its changes: dish type, change, the column's
// display label, the old value and the new one.
#include <QDialog>
#include <QList>
#include <QPair>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // Both throw host::Error (or host::Abort after showing the error) when they cannot answer.
    using PageLoader = std::function<QVariantMap(qint64 beforeId, int pageSize)>;
    using ChangesLoader = std::function<QVariantList(qint64 id)>;
    // Field name and display label of each column shown, in the order shown.
    using Columns = QList<QPair<QString, QString>>;

    static constexpr int kPageSize = 50;

    HistoryDialog(const QString& caption, Columns columns, PageLoader pages, ChangesLoader changes,
                  QWidget* parent = nullptr);

    QLabel* lblVazio;
    QTableWidget* tblEntradas;
    QTableWidget* tblAlteracoes;
    QPushButton* btnMaisAntigas;
    QPushButton* btnFechar;

    // The rows of the changes table for one entry's changes (also used by tests).
    static QList<QStringList> readableChanges(const QVariantList& changes, const Columns& columns);

public slots:
    void loadMore();   // the next page of older entries
    void showSelected(); // the changes of the selected entry

private:
    Columns m_columns;
    PageLoader m_pages;
    ChangesLoader m_changes;
    qint64 m_oldestId = 0;
    bool m_more = true;
};
