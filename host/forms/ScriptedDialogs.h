#pragma once
// A dialog service for tests: answers come from queues, and everything shown is recorded.
// Install it with host::setDialogService(std::make_unique<host::ScriptedDialogs>()).
#include "host/forms/Dialogs.h"

#include <QList>
#include <QQueue>
#include <QString>

namespace host {

class ScriptedDialogs : public DialogService {
public:
    struct Shown {
        QString text;
        MsgDlgType type;
        MsgDlgButtons buttons;
        int helpContext;
    };
    struct SearchCall {
        QString title;
        QString emptyNotice;
        bool flag1;
        bool flag2;
        int rowCount; // rows offered
    };
    struct BusyEvent {
        bool show;
        int kind; // 0 for a hide
    };

    // Answers for messageDlg, in order; when the queue is empty the answer is defaultAnswer,
    // or the first offered button's result when the dialog does not offer that answer.
    QQueue<int> answers;
    int defaultAnswer = mrYes;
    // Row (1-based record number) to choose in each search; 0 cancels. Empty queue: cancel.
    // An empty list records its notice in `shown` and uses up no choice; a choice beyond
    // the list throws host::Error (a mistake in the test's script).
    QQueue<int> searchChoices;

    QList<Shown> shown;
    QList<SearchCall> searches;
    QList<BusyEvent> busy;
    int busyDepth = 0;

    int messageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext) override;
    bool search(DataSource* source, const QString& title, const QString& emptyNotice, bool flag1, bool flag2) override;
    void busyShow(QWidget* mainForm, int kind) override;
    void busyHide() override;

    QStringList texts() const;
    QStringList texts(MsgDlgType type) const; // only the messages of one kind
    void clear(); // forgets what was shown and the queued answers
};

} // namespace host
