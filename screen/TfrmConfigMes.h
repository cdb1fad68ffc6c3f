#pragma once
// The month menu configuration form: for one branch, one service and one month, the
// ordered list of dish types of the month's menu. Derived from the standard grid form;
// its components carry their classic names and its published handlers are public slots.
// Each behaviour lives in its own source file:
//   ConfigMesLayout.cpp     components, grid columns, filter panel, menus, message tables
//   ConfigMesDataSets.cpp   record sets, fields, indexes and look-up queries
//   ConfigMesLoading.cpp    FormCreate, FormActivate, Dias_Semana, netParamCardInduBeforeConnect
//   ConfigMesSaving.cpp     UpdServer and the confirm, cancel, verify and delete buttons
//   ConfigMesControlState.cpp  Habilita_Desabilita, dtsPadraoStateChange, Estilo_Botao
//   ConfigMesDishType.cpp   Vd_TipoPrat, Tipo_Igual, Sel_Index
//   ConfigMesRows.cpp       the cdsConfig row handlers
//   ConfigMesPickers.cpp    dbgPadraoEditButtonClick, cdsConfigCDCONTAINERGetText
//   ConfigMesGrid.cpp       column enter/exit, flag painting, double-click, keys
//   ConfigMesOrdering.cpp   move up, down, to first and to last
//   ConfigMesStatus.cpp     the status lines, the failed-load state, writing before closing
//   ConfigMesCopy.cpp       copy a month's rows from another month (Operação menu)
//   ConfigMesHistory.cpp    the history of the month's changes (Operação menu)
//   ConfigMesNotice.cpp     the notice that another user changed the month
#include "host/data/DataSource.h"
#include "host/data/Query.h"
#include "host/data/RecordSet.h"
#include "host/forms/TButtonFlat.h"
#include "host/forms/TDateEditPlus.h"
#include "host/forms/TfrmPadraoGrid.h"


#include <QLabel>
#include <QLineEdit>
#include <QPixmap>

class QTimer;

namespace host {
class TMessages;
class DBGrid;
class NetConnection;
class Column;
struct GridDrawState;
}

class TfrmConfigMes : public host::TfrmPadraoGrid {
    Q_OBJECT
public:
    explicit TfrmConfigMes(QWidget* parent = nullptr);
    ~TfrmConfigMes() override;

    // --- filter panel --------------------------------------------------------
    QFrame* panFiltro;
    QLabel* lblCdServico;
    QLabel* Label1;
    QLabel* Label2;
    QLineEdit* medCdFilial;   // masked edit ">aaaa;0; "
    QLineEdit* edtNmFilial;
    QLineEdit* medCdServico;  // masked edit "ccccc;0; "
    QLineEdit* edtNmServico;
    host::TDateEditPlus* depMes;
    host::TButtonFlat* btnPrimeiro;
    host::TButtonFlat* btnItemUp;
    host::TButtonFlat* btnItemDown;
    host::TButtonFlat* btnUltimo;

    // --- status lines (ConfigMesStatus.cpp) ------------------------------------
    QLabel* lblSituacao; // the month's state: blocked for changes, or not read
    QLabel* lblStatus;   // what just happened

    // --- hidden glyph images of the flag cells -------------------------------
    QLabel* imgCheck;
    QLabel* imgUncheck;

    // --- menus added by this form --------------------------------------------
    QAction* N1;
    QAction* mnuPrimeiro;
    QAction* mnuCima;
    QAction* mnuBaixo;
    QAction* mnuUltimo;
    QMenu* popUpDown;
    QAction* mnuSubir;
    QAction* mnuDescer;

    // --- copy from another month, history, notice of another user's change ---
    QAction* mnuCopiarMes;
    QAction* mnuHistorico;
    QLabel* lblAvisoAlteracao;   // in the filter panel, hidden until another user changes the month
    QTimer* tmrAvisoAlteracao;   // asks the server every 30 seconds
    host::TMessages* msgFerramentas;

    // --- record sets, data sources, queries, server connection ---------------
    host::RecordSet* cdsConfig;
    host::RecordSet* cdsParam;
    host::RecordSet* cdsEmbalagem;
    host::DataSource* dtsEmbalagem;
    host::Query* qryTipoPrat;
    host::DataSource* dtsTipoPrat;
    host::Query* qryCardPadr;
    host::DataSource* dtsCardPadr;
    host::Query* qryFiliAgreg;
    host::DataSource* dtsFiliAgreg;
    host::Query* qryNomeServFili;
    host::NetConnection* netParamCardIndu;

    // Field components of cdsConfig (cdsConfig + field name).
    host::Field* cdsConfigCDFILIAL;
    host::Field* cdsConfigCDSERVFILI;
    host::Field* cdsConfigNRSEQCNFMES;
    host::Field* cdsConfigNRORDCNFMES;
    host::Field* cdsConfigDTREFECNFMES;
    host::Field* cdsConfigCDTIPOPRAT;
    host::Field* cdsConfigNMTIPOPRAT;
    host::Field* cdsConfigIDOPCCNFMES;
    host::Field* cdsConfigIDIMPCNFMES;
    host::Field* cdsConfigDSCOMPLTPMES;
    host::Field* cdsConfigID;
    host::Field* cdsConfigIDCONCNFMES;
    host::Field* cdsConfigIDTPPRATSEGM;
    host::Field* cdsConfigIDTPPRATTERM;
    host::Field* cdsConfigIDTPPRATQUAM;
    host::Field* cdsConfigIDTPPRATQUIM;
    host::Field* cdsConfigIDTPPRATSEXM;
    host::Field* cdsConfigIDTPPRATSABM;
    host::Field* cdsConfigIDTPPRATDOMM;
    host::Field* cdsConfigIDTPPRATFERM;
    host::Field* cdsConfigCDCONTAINER;
    host::Field* cdsConfigNRGRUPOEMB;
    host::Field* cdsConfigIDPROPOSITO;
    host::Field* cdsConfigNMCONTAINER;

    // --- state held by the form ------------------------------------------------
    QString menuMode() const { return vCardPadr; }
    double blockingDate() const { return vDtBloqueio; }
    QString groupingFieldNote() const { return vCampoNulo; }
    int nextSequenceNumber() const { return vNrSeq; }
    int nextOrderNumber() const { return vNrOrd; }
    bool monthOpen() const; // the date in depMes is strictly later than the blocking date
    // The identifier of a write whose outcome never arrived; empty when none is pending.
    QString pendingWriteId() const { return vIdGravacao; }
    bool loadFailed() const { return m_loadFailed; } // the month could not be read
    bool hasPendingChanges() const override; // also the posted changes not yet written
    void showStatus(const QString& text);

    // Marks on the screen how a load of the month ended (ConfigMesStatus.cpp): a failed
    // load leaves a screen that plainly is not loaded, from which Verificar tries again.
    class LoadOutcome {
    public:
        explicit LoadOutcome(TfrmConfigMes* form);
        ~LoadOutcome();
        LoadOutcome(const LoadOutcome&) = delete;
        LoadOutcome& operator=(const LoadOutcome&) = delete;

    private:
        TfrmConfigMes* m_form;
        int m_exceptions;
    };

    // --- routines of the form --------------------------------------------------
    void Habilita_Desabilita(host::DataSource* DataSource);
    void Estilo_Botao();
    void Dias_Semana();
    void UpdServer();
    void Vd_TipoPrat(bool Obrigatorio);
    void Tipo_Igual();
    void Sel_Index(host::RecordSet* DataSet, const QString& Campo);

    // Copying is offered only in an open month outside menu mode "S", browsing with
    // nothing pending; re-derived with the toolbar and on every state or row change.
    bool copyAllowed() const;
    void updateMonthToolCommands();
    // Asks the server for the newest change of this month by another user and shows the
    // notice when it is newer than the data on the screen. Never touches the rows.
    void checkOtherUsersChange();

protected:
    bool event(QEvent* e) override; // window activation also asks for other users' changes

public slots:
    // loading
    void FormCreate(QObject* Sender) override;
    void FormActivate(QObject* Sender) override;
    void netParamCardInduBeforeConnect(QObject* Sender);
    // saving, verifying, discarding
    void sbtVerificarClick(QObject* Sender) override;
    void sbtConfirmarClick(QObject* Sender) override;
    void sbtCancelarClick(QObject* Sender) override;
    void sbtExcluirClick(QObject* Sender) override;
    // row lifecycle
    void cdsConfigBeforeInsert(host::RecordSet* DataSet);
    void cdsConfigAfterInsert(host::RecordSet* DataSet);
    void cdsConfigBeforeEdit(host::RecordSet* DataSet);
    void cdsConfigBeforePost(host::RecordSet* DataSet);
    void cdsConfigAfterPost(host::RecordSet* DataSet);
    void cdsConfigAfterCancel(host::RecordSet* DataSet);
    void cdsConfigBeforeDelete(host::RecordSet* DataSet);
    void cdsConfigAfterDelete(host::RecordSet* DataSet);
    void cdsConfigAfterScroll(host::RecordSet* DataSet);
    void cdsConfigNewRecord(host::RecordSet* DataSet);
    // grid
    void dbgPadraoColEnter(QObject* Sender);
    void dbgPadraoColExit(QObject* Sender);
    void dbgPadraoDrawColumnCell(QObject* Sender, const QRect& Rect, int DataCol, host::Column* Column,
                                 const host::GridDrawState& State);
    void dbgPadraoDblClick(QObject* Sender);
    void dbgPadraoKeyDown(QObject* Sender, quint16* Key, Qt::KeyboardModifiers Shift) override;
    void dbgPadraoKeyPress(QObject* Sender, char* Key) override;
    // pickers
    void dbgPadraoEditButtonClick(QObject* Sender);
    void cdsConfigCDCONTAINERGetText(host::Field* Sender, QString* Text, bool DisplayText);
    // ordering
    void btnItemUpClick(QObject* Sender);
    void btnItemDownClick(QObject* Sender);
    void btnPrimeiroClick(QObject* Sender);
    void btnUltimoClick(QObject* Sender);
    // control state
    void dtsPadraoStateChange(QObject* Sender) override;
    // copy, history
    void mnuCopiarMesClick(QObject* Sender);
    void mnuHistoricoClick(QObject* Sender);

protected:
    void saveForClose() override; // ConfigMesStatus.cpp: the confirm path without its question

private:
    void confirmChanges(QObject* Sender); // ConfigMesSaving.cpp: confirming after the Yes
    void createStatusArea();   // ConfigMesStatus.cpp
    void showLoadOutcome(bool loaded);
    void reloadMonth();        // after a failed load: the whole first load again
    void showSaved();
    void followRowState();
    void createLayout();    // ConfigMesLayout.cpp
    void createDataSets();  // ConfigMesDataSets.cpp
    void bindHandlers();    // ConfigMesLayout.cpp: attaches the handlers to the events
    void setOrderingButtons(bool primeiro, bool itemUp, bool itemDown, bool ultimo);
    void keepEditingToolbar();                     // ConfigMesControlState.cpp
    QString writeIdFor(const QByteArray& delta);   // ConfigMesSaving.cpp
    void createCopyCommand();     // ConfigMesCopy.cpp
    void createHistoryCommand();  // ConfigMesHistory.cpp
    void createChangeNotice();    // ConfigMesNotice.cpp

    // The dish-type checks made inside one user action (a click, a key, a menu command)
    // share one read of TIPOPRAT; the next action reads afresh. An action started inside
    // another is part of it (ConfigMesDishType.cpp).
    class DishTypeAction {
    public:
        explicit DishTypeAction(TfrmConfigMes* form);
        ~DishTypeAction();
        DishTypeAction(const DishTypeAction&) = delete;
        DishTypeAction& operator=(const DishTypeAction&) = delete;

    private:
        TfrmConfigMes* m_form;
    };
    // A move to first refused half-way leaves the loading order active while the refused
    // row is edited; the menu order returns when that edit is posted or cancelled
    // (ConfigMesOrdering.cpp, called by the after-post and after-cancel rules).
    void restoreMenuOrderAfterEdit();
    bool m_menuOrderAwaitsEdit = false;

    int m_dishTypeActionDepth = 0;
    bool m_dishTypesRead = false; // TIPOPRAT was read in the current action

    // While cdsConfig's controls are disabled the after-scroll rule is not applied at each
    // move: what the last move would have set is applied once, when the controls are
    // enabled again (before the state change is reported) or before a focus request
    // reaches the grid (ConfigMesRows.cpp).
    struct ScrollRule {
        int recNo = 0;
        int count = 0;
        bool browsing = false;
    };
    void applyScrollRule(const ScrollRule& rule);
    void applyHeldScrollRule();
    bool m_scrollRuleHeld = false;
    ScrollRule m_heldScrollRule;
    bool m_heldEditorClose = false; // a held move would have closed the cell editor

    QString vCardPadr;     // menu mode: "D", "S", another letter or empty
    double vDtBloqueio = 0; // blocking date
    QString vCampoNulo;    // grouping-field note sent with every write
    int vNrSeq = 0;        // next sequence number
    int vNrOrd = 0;        // next order number
    QString vIdGravacao;       // identifier of the write whose outcome is unknown
    QByteArray vDeltaGravacao; // the changes sent with it
    bool m_loadFailed = false;
    host::DataSetState m_lastState = host::DataSetState::Inactive;
    int m_rowsBeforeInsert = 0;
    qint64 m_seenOtherChange = 0; // newest history entry of another user the screen knows of
    bool m_checkingOtherChange = false;
};

// Exported globals of the screen unit.
extern "C" {
extern TfrmConfigMes* frmConfigMes;
extern bool boPrimVez;
}
