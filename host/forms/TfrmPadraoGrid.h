#pragma once
// The standard grid form every data-entry screen derives from: toolbar with the record
// buttons, a page with the data grid, a navigator panel, the main menu, the data source
// and two message tables. Every component is a QObject with its classic name as its
// objectName, and every published handler is a public (virtual) slot.
//
// Toolbar record buttons, in declaration order (each mirrored by the menu item of the same
// suffix): 1 sbtIncluir (insert), 2 sbtAlterar (edit), 3 sbtExcluir (delete),
// 4 sbtVerificar (re-read), 5 sbtAtualizar (repaint), 6 sbtConfirmar, 7 sbtCancelar;
// the further control sbtSair closes the form.
//
// Creation: construct the derived form, then call initialize(), which runs FormCreate.
// Use host::createForm<T>(...) (host/forms/CreateForm.h) to do both and hand the form to
// the host application object.
//
// Geometry: the main menu bar sits at the top of the dialog; under it, clientArea() holds
// every classic component at its classic (client-area) position, in pixels, with no
// layout: the toolbar panMenu at top 0 (height 28), the page control pgcPadrao under it and
// the navigator panel panNavigator at the bottom (height 27). Derived forms put their own
// panels into clientArea() (or panMenu->parentWidget()) and set positions and sizes as
// their description says; only the menu bar and the client area follow the dialog's size.
//
// Base behaviour of the handlers (derived forms replace them and may call them):
//  - FormCreate: nothing heavy (the toolbar's initial state is set by the constructor).
//  - FormActivate: nothing; raised on the first show and on every later activation.
//  - dbgPadraoKeyDown: Ctrl+Del runs the delete command (sbtExcluirClick) when the delete
//    button is enabled and always consumes the key, so the form's own delete rules apply;
//    other keys are left alone. dbgPadraoKeyPress: leaves the character alone.
//  - dtsPadraoStateChange: in edit or insert only confirm and cancel are enabled (and the
//    further control is disabled); otherwise the record commands follow the record set.
//  - sbtIncluirClick inserts, sbtAlterarClick edits, sbtExcluirClick deletes the current
//    row (asking "Excl" of msgMensagensPadroes first only when the record set has no
//    before-delete handler of its own to ask), sbtVerificarClick re-reads (a query is
//    opened again, a client record set drops its pending changes), sbtAtualizarClick
//    writes the grid's open editor and repaints, sbtConfirmarClick writes the editor and
//    posts the pending edit or insert, sbtCancelarClick drops the editor and cancels the
//    pending edit or insert, sbtSairClick closes the form.
//  - Every button click and menu item runs its slot through the exception boundary.
//  - Esc (outside the grid, or in the grid with nothing to withdraw), the window's close
//    button and Alt+F4 close the form; while the toolbar is in its editing configuration
//    (sbtSair disabled) with changes pending they first ask "Há alterações não gravadas."
//    with Gravar (saveForClose), Descartar (every pending change is withdrawn) and
//    Cancelar (the form stays open).
//  - The window grows (FormGeometry): the grid takes the extra room; the size and column
//    widths a user chose are remembered and mnuRestaurarJanela resets them.
//  - The keyboard focus returns to the grid whenever a menu, a dialog or a picker closes.
#include "host/data/DataSource.h"
#include "host/forms/DBGrid.h"
#include "host/forms/Messages.h"
#include "host/forms/TButtonFlat.h"

#include <QAction>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>

namespace host {

class DBText;      // a data-aware label
class DBNavigator; // first/prior/next/last over the data source

class TfrmPadraoGrid : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPadraoGrid(QWidget* parent = nullptr);
    ~TfrmPadraoGrid() override;

    void initialize(); // runs FormCreate(this); call once after construction

    // The seven record buttons in declaration order (1-based numbering of the toolbar).
    QList<QToolButton*> recordButtons() const;
    QList<QAction*> recordMenuItems() const;

    // Components (objectName = member name).
    QLabel* lblCodTela;
    QFrame* panMenu;
    QToolButton* sbtImprimir;
    QToolButton* sbtIncluir;
    QToolButton* sbtAlterar;
    QToolButton* sbtExcluir;
    QToolButton* sbtVerificar;
    QToolButton* sbtAtualizar;
    QToolButton* sbtConfirmar;
    QToolButton* sbtCancelar;
    QToolButton* sbtSair;
    QTabWidget* pgcPadrao;
    QWidget* tshPadrao;
    QFrame* panDbgPadrao;
    QScrollArea* scbFolhaDados;
    DBGrid* dbgPadrao;
    QFrame* panNavigator;
    DBText* dbtNome;
    DBNavigator* dbnPadrao;
    QMenuBar* mnuMenu;
    QMenu* mnuOperacao;
    QAction* mnuListagem;
    QAction* mnuConfigImpressora;
    QAction* mnuSair;
    QMenu* mnuManutencao;
    QAction* mnuIncluir;
    QAction* mnuAlterar;
    QAction* mnuExcluir;
    QAction* mnuVerificar;
    QAction* mnuAtualizar;
    QAction* mnuConfirmar;
    QAction* mnuCancelar;
    QAction* mnuAbrirLista;       // Ctrl+Enter: the picker of the grid's current column
    QAction* mnuRestaurarJanela;  // back to the designed size and column widths
    DataSource* dtsPadrao;
    TMessages* msgPadrao;
    TMessages* msgMensagensPadroes;
    QObject* psdConfigurar; // printer set-up
    QObject* prdImprimir;   // print dialog
    QMenu* pmnNavegar;      // the grid's navigation pop-up

    QWidget* clientArea() const { return m_client; }
    // The field the navigator panel's label dbtNome shows.
    void setNameLabelField(const QString& fieldName);

    // Changes that closing would lose: an edit or insert under way, or posted changes not
    // yet written.
    virtual bool hasPendingChanges() const;
    // Closes as the user's close button does: asks first when changes are pending.
    void closeAsUser();
    class FormGeometry* formGeometry() const { return m_geometry; }

    int helpContext() const { return m_helpContext; }
    void setHelpContext(int context) { m_helpContext = context; }
    QString helpFile() const { return m_helpFile; }
    void setHelpFile(const QString& file) { m_helpFile = file; }

public slots:
    virtual void FormCreate(QObject* Sender);
    virtual void FormActivate(QObject* Sender);
    virtual void dbgPadraoKeyDown(QObject* Sender, quint16* Key, Qt::KeyboardModifiers Shift);
    virtual void dbgPadraoKeyPress(QObject* Sender, char* Key);
    virtual void dtsPadraoStateChange(QObject* Sender);
    virtual void sbtIncluirClick(QObject* Sender);
    virtual void sbtAlterarClick(QObject* Sender);
    virtual void sbtExcluirClick(QObject* Sender);
    virtual void sbtVerificarClick(QObject* Sender);
    virtual void sbtAtualizarClick(QObject* Sender);
    virtual void sbtConfirmarClick(QObject* Sender);
    virtual void sbtCancelarClick(QObject* Sender);
    virtual void sbtSairClick(QObject* Sender);

protected:
    // Gravar of the close question: writes the pending changes without asking again.
    // The base form confirms the pending edit; forms that write to a server do that too.
    virtual void saveForClose();
    // Descartar of the close question: withdraws every pending change.
    virtual void discardForClose();
    // The record set the base form's own handlers act on: the one bound to dtsPadrao.
    RecordSet* gridDataSet() const;
    bool event(QEvent* e) override; // activation → FormActivate, through the exception boundary
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void createToolbar();
    void createPages();
    void createNavigator();
    void createMenus();
    void bindCommands();
    void setCommandEnabled(QToolButton* button, QAction* item, bool enabled);
    void raiseActivate();
    bool settlePendingChanges(); // true: the form may close
    void returnFocusToGrid();    // when nothing of the form holds the keyboard focus
    void scheduleFocusReturn();

    QWidget* m_client = nullptr;
    bool m_shownOnce = false;
    bool m_activationPending = false;
    bool m_closingAsUser = false;
    bool m_askingToClose = false;
    class FormGeometry* m_geometry = nullptr;
    int m_helpContext = 0;
    QString m_helpFile;
};

} // namespace host
