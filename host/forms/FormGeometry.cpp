/*
 * Records a form's designed geometry once, then re-lays its panels from that record whenever the
 * client area grows. settle snapshots the form size, the client size, the geometry of each listed
 * child and the grid's column widths by field name; it then applies the per-user saved size and
 * widths. follow always starts from the designed rectangles and adds the growth. Saved values live
 * under "janelas/<objectName>", with the widths in a "colunas" subgroup; reset deletes that group
 * and goes back to the snapshot.
 */
#include "host/forms/FormGeometry.h"

#include "host/forms/DBGrid.h"

#include <QSettings>
#include <QWidget>

namespace host {

namespace {

QSettings userSettings()
{
    return QSettings(QSettings::UserScope, QStringLiteral("GestaoRefeicoes"), QStringLiteral("host"));
}

} // namespace

FormGeometry::FormGeometry(QWidget* form, QWidget* client, QWidget* page, QList<QWidget*> pageInner,
                           QWidget* bottom, DBGrid* grid)
    : QObject(form)
    , m_form(form)
    , m_client(client)
    , m_page(page)
    , m_bottom(bottom)
    , m_grid(grid)
{
    for (QWidget* w : pageInner)
        m_pageInner.append(w);
}

QString FormGeometry::settingsGroup(const QWidget* form)
{
    // Forms that share an objectName share their saved settings.
    return QStringLiteral("janelas/") + form->objectName();
}

void FormGeometry::settle()
{
    if (!m_form || !m_client)
        return;
    m_formSize = m_form->size();
    m_clientSize = m_client->size();
    // Cleared so a second settle does not keep rectangles of widgets that are gone.
    m_designed.clear();
    // Only direct widget children of the client are recorded, not deeper descendants.
    for (QObject* child : m_client->children()) {
        if (child->isWidgetType())
            m_designed.insert(static_cast<QWidget*>(child), static_cast<QWidget*>(child)->geometry());
    }
    for (const auto& inner : m_pageInner) {
        if (inner)
            m_designed.insert(inner, inner->geometry());
    }
    if (m_bottom) {
        for (QObject* child : m_bottom->children()) {
            if (child->isWidgetType())
                m_designed.insert(static_cast<QWidget*>(child), static_cast<QWidget*>(child)->geometry());
        }
    }
    m_columnWidths.clear();
    if (m_grid) {
        // Columns bound to the same field name keep only the last width.
        for (int i = 0; i < m_grid->columnCount(); ++i)
            m_columnWidths.insert(m_grid->column(i)->fieldName(), m_grid->column(i)->width());
    }
    // Never smaller than designed: nothing of the form description is cut off.
    m_form->setMinimumSize(m_formSize);
    // The flag must be set before restore, because restore ends in follow, which returns early
    // while unsettled.
    m_settled = true;
    restore();
}

void FormGeometry::follow()
{
    // m_applying stops re-entry while the geometries below are being set.
    if (!m_settled || m_applying || !m_client)
        return;
    m_applying = true;
    // Growth is clamped at zero: with a designed width of 800, a client 1000 wide gives dx 200,
    // and one 700 wide gives 0, so nothing shrinks below its design.
    const int dx = qMax(0, m_client->width() - m_clientSize.width());
    const int dy = qMax(0, m_client->height() - m_clientSize.height());
    for (auto it = m_designed.cbegin(); it != m_designed.cend(); ++it) {
        QWidget* w = it.key();
        QRect r = it.value();
        if (w->parentWidget() == m_client) {
            // Only a widget that spans the whole designed width from x 0 gets wider. One at x 10
            // keeps its width.
            const bool fullWidth = r.x() == 0 && r.width() == m_clientSize.width();
            if (fullWidth)
                r.setWidth(r.width() + dx);
            if (w == m_page)
                r.setHeight(r.height() + dy);
            else if (w == m_bottom)
                r.translate(0, dy);
        } else if (m_bottom && w->parentWidget() == m_bottom) {
            // In the navigator panel, what sits at its right end stays there.
            if (r.right() >= m_clientSize.width() - 40)
                r.translate(dx, 0);
        } else {
            // The page's inner panels grow in both directions along with the page.
            r.setWidth(r.width() + dx);
            r.setHeight(r.height() + dy);
        }
        // Each rectangle is rebuilt from the design, so repeated calls never add up.
        w->setGeometry(r);
    }
    m_applying = false;
}

void FormGeometry::restore()
{
    QSettings settings = userSettings();
    settings.beginGroup(settingsGroup(m_form));
    const QSize size = settings.value(QStringLiteral("tamanho")).toSize();
    // A missing "tamanho" key gives an invalid size and leaves the form as it is. expandedTo never
    // lets a saved size fall below the design.
    if (size.isValid())
        m_form->resize(size.expandedTo(m_formSize));
    if (m_grid) {
        settings.beginGroup(QStringLiteral("colunas"));
        for (int i = 0; i < m_grid->columnCount(); ++i) {
            Column* column = m_grid->column(i);
            bool ok = false;
            const int width = settings.value(column->fieldName()).toInt(&ok);
            // Missing or non-numeric entries fail the conversion, and widths of zero or less are
            // ignored.
            if (ok && width > 0)
                column->setWidth(width);
        }
        settings.endGroup();
    }
    settings.endGroup();
    follow();
}

void FormGeometry::save() const
{
    // Before settle there is no design to protect, so nothing is written.
    if (!m_settled || !m_form)
        return;
    QSettings settings = userSettings();
    settings.beginGroup(settingsGroup(m_form));
    settings.setValue(QStringLiteral("tamanho"), m_form->size());
    if (m_grid) {
        settings.beginGroup(QStringLiteral("colunas"));
        for (int i = 0; i < m_grid->columnCount(); ++i)
            settings.setValue(m_grid->column(i)->fieldName(), m_grid->column(i)->width());
        settings.endGroup();
    }
    settings.endGroup();
}

void FormGeometry::reset()
{
    if (!m_settled || !m_form)
        return;
    QSettings settings = userSettings();
    // Removing the group also deletes the saved column widths under it.
    settings.remove(settingsGroup(m_form));
    // The window is brought back to normal first so the designed size is applied to a normal
    // window.
    if (m_form->isMaximized() || m_form->isFullScreen())
        m_form->showNormal();
    m_form->resize(m_formSize);
    if (m_grid) {
        for (int i = 0; i < m_grid->columnCount(); ++i) {
            Column* column = m_grid->column(i);
            const auto it = m_columnWidths.constFind(column->fieldName());
            // Columns with no recorded design width keep their current width.
            if (it != m_columnWidths.cend())
                column->setWidth(*it);
        }
    }
    follow();
}

} // namespace host
