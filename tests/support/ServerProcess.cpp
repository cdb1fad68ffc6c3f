/*
 * Runs a server program as a child process for tests and learns where it listens. startProgram()
 * starts it with standard error sent to a file in a private temporary directory. It then reads
 * standard output until a "listening on HOST:PORT" line arrives or the time-out passes, and the
 * host and port stay recorded until the next start. kill() and terminate() end the process;
 * standardError() rereads the whole log file on each call, and waitForStandardError() polls it.
 */
#include "support/ServerProcess.h"

#include "support/TestPaths.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

namespace testsupport {

namespace {
const QString kStderrFile = QStringLiteral("stderr.log");
}

ServerProcess::ServerProcess() = default;

ServerProcess::~ServerProcess()
{
    kill();
}

QString ServerProcess::appServerPath()
{
    return binDir() + QStringLiteral("/appserver");
}

bool ServerProcess::start(const QString& dbUrl, const QStringList& extraArgs, const QString& listen)
{
    QStringList args{QStringLiteral("--listen"), listen, QStringLiteral("--db"), dbUrl};
    args += extraArgs;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PLA_TOKEN")); // a token only when the test asks for one
    return startProgram(appServerPath(), args, env);
}

bool ServerProcess::startProgram(const QString& program, const QStringList& args,
                                 const QProcessEnvironment& environment)
{
    // Ends any earlier run and forgets its address, so after a failed start port() is 0 and
    // errorString() says why.
    kill();
    m_error.clear();
    m_host.clear();
    m_port = 0;
    // The directory is created together with the object; if that failed, there is nowhere to put
    // the log.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory for the server's log");
        return false;
    }
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    // Writing to a file instead of a pipe lets standard error be read whenever a test asks, even
    // after the process has exited.
    m_process->setStandardErrorFile(m_dir.filePath(kStderrFile));
    m_process->setReadChannel(QProcess::StandardOutput);
    m_process->start(program, args);
    if (!m_process->waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(program, m_process->errorString());
        return false;
    }

    static const QRegularExpression listening(QStringLiteral("listening on (\\S+):(\\d+)"));
    QByteArray out;
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!deadline.hasExpired()) {
        // Lines may already be buffered from an earlier read, so the code waits only when no
        // complete line is ready; the wait gets at least 1 ms so it never receives 0.
        if (!m_process->canReadLine() && !m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // A process that has exited cannot print the line any more; otherwise a wait that
            // timed out loops until the deadline.
            if (m_process->state() == QProcess::NotRunning)
                break;
            continue;
        }
        while (m_process->canReadLine()) {
            const QString line = QString::fromUtf8(m_process->readLine());
            const auto m = listening.match(line);
            if (m.hasMatch()) {
                m_host = m.captured(1);
                m_port = quint16(m.captured(2).toUInt());
                return true;
            }
        }
    }
    m_error = QStringLiteral("%1 did not report a listening address; its standard error:\n%2")
                  .arg(program, standardError());
    // A process that is up but never reported an address is killed so it does not outlive the
    // failed start.
    kill();
    return false;
}

qint64 ServerProcess::pid() const
{
    // 0 before the first start.
    return m_process ? m_process->processId() : 0;
}

bool ServerProcess::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void ServerProcess::kill()
{
    if (!isRunning())
        return;
    m_process->kill();
    // Waits up to 30 s, so in normal cases the process has ended when kill() returns.
    m_process->waitForFinished(30000);
}

bool ServerProcess::terminate()
{
    if (!isRunning())
        return true;
    m_process->terminate();
    return m_process->waitForFinished(10000);
}

int ServerProcess::exitCode() const
{
    // -1 before the first start.
    return m_process ? m_process->exitCode() : -1;
}

QString ServerProcess::standardError() const
{
    QFile file(m_dir.filePath(kStderrFile));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool ServerProcess::waitForStandardError(const QString& text, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The text is checked before the running state, so text written just before the process
        // exited is still found.
        if (standardError().contains(text))
            return true;
        if (!isRunning() || deadline.hasExpired())
            return false;
        // Polls the file every 10 ms until the deadline.
        QThread::msleep(10);
    }
}

} // namespace testsupport
