/*
 * A row of four tool buttons that moves the data source's record set to its first, prior, next or
 * last record. Each click first commits whatever a grid editor on the same source holds, then
 * steps the cursor inside the exception boundary, and finally re-evaluates which buttons are
 * enabled. setDataSource moves the connections to the new source, so refresh also runs when that
 * source scrolls, swaps its record set or changes state.
 */
#include "host/forms/DBNavigator.h"

#include "host/data/DataSource.h"
#include "host/forms/DBGrid.h"
#include "host/forms/ExceptionBoundary.h"

#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace host {

DBNavigator::DBNavigator(QWidget* parent)
    : QWidget(parent)
{
    // Zero margins and spacing keep the four fixed-size buttons packed edge to edge.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_first = makeButton("nbFirst", QStyle::SP_MediaSkipBackward, QStringLiteral("Primeiro"));
    m_prior = makeButton("nbPrior", QStyle::SP_MediaSeekBackward, QStringLiteral("Anterior"));
    m_next = makeButton("nbNext", QStyle::SP_MediaSeekForward, QStringLiteral("Próximo"));
    m_last = makeButton("nbLast", QStyle::SP_MediaSkipForward, QStringLiteral("Último"));
    for (QToolButton* b : {m_first, m_prior, m_next, m_last})
        layout->addWidget(b);

    // Each call builds one click slot around a RecordSet member-function step. With no source, no
    // record set or a closed set the step is skipped, but the slot still refreshes.
    auto move = [this](void (RecordSet::*step)()) {
        return [this, step] {
            RecordSet* set = m_source ? m_source->dataSet() : nullptr;
            if (set && set->active())
                guarded([&] {
                    DBGrid::commitEditorsOf(m_source); // what a grid's editor holds goes first
                    (set->*step)();
                });
            // This runs even when the step threw and guarded reported it, so the buttons match
            // wherever the cursor ended up.
            refresh();
        };
    };
    connect(m_first, &QToolButton::clicked, this, move(&RecordSet::first));
    connect(m_prior, &QToolButton::clicked, this, move(&RecordSet::prior));
    connect(m_next, &QToolButton::clicked, this, move(&RecordSet::next));
    connect(m_last, &QToolButton::clicked, this, move(&RecordSet::last));
    refresh();
}

QToolButton* DBNavigator::makeButton(const char* name, int standardIcon, const QString& hint)
{
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    // With NoFocus, clicking a button leaves keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    // The icon kind arrives as a plain int so the header needs no QStyle; it is cast back to a
    // standard pixmap here.
    button->setIcon(style()->standardIcon(static_cast<QStyle::StandardPixmap>(standardIcon)));
    button->setToolTip(hint);
    button->setText(hint);
    button->setFixedSize(25, 25);
    return button;
}

void DBNavigator::setDataSource(DataSource* source)
{
    // Drops every connection from the previous source to this widget, so a swapped-out source no
    // longer triggers refresh.
    if (m_source)
        disconnect(m_source, nullptr, this, nullptr);
    m_source = source;
    if (source) {
        connect(source, &DataSource::scrolled, this, &DBNavigator::refresh);
        connect(source, &DataSource::dataSetChanged, this, &DBNavigator::refresh);
        connect(source, &DataSource::stateChanged, this, &DBNavigator::refresh);
    }
    refresh();
}

void DBNavigator::refresh()
{
    RecordSet* set = m_source ? m_source->dataSet() : nullptr;
    // An empty set counts as inactive, so every button is disabled.
    const bool active = set && set->active() && !set->isEmpty();
    const int row = active ? set->recNo() : 0;
    const int count = active ? set->recordCount() : 0;
    // With recNo 1 of 3, atStart is true and atEnd false, so only next and last are enabled. With
    // a single record, row 1 of count 1 makes both true and disables all four.
    const bool atStart = !active || row <= 1;
    const bool atEnd = !active || row >= count;
    m_first->setEnabled(!atStart);
    m_prior->setEnabled(!atStart);
    m_next->setEnabled(!atEnd);
    m_last->setEnabled(!atEnd);
}

} // namespace host
