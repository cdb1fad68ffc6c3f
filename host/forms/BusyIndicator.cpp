#include "host/forms/BusyIndicator.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace host {

namespace {
constexpr int kWidth = 200;
constexpr int kHeight = 64;
constexpr int kStepMs = 60;
constexpr int kStepDegrees = 30;
}

BusyIndicator::BusyIndicator(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                          | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("busyIndicator"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(kWidth, kHeight);
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

QString BusyIndicator::textForKind(int kind)
{
    switch (kind) {
    case 6: return QStringLiteral("Carregando...");
    case 1: return QStringLiteral("Gravando...");
    default: return QStringLiteral("Aguarde...");
    }
}

QString BusyIndicator::text() const
{
    return textForKind(m_kind);
}

void BusyIndicator::setKind(int kind)
{
    m_kind = kind;
    update();
}

void BusyIndicator::showOver(QWidget* mainForm, int kind)
{
    m_kind = kind;
    QRect area;
    if (mainForm && mainForm->isVisible())
        area = QRect(mainForm->mapToGlobal(QPoint(0, 0)), mainForm->size());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    show();
    raise();
    m_timer.start();
    // The caller blocks the event loop next (a server call), so draw the first frame now.
    repaint();
}

void BusyIndicator::hideIndicator()
{
    m_timer.stop();
    hide();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(palette().color(QPalette::Mid));
    p.setBrush(palette().color(QPalette::Window));
    p.drawRoundedRect(frame, 8, 8);

    const QRectF ring(16, (kHeight - 32) / 2.0, 32, 32);
    QPen track(palette().color(QPalette::Midlight), 4);
    p.setPen(track);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);
    QPen arc(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    p.drawArc(ring, -m_angle * 16, 100 * 16);

    p.setPen(palette().color(QPalette::WindowText));
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRectF(60, 0, kWidth - 68, kHeight), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace host
