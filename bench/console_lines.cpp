// The cost of one printed line in the windowed console against the lines it already holds: a
// console of 100 lines and one of 100,000, drawn through a graphics object that only counts
// what it is asked to draw. Only the visible lines are laid out and drawn, so the two should
// cost about the same; the ratio (100,000 / 100, time per printed line) is printed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "ui/WindowDisplay.h"

namespace {

// draws nothing, counts the drawing calls
class CountingGraphics : public TavikGraphics {
public:
    long long calls = 0;
    unsigned wndWidth() const override { return 1600; }
    unsigned wndHeight() const override { return 900; }
    float charWidth() const override { return 8.0f; }
    float lineHeight() const override { return 18.0f; }
    void FillRectangle(const FloatRect&, FLT4) override { calls++; }
    void DrawFormattedText(const std::string&, const FloatRect&, const TextStyle&) override { calls++; }
};

std::map<long long, double> seconds_per_line;

void BM_PrintLine(benchmark::State& state)
{
    const long long held = state.range(0);
    WindowDisplay display(std::make_unique<CountingGraphics>());
    for (long long i = 0; i < held; i++) display.PrintPlain("line " + std::to_string(i) + " of the console, printed before the timing");
    long long n = 0;
    for (auto _ : state) display.PrintPlain("one more printed line " + std::to_string(n++));
    state.SetItemsProcessed(state.iterations());
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.benchmark_name();
            const long long held = std::stoll(name.substr(name.find('/') + 1));
            seconds_per_line[held] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_PrintLine)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (seconds_per_line.count(100) && seconds_per_line.count(100000) && seconds_per_line[100] > 0.0)
        std::printf("one printed line, console of 100000 lines / of 100 lines: %.3f\n", seconds_per_line[100000] / seconds_per_line[100]);
    benchmark::Shutdown();
    return 0;
}
