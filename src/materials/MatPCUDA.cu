// The evaluation kernel of the material parameter mirrors: one point per thread.

#include "materials/MatPCUDA.h"

namespace {

template <typename VType, typename SType>
__global__ void matp_get_full_kernel(MatPCUDA<VType, SType>& mirror, const cuReal3* positions, float time,
                                     const float* T, VType* out, int n)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    if (idx < n) out[idx] = mirror.get_full(positions[idx], time, T[idx]);
}

} // namespace

template <typename VType, typename SType>
cudaError_t launch_matp_get_full(cu_ptr<MatPCUDA<VType, SType>> mirror, const cuReal3* positions, float time,
                                 const float* T, VType* out, int n)
{
    return cu_launch((matp_get_full_kernel<VType, SType>), static_cast<std::size_t>(n), mirror, positions, time, T, out, n);
}

template cudaError_t launch_matp_get_full(cu_ptr<MatPCUDA<float, float>>, const cuReal3*, float, const float*, float*, int);
template cudaError_t launch_matp_get_full(cu_ptr<MatPCUDA<cuVAL2<float>, float>>, const cuReal3*, float, const float*,
                                          cuVAL2<float>*, int);
template cudaError_t launch_matp_get_full(cu_ptr<MatPCUDA<cuReal3, cuReal3>>, const cuReal3*, float, const float*,
                                          cuReal3*, int);
