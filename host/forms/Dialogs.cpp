/*
 * dialogs() hands out the installed replacement when there is one, and otherwise a single
 * QtDialogService built on first use.
 */
#include "host/forms/Dialogs.h"

#include "host/forms/QtDialogService.h"

namespace host {

namespace {

std::unique_ptr<DialogService>& installed()
{
    static std::unique_ptr<DialogService> service;
    return service;
}

DialogService& realDialogs()
{
    static QtDialogService service;
    return service;
}

} // namespace

DialogService& dialogs()
{
    if (installed())
        return *installed();
    return realDialogs();
}

std::unique_ptr<DialogService> setDialogService(std::unique_ptr<DialogService> service)
{
    // Moving out leaves the slot null before the new service goes in; installing null therefore
    // falls back to the real dialogs.
    std::unique_ptr<DialogService> previous = std::move(installed());
    installed() = std::move(service);
    return previous; // null when the real dialogs were in use
}

} // namespace host
