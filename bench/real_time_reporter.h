#pragma once

// Console output of Google Benchmark plus the real time of each run by benchmark function name,
// for the ratios a benchmark prints at its end.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

class RealTimeReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> real_time;

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) real_time[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
};
