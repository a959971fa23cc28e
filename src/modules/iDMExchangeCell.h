#pragma once

// The interfacial Dzyaloshinskii-Moriya terms at one cell, written once for the CPU loop (double)
// and the GPU twin (float). A gradient G is a 3×3 value whose row x holds ∂/∂x of the three
// components (G.x.z = ∂Mz/∂x); a boundary-derivative matrix B has the same layout, its row x the
// value ∂M/∂x takes at a face normal to x.

#include <cmath>

#include "core/HostDevice.h"
#include "core/VAL.h"
#include "core/VEC_VC_flags.h"

namespace dmi_cell {

// the geometric tolerance of the contact tests: the single-precision value of 1e-12
template <typename R>
inline constexpr R tolerance = static_cast<R>(1e-12f);

// The interior test of the interfacial forms: a cell with both x and both y neighbours takes no
// surface condition.
TAVIK_HD inline bool inplane_interior(int32_t f) { return (f & (NGBR_X | NGBR_Y)) == (NGBR_X | NGBR_Y); }

// interfacial DMI vector of a gradient, normal z: (∂Mz/∂x, ∂Mz/∂y, −∂Mx/∂x − ∂My/∂y)
template <typename R>
TAVIK_HD inline VAL3<R> dmi(const VAL3<VAL3<R>>& G)
{
    return VAL3<R>(G.x.z, G.y.z, -G.x.x - G.y.y);
}

// Interfacial surface condition ∂M/∂n = η (ẑ × M) × n at the x and y faces, homogeneous at the
// z faces: row x = η (Vz, 0, −Vx), row y = η (0, Vz, −Vy), row z = 0.
template <typename R>
TAVIK_HD inline VAL3<VAL3<R>> bmatrix_interfacial(R eta, const VAL3<R>& V)
{
    return VAL3<VAL3<R>>(VAL3<R>(eta * V.z, 0, -eta * V.x), VAL3<R>(0, eta * V.z, -eta * V.y), VAL3<R>());
}

// The two-sub-lattice surface condition of one sub-lattice: the factor k and the vector V of its
// matrix, coupled to the other sub-lattice through η = Anh/(2A); |η| = 1 exactly keeps the
// sub-lattice's own moment with half the factor.
template <typename R>
struct AFMBoundary {
    R k;
    VAL3<R> V;
};

template <typename R>
TAVIK_HD inline AFMBoundary<R> afm_boundary(R D, R A, R Anh, const VAL3<R>& M, const VAL3<R>& Mo)
{
    const R eta = Anh / (2 * A);
    if (std::fabs(eta) != R(1)) return {D / (2 * A * (1 - eta * eta)), M - Mo * eta};
    return {D / (4 * A), M};
}

// The part of the DMI field that turns the one-sided derivative along a contact normal into the
// central difference across the contact: Δ = M̄ + M(inner) − 2M(cell), t the signed step towards
// the secondary mesh. A contact normal along z adds nothing.
template <typename R>
TAVIK_HD inline VAL3<R> face_correction_interfacial(R c_dm, const VAL3<R>& delta, const VAL3<R>& t)
{
    if (std::fabs(t.x) > tolerance<R>) return VAL3<R>(delta.z, 0, -delta.x) * (c_dm / (2 * t.x));
    if (std::fabs(t.y) > tolerance<R>) return VAL3<R>(0, delta.z, -delta.y) * (c_dm / (2 * t.y));
    return VAL3<R>();
}

}  // namespace dmi_cell
