/*
 * Keeps the value as a day count, possibly with a time fraction, alongside the displayed date.
 * When m_keepTime is set, editing the date in the widget preserves the time. The tooltip shows the
 * weekday when that option is on.
 */
#include "host/forms/TDateEditPlus.h"

#include "host/util/DateTime.h"

#include <cmath>

namespace host {

TDateEditPlus::TDateEditPlus(QWidget* parent)
    : QDateEdit(parent)
{
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCalendarPopup(false);
    setMinimumDate(QDate(1753, 1, 1));
    setMaximumDate(QDate(9999, 12, 31));
    setDateValue(0);
    // The user's changes become the value; the time of day kept (when kept) is the old one.
    connect(this, &QDateEdit::dateChanged, this, [this](const QDate& date) {
        if (m_settingValue)
            return;
        // The old fraction is carried over with the sign of the day count. With an old value of
        // 45000.25, a new date of 45001 gives 45001.25, and a date of -3 gives -3.25.
        const double fraction = m_keepTime ? std::fabs(m_value - std::trunc(m_value)) : 0.0;
        const double days = dateToDays(date);
        m_value = days >= 0 ? days + fraction : days - fraction;
        updateWeekdayHint();
    });
}

double TDateEditPlus::dateValue() const
{
    return m_value;
}

void TDateEditPlus::setDateValue(double days)
{
    m_value = m_keepTime ? days : std::trunc(days);
    // The flag makes the dateChanged handler skip this change; otherwise it would rebuild m_value
    // from the previous value's fraction.
    m_settingValue = true;
    setDate(daysToDate(days));
    m_settingValue = false;
    updateWeekdayHint();
}

QString TDateEditPlus::weekdayName() const
{
    // Qt numbers Monday 1 to Sunday 7, so the modulo puts Sunday at index 0 of a seven-name list.
    // Without such a list, the pt_BR day name is used instead.
    const int index = daysToDate(m_value).dayOfWeek() % 7; // 0 = Sunday
    if (m_weekdayNames.size() == 7)
        return m_weekdayNames.at(index);
    return QLocale(QLocale::Portuguese, QLocale::Brazil).dayName(daysToDate(m_value).dayOfWeek());
}

void TDateEditPlus::setShowWeekday(bool show)
{
    m_showWeekday = show;
    updateWeekdayHint();
}

void TDateEditPlus::setWeekdayNames(const QStringList& names)
{
    m_weekdayNames = names;
    updateWeekdayHint();
}

void TDateEditPlus::setValidDateColor(const QColor& color)
{
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

void TDateEditPlus::updateWeekdayHint()
{
    setToolTip(m_showWeekday ? weekdayName() : QString());
}

} // namespace host
