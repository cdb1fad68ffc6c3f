/*
 * Implements the dialog service with Qt widgets: message boxes built from a fixed table of
 * Portuguese buttons, a three-way question about unsaved changes, the search dialog and a busy
 * indicator created on first use. Both kinds of message box widen to fit their title, log the text
 * shown and the button pressed, and map the clicked button back to a modal result. Busy calls
 * nest: each busyShow pushes its kind and each busyHide pops one, and the indicator shows the
 * innermost kind until the stack is empty.
 */
#include "host/forms/QtDialogService.h"

#include "host/data/RecordSet.h"
#include "host/forms/BusyIndicator.h"
#include "host/forms/SearchDialog.h"
#include "host/forms/SearchSource.h"
#include "host/forms/UiLog.h"

#include <QApplication>
#include <QGridLayout>
#include <QSpacerItem>
#include <QMessageBox>
#include <QPushButton>

namespace host {

QString messageDialogCaption(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning: return QStringLiteral("Aviso");
    case MsgDlgType::Error: return QStringLiteral("Erro");
    case MsgDlgType::Information: return QStringLiteral("Informação");
    case MsgDlgType::Confirmation: return QStringLiteral("Confirmação");
    case MsgDlgType::Custom: break;
    }
    // Custom has no caption of its own and takes the application's display name.
    return QApplication::applicationDisplayName();
}

namespace {

QMessageBox::Icon iconFor(MsgDlgType type)
{
    switch (type) {
    case MsgDlgType::Warning: return QMessageBox::Warning;
    case MsgDlgType::Error: return QMessageBox::Critical;
    case MsgDlgType::Information: return QMessageBox::Information;
    case MsgDlgType::Confirmation: return QMessageBox::Question;
    case MsgDlgType::Custom: break;
    }
    return QMessageBox::NoIcon;
}

// One row of the button table: the flag tested in the caller's set, the label with its mnemonic,
// the role Qt lays the button out by, and the result returned when it is pressed.
struct ButtonSpec {
    MsgDlgButton button;
    const char* text;
    QMessageBox::ButtonRole role;
    ModalResult result;
};

// In the classic order of a message dialog's buttons.
const ButtonSpec kButtons[] = {
    {mbYes, "&Sim", QMessageBox::YesRole, mrYes},
    {mbNo, "&Não", QMessageBox::NoRole, mrNo},
    {mbOK, "OK", QMessageBox::AcceptRole, mrOk},
    {mbCancel, "Cancelar", QMessageBox::RejectRole, mrCancel},
    {mbAbort, "&Anular", QMessageBox::RejectRole, mrAbort},
    {mbRetry, "&Repetir", QMessageBox::AcceptRole, mrRetry},
    {mbIgnore, "&Ignorar", QMessageBox::AcceptRole, mrIgnore},
};

// A message box is at least as wide as its title bar needs (caption, application name
// and the window buttons), so the title is never cut.
void fitTitle(QMessageBox& box)
{
    const QString shown = box.windowTitle() + QStringLiteral(" — ") + QApplication::applicationDisplayName();
    const int needed = box.fontMetrics().horizontalAdvance(shown) + 140;
    // A zero-height spacer in a new bottom row spanning every column sets the minimum width. A
    // layout that is not a grid is left unchanged.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

QString answerText(const QMessageBox& box)
{
    // Mnemonic ampersands are removed so the log reads "Sim" rather than "&Sim". A box closed
    // without any button logs "(nenhum)".
    return box.clickedButton() ? box.clickedButton()->text().remove(QLatin1Char('&')) : QStringLiteral("(nenhum)");
}

} // namespace

QtDialogService::QtDialogService() = default;

QtDialogService::~QtDialogService()
{
    // At process exit the application object may be gone; a widget must not outlive it.
    if (QApplication::instance())
        delete m_busy.data();
}

int QtDialogService::messageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons, int /*helpContext*/)
{
    // An empty button set becomes OK alone, so the box always has a button.
    if (buttons == 0)
        buttons = mbOK;
    QMessageBox box(iconFor(type), messageDialogCaption(type), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    QList<QPair<QAbstractButton*, ModalResult>> map;
    QAbstractButton* escape = nullptr;
    for (const ButtonSpec& entry : kButtons) {
        if (!(buttons & entry.button))
            continue;
        QPushButton* button = box.addButton(QString::fromUtf8(entry.text), entry.role);
        map.append({button, entry.result});
        // Cancel and No always take Esc, and a later table entry wins; OK takes Esc only when no
        // button before it did. So Yes|No|Cancel gives Cancel, OK|Cancel gives Cancel, and OK
        // alone gives OK.
        if (entry.button == mbCancel || entry.button == mbNo || (!escape && entry.button == mbOK))
            escape = button;
    }
    // The default button is the first one in table order, so Yes whenever it is offered.
    if (!map.isEmpty())
        box.setDefaultButton(static_cast<QPushButton*>(map.first().first));
    if (escape)
        box.setEscapeButton(escape);
    fitTitle(box);
    logUi(QStringLiteral("mensagem"), box.windowTitle() + QStringLiteral(": ") + text);
    box.exec();
    logUi(QStringLiteral("resposta"), answerText(box));
    for (const auto& [button, result] : map) {
        if (box.clickedButton() == button)
            return result;
    }
    // When the clicked button matches no entry, including when no button was clicked, the answer
    // is Cancel.
    return mrCancel;
}

int QtDialogService::askUnsavedChanges(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, messageDialogCaption(MsgDlgType::Confirmation), text, QMessageBox::NoButton,
                    QApplication::activeWindow());
    box.setInformativeText(QStringLiteral("Gravar envia as alterações ao servidor; Descartar as desfaz e fecha a tela."));
    QPushButton* save = box.addButton(QStringLiteral("&Gravar"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("&Descartar"), QMessageBox::DestructiveRole);
    QPushButton* stay = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(stay);
    fitTitle(box);
    logUi(QStringLiteral("mensagem"), box.windowTitle() + QStringLiteral(": ") + text);
    box.exec();
    logUi(QStringLiteral("resposta"), answerText(box));
    // Gravar maps to Yes and Descartar to No. Cancelar, Esc or any other way of closing gives
    // Cancel.
    if (box.clickedButton() == save)
        return mrYes;
    if (box.clickedButton() == discard)
        return mrNo;
    return mrCancel;
}

bool QtDialogService::search(DataSource* source, const QString& title, const QString& emptyNotice,
                             bool flag1, bool flag2)
{
    RecordSet* set = openForSearch(source);
    // The set is opened, or an error is thrown, before anything is shown. An empty set gets the
    // optional notice instead of an empty dialog and counts as no choice.
    if (set->isEmpty()) {
        if (!emptyNotice.isEmpty())
            messageDlg(emptyNotice, MsgDlgType::Information, mbOK, 0);
        return false;
    }
    SearchDialog dialog(source, title, flag1, flag2, QApplication::activeWindow());
    return dialog.choose();
}

void QtDialogService::busyShow(QWidget* mainForm, int kind)
{
    // The widget is made on first use and reused afterwards. The pushed kind is what busyHide goes
    // back to when an inner call ends.
    m_busyKinds.append(kind);
    if (!m_busy)
        m_busy = new BusyIndicator();
    m_busy->showOver(mainForm, kind);
}

void QtDialogService::busyHide()
{
    if (m_busyKinds.isEmpty())
        return; // an unmatched hide must not break the next show
    m_busyKinds.removeLast();
    if (!m_busy)
        return;
    // Only the outermost hide hides the indicator; an inner hide restores the enclosing call's
    // kind. For example, show(1), show(2), hide leaves kind 1 showing.
    if (m_busyKinds.isEmpty())
        m_busy->hideIndicator();
    else
        m_busy->setKind(m_busyKinds.last());
}

BusyIndicator* QtDialogService::busyIndicator() const
{
    // QPointer becomes null once the widget is deleted, so a deleted indicator and a hidden one
    // both give null.
    return m_busy && m_busy->isVisible() ? m_busy.data() : nullptr;
}

} // namespace host
