#pragma once
// A grid form that grows: the size the form has once its first activation settled (the
// form description's geometry) is the smallest it gets, and when the window grows the
// panels aligned to its edges follow its width, the page with the grid takes the extra
// height and the navigator panel stays at the bottom. The size and the column widths the
// user chose are remembered per user (QSettings) and can be reset.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

class QWidget;

namespace host {

class DBGrid;

class FormGeometry : public QObject {
    Q_OBJECT
public:
    // `client` holds the form's panels; `page` is the control that takes the extra height
    // (its own inner panels follow it); `bottom` stays at the bottom of the client.
    FormGeometry(QWidget* form, QWidget* client, QWidget* page, QList<QWidget*> pageInner, QWidget* bottom,
                 DBGrid* grid);

    bool settled() const { return m_settled; }
    // Takes the current geometry as the designed one, then applies what the user chose.
    void settle();
    // Follows the form's new client size (does nothing before settle()).
    void follow();
    // Back to the designed size and column widths; forgets what was remembered.
    void reset();
    // Remembers the current size and column widths.
    void save() const;

    QSize designedSize() const { return m_formSize; }
    static QString settingsGroup(const QWidget* form);

private:
    void restore();

    QPointer<QWidget> m_form;
    QPointer<QWidget> m_client;
    QPointer<QWidget> m_page;
    QList<QPointer<QWidget>> m_pageInner;
    QPointer<QWidget> m_bottom;
    QPointer<DBGrid> m_grid;

    bool m_settled = false;
    bool m_applying = false;
    QSize m_formSize;
    QSize m_clientSize;
    QHash<QWidget*, QRect> m_designed; // the client's children and the page's inner panels
    QHash<QString, int> m_columnWidths; // by field name
};

} // namespace host
