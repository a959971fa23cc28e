#pragma once

// DipoleTFunc: the point-dipole tensor of a moment grid, the kernel of the exact dipole-dipole
// field of an atomistic mesh. For a displacement r ≠ 0 between two cells the field at one of a
// moment m (Bohr magnetons) at the other is D(r) m, with
//   D_ab(r) = μB / (4π r³) (3 r_a r_b / r² − δ_ab)   (A/m per Bohr magneton).
// At zero displacement the cell's own field, when asked for, is that of the cell uniformly
// magnetised by its moment: −μB / V times its self-demagnetising factors.
//
// The tensors fill the padded grid N of a convolution of n cells (index i + N.x (j + N.y k)):
// without images, the displacement of index i along an axis is i for i < n, i − N for i > N − n,
// and the middle plane stays zero; along a periodic axis (N = n) index i holds the sum over the
// images l = −P … P of the displacements (s + l N), s the nearest copy (i for i ≤ N/2, else i − N). The diagonal holds (xx, yy, zz), the
// off-diagonal (xy, xz, yz).

#include "core/VAL.h"
#include "core/VEC.h"

class DipoleTFunc {
public:
    // (Nxx, Nyy, Nzz) of a cuboid of edges h
    static DBL3 SelfDemag(const DBL3& h);
    // the kernel's diagonal at zero displacement for cells h of a grid n with the periodic images
    // (the field in a macrocell of its own summed moment, images included)
    static DBL3 SelfDemag_PBC(const DBL3& h, const DBL3& n, const INT3& images);

    // diagonal and off-diagonal tensors on D (sized N); false when D does not have N cells
    static bool CalcDiagTens(VEC<DBL3>& D, const SZ3& n, const SZ3& N, const DBL3& h, bool include_self, const INT3& images);
    static bool CalcOffDiagTens(VEC<DBL3>& D, const SZ3& n, const SZ3& N, const DBL3& h, const INT3& images);
};
