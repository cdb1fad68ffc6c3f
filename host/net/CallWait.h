#pragma once
// Waiting for the application server without freezing the window. While a server call
// waits, a local event loop keeps the windows painting and the busy animation turning;
// user input to every window is held off (dropped), except in windows that declare they
// take input while waiting (the busy indicator with its Cancelar button). A cancel asked
// for by the user ends the wait as a time-out would.
//
// Without a Qt application object (or outside its thread) the waits block the thread.
#include <QDeadlineTimer>
#include <QObject>

class QAbstractSocket;

namespace host {

enum class WaitResult { Ready, Deadline, Cancelled };

class CallWait : public QObject {
    Q_OBJECT
public:
    static CallWait& instance();

    // A window whose top-level widget carries this property (true) receives user input
    // while a call waits.
    static const char* inputWhileWaitingProperty();

    bool waiting() const { return m_depth > 0; }
    // The user gave up on the call that waits now; nothing happens when none waits.
    void requestCancel();

    // Waits until the socket has something to read, or was closed or failed.
    WaitResult waitReadable(QAbstractSocket& socket, const QDeadlineTimer& deadline);
    // Waits until everything written has left, or the socket was closed or failed.
    WaitResult waitWritten(QAbstractSocket& socket, const QDeadlineTimer& deadline);
    // Waits until the connection is made, or failed.
    WaitResult waitConnected(QAbstractSocket& socket, const QDeadlineTimer& deadline);

signals:
    void waitStarted();  // the outermost wait began
    void waitFinished(); // the outermost wait ended

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CallWait();
    enum class Until { Readable, Written, Connected };
    WaitResult wait(QAbstractSocket& socket, const QDeadlineTimer& deadline, Until until);
    WaitResult waitBlocking(QAbstractSocket& socket, const QDeadlineTimer& deadline, Until until);

    int m_depth = 0;
    bool m_cancelRequested = false;
};

} // namespace host
