// The super-mesh demag on the GPU, on stacks of 2 and 4 films of 256 x 256 x 1 cells (2 nm cells,
// 2 nm gaps), beside one per-mesh demag evaluation (DemagCUDA) of a single such film in the same
// run:
//
// - DemagCUDA_UpdateField: the per-mesh demag twin of one film;
// - SDemagCUDA_UpdateField/L: one multilayered evaluation of the super-mesh demag twin of L films
//   (L forward transforms, L^2 kernel products, L inverse transforms).
//
// The device memory of the layers' kernels (each shared kernel counted once) is printed with the
// times. Every iteration waits for the device. Random magnetisation. The ratios to the per-mesh
// evaluation are printed at the end. On the emulated device (TAVIK_GPU_EMULATION=1) the figures
// are emulation speed: they mean something on a GPU only. Without a device nothing is measured.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "demag/DemagModules.h"
#include "gpu/GpuLayer.h"
#include "gpu/cuda_api.h"
#include "meshes/Mesh.h"
#include "meshes/ModulesCUDA.h"
#include "meshes/SimulationSharedData.h"
#include "modules/LocalModules.h"
#include "platform/GpuQuery.h"
#include "supermesh/SDemag.h"
#include "supermesh/SDemag_Demag.h"
#include "supermesh/SDemag_DemagCUDA.h"
#include "supermesh/SuperMesh.h"
#include "supermesh/SuperMeshGPU.h"

namespace {

constexpr double nm = 1e-9;

std::map<std::string, double>& results()
{
    static std::map<std::string, double> r;
    return r;
}

bool device_present()
{
    register_gpu_layer();
    if (platform::gpu_query().device_count() <= 0) return false;
    if (SimulationSharedData::cudaDeviceList.empty())
        SimulationSharedData::cudaDeviceList.push_back({BUILD_COMPUTE_CAPABILITY, "benchmark device"});
    return true;
}

void randomise(Mesh& m, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-8e5, 8e5);
    for (size_t i = 0; i < m.M.linear_size(); i++) m.M[i] = DBL3(u(gen), u(gen), u(gen));
}

// `layers` films stacked along z, on the GPU; with sdemag (multilayered), or (layers = 1, no
// sdemag) with the mesh's demag. Null when the switch failed.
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
    if (sm->SetGPUState(true, 0) || sm->InitializeAllModules_CUDA()) return nullptr;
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
        call();
        cudaDeviceSynchronize();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        calls++;
    }
    if (calls > 0) results()[name] = 1e3 * seconds / (double)calls;
    state.counters["ms"] = calls > 0 ? 1e3 * seconds / (double)calls : 0.0;
}

void BM_DemagCUDA_UpdateField(benchmark::State& state)
{
    if (!device_present()) return state.SkipWithError("no GPU device");
    auto sm = make_stack(1, false);
    Modules* demag = sm ? sm->pMesh[0]->GetModule(MOD_DEMAG) : nullptr;
    if (!demag || !demag->pModuleCUDA) return state.SkipWithError("the demag twin could not be made");
    time_calls(state, "Demag", [&] { demag->pModuleCUDA->UpdateField(); });
    (void)sm->SetGPUState(false, 0);
}

void BM_SDemagCUDA_UpdateField(benchmark::State& state)
{
    if (!device_present()) return state.SkipWithError("no GPU device");
    const int layers = (int)state.range(0);
    auto sm = make_stack(layers, true);
    Modules* sd = sm ? sm->FindSuperMeshModule(MOD_SDEMAG) : nullptr;
    if (!sd || !sd->pModuleCUDA) return state.SkipWithError("the super-mesh demag twin could not be made");
    std::vector<DemagKernelCollectionCUDA*> collections;
    for (SDemag_Demag* layer : dynamic_cast<SDemag*>(sd)->pSDemag_Demag)
        if (auto* twin = dynamic_cast<SDemag_DemagCUDA*>(layer->pModuleCUDA)) collections.push_back(twin);
    const double kernel_mb = (double)DemagKernelCollectionCUDA::kernel_bytes(collections) / 1e6;
    results()["Kernels" + std::to_string(layers)] = kernel_mb;
    state.counters["kernel_MB"] = kernel_mb;
    time_calls(state, "SDemag" + std::to_string(layers), [&] { sd->pModuleCUDA->UpdateField(); });
    (void)sm->SetGPUState(false, 0);
}

BENCHMARK(BM_DemagCUDA_UpdateField)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SDemagCUDA_UpdateField)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    std::printf("per-mesh DemagCUDA of one 256 x 256 x 1 film: %.3f ms\n", demag);
    for (int layers : {2, 4}) {
        const std::string L = std::to_string(layers);
        std::printf("  %d films: SDemagCUDA %.3f ms = %.2f x DemagCUDA, kernels %.2f MB\n", layers, r["SDemag" + L], r["SDemag" + L] / demag,
                    r["Kernels" + L]);
    }
    return 0;
}
