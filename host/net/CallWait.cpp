/*
 * Keeps the GUI thread's event loop running while a caller waits on a socket, and holds off user
 * input meanwhile. wait() nests: the first level clears the cancel flag, installs this object as
 * an application-wide event filter and emits waitStarted, and the last level to leave removes the
 * filter and emits waitFinished. Each level runs its own QEventLoop, which the socket's signals
 * and a 100 ms timer wake, and after each wake it checks its condition, the cancel flag and the
 * deadline again. Off the application's thread, or with no application, the socket's own blocking
 * waits are used instead.
 */
#include "host/net/CallWait.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace host {

namespace {

// Only these event types count as the user's input; paint, timer and socket events are not listed,
// so they still pass through. A spontaneous Close is held off like a click.
bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// Only reached for widgets, because eventFilter checks isWidgetType first. The property is read on
// the top-level window, so every child widget of a window that carries it takes input.
bool takesInputWhileWaiting(QObject* watched)
{
    const QWidget* window = static_cast<QWidget*>(watched)->window();
    return window && window->property(CallWait::inputWhileWaitingProperty()).toBool();
}

} // namespace

CallWait::CallWait() = default;

CallWait& CallWait::instance()
{
    static CallWait* wait = new CallWait; // lives as long as the process
    return *wait;
}

const char* CallWait::inputWhileWaitingProperty()
{
    return "acceptsInputWhileWaiting";
}

// Outside a wait the flag is left alone, so a request made between calls cannot cancel the next
// wait.
void CallWait::requestCancel()
{
    if (waiting())
        m_cancelRequested = true;
}

bool CallWait::eventFilter(QObject* watched, QEvent* event)
{
    // Input reaches a window first and then its widgets: the widgets decide.
    if (m_depth == 0 || !watched->isWidgetType() || !isUserInput(event->type()))
        return false;
    if (event->type() == QEvent::Close && !event->spontaneous())
        return false; // closing from code is not the user's input
    if (takesInputWhileWaiting(watched))
        return false;
    // Escape asks to give up, as the indicator's Cancelar does.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        requestCancel();
    // Returning true swallows the event, so no widget of a blocked window sees it.
    event->ignore();
    return true;
}

WaitResult CallWait::waitReadable(QAbstractSocket& socket, const QDeadlineTimer& deadline)
{
    return wait(socket, deadline, Until::Readable);
}

WaitResult CallWait::waitWritten(QAbstractSocket& socket, const QDeadlineTimer& deadline)
{
    return wait(socket, deadline, Until::Written);
}

WaitResult CallWait::waitConnected(QAbstractSocket& socket, const QDeadlineTimer& deadline)
{
    return wait(socket, deadline, Until::Connected);
}

WaitResult CallWait::waitBlocking(QAbstractSocket& socket, const QDeadlineTimer& deadline, Until until)
{
    // A deadline already past gives 0 ms, so the socket's wait returns at once.
    const int ms = int(qMax<qint64>(0, deadline.remainingTime()));
    bool done = false;
    switch (until) {
    case Until::Readable: done = socket.waitForReadyRead(ms); break;
    case Until::Written: done = socket.waitForBytesWritten(ms); break;
    case Until::Connected: done = socket.waitForConnected(ms); break;
    }
    // A socket found unconnected counts as Ready, because the caller reads its state and error
    // itself.
    if (done || socket.state() == QAbstractSocket::UnconnectedState)
        return WaitResult::Ready;
    return deadline.hasExpired() ? WaitResult::Deadline : WaitResult::Ready;
}

WaitResult CallWait::wait(QAbstractSocket& socket, const QDeadlineTimer& deadline, Until until)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return waitBlocking(socket, deadline, until);

    // Cancel and a closed socket end the wait whatever until asks for. For example, Written with
    // 10 bytes still queued returns as soon as the peer disconnects.
    const auto satisfied = [&] {
        if (m_cancelRequested)
            return true;
        if (socket.state() == QAbstractSocket::UnconnectedState)
            return true; // closed or failed: the caller looks at the socket
        switch (until) {
        case Until::Readable: return socket.bytesAvailable() > 0;
        case Until::Written: return socket.bytesToWrite() == 0;
        case Until::Connected: return socket.state() == QAbstractSocket::ConnectedState;
        }
        return true;
    };

    // Only the outermost wait resets the flag and installs the filter. A wait nested inside
    // another, started from an event the inner loop delivered, shares that one filter and that one
    // cancel.
    if (m_depth == 0) {
        m_cancelRequested = false;
        app->installEventFilter(this);
        emit waitStarted();
    }
    ++m_depth;
    // The guard runs on every way out, including the Deadline return inside the loop, so the depth
    // count and the filter stay balanced.
    const auto leave = qScopeGuard([&] {
        if (--m_depth == 0) {
            app->removeEventFilter(this);
            emit waitFinished();
        }
    });

    QEventLoop loop;
    const auto quit = [&loop] { loop.quit(); };
    // Any socket activity quits the loop so that satisfied() is checked again. These links are
    // removed when the function leaves.
    QList<QMetaObject::Connection> links{
        connect(&socket, &QAbstractSocket::readyRead, &loop, quit),
        connect(&socket, &QAbstractSocket::bytesWritten, &loop, quit),
        connect(&socket, &QAbstractSocket::connected, &loop, quit),
        connect(&socket, &QAbstractSocket::disconnected, &loop, quit),
        connect(&socket, &QAbstractSocket::errorOccurred, &loop, quit),
        connect(&socket, &QAbstractSocket::stateChanged, &loop, quit),
    };
    const auto unlink = qScopeGuard([&] {
        for (const auto& link : links)
            disconnect(link);
    });
    // The cancel and the deadline are looked at a few times a second.
    QTimer tick;
    // The interval bounds how late a cancel or an expired deadline is noticed while the socket
    // stays silent.
    tick.setInterval(100);
    connect(&tick, &QTimer::timeout, &loop, quit);
    tick.start();

    // satisfied() is checked before the deadline, so data already there wins over an expired
    // deadline. If the deadline has passed but 5 bytes are available, the result is Ready.
    for (;;) {
        if (satisfied())
            break;
        if (deadline.hasExpired())
            return WaitResult::Deadline;
        loop.exec(QEventLoop::AllEvents);
    }
    // Clearing the flag here means only this level reports Cancelled. An enclosing wait that
    // resumes does not see the same cancel again.
    if (m_cancelRequested) {
        m_cancelRequested = false;
        return WaitResult::Cancelled;
    }
    return WaitResult::Ready;
}

} // namespace host
