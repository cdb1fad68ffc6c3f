#pragma once
// Date-time values travel as a double: days since 1899-12-30 (0 = 30 Dec 1899 00:00,
// 1.5 = 31 Dec 1899 12:00), the fraction being the time of day. Values are zone-less.
#include <QDate>
#include <QDateTime>

namespace host {

double dateToDays(const QDate& date);
double dateTimeToDays(const QDateTime& dateTime); // the local wall-clock time, no zone shift
QDate daysToDate(double days);                    // the date part (truncates the time of day)
QDateTime daysToDateTime(double days);            // wall-clock time (as UTC), millisecond precision

} // namespace host
