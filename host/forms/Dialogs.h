#pragma once
// The one replaceable dialog service of the host library: message dialogs, the search
// dialog and the busy animation all go through it. The default shows real Qt dialogs;
// tests install a ScriptedDialogs (host/forms/ScriptedDialogs.h) that answers from a
// queue and records what was shown.
#include <QString>
#include <QWidget>

#include <memory>

namespace host {

class DataSource;

enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };

enum MsgDlgButton { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8, mbAbort = 0x10, mbRetry = 0x20, mbIgnore = 0x40 };
using MsgDlgButtons = int;

// Modal results, with the classic values.
enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

class DialogService {
public:
    virtual ~DialogService() = default;

    // A modal message dialog; returns the ModalResult of the button pressed.
    virtual int messageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int helpContext) = 0;

    // Asks what to do with changes that closing would lose: mrYes to write them (Gravar),
    // mrNo to discard them (Descartar), mrCancel to stay (Cancelar). The default asks
    // through messageDlg with Yes, No and Cancel.
    virtual int askUnsavedChanges(const QString& text)
    {
        return messageDlg(text, MsgDlgType::Confirmation, mbYes | mbNo | mbCancel, 0);
    }

    // The modal search dialog over the data source's record set (opened first when it is
    // closed). Returns true when the user chose an entry, which is then the current row.
    // An empty list shows `emptyNotice` (when not empty) and returns false.
    virtual bool search(DataSource* source, const QString& title, const QString& emptyNotice,
                        bool flag1, bool flag2) = 0;

    // The busy animation over `mainForm` (may be null); calls nest and are counted.
    virtual void busyShow(QWidget* mainForm, int kind) = 0;
    virtual void busyHide() = 0;
};

DialogService& dialogs();
// Installs a replacement (null restores the real dialogs); returns the previous one.
std::unique_ptr<DialogService> setDialogService(std::unique_ptr<DialogService> service);

} // namespace host
