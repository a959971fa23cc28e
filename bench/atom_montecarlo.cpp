// One classic red/black Monte Carlo sweep of a simple-cubic atomistic mesh of 128 x 128 x 64
// moments with exchange and an applied field, in moves per second, beside a plain loop over the
// same cells doing the same three draws, one frame rotation, one six-neighbour sum and one exp
// per cell. Also the exchange field evaluation as bandwidth (bytes of M1, its flags and Heff1)
// beside an OpenMP loop moving the same bytes.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>

#include "bench_support.h"
#include "atomistic/Atom_MonteCarloMove.h"
#include "atomistic/Atom_Mesh_Cubic.h"
#include "atomistic/Atom_Modules.h"
#include "core/CellThreads.h"
#include "core/ThreadRandom.h"
#include "modules/ZeemanBase.h"

namespace {

using bench_support::BenchOwner;

Atom_Mesh_Cubic& mesh()
{
    static BenchOwner owner;
    static std::unique_ptr<Atom_Mesh_Cubic> m = [] {
        static SimulationSharedData tables(true);
        register_atomistic_modules();
        const double a = 0.25e-9;
        auto f = std::make_unique<Atom_Mesh_Cubic>(Rect(DBL3(), DBL3(128 * a, 128 * a, 64 * a)), DBL3(a), &owner);
        f->pMod.clear_delete();
        f->AddModule(MOD_ZEEMAN);
        f->AddModule(MOD_EXCHANGE);
        dynamic_cast<ZeemanBase*>(f->pMod[0])->SetField(DBL3(0, 0, 1e5));
        for (int i = 0; i < f->pMod.size(); i++) f->pMod[i]->Initialize();
        f->SetBaseTemperature(300.0);
        return f;
    }();
    return *m;
}

void BM_AtomMonteCarloSweep(benchmark::State& state)
{
    Atom_Mesh_Cubic& m = mesh();
    m.mc_parallel = true;
    for (auto _ : state) {
        m.Iterate_MonteCarlo(0.5);
        benchmark::DoNotOptimize(m.mc_acceptance_rate);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)m.M1.linear_size());
}

// the same cells in the same passes: three draws, one frame rotation, one six-neighbour sum and
// one exp each
void BM_AtomReferenceLoop(benchmark::State& state)
{
    Atom_Mesh_Cubic& m = mesh();
    ThreadRandom prng(7);
    const int nx = (int)m.n.x, ny = (int)m.n.y, nz = (int)m.n.z;
    VEC_VC<DBL3>& M1 = m.M1;
    for (auto _ : state) {
        double sum = 0.0;
        for (int colour = 0; colour < 2; colour++) {
#pragma omp parallel for schedule(static) reduction(+ : sum) num_threads(cell_loop_threads((long long)nx * ny * nz))
            for (int r = 0; r < ny * nz; r++) {
                const int j = r % ny, k = (r / ny) % nz;
                for (int i = (j + k + colour) & 1; i < nx; i += 2) {
                    const int idx = i + (j + k * ny) * nx;
                    const double u1 = prng.rand(), u2 = prng.rand(), u3 = prng.rand();
                    const DBL3 v = M1[idx];
                    const double L = v.norm();
                    const DBL3 t = atom_mc::cone_move(v, L, 0.5, u1, u2);
                    const DBL3 S = M1.ngbr_dirsum(idx);
                    sum += (std::exp(-((t - v) * S) * 1e-3) > u3) ? 1.0 : 0.0;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)m.M1.linear_size());
}

// bytes of one exchange evaluation: M1 read, its flags read, Heff1 read and written
int64_t field_bytes(const Atom_Mesh_Cubic& m) { return (int64_t)m.M1.linear_size() * (sizeof(DBL3) * 3 + sizeof(int)); }

void BM_AtomExchangeUpdateField(benchmark::State& state)
{
    Atom_Mesh_Cubic& m = mesh();
    Modules* exchange = m.pMod[1];
    for (auto _ : state) benchmark::DoNotOptimize(exchange->UpdateField());
    state.SetBytesProcessed(state.iterations() * field_bytes(m));
}

// the same bytes moved by an OpenMP loop: Heff1 += M1 where the flags say non-empty
void BM_AtomCopyReference(benchmark::State& state)
{
    Atom_Mesh_Cubic& m = mesh();
    const int n = (int)m.M1.linear_size();
    const DBL3* M1 = m.M1.data();
    const int* flags = m.M1.ngbrFlags.data();
    DBL3* H = m.Heff1.data();
    for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(cell_loop_threads(n))
        for (int i = 0; i < n; i++)
            if (flags[i] & NGBR_NOTEMPTY) H[i] += M1[i];
        benchmark::DoNotOptimize(H[0]);
    }
    state.SetBytesProcessed(state.iterations() * field_bytes(m));
}

}  // namespace

BENCHMARK(BM_AtomMonteCarloSweep)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AtomReferenceLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AtomExchangeUpdateField)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AtomCopyReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
