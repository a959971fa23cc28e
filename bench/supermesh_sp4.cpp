// The super-mesh on the standard-problem-4 film (500 nm x 125 nm x 3 nm, 200 x 50 x 1 cells;
// demag, exchange and applied field) beside the bare FFTW transforms of the demag convolution's
// padded grid.
//
// - SuperMesh_ComputeFields: one field computation of the super-mesh;
// - Mesh_UpdateModules: the same evaluation called on the mesh directly (without the super-mesh's
//   walk over its meshes and modules); the difference to the first is the walk;
// - Module_Zeeman, Module_Demag, Module_Exchange: one module's field alone, and its share of the
//   mesh evaluation;
// - SuperMesh_AdvanceTime: one RKF45 time step (six evaluations, the step control);
// - SuperMesh_StepOverFields: a field computation and a time step in turn, for their ratio;
// - FFTW_3r2c_3c2r_400x100: three r2c plus three c2r transforms of the padded 400 x 100 grid,
//   planned with FFTW_MEASURE outside the timed loop.
// Each runs on 1 thread and on 8 (the argument); the fastest call of each, its ratio to the FFTW
// reference of the same thread count, and the ratio of a time step to its six field
// computations (the share of the step that is the step engine) are printed at the end.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fftw3.h>
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "convolution/FFTWPlans.h"
#include "demag/DemagModules.h"
#include "meshes/Mesh.h"
#include "modules/LocalModules.h"
#include "solvers/ODEDefs.h"
#include "supermesh/SuperMesh.h"

namespace {

constexpr double MU0 = 4e-7 * M_PI;

// ms per call, by benchmark name and thread count
std::map<std::string, std::map<int, double>>& results()
{
    static std::map<std::string, std::map<int, double>> r;
    return r;
}


SuperMesh& sp4()
{
    static std::unique_ptr<SuperMesh> sm = [] {
        register_standard_mesh_kinds();
        register_local_modules();
        register_demag_modules();
        auto s = std::make_unique<SuperMesh>();
        (void)s->AddMesh("sp4", MESHTYPE_FERROMAGNETIC, Rect(DBL3(), DBL3(500e-9, 125e-9, 3e-9)));
        (void)s->DelMesh("permalloy");
        (void)s->pMesh[0]->SetMeshCellsize(DBL3(2.5e-9, 2.5e-9, 3e-9));
        for (int id : {MOD_ZEEMAN, MOD_DEMAG, MOD_EXCHANGE})
            if (!s->pMesh[0]->IsModuleSet(id)) (void)s->AddModule("sp4", id);
        (void)s->set_meshparam_value("sp4", "K1", "0");
        (void)s->SetODE(ODE_LLG, EVAL_RKF45);
        (void)s->SetMagAngle("sp4", 54.7356, 45.0);
        (void)s->SetField("sp4", DBL3(-24.6e-3, 4.3e-3, 0.0) / MU0);
        (void)s->InitializeAllModules();
        s->SetTimeStep(1e-13);
        return s;
    }();
    return *sm;
}

bool sp4_ready(benchmark::State& state)
{
    SuperMesh& sm = sp4();
    if (sm.size() != 1 || sm.pMesh[0]->GetMeshSize() != SZ3(200, 50, 1) || !sm.pMesh[0]->IsModuleSet(MOD_DEMAG)) {
        state.SkipWithError("the standard-problem-4 super-mesh could not be set up");
        return false;
    }
    return true;
}

template <typename Body>
void timed(benchmark::State& state, const char* name, Body body)
{
    const int threads = (int)state.range(0);
    omp_set_num_threads(threads);
    // the fastest call: on a shared machine the least disturbed measure
    double fastest = 1e300;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        body();
        benchmark::ClobberMemory();
        fastest = std::min(fastest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    if (state.iterations() > 0) {
        double& kept = results()[name][threads];
        kept = kept > 0.0 ? std::min(kept, fastest) : fastest;
    }
}

void BM_SuperMesh_ComputeFields(benchmark::State& state)
{
    if (!sp4_ready(state)) return;
    timed(state, "ComputeFields", [] { sp4().ComputeFields(); });
}

void BM_Mesh_UpdateModules(benchmark::State& state)
{
    if (!sp4_ready(state)) return;
    MeshBase* mesh = sp4().pMesh[0];
    timed(state, "Mesh evaluation", [mesh] {
        mesh->PrepareNewIteration();
        benchmark::DoNotOptimize(mesh->UpdateModules());
    });
}

// One module's field on the mesh alone (the applied field first: it assigns the effective field
// the others add to), for the share of each module in an evaluation
void module_field(benchmark::State& state, int module_id, const char* name)
{
    if (!sp4_ready(state)) return;
    MeshBase* mesh = sp4().pMesh[0];
    Modules* module = mesh->GetModule(module_id);
    if (!module) {
        state.SkipWithError("the module is not set");
        return;
    }
    timed(state, name, [module] { benchmark::DoNotOptimize(module->UpdateField()); });
}

void BM_Module_Zeeman(benchmark::State& state) { module_field(state, MOD_ZEEMAN, "Zeeman"); }
void BM_Module_Demag(benchmark::State& state) { module_field(state, MOD_DEMAG, "Demag"); }
void BM_Module_Exchange(benchmark::State& state) { module_field(state, MOD_EXCHANGE, "Exchange"); }

void BM_SuperMesh_AdvanceTime(benchmark::State& state)
{
    if (!sp4_ready(state)) return;
    timed(state, "AdvanceTime", [] { sp4().AdvanceTime(); });
}

// One field computation and one time step in turn, the fastest of each kept: both measured
// under the same load, so their ratio holds on a busy machine
void BM_SuperMesh_StepOverFields(benchmark::State& state)
{
    if (!sp4_ready(state)) return;
    const int threads = (int)state.range(0);
    omp_set_num_threads(threads);
    double fields = 1e300, step = 1e300;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sp4().ComputeFields();
        benchmark::ClobberMemory();
        auto mid = std::chrono::steady_clock::now();
        sp4().AdvanceTime();
        benchmark::ClobberMemory();
        const auto end = std::chrono::steady_clock::now();
        fields = std::min(fields, std::chrono::duration<double, std::milli>(mid - start).count());
        step = std::min(step, std::chrono::duration<double, std::milli>(end - mid).count());
    }
    if (state.iterations() > 0 && fields > 0.0) {
        results()["interleaved ComputeFields"][threads] = fields;
        results()["interleaved AdvanceTime"][threads] = step;
        state.counters["step_over_six_fields"] = step / (6.0 * fields);
    }
}

// the threaded planner of libfftw3_omp, when installed
void plan_threads(int threads)
{
    static int (*init)() = nullptr;
    static void (*with_nthreads)(int) = nullptr;
    static bool available = [] {
        void* lib = dlopen("libfftw3_omp.so.3", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) return false;
        init = reinterpret_cast<int (*)()>(dlsym(lib, "fftw_init_threads"));
        with_nthreads = reinterpret_cast<void (*)(int)>(dlsym(lib, "fftw_plan_with_nthreads"));
        return init && with_nthreads && init();
    }();
    if (available) with_nthreads(threads);
}

// three single-component r2c and c2r transforms of the padded grid
struct PaddedTransforms {
    static constexpr int NX = 400, NY = 100;
    double* real[3] = {};
    fftw_complex* spectrum[3] = {};
    fftw_plan forward[3] = {}, inverse[3] = {};

    explicit PaddedTransforms(int threads)
    {
        std::lock_guard<std::mutex> lock(fftw_planner_mutex());
        plan_threads(threads);
        for (int c = 0; c < 3; c++) {
            real[c] = fftw_alloc_real(NX * NY);
            spectrum[c] = fftw_alloc_complex((NX / 2 + 1) * NY);
            forward[c] = fftw_plan_dft_r2c_2d(NY, NX, real[c], spectrum[c], FFTW_MEASURE);
            inverse[c] = fftw_plan_dft_c2r_2d(NY, NX, spectrum[c], real[c], FFTW_MEASURE);
            for (int i = 0; i < NX * NY; i++) real[c][i] = (i % NX < NX / 2 && i / NX < NY / 2) ? std::sin(0.01 * i + c) : 0.0;
        }
        plan_threads(1);
    }
    bool ready() const
    {
        for (int c = 0; c < 3; c++)
            if (!forward[c] || !inverse[c]) return false;
        return true;
    }
    void run()
    {
        for (int c = 0; c < 3; c++) fftw_execute(forward[c]);
        for (int c = 0; c < 3; c++) fftw_execute(inverse[c]);
    }
};

void BM_FFTW_3r2c_3c2r_400x100(benchmark::State& state)
{
    // planned once per thread count, outside the timed loop
    static std::map<int, std::unique_ptr<PaddedTransforms>> plans;
    const int threads = (int)state.range(0);
    if (!plans[threads]) plans[threads] = std::make_unique<PaddedTransforms>(threads);
    PaddedTransforms& p = *plans[threads];
    if (!p.ready()) {
        state.SkipWithError("FFTW could not plan the transforms");
        return;
    }
    timed(state, "FFTW", [&p] { p.run(); });
}

void thread_counts(benchmark::internal::Benchmark* b)
{
    b->Arg(1);
    b->Arg(8);
}

BENCHMARK(BM_FFTW_3r2c_3c2r_400x100)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mesh_UpdateModules)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Module_Zeeman)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Module_Demag)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Module_Exchange)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SuperMesh_ComputeFields)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SuperMesh_AdvanceTime)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SuperMesh_StepOverFields)->Apply(thread_counts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& r = results();
    for (const auto& [threads, fftw_ms] : r["FFTW"]) {
        if (fftw_ms <= 0.0) continue;
        std::printf("%d thread(s), fastest calls: FFTW reference %.4f ms\n", threads, fftw_ms);
        for (const char* name : {"Mesh evaluation", "ComputeFields", "AdvanceTime"})
            if (r[name].count(threads)) std::printf("  %-16s %.4f ms = %.2f x reference\n", name, r[name][threads], r[name][threads] / fftw_ms);
        for (const char* name : {"Zeeman", "Demag", "Exchange"})
            if (r[name].count(threads)) {
                std::printf("  %-16s %.4f ms = %.2f x reference", name, r[name][threads], r[name][threads] / fftw_ms);
                if (r["Mesh evaluation"].count(threads) && r["Mesh evaluation"][threads] > 0.0)
                    std::printf(", %.1f %% of the mesh evaluation", 100.0 * r[name][threads] / r["Mesh evaluation"][threads]);
                std::printf("\n");
            }
        if (r["ComputeFields"].count(threads) && r["Mesh evaluation"].count(threads) && r["ComputeFields"][threads] > 0.0)
            std::printf("  super-mesh walk  %.1f %% of an evaluation\n",
                        100.0 * (r["ComputeFields"][threads] - r["Mesh evaluation"][threads]) / r["ComputeFields"][threads]);
        if (r["ComputeFields"].count(threads) && r["AdvanceTime"].count(threads) && r["ComputeFields"][threads] > 0.0)
            std::printf("  AdvanceTime      %.3f x six ComputeFields\n", r["AdvanceTime"][threads] / (6.0 * r["ComputeFields"][threads]));
        if (r["interleaved ComputeFields"].count(threads) && r["interleaved ComputeFields"][threads] > 0.0)
            std::printf("  AdvanceTime      %.3f x six ComputeFields, measured in turn (%.4f ms, %.4f ms)\n",
                        r["interleaved AdvanceTime"][threads] / (6.0 * r["interleaved ComputeFields"][threads]),
                        r["interleaved AdvanceTime"][threads], r["interleaved ComputeFields"][threads]);
    }
    return 0;
}
