// Red/black SOR passes of the charge potential on the device (the transport twin's pass over the
// callback record of the potential equation) beside the CPU pass (Transport::
// IterateChargeSolver_SOR) of the same 256 x 256 x 4 electric cells between two electrodes on the
// x faces, with a conductivity graded along x (the right-hand side reads the gradients of V and
// elC). V starts from the linear ramp between the electrodes. Every device pass reads back its
// two floats, as a convergence test of the solve loop does. The ratio device / CPU is printed at the end.
//
// On the emulated device the figures are emulation speed (CPU threads running the kernels): they
// mean something on a GPU only.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "core/ConfigChange.h"
#include "meshes/Mesh.h"
#include "real_time_reporter.h"
#include "transport/Transport.h"
#include "transport/TransportCUDA.h"

namespace {

constexpr int NX = 256, NY = 256, NZ = 4;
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
    Setup()
    {
        const Rect r = mesh.meshRect;
        transport.SetElectrodePotential(Rect(r.s, DBL3(r.s.x, r.e.y, r.e.z)), -0.5);
        transport.SetElectrodePotential(Rect(DBL3(r.e.x, r.s.y, r.s.z), r.e), 0.5);
        for (int idx = 0; idx < (int)mesh.elC.linear_size(); idx++)
            mesh.elC[idx] = 7e6 * (1.0 + mesh.elC.cellidx_to_position(idx).x / r.size().x);
        transport.UpdateConductivityUniformity();
        for (int idx = 0; idx < (int)mesh.V.linear_size(); idx++) mesh.V[idx] = mesh.V.cellidx_to_position(idx).x / r.size().x - 0.5;
    }
};

// the same arrays on the device with the record of the potential equation over them
struct DeviceSetup {
    Setup host;
    cu_obj<cuVEC_VC<float>> V, elC;
    cu_obj<TransportCUDA_V_Funcs> funcs;
    bool ready = false;
    DeviceSetup()
    {
        if (V.is_null() || elC.is_null() || funcs.is_null()) return;
        if (!cuVEC_VC<float>::set_from_cpu(V.dev(), host.mesh.V) || !cuVEC_VC<float>::set_from_cpu(elC.dev(), host.mesh.elC)) return;
        const TransportCUDA_V_Funcs record{V.dev().device_address(), elC.dev().device_address(), 0};
        ready = set_gpu_value(funcs.dev(), record) == cudaSuccess;
    }
};

void BM_ChargeSOR_GPU_256x256x4(benchmark::State& state)
{
    DeviceSetup s;
    if (!s.ready) {
        state.SkipWithError("device arrays could not be made");
        return;
    }
    cu_obj<SorMaxima> maxima;
    if (maxima.is_null() || set_gpu_value(maxima.dev(), SorMaxima{}) != cudaSuccess) {
        state.SkipWithError("device record could not be made");
        return;
    }
    const gpu_detail::HostShape shape = cuVEC_VC<float>::get_shape(s.V.dev());
    for (auto _ : state) {
        TransportCUDA_IterateCharge(s.V.dev(), s.funcs.dev(), 1.4f, shape, maxima.dev(), 0);
        benchmark::DoNotOptimize(get_gpu_value(maxima.dev()));
    }
}

void BM_ChargeSOR_CPU_256x256x4(benchmark::State& state)
{
    Setup s;
    for (auto _ : state) benchmark::DoNotOptimize(s.transport.IterateChargeSolver_SOR(1.4));
}

BENCHMARK(BM_ChargeSOR_GPU_256x256x4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChargeSOR_CPU_256x256x4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

#if defined(TAVIK_GPU_CUDA)
    std::printf("device: CUDA\n");
#else
    std::printf("device: emulated (CPU threads): the ratio is emulation speed, not a device figure\n");
#endif
    auto g = reporter.real_time.find("BM_ChargeSOR_GPU_256x256x4"), c = reporter.real_time.find("BM_ChargeSOR_CPU_256x256x4");
    if (g != reporter.real_time.end() && c != reporter.real_time.end() && c->second > 0.0)
        std::printf("device pass / CPU pass = %.3f (passes per second: device %.1f, CPU %.1f)\n", g->second / c->second,
                    g->second > 0.0 ? 1e3 / g->second : 0.0, 1e3 / c->second);
    return 0;
}
