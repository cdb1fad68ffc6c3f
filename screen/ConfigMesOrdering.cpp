// Moving the current dish type one place up or down, to the top or to the bottom of the
// month menu. Only order numbers change, through ordinary edits and posts, so every row
// touched is validated and the result is a pending change like any other: confirming
// writes it, cancelling restores the order last loaded or written.
#include "screen/TfrmConfigMes.h"

#include <QAbstractButton>
#include <QAction>

#include <initializer_list>
#include <utility>

namespace {

using namespace Qt::StringLiterals;

const QString kOrder = u"NRORDCNFMES"_s;
const QString kSequence = u"NRSEQCNFMES"_s;
const QString kMenuOrder = u"CONFIG"_s;

// Runs `work`, then `finish` on every way out; an exception of `work` passes on.
template <class Work, class Finish>
void runThenFinish(Work&& work, Finish&& finish)
{
    try {
        work();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Suspends the grid's repainting while rows are rewritten one by one.
class ControlsSuspension {
public:
    explicit ControlsSuspension(host::RecordSet* set) : m_set(set) {}
    void begin()
    {
        m_set->disableControls();
        m_suspended = true;
    }
    // Called explicitly (not from a destructor): resuming reports the state change,
    // whose handlers may raise.
    void end()
    {
        if (m_suspended) {
            m_suspended = false;
            m_set->enableControls();
        }
    }

private:
    host::RecordSet* m_set;
    bool m_suspended = false;
};

// After a renumbering that stopped half-way in the loading order: the grid, move up and
// move down and the insert rules rely on the menu order, so it is made active again, but
// only where that ends no edit. A row whose post was refused stays in edit with its new
// number for the user to correct or cancel; switching the order would post it again (a
// second refusal) or drop its number. Returns whether the switch had to wait.
bool restoreMenuOrder(host::RecordSet* set)
{
    if (!set->active() || set->indexName().compare(kMenuOrder, Qt::CaseInsensitive) == 0)
        return false;
    if (set->state() == host::DataSetState::Edit || set->state() == host::DataSetState::Insert)
        return true;
    set->setIndexName(kMenuOrder);
    return false;
}

// Disables each ordering button, then the menu item that carries the same command.
void disableWithItems(std::initializer_list<std::pair<QAbstractButton*, QAction*>> controls)
{
    for (const auto& [button, item] : controls) {
        button->setEnabled(false);
        item->setEnabled(false);
    }
}

// The cursor is on the neighbour of the row whose order number was `moved`: the two rows
// exchange their numbers and the moved row ends current.
void swapWithNeighbour(host::RecordSet* set, host::Field* order, int moved)
{
    const int neighbour = order->asInteger();
    set->edit();
    order->setAsInteger(moved);
    set->post();
    // The neighbour now shares the number but sorts after the moved row, so the search
    // finds the moved row.
    set->locate(kOrder, moved);
    set->edit();
    order->setAsInteger(neighbour);
    set->post();
    set->locate(kOrder, neighbour);
}

enum class Direction { Up, Down };

// Move up and move down. Already at that end (the begin- or end-of-file flag set): only
// the controls that lead further that way are disabled. Otherwise the row is put in edit
// first, so the toolbar switches to its editing configuration, and the step to the
// neighbour ends that edit; with a neighbour there, the two rows exchange numbers.
void moveOnePlace(host::RecordSet* set, host::Field* order, Direction direction,
                  std::initializer_list<std::pair<QAbstractButton*, QAction*>> atTheEnd)
{
    const bool up = direction == Direction::Up;
    const auto atEnd = [&] { return up ? set->bof() : set->eof(); };
    if (atEnd()) {
        disableWithItems(atTheEnd);
        return;
    }

    ControlsSuspension controls(set);
    runThenFinish(
        [&] {
            set->edit();
            controls.begin();
            const int moved = order->asInteger();
            if (up)
                set->prior();
            else
                set->next();
            if (atEnd())
                return; // already at that end: nothing changed
            swapWithNeighbour(set, order, moved);
        },
        [&] { controls.end(); });
}

} // namespace

void TfrmConfigMes::restoreMenuOrderAfterEdit()
{
    if (m_menuOrderAwaitsEdit)
        m_menuOrderAwaitsEdit = restoreMenuOrder(cdsConfig);
}

void TfrmConfigMes::btnItemUpClick(QObject* /*Sender*/)
{
    const DishTypeAction action(this); // every row posted is checked against one reading
    moveOnePlace(cdsConfig, cdsConfigNRORDCNFMES, Direction::Up, {{btnPrimeiro, mnuPrimeiro}, {btnItemUp, mnuCima}});
}

void TfrmConfigMes::btnItemDownClick(QObject* /*Sender*/)
{
    const DishTypeAction action(this); // every row posted is checked against one reading
    moveOnePlace(cdsConfig, cdsConfigNRORDCNFMES, Direction::Down, {{btnItemDown, mnuBaixo}, {btnUltimo, mnuUltimo}});
}

void TfrmConfigMes::btnPrimeiroClick(QObject* /*Sender*/)
{
    const DishTypeAction action(this); // every row posted is checked against one reading
    ControlsSuspension controls(cdsConfig);
    runThenFinish(
        [&] {
            if (cdsConfig->bof())
                return;
            cdsConfig->edit();
            controls.begin();
            const int sequence = cdsConfigNRSEQCNFMES->asInteger();
            const int old = cdsConfigNRORDCNFMES->asInteger();
            cdsConfigNRORDCNFMES->setAsInteger(1);
            cdsConfig->post();

            // In the loading order a renumbered row keeps its place, so one walk visits
            // every row exactly once.
            cdsConfig->setIndexName(QString());
            cdsConfig->first();
            while (!cdsConfig->eof()) {
                if (cdsConfigNRSEQCNFMES->asInteger() != sequence && cdsConfigNRORDCNFMES->asInteger() < old) {
                    cdsConfig->edit();
                    cdsConfigNRORDCNFMES->setAsInteger(cdsConfigNRORDCNFMES->asInteger() + 1);
                    cdsConfig->post();
                }
                cdsConfig->next();
            }
            cdsConfig->setIndexName(kMenuOrder);
            cdsConfig->locate(kSequence, sequence);
        },
        [&] {
            runThenFinish([&] { m_menuOrderAwaitsEdit = restoreMenuOrder(cdsConfig); },
                          [&] {
                              controls.end();
                              disableWithItems({{btnPrimeiro, mnuPrimeiro}, {btnItemUp, mnuCima}});
                          });
        });
}

void TfrmConfigMes::btnUltimoClick(QObject* /*Sender*/)
{
    const DishTypeAction action(this); // every row posted is checked against one reading
    ControlsSuspension controls(cdsConfig);
    runThenFinish(
        [&] {
            if (cdsConfig->eof())
                return;
            cdsConfig->edit();
            controls.begin();
            const int sequence = cdsConfigNRSEQCNFMES->asInteger();
            cdsConfig->last(); // ends the edit above
            const int highest = cdsConfigNRORDCNFMES->asInteger();

            // Every row below the moved one moves up a place. A row lowered to the moved
            // row's number sorts after it, so the walk meets each of them once.
            cdsConfig->locate(kSequence, sequence);
            cdsConfig->next();
            while (!cdsConfig->eof()) {
                cdsConfig->edit();
                cdsConfigNRORDCNFMES->setAsInteger(cdsConfigNRORDCNFMES->asInteger() - 1);
                cdsConfig->post();
                cdsConfig->next();
            }
            cdsConfig->locate(kSequence, sequence);
            cdsConfig->edit();
            cdsConfigNRORDCNFMES->setAsInteger(highest);
            cdsConfig->post();
        },
        [&] {
            controls.end();
            disableWithItems({{btnItemDown, mnuBaixo}, {btnUltimo, mnuUltimo}});
        });
}
