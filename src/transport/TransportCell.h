#pragma once

// The per-cell formulas of charge transport and of the current-driven torque fields, inline and
// templated on the real type so the CPU loops (double) and the single-precision device forms
// share one text. Each takes the values already evaluated at the cell.

#include <algorithm>
#include <cmath>

#include "core/Box.h"
#include "core/VAL.h"
#include "core/VEC_VC_flags.h"

namespace transport_cell {

// the zero test of transport quantities: magnitudes up to the single-precision value of 1e-12
inline constexpr double ZERO_BOUND = 9.999999960041972e-13;

template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline bool nonzero(Real v)
{
    return v > Real(ZERO_BOUND) || v < -Real(ZERO_BOUND);
}

// physical constants (the same literals wherever they occur)
inline constexpr double GAMMA = 221276.1569;              // m/(A s)
inline constexpr double MUB_E = 5.788381608e-5;           // muB/e, J/(T C)
inline constexpr double E_MUB = 17275.98606522281;        // e/muB, C T/J
inline constexpr double HBAR_E = 6.5821194172e-16;        // hbar/e
inline constexpr double HBAR_2E = 3.2910597086e-16;       // hbar/(2e)
inline constexpr double MUB_HBAR_E2 = 3.809981897618016e-20;  // muB hbar/e^2
inline constexpr double MUB_HBAR_2E2 = 1.904990948809008e-20; // muB hbar/(2 e^2)
inline constexpr double ECHARGE = 1.60217662e-19;         // e, C

// a / b, and 0 where b is exactly 0 (a vanishing conductivity, diffusion constant, Ms or
// carrier density switches off every term divided by it)
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real div_or_zero(Real a, Real b)
{
    return b != Real(0) ? a / b : Real(0);
}

// 1 / l^2, and 0 for a length of exactly 0: the term of that length is left out (an infinite
// length)
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real inv_length2(Real l)
{
    return l != Real(0) ? Real(1) / (l * l) : Real(0);
}

// The cell of one grid that holds the centre of a cell of another grid over the same rectangle
// (per axis the integer part of (i + 0.5) h_from / h_to, nudged up by min(|x| 1e-7, 1e-4) against
// rounding, clamped into the grid). The identity when the grids are the same.
struct GridCellOf {
    int nx = 0, ny = 0, tnx = 0, tny = 0, tnz = 0;
    VAL3<double> ratio;
    bool same = true;

    GridCellOf() = default;
    GridCellOf(const VAL3<size_t>& n_from, const VAL3<double>& h_from, const VAL3<size_t>& n_to, const VAL3<double>& h_to)
        : nx(static_cast<int>(n_from.x)), ny(static_cast<int>(n_from.y)), tnx(static_cast<int>(n_to.x)),
          tny(static_cast<int>(n_to.y)), tnz(static_cast<int>(n_to.z)),
          ratio(h_from.x / h_to.x, h_from.y / h_to.y, h_from.z / h_to.z),
          same(n_from.x == n_to.x && n_from.y == n_to.y && n_from.z == n_to.z)
    {}

    static int axis(double x, int n)
    {
        const double c = std::floor(x + std::min(std::fabs(x) * 1e-7, 1e-4));
        return c < 0.0 ? 0 : c > n - 1 ? n - 1 : static_cast<int>(c);
    }

    [[gnu::always_inline]] int operator()(int idx) const
    {
        if (same) return idx;
        const int i = idx % nx, j = (idx / nx) % ny, k = idx / (nx * ny);
        return axis((i + 0.5) * ratio.x, tnx) + tnx * (axis((j + 0.5) * ratio.y, tny) + tny * axis((k + 0.5) * ratio.z, tnz));
    }
};

// The cells of one outer face of a mesh under an electrode, which hold the electrode's potential:
// the face (axis, plus: the + face) and its layer of cells, their extent along the two other
// axes (start and count), the grid, and the weight 2 A / h (A the cell's face area, h its side
// along axis). The solver's stencil takes the Dirichlet value D on the face itself (a ghost cell
// 2 D - V beyond it), so the current that flows out of face cell c into the electrode is
// weight elC[c] (V[c] - D) (electrode_cell_current): the electrode current is that summed over the
// face's cells that hold the potential (holds_potential), the same flux the solver's discrete
// equations balance. A ferromagnet's spin accumulation has a zero normal derivative on the face,
// so no spin-diffusion current crosses it.
struct ElectrodeFace {
    int axis = 0, layer = 0;
    bool plus = false;
    int s1 = 0, n1 = 0, s2 = 0, n2 = 0;
    int nx = 0, ny = 0, nz = 0;
    double weight = 0.0;

    int faces() const { return n1 * n2; }

    // The face of a grid of n cells of size h (face 0 .. 5: -x, +x, -y, +y, -z, +z) over the box of
    // cells of its layer the grid's decision gave (VEC_VC::dirichlet_face_of): the one decision
    // by which the host array and its GPU twin set the potential and count its current.
    static ElectrodeFace of_box(int face, const Box& box, const VAL3<int>& n, const VAL3<double>& h)
    {
        ElectrodeFace f;
        const int bs[3] = {box.s.x, box.s.y, box.s.z}, be[3] = {box.e.x, box.e.y, box.e.z};
        const int nn[3] = {n.x, n.y, n.z};
        const double hh[3] = {h.x, h.y, h.z};
        f.axis = face / 2;
        f.plus = face % 2 == 1;
        f.layer = f.plus ? nn[f.axis] - 1 : 0;
        const int b1 = (f.axis + 1) % 3, b2 = (f.axis + 2) % 3;
        f.s1 = bs[b1];
        f.n1 = be[b1] - bs[b1];
        f.s2 = bs[b2];
        f.n2 = be[b2] - bs[b2];
        f.nx = n.x;
        f.ny = n.y;
        f.nz = n.z;
        f.weight = 2.0 * hh[b1] * hh[b2] / hh[f.axis];
        return f;
    }
    // the box reaches the face's layer
    bool layer_in(const Box& box) const
    {
        const int bs[3] = {box.s.x, box.s.y, box.s.z}, be[3] = {box.e.x, box.e.y, box.e.z};
        return bs[axis] <= layer && layer < be[axis];
    }
    // the face's cells as a box of the grid (one layer thick)
    Box cells() const
    {
        int s[3], e[3];
        s[axis] = layer;
        e[axis] = layer + 1;
        s[(axis + 1) % 3] = s1;
        e[(axis + 1) % 3] = s1 + n1;
        s[(axis + 2) % 3] = s2;
        e[(axis + 2) % 3] = s2 + n2;
        return Box(INT3(s[0], s[1], s[2]), INT3(e[0], e[1], e[2]));
    }
    // the grid cell of face point t, and its index in the face's list of Dirichlet values
    TAVIK_HD int cell(int t) const
    {
        int ijk[3];
        ijk[axis] = layer;
        ijk[(axis + 1) % 3] = s1 + t % n1;
        ijk[(axis + 2) % 3] = s2 + t / n1;
        return ijk[0] + nx * (ijk[1] + ny * ijk[2]);
    }
    TAVIK_HD int dirichlet_index(int t) const
    {
        int ijk[3];
        ijk[(axis + 1) % 3] = s1 + t % n1;
        ijk[(axis + 2) % 3] = s2 + t / n1;
        return axis == 0 ? ijk[1] + ny * ijk[2] : axis == 1 ? ijk[0] + nx * ijk[2] : ijk[0] + nx * ijk[1];
    }
    // the face's list of Dirichlet values among the grid's six (-x, +x, -y, +y, -z, +z) and the
    // number of values a whole face holds
    TAVIK_HD int dirichlet_side() const { return 2 * axis + (plus ? 1 : 0); }
    TAVIK_HD int dirichlet_count() const { return axis == 0 ? ny * nz : axis == 1 ? nx * nz : nx * ny; }
    // the cell of flag words f, f2 holds this face's Dirichlet value: a non-empty cell without
    // neighbours on both sides along axis, with the face's Dirichlet bit (the - face's bit taken
    // first), whose face is no contact with another mesh. A cell on a contact across another axis
    // (beside the mesh the face continues into) holds the potential as well: its current into the
    // electrode is counted like any other's.
    TAVIK_HD bool holds_potential(int32_t f, int32_t f2) const
    {
        const int32_t pair = axis == 0 ? NGBR_X : axis == 1 ? NGBR_Y : NGBR_Z;
        const int32_t contact = axis == 0 ? NGBR_CMBND_X : axis == 1 ? NGBR_CMBND_Y : NGBR_CMBND_Z;
        const int32_t nbit = axis == 0 ? NGBR2_DIRICHLET_NX : axis == 1 ? NGBR2_DIRICHLET_NY : NGBR2_DIRICHLET_NZ;
        const int32_t pbit = axis == 0 ? NGBR2_DIRICHLET_PX : axis == 1 ? NGBR2_DIRICHLET_PY : NGBR2_DIRICHLET_PZ;
        if (!(f & NGBR_NOTEMPTY) || (f & contact) || (f & pair) == pair) return false;
        return plus ? (f2 & pbit) && !(f2 & nbit) : (f2 & nbit) != 0;
    }
};

// The current from a face cell of conductivity sigma and potential V into the electrode holding D
// on the face, on the scale of ElectrodeFace::weight
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real electrode_cell_current(Real sigma, Real V, Real D)
{
    return sigma * (V - D);
}

// The imbalance of a cell's equation in the SOR pass of V (VEC_VC_poisson.h), taken as the pass's
// own cell solve with relaxation 1: the neighbour sum less the right-hand side, B, less the weight
// times the cell's value, on the scale hmax^2 of the Laplacian. The current (A) it leaves
// unbalanced is that times elC vol / hmax^2 (unbalanced_cell_current, scale = vol / hmax^2).
template <typename Real>
struct CellImbalance {
    const Real* V;
    TAVIK_HD Real operator()(int idx, Real B, Real W, Real) const { return B - W * V[idx]; }
};

template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real unbalanced_cell_current(Real imbalance, Real sigma, Real scale)
{
    const Real r = imbalance * sigma * scale;
    return r < Real(0) ? -r : r;
}

// ---- spin transport

// The derivatives of the unit magnetisation the pumping and topological terms need (x and y only):
// first derivatives dx, dy, second derivatives dxx, dyy, dxy.
template <typename Real>
struct InPlaneDerivatives {
    VAL3<Real> dx, dy, dxx, dyy, dxy;

    // T = dx m x dy m, the in-plane topological density vector
    TAVIK_HD VAL3<Real> T() const { return dx ^ dy; }
    TAVIK_HD VAL3<Real> dxT() const { return (dxx ^ dy) + (dx ^ dxy); }
    TAVIK_HD VAL3<Real> dyT() const { return (dxy ^ dy) + (dx ^ dyy); }
};

// m . (mdot x (dxx m + dyy m) + dx mdot x dx m + dy mdot x dy m) without the m: the charge
// pumping vector
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> pumping_vector(const VAL3<Real>& mdot, const VAL3<Real>& dx_mdot, const VAL3<Real>& dy_mdot,
                                                       const InPlaneDerivatives<Real>& d)
{
    return (mdot ^ (d.dxx + d.dyy)) + (dx_mdot ^ d.dx) + (dy_mdot ^ d.dy);
}

// Right-hand side of del^2 S = F: S / l_sf^2, and in a ferromagnet (S x m)/l_J^2 + m x (S x m)/l_phi^2
// (m the unit magnetisation; inverse squared lengths as inv_length2 gives them).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> spin_rhs_metal(const VAL3<Real>& S, Real inv_lsf2)
{
    return S * inv_lsf2;
}

template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> spin_rhs_ferromagnet(const VAL3<Real>& S, const VAL3<Real>& m, Real inv_lsf2, Real inv_lJ2,
                                                             Real inv_lphi2)
{
    const VAL3<Real> Sxm = S ^ m;
    return S * inv_lsf2 + Sxm * inv_lJ2 + (m ^ Sxm) * inv_lphi2;
}

// W I + h2 L, L the map S -> S/l_sf^2 + (S x m)/l_J^2 + m x (S x m)/l_phi^2 of spin_rhs_ferromagnet
// (rows x, y, z); with m = 0 (a metal) the spin-flip term alone.
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<VAL3<Real>> spin_cell_matrix(const VAL3<Real>& m, Real W, Real h2, Real inv_lsf2, Real inv_lJ2,
                                                                   Real inv_lphi2)
{
    const Real b = h2 * inv_lJ2, c = h2 * inv_lphi2;
    const Real a = W + h2 * inv_lsf2 + c * (m * m);
    // a I + b [S x m] - c m m^T
    return VAL3<VAL3<Real>>(VAL3<Real>(a - c * m.x * m.x, b * m.z - c * m.x * m.y, -b * m.y - c * m.x * m.z),
                            VAL3<Real>(-b * m.z - c * m.y * m.x, a - c * m.y * m.y, b * m.x - c * m.y * m.z),
                            VAL3<Real>(b * m.y - c * m.z * m.x, -b * m.x - c * m.z * m.y, a - c * m.z * m.z));
}

// The cell's own equation of the ferromagnet's spin accumulation in the Poisson pass: the S that
// solves (W + h2 L) S = B with L S = S/l_sf^2 + (S x m)/l_J^2 + m x (S x m)/l_phi^2, the terms of
// spin_rhs_ferromagnet taken at the new value (W the stencil weight, h2 the squared largest cell
// side, B the neighbour sum less the fixed source times h2).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> spin_cell_ferromagnet(const VAL3<Real>& B, const VAL3<Real>& m, Real W, Real h2,
                                                              Real inv_lsf2, Real inv_lJ2, Real inv_lphi2)
{
    const VAL3<VAL3<Real>> A = spin_cell_matrix(m, W, h2, inv_lsf2, inv_lJ2, inv_lphi2);
    // by the adjugate (its columns the cross products of the rows): for W > 0, h2 >= 0 the
    // determinant, (W + h2/l_sf^2)(a^2 + b^2 |m|^2), is at least W^3 > 0
    const VAL3<Real> c0 = A.y ^ A.z, c1 = A.z ^ A.x, c2 = A.x ^ A.y;
    const Real inv_det = Real(1) / (A.x * c0);
    return (c0 * B.x + c1 * B.y + c2 * B.z) * inv_det;
}

// The terms of the spin equation at one cell, del^2 S = L S + F: m (zero in a metal, whose L is
// the spin-flip term alone), the inverse squared lengths and the fixed source F.
template <typename Real>
struct SpinCellEquation {
    VAL3<Real> m, F;
    Real inv_lsf2 = Real(0), inv_lJ2 = Real(0), inv_lphi2 = Real(0);

    TAVIK_HD VAL3<Real> rhs(const VAL3<Real>& S) const { return spin_rhs_ferromagnet(S, m, inv_lsf2, inv_lJ2, inv_lphi2) + F; }
};

// The boundary cell of a continuous contact of the spin accumulation. The contact step gives
// denom S = X - bh2 del^2 S (X its other terms, bh2 the primary's flux coefficient times h^2);
// with del^2 S = L S + F of the cell's own equation taken at the new S, (I + t L) S = (X - bh2 F)
// / denom, t = bh2 / denom >= 0 (both sides' coefficients have one sign), whose determinant is at
// least 1. Taken at the old S, a ferromagnet's precession S x m / l_J^2 (h^2 / l_J^2 of order 1
// and more) made the components of S across m grow with every pass.
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> spin_contact_cell(const VAL3<Real>& X, Real denom, Real bh2, const SpinCellEquation<Real>& eq,
                                                          const VAL3<Real>& S_old)
{
    const Real t = bh2 / denom;
    if (!(t >= Real(0))) return (X - eq.rhs(S_old) * bh2) / denom;
    return spin_cell_ferromagnet((X - eq.F * bh2) / denom, eq.m, Real(1), t, eq.inv_lsf2, eq.inv_lJ2, eq.inv_lphi2);
}

// The largest relaxation factor of the ferromagnet's spin-accumulation pass, 4 - 2 sqrt(2).
// With the cell terms in each cell's own 3x3 equation the pass is a block over-relaxation of
// (del^2 - L) S = F whose cell blocks are not symmetric (the precession term S x m / l_J^2 is a
// rotation): red-black ordered, each eigenvalue mu of the block Jacobi step (which lies in
// { c / (1 + A + iT) : -1 <= c <= 1, A >= 0 }) must lie inside the ellipse of semi-axes 1 and
// (2 - w) / w for the pass to converge. A metal's blocks are symmetric (mu real), so any factor
// below 2 converges there; in a ferromagnet a weak precession (T small, with small spin-flip and
// dephasing terms A) puts mu just off the real axis near 1, and every such mu lies inside only while
// (2 - w) / w >= 1 / sqrt(2). Above it a wall through a current diverges at w = 1.4 for cells of
// 2.5 nm with the default lengths.
inline constexpr double SPIN_SOR_FERROMAGNET_DAMPING_MAX = 1.1715728752538097;

// The spin Hall boundary derivative of S: K [[0, Ez, -Ey], [-Ez, 0, Ex], [Ey, -Ex, 0]] (rows x, y, z:
// the derivative along that axis of (Sx, Sy, Sz)), K = SHA sigma (muB/e) / De.
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<VAL3<Real>> spin_hall_bdiff(const VAL3<Real>& E, Real K)
{
    return VAL3<VAL3<Real>>(VAL3<Real>(Real(0), E.z, -E.y) * K, VAL3<Real>(-E.z, Real(0), E.x) * K, VAL3<Real>(E.y, -E.x, Real(0)) * K);
}

// The inverse spin Hall boundary value of grad V: K curl S, K = (e/muB) iSHA De / sigma.
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real inverse_spin_hall_factor(Real iSHA, Real De, Real sigma)
{
    return Real(E_MUB) * iSHA * div_or_zero(De, sigma);
}

// The source of S from the polarised current in a ferromagnet: P sigma (muB/e) / De (m L - (E . grad) m),
// L the Laplacian of V, E_grad_m the vector (E . grad) m.
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> polarised_spin_source(const VAL3<Real>& m, Real L, const VAL3<Real>& E_grad_m, Real P, Real sigma,
                                                              Real De)
{
    return (m * L - E_grad_m) * (P * div_or_zero(sigma * Real(MUB_E), De));
}

// The source of S from the spin Hall effect in a metal: SHA sigma (muB/e) / De times -curl E.
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> spin_hall_source(const VAL3<Real>& minus_curl_E, Real SHA, Real sigma, Real De)
{
    return minus_curl_E * (SHA * div_or_zero(sigma * Real(MUB_E), De));
}

// The local spin-current terms across an interface of normal n (mn = -n): the polarised current
// of a ferromagnet, -(muB/e) P sigma (E . mn) m, and the spin Hall current of a metal,
// (muB/e) SHA sigma (E x mn).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> polarised_spin_flux(const VAL3<Real>& m, const VAL3<Real>& E, const VAL3<Real>& mn, Real P, Real sigma)
{
    return m * (-Real(MUB_E) * P * sigma * (E * mn));
}

template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> spin_hall_flux(const VAL3<Real>& E, const VAL3<Real>& mn, Real SHA, Real sigma)
{
    return (E ^ mn) * (Real(MUB_E) * SHA * sigma);
}

// One row a of the spin current density (flow along a, the three spin components): in a
// ferromagnet -(muB/e) P sigma / Ms E_a M - De dS/da; in a metal -De dS/da + SHA sigma (muB/e) (E x a).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> spin_current_ferromagnet(const VAL3<Real>& M, Real E_a, const VAL3<Real>& dS_a, Real P, Real sigma,
                                                                 Real Ms, Real De)
{
    return M * (-Real(MUB_E) * P * div_or_zero(sigma, Ms) * E_a) - dS_a * De;
}

template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> spin_current_metal(const VAL3<Real>& dS_a, const VAL3<Real>& E_x_a, Real SHA, Real sigma, Real De)
{
    return E_x_a * (SHA * sigma * Real(MUB_E)) - dS_a * De;
}

// The fixed parts of the potential equation in a ferromagnet: the spin-diffusion term
// (e/muB) betaD De / sigma (sum_k dk m . dk S + m . del^2 S), from grad_m_dot_grad_S = sum_k dk m . dk S;
// and the charge pumping term P cpump_eff (hbar/2e) m . pumping_vector.
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real spin_diffusion_V_source(Real grad_m_dot_grad_S, const VAL3<Real>& m, const VAL3<Real>& lapS, Real betaD,
                                                          Real De, Real sigma)
{
    return Real(E_MUB) * betaD * div_or_zero(De, sigma) * (grad_m_dot_grad_S + m * lapS);
}

template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real pumping_V_source(const VAL3<Real>& m, const VAL3<Real>& pumping, Real P, Real cpump_eff)
{
    return P * cpump_eff * Real(HBAR_2E) * (m * pumping);
}

// The factor K = P the_eff sigma (-hbar/e) / (n e) of the topological Hall term of the potential
// equation, K ((dV/dx)(m . dyT) - (dV/dy)(m . dxT)).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real topological_V_factor(Real P, Real the_eff, Real sigma, Real n)
{
    return P * the_eff * sigma * div_or_zero(-Real(HBAR_E), n * Real(ECHARGE));
}

// The pumping and topological sources of S in a ferromagnet: sigma (muB hbar/e^2) cpump_eff / (2 De)
// pumping_vector, and the_eff sigma^2 (muB hbar/e^2) / (n e De) (Ex dyT - Ey dxT).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> pumping_S_source(const VAL3<Real>& pumping, Real cpump_eff, Real sigma, Real De)
{
    return pumping * (sigma * Real(MUB_HBAR_E2) * cpump_eff * div_or_zero(Real(1), Real(2) * De));
}

template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> topological_S_source(const VAL3<Real>& dxT, const VAL3<Real>& dyT, const VAL3<Real>& E, Real the_eff,
                                                             Real sigma, Real n, Real De)
{
    return (dyT * E.x - dxT * E.y) * (the_eff * sigma * sigma * Real(MUB_HBAR_E2) * div_or_zero(Real(1), n * Real(ECHARGE) * De));
}

// Local flux terms of the potential across an interface (mn = -n, in-plane derivatives dx m, dy m
// of the unit magnetisation): spin diffusion (e/muB) betaD De ((mn . grad) S) . m, with
// mn_grad_S = sum_l mn_l dl S; charge pumping cpump_eff sigma P (hbar/2e) sum_{l=x,y} mn_l m . (mdot x dl m).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real spin_diffusion_V_flux(const VAL3<Real>& mn_grad_S, const VAL3<Real>& m, Real betaD, Real De)
{
    return Real(E_MUB) * betaD * De * (mn_grad_S * m);
}

template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real pumping_V_flux(const VAL3<Real>& m, const VAL3<Real>& mdot, const VAL3<Real>& dx_m, const VAL3<Real>& dy_m,
                                                 const VAL3<Real>& mn, Real cpump_eff, Real sigma, Real P)
{
    return cpump_eff * sigma * P * Real(HBAR_2E) * (mn.x * (m * (mdot ^ dx_m)) + mn.y * (m * (mdot ^ dy_m)));
}

// Local flux terms of S in a ferromagnet across an interface: topological the_eff sigma^2 (muB hbar/e^2)
// / (n e) (Ex mn_y - Ey mn_x) T, and pumping cpump_eff sigma (muB hbar/2e^2) sum_{l=x,y} mn_l (mdot x dl m).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> topological_S_flux(const VAL3<Real>& T, const VAL3<Real>& E, const VAL3<Real>& mn, Real the_eff,
                                                           Real sigma, Real n)
{
    return T * (the_eff * sigma * sigma * Real(MUB_HBAR_E2) * div_or_zero(Real(1), n * Real(ECHARGE)) * (E.x * mn.y - E.y * mn.x));
}

template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> pumping_S_flux(const VAL3<Real>& mdot, const VAL3<Real>& dx_m, const VAL3<Real>& dy_m,
                                                       const VAL3<Real>& mn, Real cpump_eff, Real sigma)
{
    return ((mdot ^ dx_m) * mn.x + (mdot ^ dy_m) * mn.y) * (cpump_eff * sigma * Real(MUB_HBAR_2E2));
}

// The bulk spin-accumulation field c (S / l_J^2 + (m x S) / l_phi^2), c = ts_eff De / (grel gamma Ms).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> sa_field(const VAL3<Real>& S, const VAL3<Real>& m, Real ts_eff, Real De, Real grel, Real Ms,
                                                 Real inv_lJ2, Real inv_lphi2)
{
    const Real c = div_or_zero(ts_eff * De, grel * Real(GAMMA) * Ms);
    return (S * inv_lJ2 + (m ^ S) * inv_lphi2) * c;
}

// The bulk spin torque ts_eff De [(S x M) / (Ms l_J^2) + M x (S x M) / (Ms^2 l_phi^2)].
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> spin_torque(const VAL3<Real>& S, const VAL3<Real>& M, Real ts_eff, Real De, Real Ms, Real inv_lJ2,
                                                    Real inv_lphi2)
{
    const VAL3<Real> SxM = S ^ M;
    return (SxM * div_or_zero(inv_lJ2, Ms) + (M ^ SxM) * div_or_zero(inv_lphi2, Ms * Ms)) * (ts_eff * De);
}

// Right-hand side of del^2 V = -(grad V . grad sigma) / sigma at a cell; a cell whose conductivity
// is exactly 0 has no equation of its own and gets 0.
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real charge_rhs(const VAL3<Real>& gradV, const VAL3<Real>& gradSigma, Real sigma)
{
    return sigma != Real(0) ? -(gradV * gradSigma) / sigma : Real(0);
}

// The same at a cell with both neighbours along every axis, from the central differences dV and
// dsigma (neighbour + minus neighbour -) and c = 1 / (4 h^2) per axis.
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real charge_rhs_interior(const VAL3<Real>& dV, const VAL3<Real>& dSigma, const VAL3<Real>& c, Real sigma)
{
    return sigma != Real(0) ? -(dV.x * dSigma.x * c.x + dV.y * dSigma.y * c.y + dV.z * dSigma.z * c.z) / sigma : Real(0);
}

// Conductivity with anisotropic magnetoresistance: sigma0 / (1 + a c^2 / 100), c the cosine of
// the angle between m and J (0 when either vanishes), a in percent. The two directions are taken
// apart: the product of the squared magnitudes (M in A/m, J in A/m^2) overflows single precision.
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline Real amr_conductivity(Real sigma0, Real amr_percent, const VAL3<Real>& m, const VAL3<Real>& J)
{
    const Real nm = std::sqrt(m * m), nJ = std::sqrt(J * J);
    const Real c = nm != Real(0) && nJ != Real(0) ? (m / nm) * (J / nJ) : Real(0);
    return sigma0 / (Real(1) + amr_percent * c * c * Real(0.01));
}

// Spin-orbit torque field of one sub-lattice: a = -SHA (muB/e) / (d Ms^2 grel gamma),
// s = STp x J, H = a (M x s + flST Ms s).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> sot_field(Real SHA, Real flST, Real Ms, Real grel, Real d, const VAL3<Real>& STp,
                                                  const VAL3<Real>& J, const VAL3<Real>& M)
{
    const VAL3<Real> s = STp ^ J;
    const Real a = -SHA * Real(MUB_E) / (d * Ms * Ms * grel * Real(GAMMA));
    return ((M ^ s) + s * (flST * Ms)) * a;
}

// Spin-transfer torque field of a current Jz across the layer with polarisation p:
// u = (M.p)/Ms a2, g = q2/(a1 - u) + q1/(u + a1), b = -g Jz (muB/e) / (d Ms^2 grel gamma),
// H = b (M x p + flST Ms p).
template <typename Real>
[[gnu::always_inline]] TAVIK_HD inline VAL3<Real> st_field(Real flST, Real Ms, Real grel, Real d, const VAL2<Real>& STq,
                                                 const VAL2<Real>& STa, const VAL3<Real>& p, Real Jz, const VAL3<Real>& M)
{
    const Real u = (M * p) / Ms * STa.y;
    const Real g = STq.y / (STa.x - u) + STq.x / (u + STa.x);
    const Real b = g * Jz * Real(-MUB_E) / (d * Ms * Ms * grel * Real(GAMMA));
    return ((M ^ p) + p * (flST * Ms)) * b;
}

}  // namespace transport_cell
