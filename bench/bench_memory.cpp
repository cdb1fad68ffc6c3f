// Peak memory of the host program with the screen open on the 999-row month: build/bin/host
// with --screenshot (offscreen: it opens the screen, draws it, saves the picture and
// closes), its maximum resident set size taken from wait4's resource usage of that child.
// Baseline: the same program on an empty month of the same branch and service.
#include "BenchData.h"
#include "BenchKit.h"

#include "support/ServerProcess.h"
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <vector>

extern char** environ;

namespace {

using bench::Engine;

constexpr int kRepetitions = 3;

// Every variable of this process except PLA_TOKEN, with the offscreen platform.
std::vector<std::string> childEnvironment()
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("PLA_TOKEN=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
            env.push_back(entry);
    }
    env.push_back("QT_QPA_PLATFORM=offscreen");
    return env;
}

// Runs the host program on the month and returns its peak resident set in MiB.
double hostPeakMiB(const QString& dbUrl, const QString& serverAddress, const QDate& month)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        throw host::Error(QStringLiteral("no temporary directory for the screenshot"));
    const QStringList args{testsupport::binDir() + QStringLiteral("/host"),
                           QStringLiteral("--db"), dbUrl,
                           QStringLiteral("--server"), serverAddress,
                           QStringLiteral("--package"), testsupport::libDir(),
                           QStringLiteral("--screenshot"), dir.filePath(QStringLiteral("screen.png")),
                           bench::kBranch, bench::kService, month.toString(Qt::ISODate)};
    std::vector<std::string> argStrings;
    for (const QString& a : args)
        argStrings.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = childEnvironment();
    std::vector<char*> envp;
    for (std::string& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // The program's notes (where the picture went) would only clutter the table.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw host::Error(QStringLiteral("cannot start %1").arg(args.first()));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        throw host::Error(QStringLiteral("lost the host program"));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw host::Error(QStringLiteral("the host program failed (status %1)").arg(status));
    return double(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

void memoryFigure(Engine engine)
{
    auto db = testsupport::DemoDatabase::create(engine, bench::kToday);
    bench::fillMonth(db->connection(), bench::kFullMonth);
    testsupport::ServerProcess server;
    if (!server.start(db->url()))
        throw host::Error(QStringLiteral("the application server did not start: ") + server.errorString());

    std::vector<double> full, empty;
    for (int i = 0; i < kRepetitions; ++i) {
        full.push_back(hostPeakMiB(db->url(), server.address(), bench::kFullMonth));
        empty.push_back(hostPeakMiB(db->url(), server.address(), bench::kEmptyMonth));
    }
    bench::report(QStringLiteral("host program peak RSS, 999-row month open"), engine, bench::median(full),
                  bench::median(empty), QStringLiteral("MiB"),
                  QStringLiteral("the same program on an empty month"));
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runOnEngine<QCoreApplication>(argc, argv, QStringLiteral("memory figure"), memoryFigure);
}
