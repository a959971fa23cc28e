#include "oper_kernels.h"

#include "gpu/cuVEC_VC_poisson.h"

namespace {

__global__ void operators_kernel(cuVEC_VC<cuReal3>& v, std::size_t cells, float* div, cuReal3* curl)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (static_cast<std::size_t>(idx) >= cells) return;
    div[idx] = v.div_neu(idx);
    div[cells + idx] = v.div_diri(idx);
    div[2 * cells + idx] = v.div_sided(idx);
    curl[idx] = v.diveps3_neu(idx);
    curl[cells + idx] = v.diveps3_diri(idx);
    curl[2 * cells + idx] = v.diveps3_sided(idx);
}

__global__ void laplacians_kernel(cuVEC_VC<cuReal3>& v, std::size_t cells, cuReal3* out)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (static_cast<std::size_t>(idx) < cells) out[idx] = v.delsq_neu(idx);
}

__global__ void scalar_laplacians_kernel(cuVEC_VC<float>& v, std::size_t cells, float K, float* out)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (static_cast<std::size_t>(idx) >= cells) return;
    out[idx] = v.delsq_neu(idx);
    out[cells + idx] = v.delsq_robin(idx, K);
}

} // namespace

void launch_laplacians(cu_ptr<cuVEC_VC<cuReal3>> v, std::size_t cells, cuReal3* out)
{
    cu_launch(laplacians_kernel, cells, v, cells, out);
}

void launch_scalar_laplacians(cu_ptr<cuVEC_VC<float>> v, std::size_t cells, float K, float* scalar)
{
    cu_launch(scalar_laplacians_kernel, cells, v, cells, K, scalar);
}

void launch_operators(cu_ptr<cuVEC_VC<cuReal3>> v, std::size_t cells, float* div, cuReal3* curl)
{
    cu_launch(operators_kernel, cells, v, cells, div, curl);
}

cuVAL2<float> iterate_test_poisson(cu_ptr<cuVEC_VC<float>> v, cu_ptr<TestPoissonFuncs> funcs, float w)
{
    return IteratePoisson_NNeu_SOR(v, funcs, w);
}
