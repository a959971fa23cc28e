#pragma once

// VEC_VC: finite-difference operators. Each takes a linear cell index and returns the derivative at
// that cell; the cell's flag word decides, axis by axis, which stencil is used. Pure reads: called
// concurrently from the parallel loops of the callers. Included by VEC_VC.h.
//
// First derivative along an axis, first rule that applies:
//   both neighbours: central difference; Dirichlet face (double arrays, grad only): ghost value 2D - V0;
//   composite-media face: one-sided difference over the full cell; no neighbour: 0;
//   one neighbour and periodic: the image at the far end (times the sign of the periodic switch);
//   one neighbour otherwise: Neumann (missing value V0), non-homogeneous Neumann (V0 -+ h*b) or one-sided.
// Second derivative: both: (V+ + V- - 2V0) * (1/h^2); composite-media axis or no neighbour: 0;
//   periodic image; (Robin term, on a face that is not periodic); Neumann (Vn - V0)/h^2,
//   non-homogeneous Neumann (Vn - V0 -+ h*b)/h^2.

#include <cmath>

#include "core/HostDevice.h"

template <typename VType>
template <int axis>
inline int VEC_VC<VType>::stride() const
{
    if constexpr (axis == 0) return 1;
    else if constexpr (axis == 1) return static_cast<int>(n.x);
    else return static_cast<int>(n.x * n.y);
}

template <typename VType>
template <int axis>
inline int VEC_VC<VType>::image_offset() const
{
    if constexpr (axis == 0) return static_cast<int>(n.x) - 1;
    else if constexpr (axis == 1) return static_cast<int>(n.x * (n.y - 1));
    else return static_cast<int>(n.x * n.y * (n.z - 1));
}

template <typename VType>
template <int axis>
inline double VEC_VC<VType>::hcell() const
{
    if constexpr (axis == 0) return h.x;
    else if constexpr (axis == 1) return h.y;
    else return h.z;
}

template <typename VType>
template <int axis>
inline double VEC_VC<VType>::pbc_sign() const
{
    if constexpr (axis == 0) return pbc_x > 0 ? 1.0 : -1.0;
    else if constexpr (axis == 1) return pbc_y > 0 ? 1.0 : -1.0;
    else return pbc_z > 0 ? 1.0 : -1.0;
}

namespace vc_detail {
// a non-empty cell with both neighbours along every axis
inline bool is_interior(int32_t f)
{
    constexpr int32_t all = NGBR_NOTEMPTY | NGBR_X | NGBR_Y | NGBR_Z;
    return (f & all) == all;
}

// a non-empty cell with both neighbours along one axis
template <int axis>
inline bool is_interior_along(int32_t f)
{
    constexpr int32_t all = NGBR_NOTEMPTY | AxisBits<axis>::P | AxisBits<axis>::N;
    return (f & all) == all;
}

// Calls fn out of line. The boundary stencils are long: kept out of the operators, they leave the
// interior stencils small enough to be inlined into the cell loops of the callers.
template <typename Fn>
[[gnu::noinline]] auto out_of_line(const Fn& fn)
{
    return fn();
}

// 1/hx^2, 1/hy^2, 1/hz^2 of the interior second differences, from a single division
inline DBL3 interior_inv_h2(const DBL3& h)
{
    const double hx2 = h.x * h.x, hy2 = h.y * h.y, hz2 = h.z * h.z;
    const double p = 1.0 / (hx2 * hy2 * hz2);
    return DBL3(p * hy2 * hz2, p * hx2 * hz2, p * hx2 * hy2);
}

// The second difference along one axis at a cell with both neighbours, times c = 1/h^2 of the axis
template <typename VType>
inline VType interior_d2(const VType* V, int idx, int st, const VType& V2, double c)
{
    return (V[idx + st] + V[idx - st] - V2) * c;
}

// The central first difference along one axis at a cell with both neighbours
template <typename VType>
inline VType central_d1(const VType* V, int idx, int st, double h)
{
    return (V[idx + st] - V[idx - st]) / (2.0 * h);
}

// The 7-point Laplacian at a cell with all six neighbours (sy, sz: the strides along y and z;
// c: interior_inv_h2 of the cell size)
template <typename VType>
inline VType interior_delsq(const VType* V, int idx, int sy, int sz, const DBL3& c)
{
    // offsets from the cell's own address: no index arithmetic per neighbour
    const VType* Vc = V + idx;
    const VType V2 = Vc[0] * 2.0;
    return interior_d2(Vc, 0, 1, V2, c.x) + interior_d2(Vc, 0, sy, V2, c.y) + interior_d2(Vc, 0, sz, V2, c.z);
}

// One term of the interior Laplacian on its own (st: the stride along the axis)
template <int axis, typename VType>
inline VType interior_d2_along(const VType* V, int idx, int st, const DBL3& h)
{
    const DBL3 c = interior_inv_h2(h);
    const double ca = axis == 0 ? c.x : (axis == 1 ? c.y : c.z);
    return interior_d2(V, idx, st, V[idx] * 2.0, ca);
}

// The gradient at a cell with all six neighbours: DBL3 for a scalar array, rows d/dx, d/dy, d/dz
// of the components for a vector array
template <typename Grad, typename VType>
inline Grad interior_grad(const VType* V, int idx, int sy, int sz, const DBL3& h)
{
    return Grad(central_d1(V, idx, 1, h.x), central_d1(V, idx, sy, h.y), central_d1(V, idx, sz, h.z));
}
} // namespace vc_detail

// A view of a flagged cell array for the operators shared by the host array and its GPU twin:
// values, flag words (the extended words null without them), cell counts and sizes in the real
// type R of the array's geometry (double on the host, float on the GPU), periodic switches, the
// Dirichlet face values (-x, +x, -y, +y, -z, +z) and the Robin pairs.
template <typename VType, typename R>
struct VCView {
    const VType* V;
    const int32_t* flags;
    const int32_t* flags2;
    int nx, ny, nz;
    R hx, hy, hz;
    int pbc_x, pbc_y, pbc_z;
    const VType* dirichlet[6];
    // Robin pairs (coefficient, outside value) of the -x, +x, -y, +y, -z, +z faces and of faces
    // next to empty cells
    VAL2<R> robin[7];

    template <int axis>
    TAVIK_HD int stride() const
    {
        if constexpr (axis == 0) return 1;
        else if constexpr (axis == 1) return nx;
        else return nx * ny;
    }
    template <int axis>
    TAVIK_HD int image_offset() const
    {
        if constexpr (axis == 0) return nx - 1;
        else if constexpr (axis == 1) return nx * (ny - 1);
        else return nx * ny * (nz - 1);
    }
    template <int axis>
    TAVIK_HD R hcell() const
    {
        if constexpr (axis == 0) return hx;
        else if constexpr (axis == 1) return hy;
        else return hz;
    }
    template <int axis>
    TAVIK_HD R pbc_sign() const
    {
        const int p = axis == 0 ? pbc_x : (axis == 1 ? pbc_y : pbc_z);
        return p > 0 ? R(1) : R(-1);
    }
    // the Dirichlet value of the face of the axis (plus: the + face) at the cell's face position
    template <int axis>
    TAVIK_HD VType dirichlet_value(int idx, bool plus_face) const
    {
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        const VType* face = dirichlet[2 * axis + (plus_face ? 1 : 0)];
        if constexpr (axis == 0) return face[j + ny * k];
        else if constexpr (axis == 1) return face[i + nx * k];
        else return face[i + nx * j];
    }
};

// First derivative along one axis at the non-empty cell idx of flag word f; b is the boundary
// derivative along this axis (non-homogeneous Neumann). With dirichlet, a Dirichlet value lies
// on the face: the ghost cell beyond it holds 2D - V0.
template <int axis, vc_detail::Bnd bnd, bool dirichlet, typename VType, typename R, typename BType>
TAVIK_HD inline VType vc_first_derivative(const VCView<VType, R>& v, int idx, int32_t f, const BType& b)
{
    using AB = vc_detail::AxisBits<axis>;
    const VType* V = v.V;
    const int st = v.template stride<axis>();
    const R hh = v.template hcell<axis>();

    if ((f & (AB::P | AB::N)) == (AB::P | AB::N)) return (V[idx + st] - V[idx - st]) / (R(2) * hh);

    if constexpr (dirichlet) {
        if (v.flags2) {
            const int32_t f2 = v.flags2[idx];
            if (f2 & AB::D2N) return (V[idx + st] + V[idx] - v.template dirichlet_value<axis>(idx, false) * R(2)) / (R(2) * hh);
            if (f2 & AB::D2P) return (v.template dirichlet_value<axis>(idx, true) * R(2) - V[idx] - V[idx - st]) / (R(2) * hh);
        }
    }

    if constexpr (bnd != vc_detail::Bnd::sided) {
        if (f & AB::CMB) {
            if (f & AB::P) return (V[idx + st] - V[idx]) / hh;
            if (f & AB::N) return (V[idx] - V[idx - st]) / hh;
            return VType();
        }
    }

    if (!(f & (AB::P | AB::N))) return VType();

    if (f & AB::PBC) {
        const R s = v.template pbc_sign<axis>();
        const int img = v.template image_offset<axis>();
        if (f & AB::P) return (V[idx + st] - V[idx + img] * s) / (R(2) * hh);
        return (V[idx - img] * s - V[idx - st]) / (R(2) * hh);
    }

    if constexpr (bnd == vc_detail::Bnd::neu) {
        if (f & AB::P) return (V[idx + st] - V[idx]) / (R(2) * hh);
        return (V[idx] - V[idx - st]) / (R(2) * hh);
    }
    else if constexpr (bnd == vc_detail::Bnd::nneu) {
        if (f & AB::P) return ((V[idx + st] - V[idx]) / hh + b) * R(0.5);
        return ((V[idx] - V[idx - st]) / hh + b) * R(0.5);
    }
    else {
        if (f & AB::P) return (V[idx + st] - V[idx]) / hh;
        return (V[idx] - V[idx - st]) / hh;
    }
}

// 1/h^2 along the axis as the interior second differences take it: in double precision from one
// division (interior_inv_h2); in single precision, where the product of the three squares of
// nanometre cells underflows, by its own division
template <int axis, typename R>
TAVIK_HD inline R vc_inv_h2(R hx, R hy, R hz)
{
    if constexpr (sizeof(R) < sizeof(double)) {
        const R ha = axis == 0 ? hx : (axis == 1 ? hy : hz);
        return R(1) / (ha * ha);
    }
    const R hx2 = hx * hx, hy2 = hy * hy, hz2 = hz * hz;
    const R p = R(1) / (hx2 * hy2 * hz2);
    if constexpr (axis == 0) return p * hy2 * hz2;
    else if constexpr (axis == 1) return p * hx2 * hz2;
    else return p * hx2 * hy2;
}

// Second derivative along one axis at the non-empty cell idx of flag word f; b is the boundary
// derivative along this axis (non-homogeneous Neumann).
template <int axis, vc_detail::Bnd bnd, typename VType, typename R, typename BType>
TAVIK_HD inline VType vc_second_derivative(const VCView<VType, R>& v, int idx, int32_t f, const BType& b)
{
    using AB = vc_detail::AxisBits<axis>;
    const VType* V = v.V;
    const int st = v.template stride<axis>();
    const R hh = v.template hcell<axis>();
    const R h2 = hh * hh;

    if ((f & (AB::P | AB::N)) == (AB::P | AB::N))
        return (V[idx + st] + V[idx - st] - V[idx] * R(2)) * vc_inv_h2<axis>(v.hx, v.hy, v.hz);
    if (f & AB::CMB) return VType();
    if (!(f & (AB::P | AB::N))) return VType();

    if (f & AB::PBC) {
        const R s = v.template pbc_sign<axis>();
        const int img = v.template image_offset<axis>();
        if (f & AB::P) return (V[idx + st] + V[idx + img] * s - V[idx] * R(2)) / h2;
        return (V[idx - st] + V[idx - img] * s - V[idx] * R(2)) / h2;
    }

    if constexpr (bnd == vc_detail::Bnd::nneu) {
        if (f & AB::P) return (V[idx + st] - V[idx] - b * hh) / h2;
        return (V[idx - st] - V[idx] + b * hh) / h2;
    }
    else {
        if (f & AB::P) return (V[idx + st] - V[idx]) / h2;
        return (V[idx - st] - V[idx]) / h2;
    }
}

// Second derivative along one axis of a scalar array with Robin faces (K: the conductivity), on
// the values V (indexed as the array's cells: its own values, or a reader that gives them in a
// wider type) in the arithmetic of R, the view's geometry taken over into R.
template <int axis, typename R, typename G, typename Values>
TAVIK_HD inline R vc_second_derivative_robin(const VCView<G, G>& v, const Values& V, int idx, int32_t f, R K)
{
    using AB = vc_detail::AxisBits<axis>;
    const int st = v.template stride<axis>();
    const R hh = static_cast<R>(v.template hcell<axis>());
    const R h2 = hh * hh;

    if ((f & (AB::P | AB::N)) == (AB::P | AB::N))
        return (V[idx + st] + V[idx - st] - V[idx] * R(2)) * vc_inv_h2<axis, R>(static_cast<R>(v.hx), static_cast<R>(v.hy), static_cast<R>(v.hz));
    if (!(f & (AB::P | AB::N))) return R(0);

    // a mesh end along a periodic axis is no boundary: the heat flows on to the image at the
    // other end, whatever Robin pair the face holds (the face flags are set from the faces alone)
    if (f & AB::PBC) {
        const R s = static_cast<R>(v.template pbc_sign<axis>());
        const int img = v.template image_offset<axis>();
        if (f & AB::P) return (V[idx + st] + s * V[idx + img] - R(2) * V[idx]) / h2;
        return (V[idx - st] + s * V[idx - img] - R(2) * V[idx]) / h2;
    }

    if (v.flags2) {
        const int32_t f2 = v.flags2[idx];
        if (f2 & (AB::R2N | AB::R2P)) {
            // - side Robin face: the + neighbour exists, and the reverse
            const bool minus_side = (f2 & AB::R2N) != 0;
            const VAL2<G> pair = (f2 & NGBR2_ROBIN_VOID) ? v.robin[6] : v.robin[2 * axis + (minus_side ? 0 : 1)];
            const R Vn = minus_side ? V[idx + st] : V[idx - st];
            const R ah = static_cast<R>(pair.x) * hh / K;
            return ((R(1) + ah / R(2)) * Vn + ah * static_cast<R>(pair.y) - (R(1) + R(3) * ah / R(2)) * V[idx]) / h2;
        }
    }

    if (f & AB::P) return (V[idx + st] - V[idx]) / h2;
    return (V[idx - st] - V[idx]) / h2;
}

// the same on the array's own values, in the precision of its geometry
template <int axis, typename R>
TAVIK_HD inline R vc_second_derivative_robin(const VCView<R, R>& v, int idx, int32_t f, R K)
{
    return vc_second_derivative_robin<axis>(v, v.V, idx, f, K);
}

// The Laplacian of the boundary cell idx of a contact along the two axes of the contact plane, on
// the stencil of the over-relaxation pass (VEC_VC_poisson.h: both neighbours; a Dirichlet face
// with its face value; one neighbour as a homogeneous Neumann face; no periodic images), as the
// terms of CmbndPlaneTerms (VEC_VC_cmbnd.h).
template <int axis, typename VType, typename R>
TAVIK_HD inline void vc_cmbnd_plane_axis(const VCView<VType, R>& v, int idx, int32_t f, int32_t f2, const VType* b, CmbndPlaneTerms<VType, R>& t)
{
    using AB = vc_detail::AxisBits<axis>;
    const VType* V = v.V;
    const int st = v.template stride<axis>();
    const R hh = v.template hcell<axis>();
    const R inv_h2 = R(1) / (hh * hh);
    if ((f & (AB::P | AB::N)) == (AB::P | AB::N)) {
        t.off += (V[idx + st] + V[idx - st]) * inv_h2;
        t.self += R(2) * inv_h2;
    }
    else if (f2 & AB::D2N) {
        t.off += (V[idx + st] + v.template dirichlet_value<axis>(idx, false) * R(2)) * inv_h2;
        t.self += R(3) * inv_h2;
    }
    else if (f2 & AB::D2P) {
        t.off += (V[idx - st] + v.template dirichlet_value<axis>(idx, true) * R(2)) * inv_h2;
        t.self += R(3) * inv_h2;
    }
    else if (f & (AB::P | AB::N)) {
        // a face of the mesh: homogeneous Neumann, or the boundary derivative b of the axis
        const bool plus = (f & AB::P) != 0;
        VType Vn = V[plus ? idx + st : idx - st];
        if (b) Vn = plus ? Vn - b[axis] * hh : Vn + b[axis] * hh;
        t.off += Vn * inv_h2;
        t.self += inv_h2;
    }
}

// The continuity step of a contact extrapolates along the normal with the second derivative
// there, which is the Poisson right-hand side less these terms: the flux a boundary cell passes to
// its neighbours beside the contact (where a face wider than the other mesh's spreads the
// current) then stays in the balance of the two meshes' currents through the contact. b: null, or
// the boundary derivatives along x, y, z of a pass with non-homogeneous Neumann faces.
template <typename VType, typename R>
TAVIK_HD inline CmbndPlaneTerms<VType, R> vc_cmbnd_plane_terms(const VCView<VType, R>& v, int idx, int normal_axis, const VType* b = nullptr)
{
    CmbndPlaneTerms<VType, R> t;
    const int32_t f = v.flags[idx];
    if (!(f & NGBR_NOTEMPTY)) return t;
    const int32_t f2 = v.flags2 ? v.flags2[idx] : 0;
    if (normal_axis != 0) vc_cmbnd_plane_axis<0>(v, idx, f, f2, b, t);
    if (normal_axis != 1) vc_cmbnd_plane_axis<1>(v, idx, f, f2, b, t);
    if (normal_axis != 2) vc_cmbnd_plane_axis<2>(v, idx, f, f2, b, t);
    return t;
}

// the same terms taken together at the cell's present value
template <typename VType, typename R>
TAVIK_HD inline VType vc_cmbnd_plane_delsq(const VCView<VType, R>& v, int idx, int normal_axis, const VType* b = nullptr)
{
    const CmbndPlaneTerms<VType, R> t = vc_cmbnd_plane_terms(v, idx, normal_axis, b);
    return t.off - v.V[idx] * t.self;
}

// The same terms of the other mesh's boundary cells s under the face of the boundary cell c1 of
// p, for contacts whose cells do not face each other one to one across the plane: the average
// over c1's face (by the area each covers) of the terms of the cells of s under it, plus
// w (Vf - V[c1]) / hs^2, Vf the average of p's boundary cells over the faces of those cells. The
// second term is the current a cell of s wider than c1 exchanges with c1's neighbours in p's
// boundary layer, as a share w of c1's own coupling to it (0: none). sc: the cell of s facing
// c1's centre; o: p's origin less s's. With one cell of s under c1, and c1 alone over its face,
// these are exactly the terms of sc.
template <typename VType, typename R, typename R3>
TAVIK_HD inline VType vc_cmbnd_plane_delsq_under(const VCView<VType, R>& p, int c1, const VCView<VType, R>& s, int sc, int normal, const R3& o,
                                                 R w, R hs, const VType* b = nullptr)
{
    const int pn[3] = {p.nx, p.ny, p.nz}, sn[3] = {s.nx, s.ny, s.nz};
    const R ph[3] = {p.hx, p.hy, p.hz}, sh[3] = {s.hx, s.hy, s.hz}, off[3] = {o.x, o.y, o.z};
    const int pi[3] = {c1 % p.nx, (c1 / p.nx) % p.ny, c1 / (p.nx * p.ny)};
    const int si[3] = {sc % s.nx, (sc / s.nx) % s.ny, sc / (s.nx * s.ny)};
    // the face of c1 in s's frame, and the cells of s under it
    R f0[3], f1[3];
    int lo[3], hi[3];
    for (int a = 0; a < 3; a++) {
        f0[a] = off[a] + pi[a] * ph[a];
        f1[a] = f0[a] + ph[a];
        const R tol = sh[a] * R(1e-3);
        lo[a] = a == normal ? si[a] : static_cast<int>((f0[a] + tol) / sh[a]);
        hi[a] = a == normal ? si[a] + 1 : static_cast<int>((f1[a] - tol) / sh[a]) + 1;
        if (lo[a] < 0) lo[a] = 0;
        if (hi[a] > sn[a]) hi[a] = sn[a];
    }
    if ((hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]) == 1 && w == R(0)) return vc_cmbnd_plane_delsq(s, sc, normal, b);

    VType sum{}, single{}, dsum{}, dsingle{};
    R area_sum = R(0);
    int count = 0;
    for (int k = lo[2]; k < hi[2]; k++)
        for (int j = lo[1]; j < hi[1]; j++)
            for (int i = lo[0]; i < hi[0]; i++) {
                const int idx = i + s.nx * (j + s.ny * k);
                if (!(s.flags[idx] & NGBR_NOTEMPTY)) continue;
                const int q[3] = {i, j, k};
                R area = R(1);
                for (int a = 0; a < 3; a++) {
                    if (a == normal) continue;
                    const R e0 = f0[a] > q[a] * sh[a] ? f0[a] : q[a] * sh[a];
                    const R e1 = f1[a] < (q[a] + 1) * sh[a] ? f1[a] : (q[a] + 1) * sh[a];
                    area *= e1 - e0;
                }
                if (!(area > R(0))) continue;
                single = vc_cmbnd_plane_delsq(s, idx, normal, b);
                sum += single * area;
                area_sum += area;
                count++;
                if (w == R(0)) continue;
                // the average of p's boundary cells over this cell's face
                int plo[3], phi[3];
                R g0[3], g1[3];
                for (int a = 0; a < 3; a++) {
                    g0[a] = q[a] * sh[a] - off[a];
                    g1[a] = g0[a] + sh[a];
                    const R tol = ph[a] * R(1e-3);
                    plo[a] = a == normal ? pi[a] : static_cast<int>((g0[a] + tol) / ph[a]);
                    phi[a] = a == normal ? pi[a] + 1 : static_cast<int>((g1[a] - tol) / ph[a]) + 1;
                    if (plo[a] < 0) plo[a] = 0;
                    if (phi[a] > pn[a]) phi[a] = pn[a];
                }
                VType vf{}, vf_single{};
                R parea_sum = R(0);
                int pcount = 0;
                for (int kk = plo[2]; kk < phi[2]; kk++)
                    for (int jj = plo[1]; jj < phi[1]; jj++)
                        for (int ii = plo[0]; ii < phi[0]; ii++) {
                            const int pidx = ii + p.nx * (jj + p.ny * kk);
                            if (!(p.flags[pidx] & NGBR_NOTEMPTY)) continue;
                            const int r[3] = {ii, jj, kk};
                            R parea = R(1);
                            for (int a = 0; a < 3; a++) {
                                if (a == normal) continue;
                                const R e0 = g0[a] > r[a] * ph[a] ? g0[a] : r[a] * ph[a];
                                const R e1 = g1[a] < (r[a] + 1) * ph[a] ? g1[a] : (r[a] + 1) * ph[a];
                                parea *= e1 - e0;
                            }
                            if (!(parea > R(0))) continue;
                            vf_single = p.V[pidx];
                            vf += vf_single * parea;
                            parea_sum += parea;
                            pcount++;
                        }
                if (pcount == 0) continue;
                // (one cell over the face: its value as it is, so that c1 alone leaves no rounding)
                dsingle = ((pcount == 1 ? vf_single : vf * (R(1) / parea_sum)) - p.V[c1]) * (w / (hs * hs));
                dsum += dsingle * area;
            }
    if (count == 0) return vc_cmbnd_plane_delsq(s, sc, normal, b);
    if (count == 1) return single + dsingle;
    return (sum + dsum) * (R(1) / area_sum);
}

// The view of a host array.
template <typename VType>
inline VCView<VType, double> vc_view(const VEC_VC<VType>& a)
{
    return VCView<VType, double>{a.quantity.data(),
                                 a.ngbrFlags.data(),
                                 a.ngbrFlags2.empty() ? nullptr : a.ngbrFlags2.data(),
                                 static_cast<int>(a.n.x),
                                 static_cast<int>(a.n.y),
                                 static_cast<int>(a.n.z),
                                 a.h.x,
                                 a.h.y,
                                 a.h.z,
                                 a.pbc_x,
                                 a.pbc_y,
                                 a.pbc_z,
                                 {a.dirichlet_nx.data(), a.dirichlet_px.data(), a.dirichlet_ny.data(), a.dirichlet_py.data(),
                                  a.dirichlet_nz.data(), a.dirichlet_pz.data()},
                                 {a.robin_nx, a.robin_px, a.robin_ny, a.robin_py, a.robin_nz, a.robin_pz, a.robin_v}};
}

// First derivative along one axis; b is the boundary derivative along this axis (non-homogeneous Neumann).
template <typename VType>
template <int axis, vc_detail::Bnd bnd, bool dirichlet, typename BType>
inline VType VEC_VC<VType>::d1(int idx, int32_t f, const BType& b) const
{
    return vc_first_derivative<axis, bnd, dirichlet>(vc_view(*this), idx, f, b);
}

// Second derivative along one axis; b is the boundary derivative along this axis (non-homogeneous Neumann).
template <typename VType>
template <int axis, vc_detail::Bnd bnd, typename BType>
inline VType VEC_VC<VType>::d2(int idx, int32_t f, const BType& b) const
{
    return vc_second_derivative<axis, bnd>(vc_view(*this), idx, f, b);
}

// Second derivative along one axis with Robin faces (double arrays).
template <typename VType>
template <int axis>
inline double VEC_VC<VType>::d2_robin(int idx, int32_t f, double K) const
    requires std::is_same_v<VType, double>
{
    return vc_second_derivative_robin<axis>(vc_view(*this), idx, f, K);
}

//////////////////////////////////////////////////////////////////////////////////////////////// gradients
//
// Each operator takes the interior stencil inline when the cell has both neighbours along every axis
// it differentiates, and the general stencil out of line otherwise. The interior first differences
// and second differences are those of the general stencil along an axis with both neighbours (the
// second differences multiply by 1/h^2 from interior_inv_h2): an operator gives the same bits
// along such an axis whichever path it takes.

template <typename VType>
inline DBL3 VEC_VC<VType>::grad_neu(int idx) const
    requires std::is_same_v<VType, double>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior(f)) return vc_detail::interior_grad<DBL3>(quantity.data(), idx, stride<1>(), stride<2>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] {
        return DBL3(d1<0, Bnd::neu, true>(idx, f, 0.0), d1<1, Bnd::neu, true>(idx, f, 0.0), d1<2, Bnd::neu, true>(idx, f, 0.0));
    });
}

template <typename VType>
inline DBL3 VEC_VC<VType>::grad_nneu(int idx, const DBL3& bdiff) const
    requires std::is_same_v<VType, double>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior(f)) return vc_detail::interior_grad<DBL3>(quantity.data(), idx, stride<1>(), stride<2>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] {
        return DBL3(d1<0, Bnd::nneu, true>(idx, f, bdiff.x), d1<1, Bnd::nneu, true>(idx, f, bdiff.y),
                    d1<2, Bnd::nneu, true>(idx, f, bdiff.z));
    });
}

template <typename VType>
inline DBL3 VEC_VC<VType>::grad_sided(int idx) const
    requires std::is_same_v<VType, double>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior(f)) return vc_detail::interior_grad<DBL3>(quantity.data(), idx, stride<1>(), stride<2>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] {
        return DBL3(d1<0, Bnd::sided, false>(idx, f, 0.0), d1<1, Bnd::sided, false>(idx, f, 0.0),
                    d1<2, Bnd::sided, false>(idx, f, 0.0));
    });
}

template <typename VType>
inline DBL33 VEC_VC<VType>::grad_neu(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior(f)) return vc_detail::interior_grad<DBL33>(quantity.data(), idx, stride<1>(), stride<2>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL33();
    return vc_detail::out_of_line([&] {
        const DBL3 zero;
        return DBL33(d1<0, Bnd::neu, false>(idx, f, zero), d1<1, Bnd::neu, false>(idx, f, zero),
                     d1<2, Bnd::neu, false>(idx, f, zero));
    });
}

template <typename VType>
inline DBL33 VEC_VC<VType>::grad_nneu(int idx, const DBL33& bdiff) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior(f)) return vc_detail::interior_grad<DBL33>(quantity.data(), idx, stride<1>(), stride<2>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL33();
    return vc_detail::out_of_line([&] {
        return DBL33(d1<0, Bnd::nneu, false>(idx, f, bdiff.x), d1<1, Bnd::nneu, false>(idx, f, bdiff.y),
                     d1<2, Bnd::nneu, false>(idx, f, bdiff.z));
    });
}

//////////////////////////////////////////////////////////////////////////////////////////////// curls

namespace vc_detail {
// curl from the gradient rows (row x holds d/dx of the three components)
inline DBL3 curl_of(const DBL33& g) { return DBL3(g.y.z - g.z.y, g.z.x - g.x.z, g.x.y - g.y.x); }
} // namespace vc_detail

template <typename VType>
inline DBL3 VEC_VC<VType>::curl_neu(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    return vc_detail::curl_of(grad_neu(idx));
}

template <typename VType>
inline DBL3 VEC_VC<VType>::curl_nneu(int idx, const DBL33& bdiff) const
    requires std::is_same_v<VType, DBL3>
{
    return vc_detail::curl_of(grad_nneu(idx, bdiff));
}

template <typename VType>
inline DBL3 VEC_VC<VType>::curl_sided(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior(f))
        return -vc_detail::curl_of(vc_detail::interior_grad<DBL33>(quantity.data(), idx, stride<1>(), stride<2>(), h));
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] {
        const DBL3 zero;
        const DBL33 g(d1<0, Bnd::sided, false>(idx, f, zero), d1<1, Bnd::sided, false>(idx, f, zero),
                      d1<2, Bnd::sided, false>(idx, f, zero));
        return -vc_detail::curl_of(g);
    });
}

//////////////////////////////////////////////////////////////////////////////////////////////// second derivatives

template <typename VType>
inline VType VEC_VC<VType>::delsq_neu(int idx) const
    requires (std::is_same_v<VType, DBL3> || std::is_same_v<VType, double>)
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior(f))
        return vc_detail::interior_delsq(quantity.data(), idx, stride<1>(), stride<2>(), vc_detail::interior_inv_h2(h));
    if (!(f & NGBR_NOTEMPTY)) return VType();
    return vc_detail::out_of_line([&] {
        const VType zero{};
        return d2<0, Bnd::neu>(idx, f, zero) + d2<1, Bnd::neu>(idx, f, zero) + d2<2, Bnd::neu>(idx, f, zero);
    });
}

template <typename VType>
inline CmbndPlaneTerms<VType, double> VEC_VC<VType>::cmbnd_plane_terms(int idx, int normal_axis, const VType* b) const
    requires (std::is_same_v<VType, DBL3> || std::is_same_v<VType, double>)
{
    if (idx < 0 || static_cast<size_t>(idx) >= ngbrFlags.size() || ngbrFlags.size() != n.dim() || quantity.size() != n.dim()) return {};
    VCView<VType, double> view = vc_view(*this);
    if (ngbrFlags2.size() != n.dim()) view.flags2 = nullptr;
    return vc_cmbnd_plane_terms(view, idx, normal_axis, b);
}

template <typename VType>
inline int VEC_VC<VType>::cmbnd_cell_at(const DBL3& rel_pos) const
{
    if (n.dim() == 0) return -1;
    const INT3 c = this->cellidx_from_position(rel_pos + rect.s);
    const int i = std::min(c.x, static_cast<int>(n.x) - 1), j = std::min(c.y, static_cast<int>(n.y) - 1), k = std::min(c.z, static_cast<int>(n.z) - 1);
    return i + static_cast<int>(n.x) * (j + static_cast<int>(n.y) * k);
}

template <typename VType>
inline VType VEC_VC<VType>::cmbnd_plane_delsq_at(const DBL3& rel_pos, int normal_axis, const VType* b) const
    requires (std::is_same_v<VType, DBL3> || std::is_same_v<VType, double>)
{
    const int idx = cmbnd_cell_at(rel_pos);
    if (idx < 0) return VType();
    const CmbndPlaneTerms<VType, double> t = cmbnd_plane_terms(idx, normal_axis, b);
    return t.off - quantity[idx] * t.self;
}

template <typename VType>
inline VType VEC_VC<VType>::cmbnd_plane_delsq_under(const VEC_VC<VType>& V_sec, int idx, const DBL3& rel_pos, int normal_axis, double w,
                                                   double hs, const VType* b) const
    requires (std::is_same_v<VType, DBL3> || std::is_same_v<VType, double>)
{
    const int sc = V_sec.cmbnd_cell_at(rel_pos);
    if (sc < 0 || idx < 0 || static_cast<size_t>(idx) >= ngbrFlags.size() || ngbrFlags.size() != n.dim() || quantity.size() != n.dim() ||
        V_sec.ngbrFlags.size() != V_sec.n.dim() || V_sec.quantity.size() != V_sec.n.dim())
        return V_sec.cmbnd_plane_delsq_at(rel_pos, normal_axis, b);
    VCView<VType, double> p = vc_view(*this), s = vc_view(V_sec);
    if (ngbrFlags2.size() != n.dim()) p.flags2 = nullptr;
    if (V_sec.ngbrFlags2.size() != V_sec.n.dim()) s.flags2 = nullptr;
    return vc_cmbnd_plane_delsq_under(p, idx, s, sc, normal_axis, rect.s - V_sec.rect.s, w, hs, b);
}

template <typename VType>
inline DBL3 VEC_VC<VType>::delsq_nneu(int idx, const DBL33& bdiff) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior(f))
        return vc_detail::interior_delsq(quantity.data(), idx, stride<1>(), stride<2>(), vc_detail::interior_inv_h2(h));
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] {
        return d2<0, Bnd::nneu>(idx, f, bdiff.x) + d2<1, Bnd::nneu>(idx, f, bdiff.y) + d2<2, Bnd::nneu>(idx, f, bdiff.z);
    });
}

template <typename VType>
inline double VEC_VC<VType>::delsq_robin(int idx, double K) const
    requires std::is_same_v<VType, double>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior(f))
        return vc_detail::interior_delsq(quantity.data(), idx, stride<1>(), stride<2>(), vc_detail::interior_inv_h2(h));
    if (!(f & NGBR_NOTEMPTY)) return 0.0;
    return vc_detail::out_of_line([&] { return d2_robin<0>(idx, f, K) + d2_robin<1>(idx, f, K) + d2_robin<2>(idx, f, K); });
}

// VEC_VC::delsq_neu for a cell loop: the array and flag addresses, the strides and the interior
// 1/h^2 are taken once, when it is made, where the operator reads and recomputes them at every
// call (a loop's stores to other arrays might alias them). The same values as delsq_neu, bit for
// bit. Valid while the array keeps its size, cell size and flags.
template <typename VType>
class DelsqNeu {
public:
    explicit DelsqNeu(const VEC_VC<VType>& M)
        : M_(M), V_(M.quantity.data()), flags_(M.ngbrFlags.data()), sy_(static_cast<int>(M.n.x)),
          sz_(static_cast<int>(M.n.x * M.n.y)), c_(vc_detail::interior_inv_h2(M.h))
    {
    }

    VType operator()(int idx) const
    {
        if (vc_detail::is_interior(flags_[idx])) return vc_detail::interior_delsq(V_, idx, sy_, sz_, c_);
        return M_.delsq_neu(idx);
    }

private:
    const VEC_VC<VType>& M_;
    const VType* V_;
    const int* flags_;
    int sy_, sz_;
    DBL3 c_;
};

template <typename VType>
inline DBL3 VEC_VC<VType>::dxx_neu(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior_along<0>(f)) return vc_detail::interior_d2_along<0>(quantity.data(), idx, stride<0>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] { return d2<0, Bnd::neu>(idx, f, DBL3()); });
}

template <typename VType>
inline DBL3 VEC_VC<VType>::dyy_neu(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior_along<1>(f)) return vc_detail::interior_d2_along<1>(quantity.data(), idx, stride<1>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] { return d2<1, Bnd::neu>(idx, f, DBL3()); });
}

template <typename VType>
inline DBL3 VEC_VC<VType>::dzz_neu(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior_along<2>(f)) return vc_detail::interior_d2_along<2>(quantity.data(), idx, stride<2>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] { return d2<2, Bnd::neu>(idx, f, DBL3()); });
}

template <typename VType>
inline DBL3 VEC_VC<VType>::dxx_nneu(int idx, const DBL33& bdiff) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior_along<0>(f)) return vc_detail::interior_d2_along<0>(quantity.data(), idx, stride<0>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] { return d2<0, Bnd::nneu>(idx, f, bdiff.x); });
}

template <typename VType>
inline DBL3 VEC_VC<VType>::dyy_nneu(int idx, const DBL33& bdiff) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior_along<1>(f)) return vc_detail::interior_d2_along<1>(quantity.data(), idx, stride<1>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] { return d2<1, Bnd::nneu>(idx, f, bdiff.y); });
}

template <typename VType>
inline DBL3 VEC_VC<VType>::dzz_nneu(int idx, const DBL33& bdiff) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (vc_detail::is_interior_along<2>(f)) return vc_detail::interior_d2_along<2>(quantity.data(), idx, stride<2>(), h);
    if (!(f & NGBR_NOTEMPTY)) return DBL3();
    return vc_detail::out_of_line([&] { return d2<2, Bnd::nneu>(idx, f, bdiff.z); });
}

// Mixed derivative d2/dxdy from differences along y in the columns at x+1, x and x-1 that the flags
// show. A column without the cells for a y difference contributes none (its missing cells are taken
// equal to their column neighbour, as for the Neumann operators): no cell outside the array is read.
template <typename VType>
inline DBL3 VEC_VC<VType>::dxy_neu(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    if (!(f & NGBR_NOTEMPTY)) return DBL3();

    const DBL3* V = quantity.data();
    const int nx = static_cast<int>(n.x);
    const double denom = 4.0 * h.x * h.y;
    auto at = [&](int a, int b) -> const DBL3& { return V[idx + a + b * nx]; };

    constexpr int32_t diag4 = NGBR_PXPY | NGBR_PXNY | NGBR_NXPY | NGBR_NXNY;
    if ((f & diag4) == diag4) return (at(1, 1) + at(-1, -1) - at(1, -1) - at(-1, 1)) / denom;
    if (!(f & NGBR_MIXED_XY)) return DBL3();

    auto dy_minus_column = [&]() -> DBL3 {
        if ((f & (NGBR_NXPY | NGBR_NXNY)) == (NGBR_NXPY | NGBR_NXNY)) return at(-1, 1) - at(-1, -1);
        if ((f & NGBR_NX) && (f & NGBR_NXPY)) return at(-1, 1) - at(-1, 0);
        if ((f & NGBR_NX) && (f & NGBR_NXNY)) return at(-1, 0) - at(-1, -1);
        return DBL3();
    };

    // +x column
    bool have_plus = true;
    DBL3 dyp;
    if ((f & (NGBR_PXPY | NGBR_PXNY)) == (NGBR_PXPY | NGBR_PXNY)) dyp = at(1, 1) - at(1, -1);
    else if ((f & NGBR_PX) && (f & NGBR_PXPY)) dyp = at(1, 1) - at(1, 0);
    else if ((f & NGBR_PX) && (f & NGBR_PXNY)) dyp = at(1, 0) - at(1, -1);
    else have_plus = false;

    if (have_plus) {
        if ((f & NGBR_Y) == NGBR_Y) return (dyp - (at(0, 1) - at(0, -1))) / denom;
        if (f & NGBR_PY) return (dyp - (at(0, 1) - V[idx])) / denom;
        if (f & NGBR_NY) return (dyp - (V[idx] - at(0, -1))) / denom;
        return (dyp - dy_minus_column()) / denom;
    }

    // centre column in place of the +x column
    DBL3 dy0;
    if ((f & NGBR_Y) == NGBR_Y) dy0 = at(0, 1) - at(0, -1);
    else if (f & NGBR_PY) dy0 = at(0, 1) - V[idx];
    else if (f & NGBR_NY) dy0 = V[idx] - at(0, -1);
    return (dy0 - dy_minus_column()) / denom;
}

//////////////////////////////////////////////////////////////////////////////////////////////// atomistic sums

// Calls add(direction, unit vector) for every contributing neighbour along the axis: the existing
// neighbours, and with one neighbour and the periodic bit the image in place of the missing one.
template <typename VType>
template <int axis, typename Fn>
inline void VEC_VC<VType>::unit_ngbrs(int idx, int32_t f, const Fn& add) const
{
    using AB = vc_detail::AxisBits<axis>;
    const DBL3* V = quantity.data();
    const int st = stride<axis>();
    const bool p = f & AB::P, m = f & AB::N;
    if (p) add(1, V[idx + st].normalized());
    if (m) add(-1, V[idx - st].normalized());
    if ((f & AB::PBC) && (p != m)) {
        const double s = pbc_sign<axis>();
        const int img = image_offset<axis>();
        if (p) add(-1, V[idx + img].normalized() * s);
        else add(1, V[idx - img].normalized() * s);
    }
}

template <typename VType>
inline DBL3 VEC_VC<VType>::ngbr_dirsum(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    DBL3 sum;
    auto add = [&sum](int, const DBL3& m) { sum += m; };
    unit_ngbrs<0>(idx, f, add);
    unit_ngbrs<1>(idx, f, add);
    unit_ngbrs<2>(idx, f, add);
    return sum;
}

template <typename VType>
inline DBL3 VEC_VC<VType>::curl_unit_differences(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    DBL3 sum;
    // e x m for the unit vector e towards the neighbour
    unit_ngbrs<0>(idx, f, [&sum](int d, const DBL3& m) { sum += DBL3(0.0, -m.z, m.y) * d; });
    unit_ngbrs<1>(idx, f, [&sum](int d, const DBL3& m) { sum += DBL3(m.z, 0.0, -m.x) * d; });
    unit_ngbrs<2>(idx, f, [&sum](int d, const DBL3& m) { sum += DBL3(-m.y, m.x, 0.0) * d; });
    return sum;
}

template <typename VType>
inline DBL3 VEC_VC<VType>::dmi_differences_unit(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    DBL3 sum;
    unit_ngbrs<0>(idx, f, [&sum](int d, const DBL3& m) { sum += DBL3(-m.z, 0.0, m.x) * d; });
    unit_ngbrs<1>(idx, f, [&sum](int d, const DBL3& m) { sum += DBL3(0.0, -m.z, m.y) * d; });
    return sum;
}

template <typename VType>
inline DBL3 VEC_VC<VType>::vidmi_differences_x_unit(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    DBL3 sum;
    unit_ngbrs<0>(idx, f, [&sum](int d, const DBL3& m) { sum += DBL3(-m.y, m.x, 0.0) * d; });
    unit_ngbrs<2>(idx, f, [&sum](int d, const DBL3& m) { sum += DBL3(0.0, m.z, -m.y) * d; });
    return sum;
}

template <typename VType>
inline DBL3 VEC_VC<VType>::vidmi_differences_y_unit(int idx) const
    requires std::is_same_v<VType, DBL3>
{
    const int32_t f = ngbrFlags[idx];
    DBL3 sum;
    unit_ngbrs<1>(idx, f, [&sum](int d, const DBL3& m) { sum += DBL3(m.y, -m.x, 0.0) * d; });
    unit_ngbrs<2>(idx, f, [&sum](int d, const DBL3& m) { sum += DBL3(m.z, 0.0, -m.x) * d; });
    return sum;
}
