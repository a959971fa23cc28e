#pragma once

// The per-cell terms of the heat that crosses contacts between meshes, for the CPU loops of
// SHeat and the kernels of its GPU twin (the same formulas; the device forms the sums in double
// from its float parameters and compensated temperatures).
//
// Each contact face between a boundary cell a of one mesh and a cell b of another carries the
// heat flux G (T_b - T_a), G = area / (d_a / K_a + d_b / K_b) (contact_face_conductance,
// core/VEC_VC_contact.h): both cells compute it from the same two temperatures and the same two
// conductivities, so what one gains the other loses, bit for bit. A mesh steps as if alone, a
// contact face being a face of its box (insulated, or a Robin face towards the ambient
// temperature); the contact rate of a cell then adds the flux of its contact faces and takes
// back the Robin loss of the part of its faces that the other meshes cover.

#include "core/HostDevice.h"
#include "core/VEC_VC.h"

namespace heat_contact {

// A contact face seen from one of its two cells: the other mesh (index in the heat meshes), its
// cell of Temp and that cell's place among the other mesh's contact cells, the overlap area and
// the half-widths of the two cells along the normal.
struct Link {
    int other_mesh, other_cell, other_slot;
    int face;  // the face of this cell's box it lies on (0 -x, 1 +x, 2 -y, 3 +y, 4 -z, 5 +z)
    double area, d_self, d_other;
};

// The heat power per volume (W/m3) that a Robin face of a cell takes from the ambient as the step
// of a mesh computes it: alpha (T_ambient - T_face) / h, the face temperature extrapolated from
// the cell and the one beside it inside the mesh, (3 T - T_next) / 2.
template <typename Real>
TAVIK_HD inline Real robin_face_power(Real alpha, Real T_ambient, Real T, Real T_next, Real h)
{
    return alpha * (T_ambient - (Real(3) * T - T_next) / Real(2)) / h;
}

namespace detail {

template <int axis, typename Real, typename G, typename Values>
TAVIK_HD inline Real covered_robin_power_along(const VCView<G, G>& v, const Values& T, int idx, int32_t f, int32_t f2, const Real* covered)
{
    using AB = vc_detail::AxisBits<axis>;
    // the step takes a Robin face only where the cell has exactly one neighbour along the axis
    // and no periodic image there
    if ((f & (AB::P | AB::N)) == (AB::P | AB::N) || !(f & (AB::P | AB::N)) || (f & AB::PBC)) return Real(0);
    if (!(f2 & (AB::R2N | AB::R2P))) return Real(0);
    const bool minus_side = (f2 & AB::R2N) != 0;
    const int face = 2 * axis + (minus_side ? 0 : 1);
    const Real part = covered[face];
    if (!(part > Real(0))) return Real(0);
    const VAL2<G> pair = (f2 & NGBR2_ROBIN_VOID) ? v.robin[6] : v.robin[face];
    const int st = v.template stride<axis>();
    const Real Tn = minus_side ? T[idx + st] : T[idx - st];
    return part * robin_face_power(static_cast<Real>(pair.x), static_cast<Real>(pair.y), static_cast<Real>(T[idx]), Tn,
                                   static_cast<Real>(v.template hcell<axis>()));
}

} // namespace detail

// The Robin power (W/m3) that the step of its mesh gives cell idx through the parts of its faces
// that contacts cover (covered: the covered part 0 .. 1 of each of its six faces), which the
// contact rate takes back: those parts of the face lie against another mesh, not the ambient.
// T gives the temperatures of the view's cells (in the arithmetic of Real).
template <typename Real, typename G, typename Values>
TAVIK_HD inline Real covered_robin_power(const VCView<G, G>& v, const Values& T, int idx, const Real* covered)
{
    if (!v.flags2) return Real(0);
    const int32_t f = v.flags[idx], f2 = v.flags2[idx];
    if (!(f & NGBR_NOTEMPTY) || !(f2 & NGBR2_ROBIN)) return Real(0);
    return detail::covered_robin_power_along<0, Real>(v, T, idx, f, f2, covered) + detail::covered_robin_power_along<1, Real>(v, T, idx, f, f2, covered) +
           detail::covered_robin_power_along<2, Real>(v, T, idx, f, f2, covered);
}

// dT/dt (K/s) that its contact faces links[first .. last) give a cell of temperature T,
// conductivity K and heat capacity per volume rho_c (the volume's inverse inv_volume):
// (sum G (T_other - T) inv_volume - robin) / rho_c, robin the power of covered_robin_power.
// T_other(mesh, cell) and K_other(mesh, slot) read the other meshes.
template <typename Real, typename LinkT, typename OtherT, typename OtherK>
TAVIK_HD inline Real contact_rate(Real T, Real K, Real rho_c, Real inv_volume, const LinkT* links, int first, int last, const OtherT& T_other,
                                  const OtherK& K_other, Real robin)
{
    Real flux = Real(0);
    for (int l = first; l < last; l++) {
        const LinkT& link = links[l];
        const Real G = contact_face_conductance<Real>(static_cast<Real>(link.area), static_cast<Real>(link.d_self), K,
                                                      static_cast<Real>(link.d_other), static_cast<Real>(K_other(link.other_mesh, link.other_slot)));
        flux += G * (static_cast<Real>(T_other(link.other_mesh, link.other_cell)) - T);
    }
    if (!(rho_c > Real(0))) return Real(0);
    return (flux * inv_volume - robin) / rho_c;
}

} // namespace heat_contact
