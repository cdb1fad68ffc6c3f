// The form description of the month menu configuration screen: what it changes on the
// standard grid form, the filter panel, the grid's columns, the menus, the glyphs and
// the message tables; and the binding of every handler to its event.
#include "screen/TfrmConfigMes.h"

#include "screen/ConfigMesGeometry.h"

#include "host/forms/DBGrid.h"
#include "host/forms/ExceptionBoundary.h"
#include "host/net/NetConnection.h"

#include <QFont>
#include <QPainter>

namespace {

// --- glyphs -------------------------------------------------------------------------

// The sixteen colours of the classic palette; the glyphs use only these.
const QColor kBlack(0, 0, 0);
// kGray and kWhite make the disabled arrow's embossing. kGray, kBlack and kSilver make the check
// box's sunken edge.
const QColor kGray(128, 128, 128);
const QColor kSilver(192, 192, 192);
const QColor kWhite(255, 255, 255);
// The background of the check glyphs. The grid's cell painting masks this same colour, so the box
// corners show the cell beneath.
const QColor kOlive(128, 128, 0);
// The colour of an enabled arrow.
const QColor kNavy(0, 0, 128);

// First and Last get a bar, so they also sit one row further from the bar than Up and Down.
enum class Arrow { First, Up, Down, Last };

// A 16 x 16 arrow glyph: a triangle, with a bar at the far end for first and last.
// The disabled look is the classic embossed grey: a white copy one pixel down-right
// under a grey shape.
QPixmap arrowGlyph(Arrow arrow, bool enabled)
{
    // Starts fully transparent, so only the drawn rows cover the button face.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // Exact one-pixel rectangles: smoothing would blur the stair steps of the triangle.
    p.setRenderHint(QPainter::Antialiasing, false);

    // The apex row is traced per arrow. Up starts at row 5 and widens down to row 9, with 9 pixels
    // spanning columns 3 to 11. First starts at row 6, keeping row 5 clear above the bar on rows 3
    // and 4. Down spans rows 10 to 6, and Last spans rows 9 to 5, above its bar on rows 11 and 12.
    const bool pointsUp = arrow == Arrow::First || arrow == Arrow::Up;
    // Triangle rows: apex row and base row; the bar sits beyond the apex.
    const int apex = pointsUp ? (arrow == Arrow::First ? 6 : 5) : (arrow == Arrow::Last ? 9 : 10);
    // A negative step makes the rows widen upward, so the downward arrows point down.
    const int step = pointsUp ? 1 : -1;
    // The offset lets the disabled look draw the same shape twice, one pixel apart.
    auto drawShape = [&](int dx, int dy, const QColor& colour) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        for (int i = 0; i < 5; ++i) // rows widening from the apex: 1, 3, 5, 7, 9 pixels
            p.drawRect(QRect(7 - i + dx, apex + step * i + dy, 2 * i + 1, 1));
        if (arrow == Arrow::First)
            p.drawRect(QRect(3 + dx, 3 + dy, 9, 2));
        if (arrow == Arrow::Last)
            p.drawRect(QRect(3 + dx, 11 + dy, 9, 2));
    };
    // The white copy goes first, so the grey shape painted over it leaves white only along the
    // lower and right edges.
    if (enabled) {
        drawShape(0, 0, kNavy);
    } else {
        drawShape(1, 1, kWhite);
        drawShape(0, 0, kGray);
    }
    return pixmap;
}

// A 16 x 16 check-box glyph on the olive background that painting makes transparent:
// a sunken white box, ticked or empty.
QPixmap checkGlyph(bool ticked)
{
    // No alpha channel: see-through comes only from masking the olive when the cell is painted.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(kOlive);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    // The white face fills columns and rows 2 to 13. The edge lines below then overwrite its outer
    // pixels.
    p.fillRect(QRect(2, 2, 12, 12), kWhite);
    // Grey outside and black inside on top and left, and silver on bottom and right, give the box
    // its sunken look.
    p.setPen(kGray);
    p.drawLine(2, 2, 13, 2);
    p.drawLine(2, 2, 2, 13);
    p.setPen(kBlack);
    p.drawLine(3, 3, 12, 3);
    p.drawLine(3, 3, 3, 12);
    p.setPen(kSilver);
    p.drawLine(3, 13, 13, 13);
    p.drawLine(13, 3, 13, 13);
    if (ticked) {
        p.setPen(kBlack);
        // A three-pixel-thick tick from the lower left up to the right.
        for (int t = 0; t < 3; ++t) {
            // Each pass shifts both strokes down a row. Pass 0 draws (5,7)-(7,9)-(11,5), and pass
            // 2 draws (5,9)-(7,11)-(11,7).
            p.drawLine(5, 7 + t, 7, 9 + t);
            p.drawLine(7, 9 + t, 11, 5 + t);
        }
    }
    // The painter is ended before the image is turned into a pixmap, so nothing is drawn on it
    // afterward.
    p.end();
    return QPixmap::fromImage(image);
}

// --- widgets ------------------------------------------------------------------------

QFont labelFont()
{
    // Every filter-panel label uses this bold 8-point face.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    font.setBold(true);
    return font;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(labelFont());
    label->setGeometry(geometry);
    return label;
}

// The filter panel only shows what the form was opened for: its edits never take the
// focus and look like the panel around them.
void makeDisplayOnly(QWidget* edit)
{
    // Disabled and unfocusable, the edits only show the branch, service and month the screen was
    // opened for.
    edit->setEnabled(false);
    edit->setFocusPolicy(Qt::NoFocus);
    QPalette palette = edit->palette();
    // The button face is used as the base colour in every group, so active, inactive and disabled
    // edits look alike.
    const QColor buttonFace = palette.color(QPalette::Button);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Base, buttonFace);
    // Disabled, but meant to be read: the text keeps the normal text colour.
    palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::WindowText));
    edit->setPalette(palette);
    // Without auto-fill, the changed base colour would not be painted behind the edit.
    edit->setAutoFillBackground(true);
}

// Every plain edit of the panel is display-only, as are the masked edits built on it.
QLineEdit* makeEdit(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(geometry);
    makeDisplayOnly(edit);
    return edit;
}

// A masked edit. The classic masks ">aaaa;0; " (upper-case letters or digits, optional)
// and "ccccc;0; " (any character, optional), literals not stored, blank shown as a space,
// are in Qt's notation ">nnnn; " and "xxxxx; ".
QLineEdit* makeMaskedEdit(QWidget* parent, const char* name, const QRect& geometry, const QString& qtMask,
                          const QString& classicMask, int maxLength)
{
    QLineEdit* edit = makeEdit(parent, name, geometry);
    edit->setInputMask(qtMask);
    edit->setMaxLength(maxLength);
    // The classic notation is kept alongside the Qt mask under the "EditMask" property.
    edit->setProperty("EditMask", classicMask);
    return edit;
}

host::TButtonFlat* makeOrderingButton(QWidget* parent, const char* name, const QRect& geometry,
                                      const QString& hint, Arrow arrow, bool withDisabledGlyph)
{
    auto* button = new host::TButtonFlat(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setHint(hint);
    // Clicking a button does not take the focus from the grid.
    button->setFocusPolicy(Qt::NoFocus);
    // Only Up and Down get a drawn disabled look. First and Last are given an empty pixmap for
    // that state.
    button->setGlyph(arrowGlyph(arrow, true), withDisabledGlyph ? arrowGlyph(arrow, false) : QPixmap());
    return button;
}

QAction* makeMenuItem(QObject* owner, const char* name, const QString& caption, const QKeySequence& shortcut)
{
    auto* item = new QAction(caption, owner);
    item->setObjectName(QString::fromLatin1(name));
    item->setShortcut(shortcut);
    return item;
}

QLabel* makeHiddenImage(QWidget* parent, const char* name, const QPixmap& glyph)
{
    // Never shown: the label only carries its glyph. The cell painting takes the pixmap from
    // imgCheck or imgUncheck.
    auto* image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setPixmap(glyph);
    image->setGeometry(0, 0, 16, 16);
    image->setProperty("Transparent", true);
    image->hide();
    return image;
}

} // namespace

// The order matters. createDataSets makes the sets that createLayout reads for column titles and
// binds to dtsPadrao. bindHandlers then needs both the sets and the widgets.
TfrmConfigMes::TfrmConfigMes(QWidget* parent)
    : host::TfrmPadraoGrid(parent)
{
    setObjectName(QStringLiteral("frmConfigMes"));
    createDataSets();
    createLayout();
    bindHandlers();
    createCopyCommand();
    createHistoryCommand();
    createChangeNotice();
    createStatusArea();
}

// dtsPadrao is checked before unbinding, so this step is skipped when there is no source.
TfrmConfigMes::~TfrmConfigMes()
{
    // The grid and the data-aware controls must stop asking the record sets for values
    // before those go away with the form.
    if (dtsPadrao)
        dtsPadrao->setDataSet(nullptr);
}

void TfrmConfigMes::createLayout()
{
    setWindowTitle(QStringLiteral("Configuração do Cardápio"));
    // The classic outer size 798 x 368 becomes a widget of 798 - 16 = 782 wide. Its height is 368
    // - 50 = 318 plus the real menu bar: a 21-pixel bar gives 339.
    move(209, 142);
    // 782 is the same client width given below to the menu panel, the filter panel, the page
    // control and the navigator.
    resize(configmes::widgetSizeForClassic(798, 368, mnuMenu->sizeHint().height()));
    // The help context number and file are fixed strings passed to the inherited help settings.
    setHelpContext(12300119);
    setHelpFile(QStringLiteral("Plahelp.hlp"));
    lblCodTela->setText(QStringLiteral("PLA00119"));

    // --- inherited controls ----------------------------------------------------------
    panMenu->resize(782, panMenu->height());
    // Printing is off on this screen. The listing and printer-setup menu items are turned off
    // below as well.
    sbtImprimir->setEnabled(false);
    // Starts at y 111, where the filter panel ends (28 + 83). Its 180-pixel height ends at 291,
    // where the navigator is placed.
    pgcPadrao->setGeometry(pgcPadrao->x(), 111, 782, 180);
    // The single data sheet fills the page control (774 x 170 inside its frame): no tab strip.
    pgcPadrao->setTabBarAutoHide(true);
    // Each nested panel is 6 pixels smaller in both directions than the one around it: 782 x 180,
    // then 774 x 170, then 768 x 164.
    panDbgPadrao->resize(774, 170);
    scbFolhaDados->resize(768, 164);
    dbgPadrao->resize(768, 164);
    panNavigator->setGeometry(panNavigator->x(), 291, 782, panNavigator->height());
    mnuListagem->setEnabled(false);
    mnuConfigImpressora->setEnabled(false);
    // Binds the inherited source to the configuration rows. The destructor undoes this binding.
    dtsPadrao->setDataSet(cdsConfig);
    // Shown through the inherited name label, which reads NMTIPOPRAT, the name filled in by
    // Vd_TipoPrat.
    setNameLabelField(QStringLiteral("NMTIPOPRAT"));

    // --- the grid ----------------------------------------------------------------------
    dbgPadrao->setDataSource(dtsPadrao);
    // Editing starts on, and the column-enter handler then switches it per column. Cancel-on-exit
    // is part of the grid's options.
    dbgPadrao->setOptions(host::dgEditing | host::dgTitles | host::dgColumnResize | host::dgColLines
                          | host::dgRowLines | host::dgTabs | host::dgAlwaysShowSelection
                          | host::dgCancelOnExit);
    struct ColumnDescription {
        const char* field;
        int width; // 0: the grid's default
        bool ellipsis;
        bool readOnly;
        bool titleCentred;
    };
    // The array order is the column order on screen. The same fields, minus NMTIPOPRAT, are listed
    // by the history screen.
    static const ColumnDescription kColumns[] = {
        {"CDTIPOPRAT", 73, true, false, false},
        {"NMTIPOPRAT", 123, false, true, false},
        {"DSCOMPLTPMES", 123, false, false, false},
        {"IDOPCCNFMES", 55, false, false, true},
        {"IDIMPCNFMES", 55, false, false, true},
        {"IDCONCNFMES", 0, false, false, false},
        {"CDCONTAINER", 124, false, false, false},
        {"NRGRUPOEMB", 0, false, false, false},
        {"IDTPPRATSEGM", 28, false, false, false},
        {"IDTPPRATTERM", 28, false, false, false},
        {"IDTPPRATQUAM", 28, false, false, false},
        {"IDTPPRATQUIM", 28, false, false, false},
        {"IDTPPRATSEXM", 28, false, false, false},
        {"IDTPPRATSABM", 28, false, false, false},
        {"IDTPPRATDOMM", 28, false, false, false},
        {"IDTPPRATFERM", 0, false, false, false},
    };
    for (const ColumnDescription& described : kColumns) {
        host::Column* column = dbgPadrao->addColumn(QString::fromLatin1(described.field));
        // Titles come from the record set's display labels, so renaming a label in the field
        // definitions renames the grid column as well.
        column->setTitle(cdsConfig->fieldByName(QString::fromLatin1(described.field))->displayLabel());
        if (described.width > 0)
            column->setWidth(described.width);
        // Only the dish-type code gets an ellipsis button. Its click reaches
        // dbgPadraoEditButtonClick.
        if (described.ellipsis)
            column->setButtonStyle(host::ButtonStyle::Ellipsis);
        // The dish-type name is read-only because Vd_TipoPrat copies it from the look-up.
        column->setReadOnly(described.readOnly);
        if (described.titleCentred)
            column->setTitleAlignment(host::Alignment::Center);
    }

    // --- filter panel --------------------------------------------------------------------
    // In the client area, right under the toolbar and above the page control.
    panFiltro = new QFrame(clientArea());
    panFiltro->setObjectName(QStringLiteral("panFiltro"));
    panFiltro->setFrameShape(QFrame::StyledPanel);
    panFiltro->setFrameShadow(QFrame::Raised);
    // Placed at y 28, below the 28-pixel toolbar area, with its height reaching the page control's
    // top at 111.
    panFiltro->setGeometry(0, 28, 782, 83);
    panFiltro->setProperty("TabOrder", 3);

    // The labels sit at x 6 and the edits at x 62. The name edits follow at x 121 on the same
    // rows.
    lblCdServico = makeLabel(panFiltro, "lblCdServico", QStringLiteral("Filial"), QRect(6, 8, 71, 13));
    Label1 = makeLabel(panFiltro, "Label1", QStringLiteral("Serviço"), QRect(6, 33, 71, 13));
    Label2 = makeLabel(panFiltro, "Label2", QStringLiteral("Mês"), QRect(6, 59, 71, 13));

    medCdFilial = makeMaskedEdit(panFiltro, "medCdFilial", QRect(62, 6, 55, 21), QStringLiteral(">nnnn; "),
                                 QStringLiteral(">aaaa;0; "), 4);
    edtNmFilial = makeEdit(panFiltro, "edtNmFilial", QRect(121, 6, 315, 21));
    medCdServico = makeMaskedEdit(panFiltro, "medCdServico", QRect(62, 31, 55, 21), QStringLiteral("xxxxx; "),
                                  QStringLiteral("ccccc;0; "), 5);
    edtNmServico = makeEdit(panFiltro, "edtNmServico", QRect(121, 31, 315, 21));

    depMes = new host::TDateEditPlus(panFiltro);
    depMes->setObjectName(QStringLiteral("depMes"));
    depMes->setGeometry(62, 56, 105, 21);
    depMes->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    depMes->setCalendarPopup(false);
    depMes->setWeekdayNames({QStringLiteral("Domingo"), QStringLiteral("Segunda"), QStringLiteral("Terça"),
                             QStringLiteral("Quarta"), QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                             QStringLiteral("Sábado")});
    depMes->setShowWeekday(false);
    depMes->setKeepTime(false);
    // The month is display-only too: the ordering buttons and grid are the only inputs on the
    // panel.
    makeDisplayOnly(depMes);
    depMes->setValidDateColor(QColor(0, 0, 255));

    // The four buttons are 21 pixels wide at x 194, 215, 236 and 257, so they touch edge to edge.
    btnPrimeiro = makeOrderingButton(panFiltro, "btnPrimeiro", QRect(194, 55, 21, 21),
                                     QStringLiteral("Mover para o primeiro (Shift+Home)"), Arrow::First, false);
    btnItemUp = makeOrderingButton(panFiltro, "btnItemUp", QRect(215, 55, 21, 21),
                                   QStringLiteral("Mover para cima (Shift+Acima)"), Arrow::Up, true);
    btnItemDown = makeOrderingButton(panFiltro, "btnItemDown", QRect(236, 55, 21, 21),
                                     QStringLiteral("Mover para baixo (Shift+Abaixo)"), Arrow::Down, true);
    btnUltimo = makeOrderingButton(panFiltro, "btnUltimo", QRect(257, 55, 21, 21),
                                   QStringLiteral("Mover para o último (Shift+End)"), Arrow::Last, false);

    // --- glyphs of the flag cells, never shown ---------------------------------------------
    imgCheck = makeHiddenImage(this, "imgCheck", checkGlyph(true));
    // Both glyphs are owned by the form, hidden, and read only by the flag cell painting.
    imgUncheck = makeHiddenImage(this, "imgUncheck", checkGlyph(false));

    // --- ordering commands in the main menu -------------------------------------------------
    N1 = new QAction(this);
    N1->setObjectName(QStringLiteral("N1"));
    // The separator keeps the ordering items apart from the items already in the maintenance menu.
    N1->setSeparator(true);
    // The shortcuts are the ones named in the buttons' hints. The same handlers serve button, menu
    // item and pop-up item.
    mnuPrimeiro = makeMenuItem(this, "mnuPrimeiro", QStringLiteral("Mover para o primeiro"),
                               QKeySequence(Qt::SHIFT | Qt::Key_Home));
    mnuCima = makeMenuItem(this, "mnuCima", QStringLiteral("Mover para cima"), QKeySequence(Qt::SHIFT | Qt::Key_Up));
    mnuBaixo = makeMenuItem(this, "mnuBaixo", QStringLiteral("Mover para baixo"),
                            QKeySequence(Qt::SHIFT | Qt::Key_Down));
    mnuUltimo = makeMenuItem(this, "mnuUltimo", QStringLiteral("Mover para o último"),
                             QKeySequence(Qt::SHIFT | Qt::Key_End));
    mnuManutencao->addAction(N1);
    mnuManutencao->addAction(mnuPrimeiro);
    mnuManutencao->addAction(mnuCima);
    mnuManutencao->addAction(mnuBaixo);
    mnuManutencao->addAction(mnuUltimo);

    // The pop-up is attached to no control and its items stay hidden.
    popUpDown = new QMenu(this);
    popUpDown->setObjectName(QStringLiteral("popUpDown"));
    popUpDown->setProperty("AutoPopup", false);
    // Ctrl+Up and Ctrl+Down map to the same moves as Shift+Up and Shift+Down.
    mnuSubir = makeMenuItem(popUpDown, "mnuSubir", QStringLiteral("Subir"), QKeySequence(Qt::CTRL | Qt::Key_Up));
    mnuDescer = makeMenuItem(popUpDown, "mnuDescer", QStringLiteral("Descer"),
                             QKeySequence(Qt::CTRL | Qt::Key_Down));
    mnuSubir->setVisible(false);
    mnuDescer->setVisible(false);
    popUpDown->addAction(mnuSubir);
    popUpDown->addAction(mnuDescer);

    // --- message tables ----------------------------------------------------------------------
    msgPadrao->setItems({
        QStringLiteral("Excl|Confirma exclusão?"),
        QStringLiteral("TIPOPRAT|Tipo de Prato"),
        QStringLiteral("TIPOPRATDEVINF|Tipo de Prato deve ser informado."),
        QStringLiteral("TIPOPRATNAOCAD|Tipo de Prato não cadastrado."),
        QStringLiteral("CONFIRMDELETE|Atenção! Todos os pratos cadastrados em '%s' serão excluídos. Confirma exclusão?"),
        QStringLiteral("CONFVAZIO|Deve haver no mínimo um tipo de prato na configuração do cardápio."),
        QStringLiteral("LIMITE|Cardápio pode possuir no máximo 999 tipos de prato."),
        QStringLiteral("DIST|DISTRIBUIÇÃO AUTOMÁTICA"),
        QStringLiteral("DISTR|DISTRIBUIÇÃO AUTOMÁTICA RECURSIVA"),
        QStringLiteral("EMBALAGEM|Embalagem"),
        QStringLiteral("EMBALAGEM_VAZIO|Não há embalagem cadastrada."),
    });
    // Added after the table, with a %s slot. The setItems entries split key from text at the bar,
    // and Vd_TipoPrat fetches TIPOPRATDEVINF and TIPOPRATNAOCAD by key.
    msgPadrao->addItem(QStringLiteral("GRAVNAOCONF"),
                       QStringLiteral("Não foi possível confirmar a gravação das alterações no servidor (%s). "
                                      "As alterações não foram descartadas e continuam na tela: confirme "
                                      "novamente para gravá-las ou cancele para descartá-las."));
    msgMensagensPadroes->setItems({
        QStringLiteral("Excl|Confirma exclusão?"),
        QStringLiteral("Canc|Cancelar operação?"),
        QStringLiteral("Conf|Confirma operação?"),
    });
}

// Must run after createDataSets and createLayout: every line dereferences a set, field, grid,
// button or menu item created there.
void TfrmConfigMes::bindHandlers()
{
    using host::RecordSet;

    // Record-set events.
    cdsConfig->beforeInsert = [this](RecordSet* ds) { cdsConfigBeforeInsert(ds); };
    cdsConfig->afterInsert = [this](RecordSet* ds) { cdsConfigAfterInsert(ds); };
    cdsConfig->beforeEdit = [this](RecordSet* ds) { cdsConfigBeforeEdit(ds); };
    cdsConfig->beforePost = [this](RecordSet* ds) { cdsConfigBeforePost(ds); };
    cdsConfig->afterPost = [this](RecordSet* ds) { cdsConfigAfterPost(ds); };
    cdsConfig->afterCancel = [this](RecordSet* ds) { cdsConfigAfterCancel(ds); };
    cdsConfig->beforeDelete = [this](RecordSet* ds) { cdsConfigBeforeDelete(ds); };
    cdsConfig->afterDelete = [this](RecordSet* ds) { cdsConfigAfterDelete(ds); };
    cdsConfig->afterScroll = [this](RecordSet* ds) { cdsConfigAfterScroll(ds); };
    cdsConfig->onNewRecord = [this](RecordSet* ds) { cdsConfigNewRecord(ds); };
    // The adapter passes the text by address, so the handler can rewrite what the packaging-code
    // column shows.
    cdsConfigCDCONTAINER->onGetText = [this](host::Field* sender, QString& text, bool displayText) {
        cdsConfigCDCONTAINERGetText(sender, &text, displayText);
    };

    // Grid events.
    dbgPadrao->onColEnter = [this](QObject* sender) { dbgPadraoColEnter(sender); };
    dbgPadrao->onColExit = [this](QObject* sender) { dbgPadraoColExit(sender); };
    dbgPadrao->onDrawColumnCell = [this](QObject* sender, const QRect& rect, int dataCol, host::Column* column,
                                         host::GridDrawState state) {
        dbgPadraoDrawColumnCell(sender, rect, dataCol, column, state);
    };
    // dbgPadraoDblClick clears this binding while Tipo_Igual runs and then installs an equal
    // lambda. A change here must be made there too.
    dbgPadrao->onDblClick = [this](QObject* sender) { dbgPadraoDblClick(sender); };
    // The key is passed by address, so the handlers can change or swallow it. The key-press
    // handler sets it to 0 to drop a typed character.
    dbgPadrao->onKeyDown = [this](QObject* sender, quint16& key, Qt::KeyboardModifiers shift) {
        dbgPadraoKeyDown(sender, &key, shift);
    };
    dbgPadrao->onKeyPress = [this](QObject* sender, char& key) { dbgPadraoKeyPress(sender, &key); };
    dbgPadrao->onEditButtonClick = [this](QObject* sender) { dbgPadraoEditButtonClick(sender); };

    // Data source and server connection.
    dtsPadrao->onStateChange = [this](host::DataSource* sender) { dtsPadraoStateChange(sender); };
    // Re-enabling cdsConfig's controls refreshes them before it reports the state.
    connect(dtsPadrao, &host::DataSource::dataSetChanged, this, [this] { applyHeldScrollRule(); });
    // Runs before the connection to the server's object is made.
    netParamCardIndu->beforeConnect = [this](host::NetConnection* sender) { netParamCardInduBeforeConnect(sender); };

    // Ordering commands: buttons, main-menu items and the hidden pop-up items. These are
    // widget events, so they reach the handlers through the exception boundary.
    auto bindClick = [this](QAbstractButton* button, void (TfrmConfigMes::*handler)(QObject*)) {
        // Each click runs inside host::guarded, so an exception from a handler stops at the
        // boundary instead of escaping the widget event.
        connect(button, &QAbstractButton::clicked, this,
                [this, button, handler] { host::guarded([&] { (this->*handler)(button); }); });
    };
    auto bindItem = [this](QAction* item, void (TfrmConfigMes::*handler)(QObject*)) {
        connect(item, &QAction::triggered, this,
                [this, item, handler] { host::guarded([&] { (this->*handler)(item); }); });
    };
    // Each move has up to three triggers. Up, for example, is btnItemUp, mnuCima and mnuSubir, and
    // the sender passed is the one the user used.
    bindClick(btnPrimeiro, &TfrmConfigMes::btnPrimeiroClick);
    bindClick(btnItemUp, &TfrmConfigMes::btnItemUpClick);
    bindClick(btnItemDown, &TfrmConfigMes::btnItemDownClick);
    bindClick(btnUltimo, &TfrmConfigMes::btnUltimoClick);
    bindItem(mnuPrimeiro, &TfrmConfigMes::btnPrimeiroClick);
    bindItem(mnuCima, &TfrmConfigMes::btnItemUpClick);
    bindItem(mnuBaixo, &TfrmConfigMes::btnItemDownClick);
    bindItem(mnuUltimo, &TfrmConfigMes::btnUltimoClick);
    // The pop-up items are hidden but bound like the others.
    bindItem(mnuSubir, &TfrmConfigMes::btnItemUpClick);
    bindItem(mnuDescer, &TfrmConfigMes::btnItemDownClick);
}
