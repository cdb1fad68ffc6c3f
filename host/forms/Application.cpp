#include "host/forms/Application.h"

#include <QCoreApplication>

namespace host {

HostApplication& HostApplication::instance()
{
    static HostApplication app;
    return app;
}

HostApplication::HostApplication() = default;

HostApplication::~HostApplication()
{
    // At process exit the application object may already be gone; widgets must not
    // outlive it, so they are freed only while it exists (aboutToQuit normally did it).
    if (QCoreApplication::instance())
        freeForms();
}

void HostApplication::adopt(QWidget* form)
{
    if (!form)
        return;
    if (!m_quitHooked && QCoreApplication::instance()) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &HostApplication::freeForms);
        m_quitHooked = true;
    }
    for (const auto& owned : m_forms) {
        if (owned == form)
            return;
    }
    m_forms.append(form);
}

QList<QWidget*> HostApplication::ownedForms() const
{
    QList<QWidget*> list;
    for (const auto& form : m_forms) {
        if (form)
            list.append(form);
    }
    return list;
}

void HostApplication::freeForms()
{
    // Newest first, as forms created later may refer to earlier ones.
    const QList<QPointer<QWidget>> forms = m_forms;
    m_forms.clear();
    for (auto it = forms.crbegin(); it != forms.crend(); ++it)
        delete it->data();
}

} // namespace host
