#pragma once
// The host application object: it knows the main form (over which busy animations are
// shown) and owns the forms created through it, freeing them when the application ends.
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace host {

class HostApplication : public QObject {
    Q_OBJECT
public:
    static HostApplication& instance();

    QWidget* mainForm() const { return m_mainForm; }
    void setMainForm(QWidget* form) { m_mainForm = form; }

    // Takes ownership of a form created for the host; it is freed at application exit.
    void adopt(QWidget* form);
    QList<QWidget*> ownedForms() const;
    void freeForms(); // also run when the application is about to quit

private:
    HostApplication();
    ~HostApplication() override;
    bool m_quitHooked = false;
    QPointer<QWidget> m_mainForm;
    QList<QPointer<QWidget>> m_forms;
};

} // namespace host
