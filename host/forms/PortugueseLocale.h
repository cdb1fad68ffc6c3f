#pragma once
// The program speaks Brazilian Portuguese whatever the system's locale: dates, numbers
// and the calendar pop-up in pt_BR, Qt's own dialog texts from Qt's translations where
// they exist, and key names in menus and tooltips in Portuguese ("Shift+Acima").
class QCoreApplication;

namespace host {

// Call once after the application object exists. Returns false when Qt's translation
// file was not found (everything else is still in Portuguese).
bool installBrazilianPortuguese(QCoreApplication& app);

} // namespace host
