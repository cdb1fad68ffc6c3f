#include "host/forms/ExceptionBoundary.h"

#include "host/forms/Dialogs.h"
#include "host/util/Errors.h"

#include <QDebug>

namespace host {

namespace {

void showError(const QString& text)
{
    try {
        dialogs().messageDlg(text, MsgDlgType::Error, mbOK, 0);
    } catch (...) {
        // The report itself failed: nothing may leave the boundary, so log it instead.
        qWarning().noquote() << "Erro não exibido:" << text;
    }
}

} // namespace

bool guardedOk(const std::function<void()>& work)
{
    try {
        work();
        return true;
    } catch (const Abort&) {
        return false;
    } catch (const NetError& e) {
        // The user can do something about an unreachable or silent server.
        showError(e.message() + QStringLiteral("\n\nVerifique se o servidor de aplicação está no ar e se a rede "
                                               "até ele funciona; depois tente de novo."));
    } catch (const std::exception& e) {
        showError(describeException(e));
    } catch (...) {
        showError(QStringLiteral("Erro inesperado."));
    }
    return false;
}

void guarded(const std::function<void()>& work)
{
    guardedOk(work);
}

} // namespace host
