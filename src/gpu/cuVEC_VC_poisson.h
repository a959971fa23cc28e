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

// Whether a cell lies on the last layer of a periodic axis with an odd cell count. Its colour is
// that of the first layer, its neighbour across the seam, whose value its right-hand side may
// read through the periodic image: such cells are left out of the two colour passes and taken
// one after the other in a pass of their own.
__device__ inline bool on_odd_seam(const cuVEC_VC<float>& V, int i, int j, int k)
{
    const int nx = static_cast<int>(V.n.x), ny = static_cast<int>(V.n.y), nz = static_cast<int>(V.n.z);
    return (V.pbc_x && (nx & 1) && i == nx - 1) || (V.pbc_y && (ny & 1) && j == ny - 1) || (V.pbc_z && (nz & 1) && k == nz - 1);
}

// the cells of one colour ((i + j + k) & 1): red 0, black 1, each reading only the other colour
template <typename Funcs>
__device__ inline void sor_colour(cuVEC_VC<float>& V, const Funcs& funcs, float w, int colour)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(V.n.x), ny = static_cast<int>(V.n.y), nz = static_cast<int>(V.n.z);
    bool take = false;
    float change = 0.0f, value = 0.0f;
    if (idx < nx * ny * nz && static_cast<std::size_t>(idx) < V.ngbrFlags_size &&
        ((idx % nx + (idx / nx) % ny + idx / (nx * ny)) & 1) == colour && !on_odd_seam(V, idx % nx, (idx / nx) % ny, idx / (nx * ny))) {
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

// the seam cells of the odd periodic axes, one after the other (one thread), their largest change
// and value joined to those of the colour passes
template <typename Funcs>
__global__ void IteratePoisson_NNeu_SOR_seam(cuVEC_VC<float>& V, Funcs& funcs, float w)
{
    if (blockIdx.x != 0 || threadIdx.x != 0) return;
    const int nx = static_cast<int>(V.n.x), ny = static_cast<int>(V.n.y), nz = static_cast<int>(V.n.z);
    if (static_cast<std::size_t>(nx) * ny * nz > V.ngbrFlags_size) return;
    const PoissonWeights<float> pw = poisson_weights(V.h.x, V.h.y, V.h.z, w);
    auto rhs = [&funcs](int c) { return funcs.Poisson_RHS(c); };
    auto bdiff = [&funcs](int c) { return funcs.bdiff(c); };
    auto update = [&](int i, int j, int k) {
        const int idx = i + nx * (j + ny * k);
        const float old = V.quantity[idx];
        float fresh = 0.0f;
        if (!poisson_sor_update<true>(V.view(), idx, V.ngbrFlags[idx], pw, rhs, bdiff, fresh)) return;
        V.quantity[idx] = fresh;
        const float change = fabsf(fresh - old), value = fabsf(fresh);
        if (takes_over_max(change, V.aux_real)) V.aux_real = change;
        if (takes_over_max(value, V.aux_real2)) V.aux_real2 = value;
    };
    // each seam cell once: the x seam, then the y seam without the x seam's cells, then the z seam
    const bool sx = V.pbc_x && (nx & 1), sy = V.pbc_y && (ny & 1), sz = V.pbc_z && (nz & 1);
    if (sx)
        for (int k = 0; k < nz; k++)
            for (int j = 0; j < ny; j++) update(nx - 1, j, k);
    if (sy)
        for (int k = 0; k < nz; k++)
            for (int i = 0; i < (sx ? nx - 1 : nx); i++) update(i, ny - 1, k);
    if (sz)
        for (int j = 0; j < (sy ? ny - 1 : ny); j++)
            for (int i = 0; i < (sx ? nx - 1 : nx); i++) update(i, j, nz - 1);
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

// One iteration (red, then black cells, then the seam cells of odd periodic axes); the largest change and the largest magnitude of the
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
    // (one thread, which returns at once without odd periodic axes: no value read back here)
    TAVIK_LAUNCH(cu_poisson::IteratePoisson_NNeu_SOR_seam<Funcs>, dim3(1), dim3(1), V, funcs, w);
    return cuVAL2<float>(VAL2<float>(get_gpu_value(V.member(&VC::aux_real)), get_gpu_value(V.member(&VC::aux_real2))));
}
