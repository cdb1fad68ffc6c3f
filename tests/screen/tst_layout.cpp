// The form description of the month menu configuration screen: every named component
// with its properties, the grid's columns and options, the menus, the glyphs, the message
// tables, the record sets and the look-up queries. Built without database or server: the
// constructor touches neither.
#include "host/data/Packet.h"
#include "host/forms/DBGrid.h"
#include "host/forms/DBText.h"
#include "host/forms/ScriptedDialogs.h"
#include "host/net/NetConnection.h"
#include "host/util/Corvane.h"
#include "screen/TfrmConfigMes.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QSet>
#include <QtTest>

#include <memory>

using host::Alignment;
using host::FieldType;

namespace {

// Marks an int column of components_data as not checked; the checked values are only 0 and 1, so
// -1 cannot be taken for one of them.
constexpr int kSkip = -1;

// Joins the lines with single spaces and collapses runs of blanks, so {"FROM ", "   TIPOPRAT"} and
// {"FROM", "TIPOPRAT"} both become "FROM TIPOPRAT"; queries() uses it to compare engines that
// differ only in spacing.
QString normalisedSql(const QStringList& lines)
{
    return lines.join(QLatin1Char(' ')).simplified();
}

// PortableText spells the key sequence as the data rows do, e.g. Shift+Up, whatever the system
// locale; anything other than an action gives an empty string.
QString shortcutText(QObject* object)
{
    if (auto* action = qobject_cast<QAction*>(object))
        return action->shortcut().toString(QKeySequence::PortableText);
    return QString();
}

// The casts run from most to least specific: QLabel, QLineEdit and QMenu are all QWidgets, so they
// must come before the plain widget case, which returns the caption only for a window, the form
// itself, and an empty string for any other widget.
QString textOf(QObject* object)
{
    if (auto* action = qobject_cast<QAction*>(object))
        return action->text();
    if (auto* label = qobject_cast<QLabel*>(object))
        return label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(object))
        return edit->text();
    if (auto* menu = qobject_cast<QMenu*>(object))
        return menu->title();
    if (auto* widget = qobject_cast<QWidget*>(object))
        return widget->isWindow() ? widget->windowTitle() : QString();
    return QString();
}

// Only widgets carry a tool tip here; actions and non-visual components give an empty string.
QString hintOf(QObject* object)
{
    if (auto* widget = qobject_cast<QWidget*>(object))
        return widget->toolTip();
    return QString();
}

} // namespace

// Checks the form as its constructor and initialize() leave it, with no database or server,
// through its public members and object names.
class TestLayout : public QObject {
    Q_OBJECT

    std::unique_ptr<TfrmConfigMes> form;
    // Holds the dialog service installed before this test case, so cleanupTestCase can put it
    // back.
    std::unique_ptr<host::DialogService> realDialogs;

    // findChild searches the form's children recursively but never the form itself, so the form's
    // own name is tested first; with several children of one name the first found is returned.
    QObject* component(const QString& name) const
    {
        if (form->objectName() == name)
            return form.get();
        return form->findChild<QObject*>(name);
    }

private slots:
    // Showing the form activates it, and its loading fails here without a database: the
    // failure goes to scripted dialogs instead of a real one.
    void initTestCase() { realDialogs = host::setDialogService(std::make_unique<host::ScriptedDialogs>()); }
    // Restores the service taken in initTestCase, handing its ownership back.
    void cleanupTestCase() { host::setDialogService(std::move(realDialogs)); }

    void init()
    {
        // A fresh form for each test function, so one test's show() or written text never carries
        // into the next.
        form = std::make_unique<TfrmConfigMes>();
        form->initialize();
    }
    void cleanup() { form.reset(); }

    void formProperties()
    {
        QCOMPARE(form->objectName(), QStringLiteral("frmConfigMes"));
        QCOMPARE(form->windowTitle(), QStringLiteral("Configuração do Cardápio"));
        QCOMPARE(form->helpContext(), 12300119);
        QCOMPARE(form->helpFile(), QStringLiteral("Plahelp.hlp"));
        // Before show() the form must not be visible, while its position is already that of the
        // description.
        QVERIFY(!form->isVisible());
        QCOMPARE(form->pos(), QPoint(209, 142));
        // The classic outer size 798 x 368 holds a client area of 782 x 318 under the menu.
        form->show();
        // Waits until the window is on screen so the layout has sized the client area before it is
        // read.
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCOMPARE(form->clientArea()->size(), QSize(782, 318));
        // The one data sheet shows no tab strip, so the grid's panel fits in it whole.
        QVERIFY(form->pgcPadrao->tabBarAutoHide());
        QVERIFY(form->tshPadrao->width() >= 774 && form->tshPadrao->height() >= 170);
        // The width is the client width alone and the height adds the menu bar's: 782 by 318 plus
        // mnuMenu's height.
        QCOMPARE(form->width(), 782);
        QCOMPARE(form->height(), 318 + form->mnuMenu->height());
    }

    // Every named component of the form description: its kind and the properties the
    // description sets. kSkip / null values are not checked for that component.
    void components_data()
    {
        // Each row is one component, tagged with its object name; an invalid QRect or QVariant, or
        // kSkip in an int column, leaves that property unchecked.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QVariant>("text");
        QTest::addColumn<int>("enabled");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("tabStop");
        QTest::addColumn<QVariant>("hint");
        QTest::addColumn<QVariant>("shortcut");

        // A default QVariant is invalid, which components() reads as not to be checked.
        const QVariant any;
        auto row = [](const char* name, const char* type, QRect geometry, QVariant text, int enabled, int shown,
                      int tabStop, QVariant hint, QVariant shortcut) {
            QTest::newRow(name) << QString::fromLatin1(type) << geometry << text << enabled << shown << tabStop << hint
                                << shortcut;
        };
        // form and inherited controls changed by it
        row("frmConfigMes", "host::TfrmPadraoGrid", QRect(), QStringLiteral("Configuração do Cardápio"), 1, 0, kSkip,
            any, any);
        row("lblCodTela", "QLabel", QRect(), QStringLiteral("PLA00119"), kSkip, 1, kSkip, any, any);
        row("panMenu", "QFrame", QRect(0, 0, 782, 28), any, 1, 1, kSkip, any, any);
        row("sbtImprimir", "QToolButton", QRect(), any, 0, 1, kSkip, any, any);
        // The vertical layout adds up: the toolbar takes 0 to 28, the filter panel 28 to 111, the
        // page control 111 to 291 and the navigator 291 to 318, the client height checked in
        // formProperties.
        row("pgcPadrao", "QTabWidget", QRect(0, 111, 782, 180), any, 1, 1, kSkip, any, any);
        row("tshPadrao", "QWidget", QRect(), any, 1, kSkip, kSkip, any, any);
        row("panDbgPadrao", "QFrame", QRect(0, 0, 774, 170), any, 1, 1, kSkip, any, any);
        row("scbFolhaDados", "QScrollArea", QRect(3, 3, 768, 164), any, 1, 1, kSkip, any, any);
        // The grid fills the scroll area at its origin and is the one component in these rows that
        // must take tab focus.
        row("dbgPadrao", "host::DBGrid", QRect(0, 0, 768, 164), any, 1, 1, 1, any, any);
        row("panNavigator", "QFrame", QRect(0, 291, 782, 27), any, 1, 1, kSkip, any, any);
        row("dbtNome", "host::DBText", QRect(), any, kSkip, 1, kSkip, any, any);
        row("dbnPadrao", "host::DBNavigator", QRect(), any, kSkip, 1, kSkip, any, any);
        row("mnuListagem", "QAction", QRect(), any, 0, 1, kSkip, any, any);
        row("mnuConfigImpressora", "QAction", QRect(), any, 0, 1, kSkip, any, any);
        // filter panel
        row("panFiltro", "QFrame", QRect(0, 28, 782, 83), any, 1, 1, kSkip, any, any);
        row("lblCdServico", "QLabel", QRect(6, 8, 71, 13), QStringLiteral("Filial"), kSkip, 1, kSkip, any, any);
        row("Label1", "QLabel", QRect(6, 33, 71, 13), QStringLiteral("Serviço"), kSkip, 1, kSkip, any, any);
        row("Label2", "QLabel", QRect(6, 59, 71, 13), QStringLiteral("Mês"), kSkip, 1, kSkip, any, any);
        // The five filter edits are disabled and out of the tab order; filterPanel also checks
        // that they take no focus at all.
        row("medCdFilial", "QLineEdit", QRect(62, 6, 55, 21), QString(), 0, 1, 0, any, any);
        row("edtNmFilial", "QLineEdit", QRect(121, 6, 315, 21), QString(), 0, 1, 0, any, any);
        row("medCdServico", "QLineEdit", QRect(62, 31, 55, 21), QString(), 0, 1, 0, any, any);
        row("edtNmServico", "QLineEdit", QRect(121, 31, 315, 21), QString(), 0, 1, 0, any, any);
        row("depMes", "host::TDateEditPlus", QRect(62, 56, 105, 21), any, 0, 1, 0, any, any);
        // The four ordering buttons sit side by side, each 21 wide: x 194, 215, 236 and 257.
        row("btnPrimeiro", "host::TButtonFlat", QRect(194, 55, 21, 21), any, 1, 1, 0,
            QStringLiteral("Mover para o primeiro (Shift+Home)"), any);
        row("btnItemUp", "host::TButtonFlat", QRect(215, 55, 21, 21), any, 1, 1, 0,
            QStringLiteral("Mover para cima (Shift+Acima)"), any);
        row("btnItemDown", "host::TButtonFlat", QRect(236, 55, 21, 21), any, 1, 1, 0,
            QStringLiteral("Mover para baixo (Shift+Abaixo)"), any);
        row("btnUltimo", "host::TButtonFlat", QRect(257, 55, 21, 21), any, 1, 1, 0,
            QStringLiteral("Mover para o último (Shift+End)"), any);
        // hidden glyphs
        row("imgCheck", "QLabel", QRect(), any, kSkip, 0, kSkip, any, any);
        row("imgUncheck", "QLabel", QRect(), any, kSkip, 0, kSkip, any, any);
        // menus
        row("N1", "QAction", QRect(), any, kSkip, 1, kSkip, any, any);
        // The shortcuts named in the ordering buttons' hints are those of these four menu items.
        row("mnuPrimeiro", "QAction", QRect(), QStringLiteral("Mover para o primeiro"), 1, 1, kSkip, any,
            QStringLiteral("Shift+Home"));
        row("mnuCima", "QAction", QRect(), QStringLiteral("Mover para cima"), 1, 1, kSkip, any,
            QStringLiteral("Shift+Up"));
        row("mnuBaixo", "QAction", QRect(), QStringLiteral("Mover para baixo"), 1, 1, kSkip, any,
            QStringLiteral("Shift+Down"));
        row("mnuUltimo", "QAction", QRect(), QStringLiteral("Mover para o último"), 1, 1, kSkip, any,
            QStringLiteral("Shift+End"));
        // The popup holding Subir and Descer is hidden; maintenanceMenu checks its contents.
        row("popUpDown", "QMenu", QRect(), any, kSkip, 0, kSkip, any, any);
        // Hidden actions cannot be triggered, so Qt also reports them disabled.
        row("mnuSubir", "QAction", QRect(), QStringLiteral("Subir"), kSkip, 0, kSkip, any, QStringLiteral("Ctrl+Up"));
        row("mnuDescer", "QAction", QRect(), QStringLiteral("Descer"), kSkip, 0, kSkip, any,
            QStringLiteral("Ctrl+Down"));
        // non-visual components
        row("cdsConfig", "host::RecordSet", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("cdsParam", "host::RecordSet", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("cdsEmbalagem", "host::RecordSet", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("dtsPadrao", "host::DataSource", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("dtsEmbalagem", "host::DataSource", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("dtsTipoPrat", "host::DataSource", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("dtsCardPadr", "host::DataSource", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("dtsFiliAgreg", "host::DataSource", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("qryTipoPrat", "host::Query", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("qryCardPadr", "host::Query", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("qryFiliAgreg", "host::Query", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("qryNomeServFili", "host::Query", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("netParamCardIndu", "host::NetConnection", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("msgPadrao", "host::TMessages", QRect(), any, kSkip, kSkip, kSkip, any, any);
        row("msgMensagensPadroes", "host::TMessages", QRect(), any, kSkip, kSkip, kSkip, any, any);
    }

    void components()
    {
        QFETCH(QString, type);
        QFETCH(QRect, geometry);
        QFETCH(QVariant, text);
        QFETCH(int, enabled);
        QFETCH(int, shown);
        QFETCH(int, tabStop);
        QFETCH(QVariant, hint);
        QFETCH(QVariant, shortcut);

        // The current data tag is the component's object name, looked up through component().
        QObject* object = component(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY2(object, "no component of that name");
        // inherits() walks the meta-object chain, so a subclass of the expected type passes; on
        // failure the message gives the actual class.
        QVERIFY2(object->inherits(type.toLatin1().constData()), object->metaObject()->className());

        auto* widget = qobject_cast<QWidget*>(object);
        auto* action = qobject_cast<QAction*>(object);
        // A default QRect is invalid, so rows without a geometry skip this check.
        if (geometry.isValid()) {
            QVERIFY(widget);
            QCOMPARE(widget->geometry(), geometry);
        }
        if (text.isValid())
            QCOMPARE(textOf(object), text.toString());
        // A row that sets enabled or shown must name a widget or an action; for anything else the
        // QVERIFY fails instead of skipping.
        if (enabled != kSkip) {
            QVERIFY(widget || action);
            QCOMPARE(widget ? widget->isEnabled() : action->isEnabled(), bool(enabled));
        }
        if (shown != kSkip) {
            QVERIFY(widget || action);
            // Widgets are checked with isHidden(), their own hide flag, because the form is never
            // shown and isVisible() would be false for all of them; actions only have isVisible().
            QCOMPARE(widget ? !widget->isHidden() : action->isVisible(), bool(shown));
        }
        if (tabStop != kSkip) {
            QVERIFY(widget);
            // A tab stop means the TabFocus bit of the focus policy: StrongFocus has it, NoFocus
            // and ClickFocus do not.
            QCOMPARE(bool(widget->focusPolicy() & Qt::TabFocus), bool(tabStop));
        }
        if (hint.isValid())
            QCOMPARE(hintOf(object), hint.toString());
        if (shortcut.isValid())
            QCOMPARE(shortcutText(object), shortcut.toString());
    }

    void filterPanel()
    {
        // Directly under the toolbar, in the client area, before the page control.
        QCOMPARE(form->panFiltro->parentWidget(), form->clientArea());
        // TabOrder is read as a dynamic property set on the panel.
        QCOMPARE(form->panFiltro->property("TabOrder").toInt(), 3);
        // The three captions share one font: MS Sans Serif, 8 points, bold.
        for (QLabel* label : {form->lblCdServico, form->Label1, form->Label2}) {
            QCOMPARE(label->font().family(), QStringLiteral("MS Sans Serif"));
            QCOMPARE(label->font().pointSize(), 8);
            QVERIFY(label->font().bold());
        }
        // The edits only show: no focus, and the panel's button-face colour.
        const QColor buttonFace = form->panFiltro->palette().color(QPalette::Button);
        for (QWidget* edit : std::initializer_list<QWidget*>{form->medCdFilial, form->edtNmFilial, form->medCdServico,
                                                            form->edtNmServico, form->depMes}) {
            QCOMPARE(edit->focusPolicy(), Qt::NoFocus);
            QCOMPARE(edit->palette().color(QPalette::Disabled, QPalette::Base), buttonFace);
        }
        // The edit masks are kept as dynamic properties; filterEditMasks checks their effect on
        // the text.
        QCOMPARE(form->medCdFilial->property("EditMask").toString(), QStringLiteral(">aaaa;0; "));
        QCOMPARE(form->medCdServico->property("EditMask").toString(), QStringLiteral("ccccc;0; "));
        // The month picker names the weekdays in Portuguese from Sunday, shows no weekday and
        // keeps no time of day.
        QCOMPARE(form->depMes->weekdayNames(),
                 QStringList({"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"}));
        QVERIFY(!form->depMes->showWeekday());
        QVERIFY(!form->depMes->keepTime());
        QCOMPARE(form->depMes->palette().color(QPalette::Text), QColor(0, 0, 255));
    }

    // The masks keep what the entry point writes: codes up to their length, the branch
    // code in capitals, without trailing blanks.
    void filterEditMasks_data()
    {
        // Each case writes input with setText and expects stored back: the branch keeps its first
        // 4 characters in capitals (ab1 to AB1, 000123 to 0001), the service its first 5 as
        // written (0000123 to 00001, a-b kept), and empty stays empty.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        QTest::newRow("branch digits") << "medCdFilial" << "0001" << "0001";
        QTest::newRow("branch lower case") << "medCdFilial" << "ab1" << "AB1";
        QTest::newRow("branch too long") << "medCdFilial" << "000123" << "0001";
        QTest::newRow("service digits") << "medCdServico" << "00002" << "00002";
        QTest::newRow("service any character") << "medCdServico" << "a-b" << "a-b";
        QTest::newRow("service too long") << "medCdServico" << "0000123" << "00001";
        QTest::newRow("empty") << "medCdServico" << "" << "";
    }
    void filterEditMasks()
    {
        QFETCH(QString, edit);
        QFETCH(QString, input);
        QFETCH(QString, stored);
        auto* lineEdit = form->findChild<QLineEdit*>(edit);
        QVERIFY(lineEdit);
        // setText passes the text through the mask as a program writing the field would.
        lineEdit->setText(input);
        QCOMPARE(lineEdit->text(), stored);
    }

    void gridColumns_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("ellipsis");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<bool>("titleCentred");
        // The grid's default width; columns given it must also report hasDefaultWidth().
        const int deflt = host::DBGrid::kDefaultColumnWidth;
        // i counts the row calls, so the order of the calls below is the grid's column order,
        // index 0 to 15.
        int i = 0;
        // Ellipsis button, read-only and centred title are trailing default arguments, since most
        // columns keep the defaults.
        auto row = [&i](const char* field, int width, const char* title, bool ellipsis = false, bool readOnly = false,
                        bool centred = false) {
            QTest::newRow(field) << i++ << QString::fromLatin1(field) << width << QString::fromUtf8(title) << ellipsis
                                 << readOnly << centred;
        };
        row("CDTIPOPRAT", 73, "Tipo de Prato", true);
        row("NMTIPOPRAT", 123, "Nome do Tipo de Prato", false, true);
        row("DSCOMPLTPMES", 123, "Complemento");
        row("IDOPCCNFMES", 55, "Opção", false, false, true);
        row("IDIMPCNFMES", 55, "Impressão", false, false, true);
        row("IDCONCNFMES", deflt, "Consiste Comensais");
        row("CDCONTAINER", 124, "Embalagem");
        row("NRGRUPOEMB", deflt, "Agrupamento");
        row("IDTPPRATSEGM", 28, "Seg");
        row("IDTPPRATTERM", 28, "Ter");
        row("IDTPPRATQUAM", 28, "Qua");
        row("IDTPPRATQUIM", 28, "Qui");
        row("IDTPPRATSEXM", 28, "Sex");
        row("IDTPPRATSABM", 28, "Sáb");
        row("IDTPPRATDOMM", 28, "Dom");
        row("IDTPPRATFERM", deflt, "Feriado");
    }
    void gridColumns()
    {
        QFETCH(int, index);
        QFETCH(QString, field);
        QFETCH(int, width);
        QFETCH(QString, title);
        QFETCH(bool, ellipsis);
        QFETCH(bool, readOnly);
        QFETCH(bool, titleCentred);
        // Sixteen columns, one for each row of gridColumns_data.
        QCOMPARE(form->dbgPadrao->columnCount(), 16);
        host::Column* column = form->dbgPadrao->column(index);
        QCOMPARE(column->fieldName(), field);
        // The column must hold cdsConfig's very Field object, not merely a field of the same name.
        QVERIFY(column->field() == form->cdsConfig->findField(field));
        QCOMPARE(column->width(), width);
        // True exactly for the columns given the default width: IDCONCNFMES, NRGRUPOEMB and
        // IDTPPRATFERM.
        QCOMPARE(column->hasDefaultWidth(), width == host::DBGrid::kDefaultColumnWidth);
        QCOMPARE(column->title(), title);
        QCOMPARE(column->buttonStyle() == host::ButtonStyle::Ellipsis, ellipsis);
        QCOMPARE(column->readOnly(), readOnly);
        QCOMPARE(column->titleAlignment() == Alignment::Center, titleCentred);
        QVERIFY(column->visible()); // the day columns are chosen when the month loads
    }

    void gridOptionsAndBindings()
    {
        // Compared with ==, so one option too many or too few fails.
        const host::GridOptions expected = host::dgEditing | host::dgTitles | host::dgColumnResize | host::dgColLines
            | host::dgRowLines | host::dgTabs | host::dgAlwaysShowSelection | host::dgCancelOnExit;
        QCOMPARE(form->dbgPadrao->options(), expected);
        // The grid reaches cdsConfig through dtsPadrao; each other data source points at its own
        // set.
        QVERIFY(form->dbgPadrao->dataSource() == form->dtsPadrao);
        QVERIFY(form->dtsPadrao->dataSet() == form->cdsConfig);
        QVERIFY(form->dtsEmbalagem->dataSet() == form->cdsEmbalagem);
        QVERIFY(form->dtsTipoPrat->dataSet() == form->qryTipoPrat);
        QVERIFY(form->dtsCardPadr->dataSet() == form->qryCardPadr);
        QVERIFY(form->dtsFiliAgreg->dataSet() == form->qryFiliAgreg);
        QCOMPARE(form->dbtNome->dataField(), QStringLiteral("NMTIPOPRAT"));
        QVERIFY(form->dbtNome->dataSource() == form->dtsPadrao);
        QCOMPARE(form->netParamCardIndu->serverName(), QStringLiteral("Pla00119.rdmConfigMes"));
        // The connection names its server object and does not raise on errors.
        QVERIFY(!form->netParamCardIndu->raiseOnError());

        // Every handler of the form is attached to its event.
        host::RecordSet* cds = form->cdsConfig;
        // Each event is a callable member; taking its address lets one loop check that every one
        // has a handler assigned.
        for (const auto* handler : {&cds->beforeInsert, &cds->afterInsert, &cds->beforeEdit, &cds->beforePost,
                                    &cds->afterPost, &cds->afterCancel, &cds->beforeDelete, &cds->afterDelete,
                                    &cds->afterScroll, &cds->onNewRecord})
            QVERIFY(bool(*handler));
        QVERIFY(bool(form->cdsConfigCDCONTAINER->onGetText));
        host::DBGrid* grid = form->dbgPadrao;
        // Every grid event the form handles must have its handler set.
        QVERIFY(grid->onColEnter && grid->onColExit && grid->onDrawColumnCell && grid->onDblClick && grid->onKeyDown
                && grid->onKeyPress && grid->onEditButtonClick);
        QVERIFY(bool(form->dtsPadrao->onStateChange));
        QVERIFY(bool(form->netParamCardIndu->beforeConnect));
    }

    void maintenanceMenu()
    {
        // The four ordering items follow a separator at the end of the maintenance menu.
        const QList<QAction*> items = form->mnuManutencao->actions();
        // The separator and the four items must be present before the last five actions can be
        // taken.
        QVERIFY(items.size() >= 5);
        const QList<QAction*> tail = items.mid(items.size() - 5);
        QCOMPARE(tail, (QList<QAction*>{form->N1, form->mnuPrimeiro, form->mnuCima, form->mnuBaixo, form->mnuUltimo}));
        QVERIFY(form->N1->isSeparator());
        QCOMPARE(form->popUpDown->actions(), (QList<QAction*>{form->mnuSubir, form->mnuDescer}));
        // AutoPopup is read as a dynamic property of the popup menu and must be off.
        QCOMPARE(form->popUpDown->property("AutoPopup").toBool(), false);
    }

    void messageTables()
    {
        // Each entry is key|text; the list is compared in order, so the entries must keep their
        // places.
        QCOMPARE(form->msgPadrao->items(),
                 QStringList({
                     "Excl|Confirma exclusão?",
                     "TIPOPRAT|Tipo de Prato",
                     "TIPOPRATDEVINF|Tipo de Prato deve ser informado.",
                     "TIPOPRATNAOCAD|Tipo de Prato não cadastrado.",
                     "CONFIRMDELETE|Atenção! Todos os pratos cadastrados em '%s' serão excluídos. Confirma exclusão?",
                     "CONFVAZIO|Deve haver no mínimo um tipo de prato na configuração do cardápio.",
                     "LIMITE|Cardápio pode possuir no máximo 999 tipos de prato.",
                     "DIST|DISTRIBUIÇÃO AUTOMÁTICA",
                     "DISTR|DISTRIBUIÇÃO AUTOMÁTICA RECURSIVA",
                     "EMBALAGEM|Embalagem",
                     "EMBALAGEM_VAZIO|Não há embalagem cadastrada.",
                     // ours: a write that got no answer keeps the changes on the screen
                     "GRAVNAOCONF|Não foi possível confirmar a gravação das alterações no servidor (%s). "
                     "As alterações não foram descartadas e continuam na tela: confirme novamente para "
                     "gravá-las ou cancele para descartá-las.",
                 }));
        // The standard messages table holds only the delete, cancel and confirm questions.
        QCOMPARE(form->msgMensagensPadroes->items(),
                 QStringList({"Excl|Confirma exclusão?", "Canc|Cancelar operação?", "Conf|Confirma operação?"}));
    }

    // Glyphs: 16 x 16; the check boxes on the olive that painting makes transparent and
    // only in colours of the 16-colour palette; ticked and empty differ.
    void glyphs()
    {
        // The sixteen colours of the classic 16-colour palette, with full alpha as qRgb gives
        // them.
        static const QSet<QRgb> palette16 = {
            qRgb(0, 0, 0),     qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0), qRgb(0, 0, 128),
            qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192), qRgb(128, 128, 128), qRgb(255, 0, 0),
            qRgb(0, 255, 0),   qRgb(255, 255, 0), qRgb(0, 0, 255),   qRgb(255, 0, 255), qRgb(0, 255, 255),
            qRgb(255, 255, 255)};
        QImage images[2];
        int i = 0;
        for (QLabel* holder : {form->imgCheck, form->imgUncheck}) {
            const QPixmap glyph = holder->pixmap();
            QCOMPARE(glyph.size(), QSize(16, 16));
            // Converted to RGB32 so each pixel reads as an opaque qRgb value, whatever the
            // pixmap's own format.
            const QImage image = glyph.toImage().convertToFormat(QImage::Format_RGB32);
            // Two opposite corners hold the olive background that painting treats as transparent.
            QCOMPARE(image.pixel(0, 15), qRgb(128, 128, 0));
            QCOMPARE(image.pixel(15, 0), qRgb(128, 128, 0));
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    QVERIFY2(palette16.contains(image.pixel(x, y) | 0xff000000u), "colour outside the palette");
            // images[0] is the ticked box and images[1] the empty one, in the order of the loop.
            images[i++] = image;
        }
        QVERIFY(images[0] != images[1]);
        QCOMPARE(images[1].pixel(8, 8), qRgb(255, 255, 255)); // the empty box is white inside
        QCOMPARE(images[0].pixel(7, 10), qRgb(0, 0, 0));      // the tick crosses the box

        // Ordering buttons: distinct 16 x 16 glyphs; up and down carry a disabled look.
        QList<QImage> normal;
        // Each button's normal glyph must differ from those before it; QList::contains compares
        // the images' content.
        for (host::TButtonFlat* button : {form->btnPrimeiro, form->btnItemUp, form->btnItemDown, form->btnUltimo}) {
            QCOMPARE(button->iconSize(), QSize(16, 16));
            const QImage image = button->icon().pixmap(16, 16, QIcon::Normal).toImage();
            QVERIFY(!normal.contains(image));
            normal << image;
        }
        for (host::TButtonFlat* button : {form->btnItemUp, form->btnItemDown}) {
            // A disabled size is listed only when a disabled pixmap was added, and that pixmap
            // must differ from the normal one.
            const QList<QSize> sizes = button->icon().availableSizes(QIcon::Disabled);
            QVERIFY2(!sizes.isEmpty(), "no disabled glyph");
            QVERIFY(button->icon().pixmap(16, 16, QIcon::Disabled).toImage()
                    != button->icon().pixmap(16, 16, QIcon::Normal).toImage());
        }
        // The first and last buttons have no disabled glyph of their own.
        for (host::TButtonFlat* button : {form->btnPrimeiro, form->btnUltimo})
            QVERIFY(button->icon().availableSizes(QIcon::Disabled).isEmpty());
    }

    // The record sets: field order, types, sizes, labels, display widths, visibility,
    // alignment, origins and provider flags.
    void fields_data()
    {
        // Each row is one field definition of a set, tagged set.name.
        QTest::addColumn<QString>("set");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("displayWidth");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("flags");

        // Short aliases keep each row on one line; dflt is InWhere | InUpdate and none is no flag
        // at all.
        const int S = int(FieldType::String), X = int(FieldType::FixedString), F = int(FieldType::Float),
                  D = int(FieldType::DateTime);
        const int L = int(Alignment::Left), C = int(Alignment::Center);
        const int dflt = host::InWhere | host::InUpdate, none = 0;
        // set and i are captured by reference: set names the current record set and i, reset for
        // each set, counts its fields, so the order of the calls is the field order.
        QString set;
        int i = 0;
        auto row = [&](const char* name, int type, int size, const char* label, int width, bool visible, int align,
                       const char* origin, int flags) {
            QTest::newRow(qPrintable(set + "." + name))
                << set << i++ << QString::fromLatin1(name) << type << size << QString::fromUtf8(label) << width
                << visible << align << QString::fromLatin1(origin) << flags;
        };
        set = "cdsConfig";
        i = 0;
        // cdsConfig: 24 fields, the count fieldCountsAndComponents checks; only the Seg to Dom
        // flags carry a display width, 1.
        row("CDFILIAL", S, 4, "", 0, false, L, "DBCORVANE.CNFCAMES.CDFILIAL", none);
        row("CDSERVFILI", S, 5, "", 0, false, L, "DBCORVANE.CNFCAMES.CDSERVFILI", none);
        row("NRSEQCNFMES", F, 0, "", 0, false, L, "", dflt);
        row("NRORDCNFMES", F, 0, "Ordem", 0, false, L, "", none);
        row("DTREFECNFMES", D, 0, "", 0, false, L, "DBCORVANE.CNFCAMES.DTREFECNFMES", none);
        row("CDTIPOPRAT", S, 2, "Tipo de Prato", 0, true, L, "DBCORVANE.CNFCAMES.CDTIPOPRAT", none);
        row("NMTIPOPRAT", S, 15, "Nome do Tipo de Prato", 0, true, L, "DBCORVANE.TIPOPRAT.NMTIPOPRAT", none);
        row("IDOPCCNFMES", S, 1, "Opção", 0, false, C, "DBCORVANE.CNFCAMES.IDOPCCNFMES", none);
        row("IDIMPCNFMES", S, 1, "Impressão", 0, false, C, "DBCORVANE.CNFCAMES.IDIMPCNFMES", none);
        row("DSCOMPLTPMES", S, 15, "Complemento", 0, true, L, "", dflt);
        row("ID", X, 1, "", 0, false, L, "", dflt);
        row("IDCONCNFMES", X, 1, "Consiste Comensais", 0, false, L, "", dflt);
        row("IDTPPRATSEGM", X, 4, "Seg", 1, false, L, "", dflt);
        row("IDTPPRATTERM", X, 4, "Ter", 1, false, L, "", dflt);
        row("IDTPPRATQUAM", X, 4, "Qua", 1, false, L, "", dflt);
        row("IDTPPRATQUIM", X, 4, "Qui", 1, false, L, "", dflt);
        row("IDTPPRATSEXM", X, 4, "Sex", 1, false, L, "", dflt);
        row("IDTPPRATSABM", X, 4, "Sáb", 1, false, L, "", dflt);
        row("IDTPPRATDOMM", X, 4, "Dom", 1, false, L, "", dflt);
        row("IDTPPRATFERM", X, 1, "Feriado", 0, false, L, "", dflt);
        row("CDCONTAINER", S, 5, "Embalagem", 0, false, L, "", dflt);
        row("NRGRUPOEMB", F, 0, "Agrupamento", 0, true, L, "", dflt);
        row("IDPROPOSITO", S, 1, "", 0, false, L, "", dflt);
        row("NMCONTAINER", S, 40, "Embalagem", 0, true, L, "", dflt);
        set = "cdsParam";
        i = 0;
        row("QTDIABLOQCAR", F, 0, "", 0, true, L, "", dflt);
        row("IDSOMACOMEST", S, 1, "", 0, true, L, "", dflt);
        set = "cdsEmbalagem";
        i = 0;
        row("CDCNFDISTEMBSERV", S, 5, "Código", 0, true, L, "", dflt);
        row("CDCONTAINER", S, 5, "", 0, false, L, "", dflt);
        row("NOME", S, 40, "Nome", 0, true, L, "", dflt);
        row("IDPROPOSITO", S, 1, "", 0, false, L, "", dflt);
        row("NRORDEM", F, 0, "", 0, false, L, "", dflt);
        set = "qryTipoPrat";
        i = 0;
        row("CDTIPOPRAT", S, 2, "Código", 6, true, L, "DBCORVANE.TIPOPRAT.CDTIPOPRAT", dflt);
        row("NMTIPOPRAT", S, 15, "Nome", 20, true, L, "DBCORVANE.TIPOPRAT.NMTIPOPRAT", dflt);
        set = "qryCardPadr";
        i = 0;
        row("IDUTCARDPADR", S, 1, "", 0, true, L, "", dflt);
        set = "qryFiliAgreg";
        i = 0;
        row("CDFILIAL", S, 4, "", 0, true, L, "", dflt);
        set = "qryNomeServFili";
        i = 0;
        row("CDFILIAL", S, 4, "", 0, true, L, "DBCORVANE.SERVICO.CDFILIAL", dflt);
        row("NMFILIAL", S, 30, "", 0, true, L, "DBCORVANE.FILIAL.NMFILIAL", dflt);
        row("CDSERVFILI", S, 5, "", 0, true, L, "DBCORVANE.SERVICO.CDSERVFILI", dflt);
        row("NMSERVICO", S, 40, "", 0, true, L, "DBCORVANE.SERVICO.NMSERVICO", dflt);
        row("IDCARDDESCENTR", S, 1, "", 0, true, L, "", dflt);
    }
    void fields()
    {
        QFETCH(QString, set);
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(int, size);
        QFETCH(QString, label);
        QFETCH(int, displayWidth);
        QFETCH(bool, visible);
        QFETCH(int, alignment);
        QFETCH(QString, origin);
        QFETCH(int, flags);

        // Every set, the queries included, is looked up by name as a host::RecordSet.
        auto* recordSet = form->findChild<host::RecordSet*>(set);
        QVERIFY(recordSet);
        const host::FieldDefs defs = recordSet->fieldDefs();
        // Checked first so a missing field fails the test instead of reading past the list.
        QVERIFY(index < defs.size());
        const host::FieldDef& def = defs.at(index);
        QCOMPARE(def.name, name);
        QCOMPARE(int(def.type), type);
        QCOMPARE(def.size, size);
        QCOMPARE(def.displayLabel, label);
        QCOMPARE(def.displayWidth, displayWidth);
        QCOMPARE(def.visible, visible);
        QCOMPARE(int(def.alignment), alignment);
        QCOMPARE(def.origin, origin);
        QCOMPARE(def.providerFlags, flags);
    }

    void fieldCountsAndComponents()
    {
        QCOMPARE(form->cdsConfig->fieldCount(), 24);
        QCOMPARE(form->cdsParam->fieldCount(), 2);
        QCOMPARE(form->cdsEmbalagem->fieldCount(), 5);
        // The field components are the record set's own fields.
        const QList<host::Field*> components = {
            form->cdsConfigCDFILIAL,     form->cdsConfigCDSERVFILI,   form->cdsConfigNRSEQCNFMES,
            form->cdsConfigNRORDCNFMES,  form->cdsConfigDTREFECNFMES, form->cdsConfigCDTIPOPRAT,
            form->cdsConfigNMTIPOPRAT,   form->cdsConfigIDOPCCNFMES,  form->cdsConfigIDIMPCNFMES,
            form->cdsConfigDSCOMPLTPMES, form->cdsConfigID,           form->cdsConfigIDCONCNFMES,
            form->cdsConfigIDTPPRATSEGM, form->cdsConfigIDTPPRATTERM, form->cdsConfigIDTPPRATQUAM,
            form->cdsConfigIDTPPRATQUIM, form->cdsConfigIDTPPRATSEXM, form->cdsConfigIDTPPRATSABM,
            form->cdsConfigIDTPPRATDOMM, form->cdsConfigIDTPPRATFERM, form->cdsConfigCDCONTAINER,
            form->cdsConfigNRGRUPOEMB,   form->cdsConfigIDPROPOSITO,  form->cdsConfigNMCONTAINER};
        // Same pointers in the same order: the form's field members are cdsConfig's own fields.
        QCOMPARE(components, form->cdsConfig->fields());
    }

    // CONFIG is active at creation and orders by the order number; MAX by the sequence.
    void indexes()
    {
        // Both index names, in order.
        QCOMPARE(form->cdsConfig->indexNames(), QStringList({"CONFIG", "MAX"}));
        QCOMPARE(form->cdsConfig->indexName(), QStringLiteral("CONFIG"));
        // Not yet active and empty: nothing is loaded without a server.
        QVERIFY(!form->cdsConfig->active());
        QCOMPARE(form->cdsConfig->recordCount(), 0);

        // A packet built by hand with cdsConfig's own field definitions, so setData takes it
        // without a server.
        host::Packet packet;
        packet.fields = form->cdsConfig->fieldDefs();
        const double month = 45748; // 1 April 2025
        // (seq, order): loaded in neither order.
        for (auto [seq, order] : {std::pair{2, 3}, std::pair{3, 1}, std::pair{1, 2}}) {
            host::PacketRow row;
            // Each row starts with one null per field and then sets by position: 0 CDFILIAL, 1
            // CDSERVFILI, 2 NRSEQCNFMES, 3 NRORDCNFMES, 4 DTREFECNFMES, 5 CDTIPOPRAT and 10 ID, as
            // in fields_data.
            row.values = QVariantList(packet.fields.size());
            row.values[0] = QStringLiteral("0001");
            row.values[1] = QStringLiteral("00001");
            row.values[2] = double(seq);
            row.values[3] = double(order);
            row.values[4] = month;
            row.values[5] = QStringLiteral("01");
            row.values[10] = QStringLiteral("1");
            packet.rows << row;
        }
        form->cdsConfig->setData(packet);
        // Reads one field's values by record position, which follows the active index.
        auto column = [this](host::Field* field) {
            QList<int> values;
            host::RecordSet* cds = form->cdsConfig;
            for (int r = 0; r < cds->recordCount(); ++r)
                values << cds->valueAt(r, field->index()).toInt();
            return values;
        };
        // Under CONFIG the rows come by order 1, 2, 3, which are the sequences 3, 1, 2: seq 3 has
        // order 1, seq 1 order 2 and seq 2 order 3.
        QCOMPARE(column(form->cdsConfigNRORDCNFMES), QList<int>({1, 2, 3}));
        QCOMPARE(column(form->cdsConfigNRSEQCNFMES), QList<int>({3, 1, 2}));
        // Under MAX the same rows come by sequence; switching back restores the order-number
        // order.
        form->cdsConfig->setIndexName(QStringLiteral("MAX"));
        QCOMPARE(column(form->cdsConfigNRSEQCNFMES), QList<int>({1, 2, 3}));
        form->cdsConfig->setIndexName(QStringLiteral("CONFIG"));
        QCOMPARE(column(form->cdsConfigNRORDCNFMES), QList<int>({1, 2, 3}));
    }

    void queries_data()
    {
        // For each query: the generic statement line by line, its parameter names and its
        // CursorType property.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("generic");
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<QString>("cursor");
        QTest::newRow("qryTipoPrat") << "qryTipoPrat"
                                     << QStringList{"SELECT", "   CDTIPOPRAT,", "   NMTIPOPRAT", "FROM ", "   TIPOPRAT",
                                                    "ORDER BY ", "   CDTIPOPRAT"}
                                     << QStringList{} << "keyset";
        QTest::newRow("qryCardPadr") << "qryCardPadr"
                                     << QStringList{"SELECT", "   IDUTCARDPADR", "FROM", "   PARAMGERAL"}
                                     << QStringList{} << "keyset";
        QTest::newRow("qryFiliAgreg") << "qryFiliAgreg"
                                      << QStringList{"SELECT", "   CDFILIAL", "FROM", "   FILIAL", "WHERE",
                                                     "   (CDFILIAL = :P_CDFILIAL) AND", "   (CDFILCENTPME IS NOT NULL)"}
                                      << QStringList{"P_CDFILIAL"} << "static";
        QTest::newRow("qryNomeServFili")
            << "qryNomeServFili"
            << QStringList{"SELECT",        "   S.CDFILIAL,",
                           "   F.NMFILIAL,", "   S.CDSERVFILI,",
                           "   S.NMSERVICO,", "   S.IDCARDDESCENTR",
                           "FROM",          "   SERVICO S,",
                           "   FILIAL F",    "WHERE",
                           "   S.CDFILIAL = :P_CDFILIAL AND", "   S.CDSERVFILI = :P_CDSERVFILI AND",
                           "   S.CDFILIAL = F.CDFILIAL"}
            << QStringList{"P_CDFILIAL", "P_CDSERVFILI"} << "keyset";
    }
    void queries()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, generic);
        QFETCH(QStringList, params);
        QFETCH(QString, cursor);
        auto* q = form->findChild<host::Query*>(query);
        QVERIFY(q);
        // The generic statement is compared line by line, trailing blanks included, e.g. "FROM "
        // in qryTipoPrat.
        QCOMPARE(q->sql(host::SqlEngine::Generic), generic);
        // Oracle, MS SQL Server and InterBase carry the same statement; only blanks differ.
        for (host::SqlEngine engine : {host::SqlEngine::Oracle, host::SqlEngine::MsSql, host::SqlEngine::InterBase}) {
            QVERIFY(!q->sql(engine).isEmpty());
            QCOMPARE(normalisedSql(q->sql(engine)), normalisedSql(generic));
        }
        // Parameter names in order, e.g. P_CDFILIAL then P_CDSERVFILI.
        QCOMPARE(q->paramNames(), params);
        QCOMPARE(q->cacheSize(), 1);
        QCOMPARE(q->property("CursorType").toString(), cursor);
        // Each query uses the connection named in the host settings.
        QCOMPARE(q->connectionName(), host::hostSettings().connectionName);
        // Not opened: building the form runs no query.
        QVERIFY(!q->active());
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
