/*
 * Stands in for the real dialogs in tests. Each message and search is recorded before it is
 * answered from a queue, and busy calls are logged as show/hide events alongside a depth counter.
 * A message takes a queued answer first, then the default answer if the dialog offers it, then the
 * result of the first offered button.
 */
#include "host/forms/ScriptedDialogs.h"

#include "host/data/DataSource.h"
#include "host/forms/SearchSource.h"
#include "host/util/Errors.h"

namespace host {

namespace {

// The result of a button, for answering a dialog that does not offer the default answer.
int resultOf(MsgDlgButton button)
{
    switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    }
    return mrNone;
}

// True when one of the set buttons yields this result; for example, mbOK|mbCancel offers mrOk and
// mrCancel but not mrYes.
bool offers(MsgDlgButtons buttons, int result)
{
    for (MsgDlgButton b : {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore}) {
        if ((buttons & b) && resultOf(b) == result)
            return true;
    }
    return false;
}

} // namespace

int ScriptedDialogs::messageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext)
{
    shown.append({text, type, buttons, helpContext});
    // A queued answer is returned even when the dialog has no button for it.
    if (!answers.isEmpty())
        return answers.dequeue();
    if (buttons == 0 || offers(buttons, defaultAnswer))
        return defaultAnswer;
    // The default answer is not a button of this dialog (an OK-only message): press the first.
    for (MsgDlgButton b : {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore}) {
        // Table order decides which button is pressed: with the default mrYes and only mbOK, the
        // answer is mrOk.
        if (buttons & b)
            return resultOf(b);
    }
    return defaultAnswer;
}

bool ScriptedDialogs::search(DataSource* source, const QString& title, const QString& emptyNotice,
                             bool flag1, bool flag2)
{
    RecordSet* set = openForSearch(source);
    const int rows = set->recordCount();
    searches.append({title, emptyNotice, flag1, flag2, rows});
    // The notice goes through messageDlg, so it is recorded in shown and, like any message, takes
    // the next queued answer when there is one.
    if (rows == 0) {
        // As the real dialog: the notice instead of an empty list; no choice is used up.
        if (!emptyNotice.isEmpty())
            messageDlg(emptyNotice, MsgDlgType::Information, mbOK, 0);
        return false;
    }
    if (searchChoices.isEmpty())
        return false;
    const int choice = searchChoices.dequeue();
    if (choice == 0)
        return false;
    if (choice < 0 || choice > rows)
        throw Error(QStringLiteral("Escolha %1 fora da lista de %2 entradas.").arg(choice).arg(rows));
    // Choices are 1-based record numbers and are passed straight to setRecNo.
    set->setRecNo(choice);
    return true;
}

void ScriptedDialogs::busyShow(QWidget*, int kind)
{
    ++busyDepth;
    busy.append({true, kind});
}

void ScriptedDialogs::busyHide()
{
    // The depth stops at zero on an unmatched hide, but the hide event is still recorded.
    if (busyDepth > 0)
        --busyDepth;
    busy.append({false, 0});
}

QStringList ScriptedDialogs::texts() const
{
    QStringList list;
    for (const Shown& s : shown)
        list.append(s.text);
    return list;
}

QStringList ScriptedDialogs::texts(MsgDlgType type) const
{
    QStringList list;
    for (const Shown& s : shown)
        if (s.type == type)
            list.append(s.text);
    return list;
}

void ScriptedDialogs::clear()
{
    shown.clear();
    searches.clear();
    busy.clear();
    busyDepth = 0;
    answers.clear();
    searchChoices.clear();
}

} // namespace host
