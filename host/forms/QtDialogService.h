#pragma once
// The real dialog service: Qt message boxes with Portuguese buttons, the search dialog
// and the busy indicator.
#include "host/forms/Dialogs.h"

#include <QList>
#include <QPointer>

namespace host {

class BusyIndicator;

class QtDialogService : public DialogService {
public:
    QtDialogService();
    ~QtDialogService() override;

    int messageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext) override;
    int askUnsavedChanges(const QString& text) override;
    bool search(DataSource* source, const QString& title, const QString& emptyNotice, bool flag1, bool flag2) override;
    void busyShow(QWidget* mainForm, int kind) override;
    void busyHide() override;

    // The indicator while one is shown (null otherwise); nesting depth of busyShow calls.
    BusyIndicator* busyIndicator() const;
    int busyDepth() const { return m_busyKinds.size(); }

private:
    QPointer<BusyIndicator> m_busy;
    QList<int> m_busyKinds; // one entry per open busyShow, innermost last
};

// The caption of a message dialog of that type ("Erro", "Confirmação", ...).
QString messageDialogCaption(MsgDlgType type);

} // namespace host
