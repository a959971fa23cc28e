#pragma once

// Red-black over-relaxation of a Poisson equation del^2 V = F with non-homogeneous Neumann
// values, on a GPU flagged float array, by the step the host array takes (poisson_sor_update of
// core/VEC_VC_poisson.h). Templates over a trivially copyable callback record in device memory
// with __device__ members float Poisson_RHS(int idx) const and cuReal3 bdiff(int idx) const.
// Kernels and launcher: include from .cu files only.

#include <cmath>

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"

namespace cu_poisson {

// the cells of one colour ((i + j + k) & 1): red 0, black 1, each reading only the other colour
template <typename Funcs>
__device__ inline void sor_colour(cuVEC_VC<float>& V, const Funcs& funcs, float w, int colour)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(V.n.x), ny = static_cast<int>(V.n.y), nz = static_cast<int>(V.n.z);
    bool take = false;
    float change = 0.0f, value = 0.0f;
    if (idx < nx * ny * nz && static_cast<std::size_t>(idx) < V.ngbrFlags_size &&
        ((idx % nx + (idx / nx) % ny + idx / (nx * ny)) & 1) == colour) {
        const PoissonWeights<float> pw = poisson_weights(V.h.x, V.h.y, V.h.z, w);
        auto rhs = [&funcs](int c) { return funcs.Poisson_RHS(c); };
        auto bdiff = [&funcs](int c) { return funcs.bdiff(c); };
        const float old = V.quantity[idx];
        float fresh = 0.0f;
        if (poisson_sor_update<true>(V.view(), idx, V.ngbrFlags[idx], pw, rhs, bdiff, fresh)) {
            V.quantity[idx] = fresh;
            take = true;
            change = fabsf(fresh - old);
            value = fabsf(fresh);
        }
    }
    cu_reduce::reduction_max(change, take, V.aux_real);
    cu_reduce::reduction_max(value, take, V.aux_real2);
}

template <typename Funcs>
__global__ void IteratePoisson_NNeu_SOR_red(cuVEC_VC<float>& V, Funcs& funcs, float w)
{
    sor_colour(V, funcs, w, 0);
}

// the black pass: the second half of an iteration
template <typename Funcs>
__global__ void IteratePoisson_NNeu_SOR_black(cuVEC_VC<float>& V, Funcs& funcs, float w)
{
    sor_colour(V, funcs, w, 1);
}

// a template, as the launcher is, so that it is defined once over all files (a kernel takes no
// inline)
template <typename Funcs>
__global__ void zero_sor_reductions(cuVEC_VC<float>& V)
{
    if (threadIdx.x != 0) return;
    V.aux_real = 0.0f;
    V.aux_real2 = 0.0f;
}

} // namespace cu_poisson

// One iteration (red, then black cells); the largest change and the largest magnitude of the
// values updated, as the host array's IteratePoisson_NNeu_SOR returns them.
template <typename Funcs>
cuVAL2<float> IteratePoisson_NNeu_SOR(cu_ptr<cuVEC_VC<float>> V, cu_ptr<Funcs> funcs, float w)
{
    static_assert(std::is_trivially_copyable_v<Funcs>, "callback records are copied to the device");
    using VC = cuVEC_VC<float>;
    const std::size_t cells = get_gpu_value(V.member(&VC::n)).dim();
    TAVIK_LAUNCH(cu_poisson::zero_sor_reductions<Funcs>, dim3(1), dim3(1), V);
    cu_launch(cu_poisson::IteratePoisson_NNeu_SOR_red<Funcs>, cells, V, funcs, w);
    cu_launch(cu_poisson::IteratePoisson_NNeu_SOR_black<Funcs>, cells, V, funcs, w);
    return cuVAL2<float>(VAL2<float>(get_gpu_value(V.member(&VC::aux_real)), get_gpu_value(V.member(&VC::aux_real2))));
}
