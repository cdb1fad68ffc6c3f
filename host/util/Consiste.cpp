#include "host/util/Consiste.h"

#include "host/util/DateTime.h"

#include <QDate>

namespace Consiste {

bool EmptyString(const QString& text)
{
    return text.trimmed().isEmpty();
}

double PriDiaMes(double date)
{
    const QDate day = host::daysToDate(date);
    return host::dateToDays(QDate(day.year(), day.month(), 1));
}

QString Ajusta(const QString& text, int length)
{
    const QString code = text.trimmed();
    if (length <= 0 || code.isEmpty())
        return QString(); // nothing to fit: an empty code is not turned into zeros
    if (code.size() >= length)
        return code.right(length);
    return QString(length - code.size(), QLatin1Char('0')) + code;
}

} // namespace Consiste
