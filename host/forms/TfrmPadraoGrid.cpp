/*
 * Builds the standard grid form's widgets at fixed pixel positions inside a client area under the
 * menu bar. It wires each toolbar button and its matching menu item to the same virtual handler,
 * run through the exception boundary. Data-source state changes switch the commands on and off.
 * Activation raises FormActivate, with a fallback when the window system sends none. Focus goes
 * back to the grid after menus and dialogs close. A user's close during an edit first settles the
 * pending changes through a three-way question.
 */
#include "host/forms/TfrmPadraoGrid.h"

#include "host/data/Query.h"
#include "host/forms/ConsisteForms.h"
#include "host/forms/DBNavigator.h"
#include "host/forms/DBText.h"
#include "host/forms/Dialogs.h"
#include "host/forms/FormGeometry.h"
#include "host/forms/ExceptionBoundary.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>

namespace host {

namespace {

// Classic client-area geometry of the standard grid form.
constexpr int kClientWidth = 782;
constexpr int kToolbarHeight = 28;
constexpr int kNavigatorTop = 291;
constexpr int kNavigatorHeight = 27;
constexpr int kButtonSize = 25;

// The caption serves as text and tooltip even though only the icon shows. Each button is a
// kButtonSize square one pixel below the panel's top, so callers advance x by kButtonSize to place
// the next one.
QToolButton* makeToolButton(QWidget* parent, const char* name, const QString& caption, QStyle::StandardPixmap icon,
                            int x)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(caption);
    button->setToolTip(caption);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Toolbar buttons never take the focus: the grid keeps it, with its open editor.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(x, 1, kButtonSize, kButtonSize);
    return button;
}

// The action is owned by the menu. The default empty key sequence leaves the item without a
// shortcut, which the constructor's tooltip loop then skips.
QAction* makeItem(QMenu* menu, const char* name, const QString& caption, const QKeySequence& shortcut = {})
{
    auto* item = new QAction(caption, menu);
    item->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    menu->addAction(item);
    return item;
}

// Edit and insert are the states with a record under way; command enabling, confirm, cancel and
// the close question all test for them.
bool editing(DataSetState state)
{
    return state == DataSetState::Edit || state == DataSetState::Insert;
}

} // namespace

// The data source is created before the pages and navigator because they bind the grid, navigator
// and label to it. The widgets and menus must exist before bindCommands and the tooltip loop read
// their pointers.
TfrmPadraoGrid::TfrmPadraoGrid(QWidget* parent)
    : QDialog(parent)
{
    mnuMenu = new QMenuBar(this);
    mnuMenu->setObjectName(QStringLiteral("mnuMenu"));
    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("client"));

    dtsPadrao = new DataSource(this);
    dtsPadrao->setObjectName(QStringLiteral("dtsPadrao"));
    msgPadrao = new TMessages(this);
    msgPadrao->setObjectName(QStringLiteral("msgPadrao"));
    // Entries have the form key|text. Only msgMensagensPadroes is asked by sbtExcluirClick;
    // msgPadrao is not used by the handlers below.
    msgPadrao->setItems({QStringLiteral("Excl|Confirma exclusão?")});
    msgMensagensPadroes = new TMessages(this);
    msgMensagensPadroes->setObjectName(QStringLiteral("msgMensagensPadroes"));
    msgMensagensPadroes->setItems({QStringLiteral("Excl|Confirma exclusão?"),
                                   QStringLiteral("Canc|Cancelar operação?"),
                                   QStringLiteral("Conf|Confirma operação?")});
    psdConfigurar = new QObject(this);
    psdConfigurar->setObjectName(QStringLiteral("psdConfigurar"));
    prdImprimir = new QObject(this);
    prdImprimir->setObjectName(QStringLiteral("prdImprimir"));

    createToolbar();
    createPages();
    createNavigator();
    createMenus();
    bindCommands();
    // The toolbar's tooltips name the keys of their menu items, as the menus do.
    const QList<QToolButton*> buttons = recordButtons();
    const QList<QAction*> items = recordMenuItems();
    // Buttons and items are paired by index, relying on recordButtons and recordMenuItems listing
    // the same seven commands in the same order. For example, Incluir gets a tooltip like "Incluir
    // (Ctrl+I)", while Alterar has no shortcut and keeps its plain caption.
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (!items[i]->shortcut().isEmpty())
            buttons[i]->setToolTip(QStringLiteral("%1 (%2)").arg(
                buttons[i]->text(), items[i]->shortcut().toString(QKeySequence::NativeText)));
    }

    // Nothing is bound yet: the record commands wait for data, confirm and cancel for an edit.
    for (QToolButton* b : {sbtAlterar, sbtExcluir, sbtConfirmar, sbtCancelar})
        b->setEnabled(false);
    for (QAction* a : {mnuAlterar, mnuExcluir, mnuConfirmar, mnuCancelar})
        a->setEnabled(false);

    // The client area's height is kNavigatorTop plus kNavigatorHeight, 291 + 27 = 318, so a
    // 21-pixel menu bar gives a 782 x 339 dialog.
    const int menuHeight = mnuMenu->sizeHint().height();
    resize(kClientWidth, menuHeight + kNavigatorTop + kNavigatorHeight);
    setSizeGripEnabled(true);
    // Created last because it takes the finished page, grid panel, scroll area, navigator and
    // grid.
    m_geometry = new FormGeometry(this, m_client, pgcPadrao, {panDbgPadrao, scbFolhaDados}, panNavigator,
                                  dbgPadrao);
}

TfrmPadraoGrid::~TfrmPadraoGrid() = default;

// x starts at 2 for Imprimir and skips 8 pixels, so the record buttons sit at 35, 60, … 185. x
// then ends at 210 and moves 8 more, putting Sair at 218.
void TfrmPadraoGrid::createToolbar()
{
    panMenu = new QFrame(m_client);
    panMenu->setObjectName(QStringLiteral("panMenu"));
    panMenu->setFrameShape(QFrame::StyledPanel);
    panMenu->setFrameShadow(QFrame::Raised);
    panMenu->setGeometry(0, 0, kClientWidth, kToolbarHeight);

    int x = 2;
    sbtImprimir = makeToolButton(panMenu, "sbtImprimir", QStringLiteral("Imprimir"), QStyle::SP_FileDialogDetailedView, x);
    x += kButtonSize + 8;
    struct ButtonEntry {
        QToolButton** button;
        const char* name;
        const char* caption;
        QStyle::StandardPixmap icon;
    };
    // The order here must match recordButtons, since the constructor pairs these buttons with menu
    // items by position.
    const ButtonEntry entries[] = {
        {&sbtIncluir, "sbtIncluir", "Incluir", QStyle::SP_FileDialogNewFolder},
        {&sbtAlterar, "sbtAlterar", "Alterar", QStyle::SP_FileDialogContentsView},
        {&sbtExcluir, "sbtExcluir", "Excluir", QStyle::SP_TrashIcon},
        {&sbtVerificar, "sbtVerificar", "Verificar", QStyle::SP_FileDialogInfoView},
        {&sbtAtualizar, "sbtAtualizar", "Atualizar", QStyle::SP_BrowserReload},
        {&sbtConfirmar, "sbtConfirmar", "Confirmar", QStyle::SP_DialogApplyButton},
        {&sbtCancelar, "sbtCancelar", "Cancelar", QStyle::SP_DialogCancelButton},
    };
    for (const ButtonEntry& entry : entries) {
        *entry.button = makeToolButton(panMenu, entry.name, QString::fromUtf8(entry.caption), entry.icon, x);
        x += kButtonSize;
    }
    x += 8;
    sbtSair = makeToolButton(panMenu, "sbtSair", QStringLiteral("Sair"), QStyle::SP_DialogCloseButton, x);
}

// The page height is 291 - 28 = 263. The grid panel is 774 x 233 and the scroll area sits 3 pixels
// inside it at 768 x 227.
void TfrmPadraoGrid::createPages()
{
    const int pageHeight = kNavigatorTop - kToolbarHeight;
    pgcPadrao = new QTabWidget(m_client);
    pgcPadrao->setObjectName(QStringLiteral("pgcPadrao"));
    pgcPadrao->setGeometry(0, kToolbarHeight, kClientWidth, pageHeight);
    // Created without a parent; addTab reparents the page into the tab widget.
    tshPadrao = new QWidget();
    tshPadrao->setObjectName(QStringLiteral("tshPadrao"));
    pgcPadrao->addTab(tshPadrao, QStringLiteral("Folha de Dados"));

    panDbgPadrao = new QFrame(tshPadrao);
    panDbgPadrao->setObjectName(QStringLiteral("panDbgPadrao"));
    panDbgPadrao->setFrameShape(QFrame::StyledPanel);
    panDbgPadrao->setFrameShadow(QFrame::Sunken);
    panDbgPadrao->setGeometry(0, 0, kClientWidth - 8, pageHeight - 30);

    scbFolhaDados = new QScrollArea(panDbgPadrao);
    scbFolhaDados->setObjectName(QStringLiteral("scbFolhaDados"));
    scbFolhaDados->setFrameShape(QFrame::NoFrame);
    scbFolhaDados->setWidgetResizable(true);
    scbFolhaDados->setGeometry(3, 3, kClientWidth - 14, pageHeight - 36);

    // The grid has no parent until setWidget hands it to the scroll area. A resizable scroll
    // widget lets the grid fill the viewport.
    dbgPadrao = new DBGrid();
    dbgPadrao->setObjectName(QStringLiteral("dbgPadrao"));
    scbFolhaDados->setWidget(dbgPadrao);
    dbgPadrao->setDataSource(dtsPadrao);

    pmnNavegar = new QMenu(this);
    pmnNavegar->setObjectName(QStringLiteral("pmnNavegar"));
    // step is a pointer to a RecordSet member such as first or next. Open grid editors are
    // committed before the move so a typed value stays with the record it was typed into. Nothing
    // happens without an active data set.
    auto addMove = [this](const char* name, const QString& caption, void (RecordSet::*step)()) {
        QAction* item = makeItem(pmnNavegar, name, caption);
        connect(item, &QAction::triggered, this, [this, step] {
            guarded([&] {
                if (RecordSet* set = gridDataSet(); set && set->active()) {
                    DBGrid::commitEditorsOf(dtsPadrao);
                    (set->*step)();
                }
            });
        });
    };
    addMove("mnuNavPrimeiro", QStringLiteral("Primeiro"), &RecordSet::first);
    addMove("mnuNavAnterior", QStringLiteral("Anterior"), &RecordSet::prior);
    addMove("mnuNavProximo", QStringLiteral("Próximo"), &RecordSet::next);
    addMove("mnuNavUltimo", QStringLiteral("Último"), &RecordSet::last);
    dbgPadrao->setContextMenuPolicy(Qt::CustomContextMenu);
    // The click position is mapped through the grid's viewport to screen coordinates for the
    // pop-up.
    connect(dbgPadrao, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { pmnNavegar->popup(dbgPadrao->viewport()->mapToGlobal(pos)); });
}

// The four navigator buttons of 25 pixels make it 100 wide from x 4. dbtNome spans 112 to 592, and
// lblCodTela right-aligns its text in 672 to 772.
void TfrmPadraoGrid::createNavigator()
{
    panNavigator = new QFrame(m_client);
    panNavigator->setObjectName(QStringLiteral("panNavigator"));
    panNavigator->setFrameShape(QFrame::StyledPanel);
    panNavigator->setFrameShadow(QFrame::Raised);
    panNavigator->setGeometry(0, kNavigatorTop, kClientWidth, kNavigatorHeight);

    dbnPadrao = new DBNavigator(panNavigator);
    dbnPadrao->setObjectName(QStringLiteral("dbnPadrao"));
    dbnPadrao->setGeometry(4, 1, 4 * 25, 25);
    dbnPadrao->setDataSource(dtsPadrao);

    dbtNome = new DBText(panNavigator);
    dbtNome->setObjectName(QStringLiteral("dbtNome"));
    dbtNome->setGeometry(112, 5, 480, 17);
    dbtNome->setDataSource(dtsPadrao);

    lblCodTela = new QLabel(panNavigator);
    lblCodTela->setObjectName(QStringLiteral("lblCodTela"));
    lblCodTela->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblCodTela->setGeometry(kClientWidth - 110, 5, 100, 17);
}

// These shortcuts are read again by the constructor's tooltip loop, so the menus must be built
// before it runs.
void TfrmPadraoGrid::createMenus()
{
    mnuOperacao = new QMenu(QStringLiteral("&Operação"), mnuMenu);
    mnuOperacao->setObjectName(QStringLiteral("mnuOperacao"));
    mnuMenu->addMenu(mnuOperacao);
    mnuListagem = makeItem(mnuOperacao, "mnuListagem", QStringLiteral("&Listagem"), QKeySequence(Qt::CTRL | Qt::Key_P));
    mnuConfigImpressora = makeItem(mnuOperacao, "mnuConfigImpressora", QStringLiteral("&Configurar impressora"));
    mnuOperacao->addSeparator();
    mnuRestaurarJanela = makeItem(mnuOperacao, "mnuRestaurarJanela", QStringLiteral("&Restaurar tamanho da janela"));
    mnuOperacao->addSeparator();
    mnuSair = makeItem(mnuOperacao, "mnuSair", QStringLiteral("&Sair"));

    mnuManutencao = new QMenu(QStringLiteral("&Manutenção"), mnuMenu);
    mnuManutencao->setObjectName(QStringLiteral("mnuManutencao"));
    mnuMenu->addMenu(mnuManutencao);
    mnuIncluir = makeItem(mnuManutencao, "mnuIncluir", QStringLiteral("&Incluir"), QKeySequence(Qt::CTRL | Qt::Key_I));
    mnuAlterar = makeItem(mnuManutencao, "mnuAlterar", QStringLiteral("&Alterar"));
    mnuExcluir = makeItem(mnuManutencao, "mnuExcluir", QStringLiteral("&Excluir"), QKeySequence(Qt::CTRL | Qt::Key_E));
    mnuVerificar = makeItem(mnuManutencao, "mnuVerificar", QStringLiteral("&Verificar"), QKeySequence(Qt::CTRL | Qt::Key_R));
    mnuAtualizar = makeItem(mnuManutencao, "mnuAtualizar", QStringLiteral("A&tualizar"), QKeySequence(Qt::Key_F5));
    mnuConfirmar = makeItem(mnuManutencao, "mnuConfirmar", QStringLiteral("C&onfirmar"), QKeySequence(Qt::CTRL | Qt::Key_S));
    mnuCancelar = makeItem(mnuManutencao, "mnuCancelar", QStringLiteral("&Cancelar"), QKeySequence(Qt::CTRL | Qt::Key_Z));
    mnuAbrirLista = makeItem(mnuManutencao, "mnuAbrirLista", QStringLiteral("Abrir &lista da coluna"),
                             QKeySequence(Qt::CTRL | Qt::Key_Return));
    // Whatever closes a menu, the keyboard goes back to the grid.
    for (QMenu* menu : {mnuOperacao, mnuManutencao, pmnNavegar})
        connect(menu, &QMenu::aboutToHide, this, &TfrmPadraoGrid::scheduleFocusReturn);
}

// Slot is a pointer to a virtual member, so calling through it reaches a derived form's override.
// The sender passed is the button or the menu item that fired. A null item binds only the button.
void TfrmPadraoGrid::bindCommands()
{
    using Slot = void (TfrmPadraoGrid::*)(QObject*);
    auto bind = [this](QToolButton* button, QAction* item, Slot slot) {
        // Virtual slots: a derived form's handler of the same name takes the binding.
        connect(button, &QToolButton::clicked, this, [this, button, slot] { guarded([&] { (this->*slot)(button); }); });
        if (item)
            connect(item, &QAction::triggered, this, [this, item, slot] { guarded([&] { (this->*slot)(item); }); });
    };
    bind(sbtIncluir, mnuIncluir, &TfrmPadraoGrid::sbtIncluirClick);
    bind(sbtAlterar, mnuAlterar, &TfrmPadraoGrid::sbtAlterarClick);
    bind(sbtExcluir, mnuExcluir, &TfrmPadraoGrid::sbtExcluirClick);
    bind(sbtVerificar, mnuVerificar, &TfrmPadraoGrid::sbtVerificarClick);
    bind(sbtAtualizar, mnuAtualizar, &TfrmPadraoGrid::sbtAtualizarClick);
    bind(sbtConfirmar, mnuConfirmar, &TfrmPadraoGrid::sbtConfirmarClick);
    bind(sbtCancelar, mnuCancelar, &TfrmPadraoGrid::sbtCancelarClick);
    bind(sbtSair, mnuSair, &TfrmPadraoGrid::sbtSairClick);
    // The menu item stands for the grid's own Ctrl+Enter, which opens the column's picker.
    connect(mnuAbrirLista, &QAction::triggered, this, [this] {
        // The grid takes the focus first, then receives a synchronous Ctrl+Return as if typed, so
        // its own key handling opens the picker.
        dbgPadrao->setFocus(Qt::ShortcutFocusReason);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
        QCoreApplication::sendEvent(dbgPadrao, &press);
    });
    connect(mnuRestaurarJanela, &QAction::triggered, this, [this] { m_geometry->reset(); });
    // Printing belongs to each screen; the base form offers the buttons only.

    dtsPadrao->onStateChange = [this](DataSource* sender) { dtsPadraoStateChange(sender); };
    dbgPadrao->onKeyDown = [this](QObject* sender, quint16& key, Qt::KeyboardModifiers shift) {
        dbgPadraoKeyDown(sender, &key, shift);
    };
    dbgPadrao->onKeyPress = [this](QObject* sender, char& key) { dbgPadraoKeyPress(sender, &key); };
}

// Kept apart from the constructor because a virtual call made there reaches only the base version;
// after construction FormCreate dispatches to the derived form.
void TfrmPadraoGrid::initialize()
{
    FormCreate(this);
}

QList<QToolButton*> TfrmPadraoGrid::recordButtons() const
{
    return {sbtIncluir, sbtAlterar, sbtExcluir, sbtVerificar, sbtAtualizar, sbtConfirmar, sbtCancelar};
}

QList<QAction*> TfrmPadraoGrid::recordMenuItems() const
{
    return {mnuIncluir, mnuAlterar, mnuExcluir, mnuVerificar, mnuAtualizar, mnuConfirmar, mnuCancelar};
}

void TfrmPadraoGrid::setNameLabelField(const QString& fieldName)
{
    dbtNome->setDataField(fieldName);
}

RecordSet* TfrmPadraoGrid::gridDataSet() const
{
    return dtsPadrao ? dtsPadrao->dataSet() : nullptr;
}

// The item copies the button's effective state, which is also false while an ancestor widget is
// disabled, so the menu matches what the toolbar shows.
void TfrmPadraoGrid::setCommandEnabled(QToolButton* button, QAction* item, bool enabled)
{
    button->setEnabled(enabled);
    if (item)
        item->setEnabled(button->isEnabled());
}

// --- activation and window events ------------------------------------------------------

void TfrmPadraoGrid::raiseActivate()
{
    // Cleared first so the showEvent fallback timer does not raise a second activation.
    m_activationPending = false;
    guarded([this] { FormActivate(this); });
    // The first activation has laid the form out: from now on it may grow.
    if (!m_geometry->settled() && isVisible())
        m_geometry->settle();
}

bool TfrmPadraoGrid::event(QEvent* e)
{
    // Activations before the first show are left to showEvent's fallback path. The base class
    // handles the event before FormActivate runs.
    if (e->type() == QEvent::WindowActivate && m_shownOnce) {
        const bool result = QDialog::event(e);
        raiseActivate();
        scheduleFocusReturn(); // a dialog or picker over the form has closed
        return result;
    }
    return QDialog::event(e);
}

void TfrmPadraoGrid::scheduleFocusReturn()
{
    // A zero-delay timer waits until the closing menu or dialog has finished and the focus has
    // settled.
    QTimer::singleShot(0, this, &TfrmPadraoGrid::returnFocusToGrid);
}

void TfrmPadraoGrid::returnFocusToGrid()
{
    // Returns while a pop-up is open or while this form is not the active modal widget.
    if (!isVisible() || !isActiveWindow() || QApplication::activePopupWidget() || QApplication::activeModalWidget() != this)
        return;
    QWidget* focused = QApplication::focusWidget();
    // Focus counts as lost when nothing holds it, when the menu bar holds it, or when it sits
    // outside the form.
    const bool lost = !focused || focused == mnuMenu || !isAncestorOf(focused);
    if (lost && dbgPadrao->isVisible() && dbgPadrao->isEnabled())
        dbgPadrao->setFocus(Qt::OtherFocusReason);
}

void TfrmPadraoGrid::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Spontaneous shows, such as a window restored by the window system, and every later show are
    // ignored.
    if (e->spontaneous() || m_shownOnce)
        return;
    m_shownOnce = true;
    // Activation normally follows the first show; where the window system gives none
    // (an off-screen display), the first show counts as the first activation.
    m_activationPending = true;
    // If a real WindowActivate arrives first, raiseActivate clears the flag and this timer does
    // nothing.
    QTimer::singleShot(0, this, [this] {
        if (m_activationPending && isVisible())
            raiseActivate();
    });
}

void TfrmPadraoGrid::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    const int menuHeight = mnuMenu->sizeHint().height();
    mnuMenu->setGeometry(0, 0, width(), menuHeight);
    // The client area takes everything under the menu bar, clamped at 0; a 339-high dialog with a
    // 21-pixel menu gives 318. follow then lets FormGeometry resize the inner widgets.
    m_client->setGeometry(0, menuHeight, width(), qMax(0, height() - menuHeight));
    m_geometry->follow();
}

void TfrmPadraoGrid::keyPressEvent(QKeyEvent* e)
{
    // Only plain Esc is taken here; Esc with any modifier goes to QDialog's own handling.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Esc closes the form as the close button does.
        closeAsUser();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TfrmPadraoGrid::closeAsUser()
{
    // close runs closeEvent synchronously, so the flag is true exactly for that call and makes it
    // count as the user's close.
    m_closingAsUser = true;
    close();
    m_closingAsUser = false;
}

void TfrmPadraoGrid::closeEvent(QCloseEvent* e)
{
    // The user's close follows the same rule as sbtSair, but asks instead of refusing
    // silently; closing from code is free.
    if ((e->spontaneous() || m_closingAsUser) && !sbtSair->isEnabled() && !settlePendingChanges()) {
        e->ignore();
        return;
    }
    // The geometry is saved only when the close goes ahead.
    m_geometry->save();
    QDialog::closeEvent(e);
}

bool TfrmPadraoGrid::hasPendingChanges() const
{
    const RecordSet* set = gridDataSet();
    if (!set || !set->active())
        return false;
    // Inactive or missing data gives false. An edit where nothing was modified, with changeCount
    // 0, also gives false.
    return (editing(set->state()) && set->modified()) || set->changeCount() > 0;
}

bool TfrmPadraoGrid::settlePendingChanges()
{
    // A second close attempt while the question is still open is refused rather than asking again.
    if (m_askingToClose)
        return false;
    if (!hasPendingChanges()) {
        // An edit nobody typed in: nothing is lost by closing.
        return guardedOk([this] { discardForClose(); });
    }
    m_askingToClose = true;
    // Starts as mrCancel, so an exception inside the dialog leaves the form open.
    int answer = mrCancel;
    guarded([&] { answer = dialogs().askUnsavedChanges(QStringLiteral("Há alterações não gravadas.")); });
    m_askingToClose = false;
    switch (answer) {
    case mrYes:
        // A refused or failed write keeps the form open with what is still pending.
        return guardedOk([this] { saveForClose(); }) && !hasPendingChanges();
    case mrNo:
        return guardedOk([this] { discardForClose(); });
    default:
        scheduleFocusReturn();
        return false;
    }
}

void TfrmPadraoGrid::saveForClose()
{
    // Goes through the virtual handler, so a derived form's confirm logic is the one that writes.
    sbtConfirmarClick(sbtConfirmar);
}

void TfrmPadraoGrid::discardForClose()
{
    // The editor is dropped first so its text is not posted by the cancel that follows.
    dbgPadrao->cancelEditor();
    RecordSet* set = gridDataSet();
    if (!set || !set->active())
        return;
    if (editing(set->state()))
        set->cancel();
    if (set->changeCount() > 0)
        set->cancelUpdates();
}

// --- handlers ------------------------------------------------------------------------

void TfrmPadraoGrid::FormCreate(QObject*)
{
}

void TfrmPadraoGrid::FormActivate(QObject*)
{
}

void TfrmPadraoGrid::dbgPadraoKeyDown(QObject*, quint16* Key, Qt::KeyboardModifiers Shift)
{
    // 46 is the code virtualKeyOf gives for Qt::Key_Delete, so this matches Ctrl+Delete and
    // ignores other modifiers added to it.
    if (!Key || *Key != 46 || !(Shift & Qt::ControlModifier))
        return;
    // Deleting from the grid is the toolbar's delete command, with the same rules.
    *Key = 0;
    // The key is already cleared, so Ctrl+Delete is consumed even when the delete button is
    // disabled.
    if (sbtExcluir->isEnabled())
        sbtExcluirClick(dbgPadrao);
}

void TfrmPadraoGrid::dbgPadraoKeyPress(QObject*, char*)
{
}

void TfrmPadraoGrid::dtsPadraoStateChange(QObject*)
{
    RecordSet* set = gridDataSet();
    const DataSetState state = dtsPadrao->state();
    // For example, an inactive set leaves only Incluir, Verificar and Sair enabled. Browse with
    // rows enables everything except confirm and cancel. Insert enables only confirm and cancel.
    const bool active = set && state != DataSetState::Inactive;
    const bool inEdit = editing(state);
    const bool hasRows = active && !set->isEmpty();
    setCommandEnabled(sbtIncluir, mnuIncluir, !inEdit);
    setCommandEnabled(sbtAlterar, mnuAlterar, !inEdit && hasRows);
    setCommandEnabled(sbtExcluir, mnuExcluir, !inEdit && hasRows);
    setCommandEnabled(sbtVerificar, mnuVerificar, !inEdit);
    setCommandEnabled(sbtAtualizar, mnuAtualizar, !inEdit && active);
    setCommandEnabled(sbtConfirmar, mnuConfirmar, inEdit);
    setCommandEnabled(sbtCancelar, mnuCancelar, inEdit);
    // Sair is set directly, bypassing setCommandEnabled. closeEvent reads this button's state to
    // decide whether to ask.
    sbtSair->setEnabled(!inEdit);
    mnuSair->setEnabled(!inEdit);
}

void TfrmPadraoGrid::sbtIncluirClick(QObject*)
{
    RecordSet* set = gridDataSet();
    if (!set)
        return;
    // Open editors are committed before the insert so a value being typed goes to the current
    // record, not the new one.
    DBGrid::commitEditorsOf(dtsPadrao);
    set->insert();
    dbgPadrao->setFocus();
}

void TfrmPadraoGrid::sbtAlterarClick(QObject*)
{
    RecordSet* set = gridDataSet();
    if (!set)
        return;
    set->edit();
    dbgPadrao->setFocus();
}

void TfrmPadraoGrid::sbtExcluirClick(QObject*)
{
    RecordSet* set = gridDataSet();
    // Nothing is deleted from an empty or inactive set.
    if (!set || !set->active() || set->isEmpty())
        return;
    // A record set with its own before-delete rule asks its own question.
    if (!set->beforeDelete
        && msgMensagensPadroes->ShowMsg(QStringLiteral("Excl"), MsgDlgType::Confirmation, mbYes | mbNo, 0) != mrYes)
        return;
    dbgPadrao->cancelEditor();
    set->deleteRecord();
}

void TfrmPadraoGrid::sbtVerificarClick(QObject*)
{
    RecordSet* set = gridDataSet();
    if (!set)
        return;
    dbgPadrao->cancelEditor();
    // A query is opened again. Any other active set drops its cached changes instead, and an
    // inactive non-query set is left alone.
    if (auto* query = qobject_cast<Query*>(set)) {
        query->open(); // reads afresh
        return;
    }
    if (set->active())
        set->cancelUpdates(); // back to the rows as last loaded
}

void TfrmPadraoGrid::sbtAtualizarClick(QObject*)
{
    // The name label and navigator are refreshed after the grid so they show the same current
    // record.
    Consiste::RefreshGrid(this);
    dbtNome->refresh();
    dbnPadrao->refresh();
}

void TfrmPadraoGrid::sbtConfirmarClick(QObject*)
{
    dbgPadrao->setEditorMode(false); // what the editor holds belongs to the pending change
    RecordSet* set = gridDataSet();
    // Outside edit and insert, the call only takes the grid out of editor mode.
    if (set && set->active() && editing(set->state()))
        set->post();
}

void TfrmPadraoGrid::sbtCancelarClick(QObject*)
{
    dbgPadrao->cancelEditor();
    RecordSet* set = gridDataSet();
    if (set && set->active() && editing(set->state()))
        set->cancel();
}

void TfrmPadraoGrid::sbtSairClick(QObject*)
{
    // A close from code is neither spontaneous nor flagged, so closeEvent asks nothing here;
    // sbtSair is disabled during edits anyway.
    close();
}

} // namespace host
