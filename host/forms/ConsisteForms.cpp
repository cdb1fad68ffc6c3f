/*
 * Helpers of the Consiste unit that need dialogs or forms: error messages that may abort, column
 * lookup by field name, checking a server result, posting a grid's editor text, and opening the
 * search dialog.
 */
#include "host/forms/ConsisteForms.h"

#include "host/forms/DBGrid.h"
#include "host/forms/Dialogs.h"
#include "host/forms/SearchSource.h"
#include "host/net/ServerResult.h"
#include "host/util/Errors.h"

#include <QWidget>

namespace Consiste {

void MensErro(const QString& text, bool stop)
{
    // The message is shown first; with stop set, host::Abort then cuts the caller's flow.
    host::dialogs().messageDlg(text, host::MsgDlgType::Error, host::mbOK, 0);
    if (stop)
        throw host::Abort();
}

int IndiceCol(host::DBGrid* grid, const QString& fieldName)
{
    if (!grid)
        throw host::Error(QStringLiteral("Grade não informada ao procurar a coluna %1.").arg(fieldName));
    const QList<host::Column*> columns = grid->columns();
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i]->fieldName() == fieldName)
            return i;
    }
    // Field names are case-insensitive in the database; an exact match wins above.
    for (int i = 0; i < columns.size(); ++i) {
        if (columns[i]->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw host::Error(QStringLiteral("A grade %1 não tem coluna para o campo %2.")
                          .arg(grid->objectName(), fieldName));
}

QVariant CheckResultServ(const QVariant& result, bool show, int /*flags*/)
{
    try {
        return host::checkServerResult(result);
    } catch (const host::Error& e) {
        if (show)
            MensErro(e.message(), true); // shows, then raises the silent abort
        // Reached only when show is false, because MensErro with stop set has already thrown;
        // rethrows the original host::Error.
        throw;
    }
}

void RefreshGrid(QWidget* form)
{
    if (!form)
        return;
    // Only a grid named dbgPadrao is handled; a form without one is left alone.
    auto* grid = form->findChild<host::DBGrid*>(QStringLiteral("dbgPadrao"));
    if (!grid)
        return;
    grid->setEditorMode(false); // writes what the cell editor holds into the field
    grid->refresh();
}

bool Pesquisar(host::DataSource* source, const QString& title, bool flag1, bool flag2)
{
    host::openForSearch(source);
    // For "Clientes|Nenhum cliente" the caption is "Clientes" and the notice "Nenhum cliente".
    // Only the first bar splits the title, and without a bar the notice is empty.
    const qsizetype bar = title.indexOf(QLatin1Char('|'));
    const QString caption = bar < 0 ? title : title.left(bar);
    const QString notice = bar < 0 ? QString() : title.mid(bar + 1);
    return host::dialogs().search(source, caption, notice, flag1, flag2);
}

} // namespace Consiste
