// One explicit heat step (Heat::IterateHeatEquation_1TM) on 100 x 100 x 100 thermal cells of
// 5 nm, with uniform parameters and no source, and again with Joule heating from a conductivity
// and electric field on the same grid; and SHeat::UpdateField over one solver step of 1 ps in
// five heat steps of 0.2 ps. On 1 thread and on the default team (OMP_NUM_THREADS when it is
// set, else every processor of the affinity mask). The reference in the same run
// is std::copy of Temp with the same team of threads (a slice per thread): the figure of
// interest is the step time in copy times. The allocations counter is the number of heap
// allocations per iteration (0 expected).

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/CellThreads.h"
#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "meshes/MeshOwner.h"
#include "transport/Heat.h"
#include "transport/SHeat.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// (GCC takes the free of the replaced operator delete for a mismatch with the operator new it
// cannot see is the replacement above)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

constexpr int N = 100;
constexpr double H = 5e-9;

class BenchMesh : public Mesh {
public:
    explicit BenchMesh(MeshOwner* owner) : Mesh(MESHTYPE_FERROMAGNETIC, owner)
    {
        h = DBL3(H);
        h_e = DBL3(H);
        h_t = DBL3(H);
        fit_grids(Rect(DBL3(), DBL3(N, N, N) * H), false);
        M.assign(h, meshRect, DBL3(Ms.current_value, 0, 0));
    }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    ErrorRecord SetGPUState(bool) override { return ErrorRecord(); }
    void PrepareNewIteration() override {}
    void PrepareNewIterationCUDA() override {}
    double CheckMoveMesh() override { return 0.0; }
};

// one mesh, a completed solver step of 1 ps at every evaluation, starting at time (s)
class BenchOwner : public MeshOwner {
public:
    MeshBase* mesh = nullptr;
    double time = 0.0;
    vector_lut<Modules*> modules;
    int GetNumMeshes() const override { return 1; }
    MeshBase* GetMesh(int) const override { return mesh; }
    std::string GetMeshName(int) const override { return "bench"; }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    double GetStageTime() const override { return 0.0; }
    DBL2 Get_MonteCarlo_ConeAngleLimits() const override { return DBL2(); }
    void Set_Demag_MonteCarlo_Flag(bool) override {}
    int Get_dwpos_component() const override { return -1; }
    bool IsOutputDataSet(int, const MeshBase*) const override { return false; }
    bool IsOutputDataSet_withRect(int, const MeshBase*) const override { return false; }
    bool IsStageSet(int) const override { return false; }
    const vector_lut<Modules*>& GetSuperMeshModules() const override { return modules; }
    bool IsTimeStepComplete() const override { return true; }
    double GetTimeStep() const override { return 1e-12; }
    double GetSubStepTime() const override { return time; }
};

struct Setup {
    BenchOwner owner;
    BenchMesh mesh{&owner};
    Heat* heat = nullptr;
    SHeat* sheat = nullptr;
    Setup()
    {
        owner.mesh = &mesh;
        // the mesh owns and deletes its modules
        heat = new Heat(&mesh);
        mesh.pMod.push_back(heat, MOD_HEAT);
        for (int idx = 0; idx < (int)mesh.Temp.linear_size(); idx++) mesh.Temp[idx] = 300.0 + 1e9 * mesh.Temp.cellidx_to_position(idx).x;
        (void)heat->Initialize();
        sheat = new SHeat(&owner);
    }
    ~Setup() { delete sheat; }
    void joule(bool on)
    {
        if (on) {
            mesh.elC.assign(mesh.h_t, mesh.meshRect, 7e6);
            mesh.E.assign(mesh.h_t, mesh.meshRect, DBL3(1e6, 0, 0));
        }
        else {
            mesh.elC.clear();
            mesh.E.clear();
        }
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

int threads_of(const benchmark::State& state) { return state.range(0) ? static_cast<int>(state.range(0)) : default_thread_count(); }

void finish(benchmark::State& state, int threads, long allocated)
{
    state.counters["threads"] = threads;
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(allocated) / state.iterations());
}

void BM_copy(benchmark::State& state)
{
    const int threads = threads_of(state);
    omp_set_num_threads(threads);
    Setup& s = setup();
    const std::vector<double>& T = s.mesh.Temp.get_vector();
    std::vector<double> T2(T.size());
    const long n = static_cast<long>(T.size());
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
        {
            const int t = omp_get_thread_num(), nt = omp_get_num_threads();
            const long a = n * t / nt, b = n * (t + 1) / nt;
            std::copy(T.begin() + a, T.begin() + b, T2.begin() + a);
        }
        benchmark::DoNotOptimize(T2.data());
        benchmark::ClobberMemory();
    }
    finish(state, threads, 0);
}

void BM_step(benchmark::State& state, bool joule)
{
    const int threads = threads_of(state);
    omp_set_num_threads(threads);
    Setup& s = setup();
    s.joule(joule);
    s.heat->IterateHeatEquation_1TM(2e-13);
    const long before = allocations.load();
    for (auto _ : state) {
        s.heat->IterateHeatEquation_1TM(2e-13);
        benchmark::ClobberMemory();
    }
    finish(state, threads, allocations.load() - before);
    s.joule(false);
}

void BM_sheat(benchmark::State& state)
{
    const int threads = threads_of(state);
    omp_set_num_threads(threads);
    Setup& s = setup();
    (void)s.sheat->Initialize();
    s.sheat->UpdateField();
    const long before = allocations.load();
    for (auto _ : state) {
        // the step of the last update taken: the next integrates the one after it
        s.owner.time += 1e-12;
        s.sheat->UpdateField();
        benchmark::ClobberMemory();
    }
    finish(state, threads, allocations.load() - before);
}

}  // namespace

BENCHMARK(BM_copy)->Name("copy Temp")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_step, uniform, false)->Name("IterateHeatEquation_1TM/uniform")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_step, joule, true)->Name("IterateHeatEquation_1TM/joule")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sheat)->Name("SHeat::UpdateField/5 steps")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy)->Name("copy Temp/again")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
