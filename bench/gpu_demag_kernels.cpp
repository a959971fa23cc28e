// The demag kernels of the GPU convolutions calculated in device memory (gpukernels 1) against
// the host calculation (gpukernels 0, the CPU tensor and FFTs, narrowed and copied to the
// device), in the same run:
//
// - DemagKernel/2D: the kernel of one 512 x 512 x 1 mesh (padded grid 1024 x 1024);
// - DemagKernel/3D: the kernel of one 128 x 128 x 32 mesh (padded grid 256 x 256 x 64);
// - Collection: every kernel of the multilayered demag of three 256 x 256 x 1 films (2 nm and
//   3 nm thick films stacked, a third beside them): self, z-shifted of different thickness and
//   general-shift kernels, each distinct kernel calculated once.
//
// Each iteration is one whole calculation (the arrays sized beforehand) and waits for the
// device. The device-to-host ratios are printed at the end. On the emulated device
// (TAVIK_GPU_EMULATION=1) the device figures are emulation speed, the kernels run on the CPU
// threads of the emulation: the ratio says what the emulated tests cost, nothing about a GPU.
// Without a device nothing is measured.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "convolution/ConvolutionCUDA.h"
#include "demag/DemagKernelCUDA.h"
#include "demag/DemagKernelCollection.h"
#include "demag/DemagKernelCollectionCUDA.h"
#include "gpu/GpuLayer.h"
#include "gpu/cuda_api.h"
#include "platform/GpuQuery.h"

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
    return platform::gpu_query().device_count() > 0;
}

class KernelOwner : public ConvolutionCUDA<KernelOwner, DemagKernelCUDA> {
public:
    static std::string type_name_text() { return "class KernelOwner"; }
    KernelOwner(cuSZ3 n, cuReal3 h) : ConvolutionCUDA(n, h) {}
};

// Times every call of the benchmark loop alone and records the mean in ms; stops at a failed
// calculation or one that fell back to the host when the device was asked.
template <typename Call>
void time_calls(benchmark::State& state, const std::string& name, bool on_gpu, Call call)
{
    long calls = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        const ErrorRecord e = call();
        cudaDeviceSynchronize();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        calls++;
        if (e || (on_gpu && e.has_warning())) return state.SkipWithError("the kernel calculation failed or fell back to the host");
    }
    const double ms = calls > 0 ? 1e3 * seconds / (double)calls : 0.0;
    results()[name + (on_gpu ? "/device" : "/host")] = ms;
    state.counters["ms"] = ms;
}

void BM_DemagKernel(benchmark::State& state)
{
    if (!device_present()) return state.SkipWithError("no GPU device");
    const bool three_d = state.range(0) == 3, on_gpu = state.range(1) != 0;
    const cuSZ3 n = three_d ? cuSZ3(128, 128, 32) : cuSZ3(512, 512, 1);
    const cuReal3 h(static_cast<float>(4 * nm), static_cast<float>(4 * nm), static_cast<float>(2 * nm));
    KernelOwner k(n, h);
    if (k.convolution_error_on_create || k.SetDimensions(n, h, true, INT3())) return state.SkipWithError("the kernel arrays could not be had");
    time_calls(state, three_d ? "3D" : "2D", on_gpu, [&] {
        return three_d ? k.Calculate_Demag_Kernels_3D(true, on_gpu) : k.Calculate_Demag_Kernels_2D(true, on_gpu);
    });
}

// The GPU collections of three films and the CPU collections (rectangles only) their host path uses.
struct Films {
    std::vector<std::unique_ptr<DemagKernelCollection>> hosts;
    std::vector<std::unique_ptr<DemagKernelCollectionCUDA>> gpu;
    bool ok = true;

    Films()
    {
        const SZ3 n(256, 256, 1);
        const std::vector<Rect> rects = {Rect(DBL3(0, 0, 0), DBL3(1024 * nm, 1024 * nm, 2 * nm)),
                                         Rect(DBL3(0, 0, 4 * nm), DBL3(1024 * nm, 1024 * nm, 7 * nm)),
                                         Rect(DBL3(1100 * nm, 0, 0), DBL3(2124 * nm, 1024 * nm, 2 * nm))};
        const DBL3 cells((double)n.x, (double)n.y, 1.0);
        const double hmax = 4 * nm;
        const std::vector<cuRect> cu_rects(rects.begin(), rects.end());
        for (std::size_t k = 0; k < rects.size(); k++) {
            hosts.push_back(std::make_unique<DemagKernelCollection>());
            ok = ok && !hosts.back()->SetConvolutionDimensions(n, cdiv(rects[k].size(), cells), false, INT3()) &&
                 !hosts.back()->Set_Rect_Collection(rects, rects[k], hmax);
            gpu.push_back(std::make_unique<DemagKernelCollectionCUDA>());
            DemagKernelCollectionCUDA& g = *gpu.back();
            ok = ok && !g.SetConvolutionDimensions(cuSZ3(n.x, n.y, n.z), cuReal3(hosts.back()->h), false, INT3());
            g.Set_Host_Collection(hosts.back().get());
            ok = ok && !g.Set_Rect_Collection(cu_rects, cu_rects[k], static_cast<float>(hmax));
        }
    }

    // every destination's kernels from empty slots
    ErrorRecord calculate(bool on_gpu)
    {
        ErrorRecord error;
        for (auto& h : hosts) h->AllocateKernelMemory();
        for (auto& g : gpu) error += g->AllocateKernelMemory();
        std::vector<DemagKernelCollectionCUDA*> list;
        for (auto& g : gpu) list.push_back(g.get());
        for (auto& g : gpu) error += g->Calculate_Demag_Kernels(list, on_gpu);
        return error;
    }
};

void BM_Collection(benchmark::State& state)
{
    if (!device_present()) return state.SkipWithError("no GPU device");
    const bool on_gpu = state.range(0) != 0;
    Films films;
    if (!films.ok) return state.SkipWithError("the collections could not be set up");
    time_calls(state, "Collection", on_gpu, [&] { return films.calculate(on_gpu); });
}

BENCHMARK(BM_DemagKernel)->ArgsProduct({{2, 3}, {0, 1}})->ArgNames({"dim", "device"})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Collection)->Arg(0)->Arg(1)->ArgName("device")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto& r = results();
#if !defined(TAVIK_GPU_CUDA)
    if (!r.empty()) std::printf("emulated device: the device figures are emulation speeds, not a GPU's\n");
#endif
    for (const char* name : {"2D", "3D", "Collection"}) {
        const double host = r[std::string(name) + "/host"], device = r[std::string(name) + "/device"];
        if (host <= 0.0 || device <= 0.0) continue;
        std::printf("%s kernels: device %.1f ms, host %.1f ms, device / host = %.3f\n", name, device, host, device / host);
    }
    return 0;
}
