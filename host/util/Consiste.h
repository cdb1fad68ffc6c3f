#pragma once
// The utility routines forms call (the classic "Consiste" unit).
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

// True when the text has no content (empty or only blanks).
bool EmptyString(const QString& text);

// Index of the grid column bound to `fieldName`; throws host::Error when there is none.
int IndiceCol(host::DBGrid* grid, const QString& fieldName);

// Checks a server method's result: an error reported inside it (host/net/ServerResult.h)
// is shown (when `show`) and raised as host::Abort after showing, or host::Error when not
// shown; a null result is an error too. Otherwise returns the result unchanged.
QVariant CheckResultServ(const QVariant& result, bool show, int flags);

// The first day of the month of a date-time value (days since 1899-12-30), time dropped.
double PriDiaMes(double date);

// Makes the form's grid post what its cell editor holds and repaint.
void RefreshGrid(QWidget* form);

// Fits a code to `length` characters: a shorter one is filled on the left with zeros,
// a longer one keeps its last `length` characters; blanks around it are dropped.
QString Ajusta(const QString& text, int length);

// The search dialog over the data source's record set. `title` may be "title|notice":
// the part after the bar is shown when the list is empty. True when an entry was chosen.
bool Pesquisar(host::DataSource* source, const QString& title, bool flag1, bool flag2);

} // namespace Consiste
