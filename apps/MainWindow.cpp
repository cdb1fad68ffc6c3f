/*
 * Builds the main window with a menu entry to quit and one that asks for branch, service and month
 * in OpenScreenDialog and then opens the screen through the package's IniProc. openScreen is
 * public, so it can also be called without the dialog. The last branch and service accepted are
 * kept and preselected the next time the dialog opens.
 */
#include "apps/MainWindow.h"

#include "apps/Console.h"
#include "apps/OpenScreenDialog.h"
#include "host/forms/Dialogs.h"
#include "host/util/DateTime.h"
#include "host/util/Errors.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QVariantList>

namespace hostapp {

MainWindow::MainWindow(IniProcFunction iniProc, const QString& connectionName, const QString& description,
                       QWidget* parent)
    : QMainWindow(parent)
    , m_iniProc(iniProc)
    , m_connectionName(connectionName)
{
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("Gestão de Refeições"));
    resize(900, 600);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&Arquivo"));
    QAction* quit = file->addAction(QStringLiteral("&Sair"), this, &QWidget::close);
    quit->setObjectName(QStringLiteral("mnuSair"));

    QMenu* planning = menuBar()->addMenu(QStringLiteral("&Planejamento"));
    planning->setObjectName(QStringLiteral("mnuPlanejamento"));
    QAction* config = planning->addAction(QStringLiteral("&Configuração do Cardápio..."), this,
                                          &MainWindow::askAndOpenScreen);
    config->setObjectName(QStringLiteral("mnuConfigCardapio"));

    auto* hint = new QLabel(QStringLiteral("Planejamento → Configuração do Cardápio... abre a configuração "
                                           "do cardápio do mês."), this);
    hint->setAlignment(Qt::AlignCenter);
    setCentralWidget(hint);
    statusBar()->showMessage(description);
}

void MainWindow::askAndOpenScreen()
{
    OpenScreenDialog dialog(m_connectionName, this);
    // The month starts again at the branch's first open month: a month chosen before may
    // be blocked by now.
    dialog.select(m_lastBranch, m_lastService);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Branch and service are remembered only after an accepted dialog; a cancel leaves the earlier
    // choice in place.
    m_lastBranch = dialog.branch();
    m_lastService = dialog.service();
    openScreen(m_lastBranch, m_lastService, dialog.month());
}

bool MainWindow::openScreen(const QString& branch, const QString& service, const QDate& month)
{
    // The month travels as a date-time value (days since 1899-12-30), the scale the
    // package converts its third element to.
    const QVariant args = QVariantList{branch, service, host::dateToDays(month)};
    try {
        // The call runs until the screen is closed; a std::exception is described through
        // host::describeException, anything else gets a fixed text, and both fall through to
        // return false.
        m_iniProc(args);
        return true;
    } catch (const host::Abort&) {
        return true;
    } catch (const std::exception& e) {
        report(host::describeException(e));
    } catch (...) {
        report(QStringLiteral("Erro desconhecido ao abrir a Configuração do Cardápio."));
    }
    return false;
}

void MainWindow::report(const QString& text)
{
    // The text always goes to stderr first, so it is recorded even when dialogs are turned off
    // with setShowDialogs(false).
    printError(text);
    if (m_showDialogs)
        host::dialogs().messageDlg(text, host::MsgDlgType::Error, host::mbOK, 0);
}

} // namespace hostapp
