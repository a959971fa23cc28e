// Throughput of the VEC_VC Laplacian with Neumann faces beside a plain copy of the same array.
// 256 x 256 x 32 cells of VAL3<double>, every cell non-empty. Bytes counted: one read and one write of
// the cell values per cell (the flag words read are not counted), the same as for the copy.

#include "core/VEC_VC.h"

#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Times a Laplacian evaluated at each cell, and a copy of the same cell values, both on one thread
// and on an OpenMP team. The benchmarks share one mesh, built on first use ahead of the timed
// loop, and each writes to its own output array. All four use the same byte count per pass, so
// their rates compare directly.
constexpr int NX = 256, NY = 256, NZ = 32;

VEC_VC<DBL3>& mesh()
{
    static VEC_VC<DBL3> M = [] {
        VEC_VC<DBL3> m;
        const DBL3 h(1e-9);
        // The rectangle is derived from the cell counts and the cell size, so changing NX, NY or
        // NZ resizes the mesh and the byte count together.
        m.assign(h, Rect(DBL3(), DBL3(NX * h.x, NY * h.y, NZ * h.z)), DBL3());
        for (int idx = 0; idx < (int)m.linear_size(); idx++) {
            DBL3 r = m.cellidx_to_position(idx);
            // A smooth field: the period is about 63 cells of 1 nm along x and y (2 pi / 1e8 m)
            // and about 21 along z.
            m[idx] = DBL3(std::sin(r.x * 1e8), std::cos(r.y * 1e8), std::sin(r.z * 3e8));
        }
        return m;
    }();
    return M;
}

// The leading 64-bit factor makes the whole product 64-bit, so larger grids do not overflow int.
int64_t bytes_per_pass() { return int64_t(2) * NX * NY * NZ * int64_t(sizeof(DBL3)); }

void BM_delsq_neu_serial(benchmark::State& state)
{
    VEC_VC<DBL3>& M = mesh();
    std::vector<DBL3> out(M.linear_size());
    const int N = (int)M.linear_size();
    for (auto _ : state) {
        // Results go to a separate array, so the mesh values stay the same from pass to pass.
        for (int idx = 0; idx < N; idx++) out[idx] = M.delsq_neu(idx);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes_per_pass());
}

void BM_delsq_neu_omp(benchmark::State& state)
{
    VEC_VC<DBL3>& M = mesh();
    std::vector<DBL3> out(M.linear_size());
    const int N = (int)M.linear_size();
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        // Each index writes just its own element of out, so the threads need no locking; the
        // static schedule gives them contiguous blocks.
        for (int idx = 0; idx < N; idx++) out[idx] = M.delsq_neu(idx);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes_per_pass());
    // Read outside the parallel region, where omp_get_num_threads() would return 1.
    state.counters["threads"] = omp_get_max_threads();
}

void BM_copy_serial(benchmark::State& state)
{
    VEC_VC<DBL3>& M = mesh();
    std::vector<DBL3> out(M.linear_size());
    for (auto _ : state) {
        std::copy(M.quantity.begin(), M.quantity.end(), out.begin());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes_per_pass());
}

// std::copy of one contiguous slice per thread
void BM_copy_omp(benchmark::State& state)
{
    VEC_VC<DBL3>& M = mesh();
    std::vector<DBL3> out(M.linear_size());
    const long N = (long)M.linear_size();
    for (auto _ : state) {
#pragma omp parallel
        {
            const long t = omp_get_thread_num(), nt = omp_get_num_threads();
            // Multiplying before dividing spreads the remainder, and each slice ends where the
            // next begins. With N = 2097152 and 3 threads the bounds are 0, 699050, 1398101 and
            // 2097152.
            const long s = N * t / nt, e = N * (t + 1) / nt;
            std::copy(M.quantity.begin() + s, M.quantity.begin() + e, out.begin() + s);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes_per_pass());
    state.counters["threads"] = omp_get_max_threads();
}

// Wall time is the basis for the threaded runs, and the serial ones use it too so that speed-ups
// can be read off.
BENCHMARK(BM_delsq_neu_serial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copy_serial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_delsq_neu_omp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_copy_omp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
