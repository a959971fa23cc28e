// Generic GPU kernels as bandwidth against a device-to-device copy of the same bytes: the
// non-empty average of a flagged array, the flag pass, and a mesh transfer in. Bytes processed
// are the cell values (and flag words) read; compare each kernel's rate with the copy's. On the
// emulated device the rates are emulation speed: the figures mean something on a GPU only.

#include <benchmark/benchmark.h>

#include <vector>

#include "core/VEC.h"
#include "core/VEC_VC.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"

namespace {

using Vec3 = cuVEC_VC<cuReal3>;
const SZ3 N(64, 64, 16);
const DBL3 H(1e-9, 1e-9, 1e-9);
const Rect R(DBL3(), DBL3(64e-9, 64e-9, 16e-9));

VEC_VC<DBL3> host_mesh()
{
    VEC_VC<DBL3> m;
    m.assign(H, R, DBL3(0.0, 0.6, 0.8));
    for (std::size_t i = 0; i < m.quantity.size(); i += 13) m.ngbrFlags[i] &= ~NGBR_NOTEMPTY;
    m.set_ngbrFlags();
    return m;
}

void BM_DeviceCopy(benchmark::State& state)
{
    const std::size_t bytes = N.dim() * (sizeof(cuReal3) + sizeof(int));
    void *a = nullptr, *b = nullptr;
    cudaMalloc(&a, bytes);
    cudaMalloc(&b, bytes);
    for (auto _ : state) cudaMemcpy(b, a, bytes, cudaMemcpyDeviceToDevice);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    cudaFree(a);
    cudaFree(b);
}
BENCHMARK(BM_DeviceCopy)->Unit(benchmark::kMillisecond);

void BM_AverageNonempty(benchmark::State& state)
{
    cu_obj<Vec3> v;
    Vec3::set_from_cpu(v.dev(), host_mesh());
    for (auto _ : state) benchmark::DoNotOptimize(Vec3::average_nonempty_in_box(v.dev(), cuBox()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * N.dim() * (sizeof(cuReal3) + sizeof(int))));
}
BENCHMARK(BM_AverageNonempty)->Unit(benchmark::kMillisecond);

void BM_FlagPass(benchmark::State& state)
{
    cu_obj<Vec3> v;
    Vec3::set_from_cpu(v.dev(), host_mesh());
    for (auto _ : state) benchmark::DoNotOptimize(Vec3::set_ngbrFlags(v.dev()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * N.dim() * (sizeof(cuReal3) + sizeof(int))));
}
BENCHMARK(BM_FlagPass)->Unit(benchmark::kMillisecond);

void BM_TransferIn(benchmark::State& state)
{
    VEC<DBL3> owner(DBL3(2e-9), R), in(H, R);
    in.set(DBL3(1, 0, 0));
    owner.Initialize_MeshTransfer({&in}, {}, 0, 1.0);
    cu_obj<cuVEC<cuReal3>> g_owner, g_in;
    cuVEC<cuReal3>::set_from_cpu(g_owner.dev(), owner);
    cuVEC<cuReal3>::set_from_cpu(g_in.dev(), in);
    cuTransfer<cuReal3>::Meshes meshes;
    meshes.in = {g_in.dev()};
    const auto t = cuVEC<cuReal3>::transfer_of(g_owner.dev());
    if (!cuTransfer<cuReal3>::set_up(t, meshes, owner)) state.SkipWithError("no transfer");
    const std::size_t entries = owner.transfer.transfer_in_info_size;
    for (auto _ : state) cuTransfer<cuReal3>::transfer_in(t, entries, cuVEC<cuReal3>::quantity_slot(g_owner.dev()));
    cudaDeviceSynchronize();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * entries * (sizeof(cuReal3) + sizeof(cuTransferEntry))));
}
BENCHMARK(BM_TransferIn)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
