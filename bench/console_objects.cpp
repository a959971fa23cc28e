// The cost of refreshing the interactive objects of a printed modules listing of 64 meshes while
// nothing changes, per object, beside a plain comparison of each object's text with a copy of
// it (the least any refresh that compares texts must do). An unchanged object builds no text, so
// the two should be of one order; the ratio (refresh / comparison) is printed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "simulation/Simulation.h"
#include "simulation/Simulation_ObjectText.h"
#include "ui/StateAccess.h"
#include "ui/TerminalDisplay.h"

namespace {

struct Printed {
    MarkupObject shown;
    InteractiveObjectProperties properties;
};

std::ostringstream out;
std::unique_ptr<Simulation> sim;
std::vector<Printed> objects;
double refreshSeconds = 0.0, compareSeconds = 0.0;

void build_listing()
{
    sim = std::make_unique<Simulation>();
    sim->SetDisplay(std::make_unique<TerminalDisplay>(out, false));
    sim->log_errors = false;
    for (int i = 1; i < 64; i++)
        sim->ExecuteCommand("addmesh m" + std::to_string(i) + " " + std::to_string(100 * i) + "nm 0 0 " + std::to_string(100 * i + 20) +
                            "nm 20nm 10nm");
    std::vector<int> moduleIds;
    for (int i = 0; i < sim->moduleNameTable.size() && moduleIds.size() < 8; i++) moduleIds.push_back(sim->moduleNameTable.get_id_from_index(i).x);
    for (int m = 0; m < sim->SMesh.size(); m++) {
        std::string line = sim->MakeInteractiveObjectText(IOKIND_MESH_FOR_MODULES, m);
        for (int id : moduleIds) line += " " + sim->MakeInteractiveObjectText(IOKIND_MODULE, m, id);
        for (const MarkupObject& o : parse_markup(line))
            if (o.interactive) objects.push_back({o, properties_of(o)});
    }
}

void BM_RefreshUnchanged(benchmark::State& state)
{
    StateLockMark held;
    for (auto& o : objects) {
        MarkupObjectAccess access(o.shown);
        sim->RefreshInteractiveObject(o.properties, access);
    }
    for (auto _ : state) {
        for (auto& o : objects) {
            MarkupObjectAccess access(o.shown);
            benchmark::DoNotOptimize(sim->RefreshInteractiveObject(o.properties, access));
        }
    }
    state.SetItemsProcessed(state.iterations() * objects.size());
}

void BM_CompareTexts(benchmark::State& state)
{
    std::vector<std::string> copies;
    for (const auto& o : objects) copies.push_back(o.properties.textId);
    for (auto _ : state) {
        for (size_t i = 0; i < objects.size(); i++) benchmark::DoNotOptimize(copies[i] == objects[i].properties.textId);
    }
    state.SetItemsProcessed(state.iterations() * objects.size());
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            const double perObject = run.GetAdjustedRealTime() / (double)objects.size();
            if (run.benchmark_name().find("Refresh") != std::string::npos) refreshSeconds = perObject;
            else compareSeconds = perObject;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompareTexts)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // the simulation's user folders in a temporary folder of its own
    char folder[] = "/tmp/tavik_bench_objects_XXXXXX";
    if (!mkdtemp(folder)) return 1;
    for (const char* name : {"HOME", "XDG_DOCUMENTS_DIR", "XDG_CONFIG_HOME"}) setenv(name, folder, 1);
    build_listing();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("objects: %zu; per object: refresh %.1f ns, text comparison %.1f ns; refresh / comparison: %.2f\n", objects.size(),
                refreshSeconds * 1e3, compareSeconds * 1e3, compareSeconds > 0 ? refreshSeconds / compareSeconds : 0.0);
    sim.reset();
    benchmark::Shutdown();
    std::filesystem::remove_all(folder);
    return 0;
}
