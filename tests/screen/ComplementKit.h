#pragma once
// The complement column (DSCOMPLTPMES) as the writing suites use it: a free text each row
// carries, easy to change and to find again on the screen and in the database.
#include "support/ScreenFixture.h"

#include <QStringList>

namespace complementkit {

inline const QDate kApril(2025, 4, 1); // open; branch 0001, lunch holds 9 rows in the demo data

// Complements of the rows in menu order, as the record set shows them.
inline QStringList complements(TfrmConfigMes* form)
{
    QStringList values;
    for (int r = 0; r < form->cdsConfig->recordCount(); ++r)
        values << form->cdsConfig->valueAt(r, form->cdsConfigDSCOMPLTPMES->index()).toString();
    return values;
}

// Complements of the stored rows of branch 0001's lunch, in menu order.
inline QStringList storedComplements(testsupport::ScreenFixture& fx, QDate month = kApril)
{
    QStringList values;
    for (const QVariantMap& row : fx.monthRows("0001", "00001", month))
        values << row.value("DSCOMPLTPMES").toString();
    return values;
}

inline void editComplement(TfrmConfigMes* form, int recNo, const QString& text)
{
    form->cdsConfig->setRecNo(recNo);
    form->cdsConfig->edit();
    form->cdsConfigDSCOMPLTPMES->setValue(text);
    form->cdsConfig->post();
}

} // namespace complementkit
