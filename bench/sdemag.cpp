// The multilayered super-mesh demag on stacks of 2 and 4 films of 256 x 256 x 1 cells (2 nm cells,
// 2 nm gaps), beside one per-mesh Demag evaluation of a single such film in the same run:
//
// - Demag_UpdateField: the per-mesh demag module of one film (one forward and one inverse
//   transform with the embedded kernel product);
// - SDemag_Full/L: one full multilayered evaluation (L forward transforms, L^2 kernel products,
//   L inverse transforms);
// - SDemag_Extrapolate/L: one extrapolated evaluation of the speed-up at level 2 (one pass over
//   the cells of each layer).
// Random magnetisation; the thread count is OpenMP's default. The ratios of each to the
// per-mesh evaluation are printed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemag_Demag.h"
#include "supermesh/SuperMesh.h"

namespace {

constexpr double nm = 1e-9;

std::map<std::string, double>& results()
{
    static std::map<std::string, double> r;
    return r;
}

void randomise(Mesh& m, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-8e5, 8e5);
    for (size_t i = 0; i < m.M.linear_size(); i++) m.M[i] = DBL3(u(gen), u(gen), u(gen));
}

// `layers` films stacked along z; with sdemag, or (layers = 1, no sdemag) with the mesh's demag
std::unique_ptr<SuperMesh> make_stack(int layers, bool sdemag)
{
    register_standard_mesh_kinds();
    register_local_modules();
    register_demag_modules();
    auto sm = std::make_unique<SuperMesh>();
    for (int k = 0; k < layers; k++) {
        const std::string name = "film" + std::to_string(k);
        const double z = 4.0 * nm * k;
        (void)sm->AddMesh(name, MESHTYPE_FERROMAGNETIC, Rect(DBL3(0, 0, z), DBL3(512 * nm, 512 * nm, z + 2 * nm)));
        if (sm->contains("permalloy")) (void)sm->DelMesh("permalloy");
        (void)(*sm)[name]->SetMeshCellsize(DBL3(2 * nm));
        if (!sdemag && !(*sm)[name]->IsModuleSet(MOD_DEMAG)) (void)sm->AddModule(name, MOD_DEMAG);
    }
    if (sdemag) (void)sm->AddModule("supermesh", MOD_SDEMAG);
    for (int i = 0; i < sm->size(); i++) randomise(*dynamic_cast<Mesh*>(sm->pMesh[i]), 7u + (unsigned)i);
    (void)sm->InitializeAllModules();
    return sm;
}

// Times every call of the benchmark loop alone (set-up excluded) and records the mean in ms.
template <typename Call>
void time_calls(benchmark::State& state, const std::string& name, Call call)
{
    long calls = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(call());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        calls++;
    }
    if (calls > 0) results()[name] = 1e3 * seconds / (double)calls;
    state.counters["ms"] = calls > 0 ? 1e3 * seconds / (double)calls : 0.0;
}

void BM_Demag_UpdateField(benchmark::State& state)
{
    auto sm = make_stack(1, false);
    Modules* demag = sm->pMesh[0]->GetModule(MOD_DEMAG);
    time_calls(state, "Demag", [&] { return demag->UpdateField(); });
}

void BM_SDemag_Full(benchmark::State& state)
{
    const int layers = (int)state.range(0);
    auto sm = make_stack(layers, true);
    SDemag* sd = dynamic_cast<SDemag*>(sm->FindSuperMeshModule(MOD_SDEMAG));
    time_calls(state, "Full" + std::to_string(layers), [&] { return sd->UpdateField(); });
}

void BM_SDemag_Extrapolate(benchmark::State& state)
{
    const int layers = (int)state.range(0);
    auto sm = make_stack(layers, true);
    sm->SetEvaluationSpeedup(2);
    sm->SetLink_dTspeedup(true);
    (void)sm->InitializeAllModules();
    SDemag* sd = dynamic_cast<SDemag*>(sm->FindSuperMeshModule(MOD_SDEMAG));
    // two stored fields, then every call extrapolates
    for (int k = 1; k <= 2; k++) {
        sm->odeSolver.time = k * 1e-12;
        sm->odeSolver.available = true;
        (void)sd->UpdateField();
    }
    sm->odeSolver.time = 3e-12;
    sm->odeSolver.available = false;
    time_calls(state, "Extrapolate" + std::to_string(layers), [&] { return sd->UpdateField(); });
    if (sd->num_Hdemag_saved != 2) state.SkipWithError("the speed-up store was not filled");
}

BENCHMARK(BM_Demag_UpdateField)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SDemag_Full)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SDemag_Extrapolate)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& r = results();
    const double demag = r["Demag"];
    if (demag <= 0.0) return 0;
    std::printf("per-mesh Demag of one 256 x 256 x 1 film: %.3f ms\n", demag);
    for (int layers : {2, 4}) {
        const std::string L = std::to_string(layers);
        std::printf("  %d layers: full %.3f ms = %.2f x Demag, extrapolation %.3f ms = %.3f x Demag\n", layers,
                    r["Full" + L], r["Full" + L] / demag, r["Extrapolate" + L], r["Extrapolate" + L] / demag);
    }
    return 0;
}
