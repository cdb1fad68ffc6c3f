#pragma once
// Asks which branch, service and month to configure before the screen opens. Branches and
// services come from the host's database (FILIAL, SERVICO); services follow the branch.
#include <QDate>
#include <QDialog>

class QComboBox;
class QDateEdit;
class QDialogButtonBox;
class QLabel;

namespace hostapp {

class OpenScreenDialog : public QDialog {
    Q_OBJECT
public:
    explicit OpenScreenDialog(const QString& connectionName, QWidget* parent = nullptr);

    QString branch() const;
    QString service() const;
    QDate month() const;

    void select(const QString& branch, const QString& service, const QDate& month);

private:
    void loadBranches();
    void loadServices();
    void updateAcceptance();
    void showProblem(const QString& text);

    QString m_connectionName;
    QComboBox* m_branch;
    QComboBox* m_service;
    QDateEdit* m_month;
    QLabel* m_problem;
    QDialogButtonBox* m_buttons;
};

} // namespace hostapp
