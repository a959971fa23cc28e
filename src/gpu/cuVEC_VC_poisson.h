#pragma once

// Red-black over-relaxation of a Poisson equation del^2 V = F with non-homogeneous Neumann
// values, on a GPU flagged float array, by the step the host array takes (poisson_sor_update of
// core/VEC_VC_poisson.h), on float or cuReal3 cells. Templates over a trivially copyable callback
// record in device memory with __device__ members VType Poisson_RHS(int idx) const and bdiff(int
// idx) const (the boundary derivative rows: a vector for float cells, three rows for vector
// cells). A record that also has cell_solve(idx, B, W, hmax2) takes its cell term into each
// cell's own equation (VEC_VC::IteratePoisson_SOR_local): cell_solve gives the value solving
// (W + hmax2 L) V = B in place of B / W. Kernels and launcher: include from .cu files only.

#include <cmath>

#include "gpu/cuRedBlackSweep.h"
#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cu_obj.h"

namespace cu_poisson {

// Whether a cell lies on the last layer of a periodic axis with an odd cell count. Its colour is
// that of the first layer, its neighbour across the seam, whose value its right-hand side may
// read through the periodic image: such cells are left out of the two colour passes and taken
// in passes of their own (gpu/cuRedBlackSweep.h).
template <typename VType>
__device__ inline bool on_odd_seam(const cuVEC_VC<VType>& V, int i, int j, int k)
{
    const int nx = static_cast<int>(V.n.x), ny = static_cast<int>(V.n.y), nz = static_cast<int>(V.n.z);
    return (V.pbc_x && (nx & 1) && i == nx - 1) || (V.pbc_y && (ny & 1) && j == ny - 1) || (V.pbc_z && (nz & 1) && k == nz - 1);
}

// the cell's own solve of a record that has one
template <typename Funcs, typename VType>
concept HasCellSolve = requires(const Funcs& f, int idx, const VType& B, float W, float h2) { f.cell_solve(idx, B, W, h2); };

template <typename Funcs>
struct CellSolve {
    const Funcs& funcs;
    template <typename B>
    __device__ auto operator()(int idx, const B& b, float W, float h2) const
    {
        return funcs.cell_solve(idx, b, W, h2);
    }
};

// the magnitude of a cell value or of a change of one
__device__ inline float cell_magnitude(float v) { return fabsf(v); }
__device__ inline float cell_magnitude(const VAL3<float>& v) { return v.norm(); }

// a record with contact faces (a member contact: a callable contact(idx, S, W) adding a cell's
// contact terms, with count > 0 where it has any): composite-media cells take their full
// equations (VEC_VC_poisson.h)
template <typename Funcs>
concept HasContactFaces = requires(const Funcs& f) { f.contact.count; };

// one step at a cell, with the record's own cell solve where it has one
template <typename VType, typename Funcs, typename RHS, typename BDiff>
__device__ inline bool sor_update(const cuVEC_VC<VType>& V, const Funcs& funcs, int idx, const PoissonWeights<float>& pw, const RHS& rhs,
                                  const BDiff& bdiff, VType& fresh)
{
    if constexpr (HasCellSolve<Funcs, VType>)
        return poisson_sor_update<true>(V.view(), idx, V.ngbrFlags[idx], pw, rhs, bdiff, fresh, CellSolve<Funcs>{funcs});
    else {
        if constexpr (HasContactFaces<Funcs>) {
            if (funcs.contact.count > 0)
                return poisson_sor_update<true>(V.view(), idx, V.ngbrFlags[idx], pw, rhs, bdiff, fresh, vc_detail::DivideByWeight{}, funcs.contact);
        }
        return poisson_sor_update<true>(V.view(), idx, V.ngbrFlags[idx], pw, rhs, bdiff, fresh);
    }
}

// The step at cell idx, written into V: false where the cell takes none (empty, or fixed by a
// condition); otherwise the magnitudes of its change and of its new value.
template <typename VType, typename Funcs>
__device__ inline bool sor_cell(cuVEC_VC<VType>& V, const Funcs& funcs, float w, int idx, float& change, float& value)
{
    const PoissonWeights<float> pw = poisson_weights(V.h.x, V.h.y, V.h.z, w);
    auto rhs = [&funcs](int c) { return funcs.Poisson_RHS(c); };
    auto bdiff = [&funcs](int c) { return funcs.bdiff(c); };
    const VType old = V.quantity[idx];
    VType fresh{};
    if (!sor_update(V, funcs, idx, pw, rhs, bdiff, fresh)) return false;
    V.quantity[idx] = fresh;
    change = cell_magnitude(fresh - old);
    value = cell_magnitude(fresh);
    return true;
}

// the cells of one colour ((i + j + k) & 1): red 0, black 1, each reading only the other colour
template <typename VType, typename Funcs>
__device__ inline void sor_colour(cuVEC_VC<VType>& V, const Funcs& funcs, float w, int colour, SorMaxima& maxima, int parity)
{
    // the red pass clears the pair of the next iteration (nothing merges into it in this one)
    if (colour == 0 && blockIdx.x == 0 && threadIdx.x == 0) {
        maxima.change[parity ^ 1] = 0.0f;
        maxima.value[parity ^ 1] = 0.0f;
    }
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int nx = static_cast<int>(V.n.x), ny = static_cast<int>(V.n.y), nz = static_cast<int>(V.n.z);
    bool take = false;
    float change = 0.0f, value = 0.0f;
    if (idx < nx * ny * nz && static_cast<std::size_t>(idx) < V.ngbrFlags_size &&
        ((idx % nx + (idx / nx) % ny + idx / (nx * ny)) & 1) == colour && !on_odd_seam(V, idx % nx, (idx / nx) % ny, idx / (nx * ny))) {
        take = sor_cell(V, funcs, w, idx, change, value);
    }
    cu_reduce::reduction_max(change, take, maxima.change[parity]);
    cu_reduce::reduction_max(value, take, maxima.value[parity]);
}

template <typename VType, typename Funcs>
__global__ void IteratePoisson_NNeu_SOR_red(cuVEC_VC<VType>& V, Funcs& funcs, float w, SorMaxima& maxima, int parity)
{
    sor_colour(V, funcs, w, 0, maxima, parity);
}

// the black pass: the second half of an iteration
template <typename VType, typename Funcs>
__global__ void IteratePoisson_NNeu_SOR_black(cuVEC_VC<VType>& V, Funcs& funcs, float w, SorMaxima& maxima, int parity)
{
    sor_colour(V, funcs, w, 1, maxima, parity);
}

// the cells of one seam pass of the odd periodic axes (red_black::seam_cell: no two of them face
// neighbours), a thread per cell of the seam faces, their largest change and value joined to
// those of the colour passes
template <typename VType, typename Funcs>
__global__ void IteratePoisson_NNeu_SOR_seam(cuVEC_VC<VType>& V, Funcs& funcs, float w, int seam_pass, SorMaxima& maxima, int parity)
{
    const int t = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    bool take = false;
    float change = 0.0f, value = 0.0f;
    if (V.n.dim() <= V.ngbrFlags_size) {
        const int idx = red_black::seam_cell(V.n, red_black::odd_periodic_axes(V), seam_pass, t);
        if (static_cast<std::size_t>(idx) < V.n.dim()) {
            take = sor_cell(V, funcs, w, idx, change, value);
        }
    }
    cu_reduce::reduction_max(change, take, maxima.change[parity]);
    cu_reduce::reduction_max(value, take, maxima.value[parity]);
}

// The seam passes of an n grid with the odd periodic axes given (red_black::odd_periodic_axes):
// none without such an axis.
template <typename VType, typename Funcs>
void launch_sor_seam(cu_ptr<cuVEC_VC<VType>> V, cu_ptr<Funcs> funcs, float w, const cuSZ3& n, int axes, cu_ptr<SorMaxima> maxima,
                     int parity)
{
    const std::size_t threads = red_black::seam_threads(n.x, n.y, n.z, axes);
    for (int p = 0; p < red_black::seam_passes(axes); p++)
        cu_launch((IteratePoisson_NNeu_SOR_seam<VType, Funcs>), threads, V, funcs, w, p, maxima, parity);
}

} // namespace cu_poisson

// One iteration (red, then black cells, then the seam cells of odd periodic axes) of an array of
// the shape given (its host copy: n and the periodic switches), the largest change and the largest
// magnitude of the values updated merged into pair `parity` of maxima (the host array's
// IteratePoisson_NNeu_SOR returns them). Nothing is read back.
template <typename VType, typename Funcs>
void IteratePoisson_NNeu_SOR(cu_ptr<cuVEC_VC<VType>> V, cu_ptr<Funcs> funcs, float w, const gpu_detail::HostShape& shape,
                             cu_ptr<SorMaxima> maxima, int parity)
{
    static_assert(std::is_trivially_copyable_v<Funcs>, "callback records are copied to the device");
    const std::size_t cells = shape.n.dim();
    if (cells == 0) return;
    cu_launch((cu_poisson::IteratePoisson_NNeu_SOR_red<VType, Funcs>), cells, V, funcs, w, maxima, parity);
    cu_launch((cu_poisson::IteratePoisson_NNeu_SOR_black<VType, Funcs>), cells, V, funcs, w, maxima, parity);
    cu_poisson::launch_sor_seam(V, funcs, w, shape.n,
                                red_black::odd_periodic_axes(shape.n.x, shape.n.y, shape.n.z, shape.pbc_x, shape.pbc_y, shape.pbc_z), maxima,
                                parity);
}

// One iteration on its own, its largest change and largest value read back.
template <typename VType, typename Funcs>
cuVAL2<float> IteratePoisson_NNeu_SOR(cu_ptr<cuVEC_VC<VType>> V, cu_ptr<Funcs> funcs, float w)
{
    cu_obj<SorMaxima> maxima;
    if (maxima.is_null() || set_gpu_value(maxima.dev(), SorMaxima{}) != cudaSuccess) return cuVAL2<float>();
    IteratePoisson_NNeu_SOR(V, funcs, w, cuVEC_VC<VType>::get_shape(V), maxima.dev(), 0);
    const SorMaxima m = get_gpu_value(maxima.dev());
    return cuVAL2<float>(VAL2<float>(m.change[0], m.value[0]));
}
