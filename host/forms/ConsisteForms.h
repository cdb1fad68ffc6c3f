#pragma once
// The utility routines of the classic "Consiste" unit that show dialogs or work on a
// form's grid. The text and date routines are in host/util/Consiste.h.
#include "host/util/Consiste.h"

#include <QString>
#include <QVariant>

class QWidget;

namespace host {
class DataSource;
class DBGrid;
}

namespace Consiste {

// Shows `text` as an error dialog; with `stop` true it then raises host::Abort.
void MensErro(const QString& text, bool stop);

// Index of the grid column bound to `fieldName`; throws host::Error when there is none.
int IndiceCol(host::DBGrid* grid, const QString& fieldName);

// Checks a server method's result (host::checkServerResult): an error reported inside it,
// or no result at all, is shown (when `show`) and raised as host::Abort after showing, or
// raised as host::Error when not shown. Otherwise returns the result unchanged.
QVariant CheckResultServ(const QVariant& result, bool show, int flags);

// Makes the form's grid post what its cell editor holds and repaint.
void RefreshGrid(QWidget* form);

// The search dialog over the data source's record set. `title` may be "title|notice":
// the part after the bar is shown when the list is empty. True when an entry was chosen.
bool Pesquisar(host::DataSource* source, const QString& title, bool flag1, bool flag2);

} // namespace Consiste
