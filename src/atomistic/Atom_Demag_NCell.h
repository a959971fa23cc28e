#pragma once

// The demagnetising field of one moment from demagnetising factors (CPU in double, the GPU twin
// in float): with c = μB / V turning a moment m (Bohr magnetons) into a magnetisation,
//   H = −c (Nx m.x, Ny m.y, Nz m.z), Nz = 1 − Nx − Ny,
//   E(m) = (μ0 μB / 2) c (Nx m.x² + Ny m.y² + Nz m.z²) = −(μ0 μB / 2) m·H  (J).

#include "atomistic/Atom_LocalModuleCell.h"
#include "core/HostDevice.h"
#include "core/VAL.h"

namespace atom_demag_n_cell {

template <typename R>
inline constexpr R muB = static_cast<R>(9.27400968e-24);

template <typename R>
TAVIK_HD inline VAL3<R> field(R Nx, R Ny, R c, const VAL3<R>& m)
{
    return VAL3<R>(-Nx * c * m.x, -Ny * c * m.y, (Nx + Ny - 1) * c * m.z);
}

template <typename R>
TAVIK_HD inline R energy(const VAL3<R>& m, const VAL3<R>& H)
{
    return -(atom_module::muB_mu0<R> / 2) * (m * H);
}

}  // namespace atom_demag_n_cell
