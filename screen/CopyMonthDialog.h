#pragma once
// The small dialog of "Copiar de outro mês...": a branch and a service (the screen's own
// by default) and the months that have a configuration for them, newest first, each with
// its number of rows. The months come from a loader the form supplies (a server call);
// changing the branch or the service and pressing Buscar asks again.
#include <QDate>
#include <QDialog>
#include <QVariantList>

#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;
class QDialogButtonBox;

class CopyMonthDialog : public QDialog {
    Q_OBJECT
public:
    // [{"month": QDate, "rows": count}, ...]; throws host::Error when it cannot answer.
    using MonthsLoader = std::function<QVariantList(const QString& branch, const QString& service)>;

    // `target` is the screen's month: it is not offered for its own branch and service,
    // and the month before it is chosen when present.
    CopyMonthDialog(const QString& branch, const QString& service, const QDate& target, MonthsLoader loader,
                    QWidget* parent = nullptr);

    QString branch() const;
    QString service() const;
    QDate month() const; // the chosen month (invalid when none)

    QLineEdit* edtFilial;
    QLineEdit* edtServico;
    QPushButton* btnBuscar;
    QListWidget* lstMeses;
    QDialogButtonBox* btnOkCancelar;

public slots:
    // Lists the months of the branch and service in the edits. A failure is shown as an
    // error and leaves the list empty.
    void reload();

private:
    void updateOk();

    QString m_ownBranch;
    QString m_ownService;
    QDate m_target;
    MonthsLoader m_loader;
    QString m_loadedBranch; // what the list shows
    QString m_loadedService;
};
