// One red-black SOR sweep of the charge potential (Transport::IterateChargeSolver_SOR) on
// 200 x 100 x 50 electric cells between two electrodes on the x faces, with a uniform conductivity
// (the right-hand side vanishes) and with one graded along x (the right-hand side reads the
// gradients of V and elC), on 1 thread and on all processors. The reference in the same run is a
// copy of the arrays a sweep reads (V, elC and the flag words) with the same team of threads
// (std::copy of a slice per thread): the figure of interest is the sweep time in copy times. V
// starts from the linear ramp between the electrodes, as the solver starts.
//
// The spin-accumulation sweep (Transport::IterateSpinSolver_Spin_SOR) on the same cells: in a
// ferromagnet with uniform M (spin-flip, exchange and dephasing terms, fixed source) and in a metal
// with a spin Hall angle (spin-flip term, fixed source and the spin Hall boundary derivative at
// the faces), beside a copy of S by the same team.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <vector>

#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "transport/Transport.h"

namespace {

constexpr int NX = 200, NY = 100, NZ = 50;
constexpr double H = 2e-9;

// a ferromagnetic mesh with M and nothing else, without an owner
class BenchMesh : public Mesh {
public:
    BenchMesh() : Mesh(MESHTYPE_FERROMAGNETIC, nullptr)
    {
        h = DBL3(H);
        h_e = DBL3(H);
        fit_grids(Rect(DBL3(), DBL3(NX, NY, NZ) * H), false);
        M.assign(h, meshRect, DBL3(Ms.current_value, 0, 0));
    }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    ErrorRecord SetGPUState(bool) override { return ErrorRecord(); }
    void PrepareNewIteration() override {}
    void PrepareNewIterationCUDA() override {}
    double CheckMoveMesh() override { return 0.0; }
};

struct Setup {
    BenchMesh mesh;
    Transport transport{&mesh};
    explicit Setup(bool graded)
    {
        const Rect r = mesh.meshRect;
        transport.SetElectrodePotential(Rect(r.s, DBL3(r.s.x, r.e.y, r.e.z)), -0.5);
        transport.SetElectrodePotential(Rect(DBL3(r.e.x, r.s.y, r.s.z), r.e), 0.5);
        if (graded)
            for (int idx = 0; idx < (int)mesh.elC.linear_size(); idx++)
                mesh.elC[idx] = 7e6 * (1.0 + mesh.elC.cellidx_to_position(idx).x / r.size().x);
        transport.UpdateConductivityUniformity();
        // the starting solution the super-mesh module primes: a ramp between the electrodes (a zero
        // start would spread subnormal numbers ahead of the solution front for thousands of sweeps)
        for (int idx = 0; idx < (int)mesh.V.linear_size(); idx++) mesh.V[idx] = mesh.V.cellidx_to_position(idx).x / r.size().x - 0.5;
    }
};

// the spin solver set by hand (no owner to report a spin-accumulation equation): S sized on the
// electric grid, E from the potential ramp, the fixed source primed as a solve primes it
struct SpinSetup {
    BenchMesh mesh;
    Transport transport{&mesh};
    explicit SpinSetup(bool metal)
    {
        // the metal: no magnetisation (the conductivity keeps the shape it took)
        if (metal) mesh.M.clear();
        const Rect r = mesh.meshRect;
        transport.SetElectrodePotential(Rect(r.s, DBL3(r.s.x, r.e.y, r.e.z)), -0.5);
        transport.SetElectrodePotential(Rect(DBL3(r.e.x, r.s.y, r.s.z), r.e), 0.5);
        for (int idx = 0; idx < (int)mesh.V.linear_size(); idx++) mesh.V[idx] = mesh.V.cellidx_to_position(idx).x / r.size().x - 0.5;
        transport.spinSolverKind = metal ? SPINSOLVE_NORMALMETAL : SPINSOLVE_FERROMAGNET;
        mesh.S.assign_with_shape(mesh.h_e, r, DBL3(1.0, 1.0, 1.0), mesh.elC);
        transport.fixedSource_S.assign(mesh.h_e, r, DBL3());
        transport.CalculateElectricField();
        transport.PrimeSpinSolver_Spin();
    }
};

SpinSetup& spin_setup(bool metal)
{
    static SpinSetup ferromagnet(false), metalSetup(true);
    return metal ? metalSetup : ferromagnet;
}

Setup& setup(bool graded)
{
    static Setup uniform(false), gradedSetup(true);
    return graded ? gradedSetup : uniform;
}

int threads_of(const benchmark::State& state) { return state.range(0) ? static_cast<int>(state.range(0)) : omp_get_num_procs(); }

void BM_copy(benchmark::State& state)
{
    const int threads = threads_of(state);
    omp_set_num_threads(threads);
    Setup& s = setup(false);
    const std::vector<double>& V = s.mesh.V.get_vector();
    const std::vector<double>& elC = s.mesh.elC.get_vector();
    const std::vector<int>& flags = s.mesh.V.ngbrFlags;
    std::vector<double> V2(V.size()), elC2(elC.size());
    std::vector<int> flags2(flags.size());
    const long n = static_cast<long>(V.size());
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
        {
            const int t = omp_get_thread_num(), nt = omp_get_num_threads();
            const long a = n * t / nt, b = n * (t + 1) / nt;
            std::copy(V.begin() + a, V.begin() + b, V2.begin() + a);
            std::copy(elC.begin() + a, elC.begin() + b, elC2.begin() + a);
            std::copy(flags.begin() + a, flags.begin() + b, flags2.begin() + a);
        }
        benchmark::DoNotOptimize(V2.data());
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations());
}

void BM_sweep(benchmark::State& state, bool graded)
{
    const int threads = threads_of(state);
    omp_set_num_threads(threads);
    Setup& s = setup(graded);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.transport.IterateChargeSolver_SOR(1.4));
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations());
}

void BM_copy_S(benchmark::State& state)
{
    const int threads = threads_of(state);
    omp_set_num_threads(threads);
    const std::vector<DBL3>& S = spin_setup(false).mesh.S.get_vector();
    std::vector<DBL3> S2(S.size());
    const long n = static_cast<long>(S.size());
    for (auto _ : state) {
#pragma omp parallel num_threads(threads)
        {
            const int t = omp_get_thread_num(), nt = omp_get_num_threads();
            const long a = n * t / nt, b = n * (t + 1) / nt;
            std::copy(S.begin() + a, S.begin() + b, S2.begin() + a);
        }
        benchmark::DoNotOptimize(S2.data());
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations());
}

void BM_spin_sweep(benchmark::State& state, bool metal)
{
    const int threads = threads_of(state);
    omp_set_num_threads(threads);
    SpinSetup& s = spin_setup(metal);
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.transport.IterateSpinSolver_Spin_SOR(0.5));
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = threads;
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_copy)->Name("copy V elC flags")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_sweep, uniform, false)->Name("IterateChargeSolver_SOR/uniform")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_sweep, graded, true)->Name("IterateChargeSolver_SOR/graded")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_S)->Name("copy S")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_spin_sweep, ferromagnet, false)->Name("IterateSpinSolver_Spin_SOR/ferromagnet")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_spin_sweep, metal, true)->Name("IterateSpinSolver_Spin_SOR/metal SHA")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy)->Name("copy V elC flags/again")->Arg(1)->Arg(0)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
