// Bandwidth of the exchange and uniaxial-anisotropy field updates on 128 x 128 x 64 cells beside an
// OpenMP-parallel copy in the same run. Bytes counted per cell for a module: M read (24), the flag
// word read (4), Heff read and written (48); for the copy: one array read and one written.
//
// Each module runs with uniform parameters, with Ms, A and K1 scaled by random maps on the cells
// of M ("/map"), and with a temperature grid on the cells of M and temperature tables for Ms, A
// and K1 ("/temperature"): the per-cell cost of the parameter evaluation is the difference.

#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "meshes/Mesh.h"
#include "meshes/SimulationSharedData.h"
#include "modules/Anisotropy_Uniaxial.h"
#include "modules/Exch_6ngbr_Neu.h"

namespace {

constexpr int NX = 128, NY = 128, NZ = 64;
constexpr int64_t NCELLS = int64_t(NX) * NY * NZ;

enum class Params { uniform, map, temperature };

// a ferromagnetic mesh with M, Heff and its flags and nothing else (and the maps or the
// temperature grid of the parameter case)
class BenchMesh : public Mesh {
public:
    explicit BenchMesh(Params params) : Mesh(MESHTYPE_FERROMAGNETIC, nullptr)
    {
        h = DBL3(2e-9);
        fit_grids(Rect(DBL3(), DBL3(NX, NY, NZ) * 2e-9), false);
        M.assign(h, meshRect, DBL3(Ms.current_value, 0, 0));
        Heff.assign(h, meshRect, DBL3());
        for (int idx = 0; idx < (int)M.linear_size(); idx++) {
            const DBL3 r = M.cellidx_to_position(idx);
            M[idx] = DBL3(std::cos(r.x * 3e7), std::sin(r.x * 3e7) * 0.6, std::sin(r.y * 2e7) * 0.8).normalized() * Ms.current_value;
        }
        if (params == Params::map) {
            std::mt19937 rng(7);
            std::uniform_real_distribution<double> u(0.8, 1.2);
            for (MatP<double, double>* p : {&Ms, &A, &K1}) {
                p->s_scaling.assign(h, meshRect, 1.0);
                p->s_scaling_type = MATPSDEP_RANDOM;
                for (size_t i = 0; i < p->s_scaling.linear_size(); i++) p->s_scaling[i] = u(rng);
            }
        }
        else if (params == Params::temperature) {
            // tables to 500 K, cell temperatures between 250 and 350 K
            std::vector<double> T, c;
            for (int t = 0; t <= 500; t += 50) {
                T.push_back(t);
                c.push_back(1.0 - 0.8 * t / 500.0);
            }
            for (MatP<double, double>* p : {&Ms, &A, &K1}) p->set_t_scaling_array(T, c);
            base_temperature = 300.0;
            for (MatP<double, double>* p : {&Ms, &A, &K1}) p->update(base_temperature);
            Temp.assign(h, meshRect, base_temperature);
            for (int idx = 0; idx < (int)Temp.linear_size(); idx++) Temp[idx] = 250.0 + 100.0 * ((idx * 37) % 101) / 100.0;
        }
    }
    ErrorRecord UpdateConfiguration(int) override { return ErrorRecord(); }
    void UpdateConfigurationValues(int) override {}
    ErrorRecord SetGPUState(bool) override { return ErrorRecord(); }
    void PrepareNewIteration() override {}
    void PrepareNewIterationCUDA() override {}
    double CheckMoveMesh() override { return 0.0; }
};

BenchMesh& mesh(Params params)
{
    static BenchMesh uniform(Params::uniform), map(Params::map), temperature(Params::temperature);
    return params == Params::map ? map : params == Params::temperature ? temperature : uniform;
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

template <typename Module, Params params>
void BM_module(benchmark::State& state)
{
    BenchMesh& m = mesh(params);
    Module module(&m);
    module.Initialize();
    for (auto _ : state) {
        benchmark::DoNotOptimize(module.UpdateField());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * module_bytes);
    state.counters["ns_per_cell"] =
        benchmark::Counter(double(state.iterations()) * NCELLS * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_copy_omp)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_module<Exch_6ngbr_Neu, Params::uniform>)->Name("Exch_6ngbr_Neu::UpdateField")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_module<Exch_6ngbr_Neu, Params::map>)->Name("Exch_6ngbr_Neu::UpdateField/map")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_module<Exch_6ngbr_Neu, Params::temperature>)
    ->Name("Exch_6ngbr_Neu::UpdateField/temperature")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_module<Anisotropy_Uniaxial, Params::uniform>)->Name("Anisotropy_Uniaxial::UpdateField")->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_module<Anisotropy_Uniaxial, Params::map>)
    ->Name("Anisotropy_Uniaxial::UpdateField/map")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_module<Anisotropy_Uniaxial, Params::temperature>)
    ->Name("Anisotropy_Uniaxial::UpdateField/temperature")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_copy_omp)->Name("BM_copy_omp/again")->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
