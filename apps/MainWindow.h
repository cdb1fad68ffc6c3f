#pragma once
// The application's main form: the window the screens open over (busy animations are
// shown over it) with the menu entry that opens the month menu configuration.
#include "apps/PackageLoader.h"

#include <QDate>
#include <QMainWindow>

namespace hostapp {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(IniProcFunction iniProc, const QString& connectionName, const QString& description,
               QWidget* parent = nullptr);

    // Opens the screen through the package's IniProc and returns when it is closed. Any
    // failure is reported (stderr, and a dialog when `showDialogs`); a silent abort is no
    // failure. Returns false when the screen failed.
    bool openScreen(const QString& branch, const QString& service, const QDate& month);

    void setShowDialogs(bool show) { m_showDialogs = show; }

public slots:
    void askAndOpenScreen(); // Planejamento → Configuração do Cardápio...

private:
    void report(const QString& text);

    IniProcFunction m_iniProc;
    QString m_connectionName;
    bool m_showDialogs = true;
    QString m_lastBranch;
    QString m_lastService;
};

} // namespace hostapp
