#pragma once
// A server program started for a test: by default build/bin/appserver on a free
// loopback port. The fixture waits for the program's "listening on HOST:PORT" line,
// keeps its standard error in a file for the test to read, and kills it when destroyed.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts build/bin/appserver --listen LISTEN --db DBURL EXTRA... (LISTEN defaults to
    // 127.0.0.1:0, a free port). Returns false, with errorString(), when the program does
    // not report a listening address within the time-out.
    bool start(const QString& dbUrl, const QStringList& extraArgs = {},
               const QString& listen = QStringLiteral("127.0.0.1:0"));

    // Any program that prints "listening on HOST:PORT" on its standard output.
    bool startProgram(const QString& program, const QStringList& args,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

    QString host() const { return m_host; }
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("%1:%2").arg(m_host).arg(m_port); }
    qint64 pid() const;
    bool isRunning() const;

    void kill();       // SIGKILL, and waits until it is gone
    bool terminate();  // SIGTERM; false if it did not end within a few seconds
    int exitCode() const;

    QString standardError() const; // everything written so far
    // Waits until standard error contains the text; false on time-out or exit.
    bool waitForStandardError(const QString& text, int timeoutMs = 30000);

    QString errorString() const { return m_error; }

    static QString appServerPath();

    int startTimeoutMs = 30000;

private:
    std::unique_ptr<QProcess> m_process;
    QTemporaryDir m_dir;
    QString m_host;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace testsupport
