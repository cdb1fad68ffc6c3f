#pragma once
// Small helpers for driving the month configuration grid of a form opened through
// ScreenFixture: rows by position or sequence number, cells and their rectangles, and
// simulated mouse and keys on the grid.
#include "host/forms/ConsisteForms.h"
#include "host/forms/DBGrid.h"
#include "host/forms/ExceptionBoundary.h"
#include "screen/TfrmConfigMes.h"
#include "support/ScreenFixture.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QLineEdit>
#include <QMap>
#include <QtTest>

Q_DECLARE_METATYPE(host::DataSetState)

namespace gridtest {

using testsupport::RowSpec;
using testsupport::ScreenFixture;

// Branch 0001 blocks March 2025 and earlier (see ScreenFixture): May is open.
inline const QString kBranch = QStringLiteral("0001");
inline const QString kService = QStringLiteral("00001");
inline const QDate kOpenMonth(2025, 5, 1);

inline int columnOf(TfrmConfigMes* form, const QString& field)
{
    return Consiste::IndiceCol(form->dbgPadrao, field);
}

inline QVariant valueAt(TfrmConfigMes* form, int row0, const QString& field)
{
    host::RecordSet* set = form->cdsConfig;
    return set->valueAt(row0, set->fieldByName(field)->index());
}

inline QString textAt(TfrmConfigMes* form, int row0, const QString& field)
{
    return valueAt(form, row0, field).toString();
}

// 0-based position (in menu order) of the row with this sequence number; -1 when absent.
inline int rowOfSeq(TfrmConfigMes* form, int seq)
{
    for (int row = 0; row < form->cdsConfig->recordCount(); ++row)
        if (valueAt(form, row, QStringLiteral("NRSEQCNFMES")).toInt() == seq)
            return row;
    return -1;
}

// Order number of every row, by sequence number.
inline QMap<int, int> ordersBySeq(TfrmConfigMes* form)
{
    QMap<int, int> orders;
    for (int row = 0; row < form->cdsConfig->recordCount(); ++row)
        orders.insert(valueAt(form, row, QStringLiteral("NRSEQCNFMES")).toInt(),
                      valueAt(form, row, QStringLiteral("NRORDCNFMES")).toInt());
    return orders;
}

inline QString selectedField(TfrmConfigMes* form)
{
    host::Field* field = form->dbgPadrao->selectedField();
    return field ? field->fieldName() : QString();
}

inline QRect cellRect(TfrmConfigMes* form, int row0, const QString& field)
{
    host::DBGrid* grid = form->dbgPadrao;
    return grid->visualRect(grid->model()->index(row0, columnOf(form, field)));
}

// Makes the form the active window with the grid focused, as a user working in it.
inline bool focusGrid(TfrmConfigMes* form)
{
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form))
        return false;
    form->dbgPadrao->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    return form->dbgPadrao->hasFocus();
}

// Scrolls the grid so the cell can be clicked.
inline void showCell(TfrmConfigMes* form, int row0, const QString& field)
{
    host::DBGrid* grid = form->dbgPadrao;
    grid->scrollTo(grid->model()->index(row0, columnOf(form, field)));
    QCoreApplication::processEvents();
}

inline void selectCell(TfrmConfigMes* form, int row0, const QString& field)
{
    form->cdsConfig->setRecNo(row0 + 1);
    form->dbgPadrao->setSelectedIndex(columnOf(form, field));
    showCell(form, row0, field);
}

inline void clickCell(TfrmConfigMes* form, int row0, const QString& field)
{
    showCell(form, row0, field);
    QTest::mouseClick(form->dbgPadrao->viewport(), Qt::LeftButton, {}, cellRect(form, row0, field).center());
}

inline void doubleClickCell(TfrmConfigMes* form, int row0, const QString& field)
{
    showCell(form, row0, field);
    QTest::mouseDClick(form->dbgPadrao->viewport(), Qt::LeftButton, {}, cellRect(form, row0, field).center());
}

// Types text the way a user does: each key goes to whatever has the focus (the grid, or
// the cell editor once a key opened it).
inline void typeText(const QString& text)
{
    for (QChar ch : text)
        QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
}

inline void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
}

inline QLineEdit* cellEditor(TfrmConfigMes* form)
{
    return qobject_cast<QLineEdit*>(form->dbgPadrao->editor());
}

// Writes a value into a row outside the grid (the row is edited and posted), for values
// the database refuses to store (an empty or unknown flag).
inline void forceValue(TfrmConfigMes* form, int row0, const QString& field, const QVariant& value)
{
    form->cdsConfig->setRecNo(row0 + 1);
    form->cdsConfig->edit();
    form->cdsConfig->fieldByName(field)->setValue(value);
    form->cdsConfig->post();
}

} // namespace gridtest
