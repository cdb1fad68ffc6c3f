#pragma once
// Creating a form the way the host application does: construct, run FormCreate, and hand
// it to the application object, which owns and frees it at exit.
#include "host/forms/Application.h"

#include <type_traits>

namespace host {

template <class Form>
Form* createForm()
{
    auto* form = new Form(HostApplication::instance().mainForm());
    HostApplication::instance().adopt(form);
    form->initialize();
    return form;
}

} // namespace host
