// Bandwidth of the exchange and uniaxial-anisotropy field updates on 128 x 128 x 64 cells beside an
// OpenMP-parallel copy in the same run. Bytes counted per cell for a module: M read (24), the flag
// word read (4), Heff read and written (48); for the copy: one array read and one written.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <vector>

#include "meshes/Mesh.h"
#include "meshes/SimulationSharedData.h"
#include "modules/Anisotropy_Uniaxial.h"
#include "modules/Exch_6ngbr_Neu.h"

namespace {

constexpr int NX = 128, NY = 128, NZ = 64;
constexpr int64_t NCELLS = int64_t(NX) * NY * NZ;

// a ferromagnetic mesh with M, Heff and its flags and nothing else
class BenchMesh : public Mesh {
public:
    BenchMesh() : Mesh(MESHTYPE_FERROMAGNETIC, nullptr)
    {
        h = DBL3(2e-9);
        fit_grids(Rect(DBL3(), DBL3(NX, NY, NZ) * 2e-9), false);
        M.assign(h, meshRect, DBL3(Ms.current_value, 0, 0));
        Heff.assign(h, meshRect, DBL3());
        for (int idx = 0; idx < (int)M.linear_size(); idx++) {
            const DBL3 r = M.cellidx_to_position(idx);
            M[idx] = DBL3(std::cos(r.x * 3e7), std::sin(r.x * 3e7) * 0.6, std::sin(r.y * 2e7) * 0.8).normalized() * Ms.current_value;
        }
    }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    ErrorRecord SetGPUState(bool) override { return ErrorRecord(); }
    void PrepareNewIteration() override {}
    void PrepareNewIterationCUDA() override {}
    double CheckMoveMesh() override { return 0.0; }
};

BenchMesh& mesh()
{
    static BenchMesh m;
    return m;
}

constexpr int64_t module_bytes = NCELLS * (sizeof(DBL3) + sizeof(int) + 2 * sizeof(DBL3));

void BM_copy_omp(benchmark::State& state)
{
    // the same bytes as a module pass: module_bytes / 2 read, as many written
    const int64_t n = module_bytes / 2 / sizeof(double);
    std::vector<double> src(n, 1.0), dst(n, 0.0);
    for (auto _ : state) {
#pragma omp parallel for schedule(static)
        for (int64_t i = 0; i < n; i++) dst[i] = src[i];
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * 2 * n * int64_t(sizeof(double)));
}

template <typename Module>
void BM_module(benchmark::State& state)
{
    BenchMesh& m = mesh();
    Module module(&m);
    module.Initialize();
    for (auto _ : state) {
        benchmark::DoNotOptimize(module.UpdateField());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * module_bytes);
}

}  // namespace

BENCHMARK(BM_copy_omp)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_module<Exch_6ngbr_Neu>)->Name("Exch_6ngbr_Neu::UpdateField")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_module<Anisotropy_Uniaxial>)->Name("Anisotropy_Uniaxial::UpdateField")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_omp)->Name("BM_copy_omp/again")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
