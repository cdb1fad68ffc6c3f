/*
 * Routes the busy animation through the dialog service. ActiveShowAvi falls back to the host
 * application's main form when no form is given, and BusyAnimationScope pairs one show with one
 * hide.
 */
#include "host/forms/BusyAnimation.h"

#include "host/forms/Application.h"
#include "host/forms/BusyIndicator.h"
#include "host/forms/Dialogs.h"
#include "host/forms/QtDialogService.h"

void ActiveShowAvi(QWidget* mainForm, int kind)
{
    if (!mainForm)
        mainForm = host::HostApplication::instance().mainForm();
    host::dialogs().busyShow(mainForm, kind);
}

void DeactiveShowAvi()
{
    host::dialogs().busyHide();
}

namespace host {

BusyAnimationScope::BusyAnimationScope(int kind, QWidget* mainForm)
{
    ActiveShowAvi(mainForm, kind);
}

BusyAnimationScope::~BusyAnimationScope()
{
    DeactiveShowAvi();
}

QWidget* currentBusyIndicator()
{
    // Any service other than QtDialogService gives null.
    auto* real = dynamic_cast<QtDialogService*>(&dialogs());
    return real ? real->busyIndicator() : nullptr;
}

} // namespace host
