#pragma once
// A date edit with a readable and settable date-time value (days since 1899-12-30).
// The value is kept exactly as set (time dropped when time is not kept); the widget shows
// the date part as dd/MM/yyyy. With the weekday display on, the weekday's name (from the
// weekday names, Sunday first) is shown as the edit's hint.
#include <QColor>
#include <QDateEdit>
#include <QStringList>

namespace host {

class TDateEditPlus : public QDateEdit {
    Q_OBJECT
public:
    explicit TDateEditPlus(QWidget* parent = nullptr);

    double dateValue() const;          // "Date"
    void setDateValue(double days);
    bool keepTime() const { return m_keepTime; }
    void setKeepTime(bool keep) { m_keepTime = keep; }
    QStringList weekdayNames() const { return m_weekdayNames; }
    void setWeekdayNames(const QStringList& names);
    bool showWeekday() const { return m_showWeekday; }
    void setShowWeekday(bool show);
    QString weekdayName() const; // of the value's date
    void setValidDateColor(const QColor& color); // the colour valid dates are written in

private:
    void updateWeekdayHint();

    double m_value = 0;
    bool m_keepTime = true;
    bool m_showWeekday = true;
    bool m_settingValue = false;
    QStringList m_weekdayNames;
};

} // namespace host
