#include "host/util/DateTime.h"

#include <cmath>

namespace host {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86400000.0;
}

double dateToDays(const QDate& date)
{
    return static_cast<double>(kEpoch.daysTo(date));
}

double dateTimeToDays(const QDateTime& dateTime)
{
    const double days = dateToDays(dateTime.date());
    const double ms = dateTime.time().msecsSinceStartOfDay();
    // Before the epoch the classic scale keeps the time of day as a positive fraction
    // added to the (negative) whole day number's magnitude.
    return days >= 0 ? days + ms / kMsPerDay : days - ms / kMsPerDay;
}

QDate daysToDate(double days)
{
    return kEpoch.addDays(static_cast<qint64>(std::trunc(days)));
}

QDateTime daysToDateTime(double days)
{
    const double whole = std::trunc(days);
    const qint64 ms = std::llround(std::fabs(days - whole) * kMsPerDay);
    // UTC so that no daylight-saving gap or overlap can shift a wall-clock value.
    return QDateTime(kEpoch.addDays(static_cast<qint64>(whole)), QTime(0, 0), Qt::UTC).addMSecs(ms);
}

} // namespace host
