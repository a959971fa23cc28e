// The interfacial Dzyaloshinskii-Moriya update beside the exchange update on the same 128 x 128 x 64
// mesh, in one run: the ratio of the two times is the cost of the DMI terms and surface condition.

#include <benchmark/benchmark.h>

#include <cmath>

#include "meshes/Mesh.h"
#include "modules/Exch_6ngbr_Neu.h"
#include "modules/iDMExchange.h"

namespace {

constexpr int NX = 128, NY = 128, NZ = 64;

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

template <typename Module>
void BM_update(benchmark::State& state)
{
    Module module(&mesh());
    module.Initialize();
    for (auto _ : state) benchmark::DoNotOptimize(module.UpdateField());
    state.SetItemsProcessed(state.iterations() * int64_t(NX) * NY * NZ);
}

BENCHMARK_TEMPLATE(BM_update, Exch_6ngbr_Neu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_update, iDMExchange)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
