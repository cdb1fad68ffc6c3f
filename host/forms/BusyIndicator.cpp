/*
 * A frameless, non-activating tool window that spins an arc every 60 ms and shows a text chosen by
 * kind. showOver places it over the main form or the primary screen, moves it under any active
 * modal widget and starts the animation timer; hideIndicator stops it. It follows CallWait:
 * waitStarted starts a clock and waitFinished clears it. Each step shows Cancelar once a wait has
 * lasted three seconds, and clicking it asks CallWait to cancel.
 */
#include "host/forms/BusyIndicator.h"

#include "host/net/CallWait.h"

#include <QApplication>
#include <QPushButton>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace host {

namespace {
constexpr int kWidth = 280;
constexpr int kOfferCancelMs = 3000;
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
    setWindowTitle(QStringLiteral("Aguarde"));
    // The one window that takes the user's clicks while a call waits.
    setProperty(CallWait::inputWhileWaitingProperty(), true);
    m_cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancelarEspera"));
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->setToolTip(QStringLiteral("Desiste de esperar pelo servidor (Esc)"));
    // An 80x28 button 12 px from the right edge (280 - 92 = 188), vertically centred ((64 - 28) /
    // 2 = 18).
    m_cancel->setGeometry(kWidth - 92, (kHeight - 28) / 2, 80, 28);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [] { CallWait::instance().requestCancel(); });
    connect(&CallWait::instance(), &CallWait::waitStarted, this, [this] { m_waitClock.start(); });
    connect(&CallWait::instance(), &CallWait::waitFinished, this, [this] {
        m_waitClock.invalidate();
        m_cancel->hide();
    });
    m_timer.setInterval(kStepMs);
    connect(&m_timer, &QTimer::timeout, this, &BusyIndicator::step);
}

int BusyIndicator::cancelOfferDelayMs()
{
    return kOfferCancelMs;
}

void BusyIndicator::step()
{
    // Each 60 ms tick adds 30 degrees, so a full turn takes 12 ticks, or 720 ms.
    m_angle = (m_angle + kStepDegrees) % 360;
    // The button is offered only while a call is waiting and its clock has started, so short calls
    // never flash it.
    const bool offer = CallWait::instance().waiting() && m_waitClock.isValid()
        && m_waitClock.elapsed() >= kOfferCancelMs;
    if (offer != m_cancel->isVisible())
        m_cancel->setVisible(offer);
    update();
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
    // Over a modal form the indicator belongs to it; otherwise the modal form would block
    // the clicks on Cancelar.
    QWidget* owner = QApplication::activeModalWidget();
    // Reparenting hides a widget, so its visibility is restored afterwards. With no active modal
    // widget the owner is null and the indicator becomes top-level again.
    if (owner != parentWidget() && owner != this) {
        const bool wasVisible = isVisible();
        setParent(owner, windowFlags());
        if (wasVisible)
            show();
    }
    QRect area;
    if (mainForm && mainForm->isVisible())
        area = QRect(mainForm->mapToGlobal(QPoint(0, 0)), mainForm->size());
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // Centres the 280x64 window: its top-left corner is the area's centre minus (140, 32).
    if (area.isValid())
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    // A wait already under way with no start seen begins counting here, so Cancelar can still be
    // offered.
    if (CallWait::instance().waiting() && !m_waitClock.isValid())
        m_waitClock.start();
    show();
    raise();
    m_timer.start();
    // The caller blocks the event loop next (a server call), so draw the first frame now.
    repaint();
}

void BusyIndicator::hideIndicator()
{
    // The wait clock keeps running, so showing the indicator again during the same wait does not
    // restart the Cancelar delay.
    m_timer.stop();
    m_cancel->hide();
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
    // Qt angles are in sixteenths of a degree. Negating the start angle turns the 100-degree arc
    // clockwise as m_angle grows.
    p.drawArc(ring, -m_angle * 16, 100 * 16);

    p.setPen(palette().color(QPalette::WindowText));
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    // The text starts at x 60, right of the ring (16 + 32 = 48). It ends 4 px before a visible
    // Cancelar button, otherwise 8 px from the right edge.
    const qreal textRight = m_cancel->isVisible() ? m_cancel->x() - 4 : kWidth - 8;
    p.drawText(QRectF(60, 0, textRight - 60, kHeight), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace host
