#pragma once
// Timing, medians and the result lines of the benchmark programs. Every program takes
// "--engine sqlite|postgresql" (PostgreSQL needs PLA_TEST_PG_URL, the throwaway server
// scripts/bench starts) and prints one line per figure:
//
//   RESULT<TAB>figure<TAB>engine<TAB>ours<TAB>baseline<TAB>unit<TAB>baseline description
//
// which scripts/bench gathers into its table. Everything else goes to standard error.
#include "host/util/Errors.h"
#include "support/DemoDatabase.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

namespace bench {

using Engine = testsupport::DemoDatabase::Engine;

// The engine named on the command line; exits with a usage message otherwise.
inline Engine engineFromArgs(const QStringList& args)
{
    const int at = int(args.indexOf(QStringLiteral("--engine")));
    const QString name = at >= 0 ? args.value(at + 1) : QString();
    if (name == QLatin1String("sqlite"))
        return Engine::Sqlite;
    if (name == QLatin1String("postgresql"))
        return Engine::Postgres;
    std::fprintf(stderr, "usage: %s --engine sqlite|postgresql\n", qPrintable(args.value(0)));
    std::exit(2);
}

inline QString engineName(Engine engine)
{
    return testsupport::DemoDatabase::engineName(engine);
}

// Milliseconds of one run of the body.
inline double timeMs(const std::function<void()>& body)
{
    QElapsedTimer timer;
    timer.start();
    body();
    return double(timer.nsecsElapsed()) / 1e6;
}

// The value below which the given share of the samples lie (nearest rank); 0.5 is the
// median.
inline double percentile(std::vector<double> samples, double share)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const double rank = std::ceil(share * double(samples.size()));
    const size_t index = size_t(std::clamp(rank, 1.0, double(samples.size()))) - 1;
    return samples[index];
}

inline double median(const std::vector<double>& samples)
{
    if (samples.empty())
        return 0.0;
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
}

// PLA_BENCH_REPETITIONS overrides every repetition count (1 for a run under a profiler).
inline int repetitionsOr(int repetitions)
{
    bool ok = false;
    const int forced = qEnvironmentVariableIntValue("PLA_BENCH_REPETITIONS", &ok);
    return ok && forced > 0 ? forced : repetitions;
}

// Median milliseconds over `repetitions` runs; `prepare` runs untimed before each one.
inline double medianMs(int repetitions, const std::function<void()>& body,
                       const std::function<void()>& prepare = {})
{
    repetitions = repetitionsOr(repetitions);
    std::vector<double> samples;
    samples.reserve(size_t(repetitions));
    for (int i = 0; i < repetitions; ++i) {
        if (prepare)
            prepare();
        samples.push_back(timeMs(body));
    }
    return median(samples);
}

// A piece of timed work and what runs untimed before each time.
struct Timed {
    std::function<void()> body;
    std::function<void()> prepare = {};
};

// Median milliseconds of two pieces of work measured in turns, one of each per
// repetition: the machine's speed drifts within a run, and work compared with other work
// should meet it in the same state.
inline std::pair<double, double> medianMsInTurns(int repetitions, const Timed& first, const Timed& second)
{
    repetitions = repetitionsOr(repetitions);
    std::vector<double> a, b;
    for (int i = 0; i < repetitions; ++i) {
        for (auto [work, samples] : {std::pair{&first, &a}, std::pair{&second, &b}}) {
            if (work->prepare)
                work->prepare();
            samples->push_back(timeMs(work->body));
        }
    }
    return {median(a), median(b)};
}

// `engine` is "sqlite", "postgresql", or "none" for figures that use no database.
inline void report(const QString& figure, const QString& engine, double ours, double baseline, const QString& unit,
                   const QString& baselineDescription)
{
    std::printf("RESULT\t%s\t%s\t%.3f\t%.3f\t%s\t%s\n", qPrintable(figure), qPrintable(engine), ours, baseline,
                qPrintable(unit), qPrintable(baselineDescription));
    std::fflush(stdout);
}

inline void report(const QString& figure, Engine engine, double ours, double baseline, const QString& unit,
                   const QString& baselineDescription)
{
    report(figure, engineName(engine), ours, baseline, unit, baselineDescription);
}

inline void progress(const QString& text)
{
    std::fprintf(stderr, "  %s\n", qPrintable(text));
}

// Runs the benchmark body and turns an error into a message and exit code 1.
inline int guardedMain(const std::function<void()>& body)
{
    try {
        body();
        return 0;
    } catch (const host::Error& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", qPrintable(error.message()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
    }
    return 1;
}

// The main of a program whose figures run on the engine named by --engine: an application
// of type App (drawn offscreen unless a platform is named), a progress line naming the
// group, and exit code 1 with the reason when a figure fails.
template <class App>
int runOnEngine(int argc, char** argv, const QString& group, const std::function<void(Engine)>& body)
{
    if constexpr (std::is_base_of_v<QGuiApplication, App>) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    App app(argc, argv);
    const Engine engine = engineFromArgs(app.arguments());
    return guardedMain([&] {
        progress(QStringLiteral("%1 on %2").arg(group, engineName(engine)));
        body(engine);
    });
}

} // namespace bench
