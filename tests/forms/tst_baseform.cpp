// The standard grid form: every named component, the toolbar and menu bindings, the base
// handlers' work on the bound record set, activation, and the exception boundary.
#include "forms/FormsFixture.h"

#include "host/forms/CreateForm.h"
#include "host/forms/DBNavigator.h"
#include "host/forms/DBText.h"
#include "host/forms/FormGeometry.h"
#include "host/forms/TfrmPadraoGrid.h"
#include "host/util/Errors.h"

#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest/qtestspontaneevent.h>
#include <QtTest>

using namespace formstest;
using host::DataSetState;
using host::TfrmPadraoGrid;

namespace {

// Records which handler ran with which sender; optionally raises from the verify command.
class RecordingForm : public TfrmPadraoGrid {
public:
    using TfrmPadraoGrid::TfrmPadraoGrid;
    // Handler names in the order they ran; each entry pairs by index with the sender at the same
    // position in senders, and tests compare both lists whole, so order and count matter.
    QStringList calls;
    QList<QObject*> senders;
    // Runs inside sbtVerificarClick after the call is noted, so a throwing body still leaves its
    // entry in calls; exceptionBoundary sets it to throw each kind of exception.
    std::function<void()> verifyWork;
    // Runs on every FormActivate; the activation test makes it throw host::Error to see the
    // boundary report it while the window stays open.
    std::function<void()> activateWork;
    // Counts FormCreate runs; createFormRunsFormCreateAndIsOwned expects exactly 1 after
    // host::createForm.
    int creates = 0;
    int activations = 0;

    // Appends to calls and senders together so their indexes stay aligned.
    void note(const char* name, QObject* sender)
    {
        calls << QString::fromLatin1(name);
        senders << sender;
    }
    // Forwards to the base FormCreate after counting, so whatever the base does on creation still
    // happens.
    void FormCreate(QObject* s) override { ++creates; TfrmPadraoGrid::FormCreate(s); }
    // Does not call the base FormActivate; only counts and runs activateWork.
    void FormActivate(QObject*) override
    {
        ++activations;
        if (activateWork)
            activateWork();
    }
    // None of these overrides call the base handler, so no record-set work happens; tests with
    // RecordingForm check only which handler the binding reached and with what sender.
    void sbtIncluirClick(QObject* s) override { note("sbtIncluirClick", s); }
    void sbtAlterarClick(QObject* s) override { note("sbtAlterarClick", s); }
    void sbtExcluirClick(QObject* s) override { note("sbtExcluirClick", s); }
    void sbtVerificarClick(QObject* s) override
    {
        note("sbtVerificarClick", s);
        if (verifyWork)
            verifyWork();
    }
    void sbtAtualizarClick(QObject* s) override { note("sbtAtualizarClick", s); }
    void sbtConfirmarClick(QObject* s) override { note("sbtConfirmarClick", s); }
    void sbtCancelarClick(QObject* s) override { note("sbtCancelarClick", s); }
    void sbtSairClick(QObject* s) override { note("sbtSairClick", s); }
};

// The base form over five rows, with the base handlers.
struct BoundForm {
    // Order matters: the set is filled with five rows before the data source points at it, the
    // three columns are added, and initialize runs last. The cursor then sits on row 1, whose NAME
    // is "Nome 1".
    BoundForm()
    {
        load(&set, 5);
        form.dtsPadrao->setDataSet(&set);
        for (const char* name : {"CODE", "NAME", "QTY"})
            form.dbgPadrao->addColumn(QString::fromLatin1(name));
        form.initialize();
    }
    // Declared before form, so it is built first and destroyed after the form that points at it
    // through dtsPadrao.
    host::RecordSet set;
    TfrmPadraoGrid form;
};

} // namespace

class BaseFormTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, so every row starts with an empty shown
    // list and answer queue; cleanup puts the previous dialog service back.
    void init() { m_scripted = std::make_unique<ScriptedScope>(); }
    void cleanup() { m_scripted.reset(); }

    void namedComponents_data();
    void namedComponents();
    void componentsSitInClassicPlaces();
    void messageTables();
    void toolbarOrderAndInitialState();
    void buttonAndMenuItemRunTheSlot_data();
    void buttonAndMenuItemRunTheSlot();
    void disabledCommandsDoNothing();

    void insertAndRefusedInsert();
    void deleteAsksOnlyWithoutOwnQuestion_data();
    void deleteAsksOnlyWithoutOwnQuestion();
    void confirmWritesEditorAndPosts();
    void cancelDropsEditorAndEdit();
    void verifyDropsPendingChanges();
    void stateChangeSetsToolbar();
    void ctrlDeleteRunsDeleteCommand_data();
    void ctrlDeleteRunsDeleteCommand();
    void nameLabelAndNavigatorFollowCursor();

    void exceptionBoundary_data();
    void exceptionBoundary();
    void activationRunsFormActivateThroughBoundary();
    void escapeAndCloseFollowTheExitButton();
    void closeWithPendingChangesAsks_data();
    void closeWithPendingChangesAsks();
    void growsAndRemembersItsSize();
    void createFormRunsFormCreateAndIsOwned();

private:
    std::unique_ptr<ScriptedScope> m_scripted;
};

// One row per component: its object name and a class name checked with inherits, so a subclass of
// the listed class also passes.
void BaseFormTest::namedComponents_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    const QList<QPair<const char*, const char*>> components = {
        {"lblCodTela", "QLabel"},
        {"panMenu", "QFrame"},
        {"sbtImprimir", "QToolButton"},
        {"sbtIncluir", "QToolButton"},
        {"sbtAlterar", "QToolButton"},
        {"sbtExcluir", "QToolButton"},
        {"sbtVerificar", "QToolButton"},
        {"sbtAtualizar", "QToolButton"},
        {"sbtConfirmar", "QToolButton"},
        {"sbtCancelar", "QToolButton"},
        {"sbtSair", "QToolButton"},
        {"pgcPadrao", "QTabWidget"},
        {"tshPadrao", "QWidget"},
        {"panDbgPadrao", "QFrame"},
        {"scbFolhaDados", "QScrollArea"},
        {"dbgPadrao", "host::DBGrid"},
        {"panNavigator", "QFrame"},
        {"dbtNome", "host::DBText"},
        {"dbnPadrao", "host::DBNavigator"},
        {"mnuMenu", "QMenuBar"},
        {"mnuOperacao", "QMenu"},
        {"mnuListagem", "QAction"},
        {"mnuConfigImpressora", "QAction"},
        {"mnuSair", "QAction"},
        {"mnuManutencao", "QMenu"},
        {"mnuIncluir", "QAction"},
        {"mnuAlterar", "QAction"},
        {"mnuExcluir", "QAction"},
        {"mnuVerificar", "QAction"},
        {"mnuAtualizar", "QAction"},
        {"mnuConfirmar", "QAction"},
        {"mnuCancelar", "QAction"},
        {"dtsPadrao", "host::DataSource"},
        {"msgPadrao", "host::TMessages"},
        {"msgMensagensPadroes", "host::TMessages"},
        {"psdConfigurar", "QObject"},
        {"prdImprimir", "QObject"},
        {"pmnNavegar", "QMenu"},
    };
    for (const auto& [name, className] : components)
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(className);
}

void BaseFormTest::namedComponents()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    TfrmPadraoGrid form;
    // findChild searches all descendants by objectName, not only direct children.
    QObject* found = form.findChild<QObject*>(name);
    QVERIFY2(found, qPrintable(name));
    // On failure the message is the class actually found.
    QVERIFY2(found->inherits(className.toLatin1()), found->metaObject()->className());
    // Exactly one object may carry the name; a duplicate would make findChild's pick arbitrary.
    QCOMPARE(form.findChildren<QObject*>(name).size(), 1);
    // The member and the named component are one object.
    const QHash<QString, QObject*> members = {
        {"dbgPadrao", form.dbgPadrao}, {"sbtIncluir", form.sbtIncluir}, {"mnuIncluir", form.mnuIncluir},
        {"dtsPadrao", form.dtsPadrao}, {"dbtNome", static_cast<QObject*>(form.dbtNome)},
        {"mnuMenu", form.mnuMenu}, {"msgPadrao", form.msgPadrao}};
    // Only the names in members are checked against the form's public pointers; the rest are
    // checked by name and class alone.
    if (members.contains(name))
        QCOMPARE(found, members.value(name));
}

void BaseFormTest::componentsSitInClassicPlaces()
{
    TfrmPadraoGrid form;
    QWidget* client = form.clientArea();
    QCOMPARE(form.panMenu->parentWidget(), client);
    QCOMPARE(form.pgcPadrao->parentWidget(), client);
    QCOMPARE(form.panNavigator->parentWidget(), client);
    // The menu panel is 782 by 28 at the client origin; the page control starts at y 28, right
    // under it, and the navigator panel at y 291.
    QCOMPARE(form.panMenu->geometry(), QRect(0, 0, 782, 28));
    QCOMPARE(form.pgcPadrao->geometry().top(), 28);
    QCOMPARE(form.panNavigator->geometry().top(), 291);
    form.show();
    // The client area starts under the menu bar and follows the dialog's size.
    QCOMPARE(client->y(), form.mnuMenu->height());
    // Widening the dialog to 816 widens the client area and the menu bar to the same 816.
    form.resize(816, 400);
    QCOMPARE(client->width(), 816);
    QCOMPARE(form.mnuMenu->width(), 816);
    // A derived form sets inherited controls where its description says; they stay there.
    form.pgcPadrao->setGeometry(0, 111, 782, 180);
    form.resize(798, 368);
    QCOMPARE(form.pgcPadrao->geometry(), QRect(0, 111, 782, 180));
    QVERIFY(form.dbgPadrao->isAncestorOf(form.dbgPadrao->viewport()));
    // Nesting chain: the scroll area holds the grid, and the tab sheet holds the grid's panel.
    QVERIFY(form.scbFolhaDados->isAncestorOf(form.dbgPadrao));
    QVERIFY(form.tshPadrao->isAncestorOf(form.panDbgPadrao));
}

void BaseFormTest::messageTables()
{
    TfrmPadraoGrid form;
    // Entries are "key|text" strings; Msg looks up the text by key, so "Conf" gives "Confirma
    // operação?".
    QCOMPARE(form.msgMensagensPadroes->items(),
             (QStringList{"Excl|Confirma exclusão?", "Canc|Cancelar operação?", "Conf|Confirma operação?"}));
    QCOMPARE(form.msgPadrao->items(), QStringList{"Excl|Confirma exclusão?"});
    QCOMPARE(form.msgMensagensPadroes->Msg("Conf"), QStringLiteral("Confirma operação?"));
}

void BaseFormTest::toolbarOrderAndInitialState()
{
    TfrmPadraoGrid form;
    const QStringList names = {"sbtIncluir", "sbtAlterar", "sbtExcluir", "sbtVerificar",
                               "sbtAtualizar", "sbtConfirmar", "sbtCancelar"};
    QStringList buttons;
    QStringList items;
    // recordButtons and recordMenuItems must list the seven record commands in the same order;
    // sbtSair and sbtImprimir are not among them.
    for (QToolButton* b : form.recordButtons())
        buttons << b->objectName();
    for (QAction* a : form.recordMenuItems())
        items << a->objectName();
    QCOMPARE(buttons, names);
    // replaceInStrings on a copy turns each sbt prefix into mnu, e.g. sbtIncluir into mnuIncluir,
    // so menu item i must match button i.
    QCOMPARE(items, QStringList(names).replaceInStrings("sbt", "mnu"));
    // Buttons sit left to right in declaration order, the further control after them.
    for (int i = 1; i < form.recordButtons().size(); ++i)
        QVERIFY(form.recordButtons()[i]->x() > form.recordButtons()[i - 1]->x());
    QVERIFY(form.sbtSair->x() > form.sbtCancelar->x());
    // A tooltip names the key of the button's menu item, as the menu does.
    QCOMPARE(form.sbtIncluir->toolTip(),
             QStringLiteral("Incluir (%1)").arg(form.mnuIncluir->shortcut().toString(QKeySequence::NativeText)));
    QCOMPARE(form.sbtSair->toolTip(), QStringLiteral("Sair"));
    QCOMPARE(form.sbtImprimir->toolTip(), QStringLiteral("Imprimir"));
    QVERIFY(!form.sbtIncluir->icon().isNull());
    // Toolbar buttons never take focus.
    QCOMPARE(form.sbtIncluir->focusPolicy(), Qt::NoFocus);
    // Nothing bound yet: nothing to confirm or cancel; each item mirrors its button.
    QVERIFY(!form.sbtConfirmar->isEnabled());
    QVERIFY(!form.sbtCancelar->isEnabled());
    QVERIFY(form.sbtSair->isEnabled());
    // Seven pairs compared by index; this relies on both lists having at least seven entries.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(form.recordMenuItems()[i]->isEnabled(), form.recordButtons()[i]->isEnabled());
}

void BaseFormTest::buttonAndMenuItemRunTheSlot_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("slot");
    // Eight suffixes: the seven record commands plus Sair, which has its own button and item
    // outside the record lists.
    for (const char* suffix : {"Incluir", "Alterar", "Excluir", "Verificar", "Atualizar", "Confirmar", "Cancelar", "Sair"})
        QTest::newRow(suffix) << QStringLiteral("sbt%1").arg(suffix) << QStringLiteral("mnu%1").arg(suffix)
                              << QStringLiteral("sbt%1Click").arg(suffix);
}

void BaseFormTest::buttonAndMenuItemRunTheSlot()
{
    QFETCH(QString, button);
    QFETCH(QString, item);
    QFETCH(QString, slot);
    RecordingForm form;
    auto* b = form.findChild<QToolButton*>(button);
    auto* a = form.findChild<QAction*>(item);
    // Enabling both first matters because some commands start disabled, and a disabled button or
    // item runs nothing, as the next test shows.
    b->setEnabled(true);
    a->setEnabled(true);
    QTest::mouseClick(b, Qt::LeftButton);
    a->trigger();
    // One click and one trigger give the handler twice, with the button and then the item as
    // sender.
    QCOMPARE(form.calls, (QStringList{slot, slot}));
    QCOMPARE(form.senders, (QList<QObject*>{b, a}));
    // The published handler is a slot invokable by name.
    QVERIFY(QMetaObject::invokeMethod(&form, slot.toLatin1(), Q_ARG(QObject*, &form)));
    QCOMPARE(form.calls.size(), 3);
}

void BaseFormTest::disabledCommandsDoNothing()
{
    RecordingForm form;
    form.sbtIncluir->setEnabled(false);
    form.mnuIncluir->setEnabled(false);
    QTest::mouseClick(form.sbtIncluir, Qt::LeftButton);
    form.mnuIncluir->trigger();
    QVERIFY(form.calls.isEmpty());
}

// BoundForm uses the real TfrmPadraoGrid handlers, so sbtIncluirClick appends a record: Insert
// state and six of five-plus-one records.
void BaseFormTest::insertAndRefusedInsert()
{
    BoundForm f;
    f.form.sbtIncluirClick(f.form.sbtIncluir);
    QCOMPARE(f.set.state(), DataSetState::Insert);
    QCOMPARE(f.set.recordCount(), 6);
    f.set.cancel();
    // A before-insert rule that refuses silently leaves everything as it was.
    f.set.beforeInsert = [](host::RecordSet*) { throw host::Abort(); };
    QTest::mouseClick(f.form.sbtIncluir, Qt::LeftButton);
    QCOMPARE(f.set.state(), DataSetState::Browse);
    QCOMPARE(f.set.recordCount(), 5);
    QVERIFY(m_scripted->dialogs->shown.isEmpty());
}

void BaseFormTest::deleteAsksOnlyWithoutOwnQuestion_data()
{
    QTest::addColumn<bool>("ownRule");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("recordCount");
    QTest::addColumn<QStringList>("questions");
    // Five rows to start: yes deletes one, leaving 4; no keeps 5; with the set's own beforeDelete
    // rule no question is asked and the delete goes ahead, leaving 4.
    QTest::newRow("asked, yes") << false << int(host::mrYes) << 4 << QStringList{"Confirma exclusão?"};
    QTest::newRow("asked, no") << false << int(host::mrNo) << 5 << QStringList{"Confirma exclusão?"};
    QTest::newRow("record set's own rule") << true << int(host::mrYes) << 4 << QStringList{};
}

void BaseFormTest::deleteAsksOnlyWithoutOwnQuestion()
{
    QFETCH(bool, ownRule);
    QFETCH(int, answer);
    QFETCH(int, recordCount);
    QFETCH(QStringList, questions);
    BoundForm f;
    int ruleRuns = 0;
    // A beforeDelete rule on the set is what makes the form skip its own question; the rule must
    // then run exactly once.
    if (ownRule)
        f.set.beforeDelete = [&](host::RecordSet*) { ++ruleRuns; };
    // Queued before the click so the scripted dialog has an answer ready; in the own-rule row it
    // stays unused.
    m_scripted->dialogs->answers.enqueue(answer);
    // Record numbers here are 1-based, so this deletes the third of the five rows.
    f.set.setRecNo(3);
    f.form.sbtExcluirClick(f.form.sbtExcluir);
    QCOMPARE(f.set.recordCount(), recordCount);
    QCOMPARE(m_scripted->dialogs->texts(), questions);
    QCOMPARE(ruleRuns, ownRule ? 1 : 0);
    if (!questions.isEmpty()) {
        // The question is a Confirmation dialog offering just Yes and No.
        QCOMPARE(m_scripted->dialogs->shown[0].type, host::MsgDlgType::Confirmation);
        QCOMPARE(m_scripted->dialogs->shown[0].buttons, host::MsgDlgButtons(host::mbYes | host::mbNo));
    }
}

void BaseFormTest::confirmWritesEditorAndPosts()
{
    BoundForm f;
    // Column index 1 is NAME, the second of the CODE, NAME, QTY columns added by BoundForm.
    f.form.dbgPadrao->setSelectedIndex(1);
    f.form.dbgPadrao->setEditorMode(true);
    auto* editor = qobject_cast<QLineEdit*>(f.form.dbgPadrao->editor());
    QVERIFY(editor);
    editor->setText("Macarrão");
    // Putting the set in Edit gives confirm something pending; sbtConfirmarClick then writes the
    // open editor's text into NAME, posts back to Browse and closes the editor.
    f.set.edit();
    f.form.sbtConfirmarClick(f.form.sbtConfirmar);
    QCOMPARE(f.set.state(), DataSetState::Browse);
    QCOMPARE(f.set.fieldByName("NAME")->asString(), QStringLiteral("Macarrão"));
    // The posted edit is one entry in the set's change log.
    QCOMPARE(f.set.changeCount(), 1); // the change log holds it
    QVERIFY(!f.form.dbgPadrao->editorMode());
    // Nothing pending: confirming does nothing.
    f.form.sbtConfirmarClick(f.form.sbtConfirmar);
    QCOMPARE(f.set.changeCount(), 1);
}

// Cancel must close the grid editor and drop the unposted "Outro", leaving row 1's loaded "Nome 1"
// and an empty change log.
void BaseFormTest::cancelDropsEditorAndEdit()
{
    BoundForm f;
    f.set.edit();
    f.set.fieldByName("NAME")->setValue("Outro");
    f.form.dbgPadrao->setSelectedIndex(1);
    f.form.dbgPadrao->setEditorMode(true);
    f.form.sbtCancelarClick(f.form.sbtCancelar);
    QCOMPARE(f.set.state(), DataSetState::Browse);
    QCOMPARE(f.set.fieldByName("NAME")->asString(), QStringLiteral("Nome 1"));
    QVERIFY(!f.form.dbgPadrao->editorMode());
    QCOMPARE(f.set.changeCount(), 0);
}

// One posted edit plus one deleted last record give two logged changes; sbtVerificarClick discards
// both, restoring 5 rows, "Nome 1" in row 0 column 1 and 5 rows in the grid's model.
void BaseFormTest::verifyDropsPendingChanges()
{
    BoundForm f;
    f.set.edit();
    f.set.fieldByName("NAME")->setValue("Outro");
    f.set.post();
    f.set.last();
    f.set.deleteRecord();
    QCOMPARE(f.set.changeCount(), 2);
    f.form.sbtVerificarClick(f.form.sbtVerificar);
    QCOMPARE(f.set.changeCount(), 0);
    QCOMPARE(f.set.recordCount(), 5);
    QCOMPARE(f.set.valueAt(0, 1).toString(), QStringLiteral("Nome 1"));
    QCOMPARE(f.form.dbgPadrao->model()->rowCount(), 5);
}

void BaseFormTest::stateChangeSetsToolbar()
{
    BoundForm f;
    auto enabled = [&f] {
        QList<bool> states;
        for (QToolButton* b : f.form.recordButtons())
            states << b->isEnabled();
        return states;
    };
    // True only if all seven record items and mnuSair match their buttons' enabled state.
    auto mirrored = [&f] {
        for (int i = 0; i < 7; ++i)
            if (f.form.recordMenuItems()[i]->isEnabled() != f.form.recordButtons()[i]->isEnabled())
                return false;
        return f.form.mnuSair->isEnabled() == f.form.sbtSair->isEnabled();
    };
    f.set.edit();
    // In Edit only the last two record commands, Confirmar and Cancelar, are enabled, and sbtSair
    // is disabled; cancel flips every one of them.
    QCOMPARE(enabled(), (QList<bool>{false, false, false, false, false, true, true}));
    QVERIFY(!f.form.sbtSair->isEnabled());
    QVERIFY(mirrored());
    f.set.cancel();
    QCOMPARE(enabled(), (QList<bool>{true, true, true, true, true, false, false}));
    QVERIFY(f.form.sbtSair->isEnabled());
    QVERIFY(mirrored());
}

void BaseFormTest::ctrlDeleteRunsDeleteCommand_data()
{
    QTest::addColumn<bool>("deleteEnabled");
    QTest::newRow("delete button enabled") << true;
    QTest::newRow("delete button disabled") << false;
}

// RecordingForm's handlers do nothing, so the record count staying 3 shows Ctrl+Delete in the grid
// reaches only the form's sbtExcluirClick, and only while sbtExcluir is enabled.
void BaseFormTest::ctrlDeleteRunsDeleteCommand()
{
    QFETCH(bool, deleteEnabled);
    RecordingForm form;
    host::RecordSet set;
    load(&set, 3);
    form.dtsPadrao->setDataSet(&set);
    form.dbgPadrao->addColumn("CODE");
    form.sbtExcluir->setEnabled(deleteEnabled);
    QTest::keyClick(form.dbgPadrao, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(form.calls, deleteEnabled ? QStringList{"sbtExcluirClick"} : QStringList{});
    // The grid's own delete never runs past the form's rules.
    QCOMPARE(set.recordCount(), 3);
    QVERIFY(m_scripted->dialogs->shown.isEmpty());
}

void BaseFormTest::nameLabelAndNavigatorFollowCursor()
{
    BoundForm f;
    // Binds dbtNome to NAME; at the first record it shows "Nome 1" and the prior button is
    // disabled.
    f.form.setNameLabelField("NAME");
    QCOMPARE(f.form.dbtNome->text(), QStringLiteral("Nome 1"));
    QVERIFY(!f.form.dbnPadrao->priorButton()->isEnabled());
    QTest::mouseClick(f.form.dbnPadrao->lastButton(), Qt::LeftButton);
    // recNo is 1-based while the grid's row is 0-based: record 4 is grid row 3.
    QCOMPARE(f.set.recNo(), 5);
    QCOMPARE(f.form.dbtNome->text(), QStringLiteral("Nome 5"));
    QVERIFY(!f.form.dbnPadrao->nextButton()->isEnabled());
    QTest::mouseClick(f.form.dbnPadrao->priorButton(), Qt::LeftButton);
    QCOMPARE(f.set.recNo(), 4);
    QCOMPARE(f.form.dbgPadrao->currentIndex().row(), 3);
    f.set.edit();
    f.set.fieldByName("NAME")->setValue("Sopa");
    // The label follows the field while the edit is still unposted.
    QCOMPARE(f.form.dbtNome->text(), QStringLiteral("Sopa"));
    f.set.close();
    // Closing the set empties the label and disables the navigator.
    QCOMPARE(f.form.dbtNome->text(), QString());
    QVERIFY(!f.form.dbnPadrao->firstButton()->isEnabled());
}

void BaseFormTest::exceptionBoundary_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("shown");
    // Abort is silent; host::Error shows its own text; a std::exception shows its what() text;
    // anything else shows "Erro inesperado.".
    QTest::newRow("silent abort") << "abort" << QStringList{};
    QTest::newRow("error") << "error" << QStringList{"Falha ao verificar."};
    QTest::newRow("standard exception") << "std" << QStringList{"disco cheio"};
    QTest::newRow("unknown exception") << "unknown" << QStringList{"Erro inesperado."};
}

void BaseFormTest::exceptionBoundary()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, shown);
    RecordingForm form;
    form.verifyWork = [kind] {
        if (kind == "abort")
            throw host::Abort();
        if (kind == "error")
            throw host::Error("Falha ao verificar.");
        if (kind == "std")
            throw std::runtime_error("disco cheio");
        // Any kind other than the three named ones throws an int, the unknown case.
        throw 42;
    };
    // Shown first so the test can afterwards check the boundary left the window open.
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.sbtVerificar->setEnabled(true);
    QTest::mouseClick(form.sbtVerificar, Qt::LeftButton);
    form.mnuVerificar->setEnabled(true);
    form.mnuVerificar->trigger();
    // The button and the menu item each raise once, so the row's text is expected twice, or
    // nothing twice for Abort.
    QStringList expected;
    expected << shown << shown;
    QCOMPARE(m_scripted->dialogs->texts(), expected);
    for (const auto& s : m_scripted->dialogs->shown) {
        QCOMPARE(s.type, host::MsgDlgType::Error);
        // Every reported exception is an Error dialog with only an OK button.
        QCOMPARE(s.buttons, host::MsgDlgButtons(host::mbOK));
    }
    QVERIFY(form.isVisible()); // the window stays open
    // Both paths reached the handler before it threw.
    QCOMPARE(form.calls.size(), 2);
}

void BaseFormTest::activationRunsFormActivateThroughBoundary()
{
    RecordingForm form;
    form.activateWork = [] { throw host::Error("Falha ao carregar."); };
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // Activation arrives through the event loop, so the count is polled rather than read at once.
    QTRY_VERIFY(form.activations >= 1);
    QCOMPARE(m_scripted->dialogs->texts().value(0), QStringLiteral("Falha ao carregar."));
    QVERIFY(form.isVisible());
    const int before = form.activations;
    // Another window takes the activation; coming back activates the form again.
    QWidget other;
    other.show();
    other.activateWindow();
    QTRY_VERIFY(other.isActiveWindow());
    form.activateWindow();
    // Re-activating after another window held focus runs FormActivate again, so it runs on every
    // activation, not only the first.
    QTRY_VERIFY(form.activations > before);
}

void BaseFormTest::escapeAndCloseFollowTheExitButton()
{
    // Nothing pending: Escape closes, whether or not the exit button is enabled.
    for (bool exitEnabled : {false, true}) {
        TfrmPadraoGrid form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.sbtSair->setEnabled(exitEnabled);
        QTest::keyClick(&form, Qt::Key_Escape);
        QVERIFY(!form.isVisible());
        QVERIFY(m_scripted->dialogs->shown.isEmpty());
    }
}

void BaseFormTest::closeWithPendingChangesAsks_data()
{
    QTest::addColumn<bool>("byCloseButton");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("stillOpen");
    QTest::addColumn<QString>("name"); // NAME of row 2 afterwards
    for (bool byButton : {false, true}) {
        const char* how = byButton ? "close button" : "escape";
        // Rows are named from the path and answer, e.g. "escape, Gravar"; Yes closes keeping
        // "Mudado", No closes with the loaded "Nome 2", Cancel keeps the form open and still
        // editing.
        QTest::addRow("%s, Gravar", how) << byButton << int(host::mrYes) << false << "Mudado";
        QTest::addRow("%s, Descartar", how) << byButton << int(host::mrNo) << false << "Nome 2";
        QTest::addRow("%s, Cancelar", how) << byButton << int(host::mrCancel) << true << "Mudado";
    }
}

void BaseFormTest::closeWithPendingChangesAsks()
{
    QFETCH(bool, byCloseButton);
    QFETCH(int, answer);
    QFETCH(bool, stillOpen);
    QFETCH(QString, name);
    BoundForm f;
    f.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.form));
    // Row 2 is chosen so the discarded value returns to "Nome 2".
    f.set.setRecNo(2);
    f.set.edit();
    f.set.fieldByName("NAME")->setValue("Mudado");
    // sbtSair is disabled while editing, yet Escape and the window's close still reach the
    // question.
    QVERIFY(!f.form.sbtSair->isEnabled());
    m_scripted->dialogs->answers.enqueue(answer);
    if (byCloseButton) {
        // The window system's close (the title bar's button, Alt+F4) is a spontaneous event.
        QCloseEvent close;
        // Marking the event spontaneous makes it look like a window system close rather than a
        // programmatic one.
        QSpontaneKeyEvent::setSpontaneous(&close);
        QApplication::sendEvent(f.form.windowHandle(), &close);
    } else {
        // Focus sits in the grid so Escape is pressed while a child, not the form, has focus.
        f.form.dbgPadrao->setFocus();
        QTest::keyClick(&f.form, Qt::Key_Escape);
    }
    QCOMPARE(m_scripted->dialogs->texts(), QStringList{"Há alterações não gravadas."});
    QCOMPARE(f.form.isVisible(), stillOpen);
    QCOMPARE(f.set.fieldByName("NAME")->asString(), name);
    // The set is still in Edit only when Cancel kept the form open.
    QCOMPARE(f.set.state() == DataSetState::Edit, stillOpen);
}

void BaseFormTest::growsAndRemembersItsSize()
{
    // Settings go to a temporary directory in test mode, so remembered sizes never touch the
    // user's own settings and vanish with the directory.
    QTemporaryDir home;
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QSize grown;
    int nameWidth = 0;
    {
        BoundForm f;
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        // Geometry settles after the window is shown, so it is polled before any size is read.
        QTRY_VERIFY(f.form.formGeometry()->settled());
        const QSize designed = f.form.size();
        // The minimum size equals the designed size, so the form can't shrink below it.
        QCOMPARE(f.form.minimumSize(), designed);
        const int gridWidth = f.form.dbgPadrao->width();
        const int gridHeight = f.form.dbgPadrao->height();
        const int navigatorTop = f.form.panNavigator->y();
        // Growing by 200 by 120 must widen the grid by 200, heighten it by 120, push the navigator
        // down 120 and keep the menu panel as wide as the client area.
        grown = designed + QSize(200, 120);
        f.form.resize(grown);
        QTRY_COMPARE(f.form.dbgPadrao->width(), gridWidth + 200);
        QCOMPARE(f.form.dbgPadrao->height(), gridHeight + 120);
        QCOMPARE(f.form.panNavigator->y(), navigatorTop + 120);
        QCOMPARE(f.form.panMenu->width(), f.form.clientArea()->width());
        // Column 1 is widened by 40 so the second form can show that column widths come back too.
        nameWidth = f.form.dbgPadrao->column(1)->width() + 40;
        f.form.dbgPadrao->column(1)->setWidth(nameWidth);
        f.form.close();
    }
    {
        BoundForm f;
        f.form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.form));
        QTRY_VERIFY(f.form.formGeometry()->settled());
        // A new form over the same settings comes back at the grown size with the widened column.
        QTRY_COMPARE(f.form.size(), grown);
        QCOMPARE(f.form.dbgPadrao->column(1)->width(), nameWidth);
        // Reset from the menu: the designed size and widths again, and nothing remembered.
        f.form.mnuRestaurarJanela->trigger();
        QTRY_COMPARE(f.form.size(), f.form.formGeometry()->designedSize());
        QVERIFY(f.form.dbgPadrao->column(1)->width() != nameWidth);
        f.form.close();
    }
    // A third form opening at the designed size shows that the reset also cleared what was
    // remembered.
    BoundForm again;
    again.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again.form));
    QTRY_VERIFY(again.form.formGeometry()->settled());
    QCOMPARE(again.form.size(), again.form.formGeometry()->designedSize());
}

void BaseFormTest::createFormRunsFormCreateAndIsOwned()
{
    // QPointer becomes null when its object is deleted, so isNull after freeForms proves the host
    // destroyed the form it owned.
    QPointer<RecordingForm> form = host::createForm<RecordingForm>();
    QVERIFY(form);
    QCOMPARE(form->creates, 1);
    QVERIFY(host::HostApplication::instance().ownedForms().contains(form.data()));
    host::HostApplication::instance().freeForms();
    QVERIFY(form.isNull());
    QVERIFY(host::HostApplication::instance().ownedForms().isEmpty());
}

QTEST_MAIN(BaseFormTest)
#include "tst_baseform.moc"
