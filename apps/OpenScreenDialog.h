#pragma once
// Asks which branch, service and month to configure before the screen opens. Branches and
// services come from the host's database (FILIAL, SERVICO); services follow the branch.
// The month is asked as month and year only; it starts at the branch's first month still
// open for changes, and the screen is handed that month's first day.
#include <QDate>
#include <QDateEdit>
#include <QDialog>

class QComboBox;
class QDialogButtonBox;
class QLabel;

namespace hostapp {

// A month and year edit: the day is always the 1st, and the arrows (and the mouse wheel)
// step the month or the year under the cursor, rolling over from December to January.
class MonthEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit MonthEdit(QWidget* parent = nullptr);

    QDate month() const; // the first day of the month shown
    void setMonth(const QDate& date);

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
};

// The first month open for changes at a branch, as the screen decides it: the month after
// the one holding (processing date + the branch's blocking days - 1). Throws host::Error
// when the database cannot be read.
QDate firstOpenMonth(const QString& connectionName, const QString& branch);

class OpenScreenDialog : public QDialog {
    Q_OBJECT
public:
    explicit OpenScreenDialog(const QString& connectionName, QWidget* parent = nullptr);

    QString branch() const;
    QString service() const;
    QDate month() const; // always the first day of the chosen month

    // Selects the branch and service when they are listed; a valid month replaces the
    // branch's first open month.
    void select(const QString& branch, const QString& service, const QDate& month = QDate());

private:
    void loadBranches();
    void loadServices();
    void startAtFirstOpenMonth();
    void updateAcceptance();
    void showProblem(const QString& text);

    QString m_connectionName;
    QComboBox* m_branch;
    QComboBox* m_service;
    MonthEdit* m_month;
    QLabel* m_problem;
    QDialogButtonBox* m_buttons;
};

} // namespace hostapp
