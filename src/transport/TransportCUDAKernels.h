#pragma once

// Device helpers of the transport kernels: gradients, curls and second derivatives by the host
// array's rules, stencil averages and the cell holding a position, the magnetic cell under an
// electric one. Include from .cu files only.

#include <cmath>
#include <type_traits>

#include "gpu/cuReductions.h"
#include "gpu/cuVEC_VC.h"
#include "gpu/cuVEC_VC_oper.h"
#include "gpu/cuVEC_VC_poisson.h"
#include "meshes/ManagedMeshCUDA.h"
#include "transport/TransportCell.h"

namespace transport_cuda_kernels {

using F3 = VAL3<float>;
using F33 = VAL3<VAL3<float>>;

// the gradient of a scalar array at a cell by the first-derivative rule of the host array
template <vc_detail::Bnd bnd, bool dirichlet>
__device__ inline cuReal3 gradient(const cuVEC_VC<float>& a, int idx)
{
    const int32_t f = a.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return cuReal3(0.0f, 0.0f, 0.0f);
    const VCView<float, float> v = a.view();
    return cuReal3(vc_first_derivative<0, bnd, dirichlet>(v, idx, f, 0.0f), vc_first_derivative<1, bnd, dirichlet>(v, idx, f, 0.0f),
                   vc_first_derivative<2, bnd, dirichlet>(v, idx, f, 0.0f));
}

// the same with the non-homogeneous Neumann values b along the three axes
__device__ inline cuReal3 gradient_nneu(const cuVEC_VC<float>& a, int idx, const F3& b)
{
    const int32_t f = a.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return cuReal3(0.0f, 0.0f, 0.0f);
    const VCView<float, float> v = a.view();
    return cuReal3(vc_first_derivative<0, vc_detail::Bnd::nneu, true>(v, idx, f, b.x),
                   vc_first_derivative<1, vc_detail::Bnd::nneu, true>(v, idx, f, b.y),
                   vc_first_derivative<2, vc_detail::Bnd::nneu, true>(v, idx, f, b.z));
}

// the gradient rows (d/dx, d/dy, d/dz of the three components) of a vector array, homogeneous
// Neumann (the host's grad_neu of a vector array)
__device__ inline F33 gradient3(const cuVEC_VC<cuReal3>& a, int idx)
{
    const int32_t f = a.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return F33();
    const VCView<cuReal3, float> v = a.view();
    const cuReal3 zero(0.0f, 0.0f, 0.0f);
    return F33(vc_first_derivative<0, vc_detail::Bnd::neu, false>(v, idx, f, zero),
               vc_first_derivative<1, vc_detail::Bnd::neu, false>(v, idx, f, zero),
               vc_first_derivative<2, vc_detail::Bnd::neu, false>(v, idx, f, zero));
}

// the same with the non-homogeneous Neumann rows b (grad_nneu)
__device__ inline F33 gradient3_nneu(const cuVEC_VC<cuReal3>& a, int idx, const F33& b)
{
    const int32_t f = a.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return F33();
    const VCView<cuReal3, float> v = a.view();
    return F33(vc_first_derivative<0, vc_detail::Bnd::nneu, false>(v, idx, f, cuReal3(b.x)),
               vc_first_derivative<1, vc_detail::Bnd::nneu, false>(v, idx, f, cuReal3(b.y)),
               vc_first_derivative<2, vc_detail::Bnd::nneu, false>(v, idx, f, cuReal3(b.z)));
}

// The second derivatives d2/dx2 and d2/dy2 of a vector array at a cell, homogeneous Neumann
// (the host's dxx_neu, dyy_neu)
template <int axis>
__device__ inline F3 second_derivative3(const cuVEC_VC<cuReal3>& a, int idx)
{
    const int32_t f = a.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return F3();
    return F3(vc_second_derivative<axis, vc_detail::Bnd::neu>(a.view(), idx, f, cuReal3(0.0f, 0.0f, 0.0f)));
}

// The mixed derivative d2/dxdy of a vector array at a cell (the host's dxy_neu): differences along
// y in the columns at x+1, x and x-1 that the flags show; a column without the cells for a y
// difference contributes none, and no cell outside the array is read.
__device__ inline F3 dxy_neu(const cuVEC_VC<cuReal3>& a, int idx)
{
    const int32_t f = a.ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return F3();
    const cuReal3* V = a.quantity;
    const int nx = static_cast<int>(a.n.x);
    const float denom = 4.0f * a.h.x * a.h.y;
    auto at = [&](int i, int j) { return F3(V[idx + i + j * nx]); };

    constexpr int32_t diag4 = NGBR_PXPY | NGBR_PXNY | NGBR_NXPY | NGBR_NXNY;
    if ((f & diag4) == diag4) return (at(1, 1) + at(-1, -1) - at(1, -1) - at(-1, 1)) / denom;
    if (!(f & NGBR_MIXED_XY)) return F3();

    auto dy_minus_column = [&]() {
        if ((f & (NGBR_NXPY | NGBR_NXNY)) == (NGBR_NXPY | NGBR_NXNY)) return at(-1, 1) - at(-1, -1);
        if ((f & NGBR_NX) && (f & NGBR_NXPY)) return at(-1, 1) - at(-1, 0);
        if ((f & NGBR_NX) && (f & NGBR_NXNY)) return at(-1, 0) - at(-1, -1);
        return F3();
    };

    // +x column
    bool have_plus = true;
    F3 dyp;
    if ((f & (NGBR_PXPY | NGBR_PXNY)) == (NGBR_PXPY | NGBR_PXNY)) dyp = at(1, 1) - at(1, -1);
    else if ((f & NGBR_PX) && (f & NGBR_PXPY)) dyp = at(1, 1) - at(1, 0);
    else if ((f & NGBR_PX) && (f & NGBR_PXNY)) dyp = at(1, 0) - at(1, -1);
    else have_plus = false;

    if (have_plus) {
        if ((f & NGBR_Y) == NGBR_Y) return (dyp - (at(0, 1) - at(0, -1))) / denom;
        if (f & NGBR_PY) return (dyp - (at(0, 1) - at(0, 0))) / denom;
        if (f & NGBR_NY) return (dyp - (at(0, 0) - at(0, -1))) / denom;
        return (dyp - dy_minus_column()) / denom;
    }

    // centre column in place of the +x column
    F3 dy0;
    if ((f & NGBR_Y) == NGBR_Y) dy0 = at(0, 1) - at(0, -1);
    else if (f & NGBR_PY) dy0 = at(0, 1) - at(0, 0);
    else if (f & NGBR_NY) dy0 = at(0, 0) - at(0, -1);
    return (dy0 - dy_minus_column()) / denom;
}

// the in-plane derivatives of m at magnetic cell j (M's derivatives times 1/Ms; the host's
// inplane_derivatives)
__device__ inline transport_cell::InPlaneDerivatives<float> inplane_derivatives(const cuVEC_VC<cuReal3>& M, int j, float inv_Ms)
{
    const F33 g = gradient3(M, j);
    return {g.x * inv_Ms, g.y * inv_Ms, second_derivative3<0>(M, j) * inv_Ms, second_derivative3<1>(M, j) * inv_Ms, dxy_neu(M, j) * inv_Ms};
}

// the curl from the gradient rows
__device__ inline F3 curl_of(const F33& g) { return F3(g.y.z - g.z.y, g.z.x - g.x.z, g.x.y - g.y.x); }

// Cell bounds of a position in cell units, nudged against rounding as the host array's are; the
// nudge is wider in single precision, where positions formed from rectangles and cell sizes are
// off by some ulps (a position on a cell face must not reach into the next cell).
__device__ inline float floor_cell(float a) { return floorf(a + fminf(fabsf(a) * 1e-5f, 1e-4f)); }
__device__ inline float ceil_cell(float a) { return ceilf(a - fminf(fabsf(a) * 1e-5f, 1e-4f)); }

// The average of an array over the box of size q centred at p (relative to the array's
// rectangle), each cell weighted by its closeness to p (the host array's weighted_average), of
// the values read(cell) (the array's own, or read in a wider type): the sums are taken in the
// type that read gives, the weights' sum in its real type.
template <typename Array, typename Read>
__device__ inline auto weighted_average_of(const Array& a, const cuReal3& p, const cuReal3& q, const Read& read)
{
    using Value = std::remove_cvref_t<decltype(read(0))>;
    using Acc = std::conditional_t<std::is_same_v<Value, float> || std::is_same_v<Value, double>, Value, F3>;
    using Weight = std::conditional_t<std::is_same_v<Value, double>, double, float>;
    const float ps[3] = {p.x, p.y, p.z}, qs[3] = {q.x, q.y, q.z}, hs[3] = {a.h.x, a.h.y, a.h.z};
    const int nn[3] = {static_cast<int>(a.n.x), static_cast<int>(a.n.y), static_cast<int>(a.n.z)};
    int lo[3], hi[3];
    for (int c = 0; c < 3; c++) {
        const float first = floor_cell((ps[c] - qs[c] / 2) / hs[c]);
        const float end = ceil_cell((ps[c] + qs[c] / 2) / hs[c]);
        lo[c] = first > 0.0f ? static_cast<int>(fminf(first, static_cast<float>(nn[c]))) : 0;
        hi[c] = end > 0.0f ? static_cast<int>(fminf(end, static_cast<float>(nn[c]))) : 0;
    }
    const float d = cuReal3((a.h.x + q.x) / 2, (a.h.y + q.y) / 2, (a.h.z + q.z) / 2).norm();
    Acc S{};
    Weight W = 0;
    for (int k = lo[2]; k < hi[2]; k++)
        for (int j = lo[1]; j < hi[1]; j++)
            for (int i = lo[0]; i < hi[0]; i++) {
                const cuReal3 c((i + 0.5f) * a.h.x, (j + 0.5f) * a.h.y, (k + 0.5f) * a.h.z);
                const float w = d - (c - p).norm();
                S += read(i + nn[0] * (j + nn[1] * k)) * static_cast<Weight>(w);
                W += w;
            }
    if (W != Weight(0)) return Acc(S / W);
    return S;
}

// the same of the array's own values
template <typename Array>
__device__ inline auto weighted_average(const Array& a, const cuReal3& p, const cuReal3& q)
{
    return weighted_average_of(a, p, q, [&a](int idx) { return a.quantity[idx]; });
}

// the cell of an array holding a position relative to its rectangle (clamped into the array)
template <typename Array>
__device__ inline int cell_at(const Array& a, const cuReal3& r)
{
    auto axis = [](float p, float hc, int n) {
        const float c = floor_cell(p / hc);
        return static_cast<int>(fminf(fmaxf(c, 0.0f), static_cast<float>(n) - 1.0f));
    };
    const int nx = static_cast<int>(a.n.x), ny = static_cast<int>(a.n.y), nz = static_cast<int>(a.n.z);
    return axis(r.x, a.h.x, nx) + nx * (axis(r.y, a.h.y, ny) + ny * axis(r.z, a.h.z, nz));
}

// the centre of a cell relative to the array's rectangle
template <typename Array>
__device__ inline cuReal3 cell_centre(const Array& a, int idx)
{
    const int nx = static_cast<int>(a.n.x), ny = static_cast<int>(a.n.y);
    return cuReal3((idx % nx + 0.5f) * a.h.x, ((idx / nx) % ny + 0.5f) * a.h.y, (idx / (nx * ny) + 0.5f) * a.h.z);
}

// the cell of grid "to" holding the centre of cell idx of grid "from" over the same rectangle (the
// CPU's GridCellOf, the nudge widened for single precision); the identity on equal grids
template <typename From, typename To>
__device__ inline int grid_cell_of(const From& from, const To& to, int idx)
{
    if (from.n.x == to.n.x && from.n.y == to.n.y && from.n.z == to.n.z) return idx;
    const int nx = static_cast<int>(from.n.x), ny = static_cast<int>(from.n.y);
    const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
    auto axis = [](float x, int n) {
        const float c = floorf(x + fminf(fabsf(x) * 1e-5f, 1e-4f));
        return c < 0.0f ? 0 : (c > static_cast<float>(n - 1) ? n - 1 : static_cast<int>(c));
    };
    const int tx = static_cast<int>(to.n.x), ty = static_cast<int>(to.n.y), tz = static_cast<int>(to.n.z);
    return axis((i + 0.5f) * from.h.x / to.h.x, tx) + tx * (axis((j + 0.5f) * from.h.y / to.h.y, ty) + ty * axis((k + 0.5f) * from.h.z / to.h.z, tz));
}

// parameters at a position relative to the mesh (the CPU's update_parameters_at_position: the
// temperature of the Temp cell holding it where Temp has cells)
template <typename... Pairs>
__device__ inline void update_parameters_at_position(const ManagedMeshCUDA& mesh, const cuReal3& p, Pairs&&... pairs)
{
    if (mesh.has_temperature()) {
        managed_mesh_detail::PointSite site{mesh, p, mesh.temperature_at(p)};
        managed_mesh_detail::walk_full(site, pairs...);
    }
    else {
        managed_mesh_detail::PointSite site{mesh, p, 0.0f};
        managed_mesh_detail::walk_spatial(site, pairs...);
    }
}

// The geometry of thread t's cell in a contact box: the primary array V's cell c1 (in range,
// non-empty, marked as a contact cell) and its neighbour c2 along the contact's shift, the
// stencil of the secondary average, and the positions relative to the secondary array Vs of the
// cell (relpos) and of the secondary's first point (relpos_s). False where t names no such cell.
struct ContactCellGeometry {
    int c1, c2;
    cuReal3 hp, hs, stencil, relpos, relpos_s;
    float hpn, hsn, hmax;
};

// the primary mesh's origin less the secondary's
template <typename PrimaryArray, typename SecondaryArray>
__device__ inline cuReal3 contact_origin_shift(const PrimaryArray& V, const SecondaryArray& Vs)
{
    return cuReal3(V.rect.s.x - Vs.rect.s.x, V.rect.s.y - Vs.rect.s.y, V.rect.s.z - Vs.rect.s.z);
}

template <typename PrimaryArray, typename SecondaryArray, typename Contact>
__device__ inline bool contact_cell_geometry(const PrimaryArray& V, const SecondaryArray& Vs, const Contact& c, int t, ContactCellGeometry& g)
{
    const int bx = c.box_ex - c.box_sx, by = c.box_ey - c.box_sy;
    const int i = c.box_sx + t % bx, j = c.box_sy + (t / bx) % by, k = c.box_sz + t / (bx * by);
    const int nx = static_cast<int>(V.n.x), ny = static_cast<int>(V.n.y), nz = static_cast<int>(V.n.z);
    if (i < 0 || i >= nx || j < 0 || j >= ny || k < 0 || k >= nz) return false;
    const int c1 = i + nx * (j + ny * k);
    if (static_cast<std::size_t>(c1) >= V.ngbrFlags_size) return false;
    const int32_t f = V.ngbrFlags[c1];
    if (!(f & NGBR_NOTEMPTY) || !(f & NGBR_CMBND)) return false;
    const int i2 = i + c.shift_x, j2 = j + c.shift_y, k2 = k + c.shift_z;
    if (i2 < 0 || i2 >= nx || j2 < 0 || j2 >= ny || k2 < 0 || k2 >= nz) return false;
    g.c1 = c1;
    g.c2 = i2 + nx * (j2 + ny * k2);

    const cuReal3 hp = c.hshift_primary, hs = c.hshift_secondary;
    g.hp = hp;
    g.hs = hs;
    g.stencil = cuReal3(V.h.x - fabsf(hp.x) + fabsf(hs.x), V.h.y - fabsf(hp.y) + fabsf(hs.y), V.h.z - fabsf(hp.z) + fabsf(hs.z));
    const cuReal3 offset((V.rect.s.x - Vs.rect.s.x) + (hp.x + hs.x) * 0.5f, (V.rect.s.y - Vs.rect.s.y) + (hp.y + hs.y) * 0.5f,
                         (V.rect.s.z - Vs.rect.s.z) + (hp.z + hs.z) * 0.5f);
    g.relpos = cuReal3((i + 0.5f) * V.h.x + offset.x, (j + 0.5f) * V.h.y + offset.y, (k + 0.5f) * V.h.z + offset.z);
    g.relpos_s = cuReal3(g.relpos.x + hs.x, g.relpos.y + hs.y, g.relpos.z + hs.z);
    g.hpn = hp.norm();
    g.hsn = hs.norm();
    g.hmax = g.hpn > g.hsn ? g.hpn : g.hsn;
    return true;
}

// The current the potential leaves unbalanced in the cells of V, summed in magnitude into *sum:
// per cell with an equation of the record's SOR pass (Funcs as the pass takes it: Poisson_RHS and
// bdiff), the imbalance of that equation as a current (the host module's
// Transport::UnbalancedCurrent). Composite-media cells have none of their own, but where the
// record has contact faces, whose equations take them.
template <typename Funcs>
__global__ void unbalanced_current(cuVEC_VC<float>& V, cuVEC_VC<float>& elC, Funcs& funcs, float* sum)
{
    const int idx = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
    const int cells = static_cast<int>(V.n.dim());
    bool take = false;
    float value = 0.0f;
    if (idx < cells && static_cast<std::size_t>(idx) < V.ngbrFlags_size && static_cast<std::size_t>(cells) == elC.n.dim()) {
        const PoissonWeights<float> pw = poisson_weights(V.h.x, V.h.y, V.h.z, 1.0f);
        auto rhs = [&funcs](int c) { return funcs.Poisson_RHS(c); };
        auto bdiff = [&funcs](int c) { return funcs.bdiff(c); };
        float r = 0.0f;
        bool has = false;
        if constexpr (cu_poisson::HasContactFaces<Funcs>) {
            if (funcs.contact.count > 0)
                has = poisson_sor_update<true>(V.view(), idx, V.ngbrFlags[idx], pw, rhs, bdiff, r, transport_cell::CellImbalance<float>{V.quantity},
                                               funcs.contact);
            else has = poisson_sor_update<true>(V.view(), idx, V.ngbrFlags[idx], pw, rhs, bdiff, r, transport_cell::CellImbalance<float>{V.quantity});
        }
        else has = poisson_sor_update<true>(V.view(), idx, V.ngbrFlags[idx], pw, rhs, bdiff, r, transport_cell::CellImbalance<float>{V.quantity});
        if (has) {
            value = transport_cell::unbalanced_cell_current(r, elC.quantity[idx], V.h.x * V.h.y * V.h.z / pw.hmax2);
            take = true;
        }
    }
    cu_reduce::reduction_sum(value, take, *sum);
}

}  // namespace transport_cuda_kernels
