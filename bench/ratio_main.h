#pragma once

// What the benchmarks that compare two runs of the simulation share: the process's CPU time (the
// work of every thread, so that a loaded machine does not swamp a difference) and a main that
// runs both benchmarks and prints the ratio of their times per iteration.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

namespace bench_ratio {

inline double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Runs the registered benchmarks, then prints "<label>, time per iteration: <ratio>": the time of
// the benchmark named numerator over that of the one named denominator (each a batch of `batch`
// iterations; with repetitions, the median stands for a benchmark).
inline int run_and_print_ratio(int argc, char** argv, const std::string& numerator, const std::string& denominator, int batch,
                               const char* label)
{
    class RatioReporter : public benchmark::ConsoleReporter {
    public:
        std::string numerator, denominator;
        int batch = 1;
        double numerator_seconds = 0.0, denominator_seconds = 0.0;

        void ReportRuns(const std::vector<Run>& runs) override
        {
            for (const Run& run : runs) {
                if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
                const double per_iteration = run.GetAdjustedRealTime() / batch;
                if (run.benchmark_name().find(numerator) == 0) numerator_seconds = per_iteration;
                if (run.benchmark_name().find(denominator) == 0) denominator_seconds = per_iteration;
            }
            ConsoleReporter::ReportRuns(runs);
        }
    };
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    reporter.numerator = numerator;
    reporter.denominator = denominator;
    reporter.batch = batch;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.denominator_seconds > 0.0)
        std::printf("%s, time per iteration: %.3f\n", label, reporter.numerator_seconds / reporter.denominator_seconds);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench_ratio
